// A sound device for the menus' tests: it keeps the file of every sound it is asked to play and
// plays none.
#pragma once

#include "sound/sound_device.h"

#include <string>
#include <vector>

namespace kelvo {

struct heard_device_t : sound::device_t {
    struct silent_buffer_t : sound::buffer_t {
        explicit silent_buffer_t(std::vector<std::string>* files) : heard(files) {}
        bool load(const char* file_path, uint32_t) override {
            heard->push_back(file_path);
            return false;
        }
        sound::channel_t* create_channel(uint32_t) override { return nullptr; }
        void* lock(uint32_t, uint32_t) override { return nullptr; }
        void unlock(void*, uint32_t) override {}
        std::vector<std::string>* heard;
    };
    heard_device_t() : sound::device_t("heard") {}
    bool detect() override { return true; }
    bool init() override {
        state = HW_DEVICE_ACTIVE;
        return true;
    }
    const char* system_name() const override { return "heard"; }
    const char* hardware_name() const override { return "heard"; }
    sound::buffer_t* new_buffer() override { return new silent_buffer_t(&heard); }

    std::vector<std::string> heard;
};

} // namespace kelvo
