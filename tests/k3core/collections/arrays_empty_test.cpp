// The elements grow_by and resize add are in their empty state; for placements that is the
// identity rotation.
#include "k3core/collections/arrays/arrays_dyn_impl.h"
#include "k3core/collections/arrays/arrays_local_impl.h"
#include "kernel/math/math_types.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

void expect_identity(const placement_t& p) {
    EXPECT_EQ(p.position.x, 0.0f);
    EXPECT_EQ(p.position.y, 0.0f);
    EXPECT_EQ(p.position.z, 0.0f);
    EXPECT_EQ(p.orientation.w, 1.0f);
    EXPECT_EQ(p.orientation.x, 0.0f);
    EXPECT_EQ(p.orientation.y, 0.0f);
    EXPECT_EQ(p.orientation.z, 0.0f);
}

TEST(ArraysEmptyTest, AddedPlacementsAreTheIdentity) {
    array_dyn_t<placement_t> dyn;
    ASSERT_TRUE(dyn.grow_by(2));
    ASSERT_TRUE(dyn.resize(5));
    array_local_t<placement_t, 4> local;
    ASSERT_TRUE(local.resize(3));
    for (const array_t<placement_t>* a :
         {static_cast<array_t<placement_t>*>(&dyn), static_cast<array_t<placement_t>*>(&local)}) {
        for (const placement_t& p : *a) {
            expect_identity(p);
        }
    }
}

} // namespace
} // namespace kelvo
