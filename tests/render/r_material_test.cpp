// Materials: ".mat" texts loaded into fields (vec4 forms, octal queue bias, keywords in any
// case, relative texture names, substances), indexes beyond the arrays refused, the effect and
// not-found fall-backs, create_material.
#include "kernel/sys_messages.h"
#include "render/formats/material/r_material.h"
#include "render/formats/material/r_substance.h"
#include "render/r_effect_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

using strings = std::vector<std::string>;

// Uses %g, so values print in their shortest form with at most six significant digits: 0.5 gives
// "0.5" and 1 gives "1". The longest float in this form, such as -1.17549e-38, has 12 characters,
// so four of them with the brackets and blanks fit in the 64 bytes.
std::string vec(const float (&v)[4]) {
    char text[64];
    snprintf(text, sizeof text, "(%g %g %g %g)", double(v[0]), double(v[1]), double(v[2]),
             double(v[3]));
    return text;
}

// The fields that differ from a material with the defaults, in field order.
std::string dump(const material_t& m) {
    // The reference is a material_t as its constructor leaves it, so a field is listed only if the
    // text changed it. The effect is not part of the list; load() hands it out separately.
    const material_t d;
    std::string out;
    // Prints the name the slot's item really has, which is how the tests see that a relative
    // texture name was resolved against the material's folder.
    auto item = [&](const char* what, const c_item_ptr_t& slot) {
        if (slot.get())
            out += std::string(" ") + what + "=" + slot->name();
    };
    for (uint32_t i = 0; i < MATERIAL_TEXTURES; ++i)
        item(("texture" + std::to_string(i)).c_str(), m.texture[i]);
    for (uint32_t i = 0; i < MATERIAL_NORMAL_MAPS; ++i)
        item(("normal" + std::to_string(i)).c_str(), m.normal_map[i]);
    item("specular_map", m.specular_map);
    // Compares the printed forms and not the floats, so a difference beyond six significant digits
    // does not count as a change.
    auto colour = [&](const char* what, const float(&v)[4], const float(&def)[4]) {
        if (vec(v) != vec(def))
            out += std::string(" ") + what + vec(v);
    };
    colour("ambient", m.ambient, d.ambient);
    colour("diffuse", m.diffuse, d.diffuse);
    colour("specular", m.specular, d.specular);
    colour("emission", m.emission, d.emission);
    // The cast to int drops any fraction, so a case needs a whole number here: 7 prints as
    // "shininess 7".
    if (m.shininess != d.shininess)
        out += " shininess " + std::to_string(int(m.shininess));
    for (uint32_t i = 0; i < MATERIAL_COLORS; ++i)
        colour(("color" + std::to_string(i)).c_str(), m.color[i], d.color[i]);
    if (m.queue_bias)
        out += " bias " + std::to_string(m.queue_bias);
    if (m.notfound)
        out += " notfound";
    if (m.substance)
        out += " substance " + std::to_string(m.substance);
    // Each entry starts with a blank, and substr(1) takes off the first one. The test for an empty
    // string has to come before it, as substr(1) of an empty string throws.
    return out.empty() ? "defaults" : out.substr(1);
}

class RMaterialTest : public effect_fixture {
  protected:
    // Both effects are written before their folder is added, because adding a folder is what makes
    // the effect manager scan. "std" is the effect the cases ask for, "dry.void" the one used when
    // an effect can't be created. For the substances only the path is set here, so a test may
    // still overwrite the file before the table is read.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(effect_fixture::SetUp());
        write_file("/fx/std.rfx", test_rfx());
        write_file("/fx/dry.void.rfx", test_rfx());
        r_effect_man_add_folder("/fx");
        write_file("/material/material.db", "0 : none\n3 : gravel\n1 asphalt\n");
        substance_set_file("/material/material.db");
    }

    // The fields of the text loaded as path, or "failed".
    std::string load(const std::string& text, const std::string& path = "/m/a.mat") {
        write_file(path, text);
        c_item_ptr_t item = mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, string(path.c_str()),
                                            &material_u::descriptor, 0);
        // Leaves without touching effect, which then still has the value from the last text that
        // loaded.
        if (!item.get())
            return "failed";
        // MM_GET_KEEP_REF leaves a reference with the caller. The smart pointer holds one of its
        // own, so the extra one is given back at once; otherwise the item would never become
        // unused and the flush below could not remove it.
        item->drop_reference();
        std::string out;
        {
            // The material's data may be read only while the guard lives, so the dump is made
            // inside this block and the lock is gone before the item is released.
            c_item_guard_t locked(item.get());
            out = dump(*static_cast<material_t*>(locked.data));
            effect = static_cast<material_t*>(locked.data)->effect.get();
        }
        // The order matters: the item is unused only after the reset, and only then can the flush
        // drop it. Most cases load different texts under the same path, so an item left in the
        // cache would answer for the next text.
        item.reset();
        mm_flush_unused(nullptr);
        return out;
    }

    // Effect of the last material that loaded, null if it got none. It is a plain pointer and
    // holds no reference.
    effect_u* effect = nullptr;
    // Collects for the whole life of the test, so a test that compares the exact list for several
    // loads has to clear the lines in between.
    captured_messages_t messages;
};

TEST_F(RMaterialTest, TextsGiveTheirFields) {
    struct case_t {
        const char* text;
        const char* fields;
    };
    // Missing components become 0 and not the field's default: ambient { 1, 2, -.5 } ends with w
    // 0, although the default is 1. A later line replaces an earlier one, so 08, whose 8 is no
    // octal digit, leaves a bias of 0 after -12. The names tint, tint_opacity and env_factor are
    // colours 0 to 2, and aux starts at colour 3: aux[8] is colour 3 + 8 = 11 and overwrites the 5
    // given to color[11]. A name without an index means element 0.
    const case_t cases[] = {
        {"material : \"std\" { }", "defaults"},
        {"material : \"std.fx\" {\n}\n// the end, without a line feed", "defaults"},
        {"material : \"std\" { diffuse : { 0.5 } }", "diffuse(0.5 0 0 0)"},
        {"material : \"std\" { diffuse : { 1, 2 } }", "diffuse(1 2 0 0)"},
        {"material : \"std\" { ambient : { 1, 2, -.5 } specular : {+1., 2, 3, 4} }",
         "ambient(1 2 -0.5 0) specular(1 2 3 4)"},
        {"Material : \"std\" { EMISSION : { 1 } Shininess : 7 }", "emission(1 0 0 0) shininess 7"},
        {"material : \"std\" { queue_bias : 010 }", "bias 8"},
        {"material : \"std\" { queue_bias : -12 # comment\n queue_bias : 08 }", "defaults"},
        {"material : \"std\" { tint : { 1, 1 } tint_opacity : 0.25 env_factor : { 3 } }",
         "color0(1 1 0 0) color1(0.25 0 0 0) color2(3 0 0 0)"},
        {"material : \"std\" { color[11] : { 5 } aux[8] : { 6 } aux : { 7 } color : { 8 } }",
         "color0(8 0 0 0) color3(7 0 0 0) color11(6 0 0 0)"},
        {"material : \"std\" { notfound }", "notfound"},
        {"material : \"std\" { Normalize }", "notfound"},
        {"material : \"std\" { substance : \"gravel\" }", "substance 3"},
        {"material : \"std\" { matter : \"asphalt\" }", "substance 1"},
        // Texture names relative to the material's folder, or absolute.
        {"material : \"std\" { Texture[2] : \"rock.tobj\" texture : \"/t/b.tobj\" "
         "normalmap[2] : \"sub/n.tobj\" specularmap : \"s.tobj\" }",
         "texture0=/t/b.tobj texture2=/m/rock.tobj normal2=/m/sub/n.tobj specular_map=/m/s.tobj"},
        // A backslash takes the next character; a string may end with the input.
        {"material : \"std\" { texture : \"a\\\"b.tobj\" }", "texture0=/m/a\"b.tobj"},
    };
    for (const case_t& c : cases) {
        EXPECT_EQ(load(c.text), c.fields) << c.text;
        // "std" and "std.fx" both have to find /fx/std.rfx.
        EXPECT_NE(effect, nullptr) << c.text;
    }
}

TEST_F(RMaterialTest, IndexesBeyondTheArraysAreParseErrors) {
    struct case_t {
        const char* line;
        const char* reason;
    };
    // The aux limit follows from the colours: aux[9] would be colour 12, one past the last.
    // 4294967299 is 2^32 + 3, which cut to 32 bits would be the valid index 3, so the range has to
    // be checked on the full number.
    const case_t cases[] = {
        {"texture[8] : \"a.tobj\"", "texture index out of range"},
        {"texture[-1] : \"a.tobj\"", "texture index out of range"},
        {"normalmap[3] : \"a.tobj\"", "normal map index out of range"},
        {"color[12] : { 1 }", "color index out of range"},
        {"aux[9] : { 1 }", "aux index out of range"},
        {"aux[4294967299] : { 1 }", "aux index out of range"},
    };
    for (const case_t& c : cases) {
        messages.lines.clear();
        EXPECT_EQ(load(std::string("material : \"std\" {\n") + c.line + "\n}"), "failed");
        EXPECT_EQ(
            messages.texts(MSG_ERROR),
            (strings{std::string("[material] '") + c.reason + "' at line 2 in file '/m/a.mat'.",
                     "[material] Error parsing material file '/m/a.mat'."}))
            << c.line;
    }
    // The last index of each array is taken.
    EXPECT_EQ(load("material : \"std\" { texture[7] : \"/a.tobj\" normalmap[2] : \"/b.tobj\" }"),
              "texture7=/a.tobj normal2=/b.tobj");
}

TEST_F(RMaterialTest, SyntaxErrorsAndUnknownCharacters) {
    struct case_t {
        const char* text;
        strings errors;
    };
    // A vec4 takes one to four numbers, so both five and none are syntax errors. An unknown
    // character is reported on its own and then still breaks the syntax, which gives two messages
    // for one fault.
    const case_t cases[] = {
        {"material : \"std\" {\n diffuse = { 1 } }",
         {"[material] 'syntax error' at line 2 in file '/m/a.mat'."}},
        {"material : \"std\" {\n\n shininess : 1 @ }",
         {"unknown token : '@' at line 3",
          "[material] 'syntax error' at line 3 in file '/m/a.mat'."}},
        {"material : \"std\" { diffuse : { 1, 2, 3, 4, 5 } }",
         {"[material] 'syntax error' at line 1 in file '/m/a.mat'."}},
        {"material : \"std\" { diffuse : { } }",
         {"[material] 'syntax error' at line 1 in file '/m/a.mat'."}},
        // The end of the input resets the line count.
        {"material : \"std\" {\n\n", {"[material] 'syntax error' at line 1 in file '/m/a.mat'."}},
    };
    for (const case_t& c : cases) {
        messages.lines.clear();
        EXPECT_EQ(load(c.text), "failed") << c.text;
        // The closing message is the same for each failed file, so the table lists only what comes
        // before it.
        strings expected = c.errors;
        expected.push_back("[material] Error parsing material file '/m/a.mat'.");
        EXPECT_EQ(messages.texts(MSG_ERROR), expected) << c.text;
    }
}

TEST_F(RMaterialTest, EffectsAndSubstancesFallBack) {
    // Neither an unknown effect nor an unknown substance fails the load. The substance stays 0,
    // which dump() doesn't list, hence "defaults".
    EXPECT_EQ(load("material : \"nothing\" { substance : \"lava\" }"), "defaults");
    ASSERT_NE(effect, nullptr);
    EXPECT_STREQ(effect->get_description_name(), "/fx/dry.void.rfx");
    EXPECT_EQ(messages.texts(MSG_ERROR),
              (strings{"[r_effect_man] Failed to create effect 'nothing'",
                       "[material] Can not create effect 'nothing' - requested in material "
                       "'/m/a.mat'.",
                       "[material] Unknown substance 'lava' used in material '/m/a.mat'."}));
    remove_file("/fx/dry.void.rfx");
    r_effect_man_add_folder("/none"); // rescan
    messages.lines.clear();
    // With the fall-back effect gone too, the material still loads but has a null effect, so code
    // that uses a material can't take a loaded one as proof of an effect.
    EXPECT_EQ(load("material : \"nothing\" { }"), "defaults");
    EXPECT_EQ(effect, nullptr);
    EXPECT_EQ(messages.texts(MSG_ERROR).back(),
              "[material] Failed to obtain fallback effect 'dry.void.fx' too, expect a crash.");
}

TEST_F(RMaterialTest, AMissingFileReadsTheNotFoundMaterial) {
    // Puts the not-found material in place and checks that it loads by itself. load() releases the
    // item but leaves the file, which the next request depends on.
    EXPECT_EQ(load("material : \"std\" { notfound }", MATERIAL_NOT_FOUND), "notfound");
    c_item_ptr_t item = mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, string("/m/gone.mat"),
                                        &material_u::descriptor, 0);
    ASSERT_NE(item.get(), nullptr);
    item->drop_reference();
    {
        c_item_guard_t locked(item.get());
        // Nothing was ever written to /m/gone.mat, so the flag can only come from the text of the
        // not-found material, loaded into the item of the missing name.
        EXPECT_EQ(static_cast<material_t*>(locked.data)->notfound, 1);
    }
    EXPECT_EQ(messages.texts(MSG_ERROR).back(), "[material] Can not open '/m/gone.mat'");
    item.reset();
    remove_file(MATERIAL_NOT_FOUND);
    messages.lines.clear();
    EXPECT_EQ(load("", "/m/gone2.mat"), "failed"); // written: not gone; parse error
    // With both files absent there is nothing to load, and the caller gets null. The fall-back is
    // for files that can't be opened; the empty file above exists and fails as a parse error
    // instead.
    EXPECT_EQ(mm_get_resource(MM_GET_LOADED, string("/m/gone3.mat"), &material_u::descriptor, 0),
              nullptr);
    EXPECT_EQ(messages.texts(MSG_ERROR).back(),
              "[material] Can not load even '/system/notfound/notfound.mat'");
    mm_flush_unused(nullptr);
}

TEST_F(RMaterialTest, CreateMaterialHasTheDefaults) {
    c_item_t* item = create_material();
    ASSERT_NE(item, nullptr);
    {
        c_item_guard_t locked(item);
        auto* m = static_cast<material_t*>(locked.data);
        ASSERT_NE(m, nullptr);
        // This only shows that the item equals a fresh material_t. The checks below pin the
        // default values themselves, which dump() would hide.
        EXPECT_EQ(dump(*m), "defaults");
        EXPECT_EQ(vec(m->ambient), "(1 1 1 1)");
        EXPECT_EQ(vec(m->specular), "(0 0 0 1)");
        EXPECT_EQ(m->shininess, 100.0f);
        uint32_t w, h;
        // Without a texture there is no size to give: the call answers false and reports it. w and
        // h have no value before the call and are not read after it.
        EXPECT_FALSE(m->get_size(w, h));
    }
    EXPECT_EQ(messages.texts(MSG_ERROR),
              strings{"[material] get_size() failed, NULL texture item."});
    item->drop_reference();
}

TEST_F(RMaterialTest, SubstanceTable) {
    // Numbers may be hex (0x03 is 3) or octal (012 is 10), and a colon or white space ends them.
    // Indexes run from 0 to 255, so 300, -1, 256 and 0x100 are refused with a message each. The
    // second 7 replaces "sand" with "dust", and the lone word at the end makes no entry. That
    // leaves 3, 7, 10 and 255, the count of 4 checked below.
    write_file("/material/material.db",
               "0x03:gravel\t7 sand\n300 big\n-1 neg\n7 dust\n012 ten\n255 last\n256 edge\n"
               "0x100 hex\nodd");
    substance_load();
    EXPECT_EQ(substance_find("gravel"), 3);
    EXPECT_EQ(substance_find("sand"), -1); // replaced by a later pair
    EXPECT_EQ(substance_find("dust"), 7);
    EXPECT_EQ(substance_find("ten"), 10);
    EXPECT_EQ(substance_find("odd"), -1);
    EXPECT_EQ(substance_find("last"), 255);
    EXPECT_EQ(substance_find("edge"), -1);
    EXPECT_EQ(substance_count(), 4u);
    substance_load(); // a second reference does not read again
    // Loads and releases are counted: two loads were made, so the first release keeps the table
    // and the second one empties it.
    substance_release();
    EXPECT_EQ(substance_count(), 4u);
    substance_release();
    EXPECT_EQ(substance_count(), 0u);
    EXPECT_EQ(messages.texts(MSG_ERROR),
              (strings{"invalid index for substance big in file /material/material.db",
                       "invalid index for substance neg in file /material/material.db",
                       "invalid index for substance edge in file /material/material.db",
                       "invalid index for substance hex in file /material/material.db"}));
}

} // namespace
} // namespace kelvo
