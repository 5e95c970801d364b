// Runs a built program (named by an environment variable the test command sets) as a copy in a
// new temporary folder (or a folder below it), from another folder and with HOME at
// "<folder>/home": the program changes into its own folder and writes its log and crash log
// there.
#pragma once

#include "support/temp_folder.h"
#include "support/text_lines.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kelvo {

struct program_result_t {
    bool exited;
    int exit_code;
    std::string output; // standard output and standard error
    bool output_limit_hit = false;
};

class program_run_fixture : public testing::Test {
  protected:
    // The copy goes into program_folder below the temporary folder.
    explicit program_run_fixture(const char* program_variable, const char* program_folder = "")
        : variable(program_variable), program(folder / program_folder / "ombila") {}

    void SetUp() override {
        const char* built = getenv(variable);
        ASSERT_NE(built, nullptr) << variable << " is not set";
        ASSERT_FALSE(folder.empty());
        std::filesystem::create_directory(folder / "home");
        std::filesystem::create_directories(program.parent_path());
        std::filesystem::copy_file(built, program);
    }

    // Environment variables of the run: name and value.
    using environment_t = std::vector<std::pair<std::string, std::string>>;

    // With output_limit non-zero the program is killed once its output passes that many bytes
    // (output_limit_hit then), so a run that floods its output fails instead of filling the disk.
    program_result_t run(const std::vector<std::string>& args,
                         const environment_t& environment = {}, uintmax_t output_limit = 0) const {
        const std::filesystem::path output = folder / "output.txt";
        // The output of an earlier run must not count against this one's limit.
        std::error_code removed;
        std::filesystem::remove(output, removed);
        const pid_t child = fork();
        if (child == 0) {
            if (chdir("/") != 0)
                _exit(126);
            setenv("HOME", (folder / "home").c_str(), 1);
            for (const auto& [name, value] : environment)
                setenv(name.c_str(), value.c_str(), 1);
            FILE* out = freopen(output.c_str(), "w", stdout);
            if (!out || dup2(fileno(stdout), STDERR_FILENO) < 0)
                _exit(126);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(program.c_str()));
            for (const std::string& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        int status = 0;
        bool limit_hit = false;
        if (output_limit == 0) {
            waitpid(child, &status, 0);
        } else {
            while (waitpid(child, &status, WNOHANG) == 0) {
                std::error_code error;
                const uintmax_t size = std::filesystem::file_size(output, error);
                if (!error && size > output_limit) {
                    limit_hit = true;
                    kill(child, SIGKILL);
                    waitpid(child, &status, 0);
                    break;
                }
                usleep(20000);
            }
        }
        return {WIFEXITED(status), WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                limit_hit ? std::string() : read_host_file(output), limit_hit};
    }

    const char* variable;
    temp_folder_t temp{"kelvo_program_"};
    const std::filesystem::path& folder = temp.path();
    const std::filesystem::path program;
};

} // namespace kelvo
