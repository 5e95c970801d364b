// The buildings item: the row layout (how many buildings for an edge, the overshoot rule, the
// stretch, continuous rows joined at their ends), the order of the random draws, rows that
// cannot be laid out (tables, lengths of 0), the map record, and the segment's life with a
// registered builder.
#include "../../tools/modelwrite.h"
#include "effects/particles/flare_hookups.h"
#include "kernel/util/random.h"
#include "models/model_duplicate.h"
#include "models/model_resource.h"
#include "units/tie/unit_resource_tie.h"
#include "units/unit_names.h"
#include "world/items/buildings_item.h"
#include "world/recording_hookup.h"
#include "world/world_ctrl_fixture.h"

#include <cstring>

namespace kelvo {
namespace {

// A builder whose builds and shapes succeed as told, counting its calls.
class fake_buildings_builder_t : public buildings_builder_t {
  public:
    void load_model(building_model_t&) override { ++loads; }
    bool build(segment_t*, buildings_item_u*, bool temporary) override {
        ++builds;
        last_temporary = temporary;
        return build_ok;
    }
    bool create_shapes(segment_t* segment, buildings_item_u*) override {
        ++shapes;
        if (shapes_ok)
            segment->flags |= SEGMENT_SHAPES;
        return shapes_ok;
    }
    bool build_ok = true, shapes_ok = true, last_temporary = false;
    uint32_t loads = 0, builds = 0, shapes = 0;
};


class buildings_item_test : public world_ctrl_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(world_ctrl_fixture::SetUp());
        world->resource_server =
            static_cast<resource_server_u*>(units.create_unit(&resource_server_u::descriptor));
        ASSERT_NE(world->resource_server.get(), nullptr);
        messages.lines.clear();
    }
    void TearDown() override {
        buildings_set_builder(nullptr);
        world_ctrl_fixture::TearDown();
    }

    resource_server_u& defs() { return *world->resource_server.get(); }
    // A building model of length a and centre length b.
    uint32_t add_model(float a, float b = 0.0f, bool six = false, bool five = false) {
        array_dyn_t<building_model_t>& table = defs().building_models;
        EXPECT_TRUE(table.grow_by(1));
        building_model_t& m = table[table.count() - 1];
        m.value_a = a;
        m.centre_length = b;
        m.six_parts = six;
        m.five_parts = five;
        return table.count() - 1;
    }
    uint32_t add_scheme(std::initializer_list<uint32_t> list) {
        array_dyn_t<building_scheme_t>& table = defs().building_schemes;
        EXPECT_TRUE(table.grow_by(1));
        for (uint32_t m : list)
            EXPECT_NE(table[table.count() - 1].models.prepend_copy(
                          table[table.count() - 1].models.count(), m),
                      nullptr);
        return table.count() - 1;
    }
    // A row item in the world's items, its nodes linked along x over length metres.
    buildings_item_u* add_row(uint32_t scheme, float length, float x = 0.0f) {
        auto* item = static_cast<buildings_item_u*>(units.create_unit(&buildings_item_u::descriptor));
        world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(item));
        item->scheme = scheme;
        item->link_nodes(add_node({x, 0, 0}), add_node({x + length, 0, 0}));
        return item;
    }
    static std::vector<uint32_t> values(const array_dyn_t<uint32_t>& a) {
        return std::vector<uint32_t>(a.begin(), a.end());
    }
};

// The nominal length of a row of equal models against the edge: the last building stays
// while it overshoots the end by at most 0.65 of its length.
TEST_F(buildings_item_test, row_count_and_stretch) {
    const struct {
        float edge, model;
        uint32_t count;
        float stretch;
    } cases[] = {
        {100, 30, 3, 100.0f / 90}, {100, 32, 3, 100.0f / 96}, {105, 30, 4, 105.0f / 120},
        {60, 30, 2, 1.0f},         {10, 30, 0, 1.0f}, // too short for one: empty, stretch 1
    };
    for (const auto& c : cases) {
        defs().building_models.clear();
        defs().building_schemes.clear();
        const uint32_t a = add_model(c.model), b = add_model(c.model);
        buildings_item_u* row = add_row(add_scheme({a, b}), c.edge, float(world->items.count()) * 1000);
        EXPECT_NEAR(row->length, c.edge, 0.01f);
        row->length = c.edge; // the curve's measure is near, not exact
        row->compute_layout();
        EXPECT_EQ(row->models.count(), c.count) << c.edge << " " << c.model;
        EXPECT_EQ(row->variations.count(), c.count);
        EXPECT_FLOAT_EQ(row->stretch, c.stretch) << c.edge << " " << c.model;
    }
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

// Model choices first, then the look bytes byte by byte over all buildings, then the
// variation bytes: a twister replayed in that order gives the row. The same seed gives the
// same row; the first model and its look take building 0 without a draw, and a model's fixed
// look is taken without one.
TEST_F(buildings_item_test, draws_follow_the_fixed_order) {
    const uint32_t m0 = add_model(10), m1 = add_model(10), fixed = add_model(10);
    defs().building_models[fixed].param = 0x1A7;
    defs().building_models[fixed].param_given = true;
    const uint32_t scheme = add_scheme({m0, m1, fixed});
    buildings_item_u* row = add_row(scheme, 50);
    row->length = 50;
    row->seed = 1234;
    row->first_model = int32_t(m1);
    row->first_look = 0x305;
    row->compute_layout();
    ASSERT_EQ(row->models.count(), 5u);

    mt19937_t mt;
    mt.seed(1234);
    std::vector<uint32_t> chosen = {m1};
    for (int i = 1; i < 5; ++i)
        chosen.push_back(mt.next_below(3));
    std::vector<uint32_t> want_models(chosen), want_variations(5, 0);
    for (uint32_t k = 1; k <= 3; ++k)
        for (size_t i = 0; i < 5; ++i) {
            uint32_t v = i == 0 ? 0x305 : chosen[i] == fixed ? 0x1A7 : mt.next_below(0);
            want_models[i] = (want_models[i] & ~(0xFFu << 8 * k)) | (v & 0xFF) << 8 * k;
        }
    const uint32_t ranges[3] = {4, 4, 5};
    for (uint32_t k = 0; k < 3; ++k)
        for (size_t i = 0; i < 5; ++i)
            want_variations[i] |= mt.next_below(ranges[k]) << 8 * k;
    EXPECT_EQ(values(row->models), want_models);
    EXPECT_EQ(values(row->variations), want_variations);

    // Again with the same seed: the same row; with "No Acc" two look bytes and two variation
    // bytes; a five-part first model of the scheme gives one.
    const std::vector<uint32_t> first_models = values(row->models);
    row->compute_layout();
    EXPECT_EQ(values(row->models), first_models);
    row->map_flags = BUILDINGS_NO_ACC;
    row->compute_layout();
    for (uint32_t v : values(row->variations))
        EXPECT_EQ(v >> 16, 0u);
    for (uint32_t v : values(row->models))
        EXPECT_EQ(v >> 24, 0u);
    defs().building_models[m0].five_parts = true;
    EXPECT_EQ(row->look_byte_count(m0), 1u);
    EXPECT_EQ(row->look_byte_count(m1), 2u);
    row->map_flags = 0;
    EXPECT_EQ(row->look_byte_count(m1), 3u);
    EXPECT_EQ(row->look_byte_count(defs().building_models.count()), 3u); // outside the table
}

// A continuous row (six-part first model): no look bytes, no variations; the first building
// takes its full length unless the row joins a row of its scheme at its start, the last takes
// its full length unless the row joins one at its end, the others their inner length.
TEST_F(buildings_item_test, continuous_rows_and_their_joins) {
    const uint32_t part = add_model(20, 10, true);
    const uint32_t scheme = add_scheme({part});
    buildings_item_u* left = add_row(scheme, 100, 0);
    buildings_item_u* row = add_row(scheme, 100, 100); // shares node (100, 0, 0)
    buildings_item_u* right = add_row(scheme, 100, 200);
    ASSERT_EQ(row->get_node(0), left->get_node(1));
    ASSERT_EQ(row->get_node(1), right->get_node(0));
    const struct {
        bool join_start, join_end;
        uint32_t count;
        float total;
    } cases[] = {
        // 20, then 10s while another 20 fits: 20+10x7 = 90, last 20 -> 110 (overshoot 10 kept)
        {false, false, 9, 110},
        {true, false, 10, 110}, // 10 + 10x8 = 90, then 20
        {false, true, 9, 100}, // 20 + 10x8 = 100
        {true, true, 10, 100},
    };
    for (const auto& c : cases) {
        left->scheme = c.join_start ? scheme : scheme + 7;
        right->scheme = c.join_end ? scheme : scheme + 7;
        row->length = 100;
        row->map_flags = 0;
        row->compute_layout();
        EXPECT_EQ(row->models.count(), c.count) << c.join_start << c.join_end;
        EXPECT_FLOAT_EQ(row->stretch, 100 / c.total) << c.join_start << c.join_end;
        EXPECT_EQ(row->variations.count(), 0u);
        for (uint32_t v : values(row->models))
            EXPECT_EQ(v, part);
    }
}

// Rows that cannot be laid out: one error naming the item, an empty row with stretch 1, the
// stored indices kept. Models of length 0 end the row instead of looping for ever.
TEST_F(buildings_item_test, rows_that_cannot_be_laid_out) {
    const uint32_t zero = add_model(0), real = add_model(30);
    const uint32_t zeros = add_scheme({zero, zero});
    const uint32_t empty = add_scheme({});
    const uint32_t good = add_scheme({real});
    struct {
        uint32_t scheme;
        int32_t first_model;
        const char* error;
    } cases[] = {
        {zeros, -1, "[game] Buildings item 0: building model 0 has no length; the row ends "
                    "before it."},
        {9, -1, "[game] Buildings item 0 refers to building scheme entry 9, but the table holds "
                "3 entries; it stays inert."},
        {empty, -1, "[game] Buildings item 0 uses building scheme 1, which lists no building "
                    "model; it stays inert."},
        {good, 5, "[game] Buildings item 0 refers to building model entry 5, but the table holds "
                  "2 entries; it stays inert."},
    };
    buildings_item_u* row = add_row(good, 100);
    ASSERT_EQ(row->models.count(), 3u);
    for (const auto& c : cases) {
        messages.lines.clear();
        row->scheme = c.scheme;
        row->first_model = c.first_model;
        row->compute_layout();
        EXPECT_EQ(row->models.count(), 0u) << c.error;
        EXPECT_EQ(row->variations.count(), 0u);
        EXPECT_EQ(row->stretch, 1.0f);
        EXPECT_EQ(errors(), std::vector<std::string>{c.error});
        EXPECT_EQ(row->scheme, c.scheme);
        EXPECT_EQ(row->first_model, c.first_model);
    }
    // A row of very short models is cut at its limit with one error.
    defs().building_models[real].value_a = 0.01f;
    messages.lines.clear();
    row->scheme = good;
    row->first_model = -1;
    row->compute_layout();
    EXPECT_EQ(row->models.count(), BUILDINGS_ROW_MAX);
    EXPECT_EQ(errors(), std::vector<std::string>{"[game] Buildings item 0: the row is cut at 4096 "
                                                 "buildings."});
    defs().building_models[real].value_a = 30;

    // A first model of the table is taken for building 0 (and a six-part one is not).
    defs().building_models[zero].value_a = 40;
    row->scheme = good;
    row->first_model = int32_t(zero);
    row->compute_layout();
    ASSERT_EQ(row->models.count(), 3u);
    EXPECT_EQ(row->models[0] & 0xFF, zero);
    EXPECT_EQ(row->models[1] & 0xFF, real);
    defs().building_models[zero].six_parts = true;
    row->compute_layout();
    EXPECT_EQ(row->models[0] & 0xFF, real);
}

// Linking makes the side nodes and a seed; rebuild lays the row out again only when the
// length changed by more than 0.01; settings come only from another row.
TEST_F(buildings_item_test, linking_rebuild_and_settings) {
    const uint32_t a = add_model(7), b = add_model(9);
    const uint32_t scheme = add_scheme({a, b});
    add_item();
    buildings_item_u* row = add_row(scheme, 100);
    EXPECT_EQ(row->seed, 3u); // the item array's count (with the row) + 1
    for (uint32_t side = 0; side < 2; ++side) {
        node_item_u* node = row->get_node(2 + side);
        ASSERT_NE(node, nullptr);
        const vec3_t& at = row->get_node(side)->position;
        EXPECT_EQ(node->position.x, at.x + 1);
        EXPECT_EQ(node->position.y, at.y + 1);
        EXPECT_NE(node->node_flags & NODE_KEEP_DIRECTION, 0u);
        EXPECT_EQ(node->forward_item.get(), row);
    }
    EXPECT_EQ(row->get_node(0)->forward_item.get(), row);
    EXPECT_EQ(row->get_node(1)->backward_item.get(), row);
    // Linking needs both ends.
    auto* loose = static_cast<buildings_item_u*>(units.create_unit(&buildings_item_u::descriptor));
    owner_ptr_t<buildings_item_u> held(loose);
    loose->link_nodes(add_node({0, 50, 0}), nullptr);
    EXPECT_EQ(loose->get_node(0), nullptr);

    const std::vector<uint32_t> laid = values(row->models);
    row->models[0] = 0xDEAD;
    row->get_node(1)->position.x += 0.005f;
    row->rebuild();
    EXPECT_EQ(row->models[0], 0xDEADu);
    row->get_node(1)->position.x += 5.0f;
    row->rebuild();
    EXPECT_NE(row->models[0], 0xDEADu);
    EXPECT_NEAR(row->length, 105.005f, 0.01f);

    buildings_item_u* copy = add_row(scheme + 1, 10, 500);
    copy->models.prepend_copy(0, 77u);
    copy->variations.prepend_copy(0, 78u);
    test_item_u* road = add_item(KDOP_ITEM_ROAD);
    copy->copy_settings(road);
    EXPECT_EQ(copy->scheme, scheme + 1);
    row->map_flags = BUILDINGS_NO_ACC;
    row->view_distance = 2;
    copy->copy_settings(row);
    EXPECT_EQ(copy->scheme, scheme);
    EXPECT_EQ(copy->seed, row->seed);
    EXPECT_EQ(copy->length, row->length);
    EXPECT_EQ(values(copy->models), values(row->models));
    EXPECT_EQ(values(copy->variations), values(row->variations));
    EXPECT_EQ(copy->stretch, row->stretch);
    EXPECT_EQ(copy->map_flags, BUILDINGS_NO_ACC);
    EXPECT_EQ(copy->view_distance, 2);
    (void)laid;
}

TEST_F(buildings_item_test, record_round_trip_and_damaged_records) {
    const uint32_t scheme = add_scheme({add_model(12)});
    buildings_item_u* row = add_row(scheme, 100);
    row->first_model = -1;
    row->first_look = 0x0203;
    row->map_flags = BUILDINGS_NO_ACC;
    world->number_items_and_nodes();
    const std::string bytes = saved([&](file_t* file) { return row->save(file); });
    const uint32_t n = row->models.count();
    ASSERT_EQ(bytes.size(), 4 + KDOP_ITEM_RECORD_SIZE + 4 + 16 + 20 + 4 + 4 * n + 4 + 4 * n);
    uint32_t type = 0;
    memcpy(&type, bytes.data(), 4);
    EXPECT_EQ(type, uint32_t(KDOP_ITEM_BUILDINGS));

    owner_ptr_t<buildings_item_u> loaded(
        static_cast<buildings_item_u*>(units.create_unit(&buildings_item_u::descriptor)));
    file_t* file = open_bytes(bytes.substr(4));
    ASSERT_TRUE(loaded->load(file, 0));
    delete file;
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(loaded->get_node(i), row->get_node(i)) << i;
    EXPECT_EQ(loaded->scheme, scheme);
    EXPECT_EQ(loaded->length, row->length);
    EXPECT_EQ(loaded->first_model, -1);
    EXPECT_EQ(loaded->first_look, 0x0203u);
    EXPECT_EQ(loaded->seed, row->seed);
    EXPECT_EQ(loaded->stretch, row->stretch);
    EXPECT_EQ(values(loaded->models), values(row->models));
    EXPECT_EQ(values(loaded->variations), values(row->variations));
    EXPECT_EQ(loaded->map_flags, BUILDINGS_NO_ACC);
    const std::string again = saved([&](file_t* f) { return loaded->save(f); });
    EXPECT_EQ(again, bytes);
    // A second load into the same row (an editor's template) replaces its lists.
    file = open_bytes(bytes.substr(4));
    ASSERT_TRUE(loaded->load(file, 0));
    delete file;
    EXPECT_EQ(saved([&](file_t* f) { return loaded->save(f); }), bytes);

    // Empty node slots (negative indices) stay empty.
    std::string record = bytes.substr(4);
    const int32_t none = -1, far = 1000;
    memcpy(record.data() + KDOP_ITEM_RECORD_SIZE + 4 + 8, &none, 4);
    file = open_bytes(record);
    owner_ptr_t<buildings_item_u> partial(
        static_cast<buildings_item_u*>(units.create_unit(&buildings_item_u::descriptor)));
    EXPECT_TRUE(partial->load(file, 0));
    delete file;
    EXPECT_EQ(partial->get_node(2), nullptr);
    EXPECT_EQ(partial->get_node(3), row->get_node(3));

    // A node outside the map, a model count past the file's end and a record cut short fail.
    std::string outside = bytes.substr(4);
    memcpy(outside.data() + KDOP_ITEM_RECORD_SIZE + 4, &far, 4);
    std::string counted = bytes.substr(4, bytes.size() - 4 - 4 - 4 * n);
    const uint32_t huge = 0x40000000;
    memcpy(counted.data() + counted.size() - 4 - 4 * n, &huge, 4);
    for (const std::string& bad : {outside, counted, bytes.substr(4, bytes.size() - 6)}) {
        file = open_bytes(bad);
        owner_ptr_t<buildings_item_u> broken(
            static_cast<buildings_item_u*>(units.create_unit(&buildings_item_u::descriptor)));
        EXPECT_FALSE(broken->load(file, 0));
        delete file;
    }
}

// With a builder: activation takes and switches on a segment, a failed build gives the segment
// back and leaves the row inert until it is rebuilt; precache makes shapes once; destroying the row returns its segment. (The cut of a row by
// a cut plane is tested with the cut planes.)
TEST_F(buildings_item_test, segment_life_with_a_builder) {
    fake_buildings_builder_t builder;
    ASSERT_TRUE(world->reserve_segments(4));
    const uint32_t scheme = add_scheme({add_model(12)});
    buildings_item_u* row = add_row(scheme, 50);

    row->activate(false); // no builder: nothing is held
    EXPECT_EQ(row->get_segment(), nullptr);
    EXPECT_EQ(world->segments.count(), 0u);
    buildings_set_builder(&builder);
    row->activate(true); // over budget
    EXPECT_EQ(row->get_segment(), nullptr);
    builder.build_ok = false;
    row->activate(false);
    EXPECT_EQ(row->get_segment(), nullptr);
    EXPECT_EQ(world->segments.count(), 0u);
    EXPECT_EQ(builder.builds, 1u);
    // A row the builder refused is not tried again until it is rebuilt.
    builder.build_ok = true;
    row->activate(false);
    row->precache();
    EXPECT_EQ(row->get_segment(), nullptr);
    EXPECT_EQ(builder.builds, 1u);
    row->rebuild();

    row->compute_layout(); // the model of each building tried is loaded by the builder
    EXPECT_EQ(builder.loads, 5u); // four kept, the fifth overshoots the 50 m edge
    builder.build_ok = true;
    row->activate(false);
    segment_t* segment = row->get_segment();
    ASSERT_NE(segment, nullptr);
    EXPECT_EQ(segment->item.get(), row);
    EXPECT_NE(segment->flags & SEGMENT_ACTIVE, 0u);

    // A dead link among the cut planes cuts nothing.
    world->cut_plane_list.push_back(link_ptr_t<kdop_item_u>(nullptr));
    row->activate(false);
    EXPECT_NE(segment->flags & SEGMENT_ACTIVE, 0u);

    static uint64_t clock_now = 0;
    segment_clock_set_source([]() -> uint64_t { return clock_now += 1000; });
    segment_clock_advance();
    const uint64_t before = segment->last_use;
    row->precache();
    EXPECT_EQ(builder.shapes, 1u);
    EXPECT_NE(segment->flags & SEGMENT_SHAPES, 0u);
    EXPECT_GT(segment->last_use, before); // stamped with the advanced segment clock
    row->precache(); // solid already: no new shapes
    EXPECT_EQ(builder.shapes, 1u);
    segment_clock_set_source(nullptr);

    // Rebuilding replaces the pooled segment by a new one; a row without one is built into the
    // preview segment, outside the pool.
    const uint32_t builds = builder.builds;
    row->rebuild();
    EXPECT_EQ(builder.builds, builds + 1);
    EXPECT_FALSE(builder.last_temporary);
    ASSERT_NE(row->get_segment(), nullptr);
    EXPECT_EQ(world->segments.count(), 1u);
    EXPECT_EQ(row->get_segment()->flags & SEGMENT_SHAPES, 0u);
    buildings_item_u* other = add_row(scheme, 30, 100);
    other->rebuild();
    EXPECT_EQ(builder.builds, builds + 2);
    EXPECT_TRUE(builder.last_temporary);
    EXPECT_EQ(other->get_segment(), nullptr);
    EXPECT_EQ(world->segments.count(), 1u);
    EXPECT_FLOAT_EQ(other->bounds.min[0], 100 - 50.0f); // an empty build: node 0 widened by 50

    row->destroy();
    EXPECT_EQ(world->segments.count(), 0u);
}


// A row's hookups are copies of the units named by the building model's locators, set up with
// no owner and the leaf value, the world's night lights and the row as their classes' values;
// a locator naming no live unit, or a model class that needs an owner, gives none.
TEST_F(buildings_item_test, hookups_from_the_locators) {
    resource_unit_tie_t::install();
    model_classes_apply(0);
    model_write::geometry_t g;
    g.pieces = {model_write::make_box(1, 1, 1)};
    g.parts = {{"vis", 1, 0, 3, 0}};
    g.locators = {{"a", true, "lamp.one"}, {"b", true, "dup.one"}, {"c", true, "none.one"}};
    model_write::descriptor_t d;
    d.material_count = 1;
    d.looks = {"default"};
    d.materials = {{""}};
    d.variants = {"default"};
    d.parts = {{}};
    write_file("/model/house.kmg", model_write::write_geometry(g));
    write_file("/model/house.kmd", model_write::write_descriptor(d));
    {
        const uint32_t m = add_model(10);
        defs().building_models[m].model = get_model_desc_resource(string("/model/house.kmd"));
        ASSERT_NE(defs().building_models[m].model.get(), nullptr);
        owner_ptr_t<recording_hookup_u> lamp(
            static_cast<recording_hookup_u*>(units.create_unit(&recording_hookup_u::descriptor)));
        owner_ptr_t<model_duplicate_u> dup(
            static_cast<model_duplicate_u*>(units.create_unit(&model_duplicate_u::descriptor)));
        ASSERT_TRUE(unit_set_name(true, string("lamp.one"), lamp.get()));
        ASSERT_TRUE(unit_set_name(true, string("dup.one"), dup.get()));
        buildings_item_u* row = add_row(add_scheme({m}), 30);
        const placement_t at{{1, 2, 3}, {1, 0, 0, 0}};
        for (uint32_t locator = 0; locator < 4; ++locator)
            row->add_building_hookup(defs().building_models[m], locator, at, 7);
        ASSERT_EQ(row->hookups.count(), 1u);
        auto* copy = static_cast<recording_hookup_u*>(row->hookups[0].get());
        EXPECT_NE(copy, lamp.get());
        EXPECT_EQ(copy->owner, nullptr);
        EXPECT_EQ(copy->local.position.y, 2.0f);
        EXPECT_EQ(copy->values,
                  (std::vector<void*>{reinterpret_cast<void*>(intptr_t(7)), &world->night_lights,
                                      static_cast<void*>(row)}));
        row->frame_update();
        row->active_update();
        EXPECT_EQ(copy->handled, 1);
        EXPECT_EQ(copy->drawn, 1);
        row->destroy();
        defs().building_models.clear();
    }
    mm_flush_unused(nullptr);
    unit_flush_deferred_destroy();
    model_classes_apply(1);
    unit_resource_tie_delete();
}


// A full pool of solid segments leaves a row without a segment until a later frame; an active
// row's segment moves to the front of the LRU list at each activation.
TEST_F(buildings_item_test, full_pool_and_the_lru_order) {
    fake_buildings_builder_t builder;
    buildings_set_builder(&builder);
    ASSERT_TRUE(world->reserve_segments(2));
    const uint32_t scheme = add_scheme({add_model(12)});
    buildings_item_u* first = add_row(scheme, 30, 0);
    buildings_item_u* second = add_row(scheme, 30, 100);
    buildings_item_u* third = add_row(scheme, 30, 200);
    first->precache(); // solid
    second->precache();
    ASSERT_NE(first->get_segment(), nullptr);
    ASSERT_NE(second->get_segment(), nullptr);
    list_dyn_t<segment_t*>& lru = segment_lru_list();
    EXPECT_EQ(lru.value(lru.first()), second->get_segment());
    first->activate(false);
    EXPECT_EQ(lru.value(lru.first()), first->get_segment());

    messages.lines.clear();
    third->activate(false);
    third->precache();
    EXPECT_EQ(third->get_segment(), nullptr);
    EXPECT_EQ(errors(), (std::vector<std::string>{"Segment pool exhausted !",
                                                  "Segment pool exhausted !"}));
    EXPECT_EQ(world->segments.count(), 2u);
}

} // namespace
} // namespace kelvo
