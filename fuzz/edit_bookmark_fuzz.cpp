// Bookmark files as the editor's bookmark key reads them: the input is the bookmark file, and
// the key is pressed several times over a small map, each press followed by the editor's
// overlay and stamp-outline drawing from wherever the camera went. The camera stays finite and
// the counter stays within the file's lines.
#include "undo_fuzz.h"

#include "render/lines/lines.h"
#include "world/items/road_item.h"

#include <cmath>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kelvo;
    edit_ctrl_u* editor = kelvo_fuzz::fuzz_editor();
    kelvo_fuzz::build_undo_map(editor);
    editor->bookmark_path.assign(kelvo_fuzz::serve_input("/bookmarks.txt", data, size));
    editor->bookmark = 0;
    // A road of the map as the stamp target.
    for (const owner_ptr_t<kdop_item_u>& held : editor->items)
        if (auto* road = live_as<road_item_u>(held.get())) {
            editor->hover_road = road;
            break;
        }
    uint32_t lines = 0;
    {
        auto_ptr_t<file_t> file(fs_open(string("/bookmarks.txt")));
        auto_ptr_t<fs_lines_t> read(file ? fs_read_lines(file.get()) : nullptr);
        lines = read ? read->count() : 0;
    }
    top_camera_u* top = editor->top();
    for (uint32_t press = 0; press < 6; ++press) {
        editor->jump_to_next_bookmark();
        if (!std::isfinite(top->position.x) || !std::isfinite(top->position.y) ||
            !std::isfinite(top->position.z) || (lines && editor->bookmark >= lines))
            abort();
        editor->draw(editor->current_zoom());
        editor->draw_stamp_outlines();
        lines_done();
    }
    editor->bookmark_path.assign("");
    editor->hover_road.reset();
    editor->clear_selection();
    editor->clear_map();
    kelvo_fuzz::flush_resources();
    return 0;
}
