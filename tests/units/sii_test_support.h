// Fixtures of the SII tests: a virtual file system over a temporary host folder, the unit test
// family registered in a default unit system and, for the classes with resource ties, the
// resource manager with the working resource tie. More classes: a vehicle description and an
// array of resource ties, a unit with save and load hooks that record their calls, and an
// enumeration whose domain has no names.
#pragma once

#include "kernel/mm/m_server.h"
#include "kernel/process/process.h"
#include "kernel/resource/resource.h"
#include "kernel/sys/sys.h"
#include "support/root_folder_fixture.h"
#include "ufs/ufs.h"
#include "unit_test_support.h"
#include "units/sii/sii.h"
#include "units/tie/resource_tie.h"
#include "units/tie/unit_resource_tie.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace kelvo {

// Resource ties as the resource-tie handler keeps them.
using test_tie_t = resource_tie_u;

// "base_vehicle_data": the vehicle description of the format's worked example.
class test_vehicle_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit test_vehicle_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override {
        destroy_attributes(&descriptor);
        unit_t::destroy();
    }

    test_unit_counter_t counter;
    string_heap_t name_text;
    test_tie_t model;
    test_tie_t animated_model;
    string_heap_t look_name;
    string_heap_t variant_name;
    test_tie_t collision;
    test_tie_t rwheel_model;
    float wheel_mass = 0.0f;
    array_dyn_t<vec3_t> rwheel_positions;
    float wheel_radius = 0.0f;
    vec3_t thook_position{};
    float game_points = 0.0f;
};

#define TEST_VEHICLE_ATTR(member, type, name)                                                      \
    {                                                                                              \
        &test_vehicle_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_vehicle_u, member), type, nullptr, \
            name                                                                                   \
    }
inline const unit_attribute_t test_vehicle_u::attributes[] = {
    TEST_VEHICLE_ATTR(name_text, UAT_STRING, "name"),
    TEST_VEHICLE_ATTR(model, UAT_RESOURCE_TIE, "model"),
    TEST_VEHICLE_ATTR(animated_model, UAT_RESOURCE_TIE, "animated_model"),
    TEST_VEHICLE_ATTR(look_name, UAT_STRING, "look_name"),
    TEST_VEHICLE_ATTR(variant_name, UAT_STRING, "variant_name"),
    TEST_VEHICLE_ATTR(collision, UAT_RESOURCE_TIE, "collision"),
    TEST_VEHICLE_ATTR(rwheel_model, UAT_RESOURCE_TIE, "rwheel_model"),
    TEST_VEHICLE_ATTR(wheel_mass, UAT_FLOAT, "wheel_mass"),
    TEST_VEHICLE_ATTR(rwheel_positions, UAT_FLOAT3_ARRAY, "rwheel_positions"),
    TEST_VEHICLE_ATTR(wheel_radius, UAT_FLOAT, "wheel_radius"),
    TEST_VEHICLE_ATTR(thook_position, UAT_FLOAT3, "thook_position"),
    TEST_VEHICLE_ATTR(game_points, UAT_FLOAT, "game_points"),
    {&test_vehicle_u::descriptor, 0, UAT_END, nullptr, ""},
};
#undef TEST_VEHICLE_ATTR
inline const unit_descriptor_t test_vehicle_u::descriptor =
    unit_describe("base_vehicle_data", "base_vehicle_data_u", &unit_create<test_vehicle_u>,
                  &unit_t::descriptor, test_vehicle_u::attributes);

// "test_extra": an array of resource ties.
class test_extra_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit test_extra_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override {
        destroy_attributes(&descriptor);
        unit_t::destroy();
    }

    test_unit_counter_t counter;
    array_dyn_t<test_tie_t> models;
};
inline const unit_attribute_t test_extra_u::attributes[] = {
    {&test_extra_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_extra_u, models), UAT_RESOURCE_TIE_ARRAY,
     nullptr, "models"},
    {&test_extra_u::descriptor, 0, UAT_END, nullptr, ""},
};
inline const unit_descriptor_t test_extra_u::descriptor =
    unit_describe("test_extra", "test_extra_u", &unit_create<test_extra_u>, &unit_t::descriptor,
                  test_extra_u::attributes);

// "test_code": an enumeration whose domain names no value (it can be written, not read).
inline constexpr unit_enum_domain_t test_unnamed_enum_domain = {1, 0, nullptr, nullptr};
class test_code_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit test_code_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }

    test_unit_counter_t counter;
    int32_t code = 0;
};
inline const unit_attribute_t test_code_u::attributes[] = {
    {&test_code_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_code_u, code), UAT_ENUM,
     &test_unnamed_enum_domain, "code"},
    {&test_code_u::descriptor, 0, UAT_END, nullptr, ""},
};
inline const unit_descriptor_t test_code_u::descriptor =
    unit_describe("test_code", "test_code_u", &unit_create<test_code_u>, &unit_t::descriptor,
                  test_code_u::attributes);

// Every hook call of test_hooked units, as "<hook> <name>", and the hooks made to fail.
inline std::vector<std::string> test_hook_calls;
inline std::map<std::string, std::string> test_hook_failures; // unit name -> hook name
// Called from pre_load when set (to start a load while one is scanning).
inline void (*test_pre_load_action)() = nullptr;

// "test_hooked": test_values with hooks.
class test_hooked_u : public test_values_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit test_hooked_u(unit_system_t* system) : test_values_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }

    bool pre_save() override { return note("pre_save"); }
    bool post_save() override { return note("post_save"); }
    void pre_load() override {
        note("pre_load");
        if (test_pre_load_action) {
            test_pre_load_action();
        }
    }
    bool post_load() override { return note("post_load"); }

  private:
    bool note(const char* hook) {
        string_heap_t name;
        get_name(name);
        test_hook_calls.push_back(std::string(hook) + " " + name.c_str());
        auto failing = test_hook_failures.find(name.c_str());
        return failing == test_hook_failures.end() || failing->second != hook;
    }
};
inline const unit_attribute_t test_hooked_u::attributes[] = {
    {&test_hooked_u::descriptor, 0, UAT_END, nullptr, ""},
};
inline const unit_descriptor_t test_hooked_u::descriptor =
    unit_describe("test_hooked", "test_hooked_u", &unit_create<test_hooked_u>,
                  &test_values_u::descriptor, test_hooked_u::attributes);

namespace sii_test {

namespace fs = std::filesystem;

// Every test gets a fresh host folder mounted at the root of the virtual file system and the test
// classes registered in a default unit system; with_resources also starts the memory server and
// installs the working resource tie.
class sii_fixture_t : public root_folder_fixture {
  protected:
    explicit sii_fixture_t(bool with_resources = false)
        : root_folder_fixture("sii_test_"), with_resources(with_resources) {}

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(root_folder_fixture::SetUp());
        for (const unit_descriptor_t* d : {&test_vehicle_u::descriptor, &test_extra_u::descriptor,
                                           &test_code_u::descriptor, &test_hooked_u::descriptor}) {
            units.bank.register_type(d);
        }
        if (with_resources) {
            vprocess_pool_init();
            sys_init();
            memory_server_start();
            ASSERT_NE(mm_get_unit_system(), nullptr);
            resource_unit_tie_t::install();
        }
        test_hook_calls.clear();
        test_hook_failures.clear();
        test_pre_load_action = nullptr;
        baseline = test_units_in_memory;
    }
    void TearDown() override {
        unit_flush_deferred_destroy();
        if (with_resources) {
            unit_resource_tie_delete();
            vprocess_stop_all();
            vprocess_run();
            sys_shutdown();
        }
        root_folder_fixture::TearDown();
    }

    void put(const std::string& path, const std::string& text) { write_file(path, text); }
    std::string get(const std::string& path) { return read_file(path); }

    // Loads the virtual file path into roots (moved out of the reader); the load's result.
    bool load(const std::string& path, std::vector<owner_ptr_t<unit_base_t>>* roots = nullptr) {
        file_t* file = fs_open(path.c_str());
        if (!file) {
            return false;
        }
        bool ok;
        {
            unit_load_t reader(file, &units.system);
            ok = reader.load();
            for (owner_ptr_t<unit_base_t>& unit : reader.roots) {
                if (roots) {
                    roots->push_back(std::move(unit));
                }
            }
        }
        delete file;
        return ok;
    }
    bool load_text(const std::string& text,
                   std::vector<owner_ptr_t<unit_base_t>>* roots = nullptr) {
        put("/t.sii", text);
        return load("/t.sii", roots);
    }

    // The text written for the units by a saver of mode; "<failed>" when write answers false.
    std::string save(std::initializer_list<unit_base_t*> list, uint32_t mode) {
        file_t* file = fs_create("/out.sii");
        bool ok;
        {
            unit_save_t saver(file, mode);
            for (unit_base_t* unit : list) {
                saver.add(unit);
            }
            ok = saver.write();
            saver.clear();
        }
        delete file;
        return ok ? get("/out.sii") : "<failed>";
    }

    template <typename U = test_values_u>
    U* make(const char* name = nullptr, const unit_descriptor_t* d = &U::descriptor) {
        auto* unit = static_cast<U*>(units.system.create_unit(d));
        if (name) {
            EXPECT_TRUE(unit_set_name(true, name, unit));
        }
        return unit;
    }

    // The resource unit of the named item of path (no data loaded).
    static resource_unit_u* resource(const char* path) {
        c_item_t* item = mm_get_resource(MM_GET_NAMED, path, nullptr, 0);
        return item ? item->unit.get() : nullptr;
    }
    static std::string resource_name(const unit_base_t* resource) {
        string_heap_t name;
        if (!resource || !unit_resource_tie()->get_resource_name(name, resource)) {
            return "<none>";
        }
        return name.c_str();
    }

    bool with_resources;
    test_unit_system_t units;
    int baseline = 0;
};

// A unit found by name, or null.
inline unit_t* named(const char* name) {
    return unit_find_by_name(name);
}

} // namespace sii_test

} // namespace kelvo
