// Element copy policy of the containers. copy_trait_t<T> is chosen from the type: a type that can
// be both copy-constructed and copy-assigned copies through its own copy operations; any other type
// (owning pointers and the like) gets copy_trait_t<T, 0>, whose copying operations compile but stop
// the program with a fatal assertion. Containers of move-only types therefore still instantiate;
// calling one of their copying operations is a broken rule, not a failure.
#pragma once

#include "kernel/assert.h"

#include <new>
#include <type_traits>

namespace kelvo {

template <typename T>
inline constexpr int copy_trait_default_v =
    std::is_copy_constructible_v<T>&& std::is_copy_assignable_v<T> ? 1 : 0;

template <typename T, int copyable = copy_trait_default_v<T>>
struct copy_trait_t {
    // Constructs a copy of v in the raw slot.
    template <typename V>
    static void array_append_copy(T* slot, const V& v) {
        ::new (static_cast<void*>(slot)) T(v);
    }
    // Assigns a copy of v to the live element.
    template <typename V>
    static void array_copy_in(T& slot, const V& v) {
        slot = v;
    }
};

template <typename T>
struct copy_trait_t<T, 0> {
    template <typename V>
    [[noreturn]] static void array_append_copy(T*, const V&) {
        K_FATAL("Attempt to copy an uncopyable object.");
    }
    template <typename V>
    [[noreturn]] static void array_copy_in(T&, const V&) {
        K_FATAL("Attempt to copy an uncopyable object.");
    }
};

} // namespace kelvo
