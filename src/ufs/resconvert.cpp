#include "kernel/msg.h"
#include "platform/plat_spawn.h"
#include "ufs/ufs_local.h"

namespace kelvo {

namespace {

// Priority bands of the development mount sets: converted output and archives, the sources
// (stat-and-list folders), and the dependency folder.
constexpr fs_priority_range_t OUTPUT_BAND{0, 199};
constexpr fs_priority_range_t SOURCE_BAND{400, 499};
constexpr fs_priority_range_t DEPENDENCY_BAND{-1, 1};

constexpr const char* CONVERTER = "tools\\resconvert.exe";

// A path is stale when its converted file is missing, or when its dependency file (the path
// plus ".dep", one source path as the first word of each line) cannot be read, names a source
// that is gone, or names one written later than the converted file.
bool resconvert_is_stale(const string& path) {
    uberfs_device_t* ufs = ufs_get_device();
    if (!ufs)
        return false;
    fs_stat_t converted{};
    if (!ufs->stat_in(path, &converted, OUTPUT_BAND))
        return true;
    string_dyn_t<> dep_path;
    dep_path.format("%s.dep", path.c_str());
    auto_ptr_t<file_t> dep(ufs->open_in(dep_path, DEPENDENCY_BAND));
    if (!dep)
        return true;
    auto_ptr_t<fs_lines_t> lines(fs_read_lines(dep.get()));
    if (!lines) {
        msg_error("Error reading dependency file '%s'.", dep_path.c_str());
        return true;
    }
    string_dyn_t<> source;
    for (const string_dyn_t<>& line : *lines) {
        string_tokenizer_t words(line.c_str(), " \t");
        if (!words.next(&source)) {
            msg_error("Error processing dependency file '%s'.", dep_path.c_str());
            return true;
        }
        fs_stat_t st{};
        if (!ufs->stat_in(source, &st, SOURCE_BAND) || st.time > converted.time)
            return true;
    }
    return false;
}

// The converter's exit code; -1 when it could not be started.
int resconvert_run(const string& path) {
    const char* args[] = {CONVERTER, "-quiet", path.c_str(), nullptr};
    int exit_code = -1;
    if (!plat_spawn_wait(CONVERTER, args, &exit_code))
        return -1;
    return exit_code;
}

} // namespace

resconvert_device_t::resconvert_device_t() : fs_device_t(true, "") {}

file_t* resconvert_device_t::open(const string& path) {
    if (resconvert_is_stale(path)) {
        const int code = resconvert_run(path);
        if (code != 0)
            msg_error("Failed to convert the file '%s' (error %d).", path.c_str(), code);
    }
    return nullptr;
}

bool resconvert_device_t::stat(const string& path, fs_stat_t*) {
    if (resconvert_is_stale(path))
        resconvert_run(path);
    return false;
}

} // namespace kelvo
