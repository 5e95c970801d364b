// Runs a built tool as the build runs it, its standard error (and output) kept in a file. A tool
// that waits on its files is ended by an alarm, so a wait shows as a failed run instead of a
// test that never ends.
#pragma once

#include "support/temp_folder.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kelvo {

struct tool_result_t {
    int exit_code; // -1 when a signal ended it
    std::string errors;
};

inline tool_result_t run_tool(const char* program, const std::vector<std::string>& arguments,
                              const std::filesystem::path& errors, unsigned seconds = 30) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program));
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        alarm(seconds);
        const int fd = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || dup2(fd, STDERR_FILENO) < 0 || dup2(fd, STDOUT_FILENO) < 0)
            _exit(126);
        execv(program, argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_host_file(errors)};
}

} // namespace kelvo
