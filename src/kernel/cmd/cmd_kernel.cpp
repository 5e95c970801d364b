#include "kernel/cmd/cmd.h"
#include "kernel/cmd/cmd_local.h"
#include "kernel/cvar/cvar.h"
#include "kernel/cvar/cvar_local.h"
#include "kernel/msg.h"
#include "ufs/ufs.h"

#include <new>

namespace kelvo {

namespace {

// "exec" of a script that runs itself, directly or through others, stops here.
constexpr uint32_t exec_depth_max = 16;
// Scripts run by one outermost "exec", nested ones included: a script that runs itself twice
// would otherwise run 2^16 times before the depth limit stops it.
constexpr uint32_t exec_files_max = 1024;
// Command lines run by one outermost "exec", nested scripts included. A line logs a few lines
// at most, so this bounds the log too: a script that runs itself would otherwise log millions.
constexpr uint32_t exec_lines_max = 16384;
constexpr uint64_t exec_size_limit = 0x100000000ull;

uint32_t exec_depth = 0;
uint32_t exec_files = 0;
uint32_t exec_lines = 0;

// Whether the outermost exec may run another line; the first line refused logs the error.
bool exec_line_allowed(const char* path) {
    if (exec_lines > exec_lines_max)
        return false;
    if (++exec_lines <= exec_lines_max)
        return true;
    msg_error("[sys] Stopped executing %s, one exec runs at most %u lines.", path, exec_lines_max);
    return false;
}

void exec_lines_of(const char* path, const char* text, uint64_t size) {
    cmd_script_reader_t reader(text, text + size);
    char line[CMD_SCRIPT_LINE_SIZE];
    while (reader.next(line) && exec_line_allowed(path))
        cmd_post(line, CMD_NOW);
}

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
    char* text = new (std::nothrow) char[size ? size : 1];
    bool read = text && (size == 0 || file->read(text, size));
    delete file;
    if (!read) {
        msg_error("[sys] Failed to read %s", path);
        delete[] text;
        return true;
    }
    exec_lines_of(path, text, size);
    delete[] text;
    return true;
}

int32_t kernel_cmd_exec(cmd_call_t* call) {
    if (call->args.count() < 2) {
        msg_info("Execute commands in files : exec filename1 [filename2 [filename3 ...]]");
        return CMD_DONE;
    }
    if (exec_depth >= exec_depth_max) {
        msg_error("[sys] Failed to execute (%s), scripts nest deeper than %u levels.",
                  call->args[1].c_str(), exec_depth_max);
        return CMD_FAILED;
    }
    if (exec_depth == 0) {
        exec_files = 0;
        exec_lines = 0;
    }
    ++exec_depth;
    for (uint32_t i = 1; i < call->args.count(); ++i) {
        if (++exec_files > exec_files_max) {
            msg_error("[sys] Failed to execute (%s), one exec runs at most %u scripts.",
                      call->args[i].c_str(), exec_files_max);
            break;
        }
        if (!exec_file(call->args[i].c_str()))
            break;
    }
    --exec_depth;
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
