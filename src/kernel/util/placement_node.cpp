/*
 * Keeps a tree of placements in which every change only marks caches as outdated and the work is
 * done on request. The state climbs from outdated to world valid to matrix valid, and any change
 * drops it back for the whole subtree. Updating a node updates its ancestors first, so a node with
 * a valid world never sits below an outdated one. Children form a singly linked list through their
 * sibling pointers.
 */
#include "kernel/util/placement_node.h"

#include "kernel/assert.h"
#include "kernel/math/matrix.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"

namespace kelvo {

namespace {

constexpr placement_t IDENTITY_PLACEMENT = {{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}};

} // namespace

placement_node_t::placement_node_t() : world_(IDENTITY_PLACEMENT), local_(IDENTITY_PLACEMENT) {
    world_matrix_.set_diagonal(1.0f);
}

placement_node_t::~placement_node_t() {
    unlink_all();
}

void placement_node_t::detach_from_parent() {
    if (parent_ == nullptr) {
        return;
    }
    // Walks the links themselves rather than the nodes, so removing the first child needs no
    // separate case.
    placement_node_t** link = &parent_->first_child_;
    while (*link != this) {
        link = &(*link)->next_sibling_;
    }
    *link = next_sibling_;
    next_sibling_ = nullptr;
    parent_ = nullptr;
}

void placement_node_t::set_parent(placement_node_t* parent) {
    // A cycle would make the upward recursion in update_world endless.
    for (const placement_node_t* p = parent; p != nullptr; p = p->parent_) {
        K_ASSERT(p != this,
                 "Bad argument: a node cannot be placed under itself or its descendant.");
    }
    // Comes before the early return, so naming the same parent again still outdates the subtree.
    invalidate();
    if (parent == parent_) {
        return;
    }
    detach_from_parent();
    if (parent != nullptr) {
        parent_ = parent;
        next_sibling_ = parent->first_child_;
        parent->first_child_ = this;
    }
}

void placement_node_t::set_local(const placement_t& local) {
    local_ = local;
    invalidate();
}

void placement_node_t::set_world(const placement_t& world) {
    if (parent_ == nullptr) {
        set_local(world);
        return;
    }
    parent_->update_world();
    // The conjugate undoes the rotation only for a unit quaternion, so the parent's orientation
    // must be normalised.
    const quat_t parent_inverse = quat_conjugate(parent_->world_.orientation);
    placement_t local;
    local.orientation = parent_inverse;
    quat_mul_assign(local.orientation, world.orientation);
    local.position = quat_rotate_vec3(world.position - parent_->world_.position, parent_inverse);
    set_local(local);
}

void placement_node_t::update_world() {
    if (state_ != WORLD_OUTDATED) {
        return;
    }
    if (parent_ == nullptr) {
        world_ = local_;
    } else {
        parent_->update_world();
        const placement_t& up = parent_->world_;
        world_.orientation = up.orientation;
        quat_mul_assign(world_.orientation, local_.orientation);
        // Under an unrotated parent at x = 10, a local x of 2 gives a world x of 12.
        world_.position = up.position + quat_rotate_vec3(local_.position, up.orientation);
    }
    state_ = WORLD_VALID;
}

const mat4_t& placement_node_t::get_world_matrix() {
    if (state_ != WORLD_MATRIX_VALID) {
        update_world();
        world_matrix_ = placement_matrix(world_);
        state_ = WORLD_MATRIX_VALID;
    }
    return world_matrix_;
}

void placement_node_t::invalidate() {
    state_ = WORLD_OUTDATED;
    for (placement_node_t* child = first_child_; child != nullptr; child = child->next_sibling_) {
        // An outdated child can be skipped because its descendants are already outdated.
        if (child->state_ != WORLD_OUTDATED) {
            child->invalidate();
        }
    }
}

void placement_node_t::unlink_all() {
    // Must run while the children are still linked, since it reaches them through first_child_.
    invalidate();
    detach_from_parent();
    while (first_child_ != nullptr) {
        placement_node_t* child = first_child_;
        first_child_ = child->next_sibling_;
        child->parent_ = nullptr;
        child->next_sibling_ = nullptr;
    }
}

} // namespace kelvo
