// The game process's frame step: the controller, one frame, the activation of the
// application, command queue 1, Alt+F4 and sound.
#include "effects/packets/rpp_packets.h"
#include "input/input.h"
#include "kernel/cvar/cvar.h"
#include "kernel/module/hw_device.h"
#include "kernel/msg.h"
#include "kernel/sys/frame_parts.h"
#include "kernel/sys/sys.h"
#include "kernel/window/oswindow.h"
#include "management/game_local.h"
#include "render/draw/r_proto.h"
#include "render/front/gfx_front.h"
#include "render/front/r_context.h"
#include "render/front/r_device.h"
#include "render/front/r_viewport.h"
#include "sound/sound.h"
#include "ui/core/ui_manager.h"

#include <chrono>
#include <thread>

namespace kelvo {
namespace {

// One slot, null when unused: setting a hook replaces the one before. It runs last in a modal
// frame.
void (*modal_frame_hook)() = nullptr;
// A modal frame that draws nothing (rendering disabled) still lets time pass.
constexpr auto IDLE_MODAL_FRAME = std::chrono::milliseconds(10);

constexpr uint32_t TRIGGER_LEFT_ALT = 56;
constexpr uint32_t TRIGGER_F4 = 62;
constexpr double MEBIBYTE = 1024.0 * 1024.0;
const vec4_t CLEAR_COLOR = {0.0f, 0.0f, 0.0f, 1.0f};

bool cvar_set(const char* name) {
    const cvar_t* cvar = cvar_find(name);
    return cvar && cvar->get_int() != 0;
}

bool trigger_down(uint32_t number) {
    const inp_trigger_t* trigger = inp_get_trigger(number);
    return trigger && trigger->down;
}

} // namespace

// Runs one pass of the game. Commands are pumped after render_frame has returned, so those that
// release and reopen the video mode, such as "g_mode", never do so inside an open scene.
void game_proc_t::handler() {
    step_music_fade(float(sys_game_dt()));
    if (controller) {
        const frame_part_scope_t part(FRAME_PART_WORLD);
        controller->update_always();
        // update_always also runs while the game is paused or rendering is off; this step needs
        // rendering on and a zero pause entry.
        if (gfx_is_rendering_enabled() && pause[GAME_PAUSE_FRAME] == 0)
            controller->update();
    }
    if (gfx_is_rendering_enabled() && context)
        render_frame();

    const bool active = oswin_is_app_active();
    // activate runs only when the state changes. It can fail only on the way back to active, when
    // the video mode does not open again.
    if (active != app_active && !activate(active))
        game_stop_no_graphics(window_title);

    if (command_queue.id == GAME_QUEUE_ID)
        cmd_queue_pump(GAME_QUEUE_ID);
    if (trigger_down(TRIGGER_LEFT_ALT) && trigger_down(TRIGGER_F4))
        cmd_post("quit", CMD_NOW);
    snd_update();
}

void game_proc_t::render_frame() {
    const frame_part_scope_t part(FRAME_PART_RENDER);
    // The picture captured and presented here is the one the previous call drew. What is drawn
    // below waits for the next call.
    gfx_process_captures(context);
    gfx_present(context);
    frame_parts_count_frame();
    // The UI takes the drawable's size and runs its frame step.
    if (ui::process_t* ui_manager = ui::manager()) {
        const frame_part_scope_t ui_part(FRAME_PART_UI);
        uint32_t width = 0, height = 0;
        context->get_output_size(width, height);
        ui::set_screen_size(width, height);
        ui_manager->update();
    }
    // Placed before the new scene, so the counters still describe the previous one.
    print_frame_statistics();
    gfx_begin_scene(device);
    if (controller) {
        const frame_part_scope_t world_part(FRAME_PART_WORLD);
        controller->prerender();
    }

    // A copy is widened for the clear; main_viewport stays as it is for the scene.
    viewport_t full = main_viewport;
    setup_full_viewport(full);
    rpp_set_viewport(full, context);
    context->clear_color(CLEAR_COLOR);
    context->clear(true, true, true);

    context->set_path(gfx_path_t(render_path));
    rpp_set_viewport(main_viewport, context);
    gfx_view_push(main_viewport);
    if (controller) {
        const frame_part_scope_t world_part(FRAME_PART_WORLD);
        controller->render();
    } else {
        context->clear_color(CLEAR_COLOR);
        context->clear(true, true, true);
    }
    // Everything queued since the scene began is drawn and released here, so the render queues
    // are empty outside the scene.
    gfx_flush_queues(context);
    if (gfx_view_depth() > 0)
        gfx_view_pop();
    // Keeps the colour, so the scene stays visible, but drops its depth so that it cannot hide the
    // UI.
    context->clear(false, true, true);

    if (ui::process_t* ui_manager = ui::manager()) {
        const frame_part_scope_t ui_part(FRAME_PART_UI);
        ui_manager->render(context);
    }
    context->reset_state();
    gfx_end_scene(device);
    if (ui::process_t* ui_manager = ui::manager()) {
        const frame_part_scope_t ui_part(FRAME_PART_UI);
        ui_manager->input();
    }
}

// Keeps the program alive for code that waits in a loop of its own. It neither updates the
// controller nor pumps the command queue, so posted commands wait. On false the caller has to
// leave its loop, as the game is gone or stopping.
bool game_modal_frame(bool take_input) {
    game_proc_t* game = game_proc_get();
    if (!game || game->stop_state != VPROCESS_RUNNING)
        return false;
    sys_timers_tick();
    hw_devices_update();
    oswindow_tick_pump();
    // The input core's own process step, as the scheduler would run it.
    if (vprocess_t* input = vprocess_find("__inp_proc"))
        if (input->stop_state == VPROCESS_RUNNING)
            input->handler();
    // Must stand between the input step, which gathers the events, and render_frame, which lets
    // the UI handle input.
    if (!take_input)
        inp_clear_key_events();
    if (gfx_is_rendering_enabled() && game->context)
        game->render_frame();
    else
        std::this_thread::sleep_for(IDLE_MODAL_FRAME);
    snd_update();
    if (modal_frame_hook)
        modal_frame_hook();
    return true;
}

void game_set_modal_frame_hook(void (*hook)()) {
    modal_frame_hook = hook;
}

void game_proc_t::print_frame_statistics() {
    const uint32_t* stats = context->stats;
    if (cvar_set("g_fps")) {
        const double frame_s = sys_real_dt();
        // A zero frame time gives 0 fps instead of a division by zero. A frame of 0.02 s with
        // 500000 triangles prints 20.0 ms, 50.0 fps and 25.0 M.
        const double fps = frame_s > 0.0 ? 1.0 / frame_s : 0.0;
        msg_console("%-5.1f\tms / %-5.1f fps\t/ tc:%u\t/ vc:%u / dc:%u / TPS: %-5.1f M",
                    frame_s * 1000.0, fps, stats[R_STAT_TRIANGLES], stats[R_STAT_VERTICES],
                    stats[R_STAT_DRAW_CALLS], stats[R_STAT_TRIANGLES] * fps / 1000000.0);
    }
    if (cvar_set("g_texture_usage_stats")) {
        const uint32_t* texture = stats + R_STAT_DRIVER_0;
        msg_console("Tss: %.3fM (%.3fM) / Tuniq: %.3fM (%.3fM) / Treq: %.3fM (%.3fM)",
                    texture[0] / MEBIBYTE, texture[1] / MEBIBYTE, texture[2] / MEBIBYTE,
                    texture[3] / MEBIBYTE, texture[4] / MEBIBYTE, texture[5] / MEBIBYTE);
    }
    // Done even with both cvars off, so the counters cover one frame and do not add up.
    gfx_reset_statistics(context);
}

// Leaves video_released to its callers: activate raises it just before, and switch_or_restore
// calls this only while it is up.
void common_proc_t::give_up_mode() {
    oswindow_hide(render_window);
    oswin_set_mode_change(true);
    release_video_resources();
    oswin_set_mode_change(false);
}

bool common_proc_t::activate(bool active) {
    if (active) {
        // A windowed game kept its mode and skips this. On failure app_active stays false and the
        // sound stays suspended.
        if (video_released && !switch_video_mode(video_mode))
            return false;
        // A null window would name the focus window.
        if (placeholder_window)
            oswindow_hide(placeholder_window);
        video_released = false;
        inp_set_active(true);
        snd_resume_device();
    } else {
        if (video_mode.fullscreen && !video_released) {
            // The placeholder keeps the program's entry in the task bar.
            if (placeholder_window)
                oswindow_show(placeholder_window);
            video_released = true;
            give_up_mode();
        }
        snd_suspend_device();
    }
    app_active = active;
    // Follows the video mode, not the activity: a windowed game goes on drawing in the background,
    // a full-screen one stops.
    gfx_set_rendering_enabled(!video_released);
    sys_idle_control(!active);
    return true;
}

} // namespace kelvo
