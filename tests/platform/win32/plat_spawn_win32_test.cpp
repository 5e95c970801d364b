// Spawning a program with an argument vector: the test program itself is the child. Started
// with KELVO_SPAWN_ECHO in its environment, it writes the arguments it received to that file,
// zero after each, and ends with the exit code of KELVO_SPAWN_EXIT before any test runs.
#include "platform/plat_process.h"
#include "platform/plat_spawn.h"
#include "platform/win32/plat_wide.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <shellapi.h>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// The initialiser runs before main, so a child process writes its echo and ends before GoogleTest
// starts. In the parent it returns false and the tests run as usual.
const bool spawn_child_done = [] {
    wchar_t echo[MAX_PATH], code[16];
    // A variable that is not set gives length 0. Both must be present, so a normal run of the test
    // program never takes the child's path.
    if (!GetEnvironmentVariableW(L"KELVO_SPAWN_ECHO", echo, MAX_PATH) ||
        !GetEnvironmentVariableW(L"KELVO_SPAWN_EXIT", code, 16))
        return false;
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    std::string out;
    // Argument 0 is the program, so the echo starts at 1. An empty argument still leaves its own
    // zero and is not lost.
    for (int i = 1; i < count; ++i)
        out += plat_1252_from_wide(args[i]) + '\0';
    HANDLE file = CreateFileW(echo, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    WriteFile(file, out.data(), DWORD(out.size()), &written, nullptr);
    CloseHandle(file);
    // ExitProcess does not return, so no value is needed after it.
    ExitProcess(UINT(_wtoi(code)));
}();

class plat_spawn_win32 : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(folder.path().empty());
        ASSERT_TRUE(plat_exe_path(exe, sizeof exe));
        echo = folder.path().string() + "\\args.bin";
        // The variable is set in this process, and the child sees it by inheriting the
        // environment.
        SetEnvironmentVariableW(L"KELVO_SPAWN_ECHO", plat_wide_from_1252(echo.c_str()).c_str());
    }
    // Both variables are removed so that a program started later does not act as an echo child.
    void TearDown() override {
        SetEnvironmentVariableW(L"KELVO_SPAWN_ECHO", nullptr);
        SetEnvironmentVariableW(L"KELVO_SPAWN_EXIT", nullptr);
    }
    temp_folder_t folder{"plat_spawn_win32_"};
    char exe[1024];
    std::string echo;
};

TEST_F(plat_spawn_win32, the_child_gets_every_argument_unchanged_and_its_exit_code_comes_back) {
    // Backslashes matter only before a quote: in a\\b\"c d the first two pass as they are, while
    // the one before the quote has to be doubled and the quote escaped.
    const std::vector<std::string> sent = {
        "plain",
        "two words",
        "",
        "say \"hi\"",
        "\"",
        "ends in a backslash\\",
        "a\\\\b\\\"c d",
        "tab\there",
        "caf\xE9 & | < > %PATH% ^",
        "back\\slash",
        "\\\\",
        "trail \\\\",
    };
    std::vector<const char*> args = {exe};
    for (const std::string& arg : sent)
        args.push_back(arg.c_str());
    // The null pointer marks the end of the vector, as in argv.
    args.push_back(nullptr);
    SetEnvironmentVariableW(L"KELVO_SPAWN_EXIT", L"37");
    int exit_code = -1;
    ASSERT_TRUE(plat_spawn_wait(exe, args.data(), &exit_code));
    EXPECT_EQ(exit_code, 37);

    std::vector<std::string> received;
    const std::string echoed = read_host_file(echo);
    // Each zero closes one argument: "two words", zero, zero gives "two words" and then an empty
    // text.
    for (size_t start = 0, end; (end = echoed.find('\0', start)) != std::string::npos;
         start = end + 1)
        received.push_back(echoed.substr(start, end - start));
    EXPECT_EQ(received, sent);
}

TEST_F(plat_spawn_win32, a_program_that_does_not_exist_is_not_started) {
    // The 5 must survive both calls, since a failed start leaves the exit code alone.
    int exit_code = 5;
    const char* args[] = {"none.exe", nullptr};
    EXPECT_FALSE(plat_spawn_wait((folder.path().string() + "/none.exe").c_str(), args, &exit_code));
    EXPECT_FALSE(plat_spawn_wait("", args, &exit_code));
    EXPECT_EQ(exit_code, 5);
}

} // namespace
} // namespace kelvo
