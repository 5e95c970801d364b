// The text arena shared by the definition and texture-state scanners: the string tokens of a
// parse live there until the grammar rule that consumes them releases them. The render module's
// guard makes it when it starts and frees it in its last stop step; while it does not exist
// (tools and tests that parse without the render module) every parse keeps an arena of its own.
#pragma once

#include "k3core/collections/hash/chunk_space.h"

#include <cstdint>

namespace kelvo {

inline constexpr uint32_t SCAN_TEXT_ARENA_SIZE = 16384;

// The shared arena, or null while none exists.
chunk_space_t* scan_text_arena();
// Makes the shared arena (once; a second call keeps the first).
void scan_text_arena_create();
// Frees the shared arena; no parse may be running.
void scan_text_arena_free();

} // namespace kelvo
