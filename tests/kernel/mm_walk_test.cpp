// The item-wide operations of the memory manager when acting on one item releases another one
// of the same bucket: through an alias, or through a resource tie its unit drops on unload.
#include "resource_test_fixture.h"
#include "units/tie/resource_tie.h"

#include <gtest/gtest.h>

#include <functional>

namespace kelvo {
namespace {

// A resource whose data is made in the pool and which holds a tie it drops with its data, as a
// material drops its textures.
class tying_u : public resource_unit_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit tying_u(unit_system_t* system) : resource_unit_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    bool load() override {
        if (!item->alloc_data(16))
            return false;
        item->unfix_data();
        return true;
    }
    void unload() override {
        tie.reset();
        resource_unit_u::unload();
    }

    resource_tie_u tie;
};
const unit_attribute_t tying_u::attributes[] = {{&tying_u::descriptor, 0, UAT_END, nullptr, ""}};
const unit_descriptor_t tying_u::descriptor = unit_describe(
    "tying", "tying_u", &unit_create<tying_u>, &resource_unit_u::descriptor, tying_u::attributes);

tying_u* unit_of(c_item_t* item) {
    return static_cast<tying_u*>(item->unit.get());
}

using mm_walk = resource_fixture;

// Four unreferenced anonymous items, which share one bucket in order of creation: the first
// holds the only reference on the second (and in a chain the second the only one on the third),
// so acting on the first releases the walk's next item, and maybe the one after. Every
// operation must still go on to the last.
TEST_F(mm_walk, ReleasesOfTheNextItemsDoNotDerailTheWalk) {
    using operation_t = std::function<void(memory_manager_t&)>;
    const operation_t flush = [](memory_manager_t& m) { m.flush_unused(nullptr); };
    const operation_t unload = [](memory_manager_t& m) { m.unload_all(nullptr); };
    const operation_t destroy_empty = [](memory_manager_t& m) { m.destroy_empty(nullptr); };
    struct walk_case_t {
        const char* what;
        operation_t operation;
        bool tie;   // held by a tie in the holder's unit (dropped with its data), else as alias
        bool chain; // the second holds the third the same way
    };
    const walk_case_t cases[] = {
        {"flush, alias", flush, false, false},
        {"flush, tie", flush, true, false},
        {"flush, chain of ties", flush, true, true},
        {"unload all, alias", unload, false, false},
        {"unload all, chain of ties", unload, true, true},
        {"destroy empty, alias", destroy_empty, false, false},
        {"destroy empty, chain of aliases", destroy_empty, false, true},
    };
    for (const walk_case_t& c : cases) {
        SCOPED_TRACE(c.what);
        c_item_t* items[4];
        for (c_item_t*& item : items) {
            item = mm_get_resource(MM_GET_ANONYMOUS, "", &tying_u::descriptor, 0);
            ASSERT_NE(item, nullptr);
            // Ties are dropped with the data: those items need some.
            if (c.tie) {
                ASSERT_TRUE(item->make_valid());
            }
        }
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(items[i]->bucket_next, items[i + 1]);
        for (int holder = 0; holder < (c.chain ? 2 : 1); ++holder) {
            if (c.tie)
                unit_of(items[holder])->tie = unit_of(items[holder + 1]);
            else
                items[holder]->set_alias(items[holder + 1]);
        }

        c.operation(manager());
        EXPECT_EQ(item_count(), 0u);
        EXPECT_EQ(manager().walks, nullptr);
        EXPECT_EQ(manager().lru_head, nullptr);
    }
}

} // namespace
} // namespace kelvo
