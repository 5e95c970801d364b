// Queue tests: the draw fixture with the flare and default packet lists, a view from the origin
// down -z (90 degrees, 1 to 1000 m), a world container with its queue state and world
// definitions, and quad models (four vertices, two triangles) made by hand on materials whose
// first texture the test chooses.
#pragma once

#include "effects/packets/rpp_packets.h"
#include "kernel/math/quaternion.h"
#include "kernel/sys_messages.h"
#include "models/model_template.h"
#include "render/formats/material/r_material.h"
#include "render/front/r_matrix.h"
#include "render/front/r_viewport.h"
#include "render/r_draw_fixture.h"
#include "units/tie/unit_resource_tie.h"
#include "world/base_ctrl.h"
#include "world_render/queues/world_queues.h"

#include <memory>
#include <vector>

namespace kelvo {

class queues_world_u : public base_ctrl_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&queues_world_u::descriptor, 0, UAT_END, nullptr, ""}};
    explicit queues_world_u(unit_system_t* system) : base_ctrl_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
};
inline const unit_descriptor_t queues_world_u::descriptor =
    unit_describe("queues_world", "queues_world_u", &unit_create<queues_world_u>,
                  &base_ctrl_u::descriptor, queues_world_u::attributes);

// The quad every model of these tests draws: x from -1 to 1, y from 0 to 2, in the plane z = 0.
inline const vec3_t quad_positions[4] = {{-1, 0, 0}, {1, 0, 0}, {1, 2, 0}, {-1, 2, 0}};
inline const vec2_t quad_texcoords[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
inline const uint32_t quad_colors[4] = {0x80102030, 0x80405060, 0x80708090, 0x80A0B0C0};
inline const uint16_t quad_indices[6] = {0, 1, 2, 0, 2, 3};

class queues_fixture : public draw_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(draw_fixture::SetUp());
        // The models' material ties are released as the game releases them.
        resource_unit_tie_t::install();
        effect = effect_from(effect_text("dry", DRY_VERTEX_COLOR, "arb2", 1));
        ASSERT_NE(effect, nullptr);
        r_effect_man_activate(&context, GFX_PATH_ARB2);
        rpp_list_default = packets;
        rpp_list_eye = packets;
        rpp_camera = static_cast<pp_frustum_camera_u*>(
            create_unit_default(&pp_frustum_camera_u::descriptor));
        ASSERT_NE(rpp_camera.get(), nullptr);
        gfx_stacks_reset();
        gfx_view_push({.left = 0,
                       .right = 800,
                       .top = 600,
                       .bottom = 0,
                       .z_near = 1,
                       .z_far = 1000,
                       .fov_deg = 90});

        world = static_cast<queues_world_u*>(system.create_unit(&queues_world_u::descriptor));
        ASSERT_NE(world.get(), nullptr);
        world->resource_server =
            static_cast<resource_server_u*>(system.create_unit(&resource_server_u::descriptor));
        ASSERT_NE(world->resource_server.get(), nullptr);
        flare_material = material_with(nullptr);
        world->flare_material = flare_material;
        world->render_queues.reset(new world_queue_state_t(world.get()));
        state = world_queue_state(world.get());
    }

    void TearDown() override {
        world.reset();
        models.clear();
        material_items.clear();
        texture_items.clear();
        rpp_camera.reset();
        rpp_list_default.clear();
        rpp_list_eye.clear();
        gfx_view_pop();
        gfx_stacks_reset();
        unit_flush_deferred_destroy();
        unit_resource_tie_delete();
        draw_fixture::TearDown();
    }

    // A stand-in texture item (only its identity matters to the queues).
    c_item_t* new_texture() {
        texture_items.push_back(create_material());
        texture_items.back()->drop_reference();
        return texture_items.back().get();
    }

    // A material unit of the fixture's effect whose first texture is texture.
    material_u* material_with(c_item_t* texture) {
        c_item_ptr_t item = material_of(effect);
        material_lock_t(item.get()).data()->texture[0] = texture;
        material_items.push_back(item);
        return static_cast<material_u*>(item->unit.get());
    }

    // A quad model on the material (one piece, material 0), owned by the fixture unless the
    // caller takes it.
    model_template_u* quad_model(material_u* material, bool keep = true) {
        auto* model =
            static_cast<model_template_u*>(system.create_unit(&model_template_u::descriptor));
        model->piece_count = 1;
        model->positions.prepend_copy(0, quad_positions);
        model->normals.prepend_copy(0, quad_positions);
        model->texcoords.prepend_copy(0, quad_texcoords);
        model->colors.prepend_copy(0, quad_colors);
        model->indices.prepend_copy(0, quad_indices);
        model->vertex_counts.prepend_copy(0, 4u);
        model->index_counts.prepend_copy(0, 6u);
        model->materials.prepend_copy(0, resource_tie_t<material_u>(material));
        if (keep)
            models.emplace_back(model);
        return model;
    }

    // A vegetation model of the world definitions that draws a quad on the material; its index.
    uint32_t add_vegetation(material_u* material) {
        auto& table = world->resource_server->vegetation_models;
        EXPECT_TRUE(table.grow_by(1));
        table[table.count() - 1].instance = quad_model(material, false);
        return table.count() - 1;
    }

    static sprite_item_t sprite_at(const vec3_t& position, uint32_t vegetation,
                                   uint32_t color = 0xFF00FF00) {
        return {position, {0, 1, 0}, vegetation, color, nullptr};
    }

    // Whether the proto waits in its render queue.
    static bool queued(r_proto_t* proto) {
        r_queue_t* queue = gfx_get_proto_queue(proto);
        if (!queue)
            return false;
        for (r_proto_t* p : queue->protos)
            if (p == proto)
                return true;
        return false;
    }

    effect_u* effect = nullptr;
    owner_ptr_t<queues_world_u> world;
    world_queue_state_t* state = nullptr;
    material_u* flare_material = nullptr;
    std::vector<c_item_ptr_t> material_items;
    std::vector<c_item_ptr_t> texture_items;
    std::vector<owner_ptr_t<model_template_u>> models;
    captured_messages_t messages;
};

} // namespace kelvo
