// Resource-tie attributes: the default handler that refuses everything, and the working handler
// whose ties count on resource items, reached directly and through the data layer's
// attribute operations.
#include "kernel/resource_test_fixture.h"
#include "units/tie/resource_tie.h"
#include "units/tie/unit_resource_tie.h"
#include "units/unit_attribute_access.h"
#include "units/unit_proxy.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// A unit with one tie and one tie array.
class tied_u : public unit_t {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit tied_u(unit_system_t* system) : unit_t(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Giving up the ties goes through the installed handler, so a unit of this class cannot be
    // destroyed while there is no handler or while the default one is installed.
    void destroy() override {
        destroy_attributes(&descriptor);
        unit_t::destroy();
    }

    resource_tie_u model;
    array_dyn_t<resource_tie_u> parts;
};

// A variable outside the tests, because the loader below captures nothing and can reach no local
// of a test.
unit_base_t* loaded_by_domain = nullptr;
const unit_tie_domain_t any_resource = {&resource_unit_u::descriptor, false, nullptr};
// The loader ignores the path it is given and answers with whatever unit the test has put into
// loaded_by_domain.
const unit_tie_domain_t own_loader = {&resource_unit_u::descriptor, false,
                                      [](const string&) { return loaded_by_domain; }};

// The rows "model" and "loaded" lie at the same offset, so they are two names for one tie and
// differ in their domain alone. The tests pick rows by index, so their order must stay.
const unit_attribute_t tied_u::attributes[] = {
    {&tied_u::descriptor, UNIT_ATTRIBUTE_OFFSET(tied_u, model), UAT_RESOURCE_TIE, &any_resource,
     "model"},
    {&tied_u::descriptor, UNIT_ATTRIBUTE_OFFSET(tied_u, parts), UAT_RESOURCE_TIE_ARRAY,
     &any_resource, "parts"},
    {&tied_u::descriptor, UNIT_ATTRIBUTE_OFFSET(tied_u, model), UAT_RESOURCE_TIE, &own_loader,
     "loaded"},
    {&tied_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t tied_u::descriptor =
    unit_describe("tied", "tied_u", &unit_create<tied_u>, &unit_t::descriptor, tied_u::attributes);

const unit_attribute_t* const model = &tied_u::attributes[0];
const unit_attribute_t* const parts = &tied_u::attributes[1];

class tie_fixture : public resource_fixture {
  protected:
    void SetUp() override {
        resource_fixture::SetUp();
        // The handler is installed once the base fixture is up, and the pointer is fetched after
        // that. A test that installs another handler has to fetch it again, or tie would still
        // point at the earlier one.
        resource_unit_tie_t::install();
        tie = unit_resource_tie();
        ASSERT_NE(tie, nullptr);
        owner = static_cast<tied_u*>(mm_get_unit_system()->create_unit(&tied_u::descriptor));
        held = owner;
    }
    void TearDown() override {
        // The order is the reverse of SetUp. Destroying the unit gives up its ties through the
        // handler, so the unit must be released and flushed before the handler is deleted, and the
        // resource system goes last.
        held.reset();
        unit_flush_deferred_destroy();
        unit_resource_tie_delete();
        resource_fixture::TearDown();
    }

    // The unit of a named item of path (no data loaded).
    resource_unit_u* resource(const char* path) {
        // Asking for the unit does not count as a reference: the item stays at 0 references until
        // a tie holds it.
        return mm_get_resource(1, path, nullptr, 0)->unit.get();
    }
    std::vector<unit_base_t*> parts_of() {
        std::vector<unit_base_t*> out;
        for (const resource_tie_u& t : owner->parts)
            out.push_back(t.get());
        return out;
    }

    unit_resource_tie_t* tie = nullptr;
    tied_u* owner = nullptr;
    owner_ptr_t<tied_u> held;
};

using tie_default = tie_fixture;

TEST_F(tie_default, RefusesEveryOperationButTheNullOnes) {
    unit_resource_tie_t::install_default();
    tie = unit_resource_tie();
    // Null is accepted by these two calls even here: it passes as a resource unit, and reclaiming
    // it does nothing.
    EXPECT_TRUE(tie->is_resource_unit(nullptr));
    tie->reclaim_resource(nullptr, owner, model);

    string_heap_t name;
    unit_base_t* out = nullptr;
    uint32_t size = 0;
    array_dyn_t<unit_base_t*> all;
    struct refused_t {
        const char* message;
        std::function<void()> call;
    };
    // Some cases call the handler directly. Others reach it through destroy(), clone() or the
    // attribute functions, which shows that these pass the work on to it.
    const refused_t cases[] = {
        {"Can not support querying names of resources",
         [&] { tie->get_resource_name(name, owner); }},
        {"Can not support resource type checking", [&] { tie->is_resource_unit(owner); }},
        {"Resource tie is unable to destroy itself", [&] { owner->destroy(); }},
        {"Resource tie is unable to destroy itself", [&] { tie->destroy_array(owner, parts); }},
        {"Resource tie is unable to clone itself", [&] { owner->clone(); }},
        {"Resource tie is unable to clone itself", [&] { tie->clone_array(owner, parts, owner); }},
        {"Can not load the resource tie", [&] { tie->obtain_resource("/a.txt", owner, model); }},
        {"Can not unload the resource tie", [&] { tie->reclaim_resource(owner, owner, model); }},
        {"Can not remove element from array of resource ties",
         [&] { tie->remove_value(owner, parts, 0); }},
        {"Can not query the size of array of resource ties",
         [&] { unit_attr_get_size(owner, parts, size); }},
        {"Can not change capacity of array of resource ties",
         [&] { tie->request_capacity(owner, parts, 4); }},
        {"Can not get resource tie attribute value",
         [&] { tie->get_value_scalar(owner, model, out); }},
        {"Can not get resource tie attribute value",
         [&] { tie->get_value_element(owner, parts, 0, out); }},
        {"Can not get the resource tie array copy",
         [&] { tie->get_value_array(owner, parts, all); }},
        {"Can not set the resource tie attribute value",
         [&] { tie->set_value_scalar(owner, model, nullptr); }},
        {"Can not set the resource tie attribute value",
         [&] { tie->set_value_element(owner, parts, 0, nullptr); }},
        {"Can not append the resource tie attribute value",
         [&] { tie->append_value(owner, parts, 0, nullptr); }},
        {"Can not prepend the resource tie attribute value",
         [&] { tie->prepend_value(owner, parts, 0, nullptr); }},
    };
    for (const refused_t& c : cases) {
        SCOPED_TRACE(c.message);
        // The call dies in a child process, so the next case finds the unit and the handler
        // unchanged. In the pattern .* stands for the name of the method, and the brackets of
        // [unit] are escaped.
        EXPECT_DEATH(c.call(), std::string("unit_resource_tie_t::.*\\[unit\\] ") + c.message);
    }
    // The unit may not go while the default tie is installed.
    resource_unit_tie_t::install();
}

TEST_F(tie_default, NoHandlerAfterDelete) {
    unit_resource_tie_delete();
    EXPECT_EQ(unit_resource_tie(), nullptr);
    EXPECT_DEATH(owner->destroy(), "No resource tie is installed");
    // TearDown() destroys the owner, and that would stop the program here without a handler.
    resource_unit_tie_t::install();
}

using tie_working = tie_fixture;

TEST_F(tie_working, ObtainedResourceGoesWhenReclaimedUnstored) {
    unit_base_t* obtained = tie->obtain_resource("/a.txt", owner, model);
    ASSERT_NE(obtained, nullptr);
    c_item_t* item = static_cast<resource_unit_u*>(obtained)->item;
    EXPECT_EQ(item->references, 0u);
    EXPECT_EQ(item_count(), 1u);
    // No tie took the unit, so its item has 0 references and goes. The item pointer must not be
    // used after this.
    tie->reclaim_resource(obtained, owner, model);
    EXPECT_EQ(item_count(), 0u);

    // Stored, it stays while the tie holds it.
    obtained = tie->obtain_resource("/a.txt", owner, model);
    ASSERT_TRUE(unit_attr_set_scalar(owner, model, obtained));
    // The same call now changes nothing, because the tie in model holds one reference.
    tie->reclaim_resource(obtained, owner, model);
    EXPECT_EQ(item_count(), 1u);
    EXPECT_EQ(owner->model.get(), obtained);

    string_heap_t name;
    EXPECT_TRUE(tie->get_resource_name(name, obtained));
    EXPECT_STREQ(name.c_str(), "/a.txt");

    // A domain's loader is asked instead of the resource manager.
    loaded_by_domain = obtained;
    // Row 2 is the attribute with its own loader. The item count stays at 1, so no item was made
    // for /other.txt.
    EXPECT_EQ(tie->obtain_resource("/other.txt", owner, &tied_u::attributes[2]), obtained);
    EXPECT_EQ(item_count(), 1u);
}

TEST_F(tie_working, SettingTheHeldUnitAgainKeepsTheCount) {
    resource_unit_u* r = resource("/a.txt");
    ASSERT_TRUE(unit_attr_set_scalar(owner, model, r));
    // Releasing the old unit before counting the new one would take the count from 1 to 0, and an
    // item without data goes at that point, although it is the very unit being stored.
    ASSERT_TRUE(unit_attr_set_scalar(owner, model, r));
    EXPECT_EQ(r->item->references, 1u);
    unit_base_t* out = nullptr;
    EXPECT_TRUE(unit_attr_get_scalar(owner, model, out));
    EXPECT_EQ(out, r);

    // A proxy has no item to count on: it is not stored.
    unit_base_t* proxy = mm_get_unit_system()->create_unit(&unit_proxy_u::descriptor);
    EXPECT_FALSE(tie->set_value_scalar(owner, model, proxy));
    EXPECT_EQ(owner->model.get(), r);
    // The refused proxy still belongs to the test, which has to delete it.
    unit_delete(proxy, nullptr);

    ASSERT_TRUE(unit_attr_set_scalar(owner, model, nullptr));
    EXPECT_EQ(item_count(), 0u) << "the item without data went with its last reference";
}

TEST_F(tie_working, ArrayEditsKeepEveryItemCounted) {
    resource_unit_u* a = resource("/a.txt");
    resource_unit_u* b = resource("/b.txt");
    resource_unit_u* c = resource("/c.txt");
    resource_unit_u* d = resource("/d.txt");
    EXPECT_FALSE(tie->remove_value(owner, parts, 0xFFFFFFFF)) << "empty array";

    ASSERT_TRUE(unit_attr_append(owner, parts, a));
    // The index 0xFFFFFFFF stands for the last element. From {a} this gives {a, b}; appending c
    // after index 0 gives {a, c, b}, and index 3 is refused as there are just three elements.
    ASSERT_TRUE(tie->append_value(owner, parts, 0xFFFFFFFF, b));
    EXPECT_TRUE(tie->append_value(owner, parts, 0, c));
    EXPECT_FALSE(tie->append_value(owner, parts, 3, d));
    // A refused value stays with the caller, who may still reclaim it.
    EXPECT_EQ(item_count(), 4u);
    EXPECT_EQ(d->item->references, 0u);
    EXPECT_EQ(parts_of(), (std::vector<unit_base_t*>{a, c, b}));
    // Gives {d, a, c, b}. Index 4 equals the count and is refused by both calls that use it, while
    // setting index 3 replaces b by a.
    EXPECT_TRUE(tie->prepend_value(owner, parts, 0, d));
    EXPECT_FALSE(tie->prepend_value(owner, parts, 4, a));
    EXPECT_TRUE(tie->set_value_element(owner, parts, 3, a));
    EXPECT_FALSE(tie->set_value_element(owner, parts, 4, a));
    EXPECT_EQ(parts_of(), (std::vector<unit_base_t*>{d, a, c, a}));
    EXPECT_EQ(a->item->references, 2u);
    EXPECT_EQ(item_count(), 3u) << "b went when its only tie was overwritten";

    array_dyn_t<unit_base_t*> all;
    EXPECT_TRUE(tie->get_value_array(owner, parts, all));
    EXPECT_EQ(std::vector<unit_base_t*>(all.begin(), all.end()), parts_of());
    unit_base_t* out = nullptr;
    EXPECT_TRUE(unit_attr_get_element(owner, parts, 2, out));
    EXPECT_EQ(out, c);
    EXPECT_FALSE(tie->get_value_element(owner, parts, 4, out));

    // Removes the last element, the second a, so its item drops from 2 references to 1. Removing
    // index 0 later takes away the one tie to d, which leaves the items of a and c.
    EXPECT_TRUE(tie->remove_value(owner, parts, 0xFFFFFFFF));
    EXPECT_EQ(parts_of(), (std::vector<unit_base_t*>{d, a, c}));
    EXPECT_FALSE(tie->remove_value(owner, parts, 3));
    EXPECT_TRUE(tie->remove_value(owner, parts, 0));
    EXPECT_EQ(parts_of(), (std::vector<unit_base_t*>{a, c}));
    EXPECT_EQ(a->item->references, 1u);
    EXPECT_EQ(item_count(), 2u);

    // The answer is true even when the array cannot grow that far.
    EXPECT_TRUE(unit_attr_request_capacity(owner, parts, 0xFFFFFFFF));
    uint32_t size = 0;
    EXPECT_TRUE(unit_attr_get_size(owner, parts, size));
    EXPECT_EQ(size, 2u);
}

TEST_F(tie_working, CloneAndDestroyCountOnTheItems) {
    resource_unit_u* a = resource("/a.txt");
    resource_unit_u* b = resource("/b.txt");
    ASSERT_TRUE(unit_attr_set_scalar(owner, model, a));
    ASSERT_TRUE(unit_attr_append(owner, parts, a));
    ASSERT_TRUE(unit_attr_append(owner, parts, b));
    EXPECT_EQ(a->item->references, 2u);

    owner_ptr_t<unit_base_t> copy(owner->clone());
    ASSERT_NE(copy.get(), nullptr);
    auto* twin = static_cast<tied_u*>(copy.get());
    EXPECT_EQ(twin->model.get(), a);
    EXPECT_EQ(twin->parts.count(), 2u);
    // The clone holds the same units and not copies of them, so its ties add to the counts: a goes
    // from 2 to 4 with model and parts, b from 1 to 2.
    EXPECT_EQ(a->item->references, 4u);
    EXPECT_EQ(b->item->references, 2u);

    copy.reset();
    EXPECT_EQ(a->item->references, 2u);
    // The object itself stays in memory because held owns it, so parts can still be read on the
    // next line.
    owner->destroy();
    EXPECT_EQ(owner->parts.count(), 0u);
    EXPECT_EQ(item_count(), 0u);
}

} // namespace
} // namespace kelvo
