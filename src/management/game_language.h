// The language's texts: the answers to the UI's "@@token@@" lookups.
//
// The texts of a language are the object "translate" of "/script/<code>/local.def", whose keys
// are token names (looked up without regard to case) and whose values are the texts. The code
// comes from the cvar "g_lang"; setting it loads that language's texts and asks every UI window
// to rebuild its texts. A language without texts falls back to "en_us" with one warning, and
// "g_lang" then holds "en_us", so that the configuration does not keep the language that has
// none. Without texts, or for a token the texts lack, a token reads as its own name.
#pragma once

#include <cstdint>

namespace kelvo {

struct cvar_t;

// Holds the texts of the language (released first when others are held). A code that is not a
// plain name (letters, digits, '_' and '-'), or a file that cannot be found or read, leaves no
// texts; false then.
bool load_texts(const char* language);
// Drops the held texts; nothing when none are held.
void release_texts();
// Whether texts are held.
bool texts_loaded();
// The text of the token, or the token name itself when there is none.
const char* lookup_text(const char* token);

// The change callback of "g_lang": while a game runs, loads the new language's texts and posts
// "g_ui_recache" to the game's queue. A language without texts is refused: the "en_us" texts are
// loaded and "g_lang" is set to "en_us" instead.
bool game_lang_changed(cvar_t* cvar, const char* text);

// The language at start-up: "-lang" followed by a value that is not an option sets "g_lang" to
// it; otherwise a "g_lang" of exactly "en" becomes "en_us". Then the texts of "g_lang" are
// loaded, or those of "en_us", which "g_lang" then takes, when it has none.
void game_choose_language();
// The texts of "g_lang" again (once the UI and sound have started), with the same fallback.
void game_reload_texts();

} // namespace kelvo
