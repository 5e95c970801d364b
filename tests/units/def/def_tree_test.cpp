/*
 * Checks definition trees held in memory: how keys are built and looked up, how stored text
 * converts to and from typed values, and how inheriting, replacing and deleting change a tree.
 * Tests that need a tree build their own def_t, mostly through add(), so nothing passes from one
 * test to the next. Values go in as text or through typed setters that write text, and the getters
 * convert that text back. Inherited trees are compared as def_dump strings, whose sorted order
 * keeps the expectations independent of insertion order.
 */
#include "def_test_support.h"
#include "kernel/sys_messages.h"
#include "units/def/def_types.h"

#include <cstring>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// Creating and adding are separate steps, and an index of -1 means the name gets no number. The
// scope keeps the object, so the returned pointer holds only until an object with the same key
// replaces it or the scope is cleared.
def_object_t* add(def_t& scope, const char* name, int32_t index = -1) {
    def_object_t* object = scope.create_object(name, index);
    EXPECT_TRUE(scope.add_object(object));
    return object;
}

TEST(def_key, index_case_and_length) {
    struct case_t {
        const char* name;
        int32_t index;
        std::string key;
    };
    const std::string long_name(70, 'K');
    // A key is the name in lower case plus the index with at least two digits: 3 gives "03", 123
    // stays "123". The result is cut at 63 characters after the index is put on, so index 5 behind
    // 70 letters is lost and both long cases give the same key.
    const case_t cases[] = {
        {"Wheel", 3, "wheel03"},
        {"wheel", 123, "wheel123"},
        {"Wheel", -1, "wheel"},
        {long_name.c_str(), -1, std::string(63, 'k')},
        {long_name.c_str(), 5, std::string(63, 'k')},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // One byte more than the longest name, for the closing zero.
        char buffer[DEF_NAME_MAX + 1];
        EXPECT_EQ(def_make_key(c.index, c.name, buffer), c.key);
    }
}

TEST(def_find, resolves_names_dots_and_root_paths) {
    def_t root;
    def_object_t* wheel = add(root, "Wheel", 3);
    def_object_t* a = add(root, "a");
    def_object_t* b = add(*a->scope(), "b");
    def_object_t* deep = add(*b->scope(), "deep");
    def_object_t* x = add(root, "x");

    // The name with its number written out and the name with a separate index lead to the same
    // key, wheel03.
    EXPECT_EQ(root.find("WHEEL03"), wheel);
    EXPECT_EQ(root.find("wheel", 3), wheel);
    EXPECT_EQ(root.find("a.b"), b);
    EXPECT_EQ(root.find("A.B.Deep"), deep);
    // A leading slash starts the search at the root from any depth. Without it the search stays in
    // the given scope and does not climb to the parents, so plain "x" is not found from deep.
    EXPECT_EQ(deep->scope()->find("/x"), x);
    EXPECT_EQ(deep->scope()->find("/a.b"), b);
    EXPECT_EQ(deep->scope()->find("x"), nullptr);
    EXPECT_EQ(root.find("a.missing"), nullptr);
    EXPECT_EQ(root.find(nullptr), nullptr);
}

TEST(def_find, long_key_is_stored_under_its_first_63_characters) {
    def_t root;
    def_object_t* a = add(root, "a");
    const std::string key = std::string(63, 'k') + "tail";
    a->set_string(key.c_str(), "v");
    // The 67-character key was cut to 63 when stored, and the lookup brings its own key to lower
    // case, so the two meet.
    EXPECT_STREQ(a->get_string(std::string(63, 'K').c_str()), "v");
    EXPECT_EQ(a->key_count(), 1u);
}

TEST(def_object, typed_getters_convert_or_give_the_default) {
    struct case_t {
        const char* text;
        bool as_bool;
        int32_t as_int;
        uint32_t as_unsigned;
    };
    // Only "1" and "true" in any letter case are true here. Integers take the base from their
    // prefix (010 is octal, 8), stop at the first character that does not fit and clamp when out
    // of range. As unsigned, "-1" wraps to 0xFFFFFFFF, but "-99999999999" clamps to UINT32_MAX;
    // wrapping would have given 3079215105.
    const case_t cases[] = {
        {"0x10", false, 16, 16},
        {"010", false, 8, 8},
        {"abc", false, 0, 0},
        {"TRUE", true, 0, 0},
        {"true", true, 0, 0},
        {"1", true, 1, 1},
        {"0", false, 0, 0},
        {"yes", false, 0, 0},
        {"-1", false, -1, 0xFFFFFFFFu},
        {"-2", false, -2, 0xFFFFFFFEu},
        {"12abc", false, 12, 12},
        {"99999999999", false, INT32_MAX, UINT32_MAX},
        {"-99999999999", false, INT32_MIN, UINT32_MAX},
    };
    def_t root;
    def_object_t* o = add(root, "o");
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.text);
        // The same key is overwritten on each pass, so a result left over from the previous text
        // would show up here.
        o->set_string("v", c.text);
        EXPECT_EQ(o->get_bool("v"), c.as_bool);
        EXPECT_EQ(o->get_int("v"), c.as_int);
        EXPECT_EQ(o->get_unsigned("v"), c.as_unsigned);
    }
    EXPECT_STREQ(o->get_string("missing"), "");
    EXPECT_FALSE(o->get_bool("missing"));
    EXPECT_EQ(o->get_int("missing"), 0);
}

// A value that does not parse must not show the previous successful conversion.
TEST(def_object, failed_conversion_gives_default_not_previous_value) {
    def_t root;
    def_object_t* o = add(root, "o");
    o->set_string("good_point", "< 1 2.5 -3 >");
    o->set_string("bad_point", "< 4 5 >");
    o->set_string("good_bool", "TRUE");
    o->set_string("bad_bool", "yes");

    // The good value must be read first: a result kept between calls would then still hold 1, 2.5,
    // -3 when bad_point, which has only two numbers, is read.
    const vec3_t good = o->get_point("good_point");
    EXPECT_EQ(good.x, 1.0f);
    EXPECT_EQ(good.y, 2.5f);
    EXPECT_EQ(good.z, -3.0f);
    const vec3_t bad = o->get_point("bad_point");
    EXPECT_EQ(bad.x, 0.0f);
    EXPECT_EQ(bad.y, 0.0f);
    EXPECT_EQ(bad.z, 0.0f);

    EXPECT_TRUE(o->get_bool("good_bool"));
    EXPECT_FALSE(o->get_bool("bad_bool"));
}

TEST(def_value_types, format_and_parse) {
    struct case_t {
        const def_value_type_t* type;
        const char* text;
        bool parses;
        float expect[4]; // the buffer after parsing into {9, 9, 9, 9}
    };
    // Point and color need '<' as the very first character and '>' after the third number; a
    // failure zeroes their three elements. Rect stores its second and third numbers swapped, so "1
    // 2 3 4" becomes {1, 3, 2, 4}. Real reads a leading number and ignores the rest, and even "x"
    // counts as a parsed 0.
    const case_t cases[] = {
        {&def_type_point, "< 1 2 3 >", true, {1, 2, 3, 9}},
        {&def_type_point, "<1 2 3>", true, {1, 2, 3, 9}},
        {&def_type_point, " < 1 2 3 >", false, {0, 0, 0, 9}},
        {&def_type_point, "< 1 2 3", false, {0, 0, 0, 9}},
        {&def_type_point, "< 1 2 3 ]", false, {0, 0, 0, 9}},
        {&def_type_point, "( 1 2 3 >", false, {0, 0, 0, 9}},
        {&def_type_color, "< 0.5 0.25 1 >", true, {0.5f, 0.25f, 1, 9}},
        {&def_type_rect, "1 2 3 4", true, {1, 3, 2, 4}},
        {&def_type_rect, "1 2 3", false, {0, 0, 0, 0}},
        {&def_type_real, "2.5xyz", true, {2.5f, 9, 9, 9}},
        {&def_type_real, "x", true, {0, 9, 9, 9}},
        // NaN and infinity, written or reached by overflow, are refused.
        {&def_type_point, "< nan 1 2 >", false, {0, 0, 0, 9}},
        {&def_type_color, "< 1 2 -inf >", false, {0, 0, 0, 9}},
        {&def_type_rect, "1 2 1e39 4", false, {0, 0, 0, 0}},
        {&def_type_real, "NAN", false, {0, 9, 9, 9}},
        {&def_type_real, "-infinity", false, {0, 9, 9, 9}},
    };
    captured_messages_t messages;
    for (const case_t& c : cases) {
        SCOPED_TRACE(std::string(c.type->name) + " " + c.text);
        // The nines show which elements a parse wrote: point and color must leave the fourth
        // alone, real all but the first.
        float value[4] = {9, 9, 9, 9};
        EXPECT_EQ(c.type->parse(c.text, value), c.parses);
        for (uint32_t i = 0; i < 4; ++i)
            EXPECT_EQ(value[i], c.expect[i]) << i;
    }
    // Only numbers that are not finite are logged. Malformed text such as "< 1 2 3" fails
    // silently, so the list holds nothing from those cases.
    EXPECT_EQ(messages.texts(MSG_ERROR),
              (std::vector<std::string>{
                  "[def] '< nan 1 2 >' holds a number that is not finite; it is refused.",
                  "[def] '< 1 2 -inf >' holds a number that is not finite; it is refused.",
                  "[def] '1 2 1e39 4' holds a number that is not finite; it is refused.",
                  "[def] 'NAN' holds a number that is not finite; it is refused.",
                  "[def] '-infinity' holds a number that is not finite; it is refused."}));

    // rect writes the stored elements 0, 2, 1, 3: parsing its own text gives the value back.
    const float rect[4] = {1, 2, 3, 4};
    string_local_t<DEF_VALUE_TEXT_MAX + 1> text;
    def_type_rect.format(rect, text);
    EXPECT_STREQ(text.c_str(), "1.000000 3.000000 2.000000 4.000000");
    float back[4];
    ASSERT_TRUE(def_type_rect.parse(text.c_str(), back));
    EXPECT_EQ(0, memcmp(back, rect, sizeof(rect)));

    const float point[3] = {1.5f, -2, 0.125f};
    // format replaces the earlier contents of text instead of appending. Each type has its own
    // number style: rect writes six decimals, real five, and point drops trailing zeros.
    def_type_point.format(point, text);
    EXPECT_STREQ(text.c_str(), "< 1.5 -2 0.125 >");
    const float real = 0.5f;
    def_type_real.format(&real, text);
    EXPECT_STREQ(text.c_str(), "0.50000");

    uint32_t listed = 0;
    // The types form a list linked through previous and ended by null; adding or removing a type
    // changes the expected count.
    for (const def_value_type_t* t = def_value_types(); t; t = t->previous)
        ++listed;
    EXPECT_EQ(listed, 7u);
}

TEST(def_object, setters_write_the_types_text) {
    def_t root;
    def_object_t* o = add(root, "o");
    o->set_bool("flag", true);
    // The value comes before the index: -42 is stored under n07, the key that get_int("n", 7)
    // builds again.
    o->set_int("n", -42, 7);
    EXPECT_STREQ(o->get_string("flag"), "true");
    EXPECT_STREQ(o->get_string("n07"), "-42");
    EXPECT_EQ(o->get_int("n", 7), -42);
}

TEST(def_object, inherit_copies_keys_children_and_base_names) {
    def_t root;
    def_object_t* grand = add(root, "grand");
    grand->set_string("g", "1");
    def_object_t* base = add(root, "base");
    // base takes over g here, before a inherits from base, so a receives it through base's own
    // keys.
    base->inherit(*grand, "grand");
    base->set_string("k", "base");
    add(*base->scope(), "child")->set_string("c", "1");

    def_object_t* a = add(root, "a");
    a->set_string("k", "own");
    a->set_string("mine", "1");
    // Inherited keys win over existing ones: k changes from "own" to "base", while mine, which
    // base lacks, stays.
    a->inherit(*base, "Base");

    EXPECT_EQ(def_dump(*a->scope()), "child{c=1;}");
    EXPECT_STREQ(a->get_string("k"), "base");
    EXPECT_STREQ(a->get_string("mine"), "1");
    EXPECT_STREQ(a->get_string("g"), "1");
    // The base name is recorded as spelled in the call, followed by the base's own list, so
    // indirect bases are listed too.
    ASSERT_EQ(a->base_count(), 2u);
    EXPECT_STREQ(a->base_name(0), "Base");
    EXPECT_STREQ(a->base_name(1), "grand");

    // The copy is deep: changing the base afterwards leaves a alone.
    base->scope()->find("child")->set_string("c", "2");
    EXPECT_STREQ(a->scope()->find("child")->get_string("c"), "1");
}

// Inheriting from itself, from an object that contains it, or from its own descendant must end,
// with the contents of the base as they were before the copy began.
TEST(def_object, inheriting_within_its_own_subtree_terminates) {
    def_t root;
    def_object_t* a = add(root, "a");
    a->set_string("ka", "1");
    def_object_t* b = add(*a->scope(), "b");
    b->set_string("kb", "1");
    def_object_t* c = add(*b->scope(), "c");
    c->set_string("kc", "1");
    def_object_t* cb = add(*c->scope(), "b");
    cb->set_string("kcb", "1");
    add(*cb->scope(), "c")->set_string("deep", "1");
    add(*a->scope(), "sibling");

    // Copying an object onto itself changes only its list of bases.
    a->inherit(*a, "a");
    EXPECT_EQ(def_dump(root), "a:a{ka=1;b{kb=1;c{kc=1;b{kcb=1;c{deep=1;}}}}sibling{}}");

    // a's child b is the receiver itself, so no b appears inside b; it gains only sibling as a new
    // child.
    b->inherit(*a, "/a");
    EXPECT_EQ(def_dump(*b->scope()), "c{kc=1;b{kcb=1;c{deep=1;}}}sibling{}");

    // a.b.c's child b lands on a.b, and its child c on a.b.c itself, while a.b.c is being copied.
    a->inherit(*c, "a.b.c");
    // a gains kc, a.b gains kcb and a.b.c gains deep. The b inside a.b.c still holds just kcb and
    // its own c, which shows that the copy did not feed on its own results.
    EXPECT_EQ(def_dump(root), "a:a,a.b.c{ka=1;kc=1;b:/a,a{ka=1;kb=1;kcb=1;"
                              "c{deep=1;kc=1;b{kcb=1;c{deep=1;}}}sibling{}}sibling{}}");
}

TEST(def_scope, replacing_and_clearing_release_objects) {
    def_t root;
    def_object_t* first = add(root, "x");
    add(*first->scope(), "inner");
    // Only the scope's own objects count; inner lies one level down.
    EXPECT_EQ(root.object_count(), 1u);
    // "X" and "x" share one key, so this replaces the first object together with its child; first
    // must not be used from here on.
    def_object_t* second = add(root, "X");
    EXPECT_EQ(root.find("x"), second);
    EXPECT_EQ(root.object_count(), 1u);
    // An object counts from its creation, even before add_object. One that will not be added is
    // given back through delete_unadded.
    def_object_t* unadded = root.create_object("tmp");
    EXPECT_EQ(root.object_count(), 2u);
    root.delete_unadded(unadded);
    root.clear();
    EXPECT_EQ(root.object_count(), 0u);
    EXPECT_EQ(root.find("x"), nullptr);
}

} // namespace
} // namespace kelvo
