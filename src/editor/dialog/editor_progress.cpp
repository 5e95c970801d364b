// The one progress window of the editor.
#include "editor/dialog/editor_progress.h"

#include "editor/dialog/editor_dialog.h"
#include "editor/dialog/editor_templates.h"

namespace kelvo {
namespace {

// Keeps one modeless dialog behind a single pointer, which is non-null just while the window is
// shown. Opening sets the pointer, updates write through it, and closing clears it.
class progress_dialog_t : public editor_dialog_t {
  public:
    uint32_t resource_id() const override { return EDITOR_DLG_PROGRESS; }
};

progress_dialog_t* progress = nullptr;

} // namespace

void editor_progress_open(const char* text) {
    if (progress)
        return;
    progress = new progress_dialog_t;
    if (progress->create() != 0) {
        // A dialog that could not be shown is dropped at once, so the pointer stays null and a
        // later open can try again.
        delete progress;
        progress = nullptr;
        return;
    }
    if (text && *text)
        progress->window()->set_caption(text);
}

void editor_progress_update(const char* text) {
    if (progress && text && *text)
        progress->window()->set_text(EDITOR_ID_TEXT, text);
    // The host is pumped even with no window or no new text.
    if (plat_dialog_host_t* host = plat_dialog_host())
        host->pump();
}

void editor_progress_close() {
    if (!progress)
        return;
    progress->destroy();
    delete progress;
    progress = nullptr;
}

bool editor_progress_shown() {
    return progress != nullptr;
}

} // namespace kelvo
