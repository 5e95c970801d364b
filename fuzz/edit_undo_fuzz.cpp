// Undo snapshots as the editor reads them back: the input is the one undo step of the history
// over the undo map and is undone; a step refused as damaged leaves the map's bytes as they
// were. The map is then rebuilt item by item, as a refresh does, and must still write and read
// back to the same bytes.
#include "undo_fuzz.h"

#include <cstdlib>

namespace {

std::filesystem::path g_undo_folder;

void remove_undo_folder() {
    std::error_code error;
    std::filesystem::remove_all(g_undo_folder, error);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kelvo;
    edit_ctrl_u* editor = kelvo_fuzz::fuzz_editor();
    kelvo_fuzz::begin_input();
    static fs_device_t* temp = [] {
        fs_device_t* made = kelvo_fuzz::mount_undo_folder(g_undo_folder);
        if (!made)
            abort();
        std::atexit(remove_undo_folder);
        return made;
    }();
    (void)temp;
    kelvo_fuzz::build_undo_map(editor);
    {
        auto_ptr_t<file_t> file(fs_create(string("/temp/~undo_tmp~.0")));
        if (!file || (size && !file->write(data, size)))
            abort();
    }
    editor->undo_steps.prepend_copy(0, 0u);
    editor->undo_count = 1;
    kelvo_fuzz::bytes_file_t before;
    if (!editor->write_map(&before))
        abort();

    editor->undo();
    if (editor->undo_steps.count() != 0 || editor->index_mode != EDIT_INDEX_SEARCH)
        abort();
    // An undone step leaves a redo step; a refused one leaves the map as it was.
    if (editor->redo_steps.count() == 0) {
        kelvo_fuzz::bytes_file_t after;
        if (!editor->write_map(&after) || after.bytes != before.bytes)
            abort();
    }

    for (const owner_ptr_t<kdop_item_u>& held : editor->items)
        if (kdop_item_u* item = held.get())
            item->rebuild();
    editor->build_item_trees();
    kelvo_fuzz::bytes_file_t first;
    if (editor->write_map(&first)) {
        editor->clear_selection();
        editor->clear_map();
        first.position = 0;
        if (!load_map(editor, &first, {0.0f, 0.0f, 0.0f}))
            abort();
        kelvo_fuzz::bytes_file_t second;
        if (!editor->write_map(&second) || second.bytes != first.bytes)
            abort();
    }
    editor->reset_undo();
    editor->clear_selection();
    editor->clear_map();
    kelvo_fuzz::flush_resources();
    return 0;
}
