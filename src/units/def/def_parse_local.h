// The `.def` parser's state and the actions of its grammar, shared by the scanner, the grammar
// and the actions. Each def_parse_buffer call has its own scanner and state, so a parse may run
// inside another one (an extdefs line loads and parses another file on the spot).
#pragma once

#include "k3core/collections/hash/chunk_space.h"
#include "units/def/def.h"
#include "units/def/scan_text_arena.h"

#include <cstdint>
#include <optional>

struct yy_buffer_state;

namespace kelvo {

inline constexpr uint32_t DEF_SCOPE_DEPTH_MAX = 32;
inline constexpr uint32_t DEF_INCLUDE_DEPTH_MAX = 32;
// Files one load may open through include directives and extdefs lines, counting the parses of
// extdefs files nested inside it: a chain of files that each name the next twice stops here.
inline constexpr uint32_t DEF_LOAD_FILES_MAX = 1024;
// Characters a string token keeps; the rest up to the closing quote is dropped.
inline constexpr uint32_t DEF_STRING_MAX = 8191;

struct def_parser_t {
    struct scope_entry_t {
        def_t* scope;
        def_object_t* object;
    };
    // One open include: what to return to at its end, and the included text to free.
    struct include_t {
        yy_buffer_state* outer;
        string_heap_t file;
        uint32_t line;
        char* text;
    };

    def_parser_t(def_t* target, const char* folder, const char* file_name)
        : scope(target), folder(folder), file(file_name),
          strings(scan_text_arena() ? *scan_text_arena()
                                    : own_strings.emplace(SCAN_TEXT_ARENA_SIZE)) {}

    def_t* scope;
    def_object_t* object = nullptr; // null at the top level
    scope_entry_t scopes[DEF_SCOPE_DEPTH_MAX];
    uint32_t scope_depth = 0;
    include_t includes[DEF_INCLUDE_DEPTH_MAX];
    uint32_t include_depth = 0;
    string_heap_t folder; // of the top-level file: the base of every relative path
    string_heap_t file;   // of the text being scanned, for messages
    uint32_t line = 1;
    bool over_budget = false;               // an include was refused by DEF_LOAD_FILES_MAX
    char last_token[DEF_NAME_MAX + 1] = {}; // for messages
    // The string tokens: in the shared arena when it exists, else in one of this parse's own.
    std::optional<chunk_space_t> own_strings;
    chunk_space_t& strings;
};

// An absolute path as given, else folder + "/" + path; false when the result is longer than
// DEF_NAME_MAX characters (such paths are refused, never cut).
bool def_resolve_path(const char* folder, const char* path, string_heap_t& out);

// Counts the parses running inside each other; the outermost one starts a new load, whose
// files are counted afresh.
struct def_load_scope_t {
    def_load_scope_t();
    ~def_load_scope_t();
    def_load_scope_t(const def_load_scope_t&) = delete;
    def_load_scope_t& operator=(const def_load_scope_t&) = delete;
};
// Counts one more file opened by the current load; false once DEF_LOAD_FILES_MAX were opened,
// after "<prefix> file:line too many files opened by one load (at most N)".
bool def_load_take_file(const def_parser_t* p, const char* prefix);

// "[def parse] file:line message [ token 'last token' ]".
void def_parse_error(void* scanner, const char* message);

// The grammar's actions. Those answering bool fail the parse with false.
bool def_action_extdefs(void* scanner, const char* path);
// base is null for a header without ":".
bool def_action_header(void* scanner, const char* name, const char* base);
void def_action_end_object(void* scanner);
void def_action_pair(void* scanner, const char* key, const char* value);
void def_string_release(void* scanner, chunk_space_t::chunk_t* text);

} // namespace kelvo

// The scanner's state of a parse (generated with the scanner).
kelvo::def_parser_t* def_get_extra(void* scanner);
