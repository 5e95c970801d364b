// The reader's load: the file's text, the unit blocks and their attribute lines, name binding,
// and the clean-up of a load.
#include "units/sii/unit_load.h"

#include "kernel/assert.h"
#include "kernel/msg.h"
#include "ufs/cipher.h"
#include "ufs/ufs.h"
#include "units/sii/sii_format.h"
#include "units/sii/sii_lexer.h"
#include "units/unit_attribute_access.h"
#include "units/unit_names.h"
#include "units/unit_system.h"

#include <cinttypes>
#include <cstring>
#include <new>

namespace kelvo {

namespace {

// The scanner's position is the load's alone: loads must not nest while one is scanning.
bool sii_scanning = false;

// Holds the flag for the scope of load. The constructor asserts before it sets the flag, and the
// destructor clears it on every return, so a failed load does not block the next one. load calls
// done() early, once the text is scanned; the destructor then merely clears the flag again.
struct scanning_guard_t {
    scanning_guard_t() {
        K_ASSERT(!sii_scanning, "unit_load_t::load(): Another SII load is scanning; loads must "
                                "not nest.");
        sii_scanning = true;
    }
    ~scanning_guard_t() { done(); }
    // The text has been scanned: the post-load hooks that follow may load files themselves.
    void done() { sii_scanning = false; }
};

// Frees the text on every return path. load hands this pointer to the scanner, so the scanner has
// to go first: each path through load resets lexer, directly or through abort or release_proxies,
// before the holder leaves scope.
struct text_holder_t {
    char* text = nullptr;
    ~text_holder_t() { delete[] text; }
};

const char* type_name_of(const unit_base_t* unit) {
    return unit->get_descriptor()->type_name;
}

} // namespace

unit_load_t::unit_load_t(file_t* file, unit_system_t* system) : file(file), system(system) {}

unit_load_t::~unit_load_t() {
    release_proxies();
    roots.clear();
}

// The scanner outlives the text and is dropped only in release_proxies, so the resolve steps can
// still report a place. Before it exists, the file name has to do.
void unit_load_t::report_context() const {
    if (lexer) {
        sii_lexer_report_context(*lexer);
    } else {
        msg_error("[unit] File '%s':", file->name.c_str());
    }
}

// The grammar lives in the callers: each names the one thing it expects next, and the result is
// left in token, index or unsigned_value until the next call overwrites it.
bool unit_load_t::lex(uint32_t state) {
    sii_lexer_set_state(*lexer, state);
    return sii_lex(*lexer);
}

// The file's plain text followed by two zero bytes; null after the message.
char* unit_load_t::read_text(uint32_t& length) {
    const char* name = file->name.c_str();
    const uint64_t size = file->get_size();
    // The length and the two zero bytes after it must fit 32 bits: the largest size let through is
    // 0xFFFFFFFC, which makes length + 2 0xFFFFFFFE.
    if (size >= 0xFFFFFFFFull - 2) {
        msg_error("[unit] The file '%s' is larger than we can handle. (reported size %" PRIu64 ")",
                  name, size);
        return nullptr;
    }
    if (size < SII_MAGIC_LENGTH) {
        msg_error("[unit] The file '%s' does not contain serialised units. (reported size %u < 8)",
                  name, uint32_t(size));
        return nullptr;
    }
    text_holder_t raw;
    raw.text = new (std::nothrow) char[size + 2];
    if (!raw.text || !file->read_at(raw.text, size, 0)) {
        msg_error("[unit] Error while reading units from file '%s'", name);
        return nullptr;
    }
    raw.text[size] = 0;
    raw.text[size + 1] = 0;
    length = uint32_t(size);

    cipher_header_t header;
    const uint32_t header_size = cipher_check_header(raw.text, size + 2, &header);
    if (header.kind == CIPHER_KIND_ENCIPHERED) {
        // The enciphered part starts header_size bytes in. A failed decode and a failed allocation
        // both leave text null and share one message.
        auto_ptr_t<cipher_buffer_t> plain(
            cipher_decode(raw.text + header_size, size - header_size, &header));
        char* text = plain ? new (std::nothrow) char[plain->length + 2] : nullptr;
        if (!text) {
            msg_error("[unit] Error while reading units from file '%s'", name);
            return nullptr;
        }
        memcpy(text, plain->data(), plain->length);
        text[plain->length] = 0;
        text[plain->length + 1] = 0;
        length = plain->length;
        // The holder frees only the pointer it has at the end, so the enciphered buffer must be
        // deleted before the plain one takes its place.
        delete[] raw.text;
        raw.text = text;
    }
    // The length is tested again because a decoded text may be shorter than the file, and memcmp
    // must not read past it.
    if (length < SII_MAGIC_LENGTH || memcmp(raw.text, SII_MAGIC_MARK, SII_MAGIC_LENGTH) != 0) {
        msg_error("[unit] The file '%s' does not contain serialised units - missing magic mark.",
                  name);
        return nullptr;
    }
    // Clearing the holder passes the buffer to the caller, who must free it with delete[].
    char* text = raw.text;
    raw.text = nullptr;
    return text;
}

// Runs in two phases: the text is scanned into units, proxies and unresolved pointers, then the
// pointers are resolved and the hooks run. From read_units on, every failure goes through abort.
bool unit_load_t::load() {
    scanning_guard_t scanning;
    text_holder_t text;
    uint32_t length = 0;
    text.text = read_text(length);
    if (!text.text) {
        return false;
    }
    const char* name = file->name.c_str();
    // The scanner's length takes in the two closing zero bytes.
    lexer.reset(new (std::nothrow)
                    sii_lexer_t(file->name, file->device_kind, text.text, length + 2));
    if (!lexer) {
        msg_error("[unit] Error while reading units from file '%s'", name);
        return false;
    }
    if (!lex(SII_MAGIC)) {
        msg_error("[unit] The file '%s' does not contain serialised units. (scan_file_magic)",
                  name);
        // No unit exists yet, so dropping the scanner is the whole clean-up.
        lexer.reset();
        return false;
    }
    if (!lex(SII_OPEN)) {
        msg_error("[unit] The file '%s' does not contain serialised units. (scan_open)", name);
        lexer.reset();
        return false;
    }
    if (!read_units()) {
        abort();
        return false;
    }
    // What follows the closing brace is reported, but the units stand.
    lex(SII_END);
    scanning.done();
    // The order matters. Links resolve through a proxy's target; resolve_owners then takes units
    // out of the proxies, so what proxies still own afterwards is owned by no unit and becomes a
    // root. The ring check walks from those roots, and the hooks see only fully connected units.
    // The first failure stops the chain.
    if (!resolve_names_and_links() || !resolve_owners() || !collect_roots() ||
        !check_ownership_cycles() || !run_post_load()) {
        abort();
        return false;
    }
    release_proxies();
    return true;
}

// Reads one block per turn: type name, colon, unit name, opening brace, attributes. A failure only
// returns false; load then aborts.
bool unit_load_t::read_units() {
    for (;;) {
        if (!lex(SII_TYPE_NAME)) {
            return false;
        }
        // A successful scan with an empty token ends the list. A file without units therefore
        // loads successfully with empty roots, which load_single reports.
        if (lexer->token.c_str()[0] == 0) {
            return true;
        }
        if (!create_unit(lexer->token)) {
            return false;
        }
        unit_base_t* unit = current_unit;
        // Until bind_name succeeds no proxy owns the unit, so it is discarded here and its entry,
        // the last one, taken out of created. After that, abort finds the unit through its proxy
        // and through created.
        if (!lex(SII_COLON) || !lex(SII_UNIT_NAME) || !bind_name(lexer->token, unit)) {
            discard(unit);
            created.remove(created.count() - 1);
            current_unit = nullptr;
            return false;
        }
        if (!current_name.assign(lexer->token) || !lex(SII_OPEN) || !read_attributes()) {
            return false;
        }
        current_unit = nullptr;
    }
}

bool unit_load_t::create_unit(const string& type_name) {
    const unit_descriptor_t* d = system->bank->find(type_name);
    if (!d) {
        report_context();
        msg_error("[unit] The '%s' is not a unit type name.", type_name.c_str());
        return false;
    }
    if (!d->create) {
        report_context();
        msg_error("[unit] The '%s' is an abstract unit type; it can not be instantiated.",
                  type_name.c_str());
        return false;
    }
    unit_base_t* unit = system->create_unit(d);
    // If the array cannot grow, abort would never see the unit, so it is discarded on the spot.
    if (!unit || !created.grow_by(1)) {
        if (unit) {
            discard(unit);
        }
        report_context();
        msg_error("[unit] Creation of unit instance of type '%s' failed.", type_name.c_str());
        return false;
    }
    created[created.count() - 1] = unit;
    current_unit = unit;
    // The hook runs once the unit is recorded in created but before its name is bound or an
    // attribute is read.
    unit->pre_load();
    return true;
}

// The unit of a name: with unit (a header), the name's proxy, which now owns unit; without (a
// pointer value), the unit or proxy of that name, a new empty proxy when there is none. Null
// after the message.
unit_base_t* unit_load_t::bind_name(const string& name, unit_base_t* unit) {
    // Only a nameless reference needs a text of its own.
    string_heap_t nameless_text;
    // A name starting with "." gets the automatic prefix: ".a" becomes the prefix followed by
    // ".a". Headers and pointer values both pass through here, so they meet at the same full name.
    const bool nameless = name.c_str()[0] == '.';
    if (nameless && (!nameless_text.assign(UNIT_AUTO_NAME_PREFIX) || !nameless_text.append(name))) {
        report_context();
        msg_error("[unit] Failed to set the name '%s' to proxy.", name.c_str());
        return nullptr;
    }
    const string full = nameless ? string(nameless_text) : name;
    // A name that is found has the right form: only the others need the check.
    unit_t* found = unit_find_by_name(full);
    if (!found && !unit_name_validate(full, false)) {
        report_context();
        msg_error("[unit] The unit name '%s' is in wrong format.", full.c_str());
        return nullptr;
    }
    if (found) {
        // A pointer value takes whatever bears the name: a proxy of this load or a unit that was
        // there before it.
        if (!unit) {
            return found;
        }
        auto* proxy =
            (found->flags & UNIT_FLAG_PROXY) ? static_cast<unit_proxy_u*>(found) : nullptr;
        // An empty proxy was made by an earlier pointer value, and the header now fills it. A
        // second header of the same name finds the target set and falls through to the message.
        if (proxy && !proxy->target.stored()) {
            proxy->target = unit;
            proxy->owned = unit;
            return proxy;
        }
        // For a filled proxy the message shows the type of the unit behind it, not the proxy's
        // own.
        const unit_base_t* holder = proxy ? proxy->target.stored() : found;
        report_context();
        msg_error("[unit] The unit name '%s' is already taken by an existing unit (of type '%s').",
                  full.c_str(), type_name_of(holder));
        return nullptr;
    }
    auto* proxy = static_cast<unit_proxy_u*>(system->create_unit(&unit_proxy_u::descriptor));
    // A proxy that gets no name or no place in proxies is discarded. The unit passed in is left to
    // the caller, which discards it.
    if (!proxy || !unit_set_name(false, full, proxy) || !proxies.grow_by(1)) {
        if (proxy) {
            discard(proxy);
        }
        report_context();
        msg_error("[unit] Failed to set the name '%s' to proxy.", full.c_str());
        return nullptr;
    }
    proxies[proxies.count() - 1] = proxy;
    if (unit) {
        // Two references with different ends: owned is released to an owner pointer or a root,
        // while target keeps pointing at the unit, so the name can still be resolved.
        proxy->target = unit;
        proxy->owned = unit;
    }
    return proxy;
}

bool unit_load_t::read_attributes() {
    const unit_descriptor_t* descriptor = current_unit->get_descriptor();
    const char* type = descriptor->type_name;
    for (;;) {
        if (!lex(SII_ATTR_NAME)) {
            return false;
        }
        if (lexer->token.c_str()[0] == 0) {
            return true;
        }
        const unit_attribute_t* attribute =
            unit_descriptor_t::find_attribute(descriptor, lexer->token);
        if (!attribute) {
            report_context();
            msg_error("[unit] The unit '%s' of type '%s' has no attribute named '%s'.",
                      current_name.c_str(), type, lexer->token.c_str());
            return false;
        }
        current_attribute = attribute;
        is_array = unit_attr_type_is_array(attribute->type);
        // 0xFFFFFFFF means no position: single values keep it, and an array value that carries it
        // skips the order check below.
        index = 0xFFFFFFFF;
        bool count_line = false;
        if (is_array) {
            if (!lex(SII_INDEX)) {
                return false;
            }
            count_line = !lexer->index_given;
            index = lexer->index;
            uint32_t size = 0;
            if (!count_line && index != 0xFFFFFFFF) {
                if (!unit_attr_get_size(current_unit, attribute, size)) {
                    msg_error("[unit] Failed to get the size of array attribute '%s' of unit '%s' "
                              "(of type '%s').",
                              attribute->name, current_name.c_str(), type);
                    return false;
                }
                // An explicit index must equal the present size, so elements can only be appended:
                // with three elements, index 3 is accepted, while 2 and 4 are refused.
                if (index != size) {
                    report_context();
                    msg_error("[unit] The values in array attribute '%s' of unit '%s' (of type "
                              "'%s') must be specified in order - trying to set the element %u of "
                              "array of size %u.",
                              attribute->name, current_name.c_str(), type, index, size);
                    return false;
                }
            }
        }
        if (!lex(SII_COLON)) {
            return false;
        }
        if (!count_line) {
            if (!read_value()) {
                return false;
            }
            continue;
        }
        // A count line only makes room; the elements come one by one.
        if (!lex(SII_UINT)) {
            return false;
        }
        // The request below takes 32 bits; without this test a count of 0x100000001 would be cut
        // to 1.
        if (lexer->unsigned_value > 0xFFFFFFFF) {
            report_context();
            msg_error("[unit] The requested length of the array attribute '%s' of unit '%s' (of "
                      "type '%s') is too large.",
                      attribute->name, current_name.c_str(), type);
            return false;
        }
        if (!count_fits_text(attribute)) {
            return false;
        }
        if (!unit_attr_request_capacity(current_unit, attribute, uint32_t(lexer->unsigned_value))) {
            report_context();
            msg_error("[unit] Failed to set the requested length of the array attribute '%s' of "
                      "unit '%s' (of type '%s').",
                      attribute->name, current_name.c_str(), type);
            return false;
        }
    }
}

// A count line reserves room for elements that must follow as lines of their own, at least
// "name[]:v" each, so a count the rest of the text cannot hold is refused rather than reserved.
bool unit_load_t::count_fits_text(const unit_attribute_t* attribute) {
    // The 4 stands for "[]:" and a value of one character. For a name of five letters a line is 9
    // characters, so 95 remaining characters allow 10 elements, and a count of 11 is refused.
    const uint64_t line = strlen(attribute->name) + 4;
    const uint64_t most = sii_lexer_remaining(*lexer) / line;
    const uint64_t count = lexer->unsigned_value;
    if (count <= most) {
        return true;
    }
    // Even a count of 20 digits, the longest 64-bit number, fits both buffers: the longer text is
    // then 62 characters.
    char what[96];
    char found[24];
    string_format_bounded(what, sizeof what,
                          "at most %" PRIu64 " elements for the rest of the text", most);
    string_format_bounded(found, sizeof found, "%" PRIu64, count);
    sii_lexer_expecting(*lexer, what, found, uint32_t(strlen(found)));
    return false;
}

// Ends the life of a unit that nothing of the load holds: it is queued for the next flush.
void unit_load_t::discard(unit_base_t* unit) {
    unit->destroy();
    link_ptr_t<unit_base_t> last(unit);
}

// The common end of a load, also run by the destructor; with the arrays already empty it does
// nothing more. A proxy flagged as owned is left to its owner. After a successful load
// collect_roots has emptied the proxies, so only they are destroyed; after a failure a proxy's
// unit goes with it.
void unit_load_t::release_proxies() {
    lexer.reset();
    created.clear();
    for (link_ptr_t<unit_proxy_u>& proxy : proxies) {
        unit_proxy_u* p = proxy.get();
        if (p && !(p->flags & UNIT_FLAG_OWNED)) {
            p->destroy();
        }
        proxy.reset();
    }
    proxies.clear();
}

// Every unit of the file goes: those owned by proxies with them, those in roots, and any the
// owner pointers have tied into a ring that nothing outside holds.
void unit_load_t::abort() {
    // The references are moved aside because release_proxies clears created, and the last loop
    // needs them to reach units that neither a proxy nor a root holds.
    array_dyn_t<link_ptr_t<unit_base_t>> all = std::move(created);
    release_proxies();
    roots.clear();
    for (link_ptr_t<unit_base_t>& unit : all) {
        if (unit_base_t* u = unit.get()) {
            u->destroy();
        }
    }
    current_unit = nullptr;
}

owner_ptr_t<unit_base_t> unit_load_t::load_single() {
    if (!load()) {
        return {};
    }
    if (roots.count() == 0) {
        msg_error("[unit] There were no units in the file '%s'.", file->name.c_str());
        return {};
    }
    if (roots.count() > 1) {
        msg_error("[unit] There are multiple unit trees in the file '%s'.", file->name.c_str());
        // The load itself succeeded, so its trees must be destroyed here to leave nothing behind.
        roots.clear();
        return {};
    }
    // The root is moved out first, so clearing the array drops only an emptied pointer.
    owner_ptr_t<unit_base_t> root(std::move(roots[0]));
    roots.clear();
    return root;
}

owner_ptr_t<unit_base_t> load_unit_checked(unit_load_t& reader, const unit_descriptor_t* expected) {
    owner_ptr_t<unit_base_t> unit = reader.load_single();
    if (!unit.get()) {
        return {};
    }
    const unit_descriptor_t* d = unit->get_descriptor();
    if (!unit_descriptor_t::is_derived_from(d, expected)) {
        // Name and type are read for the message while the unit still exists.
        string_heap_t name;
        unit->get_name(name);
        msg_error("[unit] The unit '%s' in file '%s' has type '%s', but the code expected '%s' "
                  "type.",
                  name.c_str(), reader.file->name.c_str(), d->type_name, expected->type_name);
        unit.reset();
        return {};
    }
    return unit;
}

} // namespace kelvo
