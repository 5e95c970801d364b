/*
 * Console front end of the memory server: a static table pairs command names with handlers, and
 * two functions register and unregister its entries. The pool handlers go through memory_server
 * without testing it, so they need a live server, while mm_cmd_sys reads just the heap total.
 * Every handler answers CMD_DONE, even after printing the usage.
 */
#include "kernel/cmd/cmd.h"
#include "kernel/mm/m_server.h"
#include "kernel/mm/m_server_local.h"
#include "kernel/msg.h"

namespace kelvo {
namespace {

void mm_dump_help() {
    msg_info("Flags:");
    msg_info(" m - memory-valid    h - HW valid");
    msg_info(" d - imm-destroy     M - in memory-LRU   D - memory-LRU disal");
    msg_info(" s - shared");
    msg_info(" r - referenced      f - fixed           l - locked");
}

// Letters of every argument in turn: "b", "i", "m" choose the dump (the last one wins), "?"
// prints the flag legend instead, anything else the usage.
int32_t mm_cmd_dump(cmd_call_t* call) {
    // Arguments are read from index 1; with none, the items are dumped. "bm" sets blocks, then the
    // LRU, and dumps the LRU; "b?" returns before the dump, so only the legend appears.
    uint32_t mode = MM_DUMP_ITEMS;
    for (uint32_t i = 1; i < call->args.count(); ++i) {
        for (const char* c = call->args[i].c_str(); *c; ++c) {
            switch (*c) {
            case 'b':
                mode = MM_DUMP_BLOCKS;
                break;
            case 'i':
                mode = MM_DUMP_ITEMS;
                break;
            case 'm':
                mode = MM_DUMP_LRU;
                break;
            case '?':
                mm_dump_help();
                return CMD_DONE;
            default:
                msg_info("Usage: mm_dump [?bim] (help, blocks, items, mlru) [c] (children)");
                return CMD_DONE;
            }
        }
    }
    memory_server->manager.dump(mode);
    return CMD_DONE;
}

int32_t mm_cmd_flush(cmd_call_t* call) {
    memory_server->manager.flush_unused(nullptr);
    return CMD_DONE;
}

int32_t mm_cmd_check(cmd_call_t* call) {
    memory_server->manager.check();
    return CMD_DONE;
}

int32_t mm_cmd_defrag(cmd_call_t* call) {
    memory_manager_t& manager = memory_server->manager;
    // Defragmentation comes last, so it works on what unloading and the removal of empty items
    // leave in the pool.
    manager.unload_all(nullptr);
    manager.destroy_empty(nullptr);
    manager.defragment(MM_DEFRAG_FULL);
    return CMD_DONE;
}

int32_t mm_cmd_sys(cmd_call_t* call) {
    msg_info("system memory usage : %zu bytes", mm_sys_usage());
    return CMD_DONE;
}

console_command_t mm_commands[] = {
    {"mm_dump", mm_cmd_dump},     {"mm_flush", mm_cmd_flush}, {"mm_check", mm_cmd_check},
    {"mm_defrag", mm_cmd_defrag}, {"mm_sys", mm_cmd_sys},
};

} // namespace

void mm_commands_register() {
    // Taken by reference so that the registered address is the table entry's own, the same one
    // passed again when unregistering.
    for (console_command_t& command : mm_commands)
        cmd_register(&command, CMD_NOW);
}

void mm_commands_unregister() {
    for (console_command_t& command : mm_commands)
        cmd_unregister(&command);
}

} // namespace kelvo
