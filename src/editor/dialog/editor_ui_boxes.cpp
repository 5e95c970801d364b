// The stock boxes of the editor's dialog host: the message box, the file dialog and the colour
// chooser, each a small dialog of its own script run like any modal dialog.
#include "editor/dialog/editor_ui_host.h"

#include "ufs/ufs.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// Three small modal boxes share one pattern here. A host method builds a sink and a plat_dialog_t
// on its own stack, ties the two together, presets texts and focus, and hands the dialog to run().
// While run() loops, presses and edits arrive at the sink's on_command, which ends the dialog with
// 1 or 0. The answer is read only after run() has returned 1, so a cancelled box, or one whose
// script did not open, leaves the caller's value as it was. The tie must be made before run(),
// because on_command does nothing without the dialog pointer.
const plat_control_def_t MSGBOX_CONTROLS[] = {
    {EDITOR_BOX_TEXT, PLAT_CTL_STATIC, ""},
    {EDITOR_BOX_YES, PLAT_CTL_PUSH, "Yes"},
    {EDITOR_BOX_NO, PLAT_CTL_PUSH, "No"},
    {1, PLAT_CTL_PUSH, "OK"},
};

// Controls with id 0 are labels that never change: open() skips them, so the script needs no view
// with an id for them.
const plat_control_def_t FILEDLG_CONTROLS[] = {
    {EDITOR_FILE_LIST, PLAT_CTL_LIST, ""},
    {0, PLAT_CTL_STATIC, "File name:"},
    {EDITOR_FILE_NAME, PLAT_CTL_EDIT, ""},
    {0, PLAT_CTL_STATIC, "Files of type:"},
    {EDITOR_FILE_TYPE, PLAT_CTL_COMBO, ""},
    {1, PLAT_CTL_PUSH, "OK"},
    {2, PLAT_CTL_PUSH, "Cancel"},
};

// PLAT_CTL_DIGITS makes the host refuse an edit that would put anything but digits in the box, so
// no minus sign reaches channel().
const plat_control_def_t COLOR_CONTROLS[] = {
    {0, PLAT_CTL_STATIC, "Red"},
    {EDITOR_COLOR_RED, PLAT_CTL_EDIT, "", PLAT_CTL_DIGITS},
    {0, PLAT_CTL_STATIC, "Green"},
    {EDITOR_COLOR_GREEN, PLAT_CTL_EDIT, "", PLAT_CTL_DIGITS},
    {0, PLAT_CTL_STATIC, "Blue"},
    {EDITOR_COLOR_BLUE, PLAT_CTL_EDIT, "", PLAT_CTL_DIGITS},
    {1, PLAT_CTL_PUSH, "OK"},
    {2, PLAT_CTL_PUSH, "Cancel"},
};

// Numbers outside the tool dialogs' range.
const plat_dialog_template_t MSGBOX_TEMPLATE = {
    901, "Editor", 220, 80, MSGBOX_CONTROLS, uint32_t(std::size(MSGBOX_CONTROLS))};
const plat_dialog_template_t FILEDLG_TEMPLATE = {
    902, "Open", 260, 190, FILEDLG_CONTROLS, uint32_t(std::size(FILEDLG_CONTROLS))};
const plat_dialog_template_t COLOR_TEMPLATE = {
    903, "Color", 150, 100, COLOR_CONTROLS, uint32_t(std::size(COLOR_CONTROLS))};

// Channels are packed eight bits apart, so a larger value would spill into the next one.
constexpr uint32_t CHANNEL_MAX = 255;

// Ends the box on its buttons: Yes and OK answer 1, No and the close box 0.
class box_sink_t : public plat_dialog_sink_t {
  public:
    // Set after the dialog is built, since the dialog's constructor already needs the sink;
    // on_command tests it for null until then.
    plat_dialog_t* dialog = nullptr;
    void on_command(uint32_t control, uint32_t code) override {
        if (code != PLAT_NOTIFY_CLICKED || !dialog)
            return;
        if (control == EDITOR_BOX_YES || control == 1)
            dialog->end(1);
        else if (control == EDITOR_BOX_NO || control == PLAT_ID_CANCEL)
            dialog->end(0);
    }
};

// Matches the whole name against the first length characters of the pattern, ignoring case. The
// length is passed because the pattern is a slice of a ';' list and has no terminator of its own.
// For "*.sii" and "a.sii" the star first tries the empty run, fails on 'a' against '.', then takes
// "a" and the rest matches.
bool glob_match(const char* name, const char* pattern, size_t length) {
    if (length == 0)
        return *name == '\0';
    if (*pattern == '*') {
        // The star tries each tail of the name, the empty one included, so a trailing star also
        // matches when nothing is left.
        for (const char* rest = name;; ++rest) {
            if (glob_match(rest, pattern + 1, length - 1))
                return true;
            if (!*rest)
                return false;
        }
    }
    if (!*name)
        return false;
    // The casts keep characters above 127 from reaching tolower as negative values, which it does
    // not accept.
    const bool same = *pattern == '?' ||
                      std::tolower(static_cast<unsigned char>(*pattern)) ==
                          std::tolower(static_cast<unsigned char>(*name));
    return same && glob_match(name + 1, pattern + 1, length - 1);
}

// Runs the file box: the type list picks a pattern, the pattern fills the file list, a picked file
// fills the name box, and OK takes the name box's text. Only the name box decides the answer, so a
// typed name need not be in the list.
class file_sink_t : public plat_dialog_sink_t {
  public:
    // Keeps a reference, so the request must outlive the sink.
    explicit file_sink_t(const plat_file_request_t& request) : request(request) {}

    // Fills the dialog: filters, the chosen one's files, the initial name.
    void start(plat_dialog_t& shown) {
        dialog_ptr = &shown;
        for (size_t i = 0; i < request.filters.size(); ++i)
            shown.add_entry(EDITOR_FILE_TYPE, request.filters[i].first.c_str(),
                             uint32_t(i + 1));
        // filter_index counts from 1 while the list rows count from 0: index 2 of three filters
        // selects row 1. Zero or a number past the end falls back to the first filter.
        const uint32_t filter =
            request.filter_index >= 1 && request.filter_index <= request.filters.size()
                ? request.filter_index
                : 1;
        plat_dialog_t& dialog = shown;
        dialog.select(EDITOR_FILE_TYPE, int32_t(filter) - 1);
        dialog.set_text(EDITOR_FILE_NAME, request.initial_name.c_str());
        dialog.set_caption(request.open ? "Open" : "Save As");
        // Comes after the type is selected, because list_files reads its pattern from that
        // selection.
        list_files();
    }

    void on_command(uint32_t control, uint32_t code) override {
        if (!dialog_ptr)
            return;
        plat_dialog_t& dialog = *dialog_ptr;
        if (control == EDITOR_FILE_LIST && code == PLAT_NOTIFY_SELECT_CHANGE) {
            const plat_control_t* list = dialog.control(EDITOR_FILE_LIST);
            const int32_t at = dialog.selection(EDITOR_FILE_LIST);
            if (list && at >= 0 && size_t(at) < list->entries.size())
                dialog.set_text(EDITOR_FILE_NAME, list->entries[size_t(at)].text.c_str());
        } else if (control == EDITOR_FILE_TYPE && code == PLAT_NOTIFY_SELECT_END) {
            list_files();
        } else if (control == 1 && code == PLAT_NOTIFY_CLICKED) {
            accept();
        } else if (control == PLAT_ID_CANCEL && code == PLAT_NOTIFY_CLICKED) {
            dialog.end(0);
        }
    }

    std::string chosen;

  private:
    // The files of the request's folder matching the chosen filter, by name.
    void list_files() {
        plat_dialog_t& dialog = *dialog_ptr;
        dialog.clear_entries(EDITOR_FILE_LIST);
        const int32_t filter = dialog.selection(EDITOR_FILE_TYPE);
        // With no filter selected, or none in the request, all files are listed.
        const char* pattern = filter >= 0 && size_t(filter) < request.filters.size()
                                  ? request.filters[size_t(filter)].second.c_str()
                                  : "*";
        fs_device_t* device = ufs_get_device();
        std::string folder = request.folder;
        // Trailing slashes are cut before the folder is looked up, but a lone "/" stays, so the
        // root can still be listed.
        while (folder.size() > 1 && folder.back() == '/')
            folder.pop_back();
        if (!device || folder.empty())
            return;
        fs_stat_t stat = {};
        // When the folder is missing or is no folder the list stays empty; it was cleared above,
        // so no files of an earlier filter remain.
        if (!device->stat(string(folder.c_str()), &stat) || stat.kind != FS_KIND_FOLDER)
            return;
        auto_ptr_t<fs_list_t> listing(device->list(string(folder.c_str()), false));
        if (!listing)
            return;
        std::vector<std::string> names;
        for (fs_list_t::link_t* l = listing->first(); l != listing->end(); l = l->next) {
            const fs_entry_t& entry = fs_list_t::value(l);
            if (entry.kind == FS_KIND_FILE && editor_file_matches(entry.name.c_str(), pattern))
                names.emplace_back(entry.name.c_str());
        }
        // Sorting puts equal names side by side, which std::unique needs to drop the duplicates.
        std::sort(names.begin(), names.end());
        names.erase(std::unique(names.begin(), names.end()), names.end());
        for (const std::string& name : names)
            dialog.add_entry(EDITOR_FILE_LIST, name.c_str(), 0);
    }

    // The name box's text is the answer when it is a plain file name; anything else (a folder,
    // "..", a control character) is refused and the dialog stays.
    void accept() {
        plat_dialog_t& dialog = *dialog_ptr;
        std::string name = dialog.text(EDITOR_FILE_NAME);
        if (!plat_file_name_plain(name.c_str()))
            return;
        // Only saving completes the name: with the default extension "sii", "road" becomes
        // "road.sii" while "road.txt" stays, as it already has a dot.
        if (!request.open && !request.default_extension.empty() &&
            name.find('.') == std::string::npos)
            name += "." + request.default_extension;
        // The bare file name without the folder; the caller joins the two.
        chosen = name;
        dialog.end(1);
    }

    plat_dialog_t* dialog_ptr = nullptr;
    const plat_file_request_t& request;
};

// Holds the three channel boxes to 0..255 while the user types and ends the chooser on OK or
// Cancel.
class color_sink_t : public plat_dialog_sink_t {
  public:
    plat_dialog_t* dialog = nullptr;
    void on_command(uint32_t control, uint32_t code) override {
        if (!dialog)
            return;
        // Typing 300 turns the box to 255 at once; the new text is itself in range, so the
        // correction does not repeat.
        if (code == PLAT_NOTIFY_EDIT_CHANGE && channel(control) > CHANNEL_MAX)
            dialog->set_text(control, "255");
        else if (control == 1 && code == PLAT_NOTIFY_CLICKED)
            dialog->end(1);
        else if (control == PLAT_ID_CANCEL && code == PLAT_NOTIFY_CLICKED)
            dialog->end(0);
    }
    // A channel's value; an empty box reads 0, a long run of digits more than 255.
    uint32_t channel(uint32_t control) const {
        const std::string text = dialog->text(control);
        // Four or more characters count as too large without being converted, so a long run of
        // digits cannot overflow. The caller clamps the 256 returned here.
        if (text.size() > 3)
            return CHANNEL_MAX + 1;
        return uint32_t(std::strtoul(text.c_str(), nullptr, 10));
    }
};

} // namespace

const plat_dialog_template_t& editor_msgbox_template() {
    return MSGBOX_TEMPLATE;
}

const plat_dialog_template_t& editor_filedlg_template() {
    return FILEDLG_TEMPLATE;
}

const plat_dialog_template_t& editor_color_template() {
    return COLOR_TEMPLATE;
}

// Tests a name against a ';' list such as "*.sii; *.sui": each piece loses its leading spaces and
// is matched by itself, and the first match wins. An empty piece matches nothing, so an empty list
// matches no file.
bool editor_file_matches(const char* name, const char* patterns) {
    if (!name || !patterns)
        return false;
    const char* p = patterns;
    for (;;) {
        const char* end = p;
        while (*end && *end != ';')
            ++end;
        const char* start = p;
        while (start < end && *start == ' ')
            ++start;
        const size_t length = size_t(end - start);
        // "*.*" stands for every file, with an extension or without.
        if (length == 3 && std::string(start, length) == "*.*")
            return true;
        if (length > 0 && glob_match(name, start, length))
            return true;
        if (!*end)
            return false;
        p = end + 1;
    }
}

bool editor_ui_host_t::message_box(const char* caption, const char* text, plat_box_kind_t kind) {
    box_sink_t sink;
    // The template holds the buttons of both kinds; the visibility set below leaves either Yes and
    // No or OK.
    plat_dialog_t box(MSGBOX_TEMPLATE, &sink);
    sink.dialog = &box;
    box.set_caption(caption ? caption : "");
    box.set_text(EDITOR_BOX_TEXT, text ? text : "");
    const bool question = kind == PLAT_BOX_YES_NO;
    box.set_visible(EDITOR_BOX_YES, question);
    box.set_visible(EDITOR_BOX_NO, question);
    box.set_visible(1, !question);
    box.focus = question ? uint32_t(EDITOR_BOX_YES) : 1u;
    // True only for Yes or OK. Closing the box, or a box that could not be opened (-1), gives
    // false.
    return run(box, EDITOR_MSGBOX_SCRIPT) == 1;
}

bool editor_ui_host_t::file_dialog(const plat_file_request_t& request, std::string& chosen) {
    file_sink_t sink(request);
    plat_dialog_t dialog(FILEDLG_TEMPLATE, &sink);
    sink.start(dialog);
    dialog.focus = EDITOR_FILE_NAME;
    if (run(dialog, EDITOR_FILEDLG_SCRIPT) != 1)
        return false;
    // Copied only on acceptance, so a cancelled dialog leaves the caller's string untouched.
    chosen = sink.chosen;
    return true;
}

bool editor_ui_host_t::choose_color(uint32_t& color) {
    color_sink_t sink;
    plat_dialog_t dialog(COLOR_TEMPLATE, &sink);
    sink.dialog = &dialog;
    // Red is the lowest byte: 0x204080 gives red 128, green 64 and blue 32.
    const uint32_t channels[3] = {color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF};
    const uint32_t ids[3] = {EDITOR_COLOR_RED, EDITOR_COLOR_GREEN, EDITOR_COLOR_BLUE};
    for (int i = 0; i < 3; ++i)
        dialog.set_text(ids[i], std::to_string(channels[i]).c_str());
    dialog.focus = EDITOR_COLOR_RED;
    if (run(dialog, EDITOR_COLOR_SCRIPT) != 1)
        return false;
    uint32_t chosen = 0;
    // Packs the channels back in the same order, clamping each first. The top byte of the result
    // is zero whatever the incoming colour had there.
    for (int i = 0; i < 3; ++i)
        chosen |= std::min(sink.channel(ids[i]), CHANNEL_MAX) << (8 * i);
    color = chosen;
    return true;
}

} // namespace kelvo
