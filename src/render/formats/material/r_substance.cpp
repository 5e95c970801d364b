/*
 * Keeps a table of substance names, read from a text file and shared through a reference count.
 * The first substance_load clears the slots and reads the file; the last substance_release clears
 * them again, so names can be looked up only in between. A slot's position is the substance's
 * index, and the search by name compares a stored hash before the string.
 */
#include "render/formats/material/r_substance.h"

#include "kernel/msg.h"
#include "render/formats/r_text_format.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kelvo {

namespace {

struct substance_slot_t {
    uint32_t hash = 0;
    std::string name; // empty: a free slot
    const int32_t* collision_group = nullptr;
};

substance_slot_t slots[SUBSTANCE_SLOTS];
uint32_t references = 0;
std::string file_path = SUBSTANCE_FILE;

// Multiplies by 31 and adds each byte, wrapping at 32 bits: "ab" gives 97 * 31 + 98 = 3105. The
// cast makes the result independent of whether char is signed.
uint32_t substance_hash(const char* name) {
    uint32_t h = 0;
    for (; *name; ++name)
        h = h * 31 + static_cast<unsigned char>(*name);
    return h;
}

void substance_clear() {
    for (substance_slot_t& slot : slots)
        slot = substance_slot_t{};
}

void substance_read(const char* path) {
    static const text_file_messages_t messages = {
        .cannot_open = "can't read substance file %s",
        .too_big = "can't read substance file %s (size %llu too big!)",
        .cannot_read = "error reading substance file %s",
    };
    text_file_t file;
    if (!text_file_load(path, messages, file))
        return;
    const std::string text(file.text.get(), file.length);
    std::vector<std::string> words;
    static const char* const separators = ": \t\r\n";
    for (size_t at = text.find_first_not_of(separators); at != std::string::npos;) {
        // At the last word find_first_of gives npos; the minimum turns that into the text's end,
        // and the next search then ends the loop.
        const size_t end = std::min(text.find_first_of(separators, at), text.size());
        words.push_back(text.substr(at, end - at));
        at = text.find_first_not_of(separators, end);
    }
    // An odd last word has no name and is ignored.
    for (size_t i = 0; i + 1 < words.size(); i += 2) {
        const char* name = words[i + 1].c_str();
        const unsigned long index = strtoul(words[i].c_str(), nullptr, 0);
        // strtoul accepts a minus sign and negates in unsigned arithmetic, so "-0" would pass the
        // range test as 0. Looking at the first character refuses negative input.
        if (index >= SUBSTANCE_SLOTS || words[i][0] == '-') {
            msg_error("invalid index for substance %s in file %s", name, path);
            continue;
        }
        // A later pair with the same index replaces the earlier name.
        slots[index].name = name;
        slots[index].hash = substance_hash(name);
    }
}

} // namespace

void substance_set_file(const char* path) {
    // A table already loaded keeps its contents; the new path counts at the next load that starts
    // from zero references.
    file_path = path;
}

void substance_load() {
    // The reference counts even if the read fails: the table then stays empty, and the file is not
    // tried again until the references are back to zero.
    if (references++ != 0)
        return;
    substance_clear();
    substance_read(file_path.c_str());
}

void substance_release() {
    // The test for zero keeps an unmatched release from wrapping the unsigned counter.
    if (references == 0 || --references != 0)
        return;
    substance_clear();
}

int32_t substance_find(const char* name) {
    // The hash rules out most slots cheaply, and the string comparison settles equal hashes. Free
    // slots are skipped, so an empty name finds nothing.
    const uint32_t hash = substance_hash(name);
    for (uint32_t i = 0; i < SUBSTANCE_SLOTS; ++i)
        if (slots[i].hash == hash && !slots[i].name.empty() && slots[i].name == name)
            return int32_t(i);
    return -1;
}

uint32_t substance_count() {
    uint32_t n = 0;
    for (const substance_slot_t& slot : slots)
        n += !slot.name.empty();
    return n;
}

const char* substance_name(uint32_t index) {
    // The pointer leads into the slot's own string, so it must not be used after the slot is
    // cleared or renamed.
    return index < SUBSTANCE_SLOTS ? slots[index].name.c_str() : "";
}

const int32_t* substance_collision_group(uint32_t index) {
    return index < SUBSTANCE_SLOTS ? slots[index].collision_group : nullptr;
}

// The first substance_load clears groups along with names, so a group has to be set after it.
void substance_set_collision_group(uint32_t index, const int32_t* group) {
    if (index < SUBSTANCE_SLOTS)
        slots[index].collision_group = group;
}

} // namespace kelvo
