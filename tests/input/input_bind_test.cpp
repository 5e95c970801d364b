#include "input/input_fixture.h"
#include "support/temp_folder.h"
#include "ufs/ufs.h"
#include "units/def/def.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace kelvo {
namespace {

using strings = std::vector<std::string>;

std::unique_ptr<def_t> parse_set(const char* text) {
    auto tree = std::make_unique<def_t>();
    EXPECT_TRUE(def_parse_buffer(uint32_t(strlen(text)), text, tree.get(), "", "(mem buffer)"));
    return tree;
}

// Every binding as "trigger: impulse/id" and "trigger: command/privileged/id" lines.
strings bindings() {
    strings out;
    for (uint32_t n = 0; n < INP_TRIGGER_COUNT; ++n) {
        const inp_trigger_t& t = *inp_get_trigger(n);
        if (t.impulse)
            out.push_back(std::string(t.name) + ": " + t.impulse->name + "/" +
                          std::to_string(t.id));
        if (t.command.c_str()[0] || t.privileged)
            out.push_back(std::string(t.name) + ": '" + t.command.c_str() + "'/" +
                          std::to_string(t.privileged) + "/" + std::to_string(t.id));
    }
    return out;
}

const char system_set[] = R"(
def commands {
 def grave { command:"t_fire console" privileged:1 }
 def f10 { command:"screenshot" id:"1" }
}
def impulses {
 def uarrow { impulse:"forward" id:"1" }
 def w { impulse:"forward" id:"2" }
 def a { impulse:"left" id:"2" }
 def enter { impulse:"door" id:"1" }
}
)";

// Moves "w" to "backward", takes the command of "f10" away and leaves one entry empty.
const char user_set[] = R"(
def commands {
 def f10 { command:"" id:"2" privileged:1 }
}
def impulses {
 def w { impulse:"BACKWARD" id:"2" }
 def s { impulse:"" }
}
)";

const char modal_set[] = R"(
def commands { }
def impulses {
 def a { impulse:"horn" }
}
)";

class InputBindTest : public input_fixture {
  protected:
    void apply_all() { ASSERT_TRUE(inp_apply_bindings(system.get(), user.get(), modal.get())); }
    std::unique_ptr<def_t> system = parse_set(system_set);
    std::unique_ptr<def_t> user = parse_set(user_set);
    std::unique_ptr<def_t> modal = parse_set(modal_set);
};

TEST_F(InputBindTest, LayersBindTheLastSetThatMentionsATrigger) {
    ASSERT_EQ(cmd_execute("bind_imp x door", CMD_NOW), CMD_DONE); // in no set
    ASSERT_EQ(cmd_execute("bind_cmd x \"t_fire x\"", CMD_NOW), CMD_DONE);
    apply_all();
    EXPECT_EQ(bindings(),
              (strings{"w: backward/2", "enter: door/1", "a: horn/0", "grave: 't_fire console'/1/0",
                       "f10: ''/1/2", "uarrow: forward/1"}));
    EXPECT_TRUE(messages.texts(MSG_WARNING).empty());

    // The system set alone.
    ASSERT_TRUE(inp_apply_bindings(system.get(), nullptr, nullptr));
    EXPECT_EQ(bindings(),
              (strings{"w: forward/2", "enter: door/1", "a: left/2", "grave: 't_fire console'/1/0",
                       "f10: 'screenshot'/0/1", "uarrow: forward/1"}));
}

// A skipped set keeps nothing either: "x", bound now and named only by it, is unbound.
TEST_F(InputBindTest, AUserSetWithAnUnknownNameIsSkippedWhole) {
    ASSERT_EQ(cmd_execute("bind_imp x door", CMD_NOW), CMD_DONE);
    user = parse_set(R"(
def commands { def nokey { command:"t_fire" } }
def impulses {
 def w { impulse:"backward" }
 def x { impulse:"horn" }
 def s { impulse:"nothing" }
}
)");
    apply_all();
    EXPECT_EQ(messages.texts(MSG_WARNING), (strings{"[inp] Unknown trigger name 'nokey'",
                                                    "[inp] Unknown impulse name 'nothing'"}));
    EXPECT_EQ(bindings(),
              (strings{"w: forward/2", "enter: door/1", "a: horn/0", "grave: 't_fire console'/1/0",
                       "f10: 'screenshot'/0/1", "uarrow: forward/1"}));
}

TEST_F(InputBindTest, AMalformedSystemSetAnswersFalseAndChangesNothing) {
    apply_all();
    const strings before = bindings();
    const char* const malformed[] = {
        R"(def commands { } def impulses { def nokey { impulse:"forward" } })",
        R"(def commands { def w { command:"t_fire" } } def impulses { def s { impulse:"no" } })",
        R"(def commands { def w { command:"t_fire" } })",
    };
    for (const char* text : malformed) {
        SCOPED_TRACE(text);
        messages.lines.clear();
        EXPECT_FALSE(inp_apply_bindings(parse_set(text).get(), nullptr, nullptr));
        EXPECT_EQ(bindings(), before);
        EXPECT_EQ(messages.texts(MSG_ERROR),
                  strings{"[inp] Malformed system trigger bindings compiled in the application!"});
    }
    // A user set without its two objects is only skipped.
    messages.lines.clear();
    EXPECT_TRUE(inp_apply_bindings(system.get(), parse_set(malformed[2]).get(), nullptr));
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

// A binding that stays as it is keeps working while held; a changed one is suppressed until
// its trigger is released.
TEST_F(InputBindTest, RebindingAHeldKeySuppressesItUntilRelease) {
    apply_all();
    tick({ievent_key(true, KEY_W), ievent_key(true, KEY_UARROW)});
    ASSERT_EQ(inp_get_impulse_value(IMP_BACKWARD), 1.0f);
    ASSERT_EQ(inp_get_impulse_value(IMP_FORWARD), 1.0f);

    ASSERT_TRUE(inp_apply_bindings(system.get(), nullptr, nullptr)); // "w" back to "forward"
    EXPECT_TRUE(trigger(KEY_W)->suppressed);
    EXPECT_FALSE(trigger(KEY_UARROW)->suppressed);
    // The impulse a binding is applied to forgets this tick's press; the one left keeps it.
    EXPECT_FALSE(inp_impulse_fired(IMP_FORWARD));
    EXPECT_TRUE(inp_impulse_fired(IMP_BACKWARD));
    tick();
    EXPECT_EQ(inp_get_impulse_value(IMP_FORWARD), 1.0f); // "uarrow" only
    EXPECT_EQ(inp_get_impulse_value(IMP_BACKWARD), 0.0f);

    tick({ievent_key(false, KEY_W)});
    tick({ievent_key(true, KEY_W)});
    EXPECT_EQ(inp_get_impulse_value(IMP_FORWARD), 2.0f);
    EXPECT_TRUE(inp_impulse_fired(IMP_FORWARD));
}

TEST_F(InputBindTest, WrittenBindingsReappliedAsTheUserSetChangeNothing) {
    ASSERT_TRUE(inp_apply_bindings(system.get(), nullptr, modal.get()));
    ASSERT_EQ(cmd_execute("bind_cmd pgup \"t_fire up\" 1", CMD_NOW), CMD_DONE);
    inp_trigger_bind_impulse(trigger(KEY_S), inp_get_impulse(IMP_BACKWARD), 2);
    inp_trigger_bind_command(trigger(KEY_S), "t_fire s", false, 2);
    const strings before = bindings();
    def_t written;
    ASSERT_TRUE(inp_write_bindings(&written));
    tick({ievent_key(true, KEY_UARROW)});

    ASSERT_TRUE(inp_apply_bindings(system.get(), &written, nullptr));
    EXPECT_EQ(bindings(), before);
    EXPECT_FALSE(trigger(KEY_UARROW)->suppressed);
    ASSERT_TRUE(inp_apply_bindings(nullptr, &written, nullptr));
    EXPECT_EQ(bindings(), before);

    // Writing into a tree that holds another set replaces it.
    std::unique_ptr<def_t> reused =
        parse_set(R"(def commands { } def impulses { def a { impulse:"horn" } } def extra { })");
    ASSERT_TRUE(inp_write_bindings(reused.get()));
    EXPECT_EQ(reused->object_count(), 2u); // "commands" and "impulses"
    ASSERT_TRUE(inp_apply_bindings(nullptr, reused.get(), nullptr));
    EXPECT_EQ(bindings(), before);
}

// A held trigger whose binding is dropped is released at once.
TEST_F(InputBindTest, DroppingTheBindingOfAHeldTriggerReleasesIt) {
    apply_all();
    tick({ievent_key(true, KEY_UARROW)});
    ASSERT_TRUE(trigger(KEY_UARROW)->active);
    ASSERT_TRUE(inp_apply_bindings(nullptr, nullptr, nullptr));
    const inp_trigger_t& t = *trigger(KEY_UARROW);
    EXPECT_EQ(std::vector<int>({t.down, t.active, int(t.value), int(t.stamp)}),
              std::vector<int>({0, 0, 0, 0}));
}

// A set that no longer binds a trigger's impulse clears its id too, even where the trigger
// keeps its command.
TEST_F(InputBindTest, ASetDroppingTheImpulseResetsTheIdOfAKeptCommand) {
    ASSERT_TRUE(inp_apply_bindings(parse_set(R"(
def commands { def w { command:"t_fire w" id:"2" } }
def impulses { def w { impulse:"forward" id:"2" } }
)")
                                       .get(),
                                   nullptr, nullptr));
    ASSERT_EQ(bindings(), (strings{"w: forward/2", "w: 't_fire w'/0/2"}));
    ASSERT_TRUE(inp_apply_bindings(
        parse_set(R"(def commands { def w { command:"t_fire w" id:"2" } } def impulses { })").get(),
        nullptr, nullptr));
    EXPECT_EQ(bindings(), strings{"w: 't_fire w'/0/0"});
}

} // namespace
} // namespace kelvo
