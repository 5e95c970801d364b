// Temporary host folders for tests, and whole-file writes and reads of host files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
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

// Makes a new folder "<prefix>XXXXXX" in the system's temporary folder and answers its path; the
// caller removes it. On failure the test fails (not fatally) and the path is empty.
inline std::filesystem::path make_temp_folder(const char* prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
#ifdef _WIN32
    // No mkdtemp: names from a random source until one is new; create_directory answers false
    // for a folder that exists already.
    static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = pattern;
        for (size_t i = name.size() - 6; i < name.size(); ++i)
            name[i] = letters[random() % (sizeof letters - 1)];
        std::error_code error;
        if (std::filesystem::create_directory(name, error))
            return name;
        if (error)
            break;
    }
#else
    if (mkdtemp(pattern.data()))
        return pattern;
#endif
    ADD_FAILURE() << "Cannot make the temporary folder " << pattern;
    return {};
}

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
