// Map items with models and physics: the draw path with the global render packets, the model
// classes, a material of a real effect, and a world container that has run init (timers and
// the physics scene). Items' models are written by the model writer.
#pragma once

#include "../../tools/modelwrite.h"
#include "effects/rpp_fixture.h"
#include "kernel/sys_messages.h"
#include "models/model_inst.h"
#include "models/model_object.h"
#include "units/tie/unit_resource_tie.h"
#include "world/base_ctrl.h"
#include "world/world_ctrl_fixture.h"

#include <string>
#include <vector>

namespace kelvo {

class item_models_fixture : public rpp_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(rpp_fixture::SetUp());
        resource_unit_tie_t::install();
        model_classes_apply(0);
        model_object_classes_apply(0);
        model_forget_refusals();
        world_register_game_data_types(&bank);
        ASSERT_NE(effect_from(effect_text("dry", 0, "arb2", 1)), nullptr);
        write_file("/material/a.mat", "material : \"e0\" {\n}\n");
        world_set_services(&services);
        world = static_cast<test_ctrl_u*>(system.create_unit(&test_ctrl_u::descriptor));
        ASSERT_NE(world.get(), nullptr);
        ASSERT_TRUE(world->init());
    }
    // Items that hold physics go before this (their shapes belong to the world's scene).
    void TearDown() override {
        world.reset();
        unit_flush_deferred_destroy();
        world_set_services(nullptr);
        model_object_classes_apply(1);
        model_classes_apply(1);
        model_forget_refusals();
        rpp_fixture::TearDown();
        unit_resource_tie_delete();
    }

    // A descriptor of one material with the looks given, every look of "/material/a.mat",
    // one variant and parts parts without attributes.
    static model_write::descriptor_t plain_descriptor(
        uint32_t parts, const std::vector<std::string>& looks = {"default"}) {
        model_write::descriptor_t d;
        d.material_count = 1;
        d.looks = looks;
        d.materials.assign(looks.size(), {"/material/a.mat"});
        d.variants = {"default"};
        d.parts.resize(parts);
        return d;
    }
    // A model of the given parts, one small box each, with the looks given (every look of
    // material "/material/a.mat"), written as path ".kmg" and ".kmd".
    void write_model(const std::string& path, const std::vector<std::string>& parts,
                     const std::vector<std::string>& looks = {"default"}) {
        using namespace model_write;
        geometry_t g;
        descriptor_t d = plain_descriptor(0, looks);
        for (uint32_t p = 0; p < parts.size(); ++p) {
            g.pieces.push_back(make_box(0.2f, 0.2f, 0.2f));
            g.parts.push_back({parts[p], 1, p, 0, 0});
            d.parts.push_back({});
        }
        write_file(path + ".kmg", write_geometry(g));
        write_file(path + ".kmd", write_descriptor(d));
    }
    // A collision of one box of sides at centre, as path ".kmc".
    void write_box_collision(const std::string& path, const vec3_t& sides, const vec3_t& centre) {
        using namespace model_write;
        collision_t c;
        c.materials = {0};
        primitive_t box;
        box.sides = sides;
        box.centre = centre;
        c.primitives = {box};
        write_file(path + ".kmc", write_collision(c));
    }
    std::vector<std::string> errors() const { return messages.texts(MSG_ERROR); }

    test_world_services_t services;
    owner_ptr_t<test_ctrl_u> world;
    captured_messages_t messages;
};

} // namespace kelvo
