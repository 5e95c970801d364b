// Temporary host folders for tests, and whole-file writes and reads of host files.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <system_error>

namespace kelvo {

// Writes data as the whole content of the host file path, making its parent folders.
inline void write_host_file(const std::filesystem::path& path, const std::string& data) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), std::streamsize(data.size()));
}

// The whole content of the host file path; empty when it cannot be read.
inline std::string read_host_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Sets the last write time of a host file: seconds since 1970-01-01 and 100-ns units past them
// (the engine's file-time unit). False when it cannot be set.
bool set_host_write_time(const std::filesystem::path& path, int64_t seconds, uint32_t ticks);

// Makes a new folder "<prefix>XXXXXX" in the system's temporary folder and answers its path; the
// caller removes it. On failure the test fails (not fatally) and the path is empty.
#ifdef _WIN32
// On Windows GoogleTest runs the statement of a death test in a new process, which runs the test
// again from its start: there the test must find the folders its parent made. So the name's
// last part is not random but the run's (drawn by the first process, handed down in the
// environment), the test's and the folder's place among the test's folders.
inline std::filesystem::path make_temp_folder(const char* prefix) {
    static const std::string run = [] {
        if (const char* inherited = getenv("KELVO_TEST_RUN"))
            return std::string(inherited);
        const std::string drawn = std::to_string(std::random_device()());
        _putenv_s("KELVO_TEST_RUN", drawn.c_str());
        return drawn;
    }();
    static const testing::TestInfo* test = nullptr;
    static uint32_t count = 0;
    const testing::TestInfo* current = testing::UnitTest::GetInstance()->current_test_info();
    if (current != test) {
        test = current;
        count = 0;
    }
    const size_t test_hash =
        current ? std::hash<std::string>()(std::string(current->test_suite_name()) + "." +
                                           current->name())
                : 0;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        (std::string(prefix) + run + "_" + std::to_string(test_hash % 1000000007u) + "_" +
         std::to_string(count++));
    std::error_code error;
    std::filesystem::create_directory(folder, error);
    if (error) {
        ADD_FAILURE() << "Cannot make the temporary folder " << folder.string();
        return {};
    }
    return folder;
}
#else
inline std::filesystem::path make_temp_folder(const char* prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
    if (!mkdtemp(pattern.data())) {
        ADD_FAILURE() << "Cannot make the temporary folder " << pattern;
        return {};
    }
    return pattern;
}
#endif

// A new temporary folder, removed with all its content when the object is destroyed. Its path is
// empty when the folder could not be made: fixtures check that in SetUp.
class temp_folder_t {
  public:
    explicit temp_folder_t(const char* prefix) : folder(make_temp_folder(prefix)) {}
    ~temp_folder_t() {
        std::error_code ignored;
        if (!folder.empty())
            std::filesystem::remove_all(folder, ignored);
    }
    temp_folder_t(const temp_folder_t&) = delete;
    temp_folder_t& operator=(const temp_folder_t&) = delete;

    const std::filesystem::path& path() const { return folder; }

  private:
    std::filesystem::path folder;
};

} // namespace kelvo
