// The include chain of the SII scanner: file nodes, include directives and context lines.
#include "k3core/collections/pointers/pointers_auto.h"
#include "k3core/strings/paths.h"
#include "kernel/msg.h"
#include "ufs/ufs.h"
#include "units/sii/sii_lexer_local.h"

#include <cinttypes>
#include <new>

namespace kelvo {

namespace {

// On success the node takes over owned and frees it later through node_free; on a null return the
// caller still holds that buffer and has to delete it. Deleting the half-made node here leaves
// owned alone, as the struct has no destructor.
sii_file_node_t* node_make(sii_file_node_t* outer, const string& name, char* owned,
                           const char* text, uint32_t length) {
    auto* node = new (std::nothrow) sii_file_node_t{outer, 1, {}, owned, text, length, 0};
    if (node && !node->name.assign(name)) {
        delete node;
        return nullptr;
    }
    return node;
}

// For the main text owned is null, so delete[] does nothing and the reader's buffer survives. The
// outer node is not touched; callers must read outer before calling this.
void node_free(sii_file_node_t* node) {
    delete[] node->owned;
    delete node;
}

// The included file's path: relative paths go after the includer's folder ("/ui/menu/" for
// "/ui/menu/main.sii"), as they stand.
bool include_resolve(const sii_lexer_t& lexer, mstring_t& out) {
    const string path = lexer.scratch;
    if (path.c_str()[0] == '/') {
        if (lexer.device_kind != FS_DEVICE_UFS) {
            sii_lexer_report_context(lexer);
            msg_error("Could not include a file, absolute paths are forbidden: '%s'.",
                      path.c_str());
            return false;
        }
        return out.assign(path);
    }
    const int32_t cut = path_last_separator(lexer.file->name);
    // For "/ui/menu/main.sii" the last separator is at index 8, so 9 characters are kept,
    // including the slash, and the path follows directly.
    return out.assign_range(lexer.file->name, 0, 0, uint32_t(cut + 1)) && out.append(path);
}

// True, after "Expecting at most <limit> ..., found '<path>'", when used has reached limit.
bool include_limit_reached(const sii_lexer_t& lexer, const string& path, uint32_t used,
                           uint32_t limit, const char* what_format) {
    // used is the count before this include: with a limit of 32, a depth of 31 still passes and
    // becomes 32, while 32 is refused.
    if (used < limit) {
        return false;
    }
    char what[64];
    string_format_bounded(what, sizeof what, what_format, limit);
    sii_lexer_expecting(lexer, what, path.c_str(), path.length());
    return true;
}

// The whole file with two zero bytes appended; null after the message.
char* include_read(file_t* file, const string& path, uint32_t& length) {
    const uint64_t size = file->get_size();
    // The largest size accepted is 4294967292, so size + 2 still fits in the 32-bit length and
    // position fields.
    if (size >= 0xFFFFFFFFull - 2) {
        msg_error("[unit] Error while reading units from file '%s'. (Size %" PRIu64 " too big!)",
                  path.c_str(), size);
        return nullptr;
    }
    char* text = new (std::nothrow) char[size + 2];
    // An empty file skips the read and yields just the two zero bytes with length 0.
    if (!text || (size > 0 && !file->read(text, size))) {
        delete[] text;
        msg_error("[unit] Error while reading units from file '%s'.", path.c_str());
        return nullptr;
    }
    text[size] = 0;
    text[size + 1] = 0;
    length = uint32_t(size);
    return text;
}

} // namespace

sii_lexer_t::sii_lexer_t(const string& file_name, uint32_t device_kind, const char* text,
                         uint32_t length)
    : name(file_name), device_kind(device_kind) {
    // A length of 10 leaves 8 bytes to scan; anything below 2 counts as empty instead of wrapping
    // round.
    file = node_make(nullptr, file_name, nullptr, text, length >= 2 ? length - 2 : 0);
    // Without a node the scanner reports the end of the text at once.
}

sii_lexer_t::~sii_lexer_t() {
    while (file) {
        sii_file_node_t* outer = file->outer;
        node_free(file);
        file = outer;
    }
}

// Needs an open file. False means the main text itself was left; depth is not lowered then, since
// it counts only includes and would wrap below 0. The includes total stays as it is, because it
// limits the whole load.
bool sii_lexer_pop_file(sii_lexer_t& lexer) {
    sii_file_node_t* node = lexer.file;
    lexer.file = node->outer;
    node_free(node);
    if (!lexer.file) {
        return false;
    }
    --lexer.depth;
    return true;
}

// Expects position to stand on the directive's line end. A missing path is reported but returns
// true, so scanning goes on at the next line; false means the include failed, with the chain,
// counters and state unchanged.
bool sii_lexer_include_line_end(sii_lexer_t& lexer) {
    sii_file_node_t* node = lexer.file;
    if (!lexer.have_path) {
        // Reported before line is raised, so the message names the directive's own line.
        sii_lexer_expecting(lexer, "include file name", node->text + node->position, 1);
        ++node->position;
        ++node->line;
        lexer.state = lexer.include_return;
        return true;
    }
    string_heap_t path;
    if (!include_resolve(lexer, path)) {
        return false;
    }
    if (include_limit_reached(lexer, path, lexer.depth, SII_INCLUDE_DEPTH_MAX,
                              "at most %u nested includes") ||
        include_limit_reached(lexer, path, lexer.includes, SII_INCLUDE_COUNT_MAX,
                              "at most %u includes per load")) {
        return false;
    }
    auto_ptr_t<file_t> file(fs_open_on_device(FS_MODE_READ, path, lexer.device_kind));
    if (!file) {
        sii_lexer_report_context(lexer);
        msg_error("Failed to open the file '%s'.", path.c_str());
        return false;
    }
    uint32_t length = 0;
    char* text = include_read(file.get(), path, length);
    if (!text) {
        return false;
    }
    sii_file_node_t* included = node_make(node, path, text, text, length);
    if (!included) {
        delete[] text;
        msg_error("[unit] Error while reading units from file '%s'.", path.c_str());
        return false;
    }
    // The directive's line end belongs to the including file.
    ++node->position;
    ++node->line;
    // The switch comes after every step that can fail. From here the chain owns the text, and
    // sii_lexer_pop_file brings scanning back to the line after the directive.
    lexer.file = included;
    ++lexer.depth;
    ++lexer.includes;
    lexer.state = lexer.include_return;
    return true;
}

// Relies on position never passing length in any node, as the unsigned difference would wrap. With
// 40 of 100 bytes scanned outside and 10 of 30 inside, the result is 60 + 20 = 80; an empty chain
// gives 0.
uint64_t sii_lexer_remaining(const sii_lexer_t& lexer) {
    uint64_t left = 0;
    for (const sii_file_node_t* node = lexer.file; node; node = node->outer) {
        left += node->length - node->position;
    }
    return left;
}

void sii_lexer_report_context(const sii_lexer_t& lexer) {
    if (!lexer.file) {
        msg_error("[unit] File '%s':", lexer.name.c_str());
        return;
    }
    msg_error("[unit] File '%s', line %u:", lexer.file->name.c_str(), lexer.file->line);
    for (const sii_file_node_t* outer = lexer.file->outer; outer; outer = outer->outer) {
        // The includer's line has already moved past its directive.
        msg_error("Included at '%s', line %u:", outer->name.c_str(), outer->line - 1);
    }
}

} // namespace kelvo
