// Localisation tokens: every "@@name@@" of a text is replaced by the translation the
// installed callback gives for name. Translations may hold tokens themselves; they are expanded
// in further passes, at most LOCALIZE_PASSES in all. A result never passes LOCALIZE_TEXT_MAX
// characters: a text that would grow beyond (a translation holding its own token grows with
// every pass) is cut there with one error, and no further pass runs.
//
// The store keeps two result strings and writes each pass into the one not written last, so a
// result stays valid until the second `localize` call after it.
#pragma once

#include <cstdint>

namespace kelvo {

inline constexpr const char* LOCALIZE_MARKER = "@@";
inline constexpr uint32_t LOCALIZE_MARKER_LENGTH = 2;
inline constexpr uint32_t LOCALIZE_PASSES = 4;
// Longest result in characters; a text that would grow beyond it is cut there.
inline constexpr uint32_t LOCALIZE_TEXT_MAX = 65536;

// Token name -> its translation, or null when there is none.
using localize_translate_fn = const char* (*)(const char* name);

// The translation callback; until the game installs its own it answers "" for every token.
// Null counts as that default.
extern localize_translate_fn localize_translate;

// Creates the store with two empty results (an existing store is destroyed first).
void localize_init();
// Frees both result strings and the store.
void localize_buffers_destroy();

// The translation of text (null counts as empty). Without a store the text is returned as it
// is. The result belongs to the store: copy it before the second following call.
const char* localize(const char* text);

} // namespace kelvo
