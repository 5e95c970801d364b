// Model objects: hookups cloned at locators (scale ignored, parts assigned, units that cannot
// serve as hookups refused), hookup updates that pass over model objects, part lists, queueing
// of visible pieces and hookups, parameter packets and clones.
#include "models/model_fixture.h"
#include "models/model_inst_fixture.h"
#include "models/model_object.h"
#include "render/front/r_viewport.h"
#include "units/unit_names.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

token_t tok(const char* text) {
    token_t t;
    token_from_string(string(text), t);
    return t;
}

// A hookup that counts its calls.
class counting_hookup_u : public model_hookup_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit counting_hookup_u(unit_system_t* system) : model_hookup_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void setup_hookup(model_hookup_u* owner, const placement_t& at,
                      const model_class_map_t&) override {
        node.set_parent(owner->get_placement_node());
        node.set_local(at);
        local = at;
    }
    void update_hookup(const model_class_map_t&) override { ++updates; }
    void handler() override { ++handled; }
    void draw() override { ++drawn; }
    placement_node_t* get_placement_node() override { return &node; }

    placement_node_t node;
    placement_t local;
    int updates = 0, handled = 0, drawn = 0;
};
const unit_attribute_t counting_hookup_u::attributes[] = {
    {&counting_hookup_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t counting_hookup_u::descriptor =
    unit_describe("counting_hookup", "counting_hookup_u", &unit_create<counting_hookup_u>,
                  &model_hookup_u::descriptor, counting_hookup_u::attributes);

class ModelObjectTest : public model_inst_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(model_inst_fixture::SetUp());
        model_object_classes_apply(0);
    }
    void TearDown() override {
        for (unit_base_t* unit : named) {
            unit->destroy();
            unit->release_ref();
        }
        model_object_classes_apply(1);
        model_inst_fixture::TearDown();
    }
    // sample_geometry with three locators: "wheel.hub" (scaled 2) and "wheel.rim" in part
    // "body", "door.knob" in part "door".
    model_write::geometry_t geometry() {
        model_write::geometry_t g = sample_geometry();
        g.bones.clear();
        g.parts[0].locator_count = 2;
        g.parts[1].locator_first = 2;
        g.locators = {{"bb", true, "wheel.hub", {{1, 2, 3}, 2, {0, 1, 0, 0}}},
                      {"cc", true, "wheel.rim", {{4, 0, 0}, 1, {1, 0, 0, 0}}},
                      {"dd", true, "door.knob", {{0, 1, 0}, 1, {1, 0, 0, 0}}}};
        return g;
    }
    model_object_u* object(model_desc_u* desc) {
        return hold<model_object_u>(desc->create_object(0, 0, nullptr, true));
    }
    // A unit given a name; destroyed at the end.
    template <typename T>
    T* named_unit(unit_base_t* unit, const char* name) {
        EXPECT_NE(unit, nullptr);
        unit->add_ref();
        named.push_back(unit);
        EXPECT_TRUE(unit_set_name(false, string(name), static_cast<unit_t*>(unit)));
        return static_cast<T*>(unit);
    }
    counting_hookup_u* hookup(model_object_u* o, uint32_t i) {
        return static_cast<counting_hookup_u*>(o->hookups[i].get());
    }
    std::vector<unit_base_t*> named;
};

TEST_F(ModelObjectTest, HookupsAreClonedAtTheirLocatorsWithoutScale) {
    model_desc_u* desc = model(geometry(), sample_descriptor());
    ASSERT_NE(desc, nullptr);
    auto* hub = named_unit<counting_hookup_u>(create_unit_default(&counting_hookup_u::descriptor),
                                              "wheel.hub");
    named_unit<counting_hookup_u>(create_unit_default(&counting_hookup_u::descriptor), "wheel.rim");
    model_object_u* o = object(desc);
    ASSERT_NE(o, nullptr);
    o->create_hookups({});
    ASSERT_EQ(o->hookups.count(), 2u); // "door.knob" names no unit
    EXPECT_NE(hookup(o, 0), hub);      // a clone of its own
    EXPECT_EQ(hookup(o, 0)->node.parent(), &o->node);
    EXPECT_EQ(hookup(o, 0)->local.position.z, 3.0f);
    EXPECT_EQ(hookup(o, 0)->local.orientation.x, 1.0f);
    EXPECT_EQ(hookup(o, 1)->local.position.x, 4.0f);
    EXPECT_EQ(o->hookup_parts[0], 0u);
    EXPECT_EQ(o->hookup_parts[1], 0u);
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

// Data naming a template, an instance or a duplicate after a locator gets an error and no
// hookup; a model object hung as a hookup is placed and passed over by update_hookups.
TEST_F(ModelObjectTest, UnitsThatCannotServeAsHookupsAreRefused) {
    model_desc_u* desc = model(geometry(), sample_descriptor());
    ASSERT_NE(desc, nullptr);
    named_unit<unit_t>(desc->create_template(0, 0, true), "wheel.hub");
    named_unit<unit_t>(desc->create_instance(0, 0, true), "wheel.rim");
    named_unit<unit_t>(create_unit_default(&model_duplicate_u::descriptor), "door.knob");
    model_object_u* o = object(desc);
    ASSERT_NE(o, nullptr);
    o->create_hookups({});
    EXPECT_EQ(o->hookups.count(), 0u);
    EXPECT_EQ(errors().size(), 3u);
}

TEST_F(ModelObjectTest, ModelObjectHookupsArePassedOverByUpdates) {
    model_desc_u* desc = model(geometry(), sample_descriptor());
    ASSERT_NE(desc, nullptr);
    named_unit<counting_hookup_u>(create_unit_default(&counting_hookup_u::descriptor), "wheel.hub");
    named_unit<unit_t>(desc->create_object(0, 0, nullptr, true), "door.knob");
    model_object_u* o = object(desc);
    o->create_hookups({});
    ASSERT_EQ(o->hookups.count(), 2u);
    EXPECT_EQ(o->hookup_parts[1], 1u);
    auto* inner = static_cast<model_object_u*>(o->hookups[1].get());
    EXPECT_EQ(inner->node.parent(), &o->node);
    o->update_hookups({});
    EXPECT_EQ(hookup(o, 0)->updates, 1);
}

// Hidden parts queue no pieces and draw no hookups, but their hookups are still updated.
TEST_F(ModelObjectTest, HiddenPartsAreNotDrawnButUpdated) {
    model_desc_u* desc = model(geometry(), sample_descriptor());
    ASSERT_NE(desc, nullptr);
    named_unit<counting_hookup_u>(create_unit_default(&counting_hookup_u::descriptor), "wheel.hub");
    model_object_u* o = object(desc);
    o->create_hookups({});
    ASSERT_EQ(o->hookups.count(), 1u);
    o->set_part_visible(false, tok("body"));
    o->draw();
    o->update_hookups({});
    o->handler();
    EXPECT_EQ(hookup(o, 0)->drawn, 0);
    EXPECT_EQ(hookup(o, 0)->updates, 1);
    EXPECT_EQ(hookup(o, 0)->handled, 1);
    EXPECT_EQ(o->protos[0]->flags & R_PROTO_QUEUED, 0u);
    o->set_part_visible(true, tok("body"));
    o->draw_hookups(&counting_hookup_u::descriptor);
    EXPECT_EQ(hookup(o, 0)->drawn, 1);
    o->draw_hookups(&model_object_u::descriptor);
    EXPECT_EQ(hookup(o, 0)->drawn, 1);
    o->set_part_visible(true, tok("roof"));
    ASSERT_FALSE(errors().empty());
    EXPECT_EQ(errors().back(), "[model] Unknown part name: roof in model /m/d.kmd.");
}

TEST_F(ModelObjectTest, PartListsHideWhatBothName) {
    model_desc_u* desc = model(geometry(), sample_descriptor());
    model_object_u* o = object(desc);
    ASSERT_NE(o, nullptr);
    const token_t door = tok("door");
    o->visible_parts.prepend_copy(0, door);
    o->invisible_parts.prepend_copy(0, door);
    ASSERT_TRUE(o->apply_part_lists());
    EXPECT_EQ(o->protos.count(), o->piece_count); // made again, not added to
    EXPECT_FALSE(o->part_visible(1));
    EXPECT_TRUE(o->part_visible(0));
    EXPECT_EQ(o->visible_parts.count(), 0u);
    ASSERT_TRUE(o->pre_save());
    ASSERT_EQ(o->invisible_parts.count(), 1u);
    EXPECT_EQ(o->invisible_parts[0], door);
}

// Destroyed, an object gives its data locks back at once, however long references to it
// remain; a main packet needs a list with its slot.
TEST_F(ModelObjectTest, DestroyedObjectsHoldNoLocks) {
    model_desc_u* desc = model(geometry(), sample_descriptor());
    model_object_u* o = object(desc);
    ASSERT_NE(o, nullptr);
    EXPECT_DEATH(o->set_parameter_packets(nullptr, static_cast<pp_model_u*>(create_unit_default(
                                                       &pp_model_identity_u::descriptor))),
                 "Index outside array boundaries.");
    EXPECT_TRUE(desc->item->is_pinned());
    o->destroy();
    EXPECT_FALSE(desc->item->is_pinned());
    EXPECT_FALSE(desc->geometry->item->is_pinned());
}

// A clone has protos of its own with the same materials, its own main packet in slot 1 of a
// list of the same packets, and the source's part visibility.
TEST_F(ModelObjectTest, CloneDrawsLikeItsOriginal) {
    model_desc_u* desc = model(geometry(), sample_descriptor());
    model_object_u* o = object(desc);
    ASSERT_NE(o, nullptr);
    auto* list = new r_packet_list_t;
    list->prepend_copy(0, camera.get());
    list->prepend_copy(1, nullptr);
    auto* main = static_cast<pp_model_u*>(create_unit_default(&pp_model_identity_u::descriptor));
    o->set_parameter_packets(list, main);
    EXPECT_EQ((*list)[1].get(), main);
    o->set_part_visible(false, tok("door"));
    auto* copy = hold<model_object_u>(o->clone());
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->protos.count(), o->protos.count());
    ASSERT_NE(copy->packets, o->packets);
    EXPECT_EQ((*copy->packets)[0].get(), camera.get());
    EXPECT_EQ((*copy->packets)[1].get(), copy->main_packet.get());
    EXPECT_NE(copy->main_packet.get(), main);
    for (uint32_t p = 0; p < o->protos.count(); ++p) {
        EXPECT_NE(copy->protos[p], o->protos[p]);
        EXPECT_EQ(copy->protos[p]->material.get(), o->protos[p]->material.get());
        EXPECT_EQ(copy->protos[p]->packets, copy->packets);
    }
    EXPECT_FALSE(copy->part_visible(1));
    EXPECT_TRUE(copy->part_visible(0));
}

// The geometry's sphere placed by the object's node, its world brought up to date after every
// move of the object or of its parent, against a frustum looking down -z from near 1 to far 30.
TEST_F(ModelObjectTest, InViewFollowsTheNodeAndItsParent) {
    model_object_u* o = object(model(geometry(), sample_descriptor()));
    ASSERT_NE(o, nullptr);
    const float radius = o->model_geom->get_bounding_sphere(-1).radius;
    ASSERT_GT(radius, 1.0f);
    gfx_view_push({.left = 0,
                   .right = 800,
                   .top = 600,
                   .bottom = 0,
                   .z_near = 1,
                   .z_far = 30,
                   .fov_deg = 90});
    placement_node_t parent;
    o->node.set_parent(&parent);
    struct case_t {
        vec3_t parent_at, at;
        bool visible;
    };
    const case_t cases[] = {
        {{0, 0, 0}, {0, 0, -10}, true},
        {{0, 0, 0}, {0, 0, 10}, false},                 // behind the eye
        {{0, 0, 0}, {50, 0, -10}, false},               // off to the right
        {{0, 0, -40}, {0, 0, 20}, true},                // the parent moves it back into view
        {{0, 0, -40}, {0, 0, 0}, false},                // past the far plane
        {{0, 0, 0}, {0, 0, -30 - radius + 0.5f}, true}, // reaching just inside the far plane
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << c.parent_at.z << " " << c.at.x << " " << c.at.z);
        parent.set_local({c.parent_at, {1, 0, 0, 0}});
        o->node.set_local({c.at, {1, 0, 0, 0}});
        EXPECT_EQ(o->is_in_view(), c.visible);
        // Only the parent moves: the object's world follows.
        parent.set_local({c.parent_at + vec3_t{0, 0, 100}, {1, 0, 0, 0}});
        EXPECT_FALSE(o->is_in_view());
    }
    o->node.set_parent(nullptr);
    gfx_view_pop();
}

} // namespace
} // namespace kelvo
