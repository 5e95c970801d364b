// array_dyn_t: an array whose elements live in one heap block that the array owns. Growth takes
// the capacity c to 2c + 2 until it holds the request (0 -> 2 -> 6 -> 14 -> 30 ...); the capacity
// only goes down through shrink_to_fit. Allocation never throws: a block that cannot be had, or a
// capacity beyond 32 bits or the address space, makes request_capacity false with the array
// unchanged.
#pragma once

#include "k3core/collections/arrays/arrays_base_impl.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace kelvo {

template <typename T>
class array_dyn_t : public array_t<T> {
  public:
    array_dyn_t() = default;
    // Copies stop the program when the elements cannot be had ("Failed to append_block_copy
    // array.").
    array_dyn_t(const array_dyn_t& other) : array_t<T>() {
        this->append_block_copy_or_abort(other);
    }
    array_dyn_t(array_dyn_t&& other) noexcept : array_t<T>() { take(other); }
    ~array_dyn_t() override {
        this->clear();
        release(this->data_);
    }

    array_dyn_t& operator=(const array_t<T>& other) {
        if (&other != this) {
            this->clear();
            this->append_block_copy_or_abort(other);
        }
        return *this;
    }
    array_dyn_t& operator=(const array_dyn_t& other) {
        return *this = static_cast<const array_t<T>&>(other);
    }
    array_dyn_t& operator=(array_dyn_t&& other) noexcept {
        if (&other != this) {
            this->clear();
            release(this->data_);
            take(other);
        }
        return *this;
    }

    // Moves the elements into a block of exactly count elements; an empty array frees its block.
    void shrink_to_fit() override {
        if (this->count_ == capacity_) {
            return;
        }
        if (this->count_ == 0) {
            release(std::exchange(this->data_, nullptr));
            capacity_ = 0;
            return;
        }
        if (T* block = allocate(this->count_)) {
            move_to(block, this->count_);
        }
    }
    uint32_t capacity() const override { return capacity_; }
    bool request_capacity(uint32_t n) override {
        if (n <= capacity_) {
            return true;
        }
        // In 64 bits: in 32, 2c + 2 wraps near 2^32 and the loop never reaches n.
        uint64_t grown = capacity_;
        while (grown < n) {
            grown = 2 * grown + 2;
        }
        if (grown > UINT32_MAX) {
            return false;
        }
        T* block = allocate(grown);
        if (!block) {
            return false;
        }
        move_to(block, uint32_t(grown));
        return true;
    }

  private:
    static constexpr bool over_aligned = alignof(T) > __STDCPP_DEFAULT_NEW_ALIGNMENT__;

    // Raw storage for n elements; null when the bytes do not fit the address space or memory.
    static T* allocate(uint64_t n) {
        if (n > uint64_t(PTRDIFF_MAX) / sizeof(T)) {
            return nullptr;
        }
        const size_t bytes = size_t(n) * sizeof(T);
        if constexpr (over_aligned) {
            return static_cast<T*>(
                ::operator new(bytes, std::align_val_t(alignof(T)), std::nothrow));
        } else {
            return static_cast<T*>(::operator new(bytes, std::nothrow));
        }
    }
    static void release(T* block) {
        if constexpr (over_aligned) {
            ::operator delete(block, std::align_val_t(alignof(T)));
        } else {
            ::operator delete(block);
        }
    }

    // Moves the live elements into block, frees the old one and adopts block.
    void move_to(T* block, uint32_t capacity) {
        T* old = this->data_;
        if constexpr (std::is_trivially_copyable_v<T>) {
            if (this->count_ != 0) {
                std::memcpy(static_cast<void*>(block), old, size_t(this->count_) * sizeof(T));
            }
        } else {
            for (uint32_t k = 0; k < this->count_; ++k) {
                ::new (static_cast<void*>(block + k)) T(std::move(old[k]));
                old[k].~T();
            }
        }
        release(old);
        this->data_ = block;
        capacity_ = capacity;
    }
    void take(array_dyn_t& other) {
        this->data_ = std::exchange(other.data_, nullptr);
        this->count_ = std::exchange(other.count_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }

    uint32_t capacity_ = 0;
};

} // namespace kelvo
