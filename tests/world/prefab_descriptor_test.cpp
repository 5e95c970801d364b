/*
 * Checks how prefab descriptor files are loaded, refused and released. A test builds a description
 * in memory or parses it from text, has the model writer turn it into bytes, sometimes damages
 * those bytes, stores them under a path and loads that path through the resource system. Good
 * files are checked through the descriptor's getters; bad ones must give a null pointer and one
 * exact error line. The error list is shared by successive loads, so it is cleared just before a
 * load whose messages are compared.
 */
#include "models/model_resource.h"
#include "world/prefab_fixture.h"

#include <cmath>
#include <cstring>
#include <functional>

namespace kelvo {
namespace {

using prefab_descriptor_test = prefab_fixture;

// Converts the path to the engine's string type and returns a raw pointer, null when the file is
// missing or refused. The caller holds no reference through it, which the module hold test relies
// on when it flushes unused resources.
prefab_desc_u* load_desc(const std::string& path) {
    return get_prefab_desc_resource(string(path.c_str()));
}

TEST_F(prefab_descriptor_test, written_t_junction_reads_back_field_by_field) {
    write_file("/p/t.kdd", model_write::write_prefab(t_junction()));
    prefab_desc_u* d = load_desc("/p/t.kdd");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->get_node_count(), 3u);
    EXPECT_EQ(d->get_curve_count(), 6u);
    EXPECT_EQ(d->get_light_count(), 3u);
    EXPECT_EQ(d->get_navigation_count(), 2u);
    EXPECT_EQ(d->get_node_position(1)->x, 10.0f);
    EXPECT_EQ(d->get_node_direction(2)->z, -1.0f);
    // Node 1 starts curves 2 (1 -> 0) and 3 (1 -> 2). The fixture puts curve i in entry slot i %
    // 2, so slot 1 holds 3; lanes without a curve stay -1.
    EXPECT_EQ(d->get_entry_curves(1)[1], 3);
    EXPECT_EQ(d->get_entry_curves(1)[2], -1);
    // Exit slots fill in curve order: curve 1 (0 -> 2) reaches node 2 before curve 3 (1 -> 2).
    EXPECT_EQ(d->get_exit_curves(2)[0], 1);
    EXPECT_EQ(d->get_exit_curves(2)[1], 3);
    const prefab_desc_curve_t* c = d->get_curve(3);
    ASSERT_NE(c, nullptr);
    // Bit n + 1 stands for end node n, so curve 3, which ends at node 2, has bit 3 set.
    EXPECT_EQ(c->end_nodes, 1u << 3);
    // From (10, 0, 0) to (0, 0, 10) is 10 along x and 10 along z: sqrt(100 + 100).
    EXPECT_FLOAT_EQ(c->length, std::sqrt(200.0f));
    EXPECT_EQ(c->light_group, 1);
    EXPECT_EQ(d->get_light(2)->node, 2u);
    EXPECT_EQ(d->get_light(2)->position.z, 10.0f);
    EXPECT_EQ(d->get_navigation(1)->name, model_write::pack("south"));
    ASSERT_EQ(d->get_terrain_point_count(2), 2u);
    // The fixture puts a node's second terrain point one unit further along z, here 10 + 1.
    EXPECT_EQ(d->get_terrain_points(2)[1].z, 11.0f);
    EXPECT_EQ(d->get_terrain_normals(2)[1].y, 1.0f);
    // Indices outside the tables give nothing.
    EXPECT_EQ(d->get_node_position(3), nullptr);
    // The index equals the curve count, so it is the first one past the table; the checks around
    // it do the same for their own tables.
    EXPECT_EQ(d->get_curve(6), nullptr);
    EXPECT_EQ(d->get_light(3), nullptr);
    EXPECT_EQ(d->get_navigation(2), nullptr);
}

// Only successors are set in the description; the predecessor lists read back are derived from
// them on the way to the loaded descriptor.
TEST_F(prefab_descriptor_test, successors_give_the_predecessor_lists) {
    model_write::prefab_t p = t_junction();
    p.curves[0].successors = {2, 4};
    p.curves[1].successors = {4};
    write_file("/p/s.kdd", model_write::write_prefab(p));
    prefab_desc_u* d = load_desc("/p/s.kdd");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->get_curve(0)->successor_count, 2u);
    // Successor slots past the count hold -1, so 0 stays usable as a real curve index.
    EXPECT_EQ(d->get_curve(0)->successors[2], -1);
    // Curves 0 and 1 both lead into curve 4, and its predecessors come out in ascending curve
    // order.
    EXPECT_EQ(d->get_curve(4)->predecessor_count, 2u);
    EXPECT_EQ(d->get_curve(4)->predecessors[0], 0);
    EXPECT_EQ(d->get_curve(4)->predecessors[1], 1);
}

// A wrong version has a message of its own, distinct from the "is malformed" one used for damaged
// files.
TEST_F(prefab_descriptor_test, another_version_is_refused_with_both_versions) {
    model_write::prefab_t p = t_junction();
    p.version = 14;
    write_file("/p/v14.kdd", model_write::write_prefab(p));
    messages.lines.clear();
    EXPECT_EQ(load_desc("/p/v14.kdd"), nullptr);
    EXPECT_EQ(errors(), std::vector<std::string>{"[model] Prefab descriptor '/p/v14.kdd' has "
                                                 "incorrect file version 14 - expected version 15"});
}

// Each case damages a written T junction (whose data starts with the header) and expects the
// file refused with the reason named.
struct damage_case_t {
    // Serves as the trace label and as the file name, so it must be unique and usable in a path;
    // each case then loads a resource of its own.
    const char* name;
    // The text between "is malformed: " and the closing full stop, which the check adds itself.
    const char* reason;
    // Changes the written bytes in place, or replaces them altogether as seven_nodes does.
    std::function<void(std::string&)> damage;
};

// The reference points into the string's own buffer, so resizing or reassigning the string
// invalidates it.
prefab_desc_header_t& header_of(std::string& bytes) {
    return *reinterpret_cast<prefab_desc_header_t*>(bytes.data());
}
// Finds the table through the header's offset at each call, so a case that also damages that
// offset must do so last. The index is not checked.
prefab_desc_curve_t& curve_of(std::string& bytes, uint32_t i) {
    return reinterpret_cast<prefab_desc_curve_t*>(bytes.data() + header_of(bytes).curve_offset)[i];
}
prefab_desc_node_t& node_of(std::string& bytes, uint32_t d) {
    return reinterpret_cast<prefab_desc_node_t*>(bytes.data() + header_of(bytes).node_offset)[d];
}

TEST_F(prefab_descriptor_test, damaged_descriptors_are_refused_naming_the_file) {
    // The cases keep to one fault each, so the reason cannot come from another rule. Values such
    // as 0x7FFFFFFF records or offset 0xFFFFFFF0 would wrap in 32-bit sums or products and could
    // then look as if they fit. Bad indices also sit in slots beyond the counted ones:
    // successors[3] of curve 0, whose count is 0, is still checked.
    const damage_case_t cases[] = {
        {"seven_nodes", "it has more than 6 nodes",
         [](std::string& b) {
             // Seven real node records: only the count rule refuses it.
             model_write::prefab_t p = t_junction();
             // Adds four copies of node 0 to the three existing nodes.
             while (p.nodes.size() < 7)
                 p.nodes.push_back(p.nodes[0]);
             b = model_write::write_prefab(p);
         }},
        {"header_cut", "the header is cut short", [](std::string& b) { b.resize(40); }},
        {"nodes_outside", "the node records lie outside the file",
         [](std::string& b) { header_of(b).node_offset = uint32_t(b.size()) - 100; }},
        {"nodes_misaligned", "the node records lie outside the file",
         [](std::string& b) { header_of(b).node_offset += 2; }},
        {"curves_cut", "the curve records lie outside the file",
         [](std::string& b) { header_of(b).curve_count = 0x7FFFFFFF; }},
        {"lights_outside", "the traffic-light records lie outside the file",
         [](std::string& b) { header_of(b).light_offset = 0xFFFFFFF0; }},
        {"navigation_outside", "the navigation records lie outside the file",
         [](std::string& b) { header_of(b).navigation_count = 1000; }},
        {"five_successors", "a curve has more than 4 successors or predecessors",
         [](std::string& b) { curve_of(b, 1).successor_count = 5; }},
        {"five_predecessors", "a curve has more than 4 successors or predecessors",
         [](std::string& b) { curve_of(b, 1).predecessor_count = 5; }},
        {"successor_past_count", "a curve names a curve it does not have",
         [](std::string& b) { curve_of(b, 0).successors[3] = 6; }},
        {"predecessor_negative", "a curve names a curve it does not have",
         [](std::string& b) { curve_of(b, 0).predecessors[0] = -2; }},
        {"counted_successor_empty", "a curve lists fewer successors than it counts",
         [](std::string& b) { curve_of(b, 2).successor_count = 1; }},
        {"counted_predecessor_empty", "a curve lists fewer predecessors than it counts",
         [](std::string& b) { curve_of(b, 2).predecessor_count = 1; }},
        {"entry_past_count", "a node names a curve it does not have",
         [](std::string& b) { node_of(b, 2).entry_curves[7] = 6; }},
        {"exit_negative", "a node names a curve it does not have",
         [](std::string& b) { node_of(b, 0).exit_curves[0] = -7; }},
        {"light_group_3", "a curve has a light group outside 0-2",
         [](std::string& b) { curve_of(b, 5).light_group = 3; }},
        {"light_group_minus_2", "a curve has a light group outside 0-2",
         [](std::string& b) { curve_of(b, 5).light_group = -2; }},
        {"light_on_missing_node", "a traffic light stands on a node the file does not have",
         [](std::string& b) {
             // The junction has nodes 0 to 2, so 3 is the first one missing.
             reinterpret_cast<prefab_desc_light_t*>(b.data() + header_of(b).light_offset)[1].node =
                 3;
         }},
        {"terrain_outside", "the terrain points of a node lie outside the file",
         [](std::string& b) { node_of(b, 2).terrain_first = 0x40000000; }},
        {"terrain_count_past_end", "the terrain points of a node lie outside the file",
         [](std::string& b) { node_of(b, 1).terrain_count = 5; }},
        // Numbers the traffic and the physics cannot take.
        {"node_position_nan", "a node's position or direction is not finite or out of range",
         [](std::string& b) { node_of(b, 1).position.y = std::nanf(""); }},
        {"node_direction_zero", "a node's position or direction is not finite or out of range",
         [](std::string& b) { node_of(b, 0).direction = {0, 0, 0}; }},
        {"curve_end_far", "a curve's ends, tangents or length are not finite or out of range",
         [](std::string& b) { curve_of(b, 3).end.x = 1e30f; }},
        {"curve_start_inf", "a curve's ends, tangents or length are not finite or out of range",
         [](std::string& b) { curve_of(b, 0).start.z = -INFINITY; }},
        {"curve_tangent_long", "a curve's ends, tangents or length are not finite or out of range",
         [](std::string& b) { curve_of(b, 2).end_tangent = {0, 0, 1e20f}; }},
        {"curve_length_nan", "a curve's ends, tangents or length are not finite or out of range",
         [](std::string& b) { curve_of(b, 4).length = std::nanf(""); }},
        {"curve_length_negative",
         "a curve's ends, tangents or length are not finite or out of range",
         [](std::string& b) { curve_of(b, 4).length = -1.0f; }},
        {"light_far", "a traffic light's position is not finite or out of range",
         [](std::string& b) {
             // Twice the position limit of 1e6, a value that still loads in the next test.
             reinterpret_cast<prefab_desc_light_t*>(b.data() + header_of(b).light_offset)[0]
                 .position.x = 2e6f;
         }},
    };
    for (const damage_case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // Written afresh for each case, so no damage carries over.
        std::string bytes = model_write::write_prefab(t_junction());
        c.damage(bytes);
        const std::string path = std::string("/p/") + c.name + ".kdd";
        write_file(path, bytes);
        messages.lines.clear();
        EXPECT_EQ(load_desc(path), nullptr);
        // Comparing the whole list also fails the case if a second error is logged for the same
        // file.
        EXPECT_EQ(errors(), std::vector<std::string>{"[model] Prefab descriptor '" + path +
                                                     "' is malformed: " + c.reason + "."});
    }
}

// Counterpart of the damage cases: values on the accepted side of the limits must load, so a check
// made too strict shows up here.
TEST_F(prefab_descriptor_test, extreme_but_valid_values_load) {
    model_write::prefab_t p = t_junction();
    while (p.nodes.size() < PREFAB_NODES_MAX)
        p.nodes.push_back(p.nodes[0]);
    // Four successors fill the list; a count of five is refused above.
    p.curves[0].successors = {1, 2, 3, 5};
    // With curve 0 this gives curve 5 the predecessors 0, 1, 2 and 3, the full four.
    for (uint32_t i = 1; i < 4; ++i)
        p.curves[i].successors = {5};
    p.curves[5].light_group = 2;
    // Group -1 is accepted besides 0 to 2, while -2 and 3 are refused.
    p.curves[4].light_group = -1;
    // The last node, the last lane slot and the last curve, all at once.
    p.nodes[5].entry_curves[7] = 5;
    p.lights.push_back({{0, 0, 0}, {1, 0, 0, 0}, 5});
    std::string bytes = model_write::write_prefab(p);
    // The number limits: a curve of length 0, a curve end at the position limit.
    curve_of(bytes, 1).length = 0.0f;
    // Patched in the written bytes, so the value reaches the loader whatever the writer would
    // compute. Both signs of the limit are inclusive.
    curve_of(bytes, 2).end = {1e6f, -1e6f, 0.0f};
    write_file("/p/max.kdd", bytes);
    prefab_desc_u* d = load_desc("/p/max.kdd");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->get_node_count(), 6u);
    EXPECT_EQ(d->get_curve(0)->successor_count, 4u);
    EXPECT_EQ(d->get_curve(5)->predecessor_count, 4u);
    // A descriptor of nothing is its header alone.
    const std::string empty = model_write::write_prefab({});
    ASSERT_EQ(empty.size(), sizeof(prefab_desc_header_t));
    write_file("/p/empty.kdd", empty);
    ASSERT_NE(load_desc("/p/empty.kdd"), nullptr);
    // A count of 0 on a loaded descriptor tells an empty file from a refused one, which gives
    // null.
    EXPECT_EQ(load_desc("/p/empty.kdd")->get_node_count(), 0u);
}

// Statements such as 'entry' and 'terrain' apply to the latest 'node', and 'ends', 'next', 'flags'
// and 'group' to the latest 'curve', so their order in the text matters.
TEST_F(prefab_descriptor_test, text_descriptions_read_by_the_writer) {
    model_write::prefab_t p;
    std::string error;
    ASSERT_TRUE(model_write::parse_prefab("# a bend\n"
                                          "version 15\n"
                                          "node 0 0 0 1 0 0\n"
                                          "entry 1 0\n"
                                          "terrain 0 0 0 0 1 0\n"
                                          "node 10 0 10 0 0 -1\n"
                                          "exit 8 0\n"
                                          "curve 0 0 0 10 0 10\n"
                                          "ends 1\n"
                                          "next 0\n"
                                          "flags 24\n"
                                          "group 2\n"
                                          "light 1 2 3 1 0 0 0 1\n"
                                          "navigation bend\n",
                                          p, error))
        << error;
    write_file("/p/bend.kdd", model_write::write_prefab(p));
    prefab_desc_u* d = load_desc("/p/bend.kdd");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->get_node_count(), 2u);
    // Lanes count from 1 in the text and from 0 in the record: "entry 1 0" fills slot 0, and "exit
    // 8 0" fills slot 7 with curve 0.
    EXPECT_EQ(d->get_entry_curves(0)[0], 0);
    EXPECT_EQ(d->get_exit_curves(1)[7], 0);
    EXPECT_EQ(d->get_terrain_point_count(0), 1u);
    const prefab_desc_curve_t* c = d->get_curve(0);
    // "ends 1" names node 1, stored as bit 1 + 1.
    EXPECT_EQ(c->end_nodes, 1u << 2);
    EXPECT_EQ(c->flags, 24u);
    EXPECT_EQ(c->light_group, 2);
    EXPECT_EQ(c->successor_count, 1u);
    // "next 0" makes the curve its own successor, and therefore its own predecessor too.
    EXPECT_EQ(c->predecessors[0], 0);
    EXPECT_FLOAT_EQ(c->length, std::sqrt(200.0f));
    // The tangent has unit length: 10 / sqrt(200) = sqrt(0.5).
    EXPECT_FLOAT_EQ(c->start_tangent.x, std::sqrt(0.5f));
    EXPECT_EQ(d->get_light(0)->node, 1u);
    EXPECT_EQ(d->get_navigation_count(), 1u);

    // Lines count from 1 in the messages. Node numbers are checked against the fixed range 0 to 5,
    // not against the nodes read so far: "ends 6" is refused for its range in a text with no nodes
    // at all. Lane 9 fails the number range, while lane 0 passes it and fails the separate lane
    // rule.
    const struct {
        const char* text;
        const char* error;
    } faults[] = {
        {"entry 1 0\n", "line 1: 'entry' before the first 'node'"},
        {"node 0 0 0 1 0 0\nentry 0 1\n", "line 2: lanes are 1 to 8"},
        {"node 0 0 0 1 0 0\nexit 9 1\n", "line 2: not a number from 0 to 8: 9"},
        {"next 1\n", "line 1: 'next' before the first 'curve'"},
        {"curve 0 0 0 1 0\n", "line 1: wrong number of values for 'curve'"},
        {"curve 0 0 0 1 0 0\nends 6\n", "line 2: not a number from 0 to 5: 6"},
        {"curve 0 0 0 1 0 0\nnext 1 2 3 4 5 6 7\n", "line 2: wrong number of values for 'next'"},
        {"light 0 0 0 1 0 0 0 6\n", "line 1: not a number from 0 to 5: 6"},
        {"navigation a.b\n", "line 1: not a name of at most 12 letters, digits or '_': a.b"},
        {"bridge 1\n", "line 1: unknown statement 'bridge'"},
    };
    // The error string is reused between texts, so each failure must replace the previous message,
    // not append to it.
    for (const auto& f : faults) {
        model_write::prefab_t ignored;
        EXPECT_FALSE(model_write::parse_prefab(f.text, ignored, error)) << f.text;
        EXPECT_EQ(error, f.error);
    }
}

// The module that defines the class stays loaded while a descriptor is attached to its item.
int g_holds = 0;
TEST_F(prefab_descriptor_test, an_attached_descriptor_holds_the_module) {
    // The lambdas capture nothing, which is why the counter lives outside the test. Static storage
    // keeps the table valid for as long as its address is registered.
    static const model_module_hooks_t hooks = {[] { ++g_holds; }, [] { --g_holds; }};
    model_set_module_hooks(&hooks);
    write_file("/p/t.kdd", model_write::write_prefab(t_junction()));
    ASSERT_NE(load_desc("/p/t.kdd"), nullptr);
    EXPECT_EQ(g_holds, 1);
    // Nothing refers to the descriptor any more, so the flush may drop it; the hold is checked
    // only after the deferred destruction has run as well.
    mm_flush_unused(nullptr);
    unit_flush_deferred_destroy();
    EXPECT_EQ(g_holds, 0);
    // Unregisters the hooks so that later tests do not change the counter.
    model_set_module_hooks(nullptr);
}

TEST_F(prefab_descriptor_test, prefab_table_holds_the_descriptor_beside_the_model) {
    load_prefabs({t_junction(), crossing()});
    ASSERT_EQ(world->resource_server->prefabs.count(), 2u);
    // The table names only "/prefab/p1.kmd"; the descriptor path is the same with the extension
    // .kdd.
    EXPECT_STREQ(world->resource_server->prefabs[1].descriptor_path.c_str(), "/prefab/p1.kdd");
    ASSERT_NE(descriptor(1), nullptr);
    EXPECT_EQ(descriptor(1)->get_node_count(), 4u);
    // No such file was written, and a missing descriptor gives null just as a refused one does.
    EXPECT_EQ(load_desc("/prefab/missing.kdd"), nullptr);
}

} // namespace
} // namespace kelvo
