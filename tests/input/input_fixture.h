// The input core started as the engine starts it, with the game's impulse names for a few
// actions, window-message input and a console command "t_fire" that records its argument.
#pragma once

#include "input/input.h"
#include "input/input_bind.h"
#include "input/input_local.h"
#include "kernel/cmd/cmd.h"
#include "kernel/sys_messages.h"

#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

namespace kelvo {

enum test_impulse_t : uint32_t {
    IMP_FORWARD = 100,
    IMP_BACKWARD = 101,
    IMP_LEFT = 102,
    IMP_MLOOKUP = 112,
    IMP_DOOR = 126,
    IMP_HORN = 163,
};

inline const inp_impulse_name_t test_impulse_names[] = {
    {IMP_FORWARD, "forward"}, {IMP_BACKWARD, "backward"}, {IMP_LEFT, "left"},
    {IMP_MLOOKUP, "mlookup"}, {IMP_DOOR, "door"},         {IMP_HORN, "horn"},
    {0, nullptr},
};

// Trigger numbers used by the tests.
enum test_trigger_t : uint32_t {
    KEY_W = 17,
    KEY_E = 18,
    KEY_A = 30,
    KEY_S = 31,
    KEY_GRAVE = 41,
    KEY_F10 = 68,
    KEY_UARROW = 200,
};

class input_fixture : public testing::Test {
  protected:
    void SetUp() override {
        fired().clear();
        cmd_register(&fire_command, CMD_NOW);
        inp_init();
        ASSERT_TRUE(i_device.set("os"));
        ASSERT_TRUE(inp_init_devices(test_impulse_names));
    }
    void TearDown() override {
        inp_shutdown();
        cmd_unregister(&fire_command);
    }

    static std::vector<std::string>& fired() {
        static std::vector<std::string> lines;
        return lines;
    }
    static int32_t fire(cmd_call_t* call) {
        fired().push_back(call->args.count() > 1 ? call->args[1].c_str() : "");
        return CMD_DONE;
    }

    static inp_trigger_t* trigger(uint32_t number) { return inp_get_trigger(number); }
    static void bind_impulse(uint32_t number, uint32_t impulse, int32_t id = 0) {
        inp_trigger_bind_impulse(trigger(number), inp_get_impulse(impulse), id);
    }
    static void bind_command(uint32_t number, const char* line, bool privileged = false) {
        inp_trigger_bind_command(trigger(number), line, privileged, 0);
    }

    // Posts the events and runs one tick; answers the commands fired in it.
    static std::vector<std::string> tick(const std::vector<ievent_t>& events = {}) {
        for (const ievent_t& event : events)
            EXPECT_TRUE(inp_post_event(event));
        fired().clear();
        inp_tick();
        return fired();
    }

    // This tick's key buffer, read through the UI's reader: "w+" for a press of the key "w",
    // "mouse1-" for a release of the left button, "wheel+" / "wheel-" for wheel down / up,
    // "joy1+" for joystick button 0 and "hat:lrud" with the hat's pressed directions.
    static std::vector<std::string> key_buffer() {
        std::vector<std::string> out;
        while (const keycode_t* code = inp_next_key_event()) {
            const char* sign = code->down ? "+" : "-";
            if (code->kind == KEYCODE_KEY) {
                out.push_back(std::string(trigger(code->key.trigger)->name) + sign);
            } else if (code->kind == KEYCODE_MOUSE && code->mouse.kind == 1) {
                out.push_back(std::string("wheel") + sign);
            } else if (code->kind == KEYCODE_MOUSE) {
                out.push_back("mouse" + std::to_string(std::countr_zero(code->mouse.buttons) + 1) +
                              sign);
            } else if (code->joystick.buttons != 0) {
                out.push_back("joy" + std::to_string(std::countr_zero(code->joystick.buttons) + 1) +
                              sign);
            } else {
                const keycode_t::joystick_t& j = code->joystick;
                out.push_back(std::string("hat:") + (j.hat_left ? "l" : "") +
                              (j.hat_right ? "r" : "") + (j.hat_up ? "u" : "") +
                              (j.hat_down ? "d" : ""));
            }
        }
        return out;
    }

    captured_messages_t messages;
    console_command_t fire_command{"t_fire", fire};
};

} // namespace kelvo
