/*
 * Runs a program with this process's environment, waits for it to end and turns its wait status
 * into one exit code.
 */
#include "platform/plat_spawn.h"

#include <cerrno>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

extern char** environ;

namespace kelvo {

bool plat_spawn_wait(const char* program, const char* const* args, int* exit_code) {
    // The backslashes are changed in a copy of the path; the arguments are passed on as they are.
    std::string native(program);
    for (char& c : native)
        if (c == '\\')
            c = '/';
    pid_t pid;
    // posix_spawn, not posix_spawnp: the program is a path, never searched for.
    if (posix_spawn(&pid, native.c_str(), nullptr, nullptr, const_cast<char* const*>(args),
                    environ) != 0)
        return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return false;
    }
    // A program ended by signal 9 reports 137.
    if (WIFEXITED(status))
        *exit_code = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        *exit_code = 128 + WTERMSIG(status);
    else
        *exit_code = -1;
    return true;
}

} // namespace kelvo
