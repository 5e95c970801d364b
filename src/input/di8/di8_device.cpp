// The device's life (init, shutdown, suspend and resume, acquisition) and the keyboard and
// mouse.
#include "input/di8/di8_local.h"

#include "kernel/module/dl_library.h"
#include "kernel/msg.h"
#include "kernel/sys/sys.h"
#include "kernel/window/oswindow.h"

namespace kelvo {
namespace {

// Key codes of the modifier keys and their bits.
struct modifier_key_t {
    // Keyboard code as the device reports it. The right Ctrl and Alt codes are the left ones plus
    // 0x80: 29 + 128 = 157 and 56 + 128 = 184.
    uint32_t code;
    uint32_t bit;
};
constexpr modifier_key_t modifier_keys[] = {
    {29, INP_MOD_LCTRL}, {42, INP_MOD_LSHIFT}, {54, INP_MOD_RSHIFT},
    {56, INP_MOD_LALT},  {157, INP_MOD_RCTRL}, {184, INP_MOD_RALT},
};

// This bit belongs to the key code, while PRESSED, with the same value, belongs to an item's data;
// the two are not interchangeable.
constexpr uint32_t EXTENDED_KEY = 0x80;
constexpr uint32_t PRESSED = 0x80;
constexpr uint32_t MOUSE_BUTTONS = 8;

// The format numbers the mouse buttons left, right, middle; events left, middle, right.
uint32_t event_button_of(uint32_t format_button) {
    // Swaps 1 and 2 and passes other numbers through, so buttons from 3 up keep their number.
    return format_button == 1 ? 2 : format_button == 2 ? 1 : format_button;
}

// The messages of one system device's set-up; a failing cooperative level is only a warning.
struct device_texts_t {
    // Each text takes the result code as its one unsigned argument.
    const char* create;
    const char* format;
    const char* level;
    const char* buffer;
};

// The system keyboard or mouse with its format, cooperative level and buffer; null (logged)
// when a step fails.
plat_di_device_t* open_device(plat_di_t* input, uint32_t id, plat_di_format_t format,
                              plat_window_t* window, uint32_t level, uint32_t items,
                              const device_texts_t& texts) {
    plat_di_device_t* device = nullptr;
    plat_di_result_t result = input->create_device(id, &device);
    // Success without a device counts as a failure too, so callers need test just the returned
    // pointer.
    if (result < 0 || !device) {
        msg_error(texts.create, uint32_t(result));
        return nullptr;
    }
    result = device->set_data_format(format);
    if (result < 0) {
        msg_error(texts.format, uint32_t(result));
    } else {
        // The result goes into its own variable so that a refused level does not reach the failure
        // test below and release the device.
        if (const plat_di_result_t set = device->set_cooperative_level(window, level); set < 0)
            msg_warning(texts.level, uint32_t(set));
        // Buffered reading needs this size set before the device is acquired; the callers
        // therefore acquire only after this function returns.
        result =
            device->set_property(PLAT_DI_PROP_BUFFER_SIZE, PLAT_DI_HOW_DEVICE, 0, int32_t(items));
        if (result < 0)
            msg_error(texts.buffer, uint32_t(result));
    }
    if (result < 0) {
        // A half-configured device is released here, so the caller owns a device just when the
        // return value is not null.
        device->release();
        return nullptr;
    }
    return device;
}

} // namespace

plat_window_t* di8_render_window() {
    return oswindow_get_handle(nullptr);
}

// Drains up to capacity buffered items. When the device was lost or is not acquired it is acquired
// again and read once more; there is no further retry, and a failure yields 0 items until the next
// poll.
uint32_t di8_read_items(plat_di_device_t* device, plat_di_item_t* items, uint32_t capacity,
                        di8_reacquire_t reacquire, void* user) {
    uint32_t count = capacity;
    plat_di_result_t result = device->get_data(items, &count);
    if (result == PLAT_DI_ERR_INPUT_LOST || result == PLAT_DI_ERR_NOT_ACQUIRED) {
        reacquire(user);
        // get_data uses count as both capacity and result, so the failed first call may have
        // changed it.
        count = capacity;
        result = device->get_data(items, &count);
    }
    return result >= 0 ? count : 0;
}

di8_device_t::di8_device_t(vprocess_t* guard) : guard_(guard) {
    name = "di8";
    state = HW_DEVICE_SHUT_DOWN;
}

di8_device_t::~di8_device_t() {
    // The tracker goes first and regardless of state, because it lives apart from the DirectInput
    // devices: shutdown() leaves it alone.
    tracker_.reset();
    if (state != HW_DEVICE_SHUT_DOWN)
        release_all();
}

// Every host but the oldest NT release has the library.
bool di8_device_t::detect() {
    // Windows NT 4 is the one version turned down.
    uint32_t code = 0, major = 0;
    sys_get_os_version(&code, &major, nullptr);
    return !(code == SYS_OS_WINDOWS_NT && major == 4);
}

// Creates the interface, opens the devices and then hands the joysticks back their remembered
// settings. On failure the state stays shut down and no hold is taken, and the kept joystick
// settings wait for a later try.
bool di8_device_t::init() {
    // A second init starts from scratch rather than leaking the first one's devices and hold.
    if (state != HW_DEVICE_SHUT_DOWN)
        shutdown();
    // The entry point is looked up at run time, so a host without it gets an error message instead
    // of failing to load.
    const auto create = reinterpret_cast<plat_di_create_t>(dl_imports().direct_input8_create);
    if (!create) {
        msg_error("[di8] Missing DirectInput interfaces.");
        return false;
    }
    const plat_di_result_t result = create(PLAT_DI_VERSION, &input_);
    if (result < 0 || !input_) {
        msg_error("[di8] Can not create Direct Input device (error code: 0x%x).", uint32_t(result));
        input_ = nullptr;
        return false;
    }
    plat_window_t* window = di8_render_window();
    set_up_mouse(window);
    set_up_keyboard(window);
    set_up_joysticks(window);
    // Must follow set_up_joysticks(), since the kept settings are matched with the new records by
    // position and product.
    restore_joysticks();
    // The set-up routines have already tried to acquire each device, so the flag is set to match.
    acquired_ = true;
    state = HW_DEVICE_ACTIVE;
    // Paired with drop_hold() in shutdown(), which returns early when already shut down, so the
    // hold is not dropped twice.
    guard_->add_hold();
    return true;
}

void di8_device_t::shutdown() {
    if (state == HW_DEVICE_SHUT_DOWN)
        return;
    // Has to come before release_all(), which releases the effects and clears the records this
    // copies from.
    keep_joysticks();
    release_all();
    state = HW_DEVICE_SHUT_DOWN;
    guard_->drop_hold();
}

// Gives the devices up entirely instead of just unacquiring them; resume() rebuilds them through
// init(). A tracker keeps running, but poll() does not reach it while acquired_ is false.
void di8_device_t::suspend() {
    acquire(false);
    shutdown();
}

void di8_device_t::resume() {
    if (init())
        acquire(true);
}

// Releases from the inside out: effects before their joystick, and the devices before the
// interface that made them. Each pointer is nulled, so a second call finds nothing to do.
void di8_device_t::release_all() {
    if (mouse_) {
        const plat_di_result_t result = mouse_->unacquire();
        if (result < 0)
            msg_warning("[di8] Failed to %s mouse (error code: 0x%x).", "unacquire",
                        uint32_t(result));
        mouse_->release();
        mouse_ = nullptr;
    }
    if (keyboard_) {
        keyboard_->unacquire();
        keyboard_->release();
        keyboard_ = nullptr;
    }
    for (di_joystick_record_t& record : joysticks_) {
        if (!record.device)
            continue;
        release_effects(record);
        record.device->unacquire();
        record.device->release();
        record.device = nullptr;
    }
    joysticks_.clear();
    if (input_)
        input_->release();
    input_ = nullptr;
    acquired_ = false;
}

// The mouse is taken exclusively, and only while the window is in the foreground. A failed open
// leaves mouse_ null, which the other methods test; input then goes on without a mouse.
void di8_device_t::set_up_mouse(plat_window_t* window) {
    static const device_texts_t texts = {
        "[di8] Can not create mouse input device (error code: 0x%x).",
        "[di8] Can not set mouse data format (error code: 0x%x).",
        "[di8] Can not set mouse cooperative level (error code: 0x%x).",
        "[di8] Can set mouse buffered input (error code: 0x%x).",
    };
    mouse_ = open_device(input_, PLAT_DI_SYSTEM_MOUSE, PLAT_DI_FORMAT_MOUSE, window,
                         PLAT_DI_EXCLUSIVE | PLAT_DI_FOREGROUND, DI8_MOUSE_ITEMS, texts);
    if (mouse_)
        acquire_mouse();
}

void di8_device_t::set_up_keyboard(plat_window_t* window) {
    static const device_texts_t texts = {
        "[di8] Can not create keyboard input device (error code: 0x%x).",
        "[di8] Can not set keyboard data format (error code: 0x%x).",
        "[di8] Can not set keyboard cooperative level (error code: 0x%x).",
        "[di8] Can not set keyboard buffered input (error code: 0x%x).",
    };
    // The keyboard is shared with other programs, unlike the mouse, but the Windows key is
    // disabled while it is held.
    keyboard_ = open_device(input_, PLAT_DI_SYSTEM_KEYBOARD, PLAT_DI_FORMAT_KEYBOARD, window,
                            PLAT_DI_NONEXCLUSIVE | PLAT_DI_FOREGROUND | PLAT_DI_NO_WIN_KEY,
                            DI8_KEYBOARD_ITEMS, texts);
    if (keyboard_)
        acquire_keyboard();
}

// Modifier bits are tracked from key events, and a release that happens while the keyboard is not
// held brings no event. Clearing them on success keeps a Shift let go in another window from
// staying down. On failure they are left as they were.
plat_di_result_t di8_device_t::acquire_keyboard() {
    const plat_di_result_t result = keyboard_->acquire();
    if (result >= 0)
        modifiers_ = 0;
    return result;
}

plat_di_result_t di8_device_t::acquire_mouse() {
    const plat_di_result_t result = mouse_->acquire();
    if (result < 0)
        msg_warning("[di8] Failed to %s mouse (error code: 0x%x).", "acquire", uint32_t(result));
    return result;
}

// Switches keyboard, mouse and joysticks together. A request that matches the present state
// returns at once, so repeated calls do not clear the modifiers or restart joystick effects.
void di8_device_t::acquire(bool take) {
    if (take == acquired_)
        return;
    acquired_ = take;
    if (keyboard_) {
        if (take)
            acquire_keyboard();
        else
            keyboard_->unacquire();
    }
    if (mouse_) {
        if (take) {
            acquire_mouse();
        } else if (const plat_di_result_t result = mouse_->unacquire(); result < 0) {
            msg_warning("[di8] Failed to %s mouse (error code: 0x%x).", "unacquire",
                        uint32_t(result));
        }
    }
    for (di_joystick_record_t& record : joysticks_) {
        if (!record.device)
            continue;
        if (take)
            acquire_joystick(record);
        else
            record.device->unacquire();
    }
}

// The keyboard is read first so that mouse and joystick events carry the modifiers as they stand
// after this poll's key events.
void di8_device_t::poll() {
    if (!acquired_)
        return;
    if (keyboard_)
        read_keyboard();
    if (mouse_)
        read_mouse();
    // The index is the joystick number in the events, so records without a device are skipped
    // rather than removed.
    for (uint32_t i = 0; i < joysticks_.size(); ++i)
        if (joysticks_[i].device)
            read_joystick(i, joysticks_[i]);
    if (tracker_)
        tracker_->poll();
}

void di8_device_t::read_keyboard() {
    plat_di_item_t items[DI8_KEYBOARD_ITEMS];
    const uint32_t count = di8_read_items(
        keyboard_, items, DI8_KEYBOARD_ITEMS,
        [](void* self) { return static_cast<di8_device_t*>(self)->acquire_keyboard(); }, this);
    for (uint32_t i = 0; i < count; ++i) {
        // Codes fit in one byte; the extended bit is kept because it tells the right Ctrl (157)
        // from the left (29).
        const uint32_t code = items[i].offset & 0xFF;
        const bool press = (items[i].data & PRESSED) != 0;
        // The modifier key's own event already carries its bit.
        for (const modifier_key_t& key : modifier_keys) {
            if (key.code == code)
                modifiers_ = press ? modifiers_ | key.bit : modifiers_ & ~key.bit;
        }
        // The character is derived from the trigger and the modifiers already updated above, so a
        // Shift earlier in the same buffer affects the keys after it.
        const uint32_t trigger = di8_trigger_of_key(code);
        ievent_t event =
            ievent_key(press, trigger, char(di8_character_of(trigger, modifiers_)), modifiers_);
        // Passes on whether the key is an extended one: code 157 leaves 0x80 here, code 29 leaves
        // 0.
        event.b = code & EXTENDED_KEY;
        inp_post_event(event);
    }
}

// Wheel and button events are posted in buffer order, while movement is summed and posted once at
// the end. X +3, a button press, then X +2 gives the button event followed by one motion of 5.
void di8_device_t::read_mouse() {
    plat_di_item_t items[DI8_MOUSE_ITEMS];
    const uint32_t count = di8_read_items(
        mouse_, items, DI8_MOUSE_ITEMS,
        [](void* self) { return static_cast<di8_device_t*>(self)->acquire_mouse(); }, this);
    float dx = 0, dy = 0;
    bool moved = false;
    for (uint32_t i = 0; i < count; ++i) {
        const plat_di_item_t& item = items[i];
        // Moves are relative and signed, so the data is reinterpreted: 0xFFFFFFFF is a step of -1.
        const int32_t value = int32_t(item.data);
        if (item.offset == PLAT_DI_MOUSE_X || item.offset == PLAT_DI_MOUSE_Y) {
            (item.offset == PLAT_DI_MOUSE_X ? dx : dy) += float(value);
            moved = true;
        } else if (item.offset == PLAT_DI_MOUSE_WHEEL) {
            // Just the direction is passed on, one event per item; the size of the turn is not.
            inp_post_event(ievent_wheel(value >= 1, modifiers_));
        } else if (item.offset >= PLAT_DI_MOUSE_BUTTON0 &&
                   item.offset < PLAT_DI_MOUSE_BUTTON0 + MOUSE_BUTTONS) {
            const uint32_t button = event_button_of(item.offset - PLAT_DI_MOUSE_BUTTON0);
            inp_post_event(ievent_button((item.data & PRESSED) != 0, button, modifiers_));
        }
    }
    // The flag, not the sum, decides: moves that cancel out still post a motion event of 0.
    if (moved) {
        ievent_t motion = ievent_motion(dx, dy);
        motion.modifiers = modifiers_;
        inp_post_event(motion);
    }
}

// A client that fails to start is dropped at once, so a non-null tracker_ means a started one, and
// the transmission calls below return false without it.
bool di8_device_t::tracker_start(uint16_t profile_id) {
    tracker_ = std::make_unique<tracker_client_t>();
    if (!tracker_->start(profile_id))
        tracker_.reset();
    return tracker_ != nullptr;
}

bool di8_device_t::tracker_start_transmission() {
    return tracker_ && tracker_->start_transmission();
}

bool di8_device_t::tracker_stop_transmission() {
    return tracker_ && tracker_->stop_transmission();
}

} // namespace kelvo
