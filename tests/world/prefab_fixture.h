// Prefab descriptors for the tests, written with the model writer's own code, and a world whose
// prefab table names them.
#pragma once

#include "../../tools/modelwrite.h"
#include "world/defs/prefab_descriptor.h"
#include "world/world_ctrl_fixture.h"

#include <string>
#include <vector>

namespace kelvo {

// A T junction: node 0 west, node 1 east (the through road), node 2 south. Six straight curves,
// the first from node a is entry lane 1 of a, the second entry lane 2; a curve is the first or
// second exit lane of the node it ends at; light group of a curve = its start node; one light
// per node.
//   0: 0 -> 1   1: 0 -> 2   2: 1 -> 0   3: 1 -> 2   4: 2 -> 0   5: 2 -> 1
inline model_write::prefab_t t_junction() {
    model_write::prefab_t p;
    const vec3_t at[3] = {{-10, 0, 0}, {10, 0, 0}, {0, 0, 10}};
    const vec3_t into[3] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, -1}};
    for (uint32_t d = 0; d < 3; ++d) {
        model_write::prefab_node_t node;
        node.position = at[d];
        node.direction = into[d];
        node.terrain_points = {at[d], {at[d].x, 0, at[d].z + 1}};
        node.terrain_normals = {{0, 1, 0}, {0, 1, 0}};
        p.nodes.push_back(node);
    }
    const uint32_t pairs[6][2] = {{0, 1}, {0, 2}, {1, 0}, {1, 2}, {2, 0}, {2, 1}};
    for (uint32_t i = 0; i < 6; ++i) {
        const uint32_t a = pairs[i][0], b = pairs[i][1];
        model_write::prefab_curve_t curve = model_write::straight_curve(at[a], at[b]);
        curve.end_nodes = 1u << (b + 1);
        curve.light_group = int32_t(a);
        p.curves.push_back(curve);
        p.nodes[a].entry_curves[i % 2] = int32_t(i);
        p.nodes[b].exit_curves[p.nodes[b].exit_curves[0] < 0 ? 0 : 1] = int32_t(i);
    }
    for (uint32_t d = 0; d < 3; ++d)
        p.lights.push_back({{at[d].x, 3, at[d].z}, {1, 0, 0, 0}, d});
    p.navigation = {"north", "south"};
    return p;
}

// A four-node crossing: nodes at the four points of the compass (0 west, 1 south, 2 east,
// 3 north), one straight curve from each node to the opposite one (curve d from node d), each
// entry lane 1 of its start and exit lane 1 of its end.
inline model_write::prefab_t crossing() {
    model_write::prefab_t p;
    const vec3_t at[4] = {{-10, 0, 0}, {0, 0, 10}, {10, 0, 0}, {0, 0, -10}};
    for (uint32_t d = 0; d < 4; ++d) {
        model_write::prefab_node_t node;
        node.position = at[d];
        node.direction = {-at[d].x / 10, 0, -at[d].z / 10};
        p.nodes.push_back(node);
    }
    for (uint32_t d = 0; d < 4; ++d) {
        const uint32_t e = (d + 2) % 4;
        model_write::prefab_curve_t curve = model_write::straight_curve(at[d], at[e]);
        curve.end_nodes = 1u << (e + 1);
        p.curves.push_back(curve);
        p.nodes[d].entry_curves[0] = int32_t(d);
        p.nodes[e].exit_curves[0] = int32_t(d);
    }
    for (uint32_t d = 0; d < 4; ++d)
        p.lights.push_back({{at[d].x, 3, at[d].z}, {1, 0, 0, 0}, d});
    return p;
}

class prefab_fixture : public world_ctrl_fixture {
  protected:
    void TearDown() override {
        model_forget_refusals();
        world_ctrl_fixture::TearDown();
    }

    // Writes each descriptor as "/prefab/p<k>.kdd" and a prefab table naming "/prefab/p<k>.kmd"
    // for each, then loads the world's resource server.
    void load_prefabs(const std::vector<model_write::prefab_t>& prefabs) {
        std::string def = "def prefabs {\n prefab_count: " + std::to_string(prefabs.size()) + "\n";
        for (size_t k = 0; k < prefabs.size(); ++k) {
            write_file("/prefab/p" + std::to_string(k) + ".kdd", model_write::write_prefab(prefabs[k]));
            def += " prefab" + std::to_string(k) + ": \"/prefab/p" + std::to_string(k) + ".kmd\"\n";
        }
        write_file("/def/world/prefab.def", def + "}\n");
        world->load_resource_server();
        ASSERT_NE(world->resource_server.get(), nullptr);
    }
    prefab_desc_u* descriptor(uint32_t k) {
        return world->resource_server->prefabs[k].descriptor.get();
    }
};

} // namespace kelvo
