// Map files: the input loaded into an empty world, as the game loads a map, and then what the
// world does with a loaded map: every item's bounds meet the view volumes, the item trees are
// walked to their leaves (every index a leaf lists is an item of the world), two frames of the
// visibility upkeep and the spatial queries run over them, and the map is saved.
// A map that loaded is loaded again from its saved bytes into a second world, which saves the
// same bytes, and is then imported behind itself with an offset.
#include "fuzz_support.h"
#include "render/front/r_matrix.h"
#include "render/front/r_viewport.h"
#include "world/base_ctrl.h"
#include "world/map_file.h"
#include "world_fuzz.h"

#include <string>
#include <vector>

namespace {

using namespace kelvo;
using kelvo_fuzz::bytes_file_t;
using kelvo_fuzz::fuzz_ctrl_u;

fuzz_ctrl_u* new_world(unit_system_t& units) {
    auto* world = static_cast<fuzz_ctrl_u*>(units.create_unit(&fuzz_ctrl_u::descriptor));
    if (!world)
        abort();
    return world;
}

// Every leaf index of the three trees names an item of the world; the walk is iterative.
void walk_trees(base_ctrl_u* world) {
    for (const kdop_tree_t& tree : world->item_trees) {
        std::vector<const kdop_node_t*> stack;
        if (tree.root)
            stack.push_back(tree.root);
        while (!stack.empty()) {
            const kdop_node_t* node = stack.back();
            stack.pop_back();
            if (!kdop_is_leaf(node)) {
                stack.push_back(node->left);
                stack.push_back(node->right);
                continue;
            }
            for (uint16_t i = 0; i < kdop_leaf_count(node); ++i)
                if (kdop_leaf_values(node)[i] >= world->items.count())
                    abort();
        }
    }
}

// Two frames of the game's visibility upkeep looking down -z from the origin, then the queries
// of the secondary view, the reflection pass and a placed vehicle.
void run_frames(base_ctrl_u* world) {
    gfx_stacks_reset();
    viewport_t view;
    view.fov_deg = 60.0f;
    view.aspect = 4.0f / 3.0f;
    gfx_view_push(view);
    for (int frame = 0; frame < 2; ++frame) {
        world->activation_time = 0.0f;
        world->update_world_visibility();
    }
    world->update_view_items();
    array_dyn_t<link_ptr_t<segment_item_u>> near;
    world->collect_segments_near({0.0f, 0.0f, -50.0f}, near);
    world->activate_items_near({0.0f, 0.0f, -50.0f}, {2.0f, 1.0f, 5.0f}, {-2.0f, 0.0f, -5.0f});
    gfx_stacks_reset();
}

std::string saved(base_ctrl_u* world) {
    bytes_file_t out;
    if (!save_map(world, &out))
        abort();
    return out.bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::start_memory_server();
    unit_system_t& units = kelvo_fuzz::default_units();
    auto_ptr_t<file_t> file(fs_open(kelvo_fuzz::serve_input("/input.mbd", data, size)));
    if (!file)
        abort();
    {
        owner_ptr_t<fuzz_ctrl_u> world(new_world(units));
        const bool loaded = load_map(world.get(), file.get(), {0.0f, 0.0f, 0.0f});
        for (const owner_ptr_t<kdop_item_u>& item : world->items) {
            if (!item.get())
                continue;
            volatile bool outside = world->is_outside_view(item->bounds, item->view_class());
            (void)outside;
        }
        if (loaded) {
            walk_trees(world.get());
            run_frames(world.get());
            const std::string first = saved(world.get());
            world.reset();

            owner_ptr_t<fuzz_ctrl_u> again(new_world(units));
            bytes_file_t in;
            in.bytes = first;
            if (!load_map(again.get(), &in, {0.0f, 0.0f, 0.0f}) || saved(again.get()) != first)
                abort();
            // Imported behind itself: the first copy's records keep their bytes.
            in.position = 0;
            if (!load_map(again.get(), &in, {10.0f, 0.0f, 20.0f}))
                abort();
            walk_trees(again.get());
            // One header and map vector, the records twice.
            if (saved(again.get()).size() != 2 * first.size() - 24)
                abort();
        }
    }
    kelvo_fuzz::flush_resources();
    return 0;
}
