// The editor's settings file "/home/edit.ini": the input read into the live editor as activation
// reads it (templates, mode with its effects, item type, heights, rows, flags), then written
// again as deactivation writes it. What was written reads back into the same bytes.
#include "editor_fuzz.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kelvo;
    edit_ctrl_u* editor = kelvo_fuzz::fuzz_editor();
    kelvo_fuzz::input_device_t& device = kelvo_fuzz::input_device();
    kelvo_fuzz::serve_input(EDITOR_SETTINGS_PATH, data, size);
    editor->load_settings();
    if (editor->edit_mode() > EDIT_MODE_BUS_LINE_ADD || !std::isfinite(editor->new_node_height) ||
        !std::isfinite(editor->second_height) ||
        !editor->get_template_item(editor->item_type()))
        abort();
    kelvo_fuzz::bytes_file_t first;
    if (editor->write_settings(&first)) {
        device.bytes = first.bytes;
        editor->load_settings();
        kelvo_fuzz::bytes_file_t second;
        if (!editor->write_settings(&second) || second.bytes != first.bytes)
            abort();
    }
    if (editor->index_mode != EDIT_INDEX_SEARCH)
        abort();
    kelvo_fuzz::flush_resources();
    return 0;
}
