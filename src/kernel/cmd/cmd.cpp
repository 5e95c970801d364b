/*
 * Keeps the registered commands in a linked list and turns text lines into handler calls. Posting
 * decides whether a line runs at once or is copied to a queue, whose pump later passes it to
 * cmd_execute with the stored resume state. Execution splits the line, looks up its first word and
 * tries the cvars only when no command matches. The list links the callers' own records, so a
 * record must outlive its registration.
 */
#include "kernel/cmd/cmd.h"
#include "kernel/assert.h"
#include "kernel/cmd/cmd_local.h"
#include "kernel/cvar/cvar.h"
#include "kernel/msg.h"

#include <cstring>

namespace kelvo {

namespace {

console_command_t* registry_head = nullptr;

} // namespace

uint32_t cmd_hash(const char* name) {
    uint32_t h = 0;
    // Bytes are read as unsigned so that names beyond ASCII hash alike whatever the signedness of
    // char; the result wraps at 32 bits. "ab" gives 97 * 31 + 98 = 3105.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name); *p; ++p)
        h = h * 31 + *p;
    return h;
}

console_command_t* cmd_find(const char* name) {
    uint32_t hash = cmd_hash(name);
    for (console_command_t* command = registry_head; command; command = command->next)
        if (command->hash == hash && strcmp(command->name, name) == 0)
            return command;
    return nullptr;
}

console_command_t* cmd_first() {
    return registry_head;
}

void cmd_register(console_command_t* command, int32_t queue_id) {
    K_ASSERT(command && command->name && command->handler, "Bad argument: incomplete command.");
    // The test comes before any write: linking a record a second time would close the list into a
    // loop.
    if (cmd_find(command->name))
        return;
    command->hash = cmd_hash(command->name);
    command->queue_id = queue_id;
    command->next = registry_head;
    registry_head = command;
}

void cmd_unregister(console_command_t* command) {
    // The lookup goes by name, so the record unlinked may be another one than the argument.
    console_command_t* registered = cmd_find(command->name);
    if (!registered)
        return;
    for (console_command_t** link = &registry_head; *link; link = &(*link)->next) {
        if (*link == registered) {
            *link = registered->next;
            registered->next = nullptr;
            return;
        }
    }
}

int32_t cmd_execute(const char* line, int32_t resume_state) {
    if (!line || !*line)
        return CMD_FAILED;
    if (resume_state == CMD_NOW)
        msg_info("%s", line);

    tokenizer_t words;
    if (!words.tokenize(line, ' ', -1, true)) {
        msg_error("[cmd] '%s' - too many words or characters", line);
        return CMD_FAILED;
    }
    console_command_t* command = cmd_find(words.token_count ? words.tokens[0] : "");
    if (command) {
        cmd_call_t call{command, resume_state, {}};
        // Room is reserved before the words are copied, so a shortage ends here and the handler is
        // not called with part of its arguments.
        if (!call.args.ensure_room(words.token_count)) {
            msg_error("[cmd] '%s' - out of memory", line);
            return CMD_FAILED;
        }
        for (uint32_t i = 0; i < words.token_count; ++i)
            call.args.prepend_move(call.args.count(), string_heap_t(words.tokens[i]));
        return command->handler(&call);
    }
    if (cvar_console_command(line))
        return CMD_DONE;
    msg_error("[cmd] '%s' - unknown command", line);
    return CMD_FAILED;
}

bool cmd_post(const char* line, int32_t queue_id) {
    if (queue_id == CMD_NOW) {
        tokenizer_t words;
        bool split = words.tokenize(line, ' ', -1, true);
        if (split && words.token_count == 0)
            return true;
        // A line that cannot be split has no command either and goes to cmd_execute, which logs
        // the error and fails.
        console_command_t* command = split ? cmd_find(words.tokens[0]) : nullptr;
        if (!command || command->queue_id == CMD_NOW)
            return cmd_execute(line, CMD_NOW) != CMD_FAILED;
        queue_id = command->queue_id;
    }
    // With an explicit queue id the line is queued unparsed, so an unknown command shows only when
    // the queue is pumped.
    cmd_queue_t* queue = cmd_queue_find(queue_id);
    if (!queue) {
        msg_error("Unknown queue id: %u", uint32_t(queue_id));
        return false;
    }
    if (!queue->lines.push_back(string_heap_t(line))) {
        msg_error("[cmd] '%s' - out of memory", line);
        return false;
    }
    return true;
}

} // namespace kelvo
