// array_t: the interface of the engine's arrays. The storage belongs to the derived class
// (array_dyn_t on the heap, array_local_t inside the object); code that only reads or edits an
// array works through this interface.
//
// Contracts:
// - The array owns its elements. Removing, shrinking, clearing or destroying it destroys the
//   affected elements; growing the storage moves them (C++ move), so element addresses are valid
//   only until the next insert or shrink_to_fit.
// - Every index and pointer argument is checked; a broken bound is a fatal assertion.
// - Running out of room is an ordinary failure: inserting members return null, the others false,
//   and the array stays as it was.
// - Copying members go through copy_trait_t<T>: on a type that must not be copied they stop the
//   program ("Attempt to copy an uncopyable object.").
// - Inserting members may take a value that is itself an element of this array.
#pragma once

#include "k3core/collections/traits/trait_copy.h"
#include "k3core/collections/traits/trait_empty.h"
#include "kernel/assert.h"

#include <concepts>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace kelvo {

// Pointer arguments that name an element. A separate overload set keeps a literal 0 an index.
template <typename P, typename T>
concept array_slot_ptr = std::is_pointer_v<P> && std::is_convertible_v<P, const T*>;

template <typename T>
class array_t {
  public:
    array_t(const array_t&) = delete;
    array_t& operator=(const array_t&) = delete;

    virtual ~array_t() = default;
    // Lowers the capacity to count where the storage can shrink; nothing changes when it cannot.
    virtual void shrink_to_fit() {}
    // Number of elements the storage holds.
    virtual uint32_t capacity() const = 0;
    // Makes the storage hold at least n elements. The base never grows.
    virtual bool request_capacity(uint32_t n) { return n <= capacity(); }
    // Makes room for n more elements; false when count + n does not fit 32 bits.
    virtual bool request_room(uint32_t n) {
        if (n == 0) {
            return true;
        }
        const uint64_t wanted = uint64_t(count_) + n;
        return wanted <= UINT32_MAX && request_capacity(uint32_t(wanted));
    }
    // The one entry every inserting member calls.
    virtual bool ensure_room(uint32_t n) { return request_room(n); }

    T* data() { return data_; }
    const T* data() const { return data_; }
    uint32_t count() const { return count_; }
    T* begin() { return data_; }
    T* end() { return data_ + count_; }
    const T* begin() const { return data_; }
    const T* end() const { return data_ + count_; }

    T& operator[](uint32_t i) {
        K_ASSERT(i < count_, "Index outside array boundaries.");
        return data_[i];
    }
    const T& operator[](uint32_t i) const {
        K_ASSERT(i < count_, "Index outside array boundaries.");
        return data_[i];
    }
    T* element_at(uint32_t i) {
        K_ASSERT(i < count_, "Index outside array boundaries.");
        return data_ + i;
    }
    const T* element_at(uint32_t i) const {
        K_ASSERT(i < count_, "Index outside array boundaries.");
        return data_ + i;
    }
    uint32_t index_of(const T* it) const {
        K_ASSERT(holds(it), "Iterator outside array boundaries.");
        return uint32_t(it - data_);
    }

    // Store into the existing element i (or the element slot points at) and return it. V may
    // differ from T where T accepts it.
    template <typename V>
    T* copy_in(uint32_t i, const V& v) {
        K_ASSERT(i < count_, "Index outside array boundaries.");
        copy_trait_t<T>::array_copy_in(data_[i], v);
        return data_ + i;
    }
    template <typename V>
    T* move_in(uint32_t i, V&& v) {
        K_ASSERT(i < count_, "Index outside array boundaries.");
        data_[i] = std::move(v);
        return data_ + i;
    }
    template <array_slot_ptr<T> P, typename V>
    T* copy_in(P slot, const V& v) {
        K_ASSERT(holds(slot), "Iterator outside array boundaries.");
        T* at = data_ + (slot - data_);
        copy_trait_t<T>::array_copy_in(*at, v);
        return at;
    }
    template <array_slot_ptr<T> P, typename V>
    T* move_in(P slot, V&& v) {
        K_ASSERT(holds(slot), "Iterator outside array boundaries.");
        T* at = data_ + (slot - data_);
        *at = std::move(v);
        return at;
    }

    // Insert v after element i (i = 0xFFFFFFFF inserts at the front) and return the new element;
    // null when no room could be had. The moving forms move from v also when it is an lvalue.
    template <typename V>
    T* append_copy(uint32_t i, const V& v) {
        K_ASSERT(i == 0xFFFFFFFF || i < count_, "Cannot append to array at given index.");
        return insert_copy(i == 0xFFFFFFFF ? 0 : i + 1, v);
    }
    template <typename V>
    T* append_move(uint32_t i, V&& v) {
        K_ASSERT(i == 0xFFFFFFFF || i < count_, "Cannot append to array at given index.");
        return insert_move(i == 0xFFFFFFFF ? 0 : i + 1, v);
    }
    // Inserts after *it; it = data() - 1 inserts at the front.
    template <array_slot_ptr<T> P, typename V>
    T* append_move(P it, V&& v) {
        const int64_t at = slot_offset(it);
        K_ASSERT(at >= -1 && at < int64_t(count_), "Cannot append to array at given iterator.");
        return insert_move(uint32_t(at + 1), v);
    }

    // Insert v at position i (i = count appends) and return the new element; null when no room
    // could be had.
    template <typename V>
    T* prepend_copy(uint32_t i, const V& v) {
        K_ASSERT(i <= count_, "Cannot prepend to array at given index.");
        return insert_copy(i, v);
    }
    template <typename V>
    T* prepend_move(uint32_t i, V&& v) {
        K_ASSERT(i <= count_, "Cannot prepend to array at given index.");
        return insert_move(i, v);
    }

    // Removes element i, moving the later ones down, and returns the element before it (data() - 1
    // for i = 0): a loop that advances its pointer after a removal continues with the element that
    // took the removed one's place.
    T* remove(uint32_t i) {
        K_ASSERT(i < count_, "Index outside array boundaries.");
        return remove_at(i);
    }
    template <array_slot_ptr<T> P>
    T* remove(P it) {
        K_ASSERT(holds(it), "Iterator outside array boundaries.");
        return remove_at(uint32_t(it - data_));
    }

    // Removes, in one stable pass, the elements base + indices[0 .. n), which must ascend strictly.
    void _remove_subset(uint32_t n, const uint32_t* indices, uint32_t base) {
        if (n == 0) {
            return;
        }
        // Every index is checked, not only the last: an unordered list would drop wrong elements.
        uint64_t previous = 0;
        for (uint32_t k = 0; k < n; ++k) {
            const uint64_t at = uint64_t(base) + indices[k];
            K_ASSERT(at < count_ && (k == 0 || at > previous), "Index outside array boundaries.");
            previous = at;
        }
        uint32_t write = base + indices[0];
        uint32_t next = 1;
        for (uint32_t read = write + 1; read < count_; ++read) {
            if (next < n && base + indices[next] == read) {
                ++next;
                continue;
            }
            data_[write++] = std::move(data_[read]);
        }
        destroy_from(write);
    }

    // Appends copies of every element of other (which may be this array); false, nothing
    // appended, when the room cannot be had.
    bool append_block_copy(const array_t& other) {
        const uint32_t n = other.count_;
        if (!ensure_room(n)) {
            return false;
        }
        for (uint32_t k = 0; k < n; ++k) {
            copy_trait_t<T>::array_append_copy(data_ + count_, other.data_[k]);
            ++count_;
        }
        return true;
    }
    void append_block_copy_or_abort(const array_t& other) {
        if (!append_block_copy(other)) {
            K_FATAL("Failed to append_block_copy array.");
        }
    }

    // Adds n elements in their empty state (empty_trait_t: 0, null, empty, the identity
    // placement); false, nothing added, without room.
    bool grow_by(uint32_t n) {
        if (!ensure_room(n)) {
            return false;
        }
        for (uint32_t k = 0; k < n; ++k) {
            empty_trait_t<T>::construct(data_ + count_);
            ++count_;
        }
        return true;
    }
    bool append_null(uint32_t n) requires std::is_constructible_v<T, std::nullptr_t> {
        return grow_by(n);
    }
    // Shrinks by destroying the elements beyond n, or grows with grow_by. False when growing
    // failed; count then stays as it was.
    bool resize(uint32_t n) {
        if (n <= count_) {
            destroy_from(n);
            return true;
        }
        return grow_by(n - count_);
    }
    // Destroys every element, last first; the storage is kept.
    void clear() { destroy_from(0); }

  protected:
    array_t() = default;

    // Destroys the elements from the last down to index n and sets count to n.
    void destroy_from(uint32_t n) {
        if constexpr (!std::is_trivially_destructible_v<T>) {
            while (count_ > n) {
                --count_;
                data_[count_].~T();
            }
        }
        count_ = n;
    }

    T* data_ = nullptr;
    uint32_t count_ = 0;

  private:
    // Element offset of p from data_, or INT64_MIN when p is not on an element boundary.
    int64_t slot_offset(const T* p) const {
        const auto bytes =
            int64_t(reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(data_));
        if (bytes % int64_t(sizeof(T)) != 0) {
            return INT64_MIN;
        }
        return bytes / int64_t(sizeof(T));
    }
    bool holds(const T* p) const {
        const int64_t at = slot_offset(p);
        return at >= 0 && at < int64_t(count_);
    }

    // Turns position p into a raw slot: after ensure_room (1) the elements from p on move up one
    // place and count grows by one. src, when it points at an element of this array, is
    // re-pointed at that element's new place. False, array unchanged, without room.
    template <typename S>
    bool open_slot(uint32_t p, S*& src) {
        int64_t alias = -1;
        if constexpr (std::is_same_v<std::remove_cv_t<S>, T>) {
            if (holds(src)) {
                alias = slot_offset(src);
            }
        }
        if (!ensure_room(1)) {
            return false;
        }
        if (p < count_) {
            ::new (static_cast<void*>(data_ + count_)) T(std::move(data_[count_ - 1]));
            for (uint32_t k = count_ - 1; k > p; --k) {
                data_[k] = std::move(data_[k - 1]);
            }
            data_[p].~T();
        }
        ++count_;
        if constexpr (std::is_same_v<std::remove_cv_t<S>, T>) {
            if (alias >= 0) {
                src = data_ + alias + (alias >= int64_t(p) ? 1 : 0);
            }
        }
        return true;
    }
    template <typename V>
    T* insert_copy(uint32_t p, const V& v) {
        const V* src = std::addressof(v);
        if (!open_slot(p, src)) {
            return nullptr;
        }
        copy_trait_t<T>::array_append_copy(data_ + p, *src);
        return data_ + p;
    }
    template <typename V>
    T* insert_move(uint32_t p, V& v) {
        V* src = std::addressof(v);
        if (!open_slot(p, src)) {
            return nullptr;
        }
        ::new (static_cast<void*>(data_ + p)) T(std::move(*src));
        return data_ + p;
    }
    T* remove_at(uint32_t i) {
        for (uint32_t k = i; k + 1 < count_; ++k) {
            data_[k] = std::move(data_[k + 1]);
        }
        destroy_from(count_ - 1);
        return data_ + (int64_t(i) - 1);
    }
};

} // namespace kelvo
