// The reader's attribute values: one routine per group of type codes, each of the same shape -
// scan the value, check it against the attribute's domain, then set it (a single value) or
// append it (an element line).
#include "kernel/msg.h"
#include "units/sii/sii_lexer.h"
#include "units/sii/sii_local.h"
#include "units/sii/unit_load.h"
#include "units/unit_attribute_access.h"
#include "units/unit_plane.h"

#include <cinttypes>
#include <cstdio>

namespace kelvo {

namespace {

// The reader's message for a value its attribute's domain refuses; value_text is the value as
// the message shows it, with its own quotes ("'2.5'", "-3"), or null for none.
void domain_message(const char* value_text, const unit_attribute_t* attribute,
                    const char* unit_name, const unit_base_t* unit) {
    const char* type = unit ? unit->get_descriptor()->type_name : "";
    if (value_text) {
        msg_error("[unit] The requested value %s of the attribute '%s' of unit '%s' (of type "
                  "'%s') is out of the attribute domain.",
                  value_text, attribute->name, unit_name, type);
    } else {
        msg_error("[unit] The requested value of the attribute '%s' of unit '%s' (of type '%s') "
                  "is out of the attribute domain.",
                  attribute->name, unit_name, type);
    }
}

bool is_proxy(const unit_base_t* unit) {
    return unit && (unit->flags & UNIT_FLAG_PROXY);
}

} // namespace

// Reports a value the attribute's domain refused; false for the caller to pass on.
bool unit_load_t::domain_failed(const char* value_text) {
    report_context();
    domain_message(value_text, current_attribute, current_name.c_str(), current_unit);
    return false;
}

// For the types without a domain rule: a unit, an attribute of its classes, the expected code.
bool unit_load_t::type_is(uint32_t code) {
    // The null tests come first because the later terms dereference both pointers. Comparing the
    // scalar code lets an attribute that is an array of the expected type pass as well as a single
    // value.
    return current_unit && current_attribute &&
           current_unit->is_kind_of(current_attribute->owner) &&
           sii_scalar_code(current_attribute->type) == code;
}

// Last step of the readers below. T reaches the accessors unchanged, so a caller converts the
// value to the attribute's own width or pointer type first. The current unit and attribute must
// both be set, since the failure path dereferences them without a test.
template <typename T>
bool unit_load_t::store(const T& value) {
    // An element line goes to the end of the array. The index plays no part in where the value
    // lands and serves only the message below, which shows for example 'name[3]' for index 3.
    if (is_array ? unit_attr_append(current_unit, current_attribute, value)
                 : unit_attr_set_scalar(current_unit, current_attribute, value)) {
        return true;
    }
    const char* type = current_unit->get_descriptor()->type_name;
    report_context();
    if (is_array) {
        msg_error("[unit] The unit '%s' (of type '%s') could not set the value of attribute "
                  "'%s[%u].",
                  current_name.c_str(), type, current_attribute->name, index);
    } else {
        msg_error("[unit] The unit '%s' (of type '%s') could not set the value of attribute '%s'.",
                  current_name.c_str(), type, current_attribute->name);
    }
    return false;
}

// Array and single attributes share a reader, because the switch works on the scalar code and only
// store looks at is_array. True means that the value was scanned, accepted and stored.
bool unit_load_t::read_value() {
    const uint32_t code = sii_scalar_code(current_attribute->type);
    switch (code) {
    case UAT_STRING:
    case UAT_TOKEN:
        return read_text_value();
    case UAT_FLOAT:
    case UAT_FLOAT2:
    case UAT_FLOAT3:
    case UAT_FLOAT4:
    case UAT_FLOAT4X4:
    case UAT_QUATERNION:
    case UAT_PLACEMENT:
    case UAT_PLACEMENT_SCALE:
    case UAT_PLACEMENT_NONUNIFORM:
    case UAT_PLANE:
    case UAT_SPHERE:
    case UAT_AABOX:
        // The code goes along because the reader switches on it again. Its default branch reads a
        // box, so a code added to this group without a case of its own there would be scanned as
        // two vectors.
        return read_float_value(code);
    case UAT_INT:
    case UAT_S32:
    case UAT_UINT:
    case UAT_U32:
    case UAT_U32_NONIL:
    case UAT_S64:
    case UAT_U64:
        // The reader has cases for the signed codes only and takes whatever else arrives as
        // unsigned, so a new signed code needs a case there too.
        return read_integer_value(code);
    case UAT_BOOL:
        return read_bool_value();
    case UAT_ENUM:
        return read_enum_value();
    case UAT_OWNER_PTR:
    case UAT_LINK_PTR:
        return read_pointer_value(code);
    case UAT_RESOURCE_TIE:
        return read_resource_value();
    // Nothing has been scanned at this point, so the text of the value is still unread when the
    // failure is returned.
    default:
        msg_error("[unit] Unknown unit attribute type.");
        return false;
    }
}

// Strings and tokens are scanned alike. Any difference between the two codes is left to the check
// and the setter, which see the attribute.
bool unit_load_t::read_text_value() {
    if (!lex(SII_STRING)) {
        return false;
    }
    const string_heap_t& text = lexer->token;
    if (unit_attr_check(current_unit, current_attribute, string(text)) != UAC_OK) {
        string_heap_t shown;
        shown.format("'%s'", text.c_str());
        return domain_failed(shown.c_str());
    }
    return store(string(text));
}

// The reals and the composites built of them. Each component is scanned in its own state.
bool unit_load_t::read_float_value(uint32_t code) {
    sii_lexer_t& lx = *lexer;
    // The lexer keeps each vector form in its own slots: two components at 0 and 1, three at 2 to
    // 4, four at 5 to 8. A second vector of the same form overwrites the first, so a composite has
    // to copy each part out before it scans the next.
    const float* c = lx.components;
    // Large enough for the longest message form: %g prints a float in at most 12 characters
    // ("-1.17549e-38"), so four of them with separators, parentheses and quotes take 58 characters
    // and the terminator.
    char shown[128];
    // The composite forms read their parts one by one; a value outside the attribute's domain
    // is reported without its text.
    auto read_vec3 = [&](vec3_t& out) {
        if (!lex(SII_VEC3)) {
            return false;
        }
        out = {c[2], c[3], c[4]};
        return true;
    };
    auto read_real = [&](float& out) {
        if (!lex(SII_REAL)) {
            return false;
        }
        out = lx.real_value;
        return true;
    };
    auto read_quat = [&](quat_t& out) {
        if (!lex(SII_QUAT)) {
            return false;
        }
        out = lx.quaternion;
        return true;
    };
    // For composites whose parts have all been read. It runs last in each chain, so a part that
    // fails to scan leaves the attribute as it was.
    auto checked_store = [&](const auto& value) {
        if (unit_attr_check(current_unit, current_attribute, value) != UAC_OK) {
            return domain_failed(nullptr);
        }
        return store(value);
    };
    switch (code) {
    case UAT_FLOAT: {
        if (!lex(SII_REAL)) {
            return false;
        }
        const float value = lx.real_value;
        if (unit_attr_check(current_unit, current_attribute, value) != UAC_OK) {
            // %g keeps six significant digits, so the message can differ slightly from the text in
            // the file: 0.1234567 is shown as 0.123457.
            snprintf(shown, sizeof shown, "'%g'", double(value));
            return domain_failed(shown);
        }
        return store(value);
    }
    case UAT_FLOAT2: {
        if (!lex(SII_VEC2)) {
            return false;
        }
        const vec2_t value = {c[0], c[1]};
        if (unit_attr_check(current_unit, current_attribute, value) != UAC_OK) {
            snprintf(shown, sizeof shown, "'(%g, %g)'", double(c[0]), double(c[1]));
            return domain_failed(shown);
        }
        return store(value);
    }
    case UAT_FLOAT3: {
        if (!lex(SII_VEC3)) {
            return false;
        }
        const vec3_t value = {c[2], c[3], c[4]};
        if (unit_attr_check(current_unit, current_attribute, value) != UAC_OK) {
            snprintf(shown, sizeof shown, "'(%g, %g, %g)'", double(c[2]), double(c[3]),
                     double(c[4]));
            return domain_failed(shown);
        }
        return store(value);
    }
    case UAT_FLOAT4: {
        if (!lex(SII_VEC4)) {
            return false;
        }
        const vec4_t value = {c[5], c[6], c[7], c[8]};
        if (unit_attr_check(current_unit, current_attribute, value) != UAC_OK) {
            snprintf(shown, sizeof shown, "'(%g, %g, %g, %g)'", double(c[5]), double(c[6]),
                     double(c[7]), double(c[8]));
            return domain_failed(shown);
        }
        return store(value);
    }
    case UAT_FLOAT4X4: {
        // Vector i of the text holds the stored elements i, i + 4, i + 8 and i + 12.
        mat4_t value;
        // Each text vector is spread over the array with a stride of four. With (1, 0, 0, 5) as
        // the first vector, 1 goes to m[0] and 5 to m[12]; the second vector fills m[1], m[5],
        // m[9] and m[13].
        for (uint32_t i = 0; i < 4; ++i) {
            if (!lex(SII_VEC4)) {
                return false;
            }
            for (uint32_t k = 0; k < 4; ++k) {
                value.m[i + 4 * k] = c[5 + k];
            }
        }
        // The matrix is built in a local and stored only after all four vectors were read, so a
        // fault in the third one does not leave a half-written attribute. type_is stands in for
        // the domain check here.
        return type_is(code) ? store(value) : domain_failed(nullptr);
    }
    case UAT_QUATERNION: {
        if (!lex(SII_QUAT)) {
            return false;
        }
        const quat_t value = lx.quaternion;
        if (!type_is(code)) {
            // The message puts w first, set off by a semicolon, so the identity rotation reads
            // '(1; 0, 0, 0)'.
            snprintf(shown, sizeof shown, "'(%g; %g, %g, %g)'", double(value.w), double(value.x),
                     double(value.y), double(value.z));
            return domain_failed(shown);
        }
        return store(value);
    }
    case UAT_PLACEMENT: {
        placement_t value;
        // The && chain fixes the order of the parts in the text, position before orientation, and
        // stops at the first failure. Reordering the operands would change the format that is
        // read.
        return read_vec3(value.position) && read_quat(value.orientation) && checked_store(value);
    }
    case UAT_PLACEMENT_SCALE: {
        placement_scale_t value;
        // The single scale factor stands between the position and the orientation in the text, not
        // at the end.
        return read_vec3(value.position) && read_real(value.scale) &&
               read_quat(value.orientation) && checked_store(value);
    }
    case UAT_PLACEMENT_NONUNIFORM: {
        placement_nonuniform_t value;
        // Same order as the uniform form, but the scale is a vector with one factor per axis.
        return read_vec3(value.position) && read_vec3(value.scale) &&
               read_quat(value.orientation) && checked_store(value);
    }
    case UAT_PLANE: {
        plane_t value;
        if (!read_vec3(value.normal) || !read_real(value.d)) {
            return false;
        }
        // This has to come before the check, so that the domain is tested on the same plane that
        // is stored and not on the one written in the text.
        unit_plane_normalize(value);
        return checked_store(value);
    }
    case UAT_SPHERE: {
        sphere_t value;
        return read_vec3(value.centre) && read_real(value.radius) && checked_store(value);
    }
    // Reached for UAT_AABOX, the one code read_value sends here without a case above. The minimum
    // corner comes first in the text; the corners are not sorted here.
    default: {
        aabox_t value;
        return read_vec3(value.min) && read_vec3(value.max) && checked_store(value);
    }
    }
}

// Integers arrive as 64 bits; the check refuses what the attribute's width cannot hold, and
// the 32-bit unsigned codes with nil turn all ones into 0xFFFFFFFF.
bool unit_load_t::read_integer_value(uint32_t code) {
    sii_lexer_t& lx = *lexer;
    char shown[64];
    switch (code) {
    case UAT_INT:
    case UAT_S32:
    case UAT_S64: {
        if (!lex(SII_INT)) {
            return false;
        }
        const int64_t value = lx.signed_value;
        // The check must see the full 64 bits, before the cast below. Narrowed first, 3000000000
        // for a 32-bit attribute would turn into -1294967296 and look like an ordinary value.
        if (unit_attr_check(current_unit, current_attribute, value) != UAC_OK) {
            snprintf(shown, sizeof shown, "%" PRId64, value);
            return domain_failed(shown);
        }
        return code == UAT_S64 ? store(value) : store(int32_t(value));
    }
    // Takes UAT_UINT, UAT_U32, UAT_U32_NONIL and UAT_U64. The codes with and without nil are not
    // told apart here; the check does that through the attribute.
    default: {
        if (!lex(SII_UINT)) {
            return false;
        }
        const uint64_t value = lx.unsigned_value;
        if (unit_attr_check(current_unit, current_attribute, value) != UAC_OK) {
            snprintf(shown, sizeof shown, "%" PRIu64, value);
            return domain_failed(shown);
        }
        // The cast keeps the low 32 bits, which is how 64 one bits, once accepted by the check,
        // become 0xFFFFFFFF. A value that fits, such as 7, is unchanged.
        return code == UAT_U64 ? store(value) : store(uint32_t(value));
    }
    }
}

bool unit_load_t::read_bool_value() {
    if (!lex(SII_BOOL)) {
        return false;
    }
    const bool value = lexer->bool_value;
    return type_is(UAT_BOOL) ? store(value) : domain_failed(value ? "'true'" : "'false'");
}

bool unit_load_t::read_enum_value() {
    if (!lex(SII_ENUM)) {
        return false;
    }
    // The attribute's domain is an untyped pointer, and the cast is right only for an enum
    // attribute. The UAT_ENUM case in read_value is what guarantees that.
    const auto* domain = static_cast<const unit_enum_domain_t*>(current_attribute->domain);
    const char* type = current_unit->get_descriptor()->type_name;
    int32_t value = 0;
    // An enum value may be written as a name or as a number, and this flag tells which lexer field
    // holds it. Both ways end in a value that belongs to the domain.
    if (lexer->enum_is_name) {
        if (!unit_enum_find_by_name(domain, lexer->token, &value)) {
            msg_error("[unit] The requested value '%s' is outside the domain of the attribute '%s' "
                      "of unit '%s' (of type '%s').",
                      lexer->token.c_str(), current_attribute->name, current_name.c_str(), type);
            return false;
        }
    } else {
        const int64_t number = lexer->signed_value;
        // Tested before narrowing, because the cast could turn a wrong number into a valid one:
        // 4294967297 would become 1 and might match an enumerator.
        if (number < INT32_MIN || number > INT32_MAX) {
            report_context();
            msg_error("[unit] The requested value %" PRId64 " of the attribute '%s' of unit '%s' "
                      "(of type '%s') is too large.",
                      number, current_attribute->name, current_name.c_str(), type);
            return false;
        }
        value = int32_t(number);
        if (!unit_enum_find_by_value(domain, value)) {
            msg_error("[unit] The requested value '%d' is outside the domain of the attribute '%s' "
                      "of unit '%s' (of type '%s').",
                      value, current_attribute->name, current_name.c_str(), type);
            return false;
        }
    }
    return store(value);
}

// A name binds to a unit of the file (through its proxy) or, for links, to a named unit that
// existed before. Proxies pass every class check here; the real units replace them later through
// the same setters and their checks.
bool unit_load_t::read_pointer_value(uint32_t code) {
    if (!lex(SII_UNIT_NAME)) {
        return false;
    }
    // Nothing below scans, so the token stays as it is.
    const string_heap_t& name = lexer->token;
    if (name.string_equal("null")) {
        // Null is stored without a domain check. The cast makes T a unit pointer; a bare nullptr
        // would deduce a type of its own.
        return store(static_cast<unit_base_t*>(nullptr));
    }
    unit_base_t* target = bind_name(name, nullptr);
    if (!target) {
        return false;
    }
    const bool proxy = is_proxy(target);
    if (!proxy && unit_attr_check(current_unit, current_attribute, target) != UAC_OK) {
        string_heap_t shown;
        shown.format("'%s'", name.c_str());
        return domain_failed(shown.c_str());
    }
    // Owning is stricter than linking: the target has to be a proxy, so a unit that existed before
    // the file can be linked to but not taken over. Both tests run before the store, so a refusal
    // leaves the attribute untouched.
    if (code == UAT_OWNER_PTR) {
        const char* type = current_unit->get_descriptor()->type_name;
        if (!proxy) {
            report_context();
            msg_error(
                "[unit] The unit name '%s', referenced in the attribute '%s' of unit '%s' (of "
                "type '%s') is already taken.",
                name.c_str(), current_attribute->name, current_name.c_str(), type);
            return false;
        }
        // A unit has at most one owner, so a proxy that already carries the owned flag is refused.
        if (target->flags & UNIT_FLAG_OWNED) {
            report_context();
            msg_error(
                "[unit] The unit '%s', referenced in the attribute '%s' of unit '%s' (of type "
                "'%s') is already owned by something else.",
                name.c_str(), current_attribute->name, current_name.c_str(), type);
            return false;
        }
    }
    return store(target);
}

bool unit_load_t::read_resource_value() {
    if (!lex(SII_STRING)) {
        return false;
    }
    // A copy, unlike the reference used for pointers, so that the path in the refusal message does
    // not depend on the lexer's token after the resource has been obtained.
    string_heap_t path(lexer->token);
    unit_resource_tie_t& tie = sii_resource_tie();
    // The word null asks for no resource. It still goes through the check below, unlike a null
    // unit pointer, so the attribute's domain decides whether it is accepted.
    unit_base_t* resource = path.string_equal("null")
                                ? nullptr
                                : tie.obtain_resource(path, current_unit, current_attribute);
    bool stored = false;
    if (unit_attr_check(current_unit, current_attribute, resource) != UAC_OK) {
        string_heap_t shown;
        shown.format("'%s'", path.c_str());
        // The result is dropped instead of returned, because the resource still has to be given
        // back below.
        domain_failed(shown.c_str());
    } else {
        stored = store(resource);
    }
    // Both failures, a refused value and a failed store, end here and hand the resource back to
    // the tie that supplied it. After a successful store it must not be reclaimed, as the
    // attribute now uses it. The pointer may be null when null itself was refused.
    if (!stored) {
        tie.reclaim_resource(resource, current_unit, current_attribute);
    }
    return stored;
}

} // namespace kelvo
