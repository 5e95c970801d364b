// Console commands, command queues and command scripts.
//
// A command is a static record (name, handler, queue id) owned by its module and registered
// at the module's start-up; the registry only links it. A line is either executed at once
// (`cmd_execute`) or posted (`cmd_post`): posting runs it at once when its command has queue
// id -1 (or when its first word is no command) and otherwise appends a copy to the numbered
// queue its command names, which the queue's owner pumps once per frame.
//
// Handlers receive the parsed words of their line ("$name" and "${name}" already replaced by
// cvar texts). A handler returns CMD_DONE, CMD_FAILED, or a resume state of 0 or more: the
// same line is then run again on the next pump of its queue with that value in
// `cmd_call_t::resume_state`, and lines posted meanwhile wait behind it. A line whose first
// word is no command but a cvar name reads or sets that cvar.
//
// Scripts are read line by line: everything from a "#" that no backslash escapes on is a
// comment, CR LF ends lines like LF, blank lines are skipped, and lines longer than the line
// buffer are cut with a warning.
#pragma once

#include "k3core/collections/arrays.h"
#include "k3core/collections/lists/lists_dyn.h"
#include "k3core/strings/strings.h"

#include <cstdint>

namespace kelvo {

inline constexpr int32_t CMD_DONE = -2;
inline constexpr int32_t CMD_FAILED = -3;
// Queue id of commands that always run at once; as the first run's resume state, "not begun".
inline constexpr int32_t CMD_NOW = -1;

struct cmd_call_t;

using cmd_handler_t = int32_t (*)(cmd_call_t* call);

struct console_command_t {
    const char* name;
    cmd_handler_t handler;
    uint32_t hash = 0; // h = h * 31 + c over the name's unsigned bytes; set at registration
    console_command_t* next = nullptr;
    int32_t queue_id = CMD_NOW;
};

// One handler call; the arguments live only for the call.
struct cmd_call_t {
    console_command_t* command;
    // CMD_NOW on the line's first run, else what the handler returned the previous time.
    int32_t resume_state;
    // Argument 0 is the command name as typed.
    array_dyn_t<string_heap_t> args;
};

struct cmd_queue_t {
    cmd_queue_t* next = nullptr;
    int32_t id = CMD_NOW;            // CMD_NOW while not registered
    list_dyn_t<string_heap_t> lines; // pending lines, oldest first
    int32_t resume_state = CMD_NOW;  // of the first pending line
};

uint32_t cmd_hash(const char* name);
console_command_t* cmd_find(const char* name);
console_command_t* cmd_first();
// Nothing happens when a command of that name is registered already.
void cmd_register(console_command_t* command, int32_t queue_id);
// Removes the registered command with the record's name; nothing when there is none.
void cmd_unregister(console_command_t* command);

// Runs one line: CMD_FAILED for an empty or unknown line, CMD_DONE when a cvar took it, else
// the handler's result. The line is logged on its first run only.
int32_t cmd_execute(const char* line, int32_t resume_state);
// Runs or queues one line (see the module note). queue_id CMD_NOW lets the line's command
// decide. False when the line failed at once or names an unregistered queue.
bool cmd_post(const char* line, int32_t queue_id);

bool cmd_queue_register(cmd_queue_t* queue, int32_t id);
// Drops the queue's pending lines, suspended or not.
void cmd_queue_unregister(cmd_queue_t* queue);
// Runs the pending lines until one asks to resume later or none is left. A handler that
// unregisters the queue ends the pump after its step; lines the queue receives after that
// (registered again) wait for its next pump.
void cmd_queue_pump(int32_t id);

// Posts every line of a script with queue id CMD_NOW; length < 0 reads up to the terminating
// zero. The scripts it runs through "exec", at any depth, share one budget of nesting, scripts
// and lines; past it the rest is dropped with an error.
void cmd_run_script(const char* text, int64_t length);

// The kernel commands "exec", "echo", "set" and "uset" (all run at once).
void cmd_register_kernel_commands();
void cmd_unregister_kernel_commands();

} // namespace kelvo
