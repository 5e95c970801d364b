// auto_ptr_t: the single owner of one heap object (made with new). Resetting or destroying the
// pointer deletes the object, through its virtual destructor where the type has one. It moves (the
// source becomes null) and never copies, so containers of it use the uncopyable element policy.
#pragma once

#include <cstddef>
#include <type_traits>

namespace kelvo {

template <typename T>
class auto_ptr_t {
  public:
    auto_ptr_t() = default;
    auto_ptr_t(std::nullptr_t) {}
    explicit auto_ptr_t(T* object) : object_(object) {}
    auto_ptr_t(auto_ptr_t&& other) noexcept : object_(other.release()) {}
    template <typename U>
    requires std::is_convertible_v<U*, T*> auto_ptr_t(auto_ptr_t<U>&& other)
    noexcept : object_(other.release()) {}
    auto_ptr_t(const auto_ptr_t&) = delete;
    ~auto_ptr_t() { delete object_; }

    auto_ptr_t& operator=(auto_ptr_t&& other) noexcept {
        reset(other.release());
        return *this;
    }
    auto_ptr_t& operator=(const auto_ptr_t&) = delete;

    // Takes ownership of object and deletes the one held before (unless it is the same).
    void reset(T* object = nullptr) {
        T* old = object_;
        object_ = object;
        if (old != object) {
            delete old;
        }
    }
    // Gives up ownership without deleting; the pointer becomes null.
    T* release() {
        T* object = object_;
        object_ = nullptr;
        return object;
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

  private:
    T* object_ = nullptr;
};

} // namespace kelvo
