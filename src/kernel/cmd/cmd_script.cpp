#include "kernel/cmd/cmd.h"
#include "kernel/cmd/cmd_local.h"
#include "kernel/msg.h"

#include <cstring>

namespace kelvo {

namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// The first "#" of the text that no backslash escapes (a backslash escapes the character after
// it, itself included, as the line's words read it); end when there is none.
const char* comment_start(const char* text, const char* end) {
    for (const char* p = text; p < end; ++p) {
        if (*p == '\\')
            ++p;
        else if (*p == '#')
            return p;
    }
    return end;
}

uint32_t script_depth = 0;
// What the current script run has used of its budget.
uint32_t script_files = 0;
uint32_t script_lines = 0;

// Whether the script run may post another line; the first line refused logs the error.
bool script_line_allowed(const char* name) {
    if (script_depth <= 1)
        return true;
    if (script_lines > CMD_SCRIPT_LINES_MAX)
        return false;
    if (++script_lines <= CMD_SCRIPT_LINES_MAX)
        return true;
    msg_error("[sys] Stopped executing %s, a script run runs at most %u lines.", name,
              CMD_SCRIPT_LINES_MAX);
    return false;
}

} // namespace

cmd_script_level_t::cmd_script_level_t() {
    if (script_depth++ == 0) {
        script_files = 0;
        script_lines = 0;
    }
}

cmd_script_level_t::~cmd_script_level_t() {
    --script_depth;
}

uint32_t cmd_script_depth() {
    return script_depth;
}

bool cmd_script_file_allowed(const char* path) {
    if (++script_files <= CMD_SCRIPT_FILES_MAX)
        return true;
    msg_error("[sys] Failed to execute (%s), a script run runs at most %u scripts.", path,
              CMD_SCRIPT_FILES_MAX);
    return false;
}

void cmd_script_post_lines(const char* name, const char* text, uint64_t size) {
    cmd_script_reader_t reader(text, text + size);
    char line[CMD_SCRIPT_LINE_SIZE];
    while (reader.next(line) && script_line_allowed(name))
        cmd_post(line, CMD_NOW);
}

bool cmd_script_reader_t::next(char (&buffer)[CMD_SCRIPT_LINE_SIZE]) {
    for (;;) {
        while (cursor < end && is_blank(*cursor)) {
            if (*cursor == '\n')
                ++line_feeds;
            ++cursor;
        }
        if (cursor >= end)
            return false;
        const char* start = cursor;
        const char* line_end = static_cast<const char*>(memchr(start, '\n', size_t(end - start)));
        if (!line_end)
            line_end = end;
        cursor = line_end;

        // From the first unescaped "#" on everything is a comment, quotes or not.
        const char* text_end = comment_start(start, line_end);
        while (text_end > start && is_blank(text_end[-1]))
            --text_end;
        size_t length = size_t(text_end - start);
        if (length == 0)
            continue;
        if (length >= CMD_SCRIPT_LINE_SIZE) {
            msg_warning("[cmd] Script line %u is longer than %u characters; the rest is ignored.",
                        line_feeds + 1, CMD_SCRIPT_LINE_SIZE - 1);
            length = CMD_SCRIPT_LINE_SIZE - 1;
            while (length > 0 && is_blank(start[length - 1]))
                --length;
        }
        memcpy(buffer, start, length);
        buffer[length] = 0;
        return true;
    }
}

void cmd_run_script(const char* text, int64_t length) {
    if (!text)
        return;
    const uint64_t size = length < 0 ? strlen(text) : uint64_t(length);
    cmd_script_level_t level;
    cmd_script_post_lines("a script", text, size);
}

} // namespace kelvo
