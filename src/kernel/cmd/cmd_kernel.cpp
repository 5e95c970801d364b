/*
 * Implements the built-in commands that run scripts, print text and set cvars. For "exec", the
 * handler opens one nesting level, loads each named file whole and posts its lines, which may be
 * "exec" lines themselves and re-enter the handler. The depth, file and line limits kept with the
 * script reader bound that recursion. Registration links the static records into the command
 * registry.
 */
#include "kernel/cmd/cmd.h"
#include "kernel/cmd/cmd_local.h"
#include "kernel/cvar/cvar.h"
#include "kernel/cvar/cvar_local.h"
#include "kernel/msg.h"
#include "ufs/ufs.h"

#include <new>

namespace kelvo {

namespace {

constexpr uint64_t exec_size_limit = 0x100000000ull;

// Reads and runs one script; false when the file cannot be opened (no further paths then).
bool exec_file(const char* path) {
    if (!fs_file_exists(path)) {
        msg_info("[sys] Failed to execute (%s), the file does not exist.", path);
        return true;
    }
    msg_info("[sys] Executing %s ...", path);
    file_t* file = fs_open(path);
    if (!file) {
        msg_error("[sys] Failed to open %s", path);
        return false;
    }
    uint64_t size = file->get_size();
    if (size >= exec_size_limit) {
        msg_error("[sys] The command file '%s' is bigger than we can handle: size %llu.", path,
                  static_cast<unsigned long long>(size));
        delete file;
        return true;
    }
    // An empty file still gets one byte and its read is skipped, so null text means only that
    // memory ran out.
    char* text = new (std::nothrow) char[size ? size : 1];
    bool read = text && (size == 0 || file->read(text, size));
    // The file is closed before its lines run, so nested scripts do not pile up open files.
    delete file;
    if (!read) {
        msg_error("[sys] Failed to read %s", path);
        delete[] text;
        return true;
    }
    cmd_script_post_lines(path, text, size);
    delete[] text;
    return true;
}

int32_t kernel_cmd_exec(cmd_call_t* call) {
    if (call->args.count() < 2) {
        msg_info("Execute commands in files : exec filename1 [filename2 [filename3 ...]]");
        return CMD_DONE;
    }
    // The check precedes the new level: at depth 15 the script runs as level 16, at depth 16 it is
    // refused.
    if (cmd_script_depth() >= CMD_SCRIPT_DEPTH_MAX) {
        msg_error("[sys] Failed to execute (%s), scripts nest deeper than %u levels.",
                  call->args[1].c_str(), CMD_SCRIPT_DEPTH_MAX);
        return CMD_FAILED;
    }
    // One level spans all files of the call. At depth 0 it also resets the budget, so it must
    // exist before cmd_script_file_allowed counts the first file.
    cmd_script_level_t level;
    for (uint32_t i = 1; i < call->args.count(); ++i) {
        const char* path = call->args[i].c_str();
        // Missing, too large or unreadable files do not stop the loop; a failed open or a spent
        // file budget does, and the result is still CMD_DONE.
        if (!cmd_script_file_allowed(path) || !exec_file(path))
            break;
    }
    return CMD_DONE;
}

int32_t kernel_cmd_echo(cmd_call_t* call) {
    if (call->args.count() >= 2)
        msg_info("%s", call->args[1].c_str());
    return CMD_DONE;
}

// Registered, but cvars are set with "uset" or with a line "name value".
int32_t kernel_cmd_set(cmd_call_t*) {
    return CMD_DONE;
}

int32_t kernel_cmd_uset(cmd_call_t* call) {
    // A wrong count is logged but returns CMD_DONE, so cmd_post still reports success.
    if (call->args.count() != 3) {
        msg_error("uset : wrong param count");
        return CMD_DONE;
    }
    const char* name = call->args[1].c_str();
    const char* value = call->args[2].c_str();
    if (cvar_t* cvar = cvar_find(name))
        cvar->set(value);
    else
        cvar_create_dynamic(name, value, false);
    return CMD_DONE;
}

// Not const, because registration writes the hash, queue id and link into these records.
console_command_t kernel_commands[] = {
    {"exec", kernel_cmd_exec},
    {"echo", kernel_cmd_echo},
    {"set", kernel_cmd_set},
    {"uset", kernel_cmd_uset},
};

} // namespace

void cmd_register_kernel_commands() {
    for (console_command_t& command : kernel_commands)
        cmd_register(&command, CMD_NOW);
}

void cmd_unregister_kernel_commands() {
    for (console_command_t& command : kernel_commands)
        cmd_unregister(&command);
}

} // namespace kelvo
