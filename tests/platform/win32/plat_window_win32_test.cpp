// The Win32 window host on a shown window: system messages posted or caused on it come out of
// the pump as their records, typed characters belong to their key-down, close requests and
// system commands are left to the window manager, and a window keeps one pixel format.
#include "platform/plat_wgl.h"
#include "platform/plat_window.h"
#include "platform/win32/plat_win32_window.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <iterator>
#include <vector>

namespace kelvo {
namespace {

// These are sizes of the client area; the frame comes on top of them.
constexpr uint32_t CLIENT_WIDTH = 64;
constexpr uint32_t CLIENT_HEIGHT = 48;

// Packs a key message's lParam as Windows lays it out: repeat count 1 in the low word, the scan
// code from bit 16, the extended flag in bit 24 and the previous state in bit 30. Scan code 0x48
// with the extended flag gives 0x01480001.
LPARAM key_lparam(uint32_t scan_code, bool extended, bool previous_down) {
    return LPARAM(1 | scan_code << 16 | (extended ? 1u << 24 : 0) | (previous_down ? 1u << 30 : 0));
}

// Each test gets a fresh shown window and an empty message queue. The tests run the pump
// themselves, on the thread that made the window, because Windows delivers a window's messages
// only to that thread.
class win32_window_test_t : public testing::Test {
  protected:
    void SetUp() override {
        host = plat_window_host();
        // The class has to be registered before a window can be created from it.
        ASSERT_TRUE(host->class_register("", 0));
        plat_window_desc_t desc;
        desc.title = "Fen\xEAtre";
        desc.x = 100;
        desc.y = 100;
        desc.width = CLIENT_WIDTH;
        desc.height = CLIENT_HEIGHT;
        // The address of a fixture member serves as a mark, so tests can check that the window
        // hands back the same pointer.
        desc.user = &user;
        window = host->create(desc);
        ASSERT_NE(window, nullptr);
        hwnd = plat_win32_window_handle(window);
        ASSERT_NE(hwnd, nullptr);
        host->show(window, PLAT_SHOW_NORMAL);
        // Creating and showing a window causes messages of its own. They are drained here so that
        // a test sees only what it posts or causes.
        take_all();
    }

    void TearDown() override {
        // The keyboard state belongs to the thread and outlives the window, so held modifiers are
        // cleared before the next test.
        SetKeyboardState(std::vector<BYTE>(256, 0).data());
        host->class_unregister();
    }

    // Empties the pump until next_message answers false, which it must do on an empty queue
    // instead of waiting.
    std::vector<plat_msg_t> take_all() {
        std::vector<plat_msg_t> taken;
        plat_msg_t msg;
        while (host->next_message(&msg))
            taken.push_back(msg);
        return taken;
    }

    // The first message of the kind for the window among all that are waiting.
    bool take_kind(plat_msg_kind_t kind, plat_msg_t* found) {
        // All waiting messages are taken before the search, so those that do not match, and those
        // after the match, are dropped. A test that cares about order calls next_message itself.
        for (const plat_msg_t& msg : take_all()) {
            if (msg.kind == kind && msg.window == window) {
                *found = msg;
                return true;
            }
        }
        return false;
    }

    plat_window_host_t* host = nullptr;
    plat_window_t* window = nullptr;
    HWND hwnd = nullptr;
    int user = 0;
};

TEST_F(win32_window_test_t, window_has_the_client_size_it_was_made_with) {
    RECT client{};
    ASSERT_TRUE(GetClientRect(hwnd, &client));
    // A client rectangle starts at 0,0, so its right and bottom are the width and height.
    EXPECT_EQ(client.right, LONG(CLIENT_WIDTH));
    EXPECT_EQ(client.bottom, LONG(CLIENT_HEIGHT));
    int32_t x = 0, y = 0;
    host->client_origin(window, &x, &y);
    // The position in the description is that of the client area as well, so the origin is 100,100
    // and not shifted by the border and the title bar.
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 100);
    EXPECT_EQ(window->user, &user);
}

// One row of the table below: the raw Windows message to post, the keys to hold meanwhile and the
// record that has to come out.
struct posted_case_t {
    const char* name;
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
    // Keys held in the thread's keyboard state while the message is handled.
    std::vector<BYTE> held;
    plat_msg_t expected; // kind and the fields the kind names
};

// These helpers fill only the fields that belong to their kind and leave the others at the
// defaults of the record; the comparison in the loop looks at the same fields.
plat_msg_t key(plat_msg_kind_t kind, uint32_t scan_code, bool extended, bool previous_down,
               uint32_t key_state) {
    plat_msg_t msg;
    msg.kind = kind;
    msg.scan_code = scan_code;
    msg.extended = extended;
    msg.previous_down = previous_down;
    msg.key_state = key_state;
    return msg;
}

plat_msg_t character(uint8_t value) {
    plat_msg_t msg;
    msg.kind = PLAT_MSG_CHAR;
    msg.character = value;
    return msg;
}

// The power matters only for the monitor command, where the message's lParam is passed through, as
// 2 or -1; other commands expect 0.
plat_msg_t command(plat_sys_command_t value, int32_t power = 0) {
    plat_msg_t msg;
    msg.kind = PLAT_MSG_SYS_COMMAND;
    msg.command = value;
    msg.power = power;
    return msg;
}

// Also builds the paint record, for which all four values are expected to be zero.
plat_msg_t pointer(plat_msg_kind_t kind, int32_t x, int32_t y, uint32_t button, int32_t wheel) {
    plat_msg_t msg;
    msg.kind = kind;
    msg.x = x;
    msg.y = y;
    msg.button = button;
    msg.wheel_delta = wheel;
    return msg;
}

TEST_F(win32_window_test_t, posted_messages_become_their_records) {
    // Some rows show less obvious rules. A key-up reports previous_down as false although bit 30
    // is set in its lParam. Alt counts only when the left key is down, so VK_MENU with VK_RMENU
    // gives no flag. Characters arrive in UTF-16 and leave in Windows-1252: 0x20AC becomes 0x80,
    // and 0x4E00, which the code page lacks, becomes '?'. Mouse coordinates are signed, so -5 must
    // not come out as 65531.
    const posted_case_t cases[] = {
        {"key down",
         WM_KEYDOWN,
         VK_F1,
         key_lparam(0x3B, false, false),
         {},
         key(PLAT_MSG_KEY_DOWN, 0x3B, false, false, 0)},
        {"repeated key down",
         WM_KEYDOWN,
         VK_F1,
         key_lparam(0x3B, false, true),
         {},
         key(PLAT_MSG_KEY_DOWN, 0x3B, false, true, 0)},
        {"extended key down",
         WM_KEYDOWN,
         VK_UP,
         key_lparam(0x48, true, false),
         {},
         key(PLAT_MSG_KEY_DOWN, 0x48, true, false, 0)},
        {"system key down",
         WM_SYSKEYDOWN,
         VK_F2,
         key_lparam(0x3C, false, false),
         {},
         key(PLAT_MSG_KEY_DOWN, 0x3C, false, false, 0)},
        {"extended key up",
         WM_KEYUP,
         VK_RCONTROL,
         key_lparam(0x1D, true, true),
         {},
         key(PLAT_MSG_KEY_UP, 0x1D, true, false, 0)},
        {"modifiers held",
         WM_KEYDOWN,
         VK_F3,
         key_lparam(0x3D, false, false),
         {VK_SHIFT, VK_LSHIFT, VK_CONTROL, VK_RCONTROL, VK_MENU, VK_LMENU},
         key(PLAT_MSG_KEY_DOWN, 0x3D, false, false,
             PLAT_KEY_SHIFT | PLAT_KEY_CONTROL | PLAT_KEY_LEFT_ALT)},
        {"right Alt is no left Alt",
         WM_KEYDOWN,
         VK_F4,
         key_lparam(0x3E, false, false),
         {VK_MENU, VK_RMENU},
         key(PLAT_MSG_KEY_DOWN, 0x3E, false, false, 0)},
        {"ASCII character", WM_CHAR, 'q', 1, {}, character('q')},
        {"accented character", WM_CHAR, 0xE9, 1, {}, character(0xE9)},
        {"euro sign", WM_CHAR, 0x20AC, 1, {}, character(0x80)},
        {"character outside the code page", WM_CHAR, 0x4E00, 1, {}, character('?')},
        {"system close", WM_SYSCOMMAND, SC_CLOSE, 0, {}, command(PLAT_SYS_CLOSE)},
        {"key menu", WM_SYSCOMMAND, SC_KEYMENU, 0, {}, command(PLAT_SYS_KEY_MENU)},
        {"screen saver", WM_SYSCOMMAND, SC_SCREENSAVE, 0, {}, command(PLAT_SYS_SCREEN_SAVE)},
        {"monitor off", WM_SYSCOMMAND, SC_MONITORPOWER, 2, {}, command(PLAT_SYS_MONITOR_POWER, 2)},
        {"monitor on", WM_SYSCOMMAND, SC_MONITORPOWER, -1, {}, command(PLAT_SYS_MONITOR_POWER, -1)},
        {"mouse move",
         WM_MOUSEMOVE,
         0,
         MAKELPARAM(-5, 7),
         {},
         pointer(PLAT_MSG_MOUSE_MOVE, -5, 7, 0, 0)},
        {"left button down",
         WM_LBUTTONDOWN,
         MK_LBUTTON,
         0,
         {},
         pointer(PLAT_MSG_BUTTON_DOWN, 0, 0, PLAT_BUTTON_LEFT, 0)},
        {"middle button up",
         WM_MBUTTONUP,
         0,
         0,
         {},
         pointer(PLAT_MSG_BUTTON_UP, 0, 0, PLAT_BUTTON_MIDDLE, 0)},
        {"right button down",
         WM_RBUTTONDOWN,
         MK_RBUTTON,
         0,
         {},
         pointer(PLAT_MSG_BUTTON_DOWN, 0, 0, PLAT_BUTTON_RIGHT, 0)},
        {"paint", WM_PAINT, 0, 0, {}, pointer(PLAT_MSG_PAINT, 0, 0, 0, 0)},
        {"wheel towards the user",
         WM_MOUSEWHEEL,
         MAKEWPARAM(0, -240),
         0,
         {},
         pointer(PLAT_MSG_WHEEL, 0, 0, 0, -240)},
    };
    for (const posted_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // The state has one byte for each virtual key, and the high bit, 0x80, means down. It is
        // built anew for every row, so no modifier stays held from the row before.
        std::vector<BYTE> state(256, 0);
        for (BYTE held : c.held)
            state[held] = 0x80;
        ASSERT_TRUE(SetKeyboardState(state.data()));
        // Posting puts the message in the queue, so it takes the way through the pump that real
        // input takes.
        ASSERT_TRUE(PostMessageW(hwnd, c.message, c.wparam, c.lparam));
        plat_msg_t msg;
        // A key-down may bring a character message along; the search by kind passes over it and
        // also clears it away for the next row.
        ASSERT_TRUE(take_kind(c.expected.kind, &msg));
        switch (c.expected.kind) {
        case PLAT_MSG_KEY_DOWN:
        case PLAT_MSG_KEY_UP:
            EXPECT_EQ(msg.scan_code, c.expected.scan_code);
            EXPECT_EQ(msg.extended, c.expected.extended);
            EXPECT_EQ(msg.previous_down, c.expected.previous_down);
            EXPECT_EQ(msg.key_state, c.expected.key_state);
            break;
        case PLAT_MSG_CHAR:
            EXPECT_EQ(msg.character, c.expected.character);
            break;
        case PLAT_MSG_SYS_COMMAND:
            EXPECT_EQ(msg.command, c.expected.command);
            EXPECT_EQ(msg.power, c.expected.power);
            break;
        // Mouse, wheel and paint records share the same four fields.
        default:
            EXPECT_EQ(msg.x, c.expected.x);
            EXPECT_EQ(msg.y, c.expected.y);
            EXPECT_EQ(msg.button, c.expected.button);
            EXPECT_EQ(msg.wheel_delta, c.expected.wheel_delta);
            break;
        }
    }
}

TEST_F(win32_window_test_t, close_requests_leave_the_window_to_the_window_manager) {
    // The default handling of WM_CLOSE in Windows destroys the window, so the window still
    // existing below shows that the host kept the message from it.
    ASSERT_TRUE(PostMessageW(hwnd, WM_CLOSE, 0, 0));
    plat_msg_t msg;
    ASSERT_TRUE(take_kind(PLAT_MSG_CLOSE, &msg));
    EXPECT_EQ(msg.window->user, &user);
    EXPECT_TRUE(IsWindow(hwnd));

    // A system command acts only once the window manager hands it back.
    ASSERT_TRUE(PostMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0));
    ASSERT_TRUE(take_kind(PLAT_MSG_SYS_COMMAND, &msg));
    // Minimising has no command value of its own in the records, yet the record must still carry
    // enough for default_proc to carry it out.
    EXPECT_EQ(msg.command, PLAT_SYS_OTHER);
    EXPECT_FALSE(host->is_minimised(window));
    // Handing the record back is what runs the system's own handling; until then the window stays
    // as it was.
    host->default_proc(msg);
    EXPECT_TRUE(host->is_minimised(window));
    ASSERT_TRUE(take_kind(PLAT_MSG_POS_CHANGED, &msg));
    // A minimised window has no client area, so its size is reported as 0 by 0.
    EXPECT_EQ(msg.width, 0u);
    EXPECT_EQ(msg.height, 0u);
}

TEST_F(win32_window_test_t, size_changes_report_the_client_size) {
    // The rectangle starts as the wanted client area and is grown outwards by the frame, so left
    // and top turn negative. With borders of 8 pixels the width would be 108 - (-8) = 116, and the
    // client area of that window is 100 again.
    RECT frame{0, 0, 100, 80};
    AdjustWindowRectEx(&frame, DWORD(GetWindowLongPtrW(hwnd, GWL_STYLE)), FALSE,
                       DWORD(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)));
    // SWP_NOMOVE makes the two zeros for the position have no effect; only the size changes.
    ASSERT_TRUE(SetWindowPos(hwnd, nullptr, 0, 0, frame.right - frame.left,
                             frame.bottom - frame.top, SWP_NOMOVE | SWP_NOZORDER));
    plat_msg_t msg;
    ASSERT_TRUE(take_kind(PLAT_MSG_POS_CHANGED, &msg));
    EXPECT_EQ(msg.width, 100u);
    EXPECT_EQ(msg.height, 80u);
}

TEST_F(win32_window_test_t, next_char_takes_only_the_characters_of_the_key) {
    // The key-down's character is posted when the key-down is taken, behind the key-up.
    ASSERT_TRUE(PostMessageW(hwnd, WM_KEYDOWN, 'A', key_lparam(0x1E, false, false)));
    ASSERT_TRUE(PostMessageW(hwnd, WM_KEYUP, 'A', key_lparam(0x1E, false, true)));
    plat_msg_t msg;
    // Taking the key-down is the step that produces its character, so next_char has nothing to
    // find before this call.
    ASSERT_TRUE(host->next_message(&msg));
    ASSERT_EQ(msg.kind, PLAT_MSG_KEY_DOWN);
    // The key-up lies ahead of the character in the queue, so next_char has to reach past it
    // without removing it.
    ASSERT_TRUE(host->next_char(window, &msg));
    EXPECT_EQ(msg.kind, PLAT_MSG_CHAR);
    // No Shift is held, so the key 'A' types a lower-case letter.
    EXPECT_EQ(msg.character, 'a');
    // The one character is used up, and the waiting key-up must not be returned in its place.
    EXPECT_FALSE(host->next_char(window, &msg));
    ASSERT_TRUE(host->next_message(&msg));
    EXPECT_EQ(msg.kind, PLAT_MSG_KEY_UP);

    // Another message waiting is not taken, nor a character of another window.
    ASSERT_TRUE(PostMessageW(hwnd, WM_KEYDOWN, VK_F5, key_lparam(0x3F, false, false)));
    ASSERT_TRUE(PostMessageW(hwnd, WM_LBUTTONDOWN, 0, 0));
    ASSERT_TRUE(host->next_message(&msg));
    ASSERT_EQ(msg.kind, PLAT_MSG_KEY_DOWN);
    EXPECT_FALSE(host->next_char(window, &msg));
    ASSERT_TRUE(host->next_message(&msg));
    EXPECT_EQ(msg.kind, PLAT_MSG_BUTTON_DOWN);

    plat_window_desc_t desc;
    desc.width = desc.height = 8;
    plat_window_t* other = host->create(desc);
    ASSERT_NE(other, nullptr);
    // The character goes to the first window; asking for the other one first must neither return
    // it nor lose it.
    ASSERT_TRUE(PostMessageW(hwnd, WM_CHAR, 'z', 1));
    EXPECT_FALSE(host->next_char(other, &msg));
    EXPECT_TRUE(host->next_char(window, &msg));
    EXPECT_EQ(msg.character, 'z');
    // A character already waiting in the host's queue for another window is left to it.
    SendMessageW(plat_win32_window_handle(other), WM_CHAR, 'q', 1);
    EXPECT_FALSE(host->next_char(window, &msg));
    ASSERT_TRUE(host->next_char(other, &msg));
    EXPECT_EQ(msg.character, 'q');
    host->destroy(other);
}

TEST_F(win32_window_test_t, mouse_capture_is_released_only_by_its_window) {
    plat_window_desc_t desc;
    desc.width = desc.height = 8;
    plat_window_t* other = host->create(desc);
    ASSERT_NE(other, nullptr);
    // Capture is given to one window, and the test asks Windows itself who holds it after every
    // step.
    host->mouse_capture(window, true);
    EXPECT_EQ(GetCapture(), hwnd);
    // A release for a window that does not hold the capture changes nothing; otherwise closing or
    // leaving one window could break a drag in another.
    host->mouse_capture(other, false);
    EXPECT_EQ(GetCapture(), hwnd);
    host->mouse_capture(window, false);
    EXPECT_EQ(GetCapture(), nullptr);
    host->destroy(other);
}

TEST_F(win32_window_test_t, destroyed_window_leaves_no_messages) {
    // The posted character waits in the system's queue, while the resize is handled at once inside
    // SetWindowPos and leaves its record with the host. Destroying the window has to clear both.
    ASSERT_TRUE(PostMessageW(hwnd, WM_CHAR, 'x', 1));
    ASSERT_TRUE(SetWindowPos(hwnd, nullptr, 0, 0, 300, 200, SWP_NOMOVE | SWP_NOZORDER));
    host->destroy(window);
    for (const plat_msg_t& msg : take_all())
        EXPECT_NE(msg.window, window);
    // A destroyed window has no handle any more, and the lookup answers null for it.
    EXPECT_EQ(plat_win32_window_handle(window), nullptr);
}

TEST_F(win32_window_test_t, window_keeps_its_first_pixel_format) {
    plat_dc_t* dc = plat_dc_get(window);
    ASSERT_NE(dc, nullptr);
    plat_pixel_format_t request;
    request.flags = PLAT_PFD_DRAW_TO_WINDOW | PLAT_PFD_SUPPORT_OPENGL | PLAT_PFD_DOUBLEBUFFER;
    request.color_bits = 24;
    request.depth_bits = 16;
    // Pixel formats are numbered from 1, so a result of 0 means that none was found.
    const int32_t format = plat_choose_pixel_format(dc, &request);
    ASSERT_GT(format, 0);
    plat_pixel_format_t described;
    // The call fills in the description and returns the highest format number, so count + 1 below
    // is the first number out of range and gives 0.
    const int32_t count = plat_describe_pixel_format(dc, format, sizeof described, &described);
    ASSERT_GE(count, format);
    // The chosen format may offer more than was asked for, so only the requested flags are
    // compared and the depth is a minimum.
    EXPECT_EQ(described.flags & request.flags, request.flags);
    EXPECT_GE(described.depth_bits, 16);
    EXPECT_EQ(plat_describe_pixel_format(dc, count + 1, sizeof described, &described), 0);

    ASSERT_TRUE(plat_set_pixel_format(dc, format, &request));
    // Setting the same format a second time succeeds, which lets code repeat its set-up on a
    // window that is already prepared.
    EXPECT_TRUE(plat_set_pixel_format(dc, format, &request));
    // Any number other than the one in use will do: 2 when the format is 1, otherwise 1.
    EXPECT_FALSE(plat_set_pixel_format(dc, format == 1 ? 2 : 1, &request));
    EXPECT_EQ(plat_gl_last_error(), PLAT_GL_ERROR_FORMAT_SET);
    plat_dc_release(dc);

    // A window of another host has no drawing surface.
    plat_window_t foreign;
    EXPECT_EQ(plat_dc_get(&foreign), nullptr);
}

} // namespace
} // namespace kelvo
