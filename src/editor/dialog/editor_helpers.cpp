// The editor's message boxes and file dialog over the dialog host.
#include "editor/dialog/editor_helpers.h"

#include "platform/plat_dialog.h"

#include <cstring>
#include <string>

namespace kelvo {
namespace {

// Puts each box through the platform's dialog host, with the arrow pointer shown before the call
// and hidden after it. Without a host nothing is shown and the answer is false, so a question then
// counts as not confirmed. The file dialog first turns its starting folder into a virtual path,
// and writes the caller's buffer only once a plain file name was chosen.
const char* const EDITOR_CAPTION = "Editor";

bool show_box(const char* text, plat_box_kind_t kind) {
    plat_dialog_host_t* host = plat_dialog_host();
    if (!host)
        return false;
    host->show_pointer(true);
    const bool yes = host->message_box(EDITOR_CAPTION, text ? text : "", kind);
    host->show_pointer(false);
    return yes;
}

} // namespace

bool editor_ask_yes_no(const char* text) {
    return show_box(text, PLAT_BOX_YES_NO);
}

void editor_warning(const char* text) {
    show_box(text, PLAT_BOX_WARNING);
}

void editor_virtual_folder(const char* host_folder, char* out, uint32_t size) {
    if (!out || size == 0)
        return;
    // The steps run in order: "base\map\" loses its first four characters, becomes "/map/" once
    // the backslashes are turned, and already has both outer slashes. Null or "base" alone ends as
    // "/".
    std::string folder = host_folder ? host_folder : "";
    // The base folder is the root of the virtual file system.
    if (folder.compare(0, 4, "base") == 0)
        folder.erase(0, 4);
    for (char& c : folder)
        if (c == '\\')
            c = '/';
    if (folder.empty() || folder.front() != '/')
        folder.insert(folder.begin(), '/');
    if (folder.back() != '/')
        folder.push_back('/');
    // strncpy writes no terminator when the path fills size - 1 characters, so the last byte is
    // set by hand.
    std::strncpy(out, folder.c_str(), size - 1);
    out[size - 1] = '\0';
}

bool editor_file_dialog(char* out, bool open, const char* initial_folder,
                        const char* default_extension, const char* initial_name) {
    plat_dialog_host_t* host = plat_dialog_host();
    if (!host || !out)
        return false;
    plat_file_request_t request;
    request.open = open;
    char folder[256];
    editor_virtual_folder(initial_folder, folder, sizeof(folder));
    request.folder = folder;
    request.filters = {{"Map Binary Data Files (*.mbd)", "*.mbd"},
                       {"Unit Files (*.sii)", "*.sii"},
                       {"All Files (*.*)", "*.*"}};
    const std::string extension = default_extension ? default_extension : "";
    // The index counts from 1 in the order of the filters above, so both must change together.
    request.filter_index = extension == "mbd" ? 1 : extension == "sii" ? 2 : 3;
    request.default_extension = extension;
    request.initial_name = initial_name ? initial_name : "";

    host->show_pointer(true);
    std::string chosen;
    const bool done = host->file_dialog(request, chosen);
    host->show_pointer(false);
    // Only a plain name may reach the caller's path: the file's own name, never a folder.
    if (!done || !plat_file_name_plain(chosen.c_str()))
        return false;
    const std::string name = chosen.substr(0, EDITOR_FILE_NAME_MAX);
    // The extra byte is the terminator: at most 254 + 1 = 255 bytes are written.
    std::memcpy(out, name.c_str(), name.size() + 1);
    return true;
}

} // namespace kelvo
