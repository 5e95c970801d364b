// The binding console commands. Each answers "done" whatever happened; a bad call prints its
// usage line and changes nothing.
#include "input/input_bind.h"
#include "input/input_local.h"
#include "kernel/cmd/cmd.h"
#include "kernel/msg.h"

#include <cstdio>
#include <cstdlib>
#include <strings.h>

namespace kelvo {
namespace {

// Connects five console commands to the trigger and impulse tables. All of them are registered
// with one dispatcher, which finds the table row by the address of its console record, checks the
// argument count and then runs the row's handler. Argument 0 is the command's own name, so a
// handler can read its required arguments from 1 upwards without checking them again. Names are
// looked up before anything is bound, so an unknown one leaves the bindings as they were.
const char* arg(const cmd_call_t* call, uint32_t i) {
    return call->args[i].c_str();
}

// The trigger named by argument 1, with the command's error when it is unknown.
inp_trigger_t* trigger_arg(const cmd_call_t* call) {
    inp_trigger_t* trigger = inp_find_trigger(arg(call, 1));
    if (!trigger)
        msg_error("%s: Unknown trigger '%s'", call->command->name, arg(call, 1));
    return trigger;
}

void bind_imp(const cmd_call_t* call) {
    inp_trigger_t* trigger = trigger_arg(call);
    if (!trigger)
        return;
    inp_impulse_t* impulse = inp_find_impulse(arg(call, 2));
    if (!impulse) {
        msg_error("bind_imp: Unknown impulse '%s'", arg(call, 2));
        return;
    }
    inp_trigger_bind_impulse(trigger, impulse, 0);
}

void unbind_imp(const cmd_call_t* call) {
    if (inp_trigger_t* trigger = trigger_arg(call))
        inp_trigger_bind_impulse(trigger, nullptr, 0);
}

void bind_cmd(const cmd_call_t* call) {
    inp_trigger_t* trigger = trigger_arg(call);
    if (!trigger)
        return;
    // The fourth entry exists only when the optional argument was typed. Text that is not a number
    // reads as 0, so the command stays unprivileged and runs only while bindings are enabled.
    const bool privileged = call->args.count() > 3 && strtol(arg(call, 3), nullptr, 0) != 0;
    inp_trigger_bind_command(trigger, arg(call, 2), privileged, 0);
}

void unbind_cmd(const cmd_call_t* call) {
    if (inp_trigger_t* trigger = trigger_arg(call))
        inp_trigger_bind_command(trigger, nullptr, false, 0);
}

void imp_alias(const cmd_call_t* call) {
    // Base 0 accepts decimal, hexadecimal and octal: "0x10" is impulse 16.
    const unsigned long number = strtoul(arg(call, 1), nullptr, 0);
    if (number >= INP_IMPULSE_COUNT) {
        msg_error("imp_alias: Unknown impulse");
        return;
    }
    inp_impulse_t* impulse = &inp_impulses[number];
    // Cut to the stored size before comparing, so a long name that was already stored cut short
    // does not count as a rename.
    char name[INP_NAME_SIZE];
    snprintf(name, sizeof name, "%s", arg(call, 2));
    if (strcasecmp(impulse->name, name) != 0)
        msg_warning("imp_alias: Detected an attempt to rename impulse '%s' to '%s'", impulse->name,
                    name);
    // The new name is stored even after the warning.
    snprintf(impulse->name, sizeof impulse->name, "%s", name);
}

// Declared ahead because the table needs its address and its body reads the table.
int32_t inp_cmd_dispatch(cmd_call_t* call);

struct input_command_t {
    console_command_t record;
    uint32_t arguments; // needed after the command's name
    const char* usage;
    void (*run)(const cmd_call_t* call);
};

// Every binding command: registered and unregistered from this one table.
input_command_t input_commands[] = {
    {{"bind_imp", inp_cmd_dispatch}, 2, "bind_imp trigger_name impulse_name", bind_imp},
    {{"unbind_imp", inp_cmd_dispatch}, 1, "unbind_imp trigger_name", unbind_imp},
    {{"bind_cmd", inp_cmd_dispatch}, 2, "bind_cmd trigger_name command [privileged]", bind_cmd},
    {{"unbind_cmd", inp_cmd_dispatch}, 1, "unbind_cmd trigger_name", unbind_cmd},
    {{"imp_alias", inp_cmd_dispatch}, 2, "imp_alias number name", imp_alias},
};

int32_t inp_cmd_dispatch(cmd_call_t* call) {
    for (const input_command_t& command : input_commands) {
        // Compared by address, so the record registered must be the one inside the table and not a
        // copy.
        if (&command.record != call->command)
            continue;
        // The count includes the name: bind_imp needs 2 arguments, so fewer than 3 entries print
        // the usage. Extra arguments are ignored.
        if (call->args.count() < command.arguments + 1)
            msg_error("%s: Bad args. Usage: %s", command.record.name, command.usage);
        else
            command.run(call);
    }
    return CMD_DONE;
}

} // namespace

// Phase 0 registers and phase 1 unregisters; other values do nothing.
void inp_register_commands(int32_t phase) {
    for (input_command_t& command : input_commands) {
        if (phase == 0)
            cmd_register(&command.record, CMD_NOW);
        else if (phase == 1)
            cmd_unregister(&command.record);
    }
}

} // namespace kelvo
