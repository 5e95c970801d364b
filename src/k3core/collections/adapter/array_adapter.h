// array_adapter_t: a bounds-checked read/write view of count elements of type T laid out every
// stride bytes in memory the adapter does not own (vertex data read in place). The memory must
// outlive the view and hold a T at every base + i * stride.
#pragma once

#include "kernel/assert.h"

#include <cstddef>
#include <cstdint>

namespace kelvo {

template <typename T>
struct array_adapter_t {
    array_adapter_t() = default;
    array_adapter_t(void* base, uint32_t stride, uint32_t count)
        : base(static_cast<uint8_t*>(base)), stride(stride), count(count) {}

    T& operator[](uint32_t i) const {
        K_ASSERT(i < count, "Index outside array adapter boundaries.");
        // The offset in size_t: i * stride may pass 32 bits.
        return *reinterpret_cast<T*>(base + size_t(i) * stride);
    }

    uint8_t* base = nullptr;
    uint32_t stride = 0;
    uint32_t count = 0;
};

} // namespace kelvo
