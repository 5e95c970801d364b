/*
 * Turns a world's items and nodes into a map file and back, appending on load to whatever the
 * world already holds. Items are made through a table from type id to unit class, which is filled
 * on the first request for an item. Item records vary in length, so the node records are found
 * only by where the items end; loading therefore compares the bytes left with the counts both
 * before and after reading the items. Saving by path and backing up write a replacement file first
 * and commit it afterwards.
 */
#include "world/map_file.h"

#include "kernel/math/data_number.h"
#include "kernel/msg.h"
#include "ufs/ufs.h"
#include "units/unit_system.h"
#include "world/base_ctrl.h"
#include "world/items/area_items.h"
#include "world/items/buildings_item.h"
#include "world/items/bus_stop_item.h"
#include "world/items/mission_items.h"
#include "world/items/model_items.h"
#include "world/items/mover_items.h"
#include "world/items/node_item.h"
#include "world/items/prefab_item.h"
#include "world/items/record_fields.h"
#include "world/items/road_item.h"

#include <cstring>

namespace kelvo {
namespace {

// The least bytes of an item record (type id and base record), of a node record and of the map
// vector: what a count read from a file must leave room for.
constexpr uint64_t ITEM_RECORD_LEAST = sizeof(uint32_t) + KDOP_ITEM_RECORD_SIZE;
constexpr uint64_t MAP_VECTOR_SIZE = sizeof(vec3_t);
// load_map adds this size to byte counts that must match the file exactly, so a vec3_t of any
// other size has to fail the build.
static_assert(MAP_VECTOR_SIZE == 12);

// Indexed directly by type id, hence the extra slot for KDOP_ITEM_TYPE_MAX itself. A null slot is
// an id without a class.
const unit_descriptor_t* g_item_classes[KDOP_ITEM_TYPE_MAX + 1] = {};

void report_save(bool saved) {
    if (saved)
        msg_info("Map successfuly saved ....");
    else
        msg_error("IO error during map save - map is NOT saved.");
}

// Bounds have five axes: x, y, z and two diagonals, half the sum and half the difference of x and
// z. An offset of (10, 0, 4) moves them by 10, 0, 4, 7 and 3.
void move_bounds(kdop_t& bounds, const vec3_t& o) {
    const float shift[5] = {o.x, o.y, o.z, (o.x + o.z) / 2, (o.x - o.z) / 2};
    for (uint32_t i = 0; i < 5; ++i) {
        bounds.min[i] += shift[i];
        bounds.max[i] += shift[i];
    }
}

// The path with its extension (after the last '.' of the last component) replaced by ".bak".
bool backup_path(const string& path, string_local_t<FS_PATH_MAX>& out) {
    const char* text = path.c_str();
    const char* slash = std::strrchr(text, '/');
    const char* dot = std::strrchr(text, '.');
    // A dot before the last slash belongs to a folder: "a.b/city" keeps its whole length and gives
    // "a.b/city.bak", while "a.b/city.mbd" is cut at its second dot.
    const size_t stem = dot && (!slash || dot > slash) ? size_t(dot - text) : std::strlen(text);
    return out.format("%.*s.bak", int(stem), text);
}

// Whether the editor's magic stands at offset.
bool editor_trailer_at(file_t* file, uint64_t offset) {
    char magic[MAP_EDITOR_MAGIC_SIZE];
    // The comparison waits for a full read, as the buffer starts uninitialised.
    return file->read_at(magic, sizeof magic, offset) &&
           std::memcmp(magic, MAP_EDITOR_MAGIC, sizeof magic) == 0;
}

} // namespace

// Every write is attempted even after one failed.
bool write_map_body(base_ctrl_u* world, file_t* file) {
    // Records refer to each other by map index, so the numbering must be settled before the first
    // one is written.
    world->number_items_and_nodes();
    bool ok = write_record_field(file, MAP_VERSION);
    // The call stands left of && here and below: with ok on the left, one failure would
    // short-circuit the writes after it.
    ok = write_record_field(file, world->nodes.count()) && ok;
    ok = write_record_field(file, world->items.count()) && ok;
    // A slot left empty by a failed load has no record: the map would not read back.
    for (const owner_ptr_t<kdop_item_u>& item : world->items)
        ok = (item.get() && item->save(file)) && ok;
    for (const owner_ptr_t<node_item_u>& node : world->nodes)
        ok = (node.get() && node->save(file)) && ok;
    return write_record_field(file, world->map_vector) && ok;
}

bool register_item_class(int32_t type_id, const unit_descriptor_t* descriptor) {
    if (!kdop_item_type_info(type_id))
        return false;
    // Registering an id again replaces its class; a null descriptor leaves it without one.
    g_item_classes[type_id] = descriptor;
    return true;
}

// A new family of items must be added here, or its ids keep a null slot and create_new_item
// refuses them.
void world_register_item_classes() {
    register_area_item_classes();
    register_buildings_item_classes();
    register_mover_item_classes();
    register_road_item_classes();
    register_model_item_classes();
    register_mission_item_classes();
    register_prefab_item_classes();
    register_bus_stop_item_classes();
}

kdop_item_u* create_new_item(int32_t type_id) {
    // The static's initialiser runs once, on the first call; the comma expression turns the void
    // call into a value.
    static const bool registered = (world_register_item_classes(), true);
    (void)registered;
    const unit_descriptor_t* d = kdop_item_type_info(type_id) ? g_item_classes[type_id] : nullptr;
    unit_system_t* system = get_default_unit_system();
    if (!d || !system) {
        msg_error("Unsupported item type !");
        return nullptr;
    }
    // The cast relies on each registered class deriving from kdop_item_u.
    return static_cast<kdop_item_u*>(system->create_unit(d));
}

bool save_map(base_ctrl_u* world, file_t* file, const void* trailer, size_t trailer_size) {
    bool saved = write_map_body(world, file);
    if (trailer && trailer_size)
        saved = file->write(trailer, trailer_size) && saved;
    report_save(saved);
    return saved;
}

bool save_map_file(base_ctrl_u* world, const string& path) {
    file_t* file = fs_create_replacement(path);
    const bool written = file && write_map_body(world, file);
    // The commit is called whenever a replacement exists, also after a failed body, which written
    // tells it.
    const bool saved = file && fs_commit_replacement(file, path, written);
    report_save(saved);
    return saved;
}

bool backup_map(const string& path) {
    if (!fs_file_exists(path))
        return true;
    string_local_t<FS_PATH_MAX> bak;
    bool copied = false;
    if (backup_path(path, bak)) {
        auto_ptr_t<file_t> source(fs_open(path));
        file_t* copy = source ? fs_create_replacement(bak) : nullptr;
        const bool written = copy && fs_copy(copy, source.get());
        copied = copy && fs_commit_replacement(copy, bak, written);
    }
    if (!copied)
        msg_warning("[game] Unable to back up the map %s.", path.c_str());
    return copied;
}

bool load_map(base_ctrl_u* world, file_t* file, const vec3_t& offset) {
    uint32_t version = 0;
    if (!read_record_field(file, version) || version != MAP_VERSION) {
        msg_error("Incorrect map version.");
        return false;
    }
    uint32_t node_count = 0, item_count = 0;
    if (!read_record_field(file, node_count) || !read_record_field(file, item_count))
        return false;
    // Indices in the file start at 0, so these counts are what shifts them: with 100 nodes
    // present, the file's node 5 becomes 105. Items are given the node base and nodes the item
    // base, because each refers to the other array.
    const uint32_t node_base = world->nodes.count();
    const uint32_t item_base = world->items.count();

    // Every record needs its least bytes: counts the rest of the file cannot hold are refused
    // before any room is taken for them. Map indices are 24-bit.
    const uint64_t size = file->get_size();
    const uint64_t left = size > file->position ? size - file->position : 0;
    const uint64_t least = uint64_t(node_count) * NODE_RECORD_SIZE +
                           uint64_t(item_count) * ITEM_RECORD_LEAST + MAP_VECTOR_SIZE;
    // The totals may reach MAP_INDEX_NONE but not pass it, so the highest index used is one below
    // that reserved value. The sums are made in 64 bits and cannot wrap.
    if (least > left || uint64_t(node_base) + node_count > MAP_INDEX_NONE ||
        uint64_t(item_base) + item_count > MAP_INDEX_NONE) {
        msg_error("[game] The map's counts (%u nodes, %u items) do not fit its file.", node_count,
                  item_count);
        return false;
    }
    if (!world->nodes.grow_by(node_count))
        return false;
    if (!world->items.grow_by(item_count)) {
        // The nodes have already grown; cutting them back leaves the world as it was found.
        world->nodes.resize(node_base);
        return false;
    }

    for (uint32_t j = 0; j < item_count; ++j) {
        const uint32_t index = item_base + j;
        uint32_t type = 0;
        if (!read_record_field(file, type)) {
            msg_error("[game] Map item %u is cut short.", index);
            return false;
        }
        kdop_item_u* item = create_new_item(int32_t(type));
        // Only an item's class knows the length of its record, so an unsupported type cannot be
        // skipped.
        if (!item)
            return false;
        // The world owns the item before it loads, so a failed load leaves it in its slot; the
        // slots after it stay empty.
        world->items[index] = item;
        item->set_map_index(index);
        if (!item->load(file, node_base)) {
            msg_error("[game] Map item %u could not be read.", index);
            return false;
        }
        move_bounds(item->bounds, offset);
    }

    // Node records and the map vector have fixed sizes: after the items exactly their bytes are
    // left, or the item count does not match the item records (a misaligned map).
    const uint64_t after_items = size > file->position ? size - file->position : 0;
    const uint64_t tail = uint64_t(node_count) * NODE_RECORD_SIZE + MAP_VECTOR_SIZE;
    // With no nodes the tail is 12 bytes, so either 12 or 40 bytes may follow the items, and 40
    // only with the magic 12 bytes further on.
    if (after_items != tail && !(after_items == tail + MAP_EDITOR_TRAILER_SIZE &&
                                 editor_trailer_at(file, file->position + tail))) {
        msg_error("[game] The map's records do not add up: %llu bytes follow its %u items, where "
                  "its %u nodes and the map vector take %llu.",
                  (unsigned long long)after_items, item_count, node_count,
                  (unsigned long long)tail);
        return false;
    }

    for (uint32_t j = 0; j < node_count; ++j) {
        const uint32_t index = node_base + j;
        // Nothing above fills the node slots directly, so a node found here was made while the
        // items loaded. An empty slot is reported but still gets a node, so that its record is
        // read and the next ones stay aligned.
        if (!world->nodes[index].get()) {
            world->nodes[index] = static_cast<node_item_u*>(
                get_unit_system(world->system_index())->create_unit(&node_item_u::descriptor));
            msg_error("Wrong node %u.", j);
        }
        node_item_u* node = world->nodes[index].get();
        if (!node || !node->load(file, item_base)) {
            msg_error("[game] Map node %u could not be read.", index);
            return false;
        }
        node->position = {node->position.x + offset.x, node->position.y + offset.y,
                          node->position.z + offset.z};
    }

    vec3_t map_vector;
    if (!read_record_field(file, map_vector)) {
        msg_error("[game] The map vector is cut short.");
        return false;
    }
    // The start position places the bus and the editor's start marker, as a node position
    // places its items: the same limits hold.
    if (!data_vector_ok(map_vector, DATA_POSITION_LIMIT, file->name.c_str(), "start position"))
        return false;
    world->map_vector = map_vector;
    msg_info("Map successfully loaded ....");
    // Called only once all items and nodes are read and moved, and only for the items of this
    // load. The trees are built afterwards, from the state the items are left in.
    for (uint32_t j = 0; j < item_count; ++j)
        world->items[item_base + j]->after_map_load();
    world->build_item_trees();
    return true;
}

} // namespace kelvo
