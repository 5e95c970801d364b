/*
 * Keeps one arena in a file-local pointer; freeing resets it to null, so a later create makes a
 * new one.
 */
#include "units/def/scan_text_arena.h"

namespace kelvo {
namespace {

chunk_space_t* shared_arena = nullptr;

} // namespace

chunk_space_t* scan_text_arena() {
    return shared_arena;
}

void scan_text_arena_create() {
    if (!shared_arena)
        shared_arena = new chunk_space_t(SCAN_TEXT_ARENA_SIZE);
}

void scan_text_arena_free() {
    delete shared_arena;
    shared_arena = nullptr;
}

} // namespace kelvo
