// Model files on the resource manager over a temporary folder, made by the model writer.
#pragma once

#include "../../tools/modelwrite.h"
#include "kernel/resource_test_fixture.h"
#include "models/model_anim.h"
#include "models/model_coll.h"
#include "models/model_desc.h"
#include "models/model_geom.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {

class model_fixture : public resource_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(resource_fixture::SetUp());
        set_default_unit_system(&units);
        model_forget_refusals();
    }
    void TearDown() override {
        mm_flush_unused(nullptr);
        unit_flush_deferred_destroy();
        set_default_unit_system(nullptr);
        resource_fixture::TearDown();
    }

    // Drops every unreferenced item and the remembered refusals, so that the next get reads
    // its file again (however fast it was rewritten).
    void forget() {
        mm_flush_unused(nullptr);
        unit_flush_deferred_destroy();
        model_forget_refusals();
    }
    std::vector<std::string> errors() const { return messages.texts(MSG_ERROR); }

    unit_bank_t bank;
    unit_system_t units{&bank};
    captured_messages_t messages;
};

// A small skinned geometry: part "body" with two pieces and locator "bb" (full name
// "wheel.hub"), part "door" with one piece and a locator without a full name, two bones.
inline model_write::geometry_t sample_geometry() {
    using namespace model_write;
    geometry_t g;
    piece_t box = make_box(1, 2, 3);
    box.material = 0;
    piece_t quad = make_quad(4, 4);
    quad.material = 1;
    piece_t strip = make_strip(2, 1, 2);
    strip.material = 1;
    for (piece_t* p : {&box, &quad, &strip}) {
        p->tangents.assign(p->positions.size(), vec4_t{1, 0, 0, -1});
        p->colors2.assign(p->positions.size(), 0x80402010u);
    }
    g.pieces = {box, quad, strip};
    g.parts = {{"body", 2, 0, 1, 0}, {"door", 1, 2, 1, 1}};
    g.locators = {{"bb", true, "wheel.hub", {{1, 2, 3}, 2, {0, 1, 0, 0}}},
                  {"handle", false, "", {{0, 1, 0}, 1, {1, 0, 0, 0}}}};
    bone_t root, child;
    child.parent = 0;
    child.translation = {1, 0, 0};
    child.inverse_bind.m[3] = -1;
    g.bones = {root, child};
    return g;
}

// A descriptor for sample_geometry: two materials, looks "clean" and "dirty", variants
// "default", "open", "closed"; part 0 has "visible" (1 1 1), "surface" text "metal" and
// "weight" type 1 (10 20 30); part 1 has "visible" (1 1 0).
inline model_write::descriptor_t sample_descriptor() {
    using namespace model_write;
    descriptor_t d;
    d.material_count = 2;
    d.looks = {"clean", "dirty"};
    d.materials = {{"/material/a.mat", "b.mat"}, {"/material/c.mat", "sub/d.mat"}};
    d.variants = {"default", "open", "closed"};
    attribute_t surface{"surface", MODEL_ATTRIBUTE_TEXT, {}, "metal"};
    d.parts = {{{"visible", MODEL_ATTRIBUTE_INT, {1, 1, 1}, ""},
                surface,
                {"weight", MODEL_ATTRIBUTE_UINT, {10, 20, 30}, ""}},
               {{"visible", MODEL_ATTRIBUTE_INT, {1, 1, 0}, ""}}};
    return d;
}

} // namespace kelvo
