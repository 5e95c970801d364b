#include "kernel/msg.h"
#include "ufs/cipher.h"
#include "units/def/def_local.h"

#include <new>

namespace kelvo {
namespace {

// The files being loaded, innermost first. An extdefs line naming one of them would load it
// again inside its own load, without end.
struct def_loading_t {
    const char* path;
    const def_loading_t* outer;
};
const def_loading_t* def_loading = nullptr;

bool def_is_loading(const char* path) {
    for (const def_loading_t* l = def_loading; l; l = l->outer)
        if (!strcmp(l->path, path))
            return true;
    return false;
}

} // namespace

def_t* def_load_file(const string& path, bool private_items) {
    if (def_is_loading(path.c_str())) {
        msg_error("[def] '%s' refers to itself through its external definitions", path.c_str());
        return nullptr;
    }
    auto_ptr_t<cipher_buffer_t> data(cipher_load_file(path));
    if (!data)
        return nullptr;
    // Relative paths inside are taken from the file's folder; a file at the root has none.
    const char* text = path.c_str();
    const char* cut = nullptr;
    for (const char* c = text; *c; ++c)
        if (*c == '/' || *c == '\\')
            cut = c;
    string_heap_t folder;
    if (cut && cut != text && !folder.assign_range(path, 0, 0, static_cast<uint32_t>(cut - text)))
        return nullptr;
    def_t* root = new (std::nothrow) def_t(private_items);
    if (!root)
        return nullptr;
    const def_loading_t self{text, def_loading};
    def_loading = &self;
    const bool ok = def_parse_buffer(data->length, reinterpret_cast<const char*>(data->data()),
                                     root, folder.c_str(), text);
    def_loading = self.outer;
    if (!ok) {
        delete root;
        return nullptr;
    }
    return root;
}

bool def_reload_file(const string& path, def_t*& root) {
    def_t* fresh = def_load_file(path, root && root->private_items);
    if (!fresh)
        return false;
    delete root;
    root = fresh;
    return true;
}

} // namespace kelvo
