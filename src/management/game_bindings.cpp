/*
 * Holds four trees of key bindings in one array: three parsed from the texts compiled in here, the
 * fourth filled from the player's file. install_game_bindings has to run first, since loading,
 * saving and applying answer false while their trees are null. Loading and saving share the flag
 * user_file_unread, raised before a read and lowered once the file was taken whole or found empty.
 * From it release_game_bindings knows whether writing the file back would destroy bindings that
 * were never read. apply_game_bindings passes the drive and user trees to the input core, and
 * door_key_text asks that core which triggers open the doors.
 */
#include "management/game_bindings.h"

#include "input/input_bind.h"
#include "kernel/msg.h"
#include "ufs/ufs.h"
#include "units/def/def.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace kelvo {

// Ties the names used in the set texts below to the numbers of game_impulse_t: impulse:"door"
// means 126. A name changed here has to change in those texts too. The rows are not sorted by
// number (140 follows 80), and the null name has to stay last.
const inp_impulse_name_t game_impulse_names[] = {
    {50, "edit_1"},        {51, "edit_2"},       {52, "edit_3"},     {53, "edit_4"},
    {54, "edit_5"},        {55, "edit_6"},       {56, "edit_7"},     {57, "edit_8"},
    {58, "edit_9"},        {59, "edit_10"},      {60, "edit_11"},    {61, "edit_12"},
    {62, "edit_13"},       {63, "edit_14"},      {64, "edit_15"},    {65, "edit_16"},
    {66, "edit_17"},       {67, "edit_18"},      {68, "edit_19"},    {69, "edit_20"},
    {70, "edit_21"},       {71, "edit_22"},      {72, "edit_23"},    {73, "edit_24"},
    {74, "edit_25"},       {75, "edit_26"},      {76, "edit_27"},    {77, "edit_28"},
    {78, "edit_29"},       {79, "edit_30"},      {80, "edit_31"},    {140, "camera_toggle"},
    {100, "forward"},      {101, "backward"},    {102, "left"},      {103, "right"},
    {104, "up"},           {105, "down"},        {110, "mleft"},     {111, "mright"},
    {112, "mlookup"},      {113, "mlookdown"},   {114, "mleftbut"},  {115, "mrightbut"},
    {116, "mwheelup"},     {117, "mwheeldown"},  {124, "backspace"}, {125, "handbrake"},
    {126, "door"},         {127, "ebrake"},      {107, "cancel"},    {145, "mirror_left"},
    {146, "mirror_right"}, {147, "help"},        {152, "light"},     {153, "lblinker"},
    {154, "rblinker"},     {159, "ingame_hud"},  {160, "world_map"}, {162, "hud_mirror"},
    {163, "horn"},         {164, "4wayflasher"}, {166, "wipers"},    {167, "camera_rotate"},
    {0, nullptr},
};

namespace {

// Driving, the menus and a map preview.
const char drive_set_text[] = R"(
def commands {
 def grave { command:"ui t console:system_02" privileged:1 }
 def f10 { command:"screenshot" id:"1" }
 def f11 { command:"g_bug_report" }
 def pause { command:"pause" privileged:1 }
}
def impulses {
 def mouseup { impulse:"mlookdown" }
 def mousedown { impulse:"mlookup" }
 def mouseleft { impulse:"mleft" }
 def mouseright { impulse:"mright" }
 def uarrow { impulse:"forward" id:"1" }
 def w { impulse:"forward" id:"2" }
 def darrow { impulse:"backward" id:"1" }
 def s { impulse:"backward" id:"2" }
 def larrow { impulse:"left" id:"1" }
 def a { impulse:"left" id:"2" }
 def rarrow { impulse:"right" id:"1" }
 def d { impulse:"right" id:"2" }
 def enter { impulse:"door" id:"1" }
 def numenter { impulse:"door" id:"2" }
 def lbracket { impulse:"lblinker" id:"1" }
 def rbracket { impulse:"rblinker" id:"1" }
 def f { impulse:"4wayflasher" id:"1" }
 def l { impulse:"light" id:"1" }
 def h { impulse:"horn" id:"1" }
 def minus { impulse:"mirror_left" id:"1" }
 def equal { impulse:"mirror_right" id:"1" }
 def c { impulse:"camera_toggle" id:"1" }
 def esc { impulse:"cancel" id:"1" }
 def f1 { impulse:"help" id:"1" }
}
)";

// The editor's cameras share the console key and the first twelve impulses.
#define EDITOR_CAMERA_COMMON                                                                       \
    "def commands {\n"                                                                             \
    " def grave { command:\"ui t console:system_02\" privileged:1 }\n"                             \
    "}\n"                                                                                          \
    "def impulses {\n"                                                                             \
    " def mouseup { impulse:\"mlookdown\" }\n"                                                     \
    " def mousedown { impulse:\"mlookup\" }\n"                                                     \
    " def mouseleft { impulse:\"mleft\" }\n"                                                       \
    " def mouseright { impulse:\"mright\" }\n"                                                     \
    " def mousewheelup { impulse:\"mwheelup\" }\n"                                                 \
    " def mousewheeldown { impulse:\"mwheeldown\" }\n"                                             \
    " def pgup { impulse:\"up\" }\n"                                                               \
    " def pgdn { impulse:\"down\" }\n"                                                             \
    " def uarrow { impulse:\"forward\" }\n"                                                        \
    " def darrow { impulse:\"backward\" }\n"                                                       \
    " def larrow { impulse:\"left\" }\n"                                                           \
    " def rarrow { impulse:\"right\" }\n"

// The shared macro leaves "def impulses" open, so the last brace of this text closes it. Letters
// that steer in the drive set are editing keys here, such as "s" for edit_10, so only the arrow
// keys give the four direction impulses.
const char editor_top_set_text[] = EDITOR_CAMERA_COMMON R"(
 def e { impulse:"edit_1" }
 def m { impulse:"edit_2" }
 def d { impulse:"edit_3" }
 def p { impulse:"edit_4" }
 def n { impulse:"edit_5" }
 def c { impulse:"edit_6" }
 def f { impulse:"edit_7" }
 def esc { impulse:"edit_8" }
 def space { impulse:"edit_9" }
 def s { impulse:"edit_10" }
 def f1 { impulse:"edit_11" }
 def h { impulse:"edit_12" }
 def numminus { impulse:"edit_13" }
 def numplus { impulse:"edit_14" }
 def r { impulse:"edit_15" }
 def i { impulse:"edit_16" }
 def b { impulse:"edit_17" }
 def key1 { impulse:"edit_18" }
 def key2 { impulse:"edit_19" }
 def key3 { impulse:"edit_20" }
 def key4 { impulse:"edit_21" }
 def key5 { impulse:"edit_22" }
 def key6 { impulse:"edit_23" }
 def key7 { impulse:"edit_24" }
 def key8 { impulse:"edit_25" }
 def a { impulse:"edit_26" }
 def f7 { impulse:"edit_27" }
 def key9 { impulse:"edit_28" }
 def key0 { impulse:"edit_29" }
 def g { impulse:"edit_30" }
 def f3 { impulse:"edit_31" }
 def f5 { impulse:"world_map" }
}
)";

const char editor_free_set_text[] = EDITOR_CAMERA_COMMON R"(
 def c { impulse:"edit_6" }
}
)";

#undef EDITOR_CAMERA_COMMON

// Indexed by game_binding_set_t, so the order must follow that enum. The user set comes last and
// has no text. A built-in set added before it needs a text here, or its slot is null and strlen in
// install_game_bindings reads a null pointer.
const char* const built_in_texts[GAME_BINDINGS_USER] = {drive_set_text, editor_top_set_text,
                                                        editor_free_set_text};

constexpr const char* MEM_BUFFER = "(mem buffer)";

// Owns the trees. Pointers from game_binding_set dangle after the next install or release, but a
// reload keeps the user tree's address, because load_controls_def clears that tree in place.
std::unique_ptr<def_t> binding_sets[GAME_BINDINGS_COUNT];

// Set while "/home/controls.def" holds bindings that were not read into the user set: the file
// then stays as it is at shut-down, unless the player saves bindings in this run.
bool user_file_unread = false;

// Counts the errors logged while it exists. A parse can report a fault in the text and still
// answer success (an include nested too deeply ends the text there): the file was read in part.
class error_counter_t : public message_handler_t {
  public:
    // Only MSG_ERROR counts, so a message of another level does not fail the load.
    void handle(const string&, uint32_t level) override { errors += level == MSG_ERROR ? 1 : 0; }
    uint32_t errors = 0;
};

def_t* user_set() {
    return binding_sets[GAME_BINDINGS_USER].get();
}

} // namespace

def_t* game_binding_set(game_binding_set_t which) {
    return which < GAME_BINDINGS_COUNT ? binding_sets[which].get() : nullptr;
}

void install_game_bindings() {
    for (std::unique_ptr<def_t>& set : binding_sets)
        set.reset();
    for (uint32_t i = 0; i < GAME_BINDINGS_USER; ++i) {
        binding_sets[i] = std::make_unique<def_t>();
        // The texts are fixed; the input core reports a set it cannot use when it is applied.
        def_parse_buffer(uint32_t(strlen(built_in_texts[i])), built_in_texts[i],
                         binding_sets[i].get(), "", MEM_BUFFER);
    }
    // Must exist before read_game_bindings runs, because load_controls_def gives up without a user
    // tree.
    binding_sets[GAME_BINDINGS_USER] = std::make_unique<def_t>();
    // A missing file makes read_game_bindings return without touching the flag. Left raised from
    // an earlier install, it would keep release_game_bindings from saving.
    user_file_unread = false;
    read_game_bindings();
}

void read_game_bindings() {
    fs_stat_t stat = {};
    uberfs_device_t* fs = ufs_get_device();
    if (!fs || !fs->stat(string(INP_BINDINGS_PATH), &stat) || stat.kind != FS_KIND_FILE)
        return;
    // load_controls_def has logged the particular reason by now, so a failed read leaves two
    // messages.
    if (!load_controls_def())
        msg_error("[inp] Can not read game bindings '%s'", INP_BINDINGS_PATH);
}

bool load_controls_def() {
    def_t* user = user_set();
    if (!user)
        return false;
    user->clear();
    // Until the file is read whole, shut-down leaves it as it is.
    user_file_unread = true;
    const char* path = INP_BINDINGS_PATH;
    std::unique_ptr<file_t> file(fs_open(string(path)));
    if (!file) {
        msg_error("Can not open file '%s'.", path);
        return false;
    }
    const uint64_t size = file->get_size();
    // An empty file is the one failure that lowers the flag again, so shut-down may write over it.
    // The other failures below leave it raised and the file untouched.
    if (size == 0) {
        msg_error("The file '%s' is malformed - it has zero size.", path);
        user_file_unread = false; // it holds nothing to keep
        return false;
    }
    // Checked before the size is narrowed to 32 bits for the parser. A file of 1048576 bytes is
    // still read, one of 1048577 is refused.
    if (size > CONTROLS_DEF_SIZE_MAX) {
        msg_error("The file '%s' is too large - %llu bytes (at most %u).", path,
                  static_cast<unsigned long long>(size), CONTROLS_DEF_SIZE_MAX);
        return false;
    }
    // The nothrow form turns a failed allocation into the error below instead of an exception. The
    // text gets no terminating zero; the parser is given its length.
    std::unique_ptr<char[]> text(new (std::nothrow) char[size]);
    if (!text || !file->read(text.get(), size)) {
        msg_error("Failed to read the complete file '%s'.", path);
        return false;
    }
    bool parsed = false;
    {
        error_counter_t parse_errors;
        // The parse runs first and the count is read after it. If the parser answers true but
        // logged one error, the result is still false, and the part already read is cleared below.
        parsed = def_parse_buffer(uint32_t(size), text.get(), user, "", MEM_BUFFER) &&
                 parse_errors.errors == 0;
    }
    if (!parsed) {
        msg_error("Malformed definition file '%s'.", path);
        user->clear();
        return false;
    }
    user_file_unread = false;
    return true;
}

bool save_controls_def() {
    const def_t* user = user_set();
    if (!user)
        return false;
    const char* path = INP_BINDINGS_PATH;
    // The player's own set replaces a file that could not be read.
    user_file_unread = false;
    // The flag is down already, so after a failed write release_game_bindings tries once more at
    // shut-down.
    if (!inp_save_bindings(*user, path))
        return false;
    // A tree that writes nothing leaves no file behind.
    fs_stat_t stat = {};
    // Left in place, a file of zero bytes would be logged as malformed at the next start, while a
    // missing one is passed over silently.
    uberfs_device_t* fs = ufs_get_device();
    if (fs && fs->stat(string(path), &stat) && stat.kind == FS_KIND_FILE && stat.size == 0)
        fs->remove(string(path));
    return true;
}

void release_game_bindings() {
    for (uint32_t i = 0; i < GAME_BINDINGS_USER; ++i)
        binding_sets[i].reset();
    if (!user_set())
        return;
    // With the flag raised the save is not even tried. This has to come before the user tree is
    // freed, since save_controls_def writes from it.
    if (!user_file_unread && !save_controls_def())
        msg_error("[inp] Cannot save '%s'", INP_BINDINGS_PATH);
    binding_sets[GAME_BINDINGS_USER].reset();
}

bool apply_game_bindings() {
    const def_t* drive = binding_sets[GAME_BINDINGS_DRIVE].get();
    return drive && inp_apply_bindings(drive, user_set(), nullptr);
}

void door_key_text(char* out, size_t size) {
    if (!out || size == 0)
        return;
    const inp_impulse_t* door = inp_get_impulse(GAME_IMPULSE_DOOR);
    const inp_trigger_t* first = door ? inp_find_trigger_by_impulse(door, nullptr) : nullptr;
    // The search goes on from the first trigger found. With only the drive set's bindings, enter
    // and numenter both lead to the door impulse, so both descriptions appear. A missing impulse
    // leaves both pointers null and gives "@@ui_na@@".
    const inp_trigger_t* second = first ? inp_find_trigger_by_impulse(door, first) : nullptr;
    if (second)
        snprintf(out, size, "%s @@ui_or_word@@ %s", first->description, second->description);
    else if (first)
        snprintf(out, size, "%s", first->description);
    else
        snprintf(out, size, "%s", "@@ui_na@@");
}

} // namespace kelvo
