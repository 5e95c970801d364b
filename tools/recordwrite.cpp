// recordwrite: records the demo drives the menus replay. The demo city is built headless from a
// data folder (the build's staging folder, where mapwrite has written "/map/ui.mbd"), the demo
// bus is driven round the loop by the path follower of demo_drive.h, and each drive is written
// with the SII unit writer as a driver_recorder with its entries, one per physics step.
//
//   recordwrite <data folder> <output folder>
//
// writes demo_drive_1.sii and demo_drive_2.sii into the output folder. The output is the same
// bytes from run to run: the drives start from fixed places with fixed inputs, the physics scene
// steps exactly once per recorded step, and the entries' automatic names (which the writer
// builds from their addresses) are numbered in the order they are written. Exit code 0 on
// success, 1 on a usage error, 2 when an error line was logged or a recording cannot be made or
// written.
#include "demo_drive.h"
#include "replace_file.h"

#include "ufs/ufs.h"
#include "units/sii/unit_save.h"
#include "units/unit_names.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

using namespace kelvo;

// A file that keeps what is written to it.
class text_file_t : public file_t {
  public:
    text_file_t() : file_t("/recording.sii") {}
    fs_request_t* write_request(const void* buffer, size_t size, uint64_t offset) override {
        if (text.size() < offset + size)
            text.resize(offset + size);
        memcpy(&text[offset], buffer, size);
        return done();
    }
    bool poll(fs_request_t* request) override { return true; }
    bool wait(fs_request_t* request) override { return request == done(); }

    std::string text;

  private:
    static fs_request_t* done() {
        static char marker;
        return reinterpret_cast<fs_request_t*>(&marker);
    }
};

// The text with every automatic name ("_nameless" and four groups of four hexadecimal digits)
// replaced by one numbered in the order of first appearance.
std::string number_automatic_names(const std::string& text) {
    const std::string prefix = UNIT_AUTO_NAME_PREFIX;
    const size_t length = prefix.size() + 4 * 5;
    std::map<std::string, uint32_t> numbers;
    std::string out;
    size_t from = 0;
    for (size_t at = text.find(prefix); at != std::string::npos && at + length <= text.size();
         at = text.find(prefix, from)) {
        const std::string name = text.substr(at, length);
        const auto found = numbers.emplace(name, uint32_t(numbers.size() + 1)).first;
        char numbered[32];
        snprintf(numbered, sizeof numbered, "%s.0000.0000.%04X.%04X", prefix.c_str(),
                 found->second >> 16, found->second & 0xFFFF);
        out.append(text, from, at - from).append(numbered);
        from = at + length;
    }
    return out.append(text, from, std::string::npos);
}

// Writes the recording as the SII text of the unit writer into path (a host path).
bool write_recording(driver_recorder_u* recorder, const std::string& path) {
    text_file_t file;
    unit_save_t saver(&file, UTM_OWNED_LOCAL);
    saver.add(recorder);
    const bool written = saver.write();
    saver.clear();
    if (!written)
        return false;
    const std::string text = number_automatic_names(file.text);
    std::string error;
    if (!tools::replace_file(path, text.data(), text.size(), error)) {
        fprintf(stderr, "recordwrite: %s\n", error.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: recordwrite <data folder> <output folder>\n");
        return 1;
    }
    int result = 0;
    {
        demo_city_t city(argv[1], true);
        if (!city.ok) {
            fprintf(stderr, "recordwrite: the demo city cannot be built from %s\n", argv[1]);
            result = 2;
        }
        for (uint32_t i = 0; i < DEMO_DRIVE_COUNT && result == 0; ++i) {
            const demo_drive_plan_t& plan = DEMO_DRIVES[i];
            demo_recording_t drive = demo_drive_record(city, plan);
            const char* name = strrchr(plan.path, '/') + 1;
            if (!drive.recorder.get() ||
                !write_recording(drive.recorder.get(), std::string(argv[2]) + "/" + name)) {
                fprintf(stderr, "recordwrite: cannot record %s\n", name);
                result = 2;
            }
        }
        if (city.messages.errors)
            result = 2;
    }
    return result;
}
