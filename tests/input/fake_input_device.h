// An input device that records what the core asks of it and posts scripted events when polled.
#pragma once

#include "input/input_device.h"

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace kelvo {

// Each call of the core that is logged becomes one line of text, with its arguments separated by
// spaces, so a test can compare a whole sequence at once. Events go the other way: a test fills
// the pending list and the next poll posts them.
struct fake_input_device_t : inp_device_t {
    fake_input_device_t(const char* device_name, uint32_t joysticks) : count(joysticks) {
        name = device_name;
    }

    bool detect() override { return true; }
    bool init() override {
        calls.push_back("init");
        // With init_ok false the call is still logged, but the state stays as it was and the core
        // gets false.
        if (init_ok)
            state = HW_DEVICE_ACTIVE;
        return init_ok;
    }
    void shutdown() override {
        calls.push_back("shutdown");
        state = HW_DEVICE_SHUT_DOWN;
    }
    void suspend() override { calls.push_back("suspend"); }
    void resume() override { calls.push_back("resume"); }
    void acquire(bool take) override { calls.push_back(take ? "acquire 1" : "acquire 0"); }
    void poll() override {
        calls.push_back("poll");
        for (const ievent_t& event : pending)
            inp_post_event(event);
        // Clearing the list makes each scripted event arrive once, however often the core polls
        // afterwards.
        pending.clear();
    }
    uint32_t joystick_count() override { return count; }
    bool joystick_name(mstring_t& text, uint32_t joystick) override {
        return joystick < count && text.format("Wheel %u", joystick);
    }
    bool axis_name(mstring_t& text, uint32_t joystick, int32_t axis) override {
        // Only the joystick is checked; any axis number gets a name.
        return joystick < count && text.format("Axis %d", axis);
    }
    bool set_dead_zone(uint32_t joystick, float dead_zone, int32_t axis, bool remember) override {
        calls.push_back("dead_zone " + std::to_string(joystick) + " " + format(dead_zone) + " " +
                        std::to_string(axis) + (remember ? " remember" : ""));
        return true;
    }
    uint8_t feedback_kinds(uint32_t joystick) override { return joystick == 0 ? 2 | 8 : 0; }
    int32_t create_effect(uint32_t joystick, uint32_t kind) override {
        calls.push_back("create " + std::to_string(joystick) + " " + std::to_string(kind));
        // Every effect gets slot 7, so a 7 in a later "set", "start" or "release" line shows that
        // the core handed back the slot it was given.
        return 7;
    }
    void release_effect(uint32_t joystick, int32_t slot) override {
        calls.push_back("release " + std::to_string(joystick) + " " + std::to_string(slot));
    }
    bool set_effect(uint32_t joystick, int32_t slot, const inp_feedback_params_t& p) override {
        // Of the parameters only values[3] is logged; a change in the others can't be seen in the
        // log.
        calls.push_back("set " + std::to_string(joystick) + " " + std::to_string(slot) + " " +
                        std::to_string(p.values[3]));
        return true;
    }
    bool start_effect(uint32_t joystick, int32_t slot, uint32_t iterations, bool solo) override {
        calls.push_back("start " + std::to_string(joystick) + " " + std::to_string(slot) + " " +
                        std::to_string(iterations) + (solo ? " solo" : ""));
        return true;
    }

    static std::string format(float value) {
        char text[32];
        // The short form keeps expected texts readable: 0.25 gives "0.25", where std::to_string
        // would give "0.250000".
        snprintf(text, sizeof text, "%g", value);
        return text;
    }
    // Taking the log also empties it, so each check sees only the calls made since the one before.
    std::vector<std::string> take_calls() { return std::exchange(calls, {}); }

    uint32_t count;
    bool init_ok = true;
    std::vector<ievent_t> pending;
    std::vector<std::string> calls;
};

} // namespace kelvo
