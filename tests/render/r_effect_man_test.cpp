// The effect manager over effect files in folders: names with and without ".fx", a later folder
// winning, aliases, rescans that keep created effects, passes built on activation.
#include "kernel/resource_test_fixture.h"
#include "kernel/startup/render_steps.h"
#include "kernel/sys_messages.h"
#include "render/r_effect.h"
#include "render/r_effect_man.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

using strings = std::vector<std::string>;

// An effect whose every pass is a plain "effect_pass".
class test_effect_u : public effect_u {
  public:
    static const unit_descriptor_t descriptor;
    explicit test_effect_u(unit_system_t* system) : effect_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    effect_pass_u* create_pass(const char* cls) override {
        return effect_create_pass_unit(cls, this);
    }
};
const unit_attribute_t test_effect_attributes[] = {
    {&test_effect_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t test_effect_u::descriptor =
    unit_describe("test_fx", "test_effect_u", &unit_create<test_effect_u>, &effect_u::descriptor,
                  test_effect_attributes);

// An effect file of class cls with one technique for nv1x (two passes) and one for arb2 (one).
std::string rfx(const std::string& cls = "test_fx", const std::string& pass_class = "effect_pass") {
    const std::string pass = "pass { class : \"" + pass_class +
                             "\" state_setup : \"/s.rs\" texture_setup : \"\" "
                             "vertex_setup : \"\" fragment_setup : \"\" }\n";
    return "effect \"e\" { render { class : \"" + cls + "\" flags : 3 technique_count : 2\n" +
           "technique { predicate { path : nv1x } pass_count : 2\n" + pass + pass + "}\n" +
           "technique { predicate { path : arb2 } pass_count : 1\n" + pass + "} } }\n";
}

class REffectManTest : public resource_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(resource_fixture::SetUp());
        bank.register_type(&test_effect_u::descriptor);
        bank.register_type(&effect_pass_u::descriptor);
        set_default_unit_system(&system);
        render_module_start();
        write_file("/s.rs", "blend { src : one }");
    }
    void TearDown() override {
        r_effect_man_free();
        unit_flush_deferred_destroy();
        resource_fixture::TearDown();
        set_default_unit_system(nullptr);
    }

    unit_bank_t bank;
    unit_system_t system{&bank};
    captured_messages_t messages;
};

TEST_F(REffectManTest, ANameAndItsFxNameGiveTheSameEffect) {
    write_file("/fx/generic/dry.vcol.over.rfx", rfx());
    r_effect_man_add_folder("/fx");
    effect_u* effect = r_effect_man_get_effect("dry.vcol.over");
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(r_effect_man_get_effect("dry.vcol.over.fx"), effect);
    EXPECT_STREQ(effect->get_description_name(), "/fx/generic/dry.vcol.over.rfx");
    EXPECT_TRUE(effect->passes.empty()); // no path active
    EXPECT_EQ(r_effect_man_get_effect("dry.vcol"), nullptr);
    EXPECT_EQ(messages.texts(MSG_ERROR), strings{"[r_effect_man] Failed to create effect 'dry.vcol'"});
}

TEST_F(REffectManTest, ALaterFolderWinsWithItsMessage) {
    write_file("/a/x.rfx", rfx("test_fx", "missing_pass"));
    write_file("/b/x.rfx", rfx());
    r_effect_man_add_folder("/a");
    r_effect_man_add_folder("/b");
    effect_u* effect = r_effect_man_get_effect("x.fx");
    ASSERT_NE(effect, nullptr);
    EXPECT_STREQ(effect->get_description_name(), "/b/x.rfx");
    EXPECT_EQ(messages.texts(MSG_ERROR),
              strings{"[r_effect] The effect name 'x.fx' is not unique."});
}

TEST_F(REffectManTest, ActivateBuildsThePassesOfThePathAndRescansKeepEffects) {
    write_file("/fx/a.rfx", rfx());
    r_effect_man_add_folder("/fx");
    effect_u* a = r_effect_man_get_effect("a");
    ASSERT_NE(a, nullptr);
    r_effect_man_activate(nullptr, 6);
    ASSERT_EQ(a->passes.size(), 2u);
    EXPECT_EQ(a->flags, 3u);
    EXPECT_NE(a->passes[0]->render_state.get(), nullptr);
    EXPECT_EQ(a->passes[1]->effect.get(), a);

    // A folder added: the next lookup rescans; the created effect keeps its unit and passes,
    // and an effect created now under the active path gets the path's passes at once.
    write_file("/more/b.rfx", rfx());
    r_effect_man_add_folder("/more");
    effect_u* b = r_effect_man_get_effect("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->passes.size(), 2u);
    EXPECT_EQ(r_effect_man_get_effect("a"), a);
    EXPECT_EQ(a->passes.size(), 2u);

    r_effect_man_deactivate();
    EXPECT_TRUE(a->passes.empty());
    EXPECT_TRUE(b->passes.empty());
    r_effect_man_activate(nullptr, 5);
    EXPECT_EQ(a->passes.size(), 1u);
    // A path without a technique leaves the effect without passes.
    r_effect_man_deactivate();
    r_effect_man_activate(nullptr, 22);
    EXPECT_TRUE(a->passes.empty());
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

TEST_F(REffectManTest, AliasLinesRedirectNames) {
    write_file("/fx/real.rfx", rfx());
    write_file("/fx/effect_alias.txt", "short :: /fx/real.rfx\r\n\n  :: \nlonely\n");
    r_effect_man_add_folder("/fx");
    effect_u* effect = r_effect_man_get_effect("short.fx");
    ASSERT_NE(effect, nullptr);
    EXPECT_STREQ(effect->get_description_name(), "/fx/real.rfx");
    EXPECT_EQ(r_effect_man_get_effect("lonely"), nullptr);
    EXPECT_EQ(messages.texts(MSG_ERROR),
              (strings{"[r_effect] The file '/fx/effect_alias.txt' does not follow specified file "
                       "format - expected effect alias name, found '  :: '.",
                       "[r_effect] The file '/fx/effect_alias.txt' does not follow specified file "
                       "format - expected effect file name, found 'lonely'.",
                       "[r_effect_man] Failed to create effect 'lonely'"}));
}

TEST_F(REffectManTest, EffectsThatCannotBeMadeAreNull) {
    write_file("/fx/bad.rfx", "effect");
    write_file("/fx/nocls.rfx", rfx("no_such_class"));
    write_file("/fx/badpass.rfx", rfx("test_fx", "no_such_pass"));
    r_effect_man_add_folder("/fx");
    r_effect_man_activate(nullptr, 6);
    EXPECT_EQ(r_effect_man_get_effect("bad"), nullptr);
    EXPECT_EQ(r_effect_man_get_effect("nocls"), nullptr);
    effect_u* badpass = r_effect_man_get_effect("badpass");
    ASSERT_NE(badpass, nullptr);
    EXPECT_TRUE(badpass->passes.empty());
    const strings errors = messages.texts(MSG_ERROR);
    EXPECT_EQ(errors,
              (strings{"[rfx] syntax error, detected in file '/fx/bad.rfx' at line 1 (token '').",
                       "[r_effect] Can not load the file '/fx/bad.rfx'.",
                       "[r_effect] Failed to create effect unit (no_such_class) from file "
                       "'/fx/nocls.rfx'.",
                       "[r_effect] Failed to create pass unit!"}));
}

} // namespace
} // namespace kelvo
