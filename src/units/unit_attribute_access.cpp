// The typed accessors of texts, plain values, integers and bools, and the array sizes.
#include "units/unit_attribute_access.h"
#include "units/unit_attribute_local.h"
#include "units/unit_tie_hook.h"
#include "units/unit_token.h"

namespace kelvo {
namespace {

// The value stored as S, read or written as V (integers widen by their sign).
template <typename S, typename V>
bool get_as(const unit_base_t* unit, const unit_attribute_t* attribute, V& out) {
    // S is the stored type and V the caller's, so the read takes S's own width and widens
    // afterwards. A stored int32_t of -1 reads as -1 through int64_t, and a stored uint32_t of
    // 0xFFFFFFFF reads as 4294967295 through uint64_t.
    out = V(unit_attr_value<S>(unit, attribute));
    return true;
}

// The caller must have passed the class test and matched an array code of element type S, because
// the storage is taken as an array_dyn_t<S> without another check.
template <typename S, typename V>
bool get_element_as(const unit_base_t* unit, const unit_attribute_t* attribute, uint32_t index,
                    V& out) {
    const array_dyn_t<S>& array = unit_attr_value<array_dyn_t<S>>(unit, attribute);
    // The index is unsigned, so this one comparison covers the whole range; an empty array refuses
    // index 0 too. On refusal out keeps what the caller had in it.
    if (index >= array.count()) {
        return false;
    }
    out = V(array.data()[index]);
    return true;
}

// Writes without asking the attribute's domain; a caller that wants the limits kept calls
// unit_attr_check first. In this file S is as wide as V or wider, so the conversion loses no bits.
template <typename S, typename V>
bool set_as(unit_base_t* unit, const unit_attribute_t* attribute, const V& value) {
    unit_attr_value<S>(unit, attribute) = S(value);
    return true;
}

// Stores one more element of type S, under the same precondition as get_element_as: class test and
// array code already checked.
template <typename S, typename V>
bool append_as(unit_base_t* unit, const unit_attribute_t* attribute, const V& value) {
    array_dyn_t<S>& array = unit_attr_value<array_dyn_t<S>>(unit, attribute);
    // The position given is count(), one past the last element, so with 3 elements the new one
    // goes in at index 3, behind them all. S(value) is a temporary made before the call, so a
    // value that refers into this same array is read before the array changes. A null result is
    // reported as failure.
    return array.prepend_copy(array.count(), S(value)) != nullptr;
}

// A type stored under one scalar code S and its array code S + 1.
template <typename T, unit_attr_type_t S>
struct plain_access_t {
    // The order of the && chain matters: a null attribute fails the class test, so attribute->type
    // is not read through it, and the storage is not touched until the code is known to match T.
    static bool get(const unit_base_t* unit, const unit_attribute_t* attribute, T& out) {
        return unit_attr_class_test(unit, attribute) && attribute->type == S &&
               get_as<T>(unit, attribute, out);
    }
    static bool get_element(const unit_base_t* unit, const unit_attribute_t* attribute,
                            uint32_t index, T& out) {
        // S + 1 relies on the numbering of the type codes, where an array code directly follows
        // its scalar code: float is 5 and its array 6. A code that breaks this pairing cannot use
        // this template.
        return unit_attr_class_test(unit, attribute) && attribute->type == S + 1 &&
               get_element_as<T>(unit, attribute, index, out);
    }
    static bool set(unit_base_t* unit, const unit_attribute_t* attribute, const T& value) {
        // An array attribute is refused even though its elements are of type T, since what lies at
        // its offset is an array object and not a T.
        return unit_attr_class_test(unit, attribute) && attribute->type == S &&
               set_as<T>(unit, attribute, value);
    }
    static bool append(unit_base_t* unit, const unit_attribute_t* attribute, const T& value) {
        // The mirror case of set: a single value is refused here, because treating its bytes as an
        // array_dyn_t would misread them.
        return unit_attr_class_test(unit, attribute) && attribute->type == S + 1 &&
               append_as<T>(unit, attribute, value);
    }
};

} // namespace

// Defines the four overloads that the header's accessor macro declares for a type T, each
// forwarding to plain_access_t. The integer views are declared by that same header macro but
// written out by hand below, because each of them accepts several codes.
#define UNIT_ATTR_DEFINE_PLAIN(T, S)                                                               \
    bool unit_attr_get_scalar(const unit_base_t* unit, const unit_attribute_t* attribute,          \
                              T& out) {                                                            \
        return plain_access_t<T, S>::get(unit, attribute, out);                                    \
    }                                                                                              \
    bool unit_attr_get_element(const unit_base_t* unit, const unit_attribute_t* attribute,         \
                               uint32_t index, T& out) {                                           \
        return plain_access_t<T, S>::get_element(unit, attribute, index, out);                     \
    }                                                                                              \
    bool unit_attr_set_scalar(unit_base_t* unit, const unit_attribute_t* attribute,                \
                              const T& value) {                                                    \
        return plain_access_t<T, S>::set(unit, attribute, value);                                  \
    }                                                                                              \
    bool unit_attr_append(unit_base_t* unit, const unit_attribute_t* attribute, const T& value) {  \
        return plain_access_t<T, S>::append(unit, attribute, value);                               \
    }

// The second argument must be the scalar code, never the array code, as the array code is derived
// from it. A new type needs a line here and one in the header's list, and the two must name the
// same type.
UNIT_ATTR_DEFINE_PLAIN(float, UAT_FLOAT)
UNIT_ATTR_DEFINE_PLAIN(vec2_t, UAT_FLOAT2)
UNIT_ATTR_DEFINE_PLAIN(vec3_t, UAT_FLOAT3)
UNIT_ATTR_DEFINE_PLAIN(vec4_t, UAT_FLOAT4)
UNIT_ATTR_DEFINE_PLAIN(mat4_t, UAT_FLOAT4X4)
UNIT_ATTR_DEFINE_PLAIN(quat_t, UAT_QUATERNION)
UNIT_ATTR_DEFINE_PLAIN(placement_t, UAT_PLACEMENT)
UNIT_ATTR_DEFINE_PLAIN(placement_scale_t, UAT_PLACEMENT_SCALE)
UNIT_ATTR_DEFINE_PLAIN(placement_nonuniform_t, UAT_PLACEMENT_NONUNIFORM)
UNIT_ATTR_DEFINE_PLAIN(plane_t, UAT_PLANE)
UNIT_ATTR_DEFINE_PLAIN(sphere_t, UAT_SPHERE)
UNIT_ATTR_DEFINE_PLAIN(aabox_t, UAT_AABOX)
UNIT_ATTR_DEFINE_PLAIN(bool, UAT_BOOL)

#undef UNIT_ATTR_DEFINE_PLAIN

bool unit_attr_get_scalar(const unit_base_t* unit, const unit_attribute_t* attribute,
                          mstring_t& out) {
    // Has to come before the switch, which reads attribute->type: a null attribute ends here.
    if (!unit_attr_class_test(unit, attribute)) {
        return false;
    }
    // The two text codes differ in storage: one holds a heap string that is copied out, the other
    // a packed token that has to be unpacked into text. Either way the result of that step is
    // returned, so a failed copy or unpacking reaches the caller as false.
    switch (attribute->type) {
    case UAT_STRING:
        return out.assign(unit_attr_value<string_heap_t>(unit, attribute));
    case UAT_TOKEN:
        return token_to_string(out, unit_attr_value<token_t>(unit, attribute));
    default:
        return false;
    }
}

bool unit_attr_get_element(const unit_base_t* unit, const unit_attribute_t* attribute,
                           uint32_t index, mstring_t& out) {
    if (!unit_attr_class_test(unit, attribute)) {
        return false;
    }
    switch (attribute->type) {
    case UAT_STRING_ARRAY: {
        const auto& array = unit_attr_value<array_dyn_t<string_heap_t>>(unit, attribute);
        // The bounds test stands first so that && skips the element access for an index at or past
        // the count.
        return index < array.count() && out.assign(array.data()[index]);
    }
    case UAT_TOKEN_ARRAY: {
        const auto& array = unit_attr_value<array_dyn_t<token_t>>(unit, attribute);
        return index < array.count() && token_to_string(out, array.data()[index]);
    }
    default:
        return false;
    }
}

bool unit_attr_set_scalar(unit_base_t* unit, const unit_attribute_t* attribute,
                          const string& value) {
    if (!unit_attr_class_test(unit, attribute)) {
        return false;
    }
    switch (attribute->type) {
    case UAT_STRING:
        // The string's own assign replaces the old text, and its result is passed on, so false can
        // mean a failed copy as well as a wrong type.
        return unit_attr_value<string_heap_t>(unit, attribute).assign(value);
    case UAT_TOKEN:
        // The token is packed straight into the attribute's storage, without a local in between as
        // the array append uses.
        return token_from_string(value, unit_attr_value<token_t>(unit, attribute));
    default:
        return false;
    }
}

bool unit_attr_append(unit_base_t* unit, const unit_attribute_t* attribute, const string& value) {
    if (!unit_attr_class_test(unit, attribute)) {
        return false;
    }
    switch (attribute->type) {
    case UAT_STRING_ARRAY: {
        auto& array = unit_attr_value<array_dyn_t<string_heap_t>>(unit, attribute);
        // The array grows first and the text is then copied into the new last element in place. If
        // growing fails, there is nothing to undo.
        if (!array.grow_by(1)) {
            return false;
        }
        // count() is read again after the growth: an array of 2 now counts 3, and element 2 is the
        // new one. If the copy fails, the resize takes the count back to 2.
        if (!array[array.count() - 1].assign(value)) {
            // A text that could not be copied is not left behind as an empty element.
            array.resize(array.count() - 1);
            return false;
        }
        return true;
    }
    case UAT_TOKEN_ARRAY: {
        // The text is packed into a local first, so one that is no valid token is refused before
        // the array is touched.
        token_t t;
        return token_from_string(value, t) && append_as<token_t>(unit, attribute, t);
    }
    default:
        return false;
    }
}

// Integer views. Each accepts the codes of its width and sign; the 64-bit views also read the
// 32-bit codes of their sign, and the 32-bit views also write the 64-bit code of their sign.

bool unit_attr_get_scalar(const unit_base_t* unit, const unit_attribute_t* attribute,
                          int32_t& out) {
    if (!unit_attr_class_test(unit, attribute)) {
        return false;
    }
    // The 64-bit code is absent here although the setter below takes it: a stored 5000000000 has
    // no int32_t form, so the read is refused rather than cut short.
    switch (attribute->type) {
    case UAT_INT:
    case UAT_S32:
    case UAT_ENUM:
        return get_as<int32_t>(unit, attribute, out);
    default:
        return false;
    }
}

bool unit_attr_get_element(const unit_base_t* unit, const unit_attribute_t* attribute,
                           uint32_t index, int32_t& out) {
    if (!unit_attr_class_test(unit, attribute)) {
        return false;
    }
    // These three codes share int32_t elements, so one instantiation serves them; an array of
    // 64-bit elements has a different stride and falls to the default.
    switch (attribute->type) {
    case UAT_INT_ARRAY:
    case UAT_S32_ARRAY:
    case UAT_ENUM_ARRAY:
        return get_element_as<int32_t>(unit, attribute, index, out);
    default:
        return false;
    }
}

bool unit_attr_set_scalar(unit_base_t* unit, const unit_attribute_t* attribute,
                          const int32_t& value) {
    if (!unit_attr_class_test(unit, attribute)) {
        return false;
    }
    switch (attribute->type) {
    case UAT_INT:
    case UAT_S32:
    case UAT_ENUM:
        return set_as<int32_t>(unit, attribute, value);
    case UAT_S64:
        // Written as int64_t so that all eight bytes are set: -5 is stored as a 64-bit -5. A
        // four-byte write would leave half of the old value in place.
        return set_as<int64_t>(unit, attribute, value);
    default:
        return false;
    }
}

bool unit_attr_append(unit_base_t* unit, const unit_attribute_t* attribute, const int32_t& value) {
    if (!unit_attr_class_test(unit, attribute)) {
        return false;
    }
    switch (attribute->type) {
    case UAT_INT_ARRAY:
    case UAT_S32_ARRAY:
    case UAT_ENUM_ARRAY:
        return append_as<int32_t>(unit, attribute, value);
    case UAT_S64_ARRAY:
        // The element type must be that of the array, not that of the value, so the value is
        // widened before it is inserted.
        return append_as<int64_t>(unit, attribute, value);
    default:
        return false;
    }
}

bool unit_attr_get_scalar(const unit_base_t* unit, const unit_attribute_t* attribute,
                          uint32_t& out) {
    if (!unit_attr_class_test(unit, attribute)) {
        return false;
    }
    // The three codes share one 32-bit storage and are treated alike: 0xFFFFFFFF is handed out as
    // it stands, whichever code holds it.
    switch (attribute->type) {
    case UAT_UINT:
    case UAT_U32:
    case UAT_U32_NONIL:
        return get_as<uint32_t>(unit, attribute, out);
    default:
        return false;
    }
}

bool unit_attr_get_element(const unit_base_t* unit, const unit_attribute_t* attribute,
                           uint32_t index, uint32_t& out) {
    if (!unit_attr_class_test(unit, attribute)) {
        return false;
    }
    switch (attribute->type) {
    case UAT_UINT_ARRAY:
    case UAT_U32_ARRAY:
    case UAT_U32_NONIL_ARRAY:
        return get_element_as<uint32_t>(unit, attribute, index, out);
    default:
        return false;
    }
}

bool unit_attr_set_scalar(unit_base_t* unit, const unit_attribute_t* attribute,
                          const uint32_t& value) {
    if (!unit_attr_class_test(unit, attribute)) {
        return false;
    }
    switch (attribute->type) {
    case UAT_UINT:
    case UAT_U32:
    case UAT_U32_NONIL:
        // No difference is made between the codes on writing either; whether 0xFFFFFFFF suits the
        // attribute is a question for unit_attr_check.
        return set_as<uint32_t>(unit, attribute, value);
    case UAT_U64:
        // Widening fills the upper half with zeros: 0xFFFFFFFF is stored as 4294967295, not as 64
        // set bits.
        return set_as<uint64_t>(unit, attribute, value);
    default:
        return false;
    }
}

bool unit_attr_append(unit_base_t* unit, const unit_attribute_t* attribute, const uint32_t& value) {
    if (!unit_attr_class_test(unit, attribute)) {
        return false;
    }
    switch (attribute->type) {
    case UAT_UINT_ARRAY:
    case UAT_U32_ARRAY:
    case UAT_U32_NONIL_ARRAY:
        return append_as<uint32_t>(unit, attribute, value);
    case UAT_U64_ARRAY:
        // Zero-extended like the single value above, so the signed and unsigned appends differ for
        // a value with its top bit set.
        return append_as<uint64_t>(unit, attribute, value);
    default:
        return false;
    }
}

bool unit_attr_get_scalar(const unit_base_t* unit, const unit_attribute_t* attribute,
                          int64_t& out) {
    if (!unit_attr_class_test(unit, attribute)) {
        return false;
    }
    switch (attribute->type) {
    case UAT_INT:
    case UAT_S32:
    case UAT_ENUM:
        // The stored type is named explicitly because out is wider: reading eight bytes from a
        // four-byte value would take in whatever lies behind it.
        return get_as<int32_t>(unit, attribute, out);
    case UAT_S64:
        return get_as<int64_t>(unit, attribute, out);
    default:
        return false;
    }
}

bool unit_attr_get_element(const unit_base_t* unit, const unit_attribute_t* attribute,
                           uint32_t index, int64_t& out) {
    if (!unit_attr_class_test(unit, attribute)) {
        return false;
    }
    switch (attribute->type) {
    case UAT_INT_ARRAY:
    case UAT_S32_ARRAY:
    case UAT_ENUM_ARRAY:
        // The element type sets the stride as well as the width: element 3 of an int32_t array
        // starts at byte 12, where int64_t would look at byte 24.
        return get_element_as<int32_t>(unit, attribute, index, out);
    case UAT_S64_ARRAY:
        return get_element_as<int64_t>(unit, attribute, index, out);
    default:
        return false;
    }
}

bool unit_attr_set_scalar(unit_base_t* unit, const unit_attribute_t* attribute,
                          const int64_t& value) {
    // Narrower codes are refused even when the value would fit, because storing 4294967297 in 32
    // bits would leave 1. The getter accepts more codes than this, so a 32-bit attribute read
    // through this view has to be written through the int32_t one.
    return unit_attr_class_test(unit, attribute) && attribute->type == UAT_S64 &&
           set_as<int64_t>(unit, attribute, value);
}

bool unit_attr_append(unit_base_t* unit, const unit_attribute_t* attribute, const int64_t& value) {
    return unit_attr_class_test(unit, attribute) && attribute->type == UAT_S64_ARRAY &&
           append_as<int64_t>(unit, attribute, value);
}

bool unit_attr_get_scalar(const unit_base_t* unit, const unit_attribute_t* attribute,
                          uint64_t& out) {
    if (!unit_attr_class_test(unit, attribute)) {
        return false;
    }
    switch (attribute->type) {
    case UAT_UINT:
    case UAT_U32:
    case UAT_U32_NONIL:
        // Widened without sign, so a 32-bit 0xFFFFFFFF arrives as 4294967295 and does not compare
        // equal to a uint64_t with all bits set.
        return get_as<uint32_t>(unit, attribute, out);
    case UAT_U64:
        return get_as<uint64_t>(unit, attribute, out);
    default:
        return false;
    }
}

bool unit_attr_get_element(const unit_base_t* unit, const unit_attribute_t* attribute,
                           uint32_t index, uint64_t& out) {
    if (!unit_attr_class_test(unit, attribute)) {
        return false;
    }
    switch (attribute->type) {
    case UAT_UINT_ARRAY:
    case UAT_U32_ARRAY:
    case UAT_U32_NONIL_ARRAY:
        return get_element_as<uint32_t>(unit, attribute, index, out);
    case UAT_U64_ARRAY:
        return get_element_as<uint64_t>(unit, attribute, index, out);
    default:
        return false;
    }
}

bool unit_attr_set_scalar(unit_base_t* unit, const unit_attribute_t* attribute,
                          const uint64_t& value) {
    // The same asymmetry as in the int64_t view: 32-bit codes can be read as uint64_t but not set.
    return unit_attr_class_test(unit, attribute) && attribute->type == UAT_U64 &&
           set_as<uint64_t>(unit, attribute, value);
}

bool unit_attr_append(unit_base_t* unit, const unit_attribute_t* attribute, const uint64_t& value) {
    // Arrays of 32-bit elements are refused for the same reason as single values: the upper half
    // would be lost.
    return unit_attr_class_test(unit, attribute) && attribute->type == UAT_U64_ARRAY &&
           append_as<uint64_t>(unit, attribute, value);
}

bool unit_attr_get_size(const unit_base_t* unit, const unit_attribute_t* attribute, uint32_t& out) {
    if (!unit_attr_class_test(unit, attribute)) {
        return false;
    }
    // Ties are sorted out before the visitor, so their size comes from the hook and not from the
    // lambda's view of the storage as an array_dyn_t.
    if (attribute->type == UAT_RESOURCE_TIE_ARRAY) {
        return unit_tie_hook().get_size(unit, attribute, out);
    }
    // The visitor turns the runtime code into a compile-time element type: tag carries it as its
    // nested type, and the lambda is instantiated for each. The lambda returns nothing, so the
    // result is the visitor's own; for a single value it is false and out is not written.
    return unit_attr_visit_array(attribute->type, [&](auto tag) {
        using E = typename decltype(tag)::type;
        out = unit_attr_value<array_dyn_t<E>>(unit, attribute).count();
    });
}

bool unit_attr_request_capacity(unit_base_t* unit, const unit_attribute_t* attribute, uint32_t n) {
    if (!unit_attr_class_test(unit, attribute)) {
        return false;
    }
    if (attribute->type == UAT_RESOURCE_TIE_ARRAY) {
        // The hook's answer is returned unchanged, so for ties false may also mean that the hook
        // refused, whereas for other arrays it means a failed class test or a code that is no
        // array.
        return unit_tie_hook().request_capacity(unit, attribute, n);
    }
    // Only a hint: an array that cannot grow now makes the appends that follow fail.
    return unit_attr_visit_array(attribute->type, [&](auto tag) {
        using E = typename decltype(tag)::type;
        unit_attr_value<array_dyn_t<E>>(unit, attribute).request_capacity(n);
    });
}

} // namespace kelvo
