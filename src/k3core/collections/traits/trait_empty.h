// The empty state of an element that grow_by and resize construct: value-initialised (0 for
// numbers and pointers, the empty string, the empty token), except the placement, whose empty
// state is the identity (position 0, rotation w = 1).
#pragma once

#include "kernel/math/math_types.h"

#include <new>

namespace kelvo {

template <typename T>
struct empty_trait_t {
    static void construct(T* slot) { ::new (static_cast<void*>(slot)) T(); }
};

template <>
struct empty_trait_t<placement_t> {
    static void construct(placement_t* slot) {
        ::new (static_cast<void*>(slot)) placement_t{{0.0f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}};
    }
};

} // namespace kelvo
