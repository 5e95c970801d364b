/*
 * Checks the text that units are saved as, and what is left behind when a save cannot be finished.
 * The tests build units in memory, hand them with a traversal mode to the fixture's save() and
 * compare the text it gives, or "<failed>"; two of them load the text again. Others drive
 * unit_save_t directly, where add() collects units and write() puts them out, or call
 * unit_save_file(). The units belong to owner_ptr_t holders, and releasing them is followed by a
 * flush of the deferred destroy before the same names are loaded again and before a second unit
 * system goes out of scope.
 */
#include "sii_test_support.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using sii_test::named;

// The example of the format: one vehicle description, line by line as the writer gives it.
const char* const worked_example = "SiiNunit\r\n"
                                   "{\r\n"
                                   "base_vehicle_data : coach.city01 {\r\n"
                                   " name: city_coach\r\n"
                                   " model: \"/vehicle/city_coach/body.kmd\"\r\n"
                                   " animated_model: \"null\"\r\n"
                                   " look_name: default\r\n"
                                   " variant_name: \"\"\r\n"
                                   " collision: \"/vehicle/city_coach/body.kmc\"\r\n"
                                   " rwheel_model: \"/vehicle/wheel/w1.kmd\"\r\n"
                                   " wheel_mass: 80\r\n"
                                   " rwheel_positions: 2\r\n"
                                   " rwheel_positions[0]: (&bf666666, &3ee66666, &40466666)\r\n"
                                   " rwheel_positions[1]: (&3f666666, &3ee66666, &40466666)\r\n"
                                   " wheel_radius: &3ec28f5c\r\n"
                                   " thook_position: (0, &3f333333, &c0b9999a)\r\n"
                                   " game_points: 250\r\n"
                                   "}\r\n"
                                   "\r\n"
                                   "}\r\n";

// The unit headers of a text, in order.
std::vector<std::string> headers(const std::string& text) {
    std::vector<std::string> out;
    // The class part allows lower case letters, underscores and colons but no digits, so a class
    // with a digit in its name would be missed. The line "coach : c1 {" gives "coach : c1": the
    // group leaves out the newline before it and the brace after it.
    const std::regex header("\\n([a-z_:]+ : [^ ]+) \\{");
    for (std::sregex_iterator it(text.begin(), text.end(), header), end; it != end; ++it) {
        out.push_back((*it)[1]);
    }
    return out;
}

using SiiWriterTest = sii_test::sii_fixture_t;

// With the resource manager and the working resource tie.
class SiiResourceTest : public sii_test::sii_fixture_t {
  protected:
    SiiResourceTest() : sii_test::sii_fixture_t(true) {}

    // The caller must take the returned unit into an owner. The values are those of
    // worked_example; animated_model and variant_name stay untouched, and the text shows them as
    // "null" and "".
    test_vehicle_u* make_vehicle() {
        auto* v = make<test_vehicle_u>("coach.city01");
        v->name_text = "city_coach";
        v->model = resource("/vehicle/city_coach/body.kmd");
        v->look_name = "default";
        v->collision = resource("/vehicle/city_coach/body.kmc");
        v->rwheel_model = resource("/vehicle/wheel/w1.kmd");
        v->wheel_mass = 80.0f;
        v->rwheel_positions.prepend_copy(0, vec3_t{-0.9f, 0.45f, 3.1f});
        // Index 1 equals the count by now, so the second position goes to the end. Order matters
        // here, because rwheel_positions[0] in the text is the one with x = -0.9.
        v->rwheel_positions.prepend_copy(1, vec3_t{0.9f, 0.45f, 3.1f});
        // A fraction is written as & and the hex bits of the float, so 0.38f becomes &3ec28f5c and
        // no digits are lost. The whole numbers 80 and 250 come out as plain decimals.
        v->wheel_radius = 0.38f;
        v->thook_position = {0.0f, 0.7f, -5.8f};
        v->game_points = 250.0f;
        return v;
    }
};

TEST_F(SiiResourceTest, WorkedExampleIsWrittenByteForByteAndReadBack) {
    owner_ptr_t<unit_base_t> vehicle(make_vehicle());
    ASSERT_EQ(save({vehicle.get()}, UTM_SINGLE), worked_example);
    // Both texts below describe a unit named coach.city01 again, so the one built here is released
    // and flushed first.
    vehicle.reset();
    unit_flush_deferred_destroy();

    // Read back from the example, and from the same unit written by hand: decimal reals, empty
    // brackets, no count line, another order and comments.
    const std::string by_hand = "SiiNunit\n{\n"
                                "base_vehicle_data : coach.city01 { # by hand\n"
                                " game_points: 250\n"
                                " rwheel_positions[]: (-0.9, 0.45, 3.1)\n"
                                " rwheel_positions[]: (0.9, .45, 3.1f) // second\n"
                                " name: city_coach\n"
                                " model: \"/vehicle/city_coach/body.kmd\"\n"
                                " animated_model: null\n"
                                " look_name: \"default\"\n"
                                " variant_name: \"\"\n"
                                " /* the ties */ collision: \"/vehicle/city_coach/body.kmc\"\n"
                                " rwheel_model: \"/vehicle/wheel/w1.kmd\"\n"
                                " wheel_mass: 80.0\n"
                                " wheel_radius: 0.38\n"
                                " thook_position: (0, 0.7, -5.8)\n"
                                "}\n}\n";
    for (const std::string& text : {std::string(worked_example), by_hand}) {
        // Declared inside the loop, so that the unit read from one text is released before the
        // next text brings a unit of the same name.
        std::vector<owner_ptr_t<unit_base_t>> roots;
        ASSERT_TRUE(load_text(text, &roots));
        ASSERT_EQ(roots.size(), 1u);
        auto* v = static_cast<test_vehicle_u*>(roots[0].get());
        EXPECT_EQ(resource_name(v->model.get()), "/vehicle/city_coach/body.kmd");
        // The example has the quoted word "null" and the text by hand has the bare word; both must
        // give an empty tie.
        EXPECT_EQ(v->animated_model.get(), nullptr);
        // Saving must give the same bytes from either text. The decimal 0.38 therefore has to be
        // read as exactly the float 0.38f, and the order of the lines cannot depend on the order
        // in which they were read.
        EXPECT_EQ(save({v}, UTM_SINGLE), worked_example);
    }
}

TEST_F(SiiResourceTest, ResourcePathsAreEscapedOnlyWhereTheyMustBe) {
    auto* extra = make<test_extra_u>("extra");
    owner_ptr_t<unit_base_t> hold(extra);
    // A quote, a backslash and a single byte above 0x7F. The first two need a backslash in the
    // text, while the byte has to pass through unchanged.
    const char* paths[] = {"/a \"quoted\" name.kmd", "/back\\slash.kmd", "/caf\xE9.kmd"};
    for (const char* path : paths) {
        extra->models.prepend_copy(extra->models.count(), test_tie_t(resource(path)));
    }
    const std::string text = save({extra}, UTM_SINGLE);
    // The backslashes here are doubled for C++ as well: the text itself holds /a \"quoted\"
    // name.kmd between its outer quotes.
    EXPECT_NE(text.find(" models[0]: \"/a \\\"quoted\\\" name.kmd\"\r\n"), std::string::npos);
    EXPECT_NE(text.find(" models[1]: \"/back\\\\slash.kmd\"\r\n"), std::string::npos);
    EXPECT_NE(text.find(" models[2]: \"/caf\xE9.kmd\"\r\n"), std::string::npos);
    hold.reset();
    unit_flush_deferred_destroy();

    std::vector<owner_ptr_t<unit_base_t>> roots;
    ASSERT_TRUE(load_text(text, &roots));
    auto* back = static_cast<test_extra_u*>(roots[0].get());
    ASSERT_EQ(back->models.count(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(resource_name(back->models[i].get()), paths[i]);
    }
}

TEST_F(SiiWriterTest, EmptyCollectionWritesTheFrameOnly) {
    EXPECT_EQ(save({}, UTM_ALL), "SiiNunit\r\n{\r\n}\r\n");
}

// root (system 0) owns a (0) and x (system 1) and links l (0); a links root back.
TEST_F(SiiWriterTest, TraversalModesDecideWhatIsWrittenInFull) {
    // The second system shares the class bank of the first, so it can create the same classes, yet
    // its units count as foreign to the local modes.
    unit_system_t other(&units.bank);
    auto* root = make("root");
    auto* a = make("a");
    auto* x = static_cast<test_values_u*>(other.create_unit(&test_values_u::descriptor));
    ASSERT_TRUE(unit_set_name(true, "x", x));
    auto* l = make("l");
    owner_ptr_t<unit_base_t> hold_root(root);
    owner_ptr_t<unit_base_t> hold_l(l);
    root->owner_value = a;
    root->owner_array.append_null(1);
    root->owner_array[0] = x;
    root->link_value = l;
    // This link closes a circle from root to a and back. Modes that follow links must still write
    // root once.
    a->link_value = root;

    struct mode_case_t {
        uint32_t mode;
        std::vector<std::string> written;
    };
    // The expected headers are in the order of writing. UTM_ALL_LOCAL follows the link to l but
    // leaves out x, which lives in the other system; UTM_OWNED does the reverse, since x is owned
    // and l is merely linked.
    const mode_case_t cases[] = {
        {UTM_SINGLE, {"test_values : root"}},
        {UTM_OWNED_LOCAL, {"test_values : root", "test_values : a"}},
        {UTM_ALL_LOCAL, {"test_values : root", "test_values : a", "test_values : l"}},
        {UTM_OWNED, {"test_values : root", "test_values : a", "test_values : x"}},
        {UTM_ALL, {"test_values : root", "test_values : a", "test_values : x", "test_values : l"}},
    };
    for (const mode_case_t& c : cases) {
        SCOPED_TRACE(c.mode);
        // Passing root twice must not write it twice: the expected lists hold it once.
        const std::string text = save({root, root}, c.mode);
        EXPECT_EQ(headers(text), c.written);
        // What is not written in full is written by name.
        EXPECT_NE(text.find(" owner_array[0]: x\r\n"), std::string::npos);
        EXPECT_NE(text.find(" link_value: l\r\n"), std::string::npos);
        // The mark has to be cleared when a save ends, because the next case walks the same units
        // again and would take them for visited.
        EXPECT_EQ(root->flags & UNIT_FLAG_VISITED, 0);
    }
    // Releases root, and with it a and x, while the second system still exists: x was created
    // there.
    hold_root.reset();
    unit_flush_deferred_destroy();
}

TEST_F(SiiWriterTest, NamelessUnitsOutsideTheCollectionRefuseTheWrite) {
    auto* root = make("root");
    owner_ptr_t<unit_base_t> hold(root);
    owner_ptr_t<unit_base_t> outside(make());
    owner_ptr_t<unit_base_t> named_outside(make("elsewhere"));
    // Both slots start as null. The second one stays null during the first save, which shows that
    // a null link is no reason to refuse, unlike a link to a nameless unit.
    root->link_array.append_null(2);
    root->link_array[0] = named_outside.get();
    test_unit_messages_t log;
    EXPECT_NE(save({root}, UTM_SINGLE).find(" link_array[0]: elsewhere\r\n"), std::string::npos);

    root->link_array[1] = outside.get();
    // With UTM_SINGLE the linked unit is not written itself, so its name would be the one way to
    // refer to it.
    EXPECT_EQ(save({root}, UTM_SINGLE), "<failed>");
    EXPECT_EQ(get("/out.sii"), "");
    EXPECT_EQ(log.lines.back(),
              "3:[unit] Attempt to serialise nameless unit - attribute 'link_array' of unit "
              "'root'");
    // Written in the same file, the nameless unit can be referred to.
    const std::string text = save({root, outside.get()}, UTM_SINGLE);
    // The header pattern needs a word after the colon, so two matches mean that the nameless unit
    // is given some name in the file.
    EXPECT_EQ(headers(text).size(), 2u);
    hold.reset();
    outside.reset();
    unit_flush_deferred_destroy();
}

TEST_F(SiiWriterTest, FailingPreSaveUndoesTheHooksThatRan) {
    std::vector<owner_ptr_t<unit_base_t>> hold;
    const char* names[] = {"h1", "h2", "h3", "h4", "h5"};
    for (const char* name : names) {
        hold.emplace_back(make<test_hooked_u>(name));
    }
    test_hook_failures["h3"] = "pre_save";
    test_unit_messages_t log;
    EXPECT_EQ(save({hold[0].get(), hold[1].get(), hold[2].get(), hold[3].get(), hold[4].get()},
                   UTM_SINGLE),
              "<failed>");
    EXPECT_EQ(get("/out.sii"), "");
    // The undoing runs backwards and includes h3, whose own pre_save failed. The hooks of h4 and
    // h5 are not reached at all.
    EXPECT_EQ(test_hook_calls,
              (std::vector<std::string>{"pre_save h1", "pre_save h2", "pre_save h3", "post_save h3",
                                        "post_save h2", "post_save h1"}));
    EXPECT_EQ(log.lines.back(), "3:[unit] The unit 'h3' (of type 'test_hooked') failed to prepare "
                                "itself for saving.");

    // Failing post_save hooks are all reported; the text is written all the same.
    test_hook_calls.clear();
    // Assigning the map also drops the entry for h3, so that every pre_save succeeds this time.
    test_hook_failures = {{"h2", "post_save"}, {"h4", "post_save"}};
    EXPECT_EQ(save({hold[0].get(), hold[1].get(), hold[2].get(), hold[3].get(), hold[4].get()},
                   UTM_SINGLE),
              "<failed>");
    EXPECT_EQ(headers(get("/out.sii")).size(), 5u);
    // Five pre_save and five post_save calls: the failures of h2 and h4 do not keep the remaining
    // hooks from running.
    EXPECT_EQ(test_hook_calls.size(), 10u);
}

TEST_F(SiiWriterTest, ValuesWithoutTextOfTheirOwn) {
    auto* unit = make("v");
    owner_ptr_t<unit_base_t> hold(unit);
    unit->enum_value = 7;
    // The highest number of the type is written as nil for uint and u64. The next member has the
    // same bits but a type code without nil, so it must come out as 4294967295.
    unit->uint_value = 0xFFFFFFFF;
    unit->u32_nonil_value = 0xFFFFFFFF;
    unit->u64_value = UINT64_MAX;
    owner_ptr_t<unit_base_t> dead(make("dead"));
    unit->link_value = dead.get();
    // The holder keeps the object in memory, but the link to the destroyed unit must be written as
    // null and not by its old name.
    dead->destroy();
    auto* code = make<test_code_u>("code");
    owner_ptr_t<unit_base_t> hold_code(code);
    code->code = 7;

    test_unit_messages_t log;
    const std::string text = save({unit, code}, UTM_SINGLE);
    for (const char* line :
         {" enum_value: 7\r\n", " uint_value: nil\r\n", " u32_nonil_value: 4294967295\r\n",
          " u64_value: nil\r\n", " link_value: null\r\n", " code: 7\r\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line;
    }
    // Only the domain that has names warns about a value without one.
    std::vector<std::string> warnings;
    for (const std::string& line : log.lines) {
        // Tests whether the line starts with "1:", the level of a warning; the errors checked in
        // the other tests start with "3:".
        if (line.rfind("1:", 0) == 0) {
            warnings.push_back(line);
        }
    }
    EXPECT_EQ(warnings, (std::vector<std::string>{"1:[unit] Unit 'v' (type 'test_values') "
                                                  "attribute 'enum_value' value is outside its "
                                                  "domain - 7!"}));
}

TEST_F(SiiWriterTest, UnitsDestroyedAfterCollectionAreLeftOut) {
    auto* root = make("root");
    owner_ptr_t<unit_base_t> hold(root);
    root->owner_value = make("child");
    file_t* file = fs_create("/out.sii");
    {
        unit_save_t saver(file, UTM_OWNED);
        saver.add(root);
        // The child was collected by add() under UTM_OWNED and goes before write() runs, so the
        // saver must not rely on the collected units still being alive.
        root->owner_value->destroy();
        EXPECT_TRUE(saver.write());
    }
    delete file;
    EXPECT_EQ(headers(get("/out.sii")), (std::vector<std::string>{"test_values : root"}));
}

TEST_F(SiiWriterTest, FailedWriteIsReported) {
    owner_ptr_t<unit_base_t> unit(make<test_hooked_u>("h"));
    // This file object is made directly and not by fs_create(), and writing to it is expected to
    // fail.
    file_t broken("/broken.sii");
    test_unit_messages_t log;
    {
        unit_save_t saver(&broken, UTM_SINGLE);
        saver.add(unit.get());
        EXPECT_FALSE(saver.write());
    }
    // The post_save hook must run even though the write failed, or the unit would stay in its
    // prepared state.
    EXPECT_EQ(test_hook_calls, (std::vector<std::string>{"pre_save h", "post_save h"}));
    EXPECT_EQ(log.lines.back(), "3:[unit] Error while writing units to file '/broken.sii'");
}

// The save function replaces the old file only with a complete new one.
TEST_F(SiiWriterTest, SaveFileReplacesOnlyWhenComplete) {
    put("/user/table.sii", "old content");
    owner_ptr_t<unit_base_t> unit(make<test_hooked_u>("h"));
    unit_base_t* list[] = {unit.get()};
    test_hook_failures["h"] = "pre_save";
    EXPECT_FALSE(unit_save_file("/user/table.sii", UTM_OWNED, list, 1));
    EXPECT_EQ(get("/user/table.sii"), "old content");
    // No file with .tmp added to the name may stay behind, neither after this failure nor after
    // the success below.
    EXPECT_FALSE(sii_test::fs::exists(folder / "user/table.sii.tmp"));

    test_hook_failures.clear();
    EXPECT_TRUE(unit_save_file("/user/table.sii", UTM_OWNED, list, 1));
    EXPECT_EQ(headers(get("/user/table.sii")), (std::vector<std::string>{"test_hooked : h"}));
    EXPECT_FALSE(sii_test::fs::exists(folder / "user/table.sii.tmp"));
}

using SiiWriterDeathTest = sii_test::sii_fixture_t;

TEST_F(SiiWriterDeathTest, UnknownTraversalModeStops) {
    owner_ptr_t<unit_base_t> unit(make("u"));
    file_t file("/x.sii");
    // The constructor accepts the unknown mode; the stop comes in add().
    unit_save_t saver(&file, 5);
    // EXPECT_DEATH runs the call in a child process, so the saver here stays as it was. The
    // message is matched as a regular expression, hence the escaped brackets.
    EXPECT_DEATH(saver.add(unit.get()), "unit_save_t::add\\(\\): Unknown unit traversal mode.");
}

} // namespace
} // namespace kelvo
