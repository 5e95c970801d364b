// array_local_t<T, N>: an array whose N element slots are stored inside the object. It never
// grows: an insert into a full array returns null and keeps the elements.
#pragma once

#include "k3core/collections/arrays/arrays_base_impl.h"
#include "kernel/assert.h"

#include <cstdint>

namespace kelvo {

template <typename T, uint32_t N>
class array_local_t : public array_t<T> {
    static_assert(N > 0, "an array_local_t needs at least one slot");

  public:
    array_local_t() { this->data_ = reinterpret_cast<T*>(storage_); }
    array_local_t(const array_local_t& other) : array_local_t() { *this = other; }
    ~array_local_t() override { this->clear(); }

    // Replaces the elements by copies of rhs's. More elements than N is a broken rule: the
    // program stops.
    array_local_t& operator=(const array_t<T>& rhs) {
        if (&rhs == this) {
            return *this;
        }
        this->clear();
        if (!this->request_room(rhs.count())) {
            K_FATAL("Failed to allocate enough elements to accommodate elements of rhs array.");
        }
        for (const T& element : rhs) {
            copy_trait_t<T>::array_append_copy(this->data_ + this->count_, element);
            ++this->count_;
        }
        return *this;
    }
    array_local_t& operator=(const array_local_t& rhs) {
        return *this = static_cast<const array_t<T>&>(rhs);
    }

    uint32_t capacity() const override { return N; }

  private:
    alignas(T) unsigned char storage_[sizeof(T) * N];
};

} // namespace kelvo
