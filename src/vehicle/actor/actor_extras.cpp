// Extras of the player's bus: the attached animated model (wipers and doors), the passenger
// figures of the body and the timing of the obstacle warning overlay.
#include "effects/packets/rpp_packets.h"
#include "models/model_object.h"
#include "vehicle/actor/game_actor.h"
#include "vehicle/vehicle.h"
#include "vehicle/vehicle_data.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>

namespace kelvo {
namespace {

uint32_t rounded(float x) {
    return uint32_t(std::floor(x + 0.5f));
}

} // namespace

// Lets a looping animation run on to the last frame of its current cycle instead of freezing
// midway. The frame counter runs on over cycles, so the end frame is computed from the remainder.
void stop_anim_at_cycle_end(model_inst_u* model, uint32_t anim) {
    const model_inst_u::anim_state_t& state = model->anim_state(anim);
    const model_anim_u* animation = state.animation.get();
    const uint32_t frames = animation ? animation->get_key_count() : 0;
    // No animation or no keys: the remainder below would divide by zero.
    if (frames == 0)
        return;
    const uint32_t f = state.frame;
    // With 10 frames, frame 23 gives 23 + 10 - 3 - 1 = 29. Frame 29 gives 29 again, so one more
    // cycle is added and the end becomes 39.
    uint32_t end = f + frames - f % frames - 1;
    if (end == f)
        end += frames;
    model->set_anim_end_frame(anim, int32_t(end));
}

void game_actor_u::release_attached_model() {
    attached_model.reset();
    // The handles belong to the model just dropped and mean nothing to the next one.
    wiper_anim = door_open_anim = door_close_anim = -1;
}

// Replaces the attached model by one built from the vehicle definition. The old one goes first, so
// each early return before the new one is stored leaves none attached.
void game_actor_u::create_attached_model() {
    release_attached_model();
    driveable_vehicle_data_u* d = vehicle_definition();
    model_desc_u* desc = d ? d->animated_model.get() : nullptr;
    if (!vehicle.get() || !desc || !desc->is_alive())
        return;
    unit_base_t* made = desc->create_object_names(d->look_name, d->variant_name, nullptr, false);
    if (!made)
        return;
    if (!made->is_kind_of(&model_object_u::descriptor)) {
        // The local owner takes the unit of the wrong kind and gives it up on return.
        owner_ptr_t<unit_base_t> refused(made);
        return;
    }
    auto* model = static_cast<model_object_u*>(made);
    attached_model = model;
    auto* list = new (std::nothrow) r_packet_list_t;
    if (!list)
        return;
    init_default_model_packets(list);
    pp_list_set_scene_light(list, vehicle->scene_light.get());
    pp_list_set_truck_light(list, rpp_no_truck_light.get());
    model->set_parameter_packets(list, rpp_new_model_packet(list));
}

// Adds the wiper animation paused; apply_wipers_switch starts it later. The attached model must
// exist by then, and wiper_anim stays -1 when anything is missing.
void game_actor_u::prepare_wipers() {
    model_inst_u* model = attached_model.get();
    if (!model)
        return;
    wiper_anim = -1;
    driveable_vehicle_data_u* d = vehicle_definition();
    model_anim_u* wipers = d ? d->wipers.get() : nullptr;
    if (!wipers)
        return;
    const int32_t anim = model->add_anim(wipers, 1.0f);
    if (anim < 0)
        return;
    model->pause_anim(uint32_t(anim));
    wiper_anim = anim;
}

// Brings the animation in line with wipers_on, which the caller has already changed. Switching off
// only sets an end frame, so the wipers can still be running for a while afterwards.
void game_actor_u::apply_wipers_switch() {
    model_inst_u* model = attached_model.get();
    const bool running = model && wiper_anim != -1 &&
                         !(model->get_anim_flags(uint32_t(wiper_anim)) & MODEL_ANIM_PAUSED);
    if (wipers_on) {
        if (running) {
            // Switching on while the last cycle still runs is dropped: the flag goes back to false
            // and the animation is left as it is.
            wipers_on = false;
            return;
        }
        if (!model || wiper_anim == -1)
            return;
        const uint32_t anim = uint32_t(wiper_anim);
        model->rewind_anim(anim);
        model->loop_anim_forever(anim);
        model->resume_anim(anim);
    } else if (running) {
        stop_anim_at_cycle_end(model, uint32_t(wiper_anim));
    }
}

void game_actor_u::advance_attached_anims(float dt) {
    model_inst_u* model = attached_model.get();
    if (!model)
        return;
    // Handles of -1 have no animation, and paused ones stand still until they are resumed.
    for (int32_t anim : {wiper_anim, door_open_anim, door_close_anim})
        if (anim != -1 && !(model->get_anim_flags(uint32_t(anim)) & MODEL_ANIM_PAUSED))
            model->advance_anim(uint32_t(anim), dt);
}

// Returns the handle of a paused animation for play_door_anim, or a negative value when the model
// or the animation is missing. The caller keeps the handle and removes it after use.
int32_t game_actor_u::add_door_anim(bool open) {
    model_inst_u* model = attached_model.get();
    driveable_vehicle_data_u* d = vehicle_definition();
    model_anim_u* anim = d ? (open ? d->door_open.get() : d->door_close.get()) : nullptr;
    if (!model || !anim)
        return -1;
    const int32_t handle = model->add_anim(anim, 1.0f);
    if (handle >= 0)
        model->pause_anim(uint32_t(handle));
    return handle;
}

void game_actor_u::play_door_anim(int32_t handle) {
    model_inst_u* model = attached_model.get();
    if (!model || handle < 0)
        return;
    model->rewind_anim(uint32_t(handle));
    model->set_anim_end_frame(uint32_t(handle), -1);
    model->resume_anim(uint32_t(handle));
}

// An animation counts as finished once it is paused. A missing model or handle counts as finished
// too, so update_doors does not wait for an animation that cannot run.
bool game_actor_u::door_anim_finished(int32_t handle) {
    model_inst_u* model = attached_model.get();
    return !model || handle < 0 || (model->get_anim_flags(uint32_t(handle)) & MODEL_ANIM_PAUSED);
}

void game_actor_u::remove_door_anim(int32_t handle) {
    if (model_inst_u* model = attached_model.get(); model && handle >= 0)
        model->remove_anim(uint32_t(handle));
}

// Turns the passenger numbers into a level from 0 to 4 and touches the body's parts only when the
// level changes. Standing passengers mean every seat is taken, so they give 4 at once.
void game_actor_u::update_passenger_figures() {
    uint32_t level = 0;
    if (get_standing_passenger_count() != 0) {
        level = 4;
    } else if (get_seated_passenger_count() != 0) {
        const float occupancy = get_seat_occupancy();
        // 15 passengers on 30 seats are 0.5, level 2: pass0 and pass1 are shown, pass2 is hidden.
        level = occupancy > 2.0f / 3.0f ? 3 : occupancy > 1.0f / 3.0f ? 2 : 1;
    }
    if (level == passenger_figures)
        return;
    passenger_figures = level;
    model_object_u* body = vehicle.get() ? vehicle->body() : nullptr;
    if (!body)
        return;
    for (uint32_t digit = 0; digit < 3; ++digit) {
        char name[8];
        std::snprintf(name, sizeof(name), "pass%u", digit);
        vehicle_set_part_shown(body, name, digit < level);
    }
    vehicle_set_part_shown(body, "pass_stand", level == 4);
}

void game_actor_u::update_warning_level(float delta) {
    if (door_state != ACTOR_DOORS_CLOSED || camera_mode == ACTOR_CAMERA_DRIVER)
        warning_level = 0.0f;
    else
        warning_level = std::clamp(warning_level + delta, 0.0f, 1.0f);
}

// Runs the overlay through periods of a visible part followed by a hidden part. The level is read
// only when a period ends, so a change shows from the next period on.
void game_actor_u::update_warning_blink(float dt) {
    blink_timer -= dt;
    if (!(blink_timer > 0.0f)) {
        const float a = warning_level;
        // Level 0.5 gives 1.0 s visible in a period of 1.25 s; level 1 gives 1.5 s in 2 s; level 0
        // has no visible part.
        blink_on_time = a != 0.0f ? 0.5f * (1.0f - a) + 1.5f * a : 0.0f;
        blink_period = blink_timer = 0.5f * (1.0f - a) + 2.0f * a;
    }
    const float elapsed = blink_period - std::max(blink_timer, 0.0f);
    warning_overlay_hidden = elapsed >= blink_on_time;
}

// Opacity follows a parabola over the visible part: 0 at both ends and 0.5 in the middle. A
// quarter of the way in, y is -0.5 and the result 0.375. The first test also keeps the division
// away from a zero on time.
float game_actor_u::warning_overlay_opacity() const {
    if (warning_overlay_hidden || !(blink_on_time > 0.0f))
        return 0.0f;
    const float x = (blink_period - std::max(blink_timer, 0.0f)) / blink_on_time;
    const float y = 2.0f * x - 1.0f;
    return 0.5f * (1.0f - y * y);
}

} // namespace kelvo
