// A hierarchy of placements whose world transforms are computed on demand and cached. A node
// does not own its parent or children; destroying a node detaches it from both (its children
// keep their local placements and become roots).
#pragma once

#include "kernel/math/math_types.h"

#include <cstdint>

namespace kelvo {

class placement_node_t {
  public:
    enum state_t : int32_t {
        WORLD_OUTDATED = 0,
        WORLD_VALID = 1,
        WORLD_MATRIX_VALID = 2,
    };

    // Identity world and local placements, no parent or children, world valid.
    placement_node_t();
    ~placement_node_t();
    placement_node_t(const placement_node_t&) = delete;
    placement_node_t& operator=(const placement_node_t&) = delete;

    // Marks this subtree out of date; when the parent changes the node moves to the front of the
    // new parent's children. A parent inside this subtree is a fatal error.
    void set_parent(placement_node_t* parent);
    // Relative to the parent; marks this subtree out of date.
    void set_local(const placement_t& local);
    // Stores the local placement that gives this world placement under the current parent.
    void set_world(const placement_t& world);
    // Brings the world placement up to date, parents first.
    void update_world();
    // The cached world matrix (rotate, then translate), rebuilt when out of date.
    const mat4_t& get_world_matrix();
    // Marks this node and every descendant up to the first already outdated one out of date.
    void invalidate();
    // Leaves the parent and detaches every child.
    void unlink_all();

    // The cached world placement: call update_world first when it may be out of date.
    const placement_t& world() const { return world_; }
    const placement_t& local() const { return local_; }
    placement_node_t* parent() const { return parent_; }
    placement_node_t* first_child() const { return first_child_; }
    placement_node_t* next_sibling() const { return next_sibling_; }
    int32_t state() const { return state_; }

  private:
    void detach_from_parent();

    placement_t world_;
    placement_t local_;
    placement_node_t* parent_ = nullptr;
    placement_node_t* first_child_ = nullptr;
    placement_node_t* next_sibling_ = nullptr;
    int32_t state_ = WORLD_VALID;
    mat4_t world_matrix_;
};

} // namespace kelvo
