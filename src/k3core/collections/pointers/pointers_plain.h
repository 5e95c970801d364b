// plain_ptr_t: a raw pointer to a unit that holds no reference and owns nothing. The unit must
// outlive every use; assigning it into a counted unit pointer takes a reference there.
#pragma once

#include <cstddef>

namespace kelvo {

template <typename U>
class plain_ptr_t {
  public:
    plain_ptr_t() = default;
    plain_ptr_t(std::nullptr_t) {}
    plain_ptr_t(U* unit) : unit_(unit) {}

    U* get() const { return unit_; }
    U* operator->() const { return unit_; }
    U& operator*() const { return *unit_; }
    explicit operator bool() const { return unit_ != nullptr; }
    friend bool operator==(plain_ptr_t a, plain_ptr_t b) { return a.unit_ == b.unit_; }

  private:
    U* unit_ = nullptr;
};

} // namespace kelvo
