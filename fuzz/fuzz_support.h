// Shared parts of the fuzz targets: the virtual file system made once per process with a device
// that serves the current input as one file, the memory server for targets whose files make
// resource items, the cap on what a target reads of a file and the cap on what one input logs.
#pragma once

#include "kernel/image_test_fixtures.h"
#include "kernel/mm/m_server.h"
#include "kernel/msg.h"
#include "kernel/process/process.h"
#include "kernel/resource/resource.h"
#include "kernel/sys/sys.h"
#include "ufs/ufs.h"
#include "units/unit_system.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace kelvo_fuzz {

// A unit system with a bank of its own, made once per process and set as the default one, as
// the game's own is.
inline kelvo::unit_system_t& default_units() {
    static kelvo::unit_system_t* system = [] {
        auto* made = new kelvo::unit_system_t(new kelvo::unit_bank_t);
        kelvo::set_default_unit_system(made);
        return made;
    }();
    return *system;
}

// Reads of a file stop here: an archive entry that inflates to gigabytes is valid, not a fault.
inline constexpr uint64_t READ_LIMIT = uint64_t(1) << 20;

// A read-only device that serves the current input under one device-relative path, and the
// harness's own files (fixed) under theirs.
class input_device_t : public kelvo::fs_device_t {
  public:
    input_device_t() : fs_device_t(true, kelvo::string("")) {}

    kelvo::file_t* open(const kelvo::string& path) override {
        const std::string* served = find(path.c_str());
        return served ? new image_test::memory_file_t(*served) : nullptr;
    }
    bool stat(const kelvo::string& path, kelvo::fs_stat_t* out) override {
        const std::string* served = find(path.c_str());
        if (!served)
            return false;
        if (out)
            *out = {kelvo::FS_KIND_FILE, 0, served->size()};
        return true;
    }

    std::string name;
    std::string bytes;
    std::map<std::string, std::string> fixed;

  private:
    const std::string* find(const char* path) const {
        if (path == name)
            return &bytes;
        const auto found = fixed.find(path);
        return found == fixed.end() ? nullptr : &found->second;
    }
};

// Counts the messages of the current input. Nothing is printed (set KELVO_FUZZ_LOG to see the
// first LOG_LINES_MAX lines of each input). An input that logs more than LOG_LINES_MAX lines is
// a finding: the log of hostile data must stay bounded, whatever its size.
inline constexpr uint32_t LOG_LINES_MAX = 10000;

class log_cap_t : public kelvo::message_handler_t {
  public:
    void handle(const kelvo::string& text, uint32_t) override {
        if (++lines <= LOG_LINES_MAX) {
            if (print)
                fprintf(stderr, "%s\n", text.c_str());
            return;
        }
        fprintf(stderr, "log cap: more than %u messages for one input, the last: %s\n",
                LOG_LINES_MAX, text.c_str());
        abort();
    }

    uint32_t lines = 0;
    const bool print = getenv("KELVO_FUZZ_LOG") != nullptr;
};

inline log_cap_t& log_cap() {
    static log_cap_t* cap = new log_cap_t;
    return *cap;
}

// The global devices with the input device mounted at the virtual root; made on first use and
// kept for the whole run, as the program keeps them.
inline input_device_t& input_device() {
    static input_device_t* device = [] {
        log_cap();
        kelvo::fs_create_devices();
        auto* made = new input_device_t;
        kelvo::ufs_get_device()->mount(made, "", 0);
        return made;
    }();
    return *device;
}

// The scheduler and the memory server with its image loaders, started on first use and kept for
// the whole run, as in the program.
inline void start_memory_server() {
    static const bool started = [] {
        input_device();
        kelvo::vprocess_pool_init();
        kelvo::sys_init();
        kelvo::memory_server_start();
        return true;
    }();
    (void)started;
}

// Ends an input's resources as a frame would: units released by the input go with the deferred
// destroy (releasing their items), unused items with the flush, and their units with the next
// deferred destroy.
inline void flush_resources() {
    kelvo::unit_flush_deferred_destroy();
    kelvo::mm_flush_unused(nullptr);
    kelvo::unit_flush_deferred_destroy();
}

// Starts an input: the devices are made and its messages are counted from none.
inline input_device_t& begin_input() {
    input_device_t& device = input_device();
    log_cap().lines = 0;
    return device;
}

// Serves data as the virtual file path ("/input.def") and answers the path.
inline const char* serve_input(const char* path, const uint8_t* data, size_t size) {
    input_device_t& device = begin_input();
    device.name = path;
    device.bytes.assign(reinterpret_cast<const char*>(data), size);
    return path;
}

// Reads the virtual file at path up to READ_LIMIT bytes in window-sized steps; false when it
// cannot be opened or a read fails.
inline bool read_file(const char* path) {
    kelvo::auto_ptr_t<kelvo::file_t> file(kelvo::fs_open(path));
    if (!file)
        return false;
    const uint64_t size = std::min(file->get_size(), READ_LIMIT);
    char buffer[kelvo::file_t::WINDOW_SIZE];
    for (uint64_t done = 0; done < size;) {
        const size_t n = size_t(std::min<uint64_t>(sizeof buffer, size - done));
        if (!file->read(buffer, n))
            return false;
        done += n;
    }
    return true;
}

} // namespace kelvo_fuzz
