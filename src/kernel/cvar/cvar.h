// Console variables ("cvars"): named records whose value is always text.
//
// A module defines its cvars as static records with a default text and registers them at its
// start-up (and unregisters them at its shut-down); the records stay owned by the module and
// must outlive their registration. A name may receive a value before its owner registers it
// ("-env", "-lenv", "uset"): the value then lives in a dynamic record that this module
// allocates, and the static record takes it over when it is registered (its change callback
// runs, the dynamic record is deleted).
//
// Registering a second static record under a taken name puts it behind the first as a
// "shadow" (registered, but not in the registry list): reads of the name give the record at
// the end of the shadow chain (the effective record), writes go through every record of the
// chain, front first. A module may also put its own record behind a generic one explicitly
// (`cvar_set_shadow`). Unregistering a record takes it out of its chain wherever it stands.
//
// Names are at most 31 characters, texts at most 63; longer texts are cut. Every refusal is
// logged under "[cvar]" and leaves the records as they were. One thread only.
#pragma once

#include <cstdint>

namespace kelvo {

enum cvar_kind_t : uint32_t {
    CVAR_INT = 0,
    CVAR_FLOAT = 1,
    CVAR_STRING = 2,
};

enum cvar_flags_t : uint32_t {
    CVAR_ARCHIVE = 0x1,   // written to the configuration store by `cvars_save`
    CVAR_READ_ONLY = 0x2, // cannot be set; reads give the default text
};

inline constexpr uint32_t CVAR_NAME_SIZE = 32;
inline constexpr uint32_t CVAR_TEXT_SIZE = 64;

struct cvar_t;

// Called by `cvar_t::set` with the proposed text before anything changes; false vetoes.
using cvar_callback_t = bool (*)(cvar_t* cvar, const char* text);

struct cvar_t {
    // A cleared, unregistered record (dynamic records start so).
    constexpr cvar_t() = default;
    // A static record: the value starts as the default until registration copies it again.
    constexpr cvar_t(const char* cvar_name, const char* default_value, cvar_kind_t value_kind,
                     uint32_t flags, cvar_callback_t callback = nullptr)
        : kind(value_kind), on_change(callback), archive((flags & CVAR_ARCHIVE) != 0),
          read_only((flags & CVAR_READ_ONLY) != 0) {
        copy_text(name, cvar_name, CVAR_NAME_SIZE);
        copy_text(default_text, default_value, CVAR_TEXT_SIZE);
        copy_text(value, default_value, CVAR_TEXT_SIZE);
    }
    cvar_t(const cvar_t&) = delete;
    cvar_t& operator=(const cvar_t&) = delete;

    // Sets the value (see the module note): refused when the effective record is read-only,
    // when the text holds a line break (CR or LF), when this record's callback vetoes or when
    // a record behind it refuses. Marks the record modified on success.
    bool set(const char* text);
    // The effective record's text: its default when it is read-only, else its value.
    const char* get_string() const;
    // The text as an integer with automatic base (decimal, "0x" hex, leading "0" octal); 0
    // when it is no number.
    int32_t get_int() const;
    // Logs the name, the text and (unless read-only) the default at information level.
    void print() const;
    bool is_read_only() const;
    const cvar_t* effective() const;

    // Puts other directly behind this record.
    void link_shadow(cvar_t* other);
    // Detaches the record directly behind this one and returns it (null when none).
    cvar_t* unlink_shadow();

    char name[CVAR_NAME_SIZE] = {};
    char default_text[CVAR_TEXT_SIZE] = {};
    cvar_kind_t kind = CVAR_INT; // for the record's users; the registry never reads it
    cvar_callback_t on_change = nullptr;
    uint8_t archive = 0;
    uint8_t read_only = 0;
    // Sum of the name's bytes as signed 8-bit values (13385 when the sum is 0); 0 while the
    // record is not registered.
    uint32_t hash = 0;
    uint8_t modified = 0;
    uint8_t dynamic = 0;
    char value[CVAR_TEXT_SIZE] = {};

    cvar_t* shadow_next = nullptr; // behind this record (non-owning)
    cvar_t* shadow_prev = nullptr; // in front of this record (non-owning)
    cvar_t* reg_next = nullptr;    // registry links, newest first (non-owning)
    cvar_t* reg_prev = nullptr;

  private:
    static constexpr void copy_text(char* out, const char* text, uint32_t size) {
        uint32_t i = 0;
        for (; text && text[i] && i + 1 < size; ++i)
            out[i] = text[i];
        out[i] = 0;
    }
};

// The decimal number that starts the effective text, as a real; 0 when there is none (also for
// hexadecimal numbers, "inf" and "nan") or when it is out of range.
float cvar_get_float(const cvar_t* cvar);

uint32_t cvar_hash(const char* name);
cvar_t* cvar_find(const char* name);
// The newest registered record; walk on with `reg_next`.
cvar_t* cvar_first();

// Registers a record; dynamic is true only for records this module allocated. A static
// record whose name a dynamic record holds takes over the dynamic text (through `set`, so its
// callback may veto) and the dynamic record is deleted; a read-only static record keeps its
// default and the dynamic text is dropped with a warning.
void cvar_register(cvar_t* cvar, bool dynamic);
void cvar_unregister(cvar_t* cvar);

// Puts module_record behind the registered record named generic (replacing what stood there);
// nothing when no such record exists.
void cvar_set_shadow(const char* generic, cvar_t* module_record);
void cvar_clear_shadow(const char* generic);

// A console line "name" prints the cvar, "name value ..." sets it. False when the line is
// empty or its first word names no cvar.
bool cvar_console_command(const char* line);

// The command-line switches "-env name=value ..." and "-lenv name=value ...": each parameter's
// text is copied into the cvar of that name (a new dynamic, archived record when none exists)
// without callback, read-only test or modified flag; a text with a line break is refused.
void apply_env_switches();
void apply_lenv_switches();

// Writes every archived static cvar as a "uset" line to the file at path (virtual). The file
// is written under a temporary name and renamed over the old one only when every write
// succeeded, so a failure leaves the previous configuration intact. Values are escaped so
// that "exec" of the file restores them byte-exact.
bool cvars_save(const char* path);

// Deletes every dynamic record still registered (end of the run).
void cvars_free_dynamic();

} // namespace kelvo
