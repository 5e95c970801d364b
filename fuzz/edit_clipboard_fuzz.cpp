// Clipboards as a paste reads them, into a small map of two roads: a paste that fails leaves
// the map's body byte for byte as it was; one that reads keeps the map's start position, and
// its items are rebuilt, the map checked and saved, and the save loads again with as many items.
#include "editor_fuzz.h"

#include <cstdlib>
#include <string>
#include <utility>

namespace {

void lay_small_map(kelvo::edit_ctrl_u* editor) {
    using namespace kelvo;
    node_item_u* a = base_ctrl_u::find_or_add_node(editor->nodes, {0.0f, 1.0f, 0.0f});
    node_item_u* b = base_ctrl_u::find_or_add_node(editor->nodes, {30.0f, 2.0f, 0.0f});
    node_item_u* c = base_ctrl_u::find_or_add_node(editor->nodes, {60.0f, 0.0f, 25.0f});
    for (auto [start, end] : {std::pair{a, b}, {b, c}}) {
        kdop_item_u* road = create_new_item(KDOP_ITEM_ROAD);
        if (!road || !start || !end)
            abort();
        road->copy_settings(editor->get_template_item(KDOP_ITEM_ROAD));
        road->link_nodes(start, end);
        editor->items.prepend_move(editor->items.count(), owner_ptr_t<kdop_item_u>(road));
    }
    editor->map_vector = {3.0f, 0.0f, -4.0f};
    editor->build_item_trees();
}

std::string body_of(kelvo::edit_ctrl_u* editor) {
    kelvo_fuzz::bytes_file_t out;
    if (!editor->write_map(&out))
        abort();
    return out.bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kelvo;
    edit_ctrl_u* editor = kelvo_fuzz::fuzz_editor();
    kelvo_fuzz::serve_input(EDITOR_CLIPBOARD_PATH, data, size);
    lay_small_map(editor);
    const std::string before = body_of(editor);
    const uint32_t items = editor->items.count(), nodes = editor->nodes.count();
    editor->map_modified = false;
    editor->paste_armed = true;
    editor->cursor = {50.0f, 7.0f, -20.0f};
    editor->paste_clipboard();
    if (editor->paste_armed || editor->index_mode != EDIT_INDEX_SEARCH)
        abort();
    if (editor->items.count() == items && editor->nodes.count() == nodes) {
        // Failed, or an empty clipboard.
        if (body_of(editor) != before)
            abort();
    } else {
        if (!editor->map_modified || editor->map_vector.x != 3.0f || editor->map_vector.z != -4.0f)
            abort();
        for (uint32_t i = items; i < editor->items.count(); ++i)
            if (kdop_item_u* item = editor->items[i].get())
                item->rebuild();
        editor->check_map();
        kelvo_fuzz::bytes_file_t saved;
        if (editor->write_map(&saved)) {
            const uint32_t kept = editor->items.count();
            editor->clear_selection();
            editor->clear_map();
            saved.position = 0;
            if (!load_map(editor, &saved, {0.0f, 0.0f, 0.0f}) || editor->items.count() != kept)
                abort();
        }
    }
    editor->clear_selection();
    editor->clear_map();
    kelvo_fuzz::flush_resources();
    return 0;
}
