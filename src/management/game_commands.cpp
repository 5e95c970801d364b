#include "kernel/process/process.h"
#include "management/game_local.h"
#include "units/reg_phase.h"

namespace kelvo {
namespace {

using game_cmd_member_t = int32_t (game_proc_t::*)(cmd_call_t*);

struct game_command_t {
    console_command_t record;
    game_cmd_member_t member;
};

int32_t game_cmd_dispatch(cmd_call_t* call);

// Every game command: registered and unregistered from this one table.
game_command_t game_commands[] = {
    {{"quit", game_cmd_dispatch}, &game_proc_t::cmd_quit},
};

// The one handler of every game command: the command's operation on the game process.
int32_t game_cmd_dispatch(cmd_call_t* call) {
    game_proc_t* game = game_proc_get();
    if (!game)
        return CMD_FAILED;
    for (game_command_t& command : game_commands)
        if (&command.record == call->command)
            return (game->*command.member)(call);
    return CMD_FAILED;
}

} // namespace

bool game_init(int32_t phase) {
    reg_phase_t reg(phase);
    for (game_command_t& command : game_commands)
        reg.apply_command(&command.record, GAME_QUEUE_ID);
    return true;
}

int32_t game_proc_t::cmd_quit(cmd_call_t*) {
    vprocess_stop_all();
    return CMD_DONE;
}

} // namespace kelvo
