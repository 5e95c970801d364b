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

int32_t inp_cmd_bind_imp(cmd_call_t* call) {
    if (call->args.count() < 3) {
        msg_error("bind_imp: Bad args. Usage: bind_imp trigger_name impulse_name");
        return CMD_DONE;
    }
    inp_trigger_t* trigger = trigger_arg(call);
    if (!trigger)
        return CMD_DONE;
    inp_impulse_t* impulse = inp_find_impulse(arg(call, 2));
    if (!impulse) {
        msg_error("bind_imp: Unknown impulse '%s'", arg(call, 2));
        return CMD_DONE;
    }
    inp_trigger_bind_impulse(trigger, impulse, 0);
    return CMD_DONE;
}

int32_t inp_cmd_unbind_imp(cmd_call_t* call) {
    if (call->args.count() < 2) {
        msg_error("unbind_imp: Bad args. Usage: unbind_imp trigger_name");
        return CMD_DONE;
    }
    if (inp_trigger_t* trigger = trigger_arg(call))
        inp_trigger_bind_impulse(trigger, nullptr, 0);
    return CMD_DONE;
}

int32_t inp_cmd_bind_cmd(cmd_call_t* call) {
    if (call->args.count() < 3) {
        msg_error("bind_cmd: Bad args. Usage: bind_cmd trigger_name command [privileged]");
        return CMD_DONE;
    }
    inp_trigger_t* trigger = trigger_arg(call);
    if (!trigger)
        return CMD_DONE;
    const bool privileged = call->args.count() > 3 && strtol(arg(call, 3), nullptr, 0) != 0;
    inp_trigger_bind_command(trigger, arg(call, 2), privileged, 0);
    return CMD_DONE;
}

int32_t inp_cmd_unbind_cmd(cmd_call_t* call) {
    if (call->args.count() < 2) {
        msg_error("unbind_cmd: Bad args. Usage: unbind_cmd trigger_name");
        return CMD_DONE;
    }
    if (inp_trigger_t* trigger = trigger_arg(call))
        inp_trigger_bind_command(trigger, nullptr, false, 0);
    return CMD_DONE;
}

int32_t inp_cmd_imp_alias(cmd_call_t* call) {
    if (call->args.count() < 3) {
        msg_error("imp_alias: Bad args. Usage: imp_alias number name");
        return CMD_DONE;
    }
    const unsigned long number = strtoul(arg(call, 1), nullptr, 0);
    if (number >= INP_IMPULSE_COUNT) {
        msg_error("imp_alias: Unknown impulse");
        return CMD_DONE;
    }
    inp_impulse_t* impulse = &inp_impulses[number];
    char name[INP_NAME_SIZE];
    snprintf(name, sizeof name, "%s", arg(call, 2));
    if (strcasecmp(impulse->name, name) != 0)
        msg_warning("imp_alias: Detected an attempt to rename impulse '%s' to '%s'", impulse->name,
                    name);
    snprintf(impulse->name, sizeof impulse->name, "%s", name);
    return CMD_DONE;
}

console_command_t input_commands[] = {
    {"bind_imp", inp_cmd_bind_imp},     {"unbind_imp", inp_cmd_unbind_imp},
    {"bind_cmd", inp_cmd_bind_cmd},     {"unbind_cmd", inp_cmd_unbind_cmd},
    {"imp_alias", inp_cmd_imp_alias},
};

} // namespace

void inp_register_commands(int32_t phase) {
    for (console_command_t& command : input_commands) {
        if (phase == 0)
            cmd_register(&command, CMD_NOW);
        else if (phase == 1)
            cmd_unregister(&command);
    }
}

} // namespace kelvo
