/*
 * Checks that the unit core leaves resource-tie attributes to an installed hook. A small class
 * declares one tie and one tie array, and a fake hook logs its calls and returns a preset answer.
 * The tests drive destroy(), clone() and the unit_attr functions, then compare the log and the
 * returned values. The log and the answer are globals shared by the hook and the tests: the
 * fixture resets them, and tests clear the log again between steps.
 */
#include "unit_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

// A class with one resource-tie attribute and one tie array. The storage is the fake hook's
// business; the unit core only hands the records over.
class test_ties_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit test_ties_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // destroy_attributes() works through this class's own table, which is what calls the hook for
    // both ties; the parent class follows.
    void destroy() override {
        destroy_attributes(&descriptor);
        unit_t::destroy();
    }

    unit_base_t* tie_value = nullptr;
    // What the hook reports as the size of the array; there are no elements behind it.
    uint32_t tie_count = 0;
};

// Ties must hold test_values units, never null.
const unit_tie_domain_t test_tie_domain = {&test_values_u::descriptor, true, nullptr};

// The fixture takes the records by position, 0 for the tie and 1 for the array. The array's offset
// leads to a plain counter, so the core must not treat it as a real array.
const unit_attribute_t test_ties_u::attributes[] = {
    {&test_ties_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_ties_u, tie_value), UAT_RESOURCE_TIE,
     &test_tie_domain, "tie_value"},
    {&test_ties_u::descriptor, UNIT_ATTRIBUTE_OFFSET(test_ties_u, tie_count),
     UAT_RESOURCE_TIE_ARRAY, &test_tie_domain, "tie_array"},
    {&test_ties_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t test_ties_u::descriptor =
    unit_describe("test_ties", "test_ties_u", &unit_create<test_ties_u>, &unit_t::descriptor,
                  test_ties_u::attributes);

// A hook that records each call with its attribute and answers `answer`; it takes units of
// the named classes (test_values and the bare class) as resources.
std::vector<std::string> calls;
// Returned by the clone and access functions of the hook; the resource question is answered from
// the unit's class instead.
bool answer;

// Logs the operation and the attribute name, for example "destroy_scalar tie_value"; callers put
// an index or size into op.
void note(const char* op, const unit_attribute_t* attribute) {
    calls.push_back(std::string(op) + " " + attribute->name);
}

// The entries are matched to the members of unit_tie_hook_t by position, so their order must
// follow that type.
const unit_tie_hook_t fake_hook = {
    [](const unit_base_t* unit) {
        calls.push_back("is_resource_unit");
        return unit->is_kind_of(&test_values_u::descriptor) ||
               unit->is_kind_of(&test_bare_u::descriptor);
    },
    [](unit_base_t*, const unit_attribute_t* a) { note("destroy_scalar", a); },
    [](unit_base_t*, const unit_attribute_t* a) { note("destroy_array", a); },
    [](const unit_base_t*, const unit_attribute_t* a, unit_base_t*) {
        note("clone_scalar", a);
        return answer;
    },
    [](const unit_base_t*, const unit_attribute_t* a, unit_base_t*) {
        note("clone_array", a);
        return answer;
    },
    [](const unit_base_t* unit, const unit_attribute_t* a, uint32_t& out) {
        note("get_size", a);
        out = static_cast<const test_ties_u*>(unit)->tie_count;
        return answer;
    },
    [](unit_base_t*, const unit_attribute_t* a, uint32_t n) {
        note(("request_capacity " + std::to_string(n)).c_str(), a);
        return answer;
    },
    [](const unit_base_t* unit, const unit_attribute_t* a, unit_base_t*& out) {
        note("get_value_scalar", a);
        // Written even when the answer is false, which is why the access test still finds the
        // resource in out after its last round.
        out = static_cast<const test_ties_u*>(unit)->tie_value;
        return answer;
    },
    [](const unit_base_t*, const unit_attribute_t* a, uint32_t index, unit_base_t*&) {
        note(("get_value_element " + std::to_string(index)).c_str(), a);
        return answer;
    },
    [](unit_base_t* unit, const unit_attribute_t* a, unit_base_t* value) {
        note("set_value_scalar", a);
        static_cast<test_ties_u*>(unit)->tie_value = value;
        return answer;
    },
    [](unit_base_t*, const unit_attribute_t* a, uint32_t index, unit_base_t*) {
        note(("set_value_element " + std::to_string(index)).c_str(), a);
        return answer;
    },
    [](unit_base_t*, const unit_attribute_t* a, uint32_t index, unit_base_t*) {
        note(("append_value " + std::to_string(index)).c_str(), a);
        return answer;
    },
};

class UnitTieHookTest : public testing::Test {
  protected:
    UnitTieHookTest() {
        // The log is emptied before the unit is created, so a later check for an empty log also
        // covers creation.
        calls.clear();
        answer = true;
        unit_tie_hook_install(&fake_hook);
        unit = static_cast<test_ties_u*>(world.system.create_unit(&test_ties_u::descriptor));
    }
    ~UnitTieHookTest() override {
        unit_delete(unit, &world.system);
        // The hook is installed for the whole process; taking it out lets a test that expects none
        // run after these.
        unit_tie_hook_install(nullptr);
    }

    const unit_attribute_t* scalar = &test_ties_u::attributes[0];
    const unit_attribute_t* array = &test_ties_u::attributes[1];
    test_unit_system_t world;
    test_ties_u* unit;
};

TEST_F(UnitTieHookTest, DestroyAndCloneGoThroughTheHook) {
    unit->destroy();
    EXPECT_EQ(calls,
              (std::vector<std::string>{"destroy_scalar tie_value", "destroy_array tie_array"}));

    calls.clear();
    // The unit has been destroyed above, and clone() still copies it and asks the hook for both
    // ties.
    unit_base_t* copy = unit->clone();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(calls, (std::vector<std::string>{"clone_scalar tie_value", "clone_array tie_array"}));
    unit_delete(copy, &world.system);

    // A tie that refuses to copy fails the clone; the half-made copy is released through the
    // hook as well.
    calls.clear();
    answer = false;
    test_unit_messages_t messages;
    EXPECT_EQ(unit->clone(), nullptr);
    // The clone stops at the first refusal, so there is no clone_array call, yet destroying the
    // copy visits both ties, even the one never cloned.
    EXPECT_EQ(calls, (std::vector<std::string>{"clone_scalar tie_value", "destroy_scalar tie_value",
                                               "destroy_array tie_array"}));
    ASSERT_EQ(messages.lines.size(), 1u);
    EXPECT_NE(messages.lines[0].find("'tie_value'"), std::string::npos);
}

TEST_F(UnitTieHookTest, AccessGoesThroughTheHookAndPassesItsAnswerOn) {
    unit_base_t* resource = world.system.create_unit(&test_values_u::descriptor);
    owner_ptr_t<unit_base_t> drop(resource);
    unit_base_t* out = nullptr;
    uint32_t size = 0;

    // Both rounds must give the same log: the answer changes what is returned, not which calls are
    // made.
    for (bool hook_answer : {true, false}) {
        SCOPED_TRACE(hook_answer);
        calls.clear();
        answer = hook_answer;
        EXPECT_EQ(unit_attr_set_scalar(unit, scalar, resource), hook_answer);
        EXPECT_EQ(unit_attr_get_scalar(unit, scalar, out), hook_answer);
        EXPECT_EQ(unit_attr_set_element(unit, array, 1, resource), hook_answer);
        EXPECT_EQ(unit_attr_get_element(unit, array, 2, out), hook_answer);
        // An append has no index to pass, and the hook receives 4294967295, the largest uint32_t.
        EXPECT_EQ(unit_attr_append(unit, array, resource), hook_answer);
        EXPECT_EQ(unit_attr_get_size(unit, array, size), hook_answer);
        EXPECT_EQ(unit_attr_request_capacity(unit, array, 9), hook_answer);
        EXPECT_EQ(calls, (std::vector<std::string>{
                             "set_value_scalar tie_value", "get_value_scalar tie_value",
                             "set_value_element 1 tie_array", "get_value_element 2 tie_array",
                             "append_value 4294967295 tie_array", "get_size tie_array",
                             "request_capacity 9 tie_array"}));
    }
    EXPECT_EQ(out, resource);

    // Codes of the other kind are refused before the hook is asked.
    calls.clear();
    // An array record given to a scalar function, or the reverse, yields false with the log still
    // empty.
    EXPECT_FALSE(unit_attr_get_scalar(unit, array, out));
    EXPECT_FALSE(unit_attr_append(unit, scalar, resource));
    EXPECT_FALSE(unit_attr_get_size(unit, scalar, size));
    EXPECT_TRUE(calls.empty());
}

TEST_F(UnitTieHookTest, CheckAsksTheHookOnlyAboutRealUnits) {
    unit_base_t* values = world.system.create_unit(&test_values_u::descriptor);
    unit_base_t* bare = world.system.create_unit(&test_bare_u::descriptor);
    unit_base_t* other = world.system.create_unit(&test_ties_u::descriptor);
    owner_ptr_t<unit_base_t> drop[] = {owner_ptr_t<unit_base_t>(values),
                                       owner_ptr_t<unit_base_t>(bare),
                                       owner_ptr_t<unit_base_t>(other)};

    // The domain forbids null, which settles this check without the hook.
    EXPECT_EQ(unit_attr_check(unit, scalar, nullptr), UAC_NULL_NOT_ALLOWED);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(unit_attr_check(unit, array, values), UAC_OK);
    EXPECT_EQ(unit_attr_check(unit, scalar, other), UAC_WRONG_TARGET); // no resource
    // The hook accepts the bare class as a resource, but the domain asks for test_values_u; both
    // conditions have to hold.
    EXPECT_EQ(unit_attr_check(unit, scalar, bare), UAC_WRONG_TARGET);  // not the target class
    EXPECT_EQ(calls.size(), 3u);
}

TEST(UnitTieHookDeathTest, WithoutAHookTiesCannotBeTouched) {
    test_unit_system_t world;
    unit_base_t* unit = world.system.create_unit(&test_ties_u::descriptor);
    // Each death check runs in a child process, so the unit stays alive here for the next one.
    EXPECT_DEATH(unit->destroy(), "\\[unit\\] No resource tie is installed\\.");
    EXPECT_DEATH(unit->clone(), "\\[unit\\] No resource tie is installed\\.");
    unit_base_t* out;
    EXPECT_DEATH(unit_attr_get_scalar(unit, &test_ties_u::attributes[0], out),
                 "\\[unit\\] No resource tie is installed\\.");
    // Deletion has to work without a hook, as none is installed here.
    unit_delete(unit, &world.system);
}

} // namespace
} // namespace kelvo
