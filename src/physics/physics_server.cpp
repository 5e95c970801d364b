/*
 * Keeps the list of physics scenes, passes time and debug drawing on to them, and makes itself
 * reachable through one global pointer. That pointer is set while a server lives, and the
 * phys_info command uses it to print figures for the scenes. Scenes are listed here but deleted by
 * their users, and a scene's destructor takes it off the list.
 */
#include "physics/physics.h"

#include "kernel/assert.h"
#include "kernel/cmd/cmd.h"
#include "kernel/msg.h"
#include "physics/physics_draw.h"

namespace kelvo {
namespace {

physics_server_t* live_server = nullptr;

int32_t physics_cmd_info(cmd_call_t*) {
    physics_server_t* server = live_server;
    // Without a server the command prints nothing and still counts as done.
    if (!server)
        return CMD_DONE;
    msg_info("Physics server info :");
    msg_info("Scenes count %u", server->scenes.count());
    for (auto* l = server->scenes.first(); l != server->scenes.end(); l = l->next)
        server->scenes.value(l)->print_info();
    return CMD_DONE;
}

console_command_t phys_info_command = {"phys_info", physics_cmd_info};

} // namespace

physics_server_t* physics_get_server() {
    return live_server;
}

physics_server_t::physics_server_t() {
    K_ASSERT(!live_server, "Bad use: a physics server exists already.");
    live_server = this;
    cmd_register(&phys_info_command, CMD_NOW);
}

// Scenes left behind forget the server, so that deleting them later does not reach into it.
physics_server_t::~physics_server_t() {
    if (scenes.count() != 0)
        msg_error("[phys] Remove all scenes first.");
    for (auto* l = scenes.first(); l != scenes.end(); l = l->next)
        scenes.value(l)->server = nullptr;
    // Cleared before the command is unregistered, so the command does not find a server that is
    // being destroyed.
    live_server = nullptr;
    cmd_unregister(&phys_info_command);
}

void physics_server_t::advance(float dt) {
    for (auto* l = scenes.first(); l != scenes.end(); l = l->next)
        scenes.value(l)->advance(dt);
}

void* physics_server_t::get_backend() {
    return nullptr;
}

void physics_server_t::debug_draw() {
    const physics_draw_table_t* draw = physics_get_draw_table();
    if (!draw)
        return;
    // The scenes draw on top of a fresh identity matrix, which is popped afterwards to give the
    // caller's matrix back. The table is fetched once, so push and pop go to the same one.
    draw->model_push_identity();
    for (auto* l = scenes.first(); l != scenes.end(); l = l->next)
        scenes.value(l)->debug_draw();
    draw->model_pop();
}

void physics_server_t::debug_draw_near(const vec3_t& point, float radius) {
    const physics_draw_table_t* draw = physics_get_draw_table();
    if (!draw)
        return;
    draw->model_push_identity();
    for (auto* l = scenes.first(); l != scenes.end(); l = l->next)
        scenes.value(l)->debug_draw_near(point, radius);
    draw->model_pop();
}

physics_scene_t* physics_server_t::create_scene(float scale) {
    physics_scene_t* scene = new_scene();
    if (!scene)
        return nullptr;
    // The scene learns of its server only in init, after it is listed; one deleted here has not
    // been given a server to report to.
    if (!scenes.push_back(scene)) {
        delete scene;
        return nullptr;
    }
    scene->init(this, scale);
    return scene;
}

// Only unlinks the scene and does not free it, since the call comes from the scene's own
// destructor.
void physics_server_t::remove_scene(physics_scene_t* scene) {
    for (auto* l = scenes.first(); l != scenes.end(); l = l->next) {
        if (scenes.value(l) == scene) {
            scenes.erase(l);
            return;
        }
    }
    msg_error("[phys] Can't delete scene that is not in scene list!");
}

} // namespace kelvo
