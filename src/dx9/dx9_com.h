// A counted reference to a Direct3D interface: taking a pointer adds a reference, reset and
// destruction release it. Interfaces made by a creating call (which hands out a reference of
// its own) are received through `receive`, which takes that reference over.
#pragma once

#include <d3d9.h>

#include <utility>

namespace kelvo::dx9 {

template <class T>
class com_pointer_t {
public:
    com_pointer_t() = default;
    com_pointer_t(T* pointer) : p(pointer) { add_ref(); }
    com_pointer_t(const com_pointer_t& other) : p(other.p) { add_ref(); }
    com_pointer_t(com_pointer_t&& other) noexcept : p(std::exchange(other.p, nullptr)) {}
    ~com_pointer_t() { reset(); }

    com_pointer_t& operator=(T* pointer) {
        if (pointer)
            pointer->AddRef();
        reset();
        p = pointer;
        return *this;
    }
    com_pointer_t& operator=(const com_pointer_t& other) { return *this = other.p; }
    com_pointer_t& operator=(com_pointer_t&& other) noexcept {
        if (this != &other) {
            reset();
            p = std::exchange(other.p, nullptr);
        }
        return *this;
    }

    void reset() {
        if (T* old = std::exchange(p, nullptr))
            old->Release();
    }
    // Releases what is held and answers the slot a creating call writes its new reference to.
    T** receive() {
        reset();
        return &p;
    }

    T* get() const { return p; }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }

private:
    void add_ref() {
        if (p)
            p->AddRef();
    }

    T* p = nullptr;
};

} // namespace kelvo::dx9
