// Road drawing tests on the real GL system library (needs a display; the reference is Mesa under
// Xvfb): the GL window fixture with the generic effects from the source data, the render queues
// and the noise tables, road definitions of one look whose road and terrain materials all draw
// with the vertex-colour effect, and roads built between nodes of their own. The camera and the
// packet lists the segments draw with are each test's own, or the top view's below.
#pragma once

#include "render/draw/r_proto.h"
#include "render/formats/material/r_material.h"
#include "render/r_draw_fixture.h"
#include "segment/noise.h"
#include "support/gl_window_fixture.h"
#include "world/items/node_item.h"
#include "world_render/road/road_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace kelvo {

class road_gl_fixture : public gl_window_fixture {
  protected:
    // Everything but the window: effects, queues, noise, the vertex-colour material and the
    // road look (4 m carriageways beside a 1 m half-width centre, solid edge lines, a double
    // centre line).
    void open_road_render() {
        ASSERT_NO_FATAL_FAILURE(open_render());
        std::filesystem::create_directories(host_path("/effect"));
        std::filesystem::copy(std::filesystem::path(KELVO_DATA_SOURCE) / "effect" / "generic",
                              host_path("/effect/generic"));
        register_generic_effects();
        ASSERT_TRUE(gfx_create_queues());
        ASSERT_TRUE(noise_tables_acquire());
        effect_u* vcol = r_effect_man_get_effect("dry.vcol.over");
        ASSERT_NE(vcol, nullptr);
        material_item = create_material();
        material_item->drop_reference(); // the pointer holds its own
        material_lock_t(material_item.get()).data()->effect = vcol;
        for (uint32_t i = 0; i < 3; ++i)
            ties.emplace_back(static_cast<material_u*>(material_item->unit.get()));
        look.side_width = 4.0f;
        look.centre_half_width = 1.0f;
        look.param_i1 = 1; // solid edge lines at 4.42 .. 4.58 from the strip's edge
        look.param_i2 = 1; // double centre line at 0.04 .. 0.24
        defs.looks = &look;
        defs.look_count = 1;
        defs.road_materials = defs.terrain_materials = ties.data();
        defs.road_material_count = defs.terrain_material_count = 3;
        defs.acc_materials = ties.data();
        defs.acc_material_count = 1;
    }

    // The segments, roads and nodes, the material and the segments' packet lists, the noise.
    void release_roads() {
        segments.clear();
        roads.clear();
        nodes.clear();
        ties.clear();
        material_item = nullptr;
        for (int32_t kind = 0; kind < SEGMENT_PACKET_KINDS; ++kind)
            segment_set_packet_list(kind, nullptr);
        noise_tables_release();
        unit_flush_deferred_destroy();
    }

    // A built road between two nodes; configure, when given, sets the road up before the build.
    segment_t* build(const vec3_t& a, const vec3_t& a_dir, const vec3_t& b, const vec3_t& b_dir,
                     const std::function<void(road_item_u*)>& configure = {}) {
        nodes.emplace_back(
            static_cast<node_item_u*>(create_unit_default(&node_item_u::descriptor)));
        node_item_u* start = nodes.back().get();
        nodes.emplace_back(
            static_cast<node_item_u*>(create_unit_default(&node_item_u::descriptor)));
        node_item_u* end = nodes.back().get();
        start->position = a;
        start->direction = a_dir;
        end->position = b;
        end->direction = b_dir;
        roads.emplace_back(
            static_cast<road_item_u*>(create_unit_default(&road_item_u::descriptor)));
        road_item_u* road = roads.back().get();
        road->road_shader = 0;
        // The road alone: no terrain strips beside it.
        road->right.quad_count = road->left.quad_count = 0;
        road->link_nodes(start, end);
        if (configure)
            configure(road);
        segments.push_back(std::make_unique<segment_t>(false));
        EXPECT_TRUE(road_build(segments.back().get(), road, true, defs));
        return segments.back().get();
    }

    c_item_ptr_t material_item;
    std::vector<material_tie_t> ties;
    road_look_t look;
    road_defs_t defs;
    std::vector<owner_ptr_t<node_item_u>> nodes;
    std::vector<owner_ptr_t<road_item_u>> roads;
    std::vector<std::unique_ptr<segment_t>> segments;
};

// Roads seen from straight above through an orthographic camera, TOP_VIEW metres across a
// window of TOP_SIZE pixels (16 pixels a metre), one part at a time over black.
class road_top_view_fixture : public road_gl_fixture {
  protected:
    static constexpr uint32_t TOP_SIZE = 192;
    static constexpr float TOP_VIEW = 12.0f;

    // After open_road_render: the camera, every segment packet list on it, the window on path.
    void open_top_view(gfx_path_t path) {
        auto* ortho =
            static_cast<pp_ortho_camera_u*>(create_unit_default(&pp_ortho_camera_u::descriptor));
        ortho->width = TOP_VIEW;
        ortho->height = TOP_VIEW;
        ortho->z_near = 1.0f;
        ortho->z_far = 100.0f;
        camera = ortho;
        model =
            static_cast<parameter_packet_u*>(create_unit_default(&pp_model_identity_u::descriptor));
        packets.prepend_copy(0, camera.get());
        packets.prepend_copy(1, model.get());
        for (int32_t kind = 0; kind < SEGMENT_PACKET_KINDS; ++kind)
            segment_set_packet_list(kind, &packets);
        ASSERT_NO_FATAL_FAILURE(open_window(TOP_SIZE, path));
    }

    // The roads, the window, the packets and the render core.
    void close_top_view() {
        release_roads();
        deactivate_window();
        release_square_packets(camera, model, packets);
        close_window();
        mm_flush_unused(nullptr);
        unit_flush_deferred_destroy();
        close_render();
    }

    // Looks straight down with the window's centre over point.
    void look_at(const vec3_t& point) {
        centre = point;
        placement_t p;
        p.position = {point.x - TOP_VIEW / 2, point.y + 10.0f, point.z + TOP_VIEW / 2};
        const float h = std::sqrt(0.5f);
        p.orientation = {h, -h, 0.0f, 0.0f}; // -90 degrees about x: the camera's -z looks down
        static_cast<pp_camera_u*>(camera.get())->set_placement(p);
    }

    // Draws one part alone over black.
    void draw_part(segment_t* s, uint32_t part) {
        clear_black();
        ASSERT_NE(s->protos[part], nullptr);
        gfx_queue_proto(s->protos[part]);
        gfx_flush_queues(context);
    }

    // Whether the pixel over a world point is lit.
    bool lit(const vec3_t& point) {
        const float x = (point.x - centre.x) * (TOP_SIZE / TOP_VIEW) + TOP_SIZE / 2.0f;
        const float y = (centre.z - point.z) * (TOP_SIZE / TOP_VIEW) + TOP_SIZE / 2.0f;
        return pixel(uint32_t(x), uint32_t(y))[0] > 40;
    }

    owner_ptr_t<parameter_packet_u> camera, model;
    r_packet_list_t packets;
    vec3_t centre = {0, 0, 0};
};

} // namespace kelvo
