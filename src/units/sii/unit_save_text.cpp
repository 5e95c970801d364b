// The SII writer's text: the buffered output and the lines of one unit, with one formatter per
// group of type codes.
#include "k3core/strings/strings_dyn.h"
#include "k3core/strings/strings_local.h"
#include "kernel/msg.h"
#include "ufs/ufs.h"
#include "units/sii/sii_format.h"
#include "units/sii/sii_local.h"
#include "units/sii/unit_save_local.h"
#include "units/unit_attribute_access.h"
#include "units/unit_base.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace kelvo {

// Turns one unit into SII text and buffers it on the way to a file. sii_write_unit writes the
// opening line, walks the descriptor chain from the unit's own class up through its parents, and
// hands each attribute to unit_text_t, which picks a format by type code and puts the pieces into
// sii_out_t. They all share the failed flag: once it is set, put adds nothing and flush writes
// nothing, so a caller can check it once at the end. Text below FLUSH_SIZE stays in the buffer
// until flush is called, because the destructor frees the buffer without writing it.
sii_out_t::sii_out_t(file_t* file) : file(file) {}

sii_out_t::~sii_out_t() {
    delete[] data;
}

bool sii_out_t::reserve(uint32_t more) {
    // The sum is taken in 64 bits. With length 0xFFFFFFF0 and more 0x20, a 32-bit sum would wrap
    // to 0x10 and seem to fit.
    if (uint64_t(length) + more <= capacity) {
        return true;
    }
    const uint64_t wanted = uint64_t(length) + more + FLUSH_SIZE;
    // A size that does not fit the 32-bit capacity is handled like a failed allocation: the old
    // buffer stays in place and failed stops all later output.
    char* grown = wanted < 0xFFFFFFFFull ? new (std::nothrow) char[wanted] : nullptr;
    if (!grown) {
        failed = true;
        return false;
    }
    // With nothing buffered there is nothing to keep, and memcpy must not get a null source even
    // for zero bytes.
    if (length > 0) {
        memcpy(grown, data, length);
    }
    delete[] data;
    data = grown;
    capacity = uint32_t(wanted);
    return true;
}

void sii_out_t::put(const char* text, uint32_t n) {
    if (failed || !reserve(n)) {
        return;
    }
    memcpy(data + length, text, n);
    length += n;
    // The check comes after the copy, so the buffer may pass FLUSH_SIZE by one piece; a piece is
    // never split between two writes.
    if (length >= FLUSH_SIZE) {
        flush();
    }
}

void sii_out_t::put(const char* text) {
    put(text, uint32_t(strlen(text)));
}

void sii_out_t::put_unsigned(uint64_t value) {
    // Twenty digits hold the largest 64-bit value, 18446744073709551615. They are filled from the
    // end: 407 puts 7 at index 19, 0 at 18 and 4 at 17, and n = 3 makes the text start at 17. The
    // loop body runs at least once, so zero gives one digit.
    char digits[20];
    uint32_t n = 0;
    do {
        digits[sizeof digits - 1 - n++] = char('0' + value % 10);
        value /= 10;
    } while (value != 0);
    put(digits + sizeof digits - n, n);
}

void sii_out_t::put_signed(int64_t value) {
    if (value < 0) {
        put("-", 1);
        // The negation is done in unsigned arithmetic, since the lowest int64_t has no positive
        // counterpart and negating it as signed would overflow. Here it gives 9223372036854775808.
        put_unsigned(0 - uint64_t(value));
    } else {
        put_unsigned(uint64_t(value));
    }
}

// Returns false for an earlier failure too, not only for this write. The buffered text is dropped
// in either case.
bool sii_out_t::flush() {
    if (!failed && length > 0 && !file->write(data, length)) {
        failed = true;
    }
    length = 0;
    return !failed;
}

namespace {

// Cannot clash with a real element index: the loop in attribute stops below a 32-bit count, so its
// highest index is 0xFFFFFFFE.
constexpr uint32_t SCALAR = 0xFFFFFFFF;

// Lives for one unit and owns neither the output nor the unit. The two string members are scratch
// buffers reused from attribute to attribute, so their content lasts only until the next value
// that needs them.
class unit_text_t {
  public:
    unit_text_t(sii_out_t& out, const unit_base_t* unit) : out(out), unit(unit) {}

    void attribute(const unit_attribute_t* a);

  private:
    // The value of a single attribute (index SCALAR) or of element index; false ends the text.
    template <typename T>
    bool get(const unit_attribute_t* a, uint32_t index, T& value) {
        const bool ok = index == SCALAR ? unit_attr_get_scalar(unit, a, value)
                                        : unit_attr_get_element(unit, a, index, value);
        if (!ok) {
            // The failure is recorded here, so callers only have to skip their own output.
            out.failed = true;
        }
        return ok;
    }
    // " name:" or " name[index]:", then tail.
    void lead(const unit_attribute_t* a, uint32_t index, const char* tail) {
        out.put(" ", 1);
        out.put(a->name);
        if (index != SCALAR) {
            out.put("[", 1);
            out.put_unsigned(index);
            out.put("]", 1);
        }
        out.put(":", 1);
        out.put(tail);
    }
    void real(float value) {
        string_local_t<32> text;
        sii_format_real(text, value);
        out.put(text.c_str());
    }
    // v must point to n floats lying one after another. Callers pass the address of a first
    // component, so the vector types have to keep their components adjacent.
    void vector(const float* v, uint32_t n) {
        out.put("(", 1);
        for (uint32_t i = 0; i < n; ++i) {
            if (i > 0) {
                out.put(", ", 2);
            }
            real(v[i]);
        }
        out.put(")", 1);
    }
    // The form is (w; x, y, z): w comes first and a semicolon sets it apart, unlike the plain
    // commas of a four-part vector.
    void quaternion(const quat_t& q) {
        out.put("(", 1);
        real(q.w);
        out.put("; ", 2);
        real(q.x);
        out.put(", ", 2);
        real(q.y);
        out.put(", ", 2);
        real(q.z);
        out.put(")", 1);
    }
    void text_value(const string& value);
    void path_value(const string& path);
    void value(const unit_attribute_t* a, uint32_t index);
    void enum_value(const unit_attribute_t* a, int32_t value);

    sii_out_t& out;
    const unit_base_t* unit;
    string_heap_t text;
    string_heap_t escaped;
};

// value may be the member text, so the escaped form goes to a buffer of its own. That buffer is
// used only when quoted comes back set; otherwise the original is written unchanged.
void unit_text_t::text_value(const string& value) {
    bool quoted = false;
    if (!sii_escape_string(value, escaped, quoted)) {
        out.failed = true;
        return;
    }
    out.put(quoted ? escaped.c_str() : value.c_str());
}

// Paths always go in double quotes. Only the quote and the backslash need escapes for the reader
// to give the path back; every other byte is written as it stands.
void unit_text_t::path_value(const string& path) {
    out.put("\"", 1);
    const char* p = path.c_str();
    // Each pass copies the run up to the next quote or backslash, then writes that character with
    // a backslash before it. For a\b the runs are a and b, with two backslashes between them.
    while (*p) {
        const size_t run = strcspn(p, "\"\\");
        out.put(p, uint32_t(run));
        p += run;
        if (*p) {
            const char escape[2] = {'\\', *p};
            out.put(escape, 2);
            ++p;
        }
    }
    out.put("\"", 1);
}

void unit_text_t::enum_value(const unit_attribute_t* a, int32_t value) {
    const auto* domain = static_cast<const unit_enum_domain_t*>(a->domain);
    if (const char* const* name = unit_enum_find_by_value(domain, value)) {
        out.put(*name);
        return;
    }
    // Only a domain that has entries gives a warning. In both cases the plain number is written
    // and the output goes on.
    if (domain && domain->count > 0) {
        string_heap_t unit_name;
        unit->get_name(unit_name);
        msg_warning("[unit] Unit '%s' (type '%s') attribute '%s' value is outside its domain - %d!",
                    unit_name.c_str(), unit->get_descriptor()->type_name, a->name, value);
    }
    out.put_signed(value);
}

// Writes one scalar or one array element; sii_scalar_code lets both share the cases below. Outside
// the matrix case the name goes out before the value is read, so a failed read can leave a begun
// line in the buffer.
void unit_text_t::value(const unit_attribute_t* a, uint32_t index) {
    const uint32_t code = sii_scalar_code(a->type);
    if (code == UAT_FLOAT4X4) {
        // The name alone, then line i holds the stored elements i, i + 4, i + 8 and i + 12.
        mat4_t m;
        if (!get(a, index, m)) {
            return;
        }
        lead(a, index, "\r\n");
        for (uint32_t i = 0; i < 4; ++i) {
            const float row[4] = {m.m[i], m.m[i + 4], m.m[i + 8], m.m[i + 12]};
            out.put("  ", 2);
            vector(row, 4);
            out.put("\r\n", 2);
        }
        // The last row has already ended its line; falling through to the common line break would
        // add an empty one.
        return;
    }
    lead(a, index, " ");
    switch (code) {
    case UAT_STRING:
    case UAT_TOKEN:
        // The cast makes get deduce mstring_t as its value type instead of the heap string's own
        // class.
        if (get(a, index, static_cast<mstring_t&>(text))) {
            text_value(text);
        }
        break;
    case UAT_FLOAT: {
        float v;
        if (get(a, index, v)) {
            real(v);
        }
        break;
    }
    case UAT_FLOAT2: {
        vec2_t v;
        if (get(a, index, v)) {
            vector(&v.x, 2);
        }
        break;
    }
    case UAT_FLOAT3: {
        vec3_t v;
        if (get(a, index, v)) {
            vector(&v.x, 3);
        }
        break;
    }
    case UAT_FLOAT4: {
        vec4_t v;
        if (get(a, index, v)) {
            vector(&v.x, 4);
        }
        break;
    }
    case UAT_QUATERNION: {
        quat_t v;
        if (get(a, index, v)) {
            quaternion(v);
        }
        break;
    }
    case UAT_PLACEMENT: {
        placement_t v;
        if (get(a, index, v)) {
            vector(&v.position.x, 3);
            out.put(" ", 1);
            quaternion(v.orientation);
        }
        break;
    }
    case UAT_PLACEMENT_SCALE: {
        placement_scale_t v;
        if (get(a, index, v)) {
            vector(&v.position.x, 3);
            out.put(" ", 1);
            real(v.scale);
            out.put(" ", 1);
            quaternion(v.orientation);
        }
        break;
    }
    case UAT_PLACEMENT_NONUNIFORM: {
        placement_nonuniform_t v;
        if (get(a, index, v)) {
            vector(&v.position.x, 3);
            out.put(" ", 1);
            vector(&v.scale.x, 3);
            out.put(" ", 1);
            quaternion(v.orientation);
        }
        break;
    }
    case UAT_PLANE: {
        plane_t v;
        if (get(a, index, v)) {
            vector(&v.normal.x, 3);
            out.put(" ", 1);
            real(v.d);
        }
        break;
    }
    case UAT_SPHERE: {
        sphere_t v;
        if (get(a, index, v)) {
            vector(&v.centre.x, 3);
            out.put(" ", 1);
            real(v.radius);
        }
        break;
    }
    case UAT_AABOX: {
        aabox_t v;
        if (get(a, index, v)) {
            vector(&v.min.x, 3);
            out.put(" ", 1);
            vector(&v.max.x, 3);
        }
        break;
    }
    case UAT_INT:
    case UAT_S32: {
        int32_t v;
        if (get(a, index, v)) {
            out.put_signed(v);
        }
        break;
    }
    case UAT_UINT:
    case UAT_U32:
    case UAT_U32_NONIL: {
        uint32_t v;
        if (get(a, index, v)) {
            // All bits set stands for nil, except under UAT_U32_NONIL, where the same value is
            // written as 4294967295.
            if (v == 0xFFFFFFFF && code != UAT_U32_NONIL) {
                out.put("nil", 3);
            } else {
                out.put_unsigned(v);
            }
        }
        break;
    }
    case UAT_S64: {
        int64_t v;
        if (get(a, index, v)) {
            out.put_signed(v);
        }
        break;
    }
    case UAT_U64: {
        uint64_t v;
        if (get(a, index, v)) {
            if (v == UINT64_MAX) {
                out.put("nil", 3);
            } else {
                out.put_unsigned(v);
            }
        }
        break;
    }
    case UAT_BOOL: {
        bool v;
        if (get(a, index, v)) {
            out.put(v ? "true" : "false");
        }
        break;
    }
    case UAT_ENUM: {
        int32_t v;
        if (get(a, index, v)) {
            enum_value(a, v);
        }
        break;
    }
    case UAT_OWNER_PTR:
    case UAT_LINK_PTR: {
        unit_base_t* v = nullptr;
        if (!get(a, index, v)) {
            break;
        }
        // A pointer to a unit that is no longer alive is written like an empty one, so its name is
        // never asked for.
        if (v && v->is_alive()) {
            if (v->get_name(text)) {
                out.put(text.c_str());
            } else {
                out.failed = true;
            }
        } else {
            out.put("null", 4);
        }
        break;
    }
    // Codes without a case above are read as resource pointers. An empty one is written as null in
    // quotes, while unit pointers use the bare word.
    default: {
        unit_base_t* v = nullptr;
        if (!get(a, index, v)) {
            break;
        }
        if (!v) {
            out.put("\"null\"", 6);
        } else if (sii_resource_tie().get_resource_name(text, v)) {
            path_value(text);
        } else {
            out.failed = true;
        }
        break;
    }
    }
    out.put("\r\n", 2);
}

void unit_text_t::attribute(const unit_attribute_t* a) {
    // The range check must come first, because the default case in value would take an unknown
    // code for a resource pointer.
    if (a->type < 1 || a->type > UAT_LAST) {
        msg_error("[unit] Unknown unit attribute type.");
        out.failed = true;
        return;
    }
    if (!unit_attr_type_is_array(a->type)) {
        value(a, SCALAR);
        return;
    }
    uint32_t count = 0;
    if (!unit_attr_get_size(unit, a, count)) {
        out.failed = true;
        return;
    }
    // An array named a with two elements gives a line with a: 2, then lines for a[0] and a[1]. An
    // empty array gives the count line alone.
    lead(a, SCALAR, " ");
    out.put_unsigned(count);
    out.put("\r\n", 2);
    for (uint32_t i = 0; i < count && !out.failed; ++i) {
        value(a, i);
    }
}

} // namespace

void sii_write_unit(sii_out_t& out, const unit_base_t* unit) {
    const unit_descriptor_t* descriptor = unit->get_descriptor();
    string_heap_t name;
    // The name is fetched before any output, so a unit that cannot be named leaves no partial
    // text.
    if (!unit->get_name(name)) {
        out.failed = true;
        return;
    }
    out.put(descriptor->type_name);
    out.put(" : ", 3);
    out.put(name.c_str());
    out.put(" {\r\n", 4);
    unit_text_t text(out, unit);
    for (const unit_descriptor_t* d = descriptor; d && !out.failed; d = d->parent) {
        // A class may have no attribute table; a null one is skipped and the walk goes on to the
        // parent.
        for (const unit_attribute_t* a = d->attributes; a && a->type != UAT_END && !out.failed;
             ++a) {
            text.attribute(a);
        }
    }
    // After a failure this adds nothing, so a unit that broke off stays without its closing brace.
    out.put("}\r\n\r\n", 5);
}

} // namespace kelvo
