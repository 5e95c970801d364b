// The effect manager over effect files in folders: names with and without ".fx", a later folder
// winning, aliases, rescans that keep created effects, passes built on activation.
#include "kernel/sys_messages.h"
#include "render/front/r_types.h"
#include "render/r_effect_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kelvo {
namespace {

using strings = std::vector<std::string>;

// A pass class whose init fails.
class failing_pass_u : public effect_pass_u {
  public:
    // Declared here and defined below the class, because the descriptor's definition names
    // unit_create for this class and needs the complete type.
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit failing_pass_u(unit_system_t* system) : effect_pass_u(system) {}
    // Without this override the unit would report its base class's descriptor, and the tests that
    // read type_name could not tell it from an ordinary pass.
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    bool init(r_context_t*) override { return false; }
};
// Adds no attributes of its own; the list holds just its end marker.
const unit_attribute_t failing_pass_u::attributes[] = {
    {&failing_pass_u::descriptor, 0, UAT_END, nullptr, ""},
};
// "failing_pass" is the name an effect file writes as its pass class. It can be created once the
// descriptor is registered with the bank, which the test that needs it does itself.
const unit_descriptor_t failing_pass_u::descriptor =
    unit_describe("failing_pass", "failing_pass_u", &unit_create<failing_pass_u>,
                  &effect_pass_u::descriptor, failing_pass_u::attributes);

class REffectManTest : public effect_fixture {
  protected:
    captured_messages_t messages;
};

TEST_F(REffectManTest, ANameAndItsFxNameGiveTheSameEffect) {
    // The file lies one level below the folder that is added, so the scan has to go into
    // subfolders. The effect's name is the file name without ".rfx", with its inner dots kept.
    write_file("/fx/generic/dry.vcol.over.rfx", test_rfx());
    r_effect_man_add_folder("/fx");
    effect_u* effect = r_effect_man_get_effect("dry.vcol.over");
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(r_effect_man_get_effect("dry.vcol.over.fx"), effect);
    EXPECT_STREQ(effect->get_description_name(), "/fx/generic/dry.vcol.over.rfx");
    EXPECT_TRUE(effect->passes.empty()); // no path active
    // The start of an existing name is not a match, and the failed lookup is reported.
    EXPECT_EQ(r_effect_man_get_effect("dry.vcol"), nullptr);
    EXPECT_EQ(messages.texts(MSG_ERROR),
              strings{"[r_effect_man] Failed to create effect 'dry.vcol'"});
}

TEST_F(REffectManTest, ALaterFolderWinsWithItsMessage) {
    // The losing file names a pass class that is not registered, but with no path active no pass
    // is built from it. The sole message is about the name, which is reported with ".fx".
    write_file("/a/x.rfx", test_rfx("test_fx", "missing_pass"));
    write_file("/b/x.rfx", test_rfx());
    r_effect_man_add_folder("/a");
    r_effect_man_add_folder("/b");
    effect_u* effect = r_effect_man_get_effect("x.fx");
    ASSERT_NE(effect, nullptr);
    EXPECT_STREQ(effect->get_description_name(), "/b/x.rfx");
    EXPECT_EQ(messages.texts(MSG_ERROR),
              strings{"[r_effect] The effect name 'x.fx' is not unique."});
}

TEST_F(REffectManTest, ActivateBuildsThePassesOfThePathAndRescansKeepEffects) {
    write_file("/fx/a.rfx", test_rfx());
    r_effect_man_add_folder("/fx");
    effect_u* a = r_effect_man_get_effect("a");
    ASSERT_NE(a, nullptr);
    // test_rfx gives nv1x two passes and arb2 one, so the number of passes shows which technique
    // was taken. A null context is enough here.
    r_effect_man_activate(nullptr, 6);
    ASSERT_EQ(a->passes.size(), 2u);
    EXPECT_EQ(a->flags, 3u);
    EXPECT_NE(a->passes[0]->render_state.get(), nullptr);
    EXPECT_EQ(a->passes[1]->effect.get(), a);

    // A folder added: the next lookup rescans; the created effect keeps its unit and passes,
    // and an effect created now under the active path gets the path's passes at once.
    write_file("/more/b.rfx", test_rfx());
    r_effect_man_add_folder("/more");
    effect_u* b = r_effect_man_get_effect("b");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->passes.size(), 2u);
    EXPECT_EQ(r_effect_man_get_effect("a"), a);
    EXPECT_EQ(a->passes.size(), 2u);

    // Drops the passes of every effect created so far, while a and b themselves stay valid and get
    // new passes with the next path.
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
    write_file("/fx/real.rfx", test_rfx());
    // Four kinds of line: a valid alias ended by a carriage return and newline, an empty line, a
    // separator with no names, and a name with no separator. The carriage return must not end up
    // in the file name, and the empty line is skipped without a message.
    write_file("/fx/effect_alias.txt", "short :: /fx/real.rfx\r\n\n  :: \nlonely\n");
    r_effect_man_add_folder("/fx");
    effect_u* effect = r_effect_man_get_effect("short.fx");
    ASSERT_NE(effect, nullptr);
    EXPECT_STREQ(effect->get_description_name(), "/fx/real.rfx");
    EXPECT_EQ(r_effect_man_get_effect("lonely"), nullptr);
    // The bad lines are reported in file order and do not stop the valid alias from working. The
    // last message comes from looking up "lonely", which the rejected line did not define.
    EXPECT_EQ(messages.texts(MSG_ERROR),
              (strings{"[r_effect] The file '/fx/effect_alias.txt' does not follow specified file "
                       "format - expected effect alias name, found '  :: '.",
                       "[r_effect] The file '/fx/effect_alias.txt' does not follow specified file "
                       "format - expected effect file name, found 'lonely'.",
                       "[r_effect_man] Failed to create effect 'lonely'"}));
}

TEST_F(REffectManTest, EffectsThatCannotBeMadeAreNull) {
    write_file("/fx/bad.rfx", "effect");
    write_file("/fx/nocls.rfx", test_rfx("no_such_class"));
    write_file("/fx/badpass.rfx", test_rfx("test_fx", "no_such_pass"));
    r_effect_man_add_folder("/fx");
    // Activated before the lookups, so passes are built as soon as an effect is created; otherwise
    // the unknown pass class would not show up.
    r_effect_man_activate(nullptr, 6);
    EXPECT_EQ(r_effect_man_get_effect("bad"), nullptr);
    EXPECT_EQ(r_effect_man_get_effect("nocls"), nullptr);
    effect_u* badpass = r_effect_man_get_effect("badpass");
    // An unknown pass class costs the effect its passes but not its existence, whereas a syntax
    // error or an unknown effect class gives null.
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

// An effect file whose techniques are (path name, pass classes).
std::string techniques_rfx(const std::vector<std::pair<const char*, strings>>& techniques) {
    // Both counts in the text are taken from the vectors, so they cannot disagree with the blocks
    // that follow.
    std::string text = "effect \"e\" { render { class : \"test_fx\" flags : 0 technique_count : " +
                       std::to_string(techniques.size()) + "\n";
    for (const auto& [path, passes] : techniques) {
        text += "technique { predicate { path : " + std::string(path) +
                " } pass_count : " + std::to_string(passes.size()) + "\n";
        for (const std::string& cls : passes)
            text += "pass { class : \"" + cls +
                    "\" state_setup : \"/s.rs\" texture_setup : \"\" vertex_setup : \"\" "
                    "fragment_setup : \"\" }\n";
        text += "}\n";
    }
    return text + "} }\n";
}

// The passes come from the first technique of the path; a pass whose init fails is reported
// with its class and index and ends the build, the passes before it staying.
TEST_F(REffectManTest, PassesComeFromTheFirstTechniqueOfThePathUntilAnInitFails) {
    bank.register_type(&failing_pass_u::descriptor);
    struct case_t {
        std::vector<std::pair<const char*, strings>> techniques;
        strings passes; // the classes built
        strings errors;
    };
    // First, an nv1x technique that would fail stands ahead and must be passed over, and a second
    // arb2 technique must be ignored: two passes, not one or three. Next, the failure at index 1
    // keeps pass 0 and leaves the third unbuilt. Last, a failure at index 0 leaves nothing.
    const case_t cases[] = {
        {{{"nv1x", {"failing_pass"}},
          {"arb2", {"effect_pass", "effect_pass"}},
          {"arb2", {"effect_pass"}}},
         {"effect_pass", "effect_pass"},
         {}},
        {{{"arb2", {"effect_pass", "failing_pass", "effect_pass"}}},
         {"effect_pass"},
         {"[r_effect] Init failed for: failing_pass, pass: 1"}},
        {{{"arb2", {"failing_pass"}}}, {}, {"[r_effect] Init failed for: failing_pass, pass: 0"}},
    };
    int folder = 0;
    for (const case_t& c : cases) {
        SCOPED_TRACE(folder);
        // Each case gets its own folder and effect name (t0, t1, t2), because folders added
        // earlier stay in the manager and a repeated name would be reported as not unique.
        const std::string name = "t" + std::to_string(folder++);
        write_file("/" + name + "/" + name + ".rfx", techniques_rfx(c.techniques));
        r_effect_man_add_folder(("/" + name).c_str());
        effect_u* effect = r_effect_man_get_effect(name.c_str());
        ASSERT_NE(effect, nullptr);
        // Leaves the messages of init_passes alone to be compared.
        messages.lines.clear();
        effect->release_passes();
        // The result is false as soon as one pass fails, even though earlier passes remain in the
        // effect.
        EXPECT_EQ(effect->init_passes(nullptr, GFX_PATH_ARB2), c.errors.empty());
        strings built;
        for (const owner_ptr_t<effect_pass_u>& pass : effect->passes)
            built.push_back(pass->get_descriptor()->type_name);
        EXPECT_EQ(built, c.passes);
        EXPECT_EQ(messages.texts(MSG_ERROR), c.errors);
        // Built passes hold their render state, and the fixture's teardown needs every item to be
        // unreferenced.
        effect->release_passes();
    }
}

} // namespace
} // namespace kelvo
