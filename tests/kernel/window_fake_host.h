// A window host without a display, and recording input services: the window manager's tests
// feed messages and read what the manager asked of the host and handed to the input core.
#pragma once

#include "kernel/window/oswindow.h"
#include "kernel/window/oswindow_services.h"
#include "platform/plat_window.h"

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelvo {

// The host's window handle with the record behind it. The manager sees only the plat_window_t
// base, while tests read the description, title and minimised flag here.
struct fake_window_t : plat_window_t {
    plat_window_desc_t desc;
    std::string title;
    int id = 0;
    bool minimised = false;
    int32_t origin_x = 0, origin_y = 0;
};

// Installs itself while it exists. Host calls are recorded as short texts ("show 1 normal",
// "raise 1", "cursor_show 0", ...), windows numbered from 1 in creation order.
class fake_host_t : public plat_window_host_t {
  public:
    // The installed host is one shared pointer and the destructor clears it, so only one fake host
    // can be in use at a time.
    fake_host_t() { plat_window_set_host(this); }
    ~fake_host_t() override { plat_window_set_host(nullptr); }

    // The call is recorded even when class_ok makes it fail.
    bool class_register(const char*, uint32_t) override {
        calls.push_back("class_register");
        return class_ok;
    }
    void class_unregister() override { calls.push_back("class_unregister"); }
    bool screen_size(uint32_t* width, uint32_t* height) override {
        *width = screen_width;
        *height = screen_height;
        return true;
    }
    // Windows are never removed from the list, so number n is always windows[n - 1]. A refused
    // creation is recorded but uses up no number.
    plat_window_t* create(const plat_window_desc_t& desc) override {
        calls.push_back("create");
        if (!create_ok)
            return nullptr;
        auto window = std::make_unique<fake_window_t>();
        window->desc = desc;
        window->title = desc.title;
        window->user = desc.user;
        window->id = int(windows.size()) + 1;
        window->origin_x = desc.x;
        window->origin_y = desc.y;
        windows.push_back(std::move(window));
        return windows.back().get();
    }
    void destroy(plat_window_t* window) override {
        calls.push_back("destroy " + id_of(window));
        // Messages still queued for the window are dropped, so none can be delivered to it after
        // its destruction. The record itself stays in windows, which keeps the numbering stable
        // and lets tests go on reading it.
        std::erase_if(messages, [window](const plat_msg_t& msg) { return msg.window == window; });
        fake(window)->user = nullptr;
    }
    // The names are indexed by plat_show_t and have to follow its order. Both minimised ways set
    // the flag, and showing the window normal or maximised clears it.
    void show(plat_window_t* window, plat_show_t how) override {
        static const char* const names[] = {"normal", "maximised", "minimised",
                                            "minimised_no_activate"};
        calls.push_back("show " + id_of(window) + " " + names[how]);
        fake(window)->minimised = how >= PLAT_SHOW_MINIMISED;
    }
    void hide(plat_window_t* window) override { calls.push_back("hide " + id_of(window)); }
    bool is_minimised(plat_window_t* window) override { return fake(window)->minimised; }
    void raise(plat_window_t* window) override { calls.push_back("raise " + id_of(window)); }
    void client_origin(plat_window_t* window, int32_t* x, int32_t* y) override {
        *x = fake(window)->origin_x;
        *y = fake(window)->origin_y;
    }
    void cursor_get(int32_t* x, int32_t* y) override {
        *x = cursor_x;
        *y = cursor_y;
    }
    // The position is stored as well as recorded, so a later cursor_get returns it. No mouse
    // message is queued for the jump.
    void cursor_set(int32_t x, int32_t y) override {
        cursor_x = x;
        cursor_y = y;
        calls.push_back("cursor_set " + std::to_string(x) + " " + std::to_string(y));
    }
    // Like ShowCursor on Windows, this moves a counter, so every hide needs its own show. Two
    // hides and one show leave it at -1, still hidden.
    void cursor_show(bool shown) override {
        cursor_count += shown ? 1 : -1;
        calls.push_back(std::string("cursor_show ") + (shown ? "1" : "0"));
    }
    void mouse_capture(plat_window_t* window, bool captured) override {
        calls.push_back("capture " + id_of(window) + (captured ? " 1" : " 0"));
    }
    bool next_message(plat_msg_t* msg) override {
        if (messages.empty())
            return false;
        *msg = messages.front();
        messages.pop_front();
        return true;
    }
    // Only the front of the queue is looked at. A message of another kind, or for another window,
    // ends the run of characters even if more of them follow it.
    bool next_char(plat_window_t* window, plat_msg_t* msg) override {
        if (messages.empty() || messages.front().kind != PLAT_MSG_CHAR ||
            messages.front().window != window)
            return false;
        return next_message(msg);
    }
    // Records which messages the window procedure passed on instead of handling them itself.
    int64_t default_proc(const plat_msg_t& msg) override {
        defaulted.push_back(msg.kind);
        return default_result;
    }

    // The cast is valid because each handle given out by create points to a fake_window_t.
    static fake_window_t* fake(plat_window_t* window) {
        return static_cast<fake_window_t*>(window);
    }
    static std::string id_of(plat_window_t* window) {
        return window ? std::to_string(fake(window)->id) : "null";
    }
    // The calls recorded since the last take, which clears them.
    std::vector<std::string> take_calls() { return std::exchange(calls, {}); }

    bool class_ok = true;
    bool create_ok = true;
    uint32_t screen_width = 1024, screen_height = 768;
    int32_t cursor_x = 0, cursor_y = 0;
    int32_t cursor_count = 0; // visible while >= 0
    int64_t default_result = 0;
    std::vector<std::string> calls;
    std::deque<plat_msg_t> messages;
    std::vector<plat_msg_kind_t> defaulted;
    std::vector<std::unique_ptr<fake_window_t>> windows;
};

// The input and sound services as switches and records; installed while it exists.
struct recorded_services_t {
    // The lambdas capture nothing and cannot reach an instance, so the records live in the static
    // state(). It is reset here, or a test would start with the events and switches of the one
    // before.
    recorded_services_t() {
        state() = {};
        // The entries are matched by position and have to follow the member order of
        // oswindow_services_t. The set_active entry only records the request: state().active
        // changes only when a test writes it.
        static const oswindow_services_t table = {
            [] { return state().active; },
            [](bool active) { state().calls.push_back(active ? "set_active 1" : "set_active 0"); },
            [](const inp_event_t* event) { state().events.push_back(*event); },
            [] { return state().captured; },
            [] { return state().legacy; },
            [] { state().calls.push_back("reset_triggers"); },
            [] { state().calls.push_back("refresh_playing"); },
        };
        // The table is static, so the pointer handed over stays valid after the constructor
        // returns.
        oswindow_set_services(&table);
    }
    ~recorded_services_t() { oswindow_set_services(nullptr); }

    // By default input is active, comes from window messages and is not captured, so key and mouse
    // messages turn into events.
    struct state_t {
        bool active = true;
        bool legacy = true;
        bool captured = false;
        std::vector<inp_event_t> events;
        std::vector<std::string> calls;
    };
    static state_t& state() {
        static state_t s;
        return s;
    }
};

} // namespace kelvo
