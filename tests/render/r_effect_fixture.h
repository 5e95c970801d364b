// Resource tests with the render module and a default unit system that knows a plain effect
// class "test_fx" (every pass an "effect_pass") and the pass class; effect folders are added by
// the tests.
#pragma once

#include "../../tools/tobj_desc.h"
#include "kernel/image_test_fixtures.h"
#include "kernel/resource_test_fixture.h"
#include "kernel/startup/render_steps.h"
#include "render/draw/r_effect.h"
#include "render/formats/rfx/r_effect_man.h"

#include <initializer_list>
#include <string>

namespace kelvo {

class test_effect_u : public effect_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit test_effect_u(unit_system_t* system) : effect_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    effect_pass_u* create_pass(const char* cls) override {
        return effect_create_pass_unit(cls, this);
    }
};
inline const unit_attribute_t test_effect_u::attributes[] = {
    {&test_effect_u::descriptor, 0, UAT_END, nullptr, ""},
};
inline const unit_descriptor_t test_effect_u::descriptor =
    unit_describe("test_fx", "test_effect_u", &unit_create<test_effect_u>, &effect_u::descriptor,
                  test_effect_u::attributes);

// An effect file of class cls with one technique for nv1x (two passes) and one for arb2 (one).
inline std::string test_rfx(const std::string& cls = "test_fx",
                            const std::string& pass_class = "effect_pass") {
    const std::string pass = "pass { class : \"" + pass_class +
                             "\" state_setup : \"/s.rs\" texture_setup : \"\" "
                             "vertex_setup : \"\" fragment_setup : \"\" }\n";
    return "effect \"e\" { render { class : \"" + cls + "\" flags : 3 technique_count : 2\n" +
           "technique { predicate { path : nv1x } pass_count : 2\n" + pass + pass + "}\n" +
           "technique { predicate { path : arb2 } pass_count : 1\n" + pass + "} } }\n";
}

class effect_fixture : public resource_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(resource_fixture::SetUp());
        bank.register_type(&test_effect_u::descriptor);
        bank.register_type(&effect_pass_u::descriptor);
        set_default_unit_system(&system);
        render_module_start();
        write_file("/s.rs", "blend { src : one }");
    }
    // Every item the test made must be unreferenced by now.
    void TearDown() override {
        r_effect_man_free();
        unit_flush_deferred_destroy();
        resource_fixture::TearDown();
        unit_flush_deferred_destroy();
        set_default_unit_system(nullptr);
    }

    // A 2 x 2 image "/t/a.tga" and, at each path, a texture object whose map it is.
    void write_texture_objects(std::initializer_list<const char*> paths) const {
        for (const char* path : paths)
            write_texture_object(path, "/t/a.tga", 2, 2);
    }
    // A grey image of width x height at image and, at path, a texture object whose map it is.
    void write_texture_object(const char* path, const char* image, uint32_t width,
                              uint32_t height) const {
        image_test::tga_header_t h;
        h.width = width;
        h.height = height;
        write_file(image,
                   image_test::tga_header(h) + std::string(size_t(width) * height * 3, '\x40'));
        tobj_desc::description_t d;
        d.maps = {image};
        write_file(path, tobj_desc::write(d));
    }

    unit_bank_t bank;
    unit_system_t system{&bank};
};

} // namespace kelvo
