#include "kernel/cvar/cvar.h"
#include "k3core/strings/tokenizer.h"
#include "kernel/assert.h"
#include "kernel/cvar/cvar_local.h"
#include "kernel/msg.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>

namespace kelvo {

namespace {

cvar_t* registry_head = nullptr;

// The registry's records by name: a lookup or a registration takes the same time however many
// records exist (a configuration store of many thousands of names is read at every start, and
// each "uset" line looks its name up). Made with the first record and freed with the last, so
// it lives exactly as long as the registry holds something. The keys are the records' own
// names, which stay put while they are registered.
using registry_index_t = std::unordered_map<std::string_view, cvar_t*>;
registry_index_t* registry_index = nullptr;

const char* cvar_lookup_text(const char* name) {
    const cvar_t* cvar = cvar_find(name);
    return cvar ? cvar->get_string() : nullptr;
}

void registry_link(cvar_t* cvar) {
    cvar->reg_prev = nullptr;
    cvar->reg_next = registry_head;
    if (registry_head)
        registry_head->reg_prev = cvar;
    registry_head = cvar;
    cvar->hash = cvar_hash(cvar->name);
    if (!registry_index)
        registry_index = new registry_index_t;
    registry_index->emplace(cvar->name, cvar);
}

void registry_unlink(cvar_t* cvar) {
    if (cvar->reg_prev)
        cvar->reg_prev->reg_next = cvar->reg_next;
    else if (registry_head == cvar)
        registry_head = cvar->reg_next;
    if (cvar->reg_next)
        cvar->reg_next->reg_prev = cvar->reg_prev;
    cvar->reg_prev = nullptr;
    cvar->reg_next = nullptr;
    // A shadow record is registered without standing in the registry or in the index.
    if (!registry_index)
        return;
    const auto found = registry_index->find(cvar->name);
    if (found != registry_index->end() && found->second == cvar)
        registry_index->erase(found);
    if (!registry_head) {
        delete registry_index;
        registry_index = nullptr;
    }
}

} // namespace

bool cvar_text_storable(const char* name, const char* text) {
    if (!text || !strpbrk(text, "\r\n"))
        return true;
    msg_error("[cvar] %s: a value may not hold a line break", name);
    return false;
}

void cvar_copy_text(char (&out)[CVAR_TEXT_SIZE], const char* text) {
    size_t n = text ? strnlen(text, CVAR_TEXT_SIZE - 1) : 0;
    memmove(out, text ? text : "", n);
    out[n] = 0;
}

const cvar_t* cvar_t::effective() const {
    const cvar_t* cvar = this;
    while (cvar->shadow_next)
        cvar = cvar->shadow_next;
    return cvar;
}

bool cvar_t::is_read_only() const {
    return effective()->read_only != 0;
}

const char* cvar_t::get_string() const {
    const cvar_t* cvar = effective();
    return cvar->read_only ? cvar->default_text : cvar->value;
}

int32_t cvar_t::get_int() const {
    return int32_t(strtol(get_string(), nullptr, 0));
}

float cvar_get_float(const cvar_t* cvar) {
    // The decimal number at the start of the text (blanks, sign, digits with at most one point,
    // an exponent), read by strtof only once nothing else can follow: strtof alone would also
    // take hexadecimal numbers, "inf" and "nan".
    const char* text = cvar->get_string();
    const char* p = text;
    while (isspace(static_cast<unsigned char>(*p)))
        ++p;
    if (*p == '+' || *p == '-')
        ++p;
    const char* digits = p;
    while (isdigit(static_cast<unsigned char>(*p)))
        ++p;
    bool any = p != digits;
    if (*p == '.') {
        const char* fraction = ++p;
        while (isdigit(static_cast<unsigned char>(*p)))
            ++p;
        any = any || p != fraction;
    }
    if (!any)
        return 0.0f;
    if (*p == 'e' || *p == 'E') {
        const char* exponent = p + 1;
        if (*exponent == '+' || *exponent == '-')
            ++exponent;
        if (isdigit(static_cast<unsigned char>(*exponent))) {
            p = exponent;
            while (isdigit(static_cast<unsigned char>(*p)))
                ++p;
        }
    }
    char number[CVAR_TEXT_SIZE];
    memcpy(number, text, size_t(p - text));
    number[p - text] = 0;
    const float value = strtof(number, nullptr);
    return std::isfinite(value) ? value : 0.0f;
}

void cvar_t::print() const {
    const cvar_t* cvar = effective();
    if (cvar->read_only)
        msg_info("\"%s\" is:\"%s\"", name, get_string());
    else
        msg_info("\"%s\" is:\"%s\" default:\"%s\"", name, get_string(), cvar->default_text);
}

bool cvar_t::set(const char* text) {
    if (is_read_only()) {
        msg_error("[cvar] %s is read only", name);
        return false;
    }
    if (!cvar_text_storable(name, text))
        return false;
    if (on_change && !on_change(this, text))
        return false;
    if (shadow_next && !shadow_next->set(text))
        return false;
    modified = 1;
    cvar_copy_text(value, text);
    return true;
}

void cvar_t::link_shadow(cvar_t* other) {
    shadow_next = other;
    other->shadow_prev = this;
}

cvar_t* cvar_t::unlink_shadow() {
    cvar_t* behind = shadow_next;
    if (behind)
        behind->shadow_prev = nullptr;
    shadow_next = nullptr;
    return behind;
}

uint32_t cvar_hash(const char* name) {
    uint32_t sum = 0;
    for (const char* p = name; *p; ++p)
        sum += uint32_t(int32_t(static_cast<signed char>(*p)));
    return sum != 0 ? sum : 13385u;
}

cvar_t* cvar_find(const char* name) {
    if (!registry_index)
        return nullptr;
    const auto found = registry_index->find(name);
    return found != registry_index->end() ? found->second : nullptr;
}

cvar_t* cvar_first() {
    return registry_head;
}

void cvar_register(cvar_t* cvar, bool dynamic) {
    K_ASSERT(cvar, "Bad argument: registering a null cvar.");
    if (cvar->hash != 0) {
        msg_warning("[cvar] Ignoring attempt to register a cvar '%s' for the second time.",
                    cvar->name);
        return;
    }
    // "$name" expansion of console lines reads the registry from now on.
    tokenizer_set_var_lookup(cvar_lookup_text);
    cvar->dynamic = dynamic;
    if (!cvar->read_only)
        cvar_copy_text(cvar->value, cvar->default_text);

    cvar_t* taken = cvar_find(cvar->name);
    if (!taken) {
        registry_link(cvar);
        return;
    }
    if (dynamic) {
        msg_error("[cvar] error registering shadow variable '%s'", cvar->name);
        return;
    }
    if (!taken->dynamic) {
        taken->unlink_shadow();
        taken->link_shadow(cvar);
        // Registered, though not in the registry: its owner's unregister unlinks it again.
        cvar->hash = cvar_hash(cvar->name);
        return;
    }
    // A read-only record keeps its default: the value given early cannot apply to it, but
    // the record must still be registered, or the early value would stand in its place.
    if (cvar->read_only)
        msg_warning("[cvar] Ignoring the value '%s' given for the read-only cvar '%s'.",
                    taken->value, cvar->name);
    else
        cvar->set(taken->value);
    cvar_unregister(taken);
    delete taken;
    registry_link(cvar);
}

void cvar_unregister(cvar_t* cvar) {
    K_ASSERT(cvar, "Bad argument: unregistering a null cvar.");
    if (cvar->hash == 0) {
        msg_warning("[cvar] Ignoring attempt to unregister an unregistered cvar '%s'.", cvar->name);
        return;
    }
    registry_unlink(cvar);
    // Out of its shadow chain: a record in front of it gets the one behind it, if any.
    cvar_t* front = cvar->shadow_prev;
    cvar_t* behind = cvar->unlink_shadow();
    if (front) {
        front->unlink_shadow();
        if (behind)
            front->link_shadow(behind);
    }
    cvar->hash = 0;
}

cvar_t* cvar_create_dynamic(const char* name, const char* default_value, bool archive) {
    if (!cvar_text_storable(name, default_value))
        return nullptr;
    cvar_t* cvar = new cvar_t;
    size_t n = strnlen(name, CVAR_NAME_SIZE - 1);
    memcpy(cvar->name, name, n);
    cvar->name[n] = 0;
    cvar_copy_text(cvar->default_text, default_value);
    cvar->kind = CVAR_STRING;
    cvar->archive = archive;
    cvar_register(cvar, true);
    if (cvar->hash == 0) {
        delete cvar;
        return nullptr;
    }
    return cvar;
}

void cvar_set_shadow(const char* generic, cvar_t* module_record) {
    cvar_t* front = cvar_find(generic);
    if (!front)
        return;
    front->unlink_shadow();
    front->link_shadow(module_record);
}

void cvar_clear_shadow(const char* generic) {
    if (cvar_t* front = cvar_find(generic))
        front->unlink_shadow();
}

bool cvar_console_command(const char* line) {
    tokenizer_t words;
    if (!words.tokenize(line, ' ', -1, false) || words.token_count == 0)
        return false;
    cvar_t* cvar = cvar_find(words.tokens[0]);
    if (!cvar)
        return false;
    if (words.token_count == 1)
        cvar->print();
    else
        cvar->set(words.tokens[1]);
    return true;
}

void cvars_free_dynamic() {
    cvar_t* cvar = registry_head;
    while (cvar) {
        cvar_t* next = cvar->reg_next;
        if (cvar->dynamic) {
            cvar_unregister(cvar);
            delete cvar;
        }
        cvar = next;
    }
}

} // namespace kelvo
