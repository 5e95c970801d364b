/*
 * Runs the display settings page and the dialog that asks whether a new video mode should stay.
 * Mode, fullscreen and sample count are edited in the selected_ fields and compared with the
 * committed_ ones, which on_show loads from the cvars. Applying posts the selection as a g_mode
 * command and opens the dialog, whose answer or timeout calls keep or revert on the page. Quality,
 * reflections, texture detail and anisotropy skip that path and write their cvars at once. Modes
 * are held as text "width x height x bits x refresh" without blanks, and are parsed again for each
 * step or caption.
 */
#include "screens/options_display.h"

#include "input/input.h"
#include "kernel/cmd/cmd.h"
#include "kernel/cvar/cvar.h"
#include "kernel/msg.h"
#include "management/ctrl/game_ctrl.h"
#include "management/ctrl/game_ctrl_commands.h"
#include "management/ctrl/menu_ctrl.h"
#include "management/game_proc.h"
#include "render/front/gfx_front.h"
#include "ui/core/ui_event.h"
#include "ui/core/ui_manager.h"
#include "ui/core/ui_view.h"
#include "ui/templates/ui_template.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace kelvo {
namespace {

// The lowest height a step takes.
constexpr uint32_t MIN_STEP_HEIGHT = 480;
// The most resolution steps that fit a mode to the desktop.
constexpr int FIT_STEPS = 10;
// The countdown once the dialog has reverted: it waits for the next show.
constexpr float GFX_TEST_IDLE = 999999.0f;
// The cvar counts downwards: 0 is the finest detail and 2 the coarsest, so captions and steps have
// to invert it.
constexpr int32_t TEXTURE_DETAIL_LOWEST = 2;

// The keyboard's order of the captions; apply is last.
constexpr uint32_t FOCUS_ORDER[] = {
    DISPLAY_RESOLUTION, DISPLAY_REFRESH,        DISPLAY_MULTISAMPLING,
    DISPLAY_FULLSCREEN, DISPLAY_QUALITY,        DISPLAY_REFLECTIONS,
    DISPLAY_TEXTURE_DETAIL, DISPLAY_ANISOTROPY, DISPLAY_APPLY,
};
constexpr uint32_t FOCUS_COUNT = sizeof FOCUS_ORDER / sizeof FOCUS_ORDER[0];

// The presets of the quality levels 0 ... GAME_QUALITY_HIGH: texture detail and anisotropy.
struct quality_preset_t {
    int32_t texture_detail;
    float anisotropy;
};
// Indexed by the quality level itself, so level 0 (low) takes texture detail 2 and no anisotropy.
// The user level has no preset and must not be used as an index.
constexpr quality_preset_t QUALITY_PRESETS[] = {{2, 0.0f}, {1, 0.25f}, {0, 0.5f}};
static_assert(std::size(QUALITY_PRESETS) == GAME_QUALITY_HIGH + 1);

// Starts at the user level, which lies one below 0, so the index is level - GAME_QUALITY_USER:
// user (-1) is entry 0 and high (2) is entry 3.
constexpr const char* QUALITY_CAPTIONS[] = {"@@ui_user@@", "@@ui_low@@", "@@ui_medium@@",
                                            "@@ui_high@@"};
static_assert(std::size(QUALITY_CAPTIONS) == GAME_QUALITY_HIGH - GAME_QUALITY_USER + 1);

// "g_quality" within its levels. The game's cvar refuses other values; the clamp keeps the
// tables' indices in range whatever the record holds.
int32_t quality_level() {
    return std::clamp(options_cvar_int("g_quality"), GAME_QUALITY_USER, GAME_QUALITY_HIGH);
}
constexpr const char* DETAIL_CAPTIONS[] = {"@@ui_low@@", "@@ui_medium@@", "@@ui_high@@"};

// A decimal number of 0 ... INT_MAX filling the whole part.
bool read_part(const char* text, size_t length, int32_t& out) {
    // An empty part, as between the two x of "1024xx32x60", is not read as 0.
    if (length == 0)
        return false;
    int64_t value = 0;
    for (size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return false;
        value = value * 10 + (text[i] - '0');
        // Checked after each digit, so the 64-bit value never gets near its own limit however long
        // the part is. 2147483647 passes, 2147483648 does not.
        if (value > INT32_MAX)
            return false;
    }
    out = static_cast<int32_t>(value);
    return true;
}

const char* cvar_text(const char* name) {
    const cvar_t* cvar = cvar_find(name);
    return cvar ? cvar->get_string() : "";
}

// The device of "r_driver" and "r_device", found as the video start finds it.
r_device_t* current_device() {
    return game_find_render_device(game_find_render_driver(cvar_text("r_driver")),
                                   cvar_text("r_device"));
}

// The sample counts of the open device, largest first; 0 alone without one.
std::vector<uint32_t> msaa_counts() {
    array_dyn_t<uint32_t> counts;
    game_proc_t* game = game_proc_get();
    // No game, a failed query and an empty list all end as {0}. Stepping from 0 then stays at 0,
    // and stepping down from an older count reaches 0.
    if (!game || !game->get_msaa_modes(counts) || counts.count() == 0)
        return {0};
    return std::vector<uint32_t>(counts.begin(), counts.end());
}

// The world controller takes "g_reflection" at once.
void apply_reflections() {
    // Under another controller, such as the one of the menu, only the cvar holds the new value.
    if (auto* game = live_as<game_ctrl_u>(base_ctrl_current()))
        game->apply_reflection_cvar();
}

void set_cvar_text(const char* name, const char* text) {
    if (cvar_t* cvar = cvar_find(name))
        cvar->set(text);
}

} // namespace

bool display_mode_parse(const char* text, display_mode_t& out) {
    // The defaults go in first, so a caller that ignores the result still gets a usable mode: each
    // readable part replaces its default, each bad one leaves it. Text that is too long is not
    // read at all.
    out = display_mode_t{};
    if (!text || std::strlen(text) >= DISPLAY_MODE_TEXT_SIZE)
        return false;
    int32_t* const parts[] = {&out.width, &out.height, &out.bits, &out.refresh};
    bool valid = true;
    uint32_t count = 0;
    // count rises only when another part follows, so "1024x768x32x60" leaves the loop with count
    // 3. Parts after the fourth are not stored but still counted, which makes the result false.
    for (const char* part = text;; ++count) {
        const char* end = std::strchr(part, 'x');
        const size_t length = end ? size_t(end - part) : std::strlen(part);
        if (count < 4) {
            int32_t value = 0;
            if (read_part(part, length, value))
                *parts[count] = value;
            else
                valid = false;
        }
        if (!end)
            break;
        part = end + 1;
    }
    return valid && count + 1 == 4;
}

display_mode_text_t display_mode_format(const display_mode_t& mode) {
    display_mode_text_t text;
    text.format("%dx%dx%dx%d", mode.width, mode.height, mode.bits, mode.refresh);
    return text;
}

std::vector<r_display_mode_t> display_device_modes(r_device_t* device) {
    std::vector<r_display_mode_t> modes;
    if (!device)
        return modes;
    const uint32_t count = gfx_get_mode_count(device);
    for (uint32_t i = 0; i < count; ++i) {
        r_display_mode_t mode{};
        // A mode that cannot be read is skipped, so positions in the result need not match the
        // device's own mode numbers.
        if (gfx_get_mode(device, i, mode))
            modes.push_back(mode);
    }
    // display_mode_step relies on this order: a neighbour in the list is the next size, and within
    // one size the refresh rates rise, as in 800x600 at 60, 800x600 at 75, 1024x768 at 60.
    std::stable_sort(modes.begin(), modes.end(),
                     [](const r_display_mode_t& a, const r_display_mode_t& b) {
                         if (a.width != b.width)
                             return a.width < b.width;
                         if (a.height != b.height)
                             return a.height < b.height;
                         if (a.refresh_hz != b.refresh_hz)
                             return a.refresh_hz < b.refresh_hz;
                         return a.bits_per_pixel < b.bits_per_pixel;
                     });
    return modes;
}

// Finds the entry of the current mode and walks from there to the nearest one that qualifies.
// False means that mode was left untouched. A refresh of 0 stands for the default rate and matches
// any rate.
bool display_mode_step(display_mode_t& mode, const std::vector<r_display_mode_t>& modes,
                       bool refresh, bool next, const display_fit_t& fit) {
    // The parse gives no negative part.
    const uint32_t width = uint32_t(mode.width), height = uint32_t(mode.height),
                   bits = uint32_t(mode.bits);
    uint32_t rate = uint32_t(mode.refresh);
    const auto same_size = [&](const r_display_mode_t& m) {
        return m.width == width && m.height == height && m.bits_per_pixel == bits;
    };
    if (rate > 0 && std::none_of(modes.begin(), modes.end(), [&](const r_display_mode_t& m) {
            return same_size(m) && m.refresh_hz == rate;
        })) {
        msg_error("Given resolution is not supported ! (%dx%dx%dx%d)", mode.width, mode.height,
                  mode.bits, mode.refresh);
        // An unknown rate falls back to the default one, so the step can still start from the size
        // alone.
        rate = 0;
    }
    // With the default rate this is the first entry of the size, the one with the lowest refresh.
    const auto at = std::find_if(modes.begin(), modes.end(), [&](const r_display_mode_t& m) {
        return same_size(m) && (rate == 0 || m.refresh_hz == rate);
    });
    if (at == modes.end())
        return false;
    const ptrdiff_t start = at - modes.begin();
    const auto passes = [&](const r_display_mode_t& m) {
        if (m.height < MIN_STEP_HEIGHT)
            return false;
        // A refresh step keeps the size and depth and wants another rate. A resolution step keeps
        // the depth, wants another size and holds on to the rate when one is chosen.
        if (refresh)
            return same_size(m) && m.refresh_hz != rate;
        return m.bits_per_pixel == bits && (m.width != width || m.height != height) &&
               (rate == 0 || m.refresh_hz == rate);
    };
    const auto take = [&](const r_display_mode_t& m, uint32_t new_rate) {
        // The new value is built completely before it is assigned, so mode.bits is still the old
        // depth here.
        mode = {int32_t(m.width), int32_t(m.height), mode.bits, int32_t(new_rate)};
    };
    const ptrdiff_t count = ptrdiff_t(modes.size());
    if (!next) {
        // The desktop's size is not asked for on the way back; set_fullscreen uses this direction
        // to shrink a mode until it fits.
        for (ptrdiff_t j = start; j >= 0; --j)
            if (passes(modes[j])) {
                take(modes[j], refresh ? modes[j].refresh_hz : rate);
                return true;
            }
        // Nothing lies before the current entry, so its size stays and the rate becomes the
        // default. Stepping back from the lowest rate, say 60 Hz, therefore shows the default
        // caption.
        take(modes[start], 0);
        return true;
    }
    ptrdiff_t first = start;
    while (first < count && !passes(modes[first]))
        ++first;
    if (first == count)
        return false;
    // passes sees rate by reference, so the new rate may be stored only after the search above is
    // over. From the default the first step forward gives the lowest rate, the next one the rate
    // above it.
    if (refresh)
        rate = modes[first].refresh_hz;
    // Fullscreen takes the first candidate at once. A window must be smaller than the desktop in
    // both directions, so 1920 x 1080 is passed over on a desktop of that same size.
    for (ptrdiff_t j = first; j < count; ++j)
        if (fit.fullscreen ||
            (modes[j].width < fit.desktop_width && modes[j].height < fit.desktop_height)) {
            take(modes[j], rate);
            return true;
        }
    return false;
}

uint32_t display_msaa_step(const std::vector<uint32_t>& counts, uint32_t current, bool larger) {
    // The listed neighbour; a count the device does not list (from an older configuration)
    // steps to the nearest listed one on that side.
    if (larger) {
        // counts runs from largest to smallest, so the search for a larger one starts at the back
        // to meet the nearest first. With 8, 4, 2, 0 a current 2 goes to 4, and an unlisted 3 goes
        // up to 4 or down to 2. At either end the count stays.
        const auto at = std::find_if(counts.rbegin(), counts.rend(),
                                     [&](uint32_t count) { return count > current; });
        return at == counts.rend() ? current : *at;
    }
    const auto at =
        std::find_if(counts.begin(), counts.end(), [&](uint32_t count) { return count < current; });
    return at == counts.end() ? current : *at;
}

uint32_t display_anisotropy_index(float value) {
    // The rows must have rising limits, since the first limit above the value wins. A value at or
    // beyond every limit falls to the last row, so the index is always valid for the table.
    for (uint32_t i = 0; i < DISPLAY_ANISOTROPY_COUNT; ++i)
        if (DISPLAY_ANISOTROPY_ROWS[i].below > value)
            return i;
    return DISPLAY_ANISOTROPY_COUNT - 1;
}

bool display_mode_command(std::string& line, const char* driver, const char* device,
                          const char* mode, bool fullscreen, uint32_t samples) {
    char count[16];
    std::snprintf(count, sizeof count, "%u", samples);
    // The order of the arguments is the order g_mode receives them in. line is written only when
    // the formatting succeeds.
    const char* const args[] = {driver, device, mode, fullscreen ? "1" : "0", count};
    string_heap_t text;
    if (!game_format_command(text, "g_mode", args, 5))
        return false;
    line = text.c_str();
    return true;
}

// ---- the display page ------------------------------------------------------------------------

const unit_attribute_t mdisplayhdl_u::attributes[] = {
    {&mdisplayhdl_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t mdisplayhdl_u::descriptor =
    unit_describe("mdisplayhdl", "mdisplayhdl_u", &unit_create<mdisplayhdl_u>,
                  &optionsbase_u::descriptor, mdisplayhdl_u::attributes);

void mdisplayhdl_u::destroy() {
    // The page loaded the dialog in on_attach and so has to release it, before the base class
    // tears down the rest.
    release_menu_window(test_dialog);
    optionsbase_u::destroy();
}

ui::window_u* mdisplayhdl_u::test_dialog_window() const {
    return live_as<ui::window_u>(test_dialog.get());
}

void mdisplayhdl_u::on_attach() {
    load_menu_window(test_dialog, "/ui/options/gfxtest.sii", "gfx_test", "dialog",
                     GFX_TEST_FLAGS);
    // The dialog's handler gets the way back to this page; without it an answer would close the
    // dialog but neither keep nor revert the mode.
    if (ui::window_u* dialog = test_dialog_window())
        if (auto* test = live_as<gfxtesthdl_u>(dialog->handler()))
            test->display_page = window();
}

void mdisplayhdl_u::on_show() {
    // A setting whose cvar does not exist keeps the value it had before.
    if (const cvar_t* mode = cvar_find("r_mode")) {
        // A text beyond the field would be cut into another mode: the defaults stand in.
        if (!committed_mode.assign(string(mode->get_string()))) {
            display_mode_t defaults;
            committed_mode = display_mode_format(defaults);
        }
    }
    if (const cvar_t* fullscreen = cvar_find("r_fullscreen"))
        committed_fullscreen = fullscreen->get_int() != 0;
    // A negative count becomes 0 before the cast, which would otherwise make it huge.
    if (const cvar_t* msaa = cvar_find("r_msaa"))
        committed_msaa = uint32_t(std::max(msaa->get_int(), 0));
    // Selection and committed state start out equal, so Apply is hidden when the page opens. This
    // has to come before the captions, which are written from the selection.
    selected_mode = committed_mode;
    selected_fullscreen = committed_fullscreen;
    selected_msaa = committed_msaa;
    write_captions();
    update_apply_button();
    optionsbase_u::on_show();
}

// Saves what the detail steps and keep have put into the cvars while the page was open.
void mdisplayhdl_u::on_hide() {
    options_save_config();
}

bool mdisplayhdl_u::changed() const {
    // Stepping away and back to the same mode counts as no change, since values are compared and
    // not the steps taken.
    return std::strcmp(committed_mode.c_str(), selected_mode.c_str()) != 0 ||
           committed_fullscreen != selected_fullscreen || committed_msaa != selected_msaa;
}

void mdisplayhdl_u::write_mode_captions() {
    display_mode_t mode;
    // The result may be ignored: parts that cannot be read show their defaults.
    display_mode_parse(selected_mode.c_str(), mode);
    char text[48];
    std::snprintf(text, sizeof text, "%d x %d", mode.width, mode.height);
    set_caption(DISPLAY_RESOLUTION, text);
    if (mode.refresh > 0) {
        std::snprintf(text, sizeof text, "%d Hz", mode.refresh);
        set_caption(DISPLAY_REFRESH, text);
    } else {
        set_caption(DISPLAY_REFRESH, "@@ui_default@@");
    }
    set_on_off_caption(DISPLAY_FULLSCREEN, selected_fullscreen);
    if (selected_msaa > 0) {
        std::snprintf(text, sizeof text, "%ux", selected_msaa);
        set_caption(DISPLAY_MULTISAMPLING, text);
    } else {
        set_caption(DISPLAY_MULTISAMPLING, "@@ui_off@@");
    }
}

void mdisplayhdl_u::write_detail_captions() {
    set_caption(DISPLAY_QUALITY, QUALITY_CAPTIONS[quality_level() - GAME_QUALITY_USER]);
    set_caption(DISPLAY_REFLECTIONS,
                options_cvar_int("g_reflection") != 0 ? "@@ui_high@@" : "@@ui_low@@");
    // Turns the downward cvar into an upward caption index: 0 gives 2 (high), 2 gives 0 (low), and
    // a stray 5 gives -3, clamped to 0. The subtraction is done in 64 bits because 2 minus the
    // lowest int does not fit an int.
    const int64_t detail = std::clamp<int64_t>(
        TEXTURE_DETAIL_LOWEST - int64_t(options_cvar_int("r_texture_detail")), 0,
        TEXTURE_DETAIL_LOWEST);
    set_caption(DISPLAY_TEXTURE_DETAIL, DETAIL_CAPTIONS[detail]);
    set_caption(
        DISPLAY_ANISOTROPY,
        DISPLAY_ANISOTROPY_ROWS[display_anisotropy_index(options_cvar_float("r_anisotropy_factor"))]
            .caption);
}

void mdisplayhdl_u::write_captions() {
    write_mode_captions();
    write_detail_captions();
}

// Apply shows only while there is something to apply; on_up_down uses the same test, so the
// highlight cannot move down onto a hidden button.
void mdisplayhdl_u::update_apply_button() {
    ui::window_u* own = window();
    if (ui::view_u* apply = own ? own->find_view(DISPLAY_APPLY, true) : nullptr)
        apply->set_visible(changed());
}

void mdisplayhdl_u::after_mode_step(uint32_t caption) {
    write_mode_captions();
    focus_control(caption);
    update_apply_button();
}

// Changes only the selection; the screen keeps its mode until apply. When no step is possible the
// captions and the highlight are still refreshed, but without a device nothing happens.
void mdisplayhdl_u::step_mode(bool refresh, bool next) {
    r_device_t* device = current_device();
    if (!device)
        return;
    display_mode_t mode;
    display_mode_parse(selected_mode.c_str(), mode);
    const r_display_mode_t& desktop = gfx_get_desktop_mode();
    if (display_mode_step(mode, display_device_modes(device), refresh, next,
                          {selected_fullscreen, desktop.width, desktop.height}))
        selected_mode = display_mode_format(mode);
    after_mode_step(refresh ? DISPLAY_REFRESH : DISPLAY_RESOLUTION);
}

void mdisplayhdl_u::set_fullscreen(bool on) {
    selected_fullscreen = on;
    if (!on) {
        // A window is smaller than the desktop.
        const r_display_mode_t& desktop = gfx_get_desktop_mode();
        // The limit is needed because step_mode leaves the size alone once the smallest mode is
        // reached, or without a device, and the loop would then never end.
        for (int i = 0; i < FIT_STEPS; ++i) {
            display_mode_t mode;
            display_mode_parse(selected_mode.c_str(), mode);
            if (uint32_t(mode.width) < desktop.width && uint32_t(mode.height) < desktop.height)
                break;
            step_mode(false, false);
        }
    }
    // Each step_mode above moved the highlight to the resolution, so it is brought back to the
    // fullscreen row last.
    after_mode_step(DISPLAY_FULLSCREEN);
}

void mdisplayhdl_u::step_msaa(bool larger) {
    selected_msaa = display_msaa_step(msaa_counts(), selected_msaa, larger);
    after_mode_step(DISPLAY_MULTISAMPLING);
}

void mdisplayhdl_u::step_quality(bool raise) {
    int32_t quality = quality_level();
    // Raising from user (-1) gives low (0), while lowering from user or low does nothing. At
    // either end the function leaves before any cvar is written, so the preset is not applied
    // again.
    if (raise && quality < GAME_QUALITY_HIGH)
        ++quality;
    else if (!raise && quality > 0)
        --quality;
    else
        return;
    options_set_cvar_int("g_quality", quality);
    // Every preset leaves the reflections off.
    options_set_cvar_int("g_reflection", 0);
    // quality is 0 or more here: a raise starts at -1 at the lowest and a lowering at 1. The user
    // level can therefore not reach the preset table.
    options_set_cvar_int("r_texture_detail", QUALITY_PRESETS[quality].texture_detail);
    options_set_cvar_float("r_anisotropy_factor", QUALITY_PRESETS[quality].anisotropy);
    write_detail_captions();
    // Comes after g_reflection was written, because the controller reads its new value from the
    // cvar.
    apply_reflections();
}

void mdisplayhdl_u::set_reflections(bool on) {
    options_set_cvar_int("g_reflection", on ? 1 : 0);
    apply_reflections();
    // A setting chosen by hand no longer matches a preset, so the level becomes the user one.
    options_set_cvar_int("g_quality", GAME_QUALITY_USER);
    write_detail_captions();
}

void mdisplayhdl_u::step_texture_detail(bool more) {
    if (!current_device())
        return;
    // In 64 bits: the configuration may hold either end of the int range.
    const int64_t old = options_cvar_int("r_texture_detail");
    // More detail means a smaller value: from 1, more gives 0 and less gives 2.
    const int32_t value = int32_t(std::clamp<int64_t>(old + (more ? -1 : 1), 0, TEXTURE_DETAIL_LOWEST));
    // At the end of the range nothing was changed, so the quality level is not turned into the
    // user one.
    if (value == old)
        return;
    options_set_cvar_int("r_texture_detail", value);
    options_set_cvar_int("g_quality", GAME_QUALITY_USER);
    write_detail_captions();
}

void mdisplayhdl_u::step_anisotropy(bool up) {
    // A value between the table's rows is first placed in its row; the step then writes the
    // neighbouring row's exact value. At the ends the row's own value is written.
    const int32_t index = int32_t(display_anisotropy_index(options_cvar_float("r_anisotropy_factor")));
    const int32_t target = std::clamp(index + (up ? 1 : -1), 0, int32_t(DISPLAY_ANISOTROPY_COUNT) - 1);
    options_set_cvar_float("r_anisotropy_factor", DISPLAY_ANISOTROPY_ROWS[target].value);
    write_detail_captions();
}

// Sends a mode to the video system without touching the page's fields, so apply can use it for the
// selection and revert for the committed mode.
void mdisplayhdl_u::post_mode(const char* mode, bool fullscreen, uint32_t samples) {
    std::string line;
    if (display_mode_command(line, cvar_text("r_driver"), cvar_text("r_device"), mode, fullscreen,
                             samples))
        cmd_post(line.c_str(), CMD_NOW);
}

// Reached from the Apply button and from Enter on any row. With nothing changed it only moves the
// highlight back to the resolution.
void mdisplayhdl_u::apply() {
    if (changed()) {
        post_mode(selected_mode.c_str(), selected_fullscreen, selected_msaa);
        if (ui::process_t* manager = ui::manager(); manager && test_dialog_window()) {
            manager->show_window(test_dialog_window(), ui::SHOW_CENTERED);
            // The keys go to the dialog, not to this page, until it is answered.
            manager->set_focus_window(test_dialog_window());
        }
    }
    focus_control(DISPLAY_RESOLUTION);
}

// The mode is already running, so nothing is posted. Copying the selection to the committed fields
// makes changed() false, which hides Apply at the end.
void mdisplayhdl_u::keep() {
    committed_mode = selected_mode;
    committed_fullscreen = selected_fullscreen;
    committed_msaa = selected_msaa;
    set_cvar_text("r_mode", committed_mode.c_str());
    options_set_cvar_int("r_fullscreen", committed_fullscreen ? 1 : 0);
    options_set_cvar_int("r_msaa", int32_t(committed_msaa));
    // apply gave the keys to the dialog; this page has to take them back.
    if (ui::process_t* manager = ui::manager())
        manager->set_focus_window(window());
    update_apply_button();
}

void mdisplayhdl_u::revert() {
    selected_mode = committed_mode;
    selected_fullscreen = committed_fullscreen;
    selected_msaa = committed_msaa;
    // The new mode is on the screen by now, so going back needs a second command with the
    // committed values.
    post_mode(committed_mode.c_str(), committed_fullscreen, committed_msaa);
    // Every mode caption, the refresh rate's too: it may show a rate that was not kept.
    write_mode_captions();
    focus_control(DISPLAY_RESOLUTION);
    if (ui::process_t* manager = ui::manager())
        manager->set_focus_window(window());
    update_apply_button();
}

void mdisplayhdl_u::on_page_opened() {
    focus_control(DISPLAY_RESOLUTION);
}

void mdisplayhdl_u::on_left_right(bool right) {
    // The arrow does not step anything itself: the flashed button reports back to on_event as a
    // change, so mouse and keyboard share one path.
    press_row_button(right);
}

void mdisplayhdl_u::on_up_down(bool up) {
    const uint32_t* at = std::find(FOCUS_ORDER, FOCUS_ORDER + FOCUS_COUNT, focused_control);
    // With no known row highlighted, either arrow starts at the first one. At the ends the
    // highlight stays instead of wrapping round.
    if (at == FOCUS_ORDER + FOCUS_COUNT) {
        focus_control(DISPLAY_RESOLUTION);
        return;
    }
    if (up) {
        if (at != FOCUS_ORDER)
            focus_control(*(at - 1));
        return;
    }
    // The end test must come first, as it guards the read of the next entry. Apply is last in the
    // order and is skipped while hidden.
    if (at + 1 == FOCUS_ORDER + FOCUS_COUNT || (*(at + 1) == DISPLAY_APPLY && !changed()))
        return;
    focus_control(*(at + 1));
}

void mdisplayhdl_u::on_enter() {
    apply();
}

bool mdisplayhdl_u::on_event(ui::view_u* source, uint32_t code, const void* data) {
    // The base takes the keys and the key guard first; only what it does not handle may be a
    // button of this page.
    if (optionsbase_u::on_event(source, code, data))
        return true;
    if (code != ui::NOTIFY_CHANGED || !source)
        return false;
    // In each row the caption's id minus 20 is the less button and minus 10 the more button.
    // Comparing with the latter gives the direction, so one call serves both.
    switch (source->id) {
    case DISPLAY_RESOLUTION - 20:
    case DISPLAY_RESOLUTION - 10:
        step_mode(false, source->id == DISPLAY_RESOLUTION - 10);
        break;
    case DISPLAY_REFRESH - 20:
    case DISPLAY_REFRESH - 10:
        step_mode(true, source->id == DISPLAY_REFRESH - 10);
        break;
    case DISPLAY_FULLSCREEN - 20:
    case DISPLAY_FULLSCREEN - 10:
        set_fullscreen(source->id == DISPLAY_FULLSCREEN - 10);
        break;
    case DISPLAY_QUALITY - 20:
    case DISPLAY_QUALITY - 10:
        step_quality(source->id == DISPLAY_QUALITY - 10);
        // The detail steps may return early and never move the highlight, so it is set here; the
        // mode steps do it in after_mode_step.
        focus_control(DISPLAY_QUALITY);
        break;
    case DISPLAY_REFLECTIONS - 20:
    case DISPLAY_REFLECTIONS - 10:
        set_reflections(source->id == DISPLAY_REFLECTIONS - 10);
        focus_control(DISPLAY_REFLECTIONS);
        break;
    case DISPLAY_TEXTURE_DETAIL - 20:
    case DISPLAY_TEXTURE_DETAIL - 10:
        step_texture_detail(source->id == DISPLAY_TEXTURE_DETAIL - 10);
        focus_control(DISPLAY_TEXTURE_DETAIL);
        break;
    case DISPLAY_ANISOTROPY - 20:
    case DISPLAY_ANISOTROPY - 10:
        step_anisotropy(source->id == DISPLAY_ANISOTROPY - 10);
        focus_control(DISPLAY_ANISOTROPY);
        break;
    case DISPLAY_MULTISAMPLING - 20:
    case DISPLAY_MULTISAMPLING - 10:
        step_msaa(source->id == DISPLAY_MULTISAMPLING - 10);
        break;
    case DISPLAY_APPLY:
        apply();
        break;
    default:
        return false;
    }
    return true;
}

// ---- the graphics test dialog ----------------------------------------------------------------

const unit_attribute_t gfxtesthdl_u::attributes[] = {
    {&gfxtesthdl_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t gfxtesthdl_u::descriptor =
    unit_describe("gfxtesthdl", "gfxtesthdl_u", &unit_create<gfxtesthdl_u>,
                  &ui::handler_u::descriptor, gfxtesthdl_u::attributes);

// Resolved anew on each use, so a page window that is gone gives null and finish then only hides
// the dialog.
mdisplayhdl_u* gfxtesthdl_u::page() const {
    ui::window_u* page_window = live_as<ui::window_u>(display_page.get());
    return page_window ? live_as<mdisplayhdl_u>(page_window->handler()) : nullptr;
}

void gfxtesthdl_u::highlight(uint32_t id) {
    // Remembered even without a window, since Enter decides by this field and not by the look of
    // the buttons.
    highlighted = id;
    ui::window_u* own = window();
    if (!own)
        return;
    for (uint32_t button : {GFX_TEST_KEEP, GFX_TEST_REVERT})
        if (ui::view_u* view = own->find_view(button, true))
            view->set_selected(button == id);
}

void gfxtesthdl_u::on_show() {
    // Drops key events from before the dialog, so that the Enter which applied the mode cannot
    // answer it as well.
    inp_clear_key_events();
    countdown = GFX_TEST_SECONDS;
    // Enter pressed at once goes back to the old mode; keeping the new one takes a deliberate
    // choice.
    highlight(GFX_TEST_REVERT);
}

void gfxtesthdl_u::on_hide() {
    inp_clear_key_events();
}

void gfxtesthdl_u::finish(bool keep) {
    // Hidden before the page is told, because keep and revert give the focus to the page's window
    // and that must be the last word.
    if (ui::process_t* manager = ui::manager())
        manager->hide_window(window());
    if (mdisplayhdl_u* display = page()) {
        if (keep)
            display->keep();
        else
            display->revert();
    }
}

void gfxtesthdl_u::on_update() {
    countdown -= base_menu_u::frame_step();
    if (countdown <= 0.0f) {
        // Set before finishing, so later updates do not revert a second time: 999999 seconds are
        // more than eleven days. on_show starts the count afresh.
        countdown = GFX_TEST_IDLE;
        finish(false);
        return;
    }
    ui::window_u* own = window();
    auto* text = own ? live_as<ui::text_common_u>(own->find_view(GFX_TEST_COUNTDOWN, true))
                     : nullptr;
    if (!text)
        return;
    char line[64];
    // Rounded to the nearest second: 4.6 shows 5, and the last half second shows 0.
    std::snprintf(line, sizeof line, "@@ui_reverting_in@@ %d @@ui_sec@@.",
                  int(std::lround(countdown)));
    text->value = line;
    text->on_change(ui::CHANGE_CONTENT);
}

bool gfxtesthdl_u::on_event(ui::view_u* source, uint32_t code, const void* data) {
    if (code == ui::NOTIFY_SELECTED && source) {
        // The pointer over a button highlights it; over the texts it takes the highlight from
        // the button, which gets it back.
        if (source->id == GFX_TEST_KEEP || source->id == GFX_TEST_REVERT)
            highlighted = source->id;
        else if (source != window())
            highlight(highlighted);
        // Answered false although the highlight was noted, so the event is not used up here.
        return false;
    }
    if (code == ui::NOTIFY_CHANGED && source &&
        (source->id == GFX_TEST_KEEP || source->id == GFX_TEST_REVERT)) {
        // A click answers for the button clicked, whichever one is highlighted.
        finish(source->id == GFX_TEST_KEEP);
        return true;
    }
    if (code != ui::NOTIFY_KEY_DOWN || !data)
        return false;
    switch (ui::key_code_of(data)) {
    case MENU_KEY_ESCAPE:
        // Escape counts as a refusal, just like the time running out.
        finish(false);
        return true;
    case MENU_KEY_ENTER:
    case MENU_KEY_KEYPAD_ENTER:
        // Pointer and arrow keys both update highlighted, so Enter follows whichever was used
        // last.
        finish(highlighted == GFX_TEST_KEEP);
        return true;
    case MENU_KEY_LEFT:
        // Left and Right each name a fixed button instead of toggling, so repeating a key changes
        // nothing.
        highlight(GFX_TEST_KEEP);
        return true;
    case MENU_KEY_RIGHT:
        highlight(GFX_TEST_REVERT);
        return true;
    default:
        return false;
    }
}

} // namespace kelvo
