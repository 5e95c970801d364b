// A world with models and physics for the traffic: car and wheel model folders written by
// the model writer, and the traffic unit.
#pragma once

#include "traffic/traffic.h"
#include "world/item_models_fixture.h"

#include <string>
#include <vector>

namespace kelvo {

class traffic_models_fixture : public item_models_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(item_models_fixture::SetUp());
        traffic_register_types(&bank);
        traffic = static_cast<traffic_u*>(system.create_unit(&traffic_u::descriptor));
        ASSERT_NE(traffic.get(), nullptr);
    }
    void TearDown() override {
        traffic.reset();
        unit_flush_deferred_destroy();
        item_models_fixture::TearDown();
    }

    // A car model folder: the fixture's model with the wheel locators named in its geometry (at
    // positions, else locator i at (i, 0.5, i + 0.25)), a collision box of the sides, and its
    // "!desc.sii" with the attribute lines.
    void write_car(const std::string& folder, const std::vector<std::string>& locators,
                   const std::string& attributes, const vec3_t& sides = {2, 1.5f, 4},
                   const std::vector<vec3_t>& positions = {}) {
        using namespace model_write;
        const std::string name = folder.substr(folder.rfind('/') + 1);
        geometry_t g;
        g.pieces.push_back(make_box(1, 1, 1));
        g.parts.push_back({"body", 1, 0, uint32_t(locators.size()), 0});
        for (size_t i = 0; i < locators.size(); ++i) {
            locator_t l;
            l.name = locators[i];
            l.transform.position =
                i < positions.size() ? positions[i] : vec3_t{float(i), 0.5f, float(i) + 0.25f};
            g.locators.push_back(l);
        }
        write_model(folder + "/" + name, {"body"});
        write_file(folder + "/" + name + ".kmg", write_geometry(g));
        write_box_collision(folder + "/" + name, sides, {0, 0.75f, 0});
        write_file(folder + "/!desc.sii",
                   "SiiNunit\n{\ntraffic_model : ." + name + " {\n" + attributes + "}\n}\n");
    }
    // A wheel model "/vehicle/wheel/<name>/wheel" with a "bb" locator at z = radius, or none.
    void write_wheel(const std::string& name, float radius) {
        using namespace model_write;
        geometry_t g;
        g.pieces.push_back(make_box(0.3f, 0.6f, 0.6f));
        g.parts.push_back({"wheel", 1, 0, radius > 0 ? 1u : 0u, 0});
        if (radius > 0) {
            locator_t l;
            l.name = "bb";
            l.transform.position = {0, 0, radius};
            g.locators.push_back(l);
        }
        write_model("/vehicle/wheel/" + name + "/wheel", {"wheel"});
        write_file("/vehicle/wheel/" + name + "/wheel.kmg", write_geometry(g));
    }

    owner_ptr_t<traffic_u> traffic;
};

} // namespace kelvo
