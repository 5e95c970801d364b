/*
 * Checks that a tree of placement nodes keeps its world placements consistent with the local ones.
 * The fixture links three nodes into a chain. Setting a placement only marks world values out of
 * date, and update_world or get_world_matrix brings them up to date later. The tests compare those
 * results with matrices composed directly from the local placements, and check the child and
 * sibling links after nodes are moved, unlinked or destroyed.
 */
#include "kernel/math/maths.h"
#include "kernel/util/placement_node.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

placement_t make_placement(const vec3_t& position, float angle, const vec3_t& axis) {
    return {position, quat_from_axis_angle(angle, axis)};
}

void expect_matrix(const mat4_t& a, const mat4_t& b) {
    // Streaming the index makes a failure name the element that differs. The tolerance is
    // absolute, not relative to the element's size.
    for (unsigned i = 0; i < 16; ++i) {
        EXPECT_NEAR(a[i], b[i], 1e-4f) << i;
    }
}

// root -> child -> grandchild, each with its own turn and offset.
class UtilPlacementTest : public testing::Test {
  protected:
    void SetUp() override {
        // The links are made before any local placement is set, so each set_local acts on a node
        // that is already in the chain.
        child.set_parent(&root);
        grandchild.set_parent(&child);
        root.set_local(make_placement({10, 0, 0}, 0.5f, {0, 1, 0}));
        child.set_local(make_placement({0, 2, -3}, 1.0f, {1, 0, 0}));
        grandchild.set_local(make_placement({1, 1, 1}, -0.7f, {0, 0, 1}));
    }

    // The world matrix from the local placements: grandchild first, then child, then root.
    mat4_t expected_grandchild_matrix() {
        mat4_t out;
        math_kernel.mat4_mul(out, placement_matrix(grandchild.local()),
                             placement_matrix(child.local()));
        // out is both an operand and the result here, so this step uses mat4_mul_into. A
        // replacement has to allow its output to overlap an input.
        math_kernel.mat4_mul_into(out, out, placement_matrix(root.local()));
        return out;
    }

    // Members are destroyed in reverse order: grandchild, child, then root.
    placement_node_t root;
    placement_node_t child;
    placement_node_t grandchild;
};

TEST_F(UtilPlacementTest, ReadingGrandchildUpdatesTheChain) {
    EXPECT_EQ(root.state(), placement_node_t::WORLD_OUTDATED);
    EXPECT_EQ(grandchild.state(), placement_node_t::WORLD_OUTDATED);
    expect_matrix(grandchild.get_world_matrix(), expected_grandchild_matrix());
    // Only the node whose matrix was asked for reaches WORLD_MATRIX_VALID. Its ancestors stop at
    // WORLD_VALID, because the read needed no more than their world placements.
    EXPECT_EQ(root.state(), placement_node_t::WORLD_VALID);
    EXPECT_EQ(child.state(), placement_node_t::WORLD_VALID);
    EXPECT_EQ(grandchild.state(), placement_node_t::WORLD_MATRIX_VALID);

    // Moving the root marks every descendant out of date, and the next read sees the move.
    root.set_local(make_placement({-4, 1, 0}, 2.0f, {0, 1, 1}));
    EXPECT_EQ(child.state(), placement_node_t::WORLD_OUTDATED);
    EXPECT_EQ(grandchild.state(), placement_node_t::WORLD_OUTDATED);
    expect_matrix(grandchild.get_world_matrix(), expected_grandchild_matrix());

    // A root's world placement is its local one.
    root.update_world();
    // These comparisons are exact, so a root's local values must arrive without rounding.
    EXPECT_EQ(root.world().position.x, -4.0f);
    EXPECT_EQ(root.world().orientation.w, root.local().orientation.w);
}

TEST_F(UtilPlacementTest, SetWorldUnderAParent) {
    const placement_t wanted = make_placement({3, -1, 7}, 0.3f, {1, 1, 0});
    // Nothing has been read yet, so set_world starts with outdated ancestors and must still find
    // the local placement that gives the wanted world one.
    grandchild.set_world(wanted);
    grandchild.update_world();
    const placement_t& got = grandchild.world();
    EXPECT_NEAR(got.position.x, 3.0f, 1e-4f);
    EXPECT_NEAR(got.position.y, -1.0f, 1e-4f);
    EXPECT_NEAR(got.position.z, 7.0f, 1e-4f);
    // A quaternion and its negation are the same rotation, so either may come back. With a wanted
    // w of cos(0.15), about 0.989, a result of -0.989 gives sign -1 and the comparisons use the
    // negated wanted values.
    const float sign = got.orientation.w * wanted.orientation.w < 0 ? -1.0f : 1.0f;
    EXPECT_NEAR(got.orientation.w, sign * wanted.orientation.w, 1e-5f);
    EXPECT_NEAR(got.orientation.x, sign * wanted.orientation.x, 1e-5f);
    EXPECT_NEAR(got.orientation.z, sign * wanted.orientation.z, 1e-5f);
}

TEST_F(UtilPlacementTest, ReparentingAndUnlinking) {
    placement_node_t other;
    // The newest child comes first.
    other.set_parent(&root);
    EXPECT_EQ(root.first_child(), &other);
    EXPECT_EQ(other.next_sibling(), &child);

    grandchild.set_parent(&other);
    EXPECT_EQ(child.first_child(), nullptr);
    EXPECT_EQ(other.first_child(), &grandchild);
    // other was never given a local placement and is the identity, so the expected product goes
    // straight from grandchild to root.
    expect_matrix(grandchild.get_world_matrix(), [&] {
        mat4_t out;
        math_kernel.mat4_mul(out, placement_matrix(grandchild.local()),
                             placement_matrix(root.local()));
        return out;
    }());

    // Children of an unlinked node become roots with their own local placements.
    root.unlink_all();
    EXPECT_EQ(root.first_child(), nullptr);
    EXPECT_EQ(child.parent(), nullptr);
    EXPECT_EQ(other.parent(), nullptr);
    EXPECT_EQ(other.next_sibling(), nullptr);
    child.update_world();
    // With no parent left, the world z is the child's own local -3.
    EXPECT_EQ(child.world().position.z, -3.0f);
}

TEST_F(UtilPlacementTest, DestroyedNodeDetachesFromParentAndChildren) {
    {
        // middle is the head of root's child list when this scope ends, so its destructor must
        // make child the head again.
        placement_node_t middle;
        middle.set_parent(&root);
        grandchild.set_parent(&middle);
    }
    EXPECT_EQ(root.first_child(), &child);
    EXPECT_EQ(child.next_sibling(), nullptr);
    EXPECT_EQ(grandchild.parent(), nullptr);
    grandchild.update_world();
    EXPECT_EQ(grandchild.world().position.x, 1.0f);
}

TEST_F(UtilPlacementTest, ParentInsideOwnSubtreeIsFatal) {
    // A death test runs its statement in a separate process, so this tree is unchanged for the
    // second check.
    EXPECT_DEATH(child.set_parent(&grandchild), "cannot be placed under itself or its descendant");
    EXPECT_DEATH(child.set_parent(&child), "cannot be placed under itself or its descendant");
}

// A placement given no rotation is the identity, never the zero quaternion, which turns
// nothing into a valid rotation.
TEST(Placement, MadeWithoutValuesIsTheIdentity) {
    const placement_t made[] = {placement_t{}, placement_t{{1, 2, 3}}};
    for (const placement_t& p : made) {
        // Giving only a position must not disturb the orientation's default, hence the second
        // entry.
        EXPECT_EQ(p.orientation.w, 1.0f);
        EXPECT_EQ(p.orientation.x + p.orientation.y + p.orientation.z, 0.0f);
    }
    EXPECT_EQ(made[0].position.x + made[0].position.y + made[0].position.z, 0.0f);
    EXPECT_EQ(made[1].position.z, 3.0f);
}

} // namespace
} // namespace kelvo
