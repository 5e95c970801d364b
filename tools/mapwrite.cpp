// mapwrite: builds the demo city through the world's own item classes and writes it as a map
// file with save_map. The world definitions, models and definition units are read from a data
// folder (the build's staging folder, where the models are already written), so every index the
// map names is checked against the tables the game reads.
//
//   mapwrite [--menu] <data folder> <output.mbd> [<map.tga>]
//
// With a third name it also draws the mission selection's map of the city: a top view of its
// roads, junctions and bus stops (see "The map image" below). With "--menu" it writes the
// menus' map: the same city without the helicopter mission's checkpoint gates and flight path
// (a quest point loads only beside its mission).
//
// The output is the same bytes from run to run: everything is placed from fixed numbers, and
// the only randomness (building rows) comes from fixed seeds. Exit code 0 on success, 1 on a
// usage error, 2 when the data cannot be read, the city cannot be built without an error line,
// or the map cannot be written.
//
// The city (x east, z south, y up): a closed loop of two-way roads around a 450 x 300 m
// rectangle with rounded corners, driven clockwise seen from above (east along the north edge).
// A T junction sits in the middle of the north edge and one in the middle of the south edge,
// their stems joined by a cross street through the middle of the town. Three bus stops, three
// checkpoint gates and the helicopter mission's flight path (its quest point), rows of
// buildings along the north and south edges and the cross street, trees, street signs with
// their overlays, a railing along the outer side of the east edge, a mover, an embankment along
// the outer side of the west edge and the city area over the whole. The ground is laid once:
// the terrain strips of the roads and junctions meet without covering each other or a sidewalk.
#include "kernel/math/vector.h"
#include "kernel/resource/resource.h"
#include "kernel/util/bezier.h"
#include "kernel/mm/m_server.h"
#include "kernel/msg.h"
#include "kernel/process/process.h"
#include "kernel/sys/sys.h"
#include "models/model_inst.h"
#include "models/model_object.h"
#include "segment/noise.h"
#include "ufs/ufs.h"
#include "units/tie/unit_resource_tie.h"
#include "units/unit_names.h"
#include "units/unit_system.h"
#include "world/base_ctrl.h"
#include "world/game_data.h"
#include "world/items/area_items.h"
#include "world/items/buildings_item.h"
#include "world/items/bus_stop_item.h"
#include "world/items/mission_items.h"
#include "world/items/model_items.h"
#include "world/items/mover_items.h"
#include "world/items/prefab_item.h"
#include "world/items/road_item.h"
#include "world/items/sign_item.h"
#include "world/map_file.h"

#include "canvas.h"
#include "demo_missions.h"
#include "replace_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace kelvo;

// Prints every warning and error and counts the errors.
struct report_t : message_handler_t {
    void handle(const string& text, uint32_t level) override {
        if (level == MSG_ERROR) {
            ++errors;
            fprintf(stderr, "mapwrite: error: %s\n", text.c_str());
        } else if (level == MSG_WARNING) {
            fprintf(stderr, "mapwrite: warning: %s\n", text.c_str());
        }
    }
    uint32_t errors = 0;
};

// The world container of the tool: nothing to view.
class map_ctrl_u : public base_ctrl_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&map_ctrl_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit map_ctrl_u(unit_system_t* system) : base_ctrl_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
};
const unit_descriptor_t map_ctrl_u::descriptor =
    unit_describe("map_ctrl", "map_ctrl_u", &unit_create<map_ctrl_u>, &base_ctrl_u::descriptor,
                  map_ctrl_u::attributes);

// Indices of the demo world definitions (data/base/def/world/*.def).
constexpr int32_t LOOK_TWO_LANES = 0;
constexpr int32_t ROAD_MATERIAL = 0;
constexpr int16_t TERRAIN_MATERIAL = 0;
constexpr int16_t SIDEWALK_MATERIAL = 0;
constexpr int16_t PROFILE_FLAT = 0;
constexpr int16_t PROFILE_EMBANKMENT = 1;
constexpr int16_t PROFILE_TOWN_SIDE = 2;
constexpr int16_t PROFILE_TOWN_SQUARE = 3;
constexpr int16_t RAILING_DEMO = 0;
constexpr int16_t VEGETATION_VERGE = 0;
constexpr int32_t PREFAB_T_JUNCTION = 0;
constexpr uint16_t BUS_STOP_SHELTER = 1;    // the town shelter, beside the bus's lane
constexpr uint16_t BUS_STOP_CHECKPOINT = 2; // the checkpoint gate across the bus's lane
constexpr uint32_t SIGN_STREET = 2;
constexpr uint32_t MODEL_TREE = 3;
constexpr uint32_t MODEL_KIOSK = 2;
constexpr uint16_t MOVER_STRIP = 0;
constexpr uint32_t SCHEME_TOWN = 2;

// Metres around a road's curve and a junction's nodes that their geometry may reach: the
// carriageways and sidewalks, then up to 8 terrain quads of 5 m.
constexpr float ROAD_REACH = 55.0f;
// The cross street's strips reach 195 m from its centre line.
constexpr float TOWN_SQUARE_REACH = 200.0f;
// The T junction is a square as wide as the city roads with their carriageways, kerbs and
// sidewalks (12.5 m each side of the centre line), its nodes in the middle of three sides.
constexpr float JUNCTION_HALF = 12.5f;
// The junction's terrain behind its straight edge (the strip of descriptor node 1) reaches as
// far as the roads' beside it: 9 rows of 5 m from its edge pass the city roads' 12.5 m of
// carriageway, kerb and sidewalk and their 8 quads of 5 m. The fans out of its two corners on
// the stem's side get no rows: the sidewalks and terrain of the loop and of the cross street
// meet there.
constexpr uint32_t JUNCTION_BACK_NODE = 1;
constexpr int16_t JUNCTION_TERRAIN_ROWS = 9;
// The terrain beside the cross street fills the town inside the loop: the 13 quads of the "Town
// square" profile, four of 5 m by the street, eight of 20 m and one of 2.5 m, reach 182.5 m
// from its sidewalks' edge 12.5 m off its centre line to 195 m, where the town side of the east
// and west edges begins. The wide quads keep the strip light to draw; much longer ones make
// single frames slow on a software rasteriser with anisotropic filtering. Its ends by the
// junctions get none: the town-side strips of the loop reach 52.5 m from the loop's centre line
// there, and the cross street's strips start where they end.
constexpr int16_t CROSS_STREET_QUADS = 13;
constexpr float CROSS_STREET_STRIPS_FROM = 97.5f;
// The guard rail stands 25 cm beyond the 3.5 m carriageway and its 1 m shoulder.
constexpr int16_t RAILING_OFFSET_CM = 475;
// Terrain quads on the inner side of the loop's corners: the corner curves turn tighter than
// their 30 m between nodes at their middle, and a strip reaching past the curve's centre folds
// over itself. 3 quads of 5 m beside the 4.5 m carriageway and shoulder stay short of it.
constexpr int16_t CORNER_INNER_QUADS = 3;
// The town side of the loop (the right side, driven clockwise) has the "Town side" profile:
// its first 5 quads, 25.5 m, end the east and west edges' strips 30 m off their centre lines,
// where the north and south edges' strips end beside the corners; its 8 quads, 40 m, take the
// north and south edges' strips to the cross street's. The roads of the loop blend the strip
// of the road before theirs, so the corners between them have the same profile.
constexpr int16_t TOWN_SIDE_QUADS = 5;
constexpr float JUNCTION_REACH = 30.0f;
constexpr uint32_t CURVE_SAMPLES = 32;

// The marks the editor's save derives: the first road chain's number, a node inside a city
// area, a road and a junction with such a node, a node of a no-traffic road.
constexpr int32_t ROAD_CHAIN_FIRST = 100000;
constexpr uint32_t NODE_IN_CITY = 0x1000000;
constexpr uint32_t ROAD_IN_CITY = 0x800000;
constexpr uint32_t PREFAB_IN_CITY = 0x100000;
constexpr uint32_t NODE_NO_TRAFFIC = 0x8;

// The uids of the three stops, in driving order ("/def/mission/demo.sii").
constexpr uint32_t STOP_UIDS[3] = {1, 2, 3};

// The checkpoints of the helicopter mission ("/def/mission/heli.sii": stop 1, the gates 4,
// 5 and 6, stop 3), across the right lane in driving order: on the east edge 70 m before and
// after stop 2, and on the south edge 80 m before T2. A gate is passed by crossing the vertical
// plane through its node that holds the node's direction, from the side the direction turned a
// quarter turn left points to: the node's direction is the direction of travel turned a
// quarter turn right.
constexpr struct {
    uint32_t uid;
    vec3_t position;
    vec3_t direction;
} CHECKPOINTS[3] = {
    {4, {222.75f, 0, -70}, {-1, 0, 0}},
    {5, {222.75f, 0, 70}, {-1, 0, 0}},
    {6, {120, 0, 147.75f}, {0, 0, -1}},
};

// The helicopter's flight path for "mission.heli": from 20 m ahead of stop 1 along the north
// edge, round the north-east corner, down the east edge, round the south-east corner and along
// the south edge past T2, 16 to 19 m over the roads.
constexpr const char* HELI_MISSION = "mission.heli";
constexpr vec3_t HELI_PATH[9] = {
    {80, 17, -150}, {170, 17, -150}, {218, 17, -132}, {225, 18, -60}, {225, 18, 30},
    {225, 18, 110}, {205, 17, 146},  {80, 16, 150},   {-70, 19, 150},
};

class city_builder_t {
  public:
    // quest_points: with the helicopter mission's gates and flight path.
    city_builder_t(base_ctrl_u* world, bool quest_points)
        : world(world), quest_points(quest_points) {}

    bool build() {
        place_junctions();
        place_roads();
        place_stops();
        if (quest_points) {
            place_checkpoints();
            place_heli_path();
        }
        place_buildings();
        place_trees();
        place_mover();
        place_city_area();
        if (ok) {
            assign_road_chains();
            mark_city_areas();
            mark_no_traffic_nodes();
        }
        return ok;
    }

  private:
    template <typename T>
    T* append(kdop_item_type_t type) {
        kdop_item_u* item = create_new_item(type);
        if (!item || !world->items.prepend_move(world->items.count(),
                                                owner_ptr_t<kdop_item_u>(item))) {
            fprintf(stderr, "mapwrite: cannot add an item of type %d\n", int(type));
            ok = false;
            return nullptr;
        }
        return static_cast<T*>(item);
    }
    node_item_u* node_at(const vec3_t& position) {
        node_item_u* node = base_ctrl_u::find_or_add_node(world->nodes, position);
        if (!node) {
            fprintf(stderr, "mapwrite: cannot add a node\n");
            ok = false;
        }
        return node;
    }

    // T1 in the middle of the north edge (its stem towards the town, +z), T2 in the middle of
    // the south edge turned half round (its stem towards -z). The traffic lights of the
    // descriptor stand at every arm.
    void place_junctions() {
        t1 = junction({-JUNCTION_HALF, 0, -150}, 0);
        t2 = junction({JUNCTION_HALF, 0, 150}, 180);
    }
    prefab_item_u* junction(const vec3_t& first_node, int16_t y_rotation) {
        auto* prefab = append<prefab_item_u>(KDOP_ITEM_PREFAB);
        if (!prefab)
            return nullptr;
        prefab->prefab = PREFAB_T_JUNCTION;
        prefab->y_rotation = y_rotation;
        prefab->map_flags |= PREFAB_TRAFFIC_LIGHTS;
        for (uint32_t d = 0; d < PREFAB_NODES_MAX; ++d) {
            const int16_t rows = d == JUNCTION_BACK_NODE ? JUNCTION_TERRAIN_ROWS : 0;
            prefab->node_terrain[d] = rows | PROFILE_FLAT << 8;
            prefab->node_terrain_shader[d] = TERRAIN_MATERIAL;
        }
        node_item_u* first = node_at(first_node);
        if (!first)
            return nullptr;
        prefab->link_nodes(first, nullptr);
        if (prefab->node_count() != 3) {
            fprintf(stderr, "mapwrite: the T junction prefab has no usable descriptor\n");
            ok = false;
        }
        return prefab;
    }
    // The node of the junction at the position (made by the prefab).
    node_item_u* junction_node(const vec3_t& position) {
        node_item_u* node = node_at(position);
        if (node && !node->forward_item.get() && !node->backward_item.get()) {
            fprintf(stderr, "mapwrite: no junction node at %g %g %g\n", position.x, position.y,
                    position.z);
            ok = false;
        }
        return node;
    }

    // A node of the road network with its direction of travel.
    struct way_t {
        vec3_t position;
        vec3_t direction;
    };
    // The kind of roadside a stretch of roads has.
    enum class side_t { city, cross_street, cross_street_end, railing, embankment, country };

    road_item_u* road(node_item_u* start, node_item_u* end, side_t side) {
        auto* road = append<road_item_u>(KDOP_ITEM_ROAD);
        if (!road || !start || !end)
            return nullptr;
        road->look = LOOK_TWO_LANES;
        road->road_shader = ROAD_MATERIAL;
        for (road_side_t* s : {&road->right, &road->left}) {
            s->terrain_shader = TERRAIN_MATERIAL;
            s->terrain_profile = PROFILE_FLAT;
        }
        switch (side) {
        case side_t::cross_street:
        case side_t::cross_street_end:
            for (road_side_t* s : {&road->right, &road->left}) {
                s->quad_count = side == side_t::cross_street ? CROSS_STREET_QUADS : 0;
                s->terrain_profile = PROFILE_TOWN_SQUARE;
            }
            [[fallthrough]];
        case side_t::city:
            if (side == side_t::city)
                road->right.terrain_profile = PROFILE_TOWN_SIDE;
            road->map_flags |= ROAD_CITY | ROAD_NO_RANDOM_SIGN;
            road->right.sidewalk = SIDEWALK_MATERIAL;
            road->left.sidewalk = SIDEWALK_MATERIAL;
            break;
        case side_t::railing:
            // On the outer side of the loop; the stop stands on the inner side.
            road->left.railing = RAILING_DEMO;
            road->left.railing_offset = RAILING_OFFSET_CM;
            road->right.vegetation = VEGETATION_VERGE;
            road->left.vegetation = VEGETATION_VERGE;
            road->right.quad_count = TOWN_SIDE_QUADS;
            road->right.terrain_profile = PROFILE_TOWN_SIDE;
            break;
        case side_t::embankment:
            // The old road along the embankment, on its outer side, is cracked.
            road->map_flags |= ROAD_CRACKS;
            road->left.terrain_profile = PROFILE_EMBANKMENT;
            road->right.vegetation = VEGETATION_VERGE;
            road->right.quad_count = TOWN_SIDE_QUADS;
            road->right.terrain_profile = PROFILE_TOWN_SIDE;
            break;
        case side_t::country:
            // The rounded corners turn right: a short strip on their inner side.
            road->right.quad_count = CORNER_INNER_QUADS;
            road->right.terrain_profile = PROFILE_TOWN_SIDE;
            road->left.vegetation = VEGETATION_VERGE;
            break;
        }
        road->link_nodes(start, end);
        roads.push_back(road);
        return road;
    }

    // A chain of roads through the ways; the first and last node may be junction nodes (given),
    // the others are made at the ways' positions with the ways' directions.
    void chain(node_item_u* first, const std::vector<way_t>& ways, node_item_u* last,
               side_t side) {
        node_item_u* previous = first;
        for (size_t i = 0; i < ways.size(); ++i) {
            node_item_u* node = node_at(ways[i].position);
            if (!node)
                return;
            fixed.push_back({node, ways[i].direction});
            if (previous)
                road(previous, node, side);
            previous = node;
        }
        if (last)
            road(previous, last, side);
    }

    void place_roads() {
        if (!t1 || !t2)
            return;
        const vec3_t east = {1, 0, 0}, west = {-1, 0, 0}, south = {0, 0, 1}, north = {0, 0, -1};
        node_item_u* t1_west = junction_node({-JUNCTION_HALF, 0, -150});
        node_item_u* t1_east = junction_node({JUNCTION_HALF, 0, -150});
        node_item_u* t1_stem = junction_node({0, 0, -150 + JUNCTION_HALF});
        node_item_u* t2_east = junction_node({JUNCTION_HALF, 0, 150});
        node_item_u* t2_west = junction_node({-JUNCTION_HALF, 0, 150});
        node_item_u* t2_stem = junction_node({0, 0, 150 - JUNCTION_HALF});
        if (!ok)
            return;
        // One chain: the north edge east of T1, the north-east corner, the east edge with its
        // railing, the south-east corner and the south edge up to T2.
        chain(t1_east, {{{100, 0, -150}, east}, {{195, 0, -150}, east}}, nullptr, side_t::city);
        node_item_u* ne = node_at({195, 0, -150});
        chain(ne, {{{225, 0, -120}, south}}, nullptr, side_t::country);
        node_item_u* e0 = node_at({225, 0, -120});
        chain(e0, {{{225, 0, -40}, south}, {{225, 0, 40}, south}, {{225, 0, 120}, south}},
              nullptr, side_t::railing);
        node_item_u* e3 = node_at({225, 0, 120});
        chain(e3, {{{195, 0, 150}, west}}, nullptr, side_t::country);
        node_item_u* se = node_at({195, 0, 150});
        chain(se, {{{100, 0, 150}, west}}, t2_east, side_t::city);
        // The next chain: the south edge west of T2, the south-west corner, the west edge on its
        // embankment, the north-west corner and the north edge up to T1.
        chain(t2_west, {{{-100, 0, 150}, west}, {{-195, 0, 150}, west}}, nullptr, side_t::city);
        node_item_u* sw = node_at({-195, 0, 150});
        chain(sw, {{{-225, 0, 120}, north}}, nullptr, side_t::country);
        node_item_u* w0 = node_at({-225, 0, 120});
        chain(w0, {{{-225, 0, 40}, north}, {{-225, 0, -40}, north}, {{-225, 0, -120}, north}},
              nullptr, side_t::embankment);
        node_item_u* w3 = node_at({-225, 0, -120});
        chain(w3, {{{-195, 0, -150}, east}}, nullptr, side_t::country);
        node_item_u* nw = node_at({-195, 0, -150});
        chain(nw, {{{-100, 0, -150}, east}}, t1_west, side_t::city);
        // The cross street from T1's stem to T2's stem.
        const vec3_t strips_from = {0, 0, -CROSS_STREET_STRIPS_FROM},
                     strips_to = {0, 0, CROSS_STREET_STRIPS_FROM};
        chain(t1_stem, {{strips_from, south}}, nullptr, side_t::cross_street_end);
        chain(node_at(strips_from), {{{0, 0, 0}, south}, {strips_to, south}}, nullptr,
              side_t::cross_street);
        chain(node_at(strips_to), {}, t2_stem, side_t::cross_street_end);
        if (!ok)
            return;

        // Linking smooths the directions of plain nodes; the town's are fixed. The lengths
        // follow the fixed directions.
        for (const fixed_t& f : fixed)
            f.node->direction = f.direction;
        place_signs();
        world->number_items_and_nodes();
        for (road_item_u* r : roads)
            fit_road(r);
        for (prefab_item_u* t : {t1, t2}) {
            t->rebuild();
            t->bounds = kdop_empty();
            for (uint32_t i = 0; i < t->node_count(); ++i)
                if (node_item_u* n = t->get_node(i))
                    kdop_grow(t->bounds, n->position);
            kdop_widen(t->bounds, JUNCTION_REACH);
        }
    }

    // The road's length from its curve, and bounds around the curve wide enough for its
    // carriageways, sidewalks and terrain strips (the geometry is built by the game).
    static void fit_road(road_item_u* road) {
        vec3_t s, st, e, et;
        if (!road->curve(s, st, e, et))
            return;
        road->length = curve_length(road->end_node->direction, road->start_node->direction, s, e);
        road->curve(s, st, e, et);
        road->bounds = kdop_empty();
        for (uint32_t i = 0; i <= CURVE_SAMPLES; ++i) {
            vec3_t point;
            bezier_eval(s, st, e, et, float(i) / CURVE_SAMPLES, &point, nullptr);
            kdop_grow(road->bounds, point);
        }
        kdop_widen(road->bounds, road->right.quad_count == CROSS_STREET_QUADS
                                     ? TOWN_SQUARE_REACH
                                     : ROAD_REACH);
    }

    // Street signs with overlays at the town's corners: each names its street on board 0 and
    // shows an arrow. One before each junction on the loop and one on the cross street.
    void place_signs() {
        unit_t* main_street = unit_find_by_name("road.main");
        unit_t* ring = unit_find_by_name("road.ring");
        if (!main_street || !ring) {
            fprintf(stderr, "mapwrite: the road names road.main and road.ring are missing\n");
            ok = false;
            return;
        }
        const struct {
            vec3_t start; // the start node of the road that carries the sign
            unit_t* name;
            uint32_t arrow; // 1 left, 2 right, 3 straight
        } placed[] = {
            {{-100, 0, -150}, ring, 2},
            {{100, 0, 150}, ring, 2},
            {{0, 0, 0}, main_street, 3},
            {{225, 0, -40}, ring, 3},
        };
        for (const auto& p : placed) {
            road_item_u* carrier = nullptr;
            for (road_item_u* r : roads)
                if (r->start_node.get() && r->start_node->position.x == p.start.x &&
                    r->start_node->position.z == p.start.z)
                    carrier = r;
            if (!carrier) {
                fprintf(stderr, "mapwrite: no road starts at %g %g\n", p.start.x, p.start.z);
                ok = false;
                continue;
            }
            auto* sign = static_cast<sign_item_u*>(create_unit_default(&sign_item_u::descriptor));
            if (!sign) {
                ok = false;
                return;
            }
            sign->model = SIGN_STREET;
            sign->side_offset = 7.0f;
            sign->position_coef = 0.8f;
            sign->flags = SIGN_FOLLOW_ROAD | p.arrow;
            sign->board_roads[0] = static_cast<road_data_u*>(p.name);
            carrier->signs.prepend_move(carrier->signs.count(), owner_ptr_t<sign_item_u>(sign));
        }
    }

    // Three stops on the right lane, in driving order: on the north edge east of T1, on the
    // east edge, and on the south edge west of T2. Each node stands where the bus stops, its
    // direction across the road from the shelter's side (the direction of travel turned a
    // quarter turn left): a mission turns the node's orientation a quarter turn right to place
    // the bus along the lane.
    void place_stops() {
        const struct {
            vec3_t position;
            vec3_t direction;
        } stops[3] = {
            {{60, 0, -147.75f}, {0, 0, -1}},
            {{222.75f, 0, 0}, {1, 0, 0}},
            {{-60, 0, 147.75f}, {0, 0, 1}},
        };
        for (uint32_t i = 0; i < 3; ++i) {
            auto* stop = append<bus_stop_item_u>(KDOP_ITEM_BUS_STOP);
            node_item_u* node = node_at(stops[i].position);
            if (!stop || !node)
                return;
            stop->model_index = BUS_STOP_SHELTER;
            stop->uid = STOP_UIDS[i];
            stop->link_nodes(node, nullptr);
            node->direction = stops[i].direction;
            set_bounds_around(stop, node->position, BUS_STOP_BOUNDS);
        }
    }

    // The checkpoint gates, standing as stops of their own look.
    void place_checkpoints() {
        for (const auto& c : CHECKPOINTS) {
            auto* stop = append<bus_stop_item_u>(KDOP_ITEM_BUS_STOP);
            node_item_u* node = node_at(c.position);
            if (!stop || !node)
                return;
            stop->model_index = BUS_STOP_CHECKPOINT;
            stop->uid = c.uid;
            stop->link_nodes(node, nullptr);
            node->direction = c.direction;
            set_bounds_around(stop, node->position, BUS_STOP_BOUNDS);
        }
    }

    // The helicopter's quest point: a node at each point of the path, each pointing to the next
    // (the last along the one before it).
    void place_heli_path() {
        auto* mission = unit_find_by_name(string(HELI_MISSION));
        auto* quest = append<quest_point_item_u>(KDOP_ITEM_QUEST_POINT);
        node_item_u* first = node_at(HELI_PATH[0]);
        if (!mission || !quest || !first) {
            fprintf(stderr, "mapwrite: the quest point of %s cannot be placed\n", HELI_MISSION);
            ok = false;
            return;
        }
        quest->mission = mission;
        quest->link_nodes(first, nullptr);
        const uint32_t n = uint32_t(std::size(HELI_PATH));
        while (quest->nodes.count() < n && ok) {
            const uint32_t before = quest->nodes.count();
            append_quest_node(quest, nullptr);
            if (quest->nodes.count() == before) {
                fprintf(stderr, "mapwrite: cannot add a node to the quest point\n");
                ok = false;
            }
        }
        for (uint32_t i = 0; ok && i < n; ++i) {
            node_item_u* node = quest->nodes[i].get();
            const vec3_t& from = HELI_PATH[i == n - 1 ? i - 1 : i];
            const vec3_t& to = HELI_PATH[i == n - 1 ? i : i + 1];
            vec3_t along = {to.x - from.x, to.y - from.y, to.z - from.z};
            if (!node || !vec3_normalize_safe(along)) {
                ok = false;
                return;
            }
            node->position = HELI_PATH[i];
            node->direction = along;
        }
        quest->rebuild();
    }

    // Rows of buildings 20 m off the road's centre line on both sides of the north and south
    // edges and of the cross street. A row runs between two nodes of its own, along the road.
    void place_buildings() {
        const struct {
            vec3_t from, to;
        } rows[] = {
            {{-190, 0, -172}, {-30, 0, -172}}, {{30, 0, -172}, {190, 0, -172}},
            {{-190, 0, -128}, {-30, 0, -128}}, {{30, 0, -128}, {190, 0, -128}},
            {{190, 0, 172}, {30, 0, 172}},     {{-30, 0, 172}, {-190, 0, 172}},
            {{190, 0, 128}, {30, 0, 128}},     {{-30, 0, 128}, {-190, 0, 128}},
            {{20, 0, -110}, {20, 0, 110}},     {{-20, 0, 110}, {-20, 0, -110}},
        };
        uint32_t seed = 1;
        for (const auto& r : rows) {
            auto* row = append<buildings_item_u>(KDOP_ITEM_BUILDINGS);
            node_item_u* a = node_at(r.from);
            node_item_u* b = node_at(r.to);
            if (!row || !a || !b)
                return;
            vec3_t along = {r.to.x - r.from.x, 0, r.to.z - r.from.z};
            const float length = std::sqrt(along.x * along.x + along.z * along.z);
            along = {along.x / length, 0, along.z / length};
            row->scheme = SCHEME_TOWN;
            row->seed = seed++;
            row->link_nodes(a, b);
            a->direction = along;
            b->direction = along;
            row->length = curve_length(b->direction, a->direction, a->position, b->position);
            row->compute_layout();
            grow_bounds(row, r.from, r.to, 15.0f);
        }
    }

    // Trees along the east and west edges, outside the verge, and a kiosk by the first stop.
    void place_trees() {
        for (float z = -100; z <= 100; z += 25) {
            tree({240, 0, z}, z * 7);
            tree({-242, 0, z + 12}, z * 11);
        }
        auto* kiosk = append<model_item_u>(KDOP_ITEM_MODEL);
        node_item_u* node = node_at({70, 0, -139});
        if (!kiosk || !node)
            return;
        kiosk->model_index = MODEL_KIOSK;
        kiosk->link_nodes(node, nullptr);
        set_bounds_around(kiosk, node->position, 4);
    }
    void tree(const vec3_t& at, float yaw) {
        auto* tree = append<model_item_u>(KDOP_ITEM_MODEL);
        node_item_u* node = node_at(at);
        if (!tree || !node)
            return;
        tree->model_index = MODEL_TREE;
        tree->rotation = {std::fmod(yaw, 360.0f), 0, 0};
        tree->link_nodes(node, nullptr);
        set_bounds_around(tree, node->position, 8);
    }

    // The animated strip swinging in the town square beside the cross street, over two nodes.
    void place_mover() {
        auto* mover = append<mover_item_u>(KDOP_ITEM_MOVER);
        node_item_u* node = node_at({40, 0, -40});
        if (!mover || !node)
            return;
        mover->mover_index = MOVER_STRIP;
        mover->speed = 2.0f;
        mover->end_wait = 1.0f;
        mover->map_flags = MOVER_BOUNCE | MOVER_FOLLOW_DIR;
        mover->link_nodes(node, nullptr);
        for (uint32_t i = 1; i < mover->nodes.count(); ++i)
            if (node_item_u* n = mover->nodes[i].get())
                n->position = {40, 0, 40};
        if (mover->lengths.count())
            mover->lengths[0] = 80.0f;
        mover->bounds = kdop_empty();
        grow_bounds(mover, {40, 0, -40}, {40, 0, 40}, 5.0f);
    }

    // The town over the whole loop, with its shadow map (city.demo).
    void place_city_area() {
        auto* town = append<city_item_u>(KDOP_ITEM_CITY);
        node_item_u* node = node_at({0, 0, 0.5f});
        auto* city = static_cast<city_data_u*>(unit_find_by_name("city.demo"));
        if (!town || !node || !city) {
            fprintf(stderr, "mapwrite: the city area or city.demo is missing\n");
            ok = false;
            return;
        }
        town->width = 500;
        town->depth = 360;
        town->city = city;
        town->link_nodes(node, nullptr);
        town->rebuild();
    }

    // The fields the editor's save derives from the road network, derived by the same rules, so
    // that the city opened in the editor and saved unchanged is the same map body.
    //
    // Chain ids: roads joined end to end (a road's start node arriving from the one before it,
    // its end node leaving into the one after it) share one number; the first chain in map
    // order is 100000, each new one the next number. A junction ends a chain.
    void assign_road_chains() {
        for (road_item_u* road : roads)
            road->road_index = -1;
        int32_t number = ROAD_CHAIN_FIRST;
        std::vector<road_item_u*> pending;
        for (road_item_u* first : roads) {
            if (first->road_index != -1)
                continue;
            first->road_index = number;
            pending.push_back(first);
            while (!pending.empty()) {
                road_item_u* road = pending.back();
                pending.pop_back();
                kdop_item_u* joined[2] = {road->start_node->backward_item.get(),
                                          road->end_node->forward_item.get()};
                for (kdop_item_u* item : joined)
                    if (auto* next = live_as<road_item_u>(item); next && next->road_index == -1) {
                        next->road_index = number;
                        pending.push_back(next);
                    }
            }
            ++number;
        }
    }
    // A node inside a city item's rectangle (its node the centre, width along x, depth along z,
    // edges included) is in a city area; a road or junction with such a node touches one.
    void mark_city_areas() {
        std::vector<const city_item_u*> cities;
        for (const owner_ptr_t<kdop_item_u>& held : world->items)
            if (auto* city = live_as<city_item_u>(held.get()); city && city->city.get())
                cities.push_back(city);
        for (const owner_ptr_t<node_item_u>& held : world->nodes) {
            node_item_u* node = held.get();
            node->node_flags &= ~NODE_IN_CITY;
            for (const city_item_u* city : cities) {
                const vec3_t c = city->centre();
                const vec3_t& p = node->position;
                if (p.x >= c.x - city->width * 0.5f && p.x <= c.x + city->width * 0.5f &&
                    p.z >= c.z - city->depth * 0.5f && p.z <= c.z + city->depth * 0.5f)
                    node->node_flags |= NODE_IN_CITY;
            }
        }
        for (const owner_ptr_t<kdop_item_u>& held : world->items) {
            kdop_item_u* item = held.get();
            const uint32_t bit = item->type_id() == KDOP_ITEM_ROAD     ? ROAD_IN_CITY
                                 : item->type_id() == KDOP_ITEM_PREFAB ? PREFAB_IN_CITY
                                                                       : 0;
            item->map_flags &= ~bit;
            for (uint32_t slot = 0; bit && slot < item->node_count(); ++slot)
                if (node_item_u* node = item->get_node(slot);
                    node && (node->node_flags & NODE_IN_CITY))
                    item->map_flags |= bit;
        }
    }
    // Both nodes of a no-traffic road carry the no-traffic mark, and no other node does.
    void mark_no_traffic_nodes() {
        for (const owner_ptr_t<node_item_u>& held : world->nodes)
            held->node_flags &= ~NODE_NO_TRAFFIC;
        for (road_item_u* road : roads)
            if (road->map_flags & ROAD_NO_TRAFFIC) {
                road->start_node->node_flags |= NODE_NO_TRAFFIC;
                road->end_node->node_flags |= NODE_NO_TRAFFIC;
            }
    }

    static void grow_bounds(kdop_item_u* item, const vec3_t& a, const vec3_t& b, float margin) {
        kdop_grow(item->bounds, a);
        kdop_grow(item->bounds, b);
        kdop_widen(item->bounds, margin);
    }

    struct fixed_t {
        node_item_u* node;
        vec3_t direction;
    };

    base_ctrl_u* world;
    bool quest_points;
    prefab_item_u* t1 = nullptr;
    prefab_item_u* t2 = nullptr;
    std::vector<road_item_u*> roads;
    std::vector<fixed_t> fixed;
    bool ok = true;
};

// ---- the map image --------------------------------------------------------------------------

// The map image: MAP_IMAGE_SIDE pixels square, one pixel a metre, centred on the town's centre
// (the origin) with north (-z) up, so that a point (x, z) lies at pixel (x + 256, z + 256)
// from the top left. The mission selection places its markers in 1/1024 of the image, 2 units
// a pixel. A power-of-two texture, opaque.
constexpr long MAP_IMAGE_SIDE = 512;
constexpr float MAP_METRES_PER_PIXEL = 1.0f;
constexpr float MAP_LEFT = -0.5f * MAP_IMAGE_SIDE * MAP_METRES_PER_PIXEL;
constexpr float MAP_TOP = MAP_LEFT;
// Half the drawn width of a road and of a junction's arms: the carriageway with its kerbs.
constexpr float MAP_ROAD_HALF_WIDTH = 5.0f;
constexpr float MAP_STOP_RADIUS = 4.0f;
// Metres between two points of a road's curve.
constexpr float MAP_CURVE_STEP = 1.0f;
constexpr unsigned char MAP_GROUND[4] = {24, 36, 44, 255};
constexpr unsigned char MAP_ROAD[4] = {214, 214, 200, 255};
constexpr unsigned char MAP_STOP[4] = {64, 160, 255, 255};

// Paints every pixel whose centre lies within radius metres of the segment a-b (x and z).
void paint_capsule(tools::canvas_t& c, const vec3_t& a, const vec3_t& b, float radius,
                   const unsigned char* colour) {
    const float ax = (a.x - MAP_LEFT) / MAP_METRES_PER_PIXEL,
                ay = (a.z - MAP_TOP) / MAP_METRES_PER_PIXEL;
    const float bx = (b.x - MAP_LEFT) / MAP_METRES_PER_PIXEL,
                by = (b.z - MAP_TOP) / MAP_METRES_PER_PIXEL;
    const float r = radius / MAP_METRES_PER_PIXEL;
    const long left = std::max(0L, long(std::floor(std::min(ax, bx) - r)));
    const long right = std::min(c.width - 1, long(std::ceil(std::max(ax, bx) + r)));
    const long top = std::max(0L, long(std::floor(std::min(ay, by) - r)));
    const long bottom = std::min(c.height - 1, long(std::ceil(std::max(ay, by) + r)));
    const float dx = bx - ax, dy = by - ay;
    const float length2 = dx * dx + dy * dy;
    for (long y = top; y <= bottom; ++y)
        for (long x = left; x <= right; ++x) {
            const float px = float(x) + 0.5f - ax, py = float(y) + 0.5f - ay;
            const float t =
                length2 > 0.0f ? std::clamp((px * dx + py * dy) / length2, 0.0f, 1.0f) : 0.0f;
            const float ex = px - t * dx, ey = py - t * dy;
            if (ex * ex + ey * ey <= r * r)
                std::copy(colour, colour + 4, &c.rgba[size_t(y * c.width + x) * 4]);
        }
}

// The city's roads (along their curves), its junctions (from the middle of their nodes to each
// node) and its bus stops on the ground colour.
tools::canvas_t draw_map(base_ctrl_u* world) {
    tools::canvas_t c{MAP_IMAGE_SIDE, MAP_IMAGE_SIDE, {}};
    c.rgba.resize(size_t(c.width * c.height) * 4);
    for (size_t p = 0; p < c.rgba.size(); p += 4)
        std::copy(MAP_GROUND, MAP_GROUND + 4, &c.rgba[p]);
    std::vector<vec3_t> stops;
    for (uint32_t i = 0; i < world->items.count(); ++i) {
        kdop_item_u* item = world->items[i].get();
        if (!item)
            continue;
        if (item->type_id() == KDOP_ITEM_ROAD) {
            vec3_t s, st, e, et;
            auto* road = static_cast<road_item_u*>(item);
            if (!road->curve(s, st, e, et))
                continue;
            const uint32_t steps = std::max(1u, uint32_t(std::ceil(road->length / MAP_CURVE_STEP)));
            vec3_t previous = s;
            for (uint32_t k = 1; k <= steps; ++k) {
                vec3_t point;
                bezier_eval(s, st, e, et, float(k) / float(steps), &point, nullptr);
                paint_capsule(c, previous, point, MAP_ROAD_HALF_WIDTH, MAP_ROAD);
                previous = point;
            }
        } else if (item->type_id() == KDOP_ITEM_PREFAB) {
            std::vector<vec3_t> nodes;
            vec3_t middle = {0, 0, 0};
            for (uint32_t n = 0; n < item->node_count(); ++n)
                if (node_item_u* node = item->get_node(n)) {
                    nodes.push_back(node->position);
                    middle = {middle.x + node->position.x, 0, middle.z + node->position.z};
                }
            if (nodes.empty())
                continue;
            middle = {middle.x / float(nodes.size()), 0, middle.z / float(nodes.size())};
            for (const vec3_t& n : nodes)
                paint_capsule(c, middle, n, MAP_ROAD_HALF_WIDTH, MAP_ROAD);
        } else if (item->type_id() == KDOP_ITEM_BUS_STOP) {
            // The bus stops; the checkpoint gates belong to one mission only.
            node_item_u* node = item->get_node(0);
            if (node && static_cast<bus_stop_item_u*>(item)->model_index != BUS_STOP_CHECKPOINT)
                stops.push_back(node->position);
        }
    }
    for (const vec3_t& s : stops)
        paint_capsule(c, s, s, MAP_STOP_RADIUS, MAP_STOP);
    return c;
}

} // namespace

int main(int argc, char** argv) {
    const bool menu = argc > 1 && std::strcmp(argv[1], "--menu") == 0;
    if (menu) {
        --argc;
        ++argv;
    }
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: mapwrite [--menu] <data folder> <output.mbd> [<map.tga>]\n");
        return 1;
    }
    const std::filesystem::path output = std::filesystem::absolute(argv[2]);
    const std::string out_folder = output.parent_path().string();
    const std::string out_name = "/out/" + output.filename().string();

    report_t report;
    fs_create_devices();
    fs_device_t* data = ufs_mount(true, argv[1], FS_TYPE_HOST_DIR, "", 0);
    fs_device_t* out = ufs_mount(false, out_folder.c_str(), FS_TYPE_HOST_DIR, "/out", 1);
    int result = 0;
    if (!data || !out) {
        fprintf(stderr, "mapwrite: cannot mount %s or %s\n", argv[1], out_folder.c_str());
        result = 2;
    } else {
        vprocess_pool_init();
        sys_init();
        memory_server_start();
        resource_unit_tie_t::install();
        {
            unit_bank_t bank;
            world_register_game_data_types(&bank);
            sign_register_types(&bank);
            unit_system_t units{&bank};
            set_default_unit_system(&units);
            model_classes_apply(0);
            model_object_classes_apply(0);
            {
                owner_ptr_t<map_ctrl_u> world(
                    static_cast<map_ctrl_u*>(units.create_unit(&map_ctrl_u::descriptor)));
                world->holds_noise_tables = noise_tables_acquire();
                // The definitions alone: the tool draws nothing, so it needs no effects.
                world->resource_server = static_cast<resource_server_u*>(
                    units.create_unit(&resource_server_u::descriptor));
                // The quest points name their missions, which the tool has only as names.
                std::vector<owner_ptr_t<unit_base_t>> missions;
                if (!menu)
                    missions = demo_mission_stand_ins(&units);
                city_builder_t city(world.get(), !menu);
                const bool built = world->resource_server.get() && city.build();
                if (!built || report.errors) {
                    fprintf(stderr, "mapwrite: the demo city could not be built\n");
                    result = 2;
                } else if (!save_map_file(world.get(), string(out_name.c_str()))) {
                    fprintf(stderr, "mapwrite: cannot write %s\n", argv[2]);
                    result = 2;
                } else if (argc == 4) {
                    std::string error;
                    if (!tools::replace_file(argv[3], tools::tga_bytes(draw_map(world.get()), 4),
                                             error)) {
                        fprintf(stderr, "mapwrite: cannot write %s\n", error.c_str());
                        result = 2;
                    }
                }
            }
            unit_flush_deferred_destroy();
            model_object_classes_apply(1);
            model_classes_apply(1);
            mm_flush_unused(nullptr);
            unit_flush_deferred_destroy();
            set_default_unit_system(nullptr);
        }
        vprocess_stop_all();
        vprocess_run();
        sys_shutdown();
        unit_resource_tie_delete();
    }
    if (out) {
        ufs_get_device()->unmount(out);
        delete out;
    }
    if (data) {
        ufs_get_device()->unmount(data);
        delete data;
    }
    fs_destroy_devices();
    return result;
}
