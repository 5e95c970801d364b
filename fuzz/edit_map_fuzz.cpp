// Maps as the editor reads them (body and the editor's trailer): the input loaded into the live
// editor (the map replaced, the camera moved by a trailer, the missions linked, the bus stops'
// uids made unique), then written as a save writes it. A map that loaded and was written loads
// again and writes the same bytes, and the game's loader reads it past the trailer.
#include "editor_fuzz.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kelvo;
    edit_ctrl_u* editor = kelvo_fuzz::fuzz_editor();
    kelvo_fuzz::input_device_t& device = kelvo_fuzz::input_device();
    kelvo_fuzz::serve_input("/map/input.mbd", data, size);
    editor->load_map_file("/map/input.mbd");
    top_camera_u* top = editor->top();
    if (!std::isfinite(top->zoom) || !std::isfinite(top->position.x) ||
        !std::isfinite(top->position.z))
        abort();
    if (editor->map_name.length()) {
        kelvo_fuzz::bytes_file_t first;
        if (editor->write_map(&first)) {
            device.bytes = first.bytes;
            editor->load_map_file("/map/input.mbd");
            kelvo_fuzz::bytes_file_t second;
            if (!editor->map_name.length() || !editor->write_map(&second) ||
                second.bytes != first.bytes)
                abort();
            // The game's loader ignores the trailer.
            const uint32_t items = editor->items.count();
            editor->clear_map();
            second.position = 0;
            if (!load_map(editor, &second, {0.0f, 0.0f, 0.0f}) || editor->items.count() != items)
                abort();
        }
    }
    if (editor->index_mode != EDIT_INDEX_SEARCH)
        abort();
    editor->clear_selection();
    editor->clear_map();
    kelvo_fuzz::flush_resources();
    return 0;
}
