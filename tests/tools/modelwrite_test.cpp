// The model writer as the build runs it: it answers success only for a file it wrote from a
// description it could use, and a description or output that is no regular file fails at once.
#include "tool_run.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace kelvo {
namespace {

namespace fs = std::filesystem;

tool_result_t run_modelwrite(const fs::path& folder, const fs::path& description,
                             const fs::path& output) {
    return run_tool(KELVO_MODELWRITE, {description.string(), output.string()},
                    folder / "errors.txt");
}

const char animation[] = "name walk\ntracks 0 1\n"
                         "key 0.5 1 0 0 0 0 0 0 1 0 0 0 0 0 0\n"
                         "key 0.5 1 0 0 0 0 0 0 1 0 0 0 0 0 0\n";

TEST(ModelwriteTool, AnswersSuccessOnlyForAFileItWrote) {
    temp_folder_t temp{"modelwrite_test_"};
    const fs::path& folder = temp.path();
    ASSERT_FALSE(folder.empty());
    write_host_file(folder / "good.txt", animation);
    write_host_file(folder / "two_tracks.txt", std::string(animation) + "tracks 2\n");
    fs::create_directories(folder / "a_folder");
    ASSERT_EQ(mkfifo((folder / "pipe").c_str(), 0644), 0);

    const struct {
        const char* what;
        const char* description;
        const char* output;
        int exit_code;
        const char* error; // a part of the error text
    } cases[] = {
        {"a description it can use", "good.txt", "out.kma", 0, ""},
        {"a second tracks line", "two_tracks.txt", "out.kma", 1, "'tracks' given twice"},
        {"a folder as the description", "a_folder", "out.kma", 2, "cannot read"},
        {"a named pipe as the description", "pipe", "out.kma", 2, "not a regular file"},
        {"a named pipe as the output", "good.txt", "pipe.kma", 2, "cannot write"},
        {"a folder as the output", "good.txt", "a_folder.kma", 2, "cannot write"},
    };
    ASSERT_EQ(mkfifo((folder / "pipe.kma").c_str(), 0644), 0);
    fs::create_directories(folder / "a_folder.kma");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(folder / "out.kma");
        const tool_result_t result =
            run_modelwrite(folder, folder / c.description, folder / c.output);
        EXPECT_EQ(result.exit_code, c.exit_code) << result.errors;
        EXPECT_NE(result.errors.find(c.error), std::string::npos) << result.errors;
        // Only a run that succeeds leaves a file.
        EXPECT_EQ(fs::exists(folder / "out.kma"), c.exit_code == 0);
    }
}

} // namespace
} // namespace kelvo
