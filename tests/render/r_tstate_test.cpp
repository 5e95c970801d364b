// Texture states: ".ts" texts loaded into bindings (trailing context of the material words,
// octal indexes, own texture objects), the special samplers, and textures resolved against a
// material, with indexes beyond the material's arrays refused.
#include "kernel/sys_messages.h"
#include "render/formats/material/r_material.h"
#include "render/formats/tstate/r_tstate.h"
#include "render/r_effect_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

using strings = std::vector<std::string>;

std::string dump(const t_state_t& s) {
    std::string out;
    for (const t_state_t::binding_t& b : s.bindings)
        out += (out.empty() ? "" : " ") + b.name + ":" + std::to_string(b.kind) + "," +
               std::to_string(b.index);
    return out;
}

class RTstateTest : public effect_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(effect_fixture::SetUp());
        write_texture_objects({"/t/sky.tobj", "/t/m0.tobj", "/t/m7.tobj", "/t/n2.tobj",
                               "/t/n0.tobj", "/t/s.tobj", TSTATE_NORMCUBE, TSTATE_EXPONENT_MAP});
    }

    // The bindings of the text loaded as "/p.ts" (null when the load failed).
    t_state_t* load(const std::string& text, c_item_ptr_t& item) {
        write_file("/p.ts", text);
        item = mm_get_resource(MM_GET_NAMED | MM_GET_KEEP_REF, string("/p.ts"),
                               &t_state_u::descriptor, 0);
        item->drop_reference();
        return t_state_of(item.get());
    }

    // dump of the text's bindings, or "failed: " and the bindings parsed before the error.
    std::string bindings(const std::string& text) {
        c_item_ptr_t item;
        const t_state_t* state = load(text, item);
        const std::string out =
            state ? dump(*state)
                  : "failed: " + dump(static_cast<t_state_u*>(item->unit.get())->state);
        item.reset();
        mm_flush_unused(nullptr);
        return out;
    }

    captured_messages_t messages;
};

TEST_F(RTstateTest, TextsGiveTheirBindings) {
    struct case_t {
        const char* text;
        const char* bindings;
        strings errors;
    };
    const case_t cases[] = {
        {"", "", {}},
        {"diffuse : material.texture[0]", "diffuse:0,0", {}},
        {"bump:material.normalmap[2]\n// comment\n# another", "bump:1,2", {}},
        {"sky : \"/t/sky.tobj\"\nx$.y_[1] : material.texture[010]", "sky:2,0 x$.y_[1]:0,8", {}},
        // Without the bracket part right after it the word is the longer identifier.
        {"a : material.texture[ 3 ]",
         "failed: ",
         {"[.ts parse] syntax error at line 1 - token [material.texture[]",
          "t_state_parse: error parsing: /p.ts"}},
        // Directly followed by more than the bracket part, the whole word is an identifier.
        {"d : material.texture[0]\n\ndiffuse : material.texture[0]x",
         "failed: d:0,0",
         {"[.ts parse] syntax error at line 3 - token [material.texture[0]x]",
          "t_state_parse: error parsing: /p.ts"}},
        // Comment lines count: the error is on line 4.
        {"// one\n# two\nd : material.texture[1] // three\ne : material.texture[ 3 ]",
         "failed: d:0,1",
         {"[.ts parse] syntax error at line 4 - token [material.texture[]",
          "t_state_parse: error parsing: /p.ts"}},
        {"d : material.texture[08]", "d:0,0", {}}, // octal: the 8 ends the number
        // An incorrect symbol ends the input: complete lines before it load.
        {"a : material.texture[1]\n@ b : material.texture[2]",
         "a:0,1",
         {"t_state_scan: incorrect symbol encountered: @"}},
        {"a : @",
         "failed: ",
         {"t_state_scan: incorrect symbol encountered: @",
          "[.ts parse] syntax error at line 1 - token [@]", "t_state_parse: error parsing: /p.ts"}},
        // Duplicates are kept; a sampler bound to a missing texture object keeps its place.
        {"a : \"/t/none.tobj\" a : material.normalmap[1]", "a:2,0 a:1,1", {}},
        // Identifiers are cut to 63 characters.
        {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopq : "
         "material.texture[1]",
         "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijk:0,1",
         {}},
    };
    for (const case_t& c : cases) {
        messages.lines.clear();
        EXPECT_EQ(bindings(c.text), c.bindings) << c.text;
        strings errors;
        for (const std::string& e : messages.texts(MSG_ERROR))
            if (e.rfind("[fs]", 0) != 0 && e.rfind("[tobj]", 0) != 0 && e.rfind("[mm]", 0) != 0)
                errors.push_back(e);
        EXPECT_EQ(errors, c.errors) << c.text;
    }
}

TEST_F(RTstateTest, SpecialSamplersAreBoundOnce) {
    c_item_ptr_t item;
    t_state_t* state = load("diffuse : material.texture[0]", item);
    ASSERT_NE(state, nullptr);
    EXPECT_EQ(state->find_binding("diffuse"), 0);
    EXPECT_EQ(state->find_binding("Diffuse"), -1);
    EXPECT_EQ(state->find_binding("normcube"), 1);
    EXPECT_EQ(state->find_binding("normcube"), 1);
    EXPECT_EQ(state->find_binding("exponent_map"), 2);
    EXPECT_EQ(dump(*state), "diffuse:0,0 normcube:2,0 exponent_map:2,1");
    // The special texture objects are named, not loaded, when they are bound.
    for (uint32_t binding : {1u, 2u}) {
        const c_item_t* special = state->get_texture(binding, nullptr, "/p.ts");
        ASSERT_NE(special, nullptr);
        EXPECT_FALSE(special->holds_data()) << special->name();
    }
    EXPECT_STREQ(state->get_texture(1, nullptr, "/p.ts")->name(), TSTATE_NORMCUBE);
    item.reset();
    mm_flush_unused(nullptr);
}

TEST_F(RTstateTest, TexturesResolveAgainstTheMaterial) {
    write_file("/fx/std.rfx", test_rfx());
    r_effect_man_add_folder("/fx");
    // The items after the last colour texture and the last normal map are set, so that a
    // reading beyond either array would find a texture.
    write_file("/m/a.mat", "material : \"std\" { texture : \"/t/m0.tobj\" "
                           "texture[7] : \"/t/m7.tobj\" normalmap[2] : \"/t/n2.tobj\" "
                           "normalmap : \"/t/n0.tobj\" specularmap : \"/t/s.tobj\" }");
    c_item_ptr_t material = mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, string("/m/a.mat"),
                                            &material_u::descriptor, 0);
    ASSERT_NE(material.get(), nullptr);
    material->drop_reference();
    c_item_ptr_t item;
    t_state_t* state = load("c0 : material.texture[0] c7 : material.texture[7]\n"
                            "c8 : material.texture[8] n2 : material.normalmap[2]\n"
                            "n3 : material.normalmap[3] c1 : material.texture[1]\n"
                            "sky : \"/t/sky.tobj\" big : material.texture[99999999999]",
                            item);
    ASSERT_NE(state, nullptr);
    struct case_t {
        uint32_t binding;
        const char* texture; // null: none
    };
    const case_t cases[] = {
        {0, "/t/m0.tobj"}, {1, "/t/m7.tobj"}, {2, nullptr},       {3, "/t/n2.tobj"},
        {4, nullptr},      {5, nullptr},      {6, "/t/sky.tobj"}, {7, nullptr},
    };
    for (const case_t& c : cases) {
        c_item_t* texture = state->get_texture(c.binding, material.get(), "/p.ts");
        EXPECT_EQ(texture ? texture->name() : std::string("none"),
                  c.texture ? c.texture : std::string("none"))
            << c.binding;
    }
    // Another kind of item is no material: nothing is read from it.
    EXPECT_EQ(state->get_texture(0, item.get(), "/p.ts"), nullptr);
    state->bindings[0].kind = 7;
    messages.lines.clear();
    EXPECT_EQ(state->get_texture(0, material.get(), "/p.ts"), nullptr);
    EXPECT_EQ(messages.texts(MSG_ERROR), strings{"error: unknown texture state binding (/p.ts)"});
    item.reset();
    material.reset();
    mm_flush_unused(nullptr);
}

} // namespace
} // namespace kelvo
