// Model templates, instances and duplicates: buffers shared by rigid instances, the stream
// bindings and their order, looks and variants, protos with materials and packet maps, saved
// and cloned units, and the hookup operations they refuse.
#include "models/model_fixture.h"
#include "models/model_inst_fixture.h"

#include <gtest/gtest.h>

namespace kelvo {
namespace {

using Inst = model_inst_fixture;

// A model packet that keeps the last placement it was given.
class kept_placement_u : public pp_model_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit kept_placement_u(unit_system_t* system) : pp_model_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void set_placement(const placement_t& value) override { placement = value; }
    const mat4_t& get_matrix() const override { return matrix; }
    placement_t placement = {};
    mat4_t matrix = {};
};
const unit_attribute_t kept_placement_u::attributes[] = {
    {&kept_placement_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t kept_placement_u::descriptor =
    unit_describe("kept_placement", "kept_placement_u", &unit_create<kept_placement_u>,
                  &pp_model_u::descriptor, kept_placement_u::attributes);

model_write::geometry_t without_bones() {
    model_write::geometry_t g = sample_geometry();
    g.bones.clear();
    return g;
}

// The binding of every vertex reference of a piece, in order.
std::vector<int> bindings_of(const model_inst_u* inst, uint32_t piece) {
    std::vector<int> out;
    for (const buffer_ref_t& ref : inst->vertex_refs[piece])
        out.push_back(int(reinterpret_cast<const model_stream_binding_t*>(ref.format) -
                          model_stream_bindings));
    return out;
}

TEST_F(Inst, RigidInstancesShareTheGeometryBuffersUntilTheLastGoes) {
    model_desc_u* desc = model(without_bones(), sample_descriptor());
    ASSERT_NE(desc, nullptr);
    // No bones: rigid although a skinned instance is asked for.
    auto* a = hold<model_inst_u>(desc->create_instance(0, 0, false));
    ASSERT_NE(a, nullptr) << testing::PrintToString(errors());
    model_geom_u* geom = a->model_geom.get();
    gfx_buffer_t* vertices = geom->vertex_buffer;
    ASSERT_NE(vertices, nullptr);
    ASSERT_NE(geom->index_buffer, nullptr);
    EXPECT_TRUE(a->is_rigid());
    auto* b = hold<model_inst_u>(desc->create_instance(1, 0, false));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(geom->vertex_buffer, vertices);
    EXPECT_EQ(geom->vertex_users, 2u);
    EXPECT_EQ(geom->index_users, 2u);
    EXPECT_EQ(b->vertex_refs[0][0].buffer, vertices);

    // Rigid streams are offsets into the shared buffers.
    const model_geom_header_t* h = geom->header();
    const model_piece_t* piece = geom->get_piece(1);
    r_data_span_t span = b->vertex_refs[1][MODEL_BINDING_NORMAL].span();
    EXPECT_EQ(span.start, piece->normals - h->vertex_offset);
    EXPECT_EQ(span.count, piece->vertex_count);
    span = b->index_refs[1][0].span();
    EXPECT_EQ(span.start, piece->indices - h->index_offset);
    EXPECT_EQ(span.count, piece->index_count);

    drop(a);
    EXPECT_EQ(geom->vertex_buffer, vertices);
    EXPECT_EQ(geom->vertex_users, 1u);
    drop(b);
    EXPECT_EQ(geom->vertex_buffer, nullptr);
    EXPECT_EQ(geom->index_buffer, nullptr);
    EXPECT_EQ(geom->vertex_users + geom->index_users, 0u);
}

TEST_F(Inst, StreamReferencesInBindingOrder) {
    // Every piece of the sample has a second colour and tangents.
    model_desc_u* desc = model(sample_geometry(), sample_descriptor());
    auto* inst = hold<model_inst_u>(desc->create_instance(0, 0, false));
    ASSERT_NE(inst, nullptr);
    EXPECT_FALSE(inst->is_rigid());
    const std::vector<int> full = {MODEL_BINDING_POSITION,  MODEL_BINDING_NORMAL,
                                   MODEL_BINDING_COLOR,     MODEL_BINDING_TEXCOORD0,
                                   MODEL_BINDING_TEXCOORD1, MODEL_BINDING_COLOR2,
                                   MODEL_BINDING_TANGENT};
    for (uint32_t p = 0; p < 3; ++p)
        EXPECT_EQ(bindings_of(inst, p), full);
    // Skinned: client addresses; positions point at the instance's copy, texture coordinate 1
    // reads texture coordinate 0's data.
    const auto& refs = inst->vertex_refs[2];
    EXPECT_EQ(refs[0].buffer, gfx_get_user_buffer());
    EXPECT_EQ(refs[0].span().start, reinterpret_cast<uintptr_t>(inst->positions[2]));
    EXPECT_NE(static_cast<const void*>(inst->positions[2]),
              inst->model_geom->get_piece_positions(2));
    EXPECT_EQ(refs[4].span().start, refs[3].span().start); // texture coordinates 1 and 0
    EXPECT_EQ(refs[4].span().start, reinterpret_cast<uintptr_t>(inst->model_geom->header()) +
                                        inst->model_geom->get_piece(2)->texcoords);

    // Piece 0 without the optional streams: no tables, and no references for any piece.
    model_write::geometry_t g = sample_geometry();
    g.pieces[0].tangents.clear();
    g.pieces[0].colors2.clear();
    forget_model(inst);
    desc = model(g, sample_descriptor());
    inst = hold<model_inst_u>(desc->create_instance(0, 0, true));
    ASSERT_NE(inst, nullptr);
    EXPECT_EQ(inst->tangents.count(), 0u);
    EXPECT_EQ(inst->colors2.count(), 0u);
    EXPECT_EQ(bindings_of(inst, 1), std::vector<int>(full.begin(), full.begin() + 5));
}

TEST_F(Inst, LooksVariantsAndTemplates) {
    model_desc_u* desc = model(sample_geometry(), sample_descriptor());
    // Variant "closed" hides part 1; its materials come from the look, relative paths in the
    // descriptor's folder.
    auto* inst = hold<model_inst_u>(desc->create_instance_names("dirty", "closed", true));
    ASSERT_NE(inst, nullptr);
    EXPECT_TRUE(inst->part_visible(0));
    EXPECT_FALSE(inst->part_visible(1));
    ASSERT_EQ(inst->materials.count(), 2u);
    EXPECT_STREQ(inst->get_piece_material(0)->item->name(), "/material/c.mat");
    EXPECT_STREQ(inst->get_piece_material(2)->item->name(), "/m/sub/d.mat");
    EXPECT_STREQ(inst->get_piece_material_for_look(0, 2)->item->name(), "/m/b.mat");

    // A clone resolves its copied look and variant again and gets buffers of its own.
    auto* copy = hold<model_inst_u>(inst->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->look, inst->look);
    EXPECT_FALSE(copy->part_visible(1));
    EXPECT_EQ(copy->vertex_refs.count(), 3u);

    auto* plain = hold<model_template_u>(desc->create_template_default());
    ASSERT_NE(plain, nullptr);
    EXPECT_TRUE(plain->rigid);
    EXPECT_EQ(plain->materials.count(), 0u);
    EXPECT_EQ(plain->piece_count, 3u);
    EXPECT_EQ(plain->tangents.count(), 3u);

    // A piece whose material slot the look did not fill has no material.
    inst->materials.clear();
    EXPECT_EQ(inst->get_piece_material(0).get(), nullptr);

    // An unknown variant token shows the parts as variant 0 does.
    ASSERT_TRUE(token_from_string("nosuch", inst->variant));
    inst->apply_variant_visibility();
    EXPECT_TRUE(inst->part_visible(1));
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

// Every template holds the data locks of its descriptor and geometry until it is destroyed,
// a clone its own ones.
TEST_F(Inst, TemplatesAndClonesHoldTheDataLocksUntilDestroyed) {
    model_desc_u* desc = model(sample_geometry(), sample_descriptor());
    auto pinned = [desc] { return desc->item->is_pinned() && desc->geometry->item->is_pinned(); };
    auto* plain = hold<model_template_u>(desc->create_template(1, 2, false));
    ASSERT_NE(plain, nullptr);
    auto* copy = hold<model_template_u>(plain->clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->piece_count, 3u);
    drop(plain);
    EXPECT_TRUE(pinned());
    drop(copy);
    EXPECT_FALSE(desc->item->is_pinned());
    EXPECT_FALSE(desc->geometry->item->is_pinned());
}

TEST_F(Inst, SavedTemplateWithAGeometryBeyondItsLookIsRefused) {
    model_desc_u* desc = model(sample_geometry(), sample_descriptor());
    // A saved look the descriptor does not know loads with look 0.
    auto* saved = hold<model_inst_u>(create_unit_default(&model_inst_u::descriptor));
    saved->model_desc = desc;
    ASSERT_TRUE(token_from_string("shiny", saved->look));
    ASSERT_TRUE(token_from_string("closed", saved->variant));
    ASSERT_TRUE(saved->post_load());
    EXPECT_EQ(saved->look, desc->get_look_token(0));
    EXPECT_TRUE(saved->part_visible(0)); // as the variant shows them
    EXPECT_FALSE(saved->part_visible(1));
    EXPECT_EQ(errors(),
              std::vector<std::string>{"[model] Unknown look name 'shiny' on model '/m/d.kmd'"});
    messages.lines.clear();
    // A saved unit naming a geometry of its own whose piece uses material 2 of 2.
    model_write::geometry_t g = sample_geometry();
    g.pieces[1].material = 2;
    write_file("/other/x.kmg", model_write::write_geometry(g));
    auto* inst = hold<model_inst_u>(create_unit_default(&model_inst_u::descriptor));
    inst->model_desc = desc;
    inst->model_geom = get_model_geom_resource("/other/x.kmg");
    ASSERT_NE(inst->model_geom.get(), nullptr);
    EXPECT_FALSE(inst->post_load());
    EXPECT_EQ(errors(), std::vector<std::string>{"[model] Piece 1 of geometry '/other/x.kmg' uses "
                                                 "material 2; model '/m/d.kmd' has 2."});
    EXPECT_EQ(inst->vertex_refs.count(), 0u);
    // The refused geometry never reaches the shared descriptor: later instances keep its own.
    ASSERT_NE(desc->geometry.get(), nullptr);
    EXPECT_STREQ(desc->geometry->item->name(), "/m/d.kmg");
    auto* later = hold<model_inst_u>(desc->create_instance(0, 0, false));
    ASSERT_NE(later, nullptr);
    EXPECT_STREQ(later->model_geom->item->name(), "/m/d.kmg");
}

TEST_F(Inst, ProtosTakeMaterialsAndThePacketListOfTheirEffectClass) {
    model_desc_u* desc = model(without_bones(), sample_descriptor());
    auto* inst = hold<model_inst_u>(desc->create_instance(0, 0, true));
    ASSERT_NE(inst, nullptr);
    array_dyn_t<r_proto_t*> made_protos;
    ASSERT_TRUE(inst->create_protos(made_protos));
    ASSERT_EQ(made_protos.count(), 3u);
    EXPECT_EQ(made_protos[1]->streams.count(), 7u);
    EXPECT_EQ(made_protos[1]->indices.count(), 1u);

    r_packet_list_t other;
    model_packet_map_t map;
    map.lists.insert(nullptr, &packets);
    inst->bind_packets(made_protos, &map);
    for (r_proto_t* proto : made_protos) {
        EXPECT_EQ(proto->packets, &packets);
        EXPECT_NE(proto->material.get(), nullptr);
    }
    EXPECT_EQ(made_protos[2]->material.get(), inst->materials[1]->item);

    // A parent class of the effect's wins over the null key, and the effect's own class over
    // its parents; a map without any of them warns and leaves the packets alone.
    r_packet_list_t inherited;
    ASSERT_NE(effect->get_descriptor()->parent, nullptr);
    map.lists.insert(effect->get_descriptor()->parent, &inherited);
    inst->bind_packets(made_protos, &map);
    EXPECT_EQ(made_protos[0]->packets, &inherited);
    map.lists.insert(effect->get_descriptor(), &other);
    inst->bind_packets(made_protos, &map);
    EXPECT_EQ(made_protos[0]->packets, &other);
    model_packet_map_t unrelated;
    unrelated.lists.insert(&pp_fog_u::descriptor, &packets);
    messages.lines.clear();
    inst->bind_packets(made_protos, &unrelated);
    EXPECT_EQ(made_protos[0]->packets, &other);
    EXPECT_EQ(messages.count("[model] Client failed to provide the parameter packet array for "
                             "use with effect class 'dry'.",
                             MSG_WARNING),
              3u);
    inst->release_protos(made_protos);
    EXPECT_EQ(made_protos.count(), 0u);
}

TEST_F(Inst, DuplicateQueuesTheVisiblePartsOfItsSource) {
    model_desc_u* desc = model(without_bones(), sample_descriptor());
    auto* inst = hold<model_inst_u>(desc->create_instance_names("clean", "closed", true));
    auto* dup = hold<model_duplicate_u>(create_unit_default(&model_duplicate_u::descriptor));
    auto* list = new r_packet_list_t;
    list->prepend_copy(0, camera.get());
    ASSERT_TRUE(dup->setup(inst, list, nullptr));
    r_effect_man_activate(&context, GFX_PATH_ARB2);
    dup->draw();
    // Part 1 ("door", piece 2) is hidden by the variant.
    EXPECT_NE(dup->protos[0]->flags & R_PROTO_QUEUED, 0u);
    EXPECT_NE(dup->protos[1]->flags & R_PROTO_QUEUED, 0u);
    EXPECT_EQ(dup->protos[2]->flags & R_PROTO_QUEUED, 0u);
    gfx_flush_queues(&context);

    // With a main packet: slot 1 of the list, placed at the duplicate's node on every draw.
    auto* placed = hold<model_duplicate_u>(create_unit_default(&model_duplicate_u::descriptor));
    auto* main = static_cast<kept_placement_u*>(create_unit_default(&kept_placement_u::descriptor));
    auto* placed_list = new r_packet_list_t;
    placed_list->prepend_copy(0, camera.get());
    ASSERT_TRUE(placed->setup(inst, placed_list, main));
    EXPECT_EQ((*placed_list)[1].get(), main);
    for (float y : {2.0f, 5.0f}) {
        placed->node.set_local({{1, y, 3}, {1, 0, 0, 0}});
        placed->draw();
        EXPECT_EQ(main->placement.position.y, y);
    }
    gfx_flush_queues(&context);

    // A source without buffers makes no protos: the set-up fails and keeps no source.
    auto* refused = hold<model_duplicate_u>(create_unit_default(&model_duplicate_u::descriptor));
    inst->release_buffers();
    EXPECT_FALSE(refused->setup(inst, nullptr, nullptr));
    EXPECT_EQ(refused->source.get(), nullptr);
    EXPECT_EQ(refused->protos.count(), 0u);
}

TEST_F(Inst, TemplatesAndDuplicatesAreNoHookups) {
    model_desc_u* desc = model(sample_geometry(), sample_descriptor());
    auto* plain = hold<model_template_u>(desc->create_template(0, 0, false));
    ASSERT_NE(plain, nullptr);
    const char* refusal = "This object can not be really used as a hookup.";
    const model_class_map_t classes;
    EXPECT_DEATH(plain->draw(), refusal);
    EXPECT_DEATH(plain->handler(), refusal);
    EXPECT_DEATH(plain->setup_hookup(nullptr, placement_t{}, classes), refusal);
    EXPECT_DEATH(plain->update_hookup(classes), refusal);
    EXPECT_DEATH(plain->get_placement_node(), refusal);
    auto* dup = hold<model_duplicate_u>(create_unit_default(&model_duplicate_u::descriptor));
    EXPECT_DEATH(dup->clone(), "FIXME: The cloning on model_duplicate_u is not done yet.");
    EXPECT_DEATH(dup->handler(), "FIXME: model_duplicate_u support for hookups is not done yet.");
}

} // namespace
} // namespace kelvo
