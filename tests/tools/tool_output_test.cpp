// Every data tool writes its output as the build runs it: never through a link standing at the
// output's name or at its temporary name, and a write that fails (a full disk) leaves the old
// output as it was.
#include "tool_run.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kelvo {
namespace {

namespace fs = std::filesystem;

struct tool_case_t {
    const char* program;
    const char* output; // in the folder
    // Writes the inputs into the folder and answers the arguments.
    std::function<std::vector<std::string>(const fs::path&)> prepare;
};

std::vector<tool_case_t> tool_cases() {
    const auto input = [](const fs::path& folder, const char* name, const char* text) {
        write_host_file(folder / name, text);
        return (folder / name).string();
    };
    return {
        {KELVO_ENCIPHER, "out.bin",
         [=](const fs::path& f) {
             return std::vector<std::string>{input(f, "plain.txt", "plain text"),
                                             (f / "out.bin").string()};
         }},
        {KELVO_KRVPACK, "out.krv",
         [=](const fs::path& f) {
             fs::create_directories(f / "pack");
             input(f / "pack", "a.txt", "packed");
             return std::vector<std::string>{(f / "out.krv").string(), (f / "pack").string(),
                                             "a.txt"};
         }},
        {KELVO_MODELWRITE, "out.kmc",
         [=](const fs::path& f) {
             return std::vector<std::string>{
                 input(f, "box.txt", "material 0\nbox 0 0.5 0 0 0 1 1 1\n"),
                 (f / "out.kmc").string()};
         }},
        {KELVO_TGAWRITE, "out.tga",
         [=](const fs::path& f) {
             return std::vector<std::string>{input(f, "grey.txt", "2 2 1\n10 20\n30 40\n"),
                                             (f / "out.tga").string()};
         }},
        {KELVO_TOBJWRITE, "out.tobj",
         [=](const fs::path& f) {
             return std::vector<std::string>{
                 input(f, "t.txt",
                       "filter nearest nearest none\n"
                       "address clamp_to_edge clamp_to_edge clamp_to_edge\nmap /a.tga\n"),
                 (f / "out.tobj").string()};
         }},
        {KELVO_OGGWRITE, "out.ogg",
         [=](const fs::path& f) {
             return std::vector<std::string>{
                 input(f, "s.txt", "kind noise\nseconds 0.1\nrate 8000\nseed 1\ngain 0.5\n"),
                 (f / "out.ogg").string()};
         }},
        {KELVO_OGVWRITE, "out.ogv",
         [=](const fs::path& f) {
             return std::vector<std::string>{input(f, "v.txt", "16 16 10 2\nfill 204060\n"),
                                             (f / "out.ogv").string()};
         }},
        {KELVO_SHADERWRITE, "out.vso",
         [=](const fs::path& f) {
             return std::vector<std::string>{input(f, "v.txt", "vs_2_0\nmov oPos, c0\n"),
                                             (f / "out.vso").string()};
         }},
        {KELVO_FONTBAKE, "out.font",
         [](const fs::path& f) {
             return std::vector<std::string>{KELVO_DEMO_FONT, "8", f.string(), "out"};
         }},
    };
}

// A link at the output is replaced by the new file, and one at the temporary name is never
// followed: what either points at stays as it was.
TEST(ToolOutput, NoToolWritesThroughALink) {
    for (const tool_case_t& c : tool_cases()) {
        for (const char* link_name : {"", ".tmp"}) {
            SCOPED_TRACE(std::string(c.program) + " with a link at the output" + link_name);
            temp_folder_t temp{"tool_output_link_"};
            const fs::path& folder = temp.path();
            ASSERT_FALSE(folder.empty());
            const std::vector<std::string> arguments = c.prepare(folder);
            const fs::path outside = folder / "outside.txt";
            write_host_file(outside, "outside");
            const fs::path output = folder / c.output;
            fs::create_symlink(outside, output.string() + link_name);

            const tool_result_t result = run_tool(c.program, arguments, folder / "errors.txt");
            EXPECT_EQ(result.exit_code, 0) << result.errors;
            EXPECT_EQ(read_host_file(outside), "outside");
            EXPECT_FALSE(fs::is_symlink(output));
            EXPECT_FALSE(read_host_file(output).empty());
            EXPECT_FALSE(fs::exists(fs::symlink_status(output.string() + ".tmp")));
        }
    }
}

// With no room for the new file the tool fails and the old output keeps its bytes. A file size
// limit stands in for the full disk (the signal it raises is ignored, so the write fails).
TEST(ToolOutput, AFailedWriteKeepsTheOldOutput) {
    for (const tool_case_t& c : tool_cases()) {
        SCOPED_TRACE(c.program);
        temp_folder_t temp{"tool_output_full_"};
        const fs::path& folder = temp.path();
        ASSERT_FALSE(folder.empty());
        const std::vector<std::string> arguments = c.prepare(folder);
        const fs::path output = folder / c.output;
        write_host_file(output, "old");

        rlimit saved = {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        const rlimit tight = {8, saved.rlim_max};
        void (*handler)(int) = signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);
        const tool_result_t result = run_tool(c.program, arguments, folder / "errors.txt");
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, handler);

        EXPECT_NE(result.exit_code, 0);
        EXPECT_EQ(read_host_file(output), "old");
        EXPECT_FALSE(fs::exists(fs::symlink_status(output.string() + ".tmp")));
    }
}

} // namespace
} // namespace kelvo
