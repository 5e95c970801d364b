// A buffered input library of the tests' own, served as "dinput8.dll": a system keyboard and
// mouse and a list of game controllers with scripted items, properties kept per object and
// effects that record their parameters. The fixture loads the "di8" module over it and starts
// the input core with the device, as the game does.
#pragma once

#include "input/di8/di8_local.h"
#include "input/input.h"
#include "input/input_local.h"
#include "kernel/module/app_modules.h"
#include "kernel/module/dl_library.h"
#include "kernel/process/process.h"
#include "kernel/sys/sys.h"
#include "kernel/sys_messages.h"
#include "platform/plat_library.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace kelvo {

// Plays the input library in memory, so that tests can script what devices deliver and read back
// what was asked of them. The module gets the backend through fake_di_create and creates devices
// from it, and those create effects. Each object enters its parent's list when made, and its
// release takes it out and deletes it, so the lists show what is alive. Tests push items or set
// failure fields between ticks, and get_data hands the items over. The fixture must point
// fake_di_current and the export at the backend before the module loads, and its teardown resets
// both.
struct fake_di_t;
struct fake_di_device_t;

struct fake_controller_t {
    std::string product = "Wheel";
    uint32_t buttons = 12;
    uint32_t hats = 1;
    // Object ids are 0x100 + the axis's place in this list.
    std::vector<plat_di_axis_type_t> axes = {PLAT_DI_AXIS_X, PLAT_DI_AXIS_Y, PLAT_DI_AXIS_RZ};
    uint32_t actuators = 2; // the first axes carry force feedback
    std::vector<plat_di_effect_info_t> effects = {
        {PLAT_DI_EFFECT_CONSTANT, PLAT_DI_TYPE_CONSTANT},
        {PLAT_DI_EFFECT_SINE, PLAT_DI_TYPE_PERIODIC},
        {PLAT_DI_EFFECT_SPRING, PLAT_DI_TYPE_CONDITION},
    };
    // Makes set_data_format fail for this controller. The system keyboard and mouse have no
    // description, so theirs succeeds.
    bool fail_format = false;
};

// One set_parameters call as the effect saw it.
struct fake_effect_set_t {
    // Recorded as passed. The other fields are copied from the description whether or not this
    // mask names them.
    uint32_t parts;
    uint32_t duration_us;
    uint32_t gain;
    std::vector<uint32_t> axes;
    std::vector<int32_t> direction;
    uint32_t type_size;
    std::vector<int32_t> block; // the type-specific block as 32-bit words
};

// Owned by its device: it goes away through its own release or together with the device, whichever
// comes first.
struct fake_di_effect_t final : plat_di_effect_t {
    fake_di_effect_t(fake_di_device_t* d, plat_di_effect_id_t i) : device(d), id(i) {}
    void release() override;
    plat_di_result_t set_parameters(const plat_di_effect_desc_t& desc, uint32_t parts) override;
    plat_di_result_t start(uint32_t iterations, uint32_t flags) override;
    plat_di_result_t stop() override {
        playing = false;
        return PLAT_DI_OK;
    }
    plat_di_result_t status(uint32_t* flags) override {
        *flags = playing ? PLAT_DI_STATUS_PLAYING : 0;
        return PLAT_DI_OK;
    }

    fake_di_device_t* device;
    plat_di_effect_id_t id;
    // One entry for each set_parameters call, including those answered with a failure.
    std::vector<fake_effect_set_t> sets;
    std::vector<uint32_t> starts; // iterations, with 1 << 31 added for solo starts
    bool playing = false;
};

struct fake_di_device_t final : plat_di_device_t {
    fake_di_device_t(fake_di_t* b, uint32_t i, const fake_controller_t* s)
        : backend(b), id(i), controller(s) {}

    void release() override;
    plat_di_result_t set_data_format(plat_di_format_t) override {
        return controller && controller->fail_format ? PLAT_DI_ERR_INVALID_PARAM : PLAT_DI_OK;
    }
    plat_di_result_t set_cooperative_level(plat_window_t*, uint32_t flags) override {
        cooperation = flags;
        return PLAT_DI_OK;
    }
    plat_di_result_t set_property(plat_di_property_t property, plat_di_how_t how, uint32_t object,
                                  int32_t value) override {
        // Only lookups by id are checked. With three axes the ids 0x100 to 0x102 pass and 0x103 is
        // not found; other ways of addressing are stored under the object number as given.
        if (how == PLAT_DI_HOW_BY_ID &&
            (!controller || object < 0x100 || object >= 0x100 + controller->axes.size()))
            return PLAT_DI_ERR_NOT_FOUND;
        properties[{property, object}] = value;
        return PLAT_DI_OK;
    }
    plat_di_result_t set_range(plat_di_how_t, uint32_t object, int32_t minimum,
                               int32_t maximum) override {
        ranges[object] = {minimum, maximum};
        return PLAT_DI_OK;
    }
    plat_di_result_t get_property(plat_di_property_t property, plat_di_how_t, uint32_t object,
                                  int32_t* value) override {
        // A property never set is reported as not found; the fake has no default values.
        const auto it = properties.find({property, object});
        if (it == properties.end())
            return PLAT_DI_ERR_NOT_FOUND;
        *value = it->second;
        return PLAT_DI_OK;
    }
    plat_di_result_t capabilities(plat_di_caps_t* caps) override {
        *caps = {};
        if (controller)
            *caps = {0, uint32_t(controller->axes.size()), controller->buttons, controller->hats};
        return PLAT_DI_OK;
    }
    plat_di_result_t acquire() override {
        ++acquires;
        // Negative results are failures, as with an HRESULT. A failed attempt is still counted,
        // but leaves the acquired state as it was.
        if (acquire_result >= 0)
            acquired = true;
        return acquire_result;
    }
    plat_di_result_t unacquire() override {
        // Queued items stay and can be read after the next acquire.
        acquired = false;
        return PLAT_DI_OK;
    }
    plat_di_result_t poll() override {
        ++polls;
        return PLAT_DI_OK;
    }
    plat_di_result_t get_data(plat_di_item_t* out, uint32_t* count) override {
        // Counted before the failure cases, so it tells attempts and not successful reads.
        ++reads;
        // Tested before the acquired state, so a scripted loss is used up even by a read of an
        // unacquired device. The items stay queued for a later read.
        if (lost_reads > 0) {
            --lost_reads;
            acquired = false;
            *count = 0;
            return PLAT_DI_ERR_INPUT_LOST;
        }
        if (!acquired) {
            *count = 0;
            return PLAT_DI_ERR_NOT_ACQUIRED;
        }
        uint32_t n = 0;
        // The count is the capacity on entry and the number delivered on return. With room for 16
        // and 20 items queued, 16 go out in order and 4 wait for the next read.
        while (n < *count && !items.empty()) {
            out[n++] = items.front();
            items.pop_front();
        }
        *count = n;
        return PLAT_DI_OK;
    }
    plat_di_result_t enum_axes(plat_di_axis_visit_t visit, void* user) override {
        for (uint32_t i = 0; controller && i < controller->axes.size(); ++i) {
            // The axis at place 2 gets id 0x102 and offset 8. With the default two actuators it
            // has no force feedback, while places 0 and 1 have it.
            plat_di_object_t object{
                controller->axes[i], 0x100 + i, 4 * i, i < controller->actuators, {}};
            snprintf(object.name, sizeof object.name, "Axis %u", i);
            // A visitor returning false ends the enumeration early, which still counts as success.
            if (!visit(object, user))
                break;
        }
        return PLAT_DI_OK;
    }
    plat_di_result_t enum_effects(plat_di_effect_visit_t visit, void* user) override {
        for (size_t i = 0; controller && i < controller->effects.size(); ++i)
            if (!visit(controller->effects[i], user))
                break;
        return PLAT_DI_OK;
    }
    plat_di_result_t create_effect(plat_di_effect_id_t effect_id, const plat_di_effect_desc_t*,
                                   plat_di_effect_t** effect) override;

    // Queues an item as the library would collect it.
    void push(uint32_t offset, uint32_t data) { items.push_back({offset, data, 0, 0}); }
    int32_t property(plat_di_property_t property, uint32_t object) const {
        const auto it = properties.find({property, object});
        // A result of -1 means never set, and cannot be told from a stored -1.
        return it == properties.end() ? -1 : it->second;
    }

    fake_di_t* backend;
    uint32_t id;
    const fake_controller_t* controller; // null for the system keyboard and mouse
    uint32_t cooperation = 0;
    // Filled by push and emptied only by get_data, from the front, so items keep their order.
    std::deque<plat_di_item_t> items;
    int lost_reads = 0; // the next reads answer that the input was lost
    plat_di_result_t acquire_result = PLAT_DI_OK;
    bool acquired = false;
    int acquires = 0, polls = 0, reads = 0;
    std::map<std::pair<uint32_t, uint32_t>, int32_t> properties; // by property and object
    std::map<uint32_t, std::pair<int32_t, int32_t>> ranges;
    // The live effects, owned by this device.
    std::vector<fake_di_effect_t*> effects;
};

struct fake_di_t final : plat_di_t {
    // Only leaves a mark: the backend is a member of the fixture and must not delete itself.
    void release() override { released = true; }
    plat_di_result_t enum_game_controllers(plat_di_device_visit_t visit, void* user) override {
        for (uint32_t i = 0; i < controllers.size(); ++i) {
            // Ids start at 1, so the first controller is created with id 1 and create_device can
            // refuse 0.
            plat_di_instance_t instance{i + 1, {}};
            snprintf(instance.product, sizeof instance.product, "%s",
                     controllers[i].product.c_str());
            if (!visit(instance, user))
                break;
        }
        return PLAT_DI_OK;
    }
    plat_di_result_t create_device(uint32_t id, plat_di_device_t** device) override {
        *device = nullptr;
        // Logged before the id is checked, so refused requests appear too.
        created.push_back(id);
        const bool system = id == PLAT_DI_SYSTEM_KEYBOARD || id == PLAT_DI_SYSTEM_MOUSE;
        if (!system && (id == 0 || id > controllers.size()))
            return PLAT_DI_ERR_NOT_FOUND;
        // The device points into the controllers vector, which must therefore not grow or shrink
        // while devices made from it are alive.
        fake_di_device_t* made =
            new fake_di_device_t(this, id, system ? nullptr : &controllers[id - 1]);
        devices.push_back(made);
        *device = made;
        return PLAT_DI_OK;
    }
    // The live device of an id (the newest one).
    fake_di_device_t* device(uint32_t id) {
        // Goes from the back, as a device created again under the same id stands behind the older
        // one.
        for (auto it = devices.rbegin(); it != devices.rend(); ++it)
            if ((*it)->id == id)
                return *it;
        return nullptr;
    }

    std::vector<fake_controller_t> controllers;
    std::vector<fake_di_device_t*> devices;
    std::vector<uint32_t> created;
    // Returned by set_parameters of every effect of this backend.
    plat_di_result_t effect_set_result = PLAT_DI_OK;
    bool released = false;
};

inline void fake_di_device_t::release() {
    // Deleted directly: calling the effect's release would erase from the very list this loop
    // walks.
    for (fake_di_effect_t* effect : effects)
        delete effect;
    std::erase(backend->devices, this);
    delete this;
}

// The description given at creation is not recorded; only later set_parameters calls show up in
// the effect's sets.
inline plat_di_result_t fake_di_device_t::create_effect(plat_di_effect_id_t effect_id,
                                                        const plat_di_effect_desc_t*,
                                                        plat_di_effect_t** effect) {
    fake_di_effect_t* made = new fake_di_effect_t(this, effect_id);
    effects.push_back(made);
    *effect = made;
    return PLAT_DI_OK;
}

inline void fake_di_effect_t::release() {
    std::erase(device->effects, this);
    delete this;
}

inline plat_di_result_t fake_di_effect_t::set_parameters(const plat_di_effect_desc_t& desc,
                                                         uint32_t parts) {
    // Copies the values, since the description's arrays belong to the caller and may be gone when
    // the test looks.
    fake_effect_set_t set{parts, desc.duration_us, desc.gain, {}, {}, desc.type_size, {}};
    for (uint32_t i = 0; i < desc.axis_count; ++i) {
        set.axes.push_back(desc.axes[i]);
        set.direction.push_back(desc.direction[i]);
    }
    // The size must be a multiple of 4, because the copy writes type_size bytes into type_size / 4
    // words: 16 bytes fill 4 words. Without a block the words stay zero.
    set.block.resize(desc.type_size / 4);
    if (desc.type_params)
        memcpy(set.block.data(), desc.type_params, desc.type_size);
    sets.push_back(set);
    return device->backend->effect_set_result;
}

inline plat_di_result_t fake_di_effect_t::start(uint32_t iterations, uint32_t flags) {
    // One solo iteration is recorded as 0x80000001. An infinite start keeps its plain value, with
    // no mark for solo.
    starts.push_back(iterations == PLAT_DI_INFINITE
                         ? iterations
                         : iterations | ((flags & PLAT_DI_START_SOLO) ? 1u << 31 : 0));
    playing = true;
    return PLAT_DI_OK;
}

// The library's entry point has no parameter for user data, so the backend to hand out is kept
// here.
inline fake_di_t* fake_di_current = nullptr;

// Another version, or no current backend, gives a null pointer and the version error.
inline plat_di_result_t fake_di_create(uint32_t version, plat_di_t** out) {
    *out = version == PLAT_DI_VERSION ? fake_di_current : nullptr;
    return *out ? PLAT_DI_OK : PLAT_DI_ERR_VERSION;
}

// The module loaded over the fake library, the input core started with its device "di8".
class di8_fixture : public testing::Test {
  protected:
    void SetUp() override {
        fake_di_current = &backend;
        // fake_library is read here, before the test body runs, so a derived fixture has to change
        // it earlier, for example in its constructor.
        plat_library_set_export("dinput8.dll", "DirectInput8Create",
                                fake_library ? reinterpret_cast<void*>(&fake_di_create)
                                             : reinterpret_cast<void*>(&plat_dinput_create));
        dl_resolve_imports();
        vprocess_pool_init();
        sys_init();
        ASSERT_TRUE(di8_get_dl_ops()->load(0, nullptr));
        // Finds the device that the load above registered. Entries without a name are skipped
        // before strcmp.
        for (uint32_t i = 0; i < hw_device_count(); ++i)
            if (hw_device_get(i)->name && !strcmp(hw_device_get(i)->name, "di8"))
                device = static_cast<di8_device_t*>(hw_device_get(i));
        ASSERT_NE(device, nullptr);
        inp_init();
    }
    void TearDown() override {
        // The cvars outlive the core's registration.
        i_joystick1.set("-1");
        i_joystick2.set("-1");
        m_sensitivity.set("0.33");
        // The core is shut down before the device it may still be using.
        inp_shutdown();
        device->shutdown();
        vprocess_stop_all();
        vprocess_run();
        sys_shutdown();
        // Later tests must not reach this fixture's backend through the export, as it is destroyed
        // with the fixture.
        plat_library_set_export("dinput8.dll", "DirectInput8Create",
                                reinterpret_cast<void*>(&plat_dinput_create));
        dl_resolve_imports();
        fake_di_current = nullptr;
    }

    // Starts the devices as the game does: "di8" chosen, joysticks reported to the core.
    void start_devices() {
        static const inp_impulse_name_t no_names[] = {{0, nullptr}};
        ASSERT_TRUE(inp_init_devices(no_names));
        // Needed besides the result above, which is also true when the core falls back to window
        // input. A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_EQ(inp.device, device);
    }
    // Null until the device is created. After a suspend and resume it finds the new object, so
    // call it again instead of keeping the pointer.
    fake_di_device_t* keyboard() { return backend.device(PLAT_DI_SYSTEM_KEYBOARD); }
    fake_di_device_t* mouse() { return backend.device(PLAT_DI_SYSTEM_MOUSE); }
    // Counts from 0, while the backend's controller ids count from 1.
    fake_di_device_t* joystick(uint32_t n) { return backend.device(n + 1); }

    // This tick's key events as (trigger, character, modifiers, down).
    struct key_seen_t {
        uint32_t trigger;
        uint8_t character;
        uint8_t modifiers;
        bool down;
        // Lets a test compare whole vectors of events with EXPECT_EQ.
        bool operator==(const key_seen_t&) const = default;
    };
    static std::vector<key_seen_t> keys_seen() {
        std::vector<key_seen_t> out;
        // Empties the core's queue, dropping events of other kinds on the way, so a second call
        // without new input returns nothing.
        while (const keycode_t* code = inp_next_key_event())
            if (code->kind == KEYCODE_KEY)
                out.push_back(
                    {code->key.trigger, code->key.character, code->key.modifiers, code->down != 0});
        return out;
    }

    // Off: the stand-in over SDL serves "dinput8.dll", as in the program.
    bool fake_library = true;
    captured_messages_t messages;
    fake_di_t backend;
    // Found by SetUp among the registered devices, not created by the fixture.
    di8_device_t* device = nullptr;
};

} // namespace kelvo
