#include "management/game_language.h"

#include "kernel/cmd/cmd.h"
#include "kernel/cvar/cvar.h"
#include "kernel/mm/m_server.h"
#include "kernel/msg.h"
#include "kernel/resource/resource.h"
#include "kernel/startup/cmdline.h"
#include "management/game_proc.h"
#include "ufs/ufs.h"
#include "units/def/def_unit.h"

#include <cstdio>
#include <cstring>

namespace kelvo {
namespace {

constexpr uint32_t TEXTS_PATH_SIZE = 256;

// The held texts: the resource item (referenced, its data locked) and its tree.
c_item_t* texts_item = nullptr;
const def_t* texts_tree = nullptr;

// A language code names one folder below "/script": letters, digits, '_' and '-' only, so that
// no code can reach another folder.
bool plain_language_code(const char* code) {
    if (!code || !code[0])
        return false;
    for (const char* c = code; *c; ++c)
        if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') ||
              *c == '_' || *c == '-'))
            return false;
    return true;
}

// The language whose texts stand in for a language without any.
constexpr const char* FALLBACK_LANGUAGE = "en_us";

// Set while the fallback is stored in "g_lang": its texts are loaded already.
bool storing_fallback = false;

// Holds the texts of code; a language without texts (no plain code, no file, a broken file)
// falls back to the fallback's texts with one warning. False when it fell back.
bool load_language(const char* code) {
    if (load_texts(code) || strcmp(code, FALLBACK_LANGUAGE) == 0)
        return true;
    msg_warning("[game] The language '%s' has no texts; '%s' is used instead.", code,
                FALLBACK_LANGUAGE);
    load_texts(FALLBACK_LANGUAGE);
    return false;
}

// "g_lang" takes the fallback language, so that the configuration keeps the fallback rather
// than a language that would fall back again at every start.
void store_fallback(cvar_t* lang) {
    storing_fallback = true;
    lang->set(FALLBACK_LANGUAGE);
    storing_fallback = false;
}

} // namespace

bool load_texts(const char* language) {
    release_texts();
    if (!plain_language_code(language))
        return false;
    char path[TEXTS_PATH_SIZE];
    const int written = snprintf(path, sizeof path, "/script/%s/local.def", language);
    // A language without a translation file is no error of the file system's: the caller
    // reports it once.
    if (written < 0 || size_t(written) >= sizeof path || !mm_get_manager() ||
        !fs_file_exists(string(path)))
        return false;
    c_item_t* item = mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, string(path),
                                     &def_u::descriptor, C_ITEM_DESTROY_AT_ONCE);
    if (!item)
        return false;
    const def_u* unit = static_cast<const def_u*>(item->unit.get());
    const def_t* tree = unit ? unit->root() : nullptr;
    if (!tree) {
        item->drop_reference();
        return false;
    }
    ++item->locks;
    texts_item = item;
    texts_tree = tree;
    return true;
}

void release_texts() {
    if (!texts_item)
        return;
    c_item_t* item = texts_item;
    texts_item = nullptr;
    texts_tree = nullptr;
    --item->locks;
    item->drop_reference();
}

bool texts_loaded() {
    return texts_tree != nullptr;
}

const char* lookup_text(const char* token) {
    if (!token)
        return "";
    const def_object_t* translate = texts_tree ? texts_tree->find("translate") : nullptr;
    // An empty text reads as a missing one: the tree answers "" for both.
    const char* text = translate ? translate->get_string(token) : "";
    return text[0] ? text : token;
}

bool game_lang_changed(cvar_t* cvar, const char* text) {
    // Before the game runs (the cvar takes over a value given on the command line when it is
    // registered) the start-up loads the texts itself.
    if (!game_proc_get() || storing_fallback)
        return true;
    const bool loaded = load_language(text ? text : "");
    if (!loaded)
        store_fallback(cvar);
    cmd_post("g_ui_recache", GAME_QUEUE_ID);
    return loaded;
}

void game_choose_language() {
    cvar_t* lang = cvar_find("g_lang");
    const int32_t at = cmdline_find("-lang");
    const char* value = at >= 0 ? cmdline_arg(at + 1) : nullptr;
    if (lang && value && value[0] != '-')
        lang->set(value);
    else if (lang && strcmp(lang->get_string(), "en") == 0)
        lang->set("en_us");
    game_reload_texts();
}

void game_reload_texts() {
    cvar_t* lang = cvar_find("g_lang");
    if (!load_language(lang ? lang->get_string() : "") && lang)
        store_fallback(lang);
}

} // namespace kelvo
