// The editor activated on a world of its own, over a root folder that has "/home" and "/temp",
// with helpers that lay out a small road graph without the editor's own operations, read the
// map body as a save writes it, and check that nodes and items name each other.
#pragma once

#include "editor/edit_ctrl.h"
#include "world/items/road_item.h"
#include "world/map_file.h"
#include "world/prefab_fixture.h"
#include "world/world_ctrl_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace kelvo {

class editor_fixture : public world_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(world_fixture::SetUp());
        for (const unit_descriptor_t* d : {&edit_ctrl_u::descriptor, &top_camera_u::descriptor,
                                           &free_camera_u::descriptor})
            bank.register_type(d);
        world_set_services(&services);
        std::filesystem::create_directories(folder / "home");
        std::filesystem::create_directories(folder / "temp");
        editor = static_cast<edit_ctrl_u*>(units.create_unit(editor_descriptor()));
        ASSERT_NE(editor.get(), nullptr);
        editor->init();
    }
    void TearDown() override {
        editor.reset();
        unit_flush_deferred_destroy();
        world_set_services(nullptr);
        world_fixture::TearDown();
    }
    // The class the fixture activates; a test fixture may give a subclass of the editor.
    virtual const unit_descriptor_t* editor_descriptor() { return &edit_ctrl_u::descriptor; }

    // The node within 0.1 m of at, or a new one.
    node_item_u* add_node(const vec3_t& at) {
        return base_ctrl_u::find_or_add_node(editor->nodes, at);
    }
    // An item of type linked from start to end (end may be null), appended to the map, with
    // the editor's template settings.
    kdop_item_u* add_item(int32_t type, node_item_u* start, node_item_u* end = nullptr) {
        kdop_item_u* item = create_new_item(type);
        EXPECT_NE(item, nullptr) << type;
        if (!item)
            return nullptr;
        if (kdop_item_u* model = editor->get_template_item(uint32_t(type)))
            item->copy_settings(model);
        item->link_nodes(start, end);
        editor->items.prepend_move(editor->items.count(), owner_ptr_t<kdop_item_u>(item));
        return item;
    }
    // The T junction as prefab 0 of the editor's world.
    void load_junction() {
        write_file("/prefab/p0.kdd", model_write::write_prefab(t_junction()));
        write_file("/def/world/prefab.def",
                   "def prefabs {\n prefab_count: 1\n prefab0: \"/prefab/p0.kmd\"\n}\n");
        editor->load_resource_server();
        ASSERT_NE(editor->resource_server.get(), nullptr);
        ASSERT_EQ(editor->resource_server->prefabs.count(), 1u);
    }
    road_item_u* add_road(node_item_u* start, node_item_u* end) {
        return static_cast<road_item_u*>(add_item(KDOP_ITEM_ROAD, start, end));
    }

    // The map body and its map vector as a save writes them (no trailer).
    std::string map_body() {
        const std::string path = "/body.mbd";
        EXPECT_TRUE(save_map_file(editor.get(), string(path.c_str())));
        return read_file(path);
    }

    // Empty when every item's nodes link the item back (side nodes of a buildings row, bit 2,
    // excepted) and every node's link items list the node among their nodes; else the first
    // fault found.
    std::string link_fault() {
        for (uint32_t i = 0; i < editor->items.count(); ++i) {
            kdop_item_u* item = editor->items[i].get();
            if (!item)
                return "item " + std::to_string(i) + " is empty";
            for (uint32_t k = 0; k < item->node_count(); ++k) {
                node_item_u* node = item->get_node(k);
                if (!node || (node->node_flags & NODE_KEEP_DIRECTION))
                    continue;
                if (node->forward_item.get() != item && node->backward_item.get() != item)
                    return "item " + std::to_string(i) + " node " + std::to_string(k) +
                           " does not link it";
            }
        }
        for (uint32_t n = 0; n < editor->nodes.count(); ++n) {
            node_item_u* node = editor->nodes[n].get();
            if (!node)
                return "node " + std::to_string(n) + " is empty";
            for (kdop_item_u* item : {node->backward_item.get(), node->forward_item.get()}) {
                if (!item)
                    continue;
                bool listed = false;
                for (uint32_t k = 0; k < item->node_count(); ++k)
                    listed = listed || item->get_node(k) == node;
                if (!listed)
                    return "node " + std::to_string(n) + " links an item that does not list it";
            }
        }
        return {};
    }

    test_world_services_t services;
    owner_ptr_t<edit_ctrl_u> editor;
};

} // namespace kelvo
