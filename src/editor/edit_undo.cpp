// The undo history: numbered snapshot files in the editor's own temporary folder, undone and
// redone step by step.
//
// A snapshot begins with its u32 kind, followed by the kind's own records (edit_ctrl.h). What
// those records leave out, and undoing needs to give the map back as it was, follows them:
// - kinds 1, 5 and 6: the state of every node the step moves or turns (u32 count; per node:
//   u32 id, position, direction), put back exactly once the step's own records are undone;
// - kind 3: where the deleted items and their nodes stood in the map's arrays and how many
//   nodes each item has (per item: u32 item position, u32 node count; then per item and node:
//   u32 node position), ended by the u32 offset at which this part begins, so that the item
//   records are read knowing their node counts;
// - kind 7: the map body is followed by the items' and then the nodes' ids.
// Every snapshot is read and checked whole against its size before the map changes; a damaged
// one ends its undo step with an error and leaves the map as it was.
#include "editor/edit_ctrl.h"
#include "kernel/math/data_number.h"
#include "kernel/msg.h"
#include "mission/mission.h"
#include "ufs/ufs.h"
#include "units/unit_system.h"
#include "world/items/model_items.h"
#include "world/items/prefab_item.h"
#include "world/items/record_fields.h"
#include "world/map_file.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kelvo {
namespace {

// The folder EDITOR_SNAPSHOT_FORMAT names.
constexpr const char* SNAPSHOT_FOLDER = "/temp";
// An id, link or array position that names nothing.
constexpr uint32_t NO_ID = 0xFFFFFFFF;
// Added to a reference of a snapshot's item or node record, which are written as -1, this base
// lies beyond every array: any other reference fails the record's load.
constexpr uint32_t NO_BASE = 0xFFFFFFFF;
// The least bytes of a deleted item (id, type id, base record) and of a deleted item's node
// (id, two item ids, record), and the size of a node state.
constexpr uint64_t DELETED_ITEM_LEAST = 8 + KDOP_ITEM_RECORD_SIZE;
constexpr uint64_t DELETED_NODE_SIZE = 12 + NODE_RECORD_SIZE;
constexpr uint64_t NODE_STATE_SIZE = 4 + 2 * sizeof(vec3_t);
// Sizes of one kind-1 and one kind-6 entry.
constexpr uint64_t MOVED_NODE_SIZE = sizeof(vec3_t) + 4;
constexpr uint64_t TURNED_NODE_SIZE = 2 * sizeof(vec3_t) + 12;
// Where the two item links lie in a node record.
constexpr uint64_t NODE_RECORD_LINKS = 2 * sizeof(vec3_t);
// The largest model rotation value taken back.
constexpr float ROTATION_LIMIT = 1.0e6f;

using path_t = string_local_t<FS_PATH_MAX>;

bool snapshot_path(uint32_t number, path_t& out) {
    return out.format(EDITOR_SNAPSHOT_FORMAT, EDITOR_SNAPSHOT_NAME, number);
}

void remove_snapshot(uint32_t number) {
    path_t path;
    fs_device_t* ufs = fs_get_device(FS_DEVICE_UFS);
    if (ufs && snapshot_path(number, path))
        ufs->remove(path);
}

// Snapshots are written only into the editor's own temporary folder: without it, nothing.
bool snapshot_folder_mounted() {
    fs_device_t* ufs = fs_get_device(FS_DEVICE_UFS);
    fs_stat_t folder = {};
    return ufs && ufs->stat(string(SNAPSHOT_FOLDER), &folder) && folder.kind == FS_KIND_FOLDER;
}

void drop_steps(array_dyn_t<uint32_t>& steps) {
    for (uint32_t number : steps)
        remove_snapshot(number);
    steps.clear();
}

void push_undo_step(edit_ctrl_u& editor, uint32_t number) {
    if (!editor.undo_steps.prepend_copy(editor.undo_steps.count(), number)) {
        remove_snapshot(number);
        return;
    }
    while (editor.undo_steps.count() > EDITOR_UNDO_LIMIT) {
        remove_snapshot(editor.undo_steps[0]);
        editor.undo_steps.remove(0);
    }
}

// A part of another file read as a whole file of its own: the map reader wants the body to end
// its file, and item records must not read into what follows them.
class file_range_t : public file_t {
  public:
    file_range_t(file_t* whole, uint64_t start, uint64_t size)
        : file_t(string(whole->name.c_str())), whole(whole), start(start), size(size) {}
    fs_request_t* read_request(void* buffer, size_t n, uint64_t offset) override {
        if (offset > size || n > size - offset)
            return nullptr;
        return whole->read_request(buffer, n, start + offset);
    }
    bool poll(fs_request_t* request) override { return whole->poll(request); }
    bool wait(fs_request_t* request) override { return whole->wait(request); }
    bool cancel(fs_request_t* request) override { return whole->cancel(request); }
    void native_path(mstring_t& out) const override { whole->native_path(out); }
    bool stat(fs_stat_t* out) override {
        if (!whole->stat(out))
            return false;
        out->size = size;
        return true;
    }

  private:
    file_t* whole;
    uint64_t start;
    uint64_t size;
};

// ---- Finding items and nodes by id ----

kdop_item_u* item_by_id(edit_ctrl_u& editor, uint32_t id) {
    if (id == NO_ID)
        return nullptr;
    for (const owner_ptr_t<kdop_item_u>& held : editor.items)
        if (kdop_item_u* item = held.get(); item && item->serial == id)
            return item;
    return nullptr;
}

std::unordered_map<uint32_t, node_item_u*> nodes_by_id(edit_ctrl_u& editor) {
    std::unordered_map<uint32_t, node_item_u*> out;
    for (const owner_ptr_t<node_item_u>& held : editor.nodes)
        if (node_item_u* node = held.get())
            out.emplace(node->serial, node);
    return out;
}

std::unordered_map<uint32_t, kdop_item_u*> items_by_id(edit_ctrl_u& editor) {
    std::unordered_map<uint32_t, kdop_item_u*> out;
    for (const owner_ptr_t<kdop_item_u>& held : editor.items)
        if (kdop_item_u* item = held.get())
            out.emplace(item->serial, item);
    return out;
}

template <typename T>
T* find_id(const std::unordered_map<uint32_t, T*>& map, uint32_t id) {
    if (id == NO_ID)
        return nullptr;
    const auto found = map.find(id);
    return found == map.end() ? nullptr : found->second;
}

template <typename T>
uint32_t position_in(const array_dyn_t<owner_ptr_t<T>>& array, const T* unit) {
    for (uint32_t i = 0; i < array.count(); ++i)
        if (array[i].get() == unit)
            return i;
    return NO_ID;
}

uint32_t id_of(const link_ptr_t<kdop_item_u>& link) {
    const kdop_item_u* item = link.get();
    return item ? item->serial : NO_ID;
}

uint32_t prefab_id_of(const link_ptr_t<kdop_item_u>& link) {
    const kdop_item_u* item = link.get();
    return item && item->type_id() == KDOP_ITEM_PREFAB ? item->serial : NO_ID;
}

node_item_u* new_node(edit_ctrl_u& editor) {
    unit_system_t* system = get_unit_system(editor.system_index());
    return system ? static_cast<node_item_u*>(system->create_unit(&node_item_u::descriptor))
                  : nullptr;
}

// A node list without repeats.
class node_set_t {
  public:
    void add(node_item_u* node) {
        if (node && seen.insert(node).second)
            list.push_back(node);
    }
    std::vector<node_item_u*> list;

  private:
    std::unordered_set<node_item_u*> seen;
};

// ---- Writing ----

class snapshot_out_t {
  public:
    explicit snapshot_out_t(file_t* file) : file(file) {}
    template <typename T>
    void put(const T& value) {
        ok = write_record_field(file, value) && ok;
    }
    file_t* file;
    bool ok = true;
};

void put_node_states(snapshot_out_t& out, const std::vector<node_item_u*>& nodes) {
    out.put(uint32_t(nodes.size()));
    for (node_item_u* node : nodes) {
        out.put(node->serial);
        out.put(node->position);
        out.put(node->direction);
    }
}

// The selected nodes and every node that moves with them, their marks cleared again.
std::vector<node_item_u*> selection_groups(edit_ctrl_u& editor) {
    node_set_t group;
    for (selection_item_t& entry : editor.selection)
        if (node_item_u* node = entry.node.get()) {
            group.add(node);
            editor.mark_node_group(node);
        }
    for (const owner_ptr_t<node_item_u>& held : editor.nodes)
        if (node_item_u* node = held.get(); node && (node->node_flags & NODE_PROPAGATE_MARK)) {
            node->node_flags &= ~NODE_PROPAGATE_MARK;
            group.add(node);
        }
    return group.list;
}

std::vector<node_item_u*> selected_nodes(edit_ctrl_u& editor) {
    std::vector<node_item_u*> out;
    for (selection_item_t& entry : editor.selection)
        if (node_item_u* node = entry.node.get())
            out.push_back(node);
    return out;
}

void write_nodes_moved(edit_ctrl_u& editor, snapshot_out_t& out) {
    const std::vector<node_item_u*> selected = selected_nodes(editor);
    out.put(uint32_t(selected.size()));
    for (node_item_u* node : selected) {
        out.put(node->position);
        out.put(node->serial);
    }
    put_node_states(out, selection_groups(editor));
}

void write_item_added(edit_ctrl_u& editor, snapshot_out_t& out) {
    const uint32_t n = editor.items.count();
    const kdop_item_u* last = n ? editor.items[n - 1].get() : nullptr;
    out.put(last ? last->serial : NO_ID);
}

// The items that begin at selected nodes, each once.
std::vector<kdop_item_u*> items_at_selection(edit_ctrl_u& editor) {
    std::vector<kdop_item_u*> out;
    std::unordered_set<kdop_item_u*> seen;
    for (selection_item_t& entry : editor.selection) {
        node_item_u* node = entry.node.get();
        kdop_item_u* item = node ? node->forward_item.get() : nullptr;
        if (item && seen.insert(item).second)
            out.push_back(item);
    }
    return out;
}

void write_items_deleted(edit_ctrl_u& editor, snapshot_out_t& out) {
    const std::vector<kdop_item_u*> deleted = items_at_selection(editor);
    const auto count = uint32_t(deleted.size());
    // An empty node slot is written as a default node without an id.
    owner_ptr_t<node_item_u> blank(new_node(editor));
    // References inside the records name nothing.
    editor.index_mode = EDIT_INDEX_NONE;
    out.put(count);
    for (kdop_item_u* item : deleted) {
        out.put(item->serial);
        out.ok = item->save(out.file) && out.ok;
    }
    out.put(count);
    for (kdop_item_u* item : deleted) {
        out.put(item->serial);
        out.put(item->node_count());
        for (uint32_t slot = 0; slot < item->node_count(); ++slot) {
            node_item_u* node = item->get_node(slot);
            node_item_u* record = node ? node : blank.get();
            out.put(node ? node->serial : NO_ID);
            out.put(node ? id_of(node->forward_item) : NO_ID);
            out.put(node ? id_of(node->backward_item) : NO_ID);
            out.ok = record && record->save(out.file) && out.ok;
        }
    }
    editor.index_mode = EDIT_INDEX_SEARCH;
    // Where they stand, ended by where this part begins.
    const uint64_t tail = out.file->position;
    for (kdop_item_u* item : deleted) {
        out.put(position_in(editor.items, item));
        out.put(item->node_count());
    }
    for (kdop_item_u* item : deleted)
        for (uint32_t slot = 0; slot < item->node_count(); ++slot)
            out.put(position_in(editor.nodes, item->get_node(slot)));
    out.ok = tail <= UINT32_MAX && out.ok;
    out.put(uint32_t(tail));
}

// The rotation of a prefab (its two angles) or a model (its three values) after its type and
// id; nothing for another item.
void put_item_turn(snapshot_out_t& out, kdop_item_u* item) {
    const uint32_t type = uint32_t(item->type_id());
    out.put(type);
    if (auto* prefab = live_as<prefab_item_u>(item); prefab && type == KDOP_ITEM_PREFAB) {
        out.put(prefab->serial);
        out.put(uint16_t(prefab->y_rotation));
        out.put(uint16_t(prefab->z_rotation));
    } else if (auto* model = live_as<model_item_u>(item); model && type == KDOP_ITEM_MODEL) {
        out.put(model->serial);
        out.put(model->rotation);
    }
}

void write_rotated(edit_ctrl_u& editor, snapshot_out_t& out) {
    std::vector<kdop_item_u*> turned;
    for (selection_item_t& entry : editor.selection)
        if (node_item_u* node = entry.node.get())
            if (kdop_item_u* item = node->forward_item.get())
                turned.push_back(item);
    node_set_t moved;
    out.put(uint32_t(turned.size()));
    for (kdop_item_u* item : turned) {
        put_item_turn(out, item);
        if (auto* prefab = live_as<prefab_item_u>(item); prefab && item->type_id() == KDOP_ITEM_PREFAB)
            for (uint32_t slot = 0; slot < PREFAB_NODES_MAX; ++slot)
                moved.add(prefab->get_node(slot));
        else if (auto* model = live_as<model_item_u>(item); model && item->type_id() == KDOP_ITEM_MODEL)
            moved.add(model->get_node(0));
    }
    put_node_states(out, moved.list);
}

void write_turned(edit_ctrl_u& editor, snapshot_out_t& out) {
    const std::vector<node_item_u*> selected = selected_nodes(editor);
    out.put(uint32_t(selected.size()));
    for (node_item_u* node : selected) {
        out.put(node->position);
        out.put(node->direction);
        out.put(node->serial);
        out.put(prefab_id_of(node->forward_item));
        out.put(prefab_id_of(node->backward_item));
    }
    // The quarter turn also turns the prefabs at the selected nodes and the models they carry:
    // their rotations, so that an undo turns them back too.
    std::vector<kdop_item_u*> turned;
    auto add = [&](kdop_item_u* item, int32_t type) {
        if (item && item->type_id() == type &&
            std::find(turned.begin(), turned.end(), item) == turned.end())
            turned.push_back(item);
    };
    for (node_item_u* node : selected) {
        add(node->forward_item.get(), KDOP_ITEM_PREFAB);
        add(node->backward_item.get(), KDOP_ITEM_PREFAB);
        add(node->forward_item.get(), KDOP_ITEM_MODEL);
    }
    out.put(uint32_t(turned.size()));
    for (kdop_item_u* item : turned)
        put_item_turn(out, item);
    put_node_states(out, selection_groups(editor));
}

void write_whole_map(edit_ctrl_u& editor, snapshot_out_t& out) {
    // The body names items and nodes by their map indices, as a save does.
    editor.index_mode = EDIT_INDEX_STORED;
    out.ok = write_map_body(&editor, out.file) && out.ok;
    editor.index_mode = EDIT_INDEX_SEARCH;
    for (const owner_ptr_t<kdop_item_u>& held : editor.items)
        out.put(held.get() ? held->serial : NO_ID);
    for (const owner_ptr_t<node_item_u>& held : editor.nodes)
        out.put(held.get() ? held->serial : NO_ID);
}

// Writes snapshot number of kind; false when it could not be written whole (no file is left).
bool write_snapshot(edit_ctrl_u& editor, uint32_t kind, uint32_t number) {
    if (kind < EDIT_SNAPSHOT_NODES_MOVED || kind > EDIT_SNAPSHOT_MAP || !snapshot_folder_mounted())
        return false;
    path_t path;
    if (!snapshot_path(number, path))
        return false;
    // A new file that replaces whatever stands at the name, a link included, without following
    // it.
    file_t* file = fs_create_replacement(path);
    if (!file)
        return false;
    snapshot_out_t out(file);
    out.put(kind);
    switch (kind) {
    case EDIT_SNAPSHOT_NODES_MOVED:
        write_nodes_moved(editor, out);
        break;
    case EDIT_SNAPSHOT_ITEM_ADDED:
        write_item_added(editor, out);
        break;
    case EDIT_SNAPSHOT_ITEMS_DELETED:
        write_items_deleted(editor, out);
        break;
    case EDIT_SNAPSHOT_ROTATED:
        write_rotated(editor, out);
        break;
    case EDIT_SNAPSHOT_TURNED:
        write_turned(editor, out);
        break;
    case EDIT_SNAPSHOT_MAP:
        write_whole_map(editor, out);
        break;
    default:
        break;
    }
    return fs_commit_replacement(file, path, out.ok);
}

// ---- Reading and undoing ----

class snapshot_in_t {
  public:
    snapshot_in_t(file_t* file, const char* path)
        : file(file), path(path), size(file->get_size()) {}
    template <typename T>
    bool get(T& value) {
        return read_record_field(file, value);
    }
    uint64_t left() const { return size > file->position ? size - file->position : 0; }
    // A count of records of at least each bytes that what is left can hold.
    bool count(uint32_t& n, uint64_t each) { return get(n) && uint64_t(n) * each <= left(); }
    bool at_end() const { return file->position == size; }
    bool position_ok(const vec3_t& value) {
        return data_vector_ok(value, DATA_POSITION_LIMIT, path, "node position");
    }
    bool direction_ok(const vec3_t& value) {
        return data_direction_ok(value, path, "node direction");
    }

    file_t* file;
    const char* path;
    uint64_t size;
};

struct node_state_t {
    uint32_t id;
    vec3_t position;
    vec3_t direction;
};

bool read_node_states(snapshot_in_t& in, std::vector<node_state_t>& out) {
    uint32_t n = 0;
    if (!in.count(n, NODE_STATE_SIZE))
        return false;
    out.resize(n);
    for (node_state_t& state : out)
        if (!in.get(state.id) || !in.get(state.position) || !in.get(state.direction) ||
            !in.position_ok(state.position) || !in.direction_ok(state.direction))
            return false;
    return in.at_end();
}

// After the step's own passes: the nodes exactly as they were, and the items that join them
// rebuilt once on them.
void apply_node_states(edit_ctrl_u& editor, const std::vector<node_state_t>& states) {
    const auto nodes = nodes_by_id(editor);
    std::vector<link_ptr_t<kdop_item_u>> joined;
    for (const node_state_t& state : states)
        if (node_item_u* node = find_id(nodes, state.id)) {
            node->position = state.position;
            node->direction = state.direction;
            for (kdop_item_u* item : {node->backward_item.get(), node->forward_item.get()})
                if (item && std::none_of(joined.begin(), joined.end(),
                                         [&](const link_ptr_t<kdop_item_u>& held) {
                                             return held.get() == item;
                                         }))
                    joined.emplace_back(item);
        }
    for (link_ptr_t<kdop_item_u>& held : joined)
        if (kdop_item_u* item = held.get())
            item->rebuild();
}

bool undo_nodes_moved(edit_ctrl_u& editor, snapshot_in_t& in) {
    struct moved_t {
        vec3_t position;
        uint32_t id;
    };
    uint32_t n = 0;
    if (!in.count(n, MOVED_NODE_SIZE))
        return false;
    std::vector<moved_t> moved(n);
    for (moved_t& m : moved)
        if (!in.get(m.position) || !in.get(m.id) || !in.position_ok(m.position))
            return false;
    std::vector<node_state_t> states;
    if (!read_node_states(in, states))
        return false;

    std::vector<link_ptr_t<node_item_u>> found;
    {
        const auto nodes = nodes_by_id(editor);
        for (const moved_t& m : moved)
            found.emplace_back(find_id(nodes, m.id));
    }
    for (uint32_t i = 0; i < n; ++i)
        if (node_item_u* node = found[i].get()) {
            const vec3_t& to = moved[i].position;
            editor.mark_node_group(node);
            editor.move_marked_nodes(
                {to.x - node->position.x, to.y - node->position.y, to.z - node->position.z});
            node->position = to;
        }
    for (const link_ptr_t<node_item_u>& link : found)
        if (node_item_u* node = link.get())
            editor.update_node_area(node);
    apply_node_states(editor, states);
    return true;
}

bool undo_item_added(edit_ctrl_u& editor, snapshot_in_t& in) {
    uint32_t id = 0;
    if (!in.get(id) || !in.at_end())
        return false;
    kdop_item_u* item = item_by_id(editor, id);
    if (!item)
        return true;
    // The nodes that stay get their directions and their items' geometry back.
    std::vector<link_ptr_t<node_item_u>> touched;
    for (uint32_t slot = 0; slot < item->node_count(); ++slot)
        touched.emplace_back(item->get_node(slot));
    editor.delete_item_and_free_nodes(item);
    for (const link_ptr_t<node_item_u>& link : touched)
        if (node_item_u* node = link.get(); node && position_in(editor.nodes, node) != NO_ID)
            editor.update_node_area(node);
    return true;
}

struct deleted_node_t {
    uint32_t id = NO_ID;
    uint32_t forward = NO_ID;
    uint32_t backward = NO_ID;
    uint32_t position = NO_ID;
    owner_ptr_t<node_item_u> record;
};

struct deleted_item_t {
    uint32_t id = NO_ID;
    uint32_t position = NO_ID;
    uint32_t node_count = 0;
    owner_ptr_t<kdop_item_u> record;
    std::vector<deleted_node_t> nodes;
    kdop_item_u* live = nullptr;
};

// The part after the records: positions and node counts, from the offset in the last u32.
bool read_deleted_tail(snapshot_in_t& in, std::vector<deleted_item_t>& items, uint64_t& tail) {
    uint32_t at = 0, c = 0;
    if (in.size < 12 || !in.file->read_at(&at, 4, in.size - 4) || !in.file->read_at(&c, 4, 4))
        return false;
    if (at < 8 || at > in.size - 4)
        return false;
    tail = at;
    const uint64_t tail_size = in.size - 4 - at;
    if (uint64_t(c) * 8 > tail_size)
        return false;
    items.resize(c);
    uint64_t nodes = 0;
    uint64_t offset = at;
    for (deleted_item_t& item : items) {
        if (!in.file->read_at(&item.position, 4, offset) ||
            !in.file->read_at(&item.node_count, 4, offset + 4))
            return false;
        offset += 8;
        nodes += item.node_count;
    }
    if (uint64_t(c) * 8 + nodes * 4 != tail_size)
        return false;
    for (deleted_item_t& item : items) {
        item.nodes.resize(item.node_count);
        for (deleted_node_t& node : item.nodes) {
            if (!in.file->read_at(&node.position, 4, offset))
                return false;
            offset += 4;
        }
    }
    return true;
}

bool read_deleted_records(edit_ctrl_u& editor, file_t* records,
                          std::vector<deleted_item_t>& items) {
    const uint64_t end = records->get_size();
    uint32_t c = 0;
    records->position = 4;
    if (!read_record_field(records, c) || c != items.size() ||
        uint64_t(c) * DELETED_ITEM_LEAST > end - records->position)
        return false;
    for (deleted_item_t& item : items) {
        uint32_t type = 0;
        if (!read_record_field(records, item.id) || !read_record_field(records, type))
            return false;
        item.record = create_new_item(int32_t(type));
        kdop_item_u* loaded = item.record.get();
        if (!loaded)
            return false;
        // The node slots are made first: an item whose nodes come from a list keeps a place for
        // each, since the record names none.
        if (item.node_count)
            loaded->set_node(item.node_count - 1, nullptr);
        if (!loaded->load(records, NO_BASE))
            return false;
    }
    uint32_t again = 0;
    if (!read_record_field(records, again) || again != c)
        return false;
    for (deleted_item_t& item : items) {
        uint32_t id = 0, k = 0;
        if (!read_record_field(records, id) || id != item.id || !read_record_field(records, k) ||
            k != item.node_count || uint64_t(k) * DELETED_NODE_SIZE > end - records->position)
            return false;
        for (deleted_node_t& node : item.nodes) {
            uint32_t links[2] = {0, 0};
            if (!read_record_field(records, node.id) || !read_record_field(records, node.forward) ||
                !read_record_field(records, node.backward) ||
                !records->read_at(links, sizeof links, records->position + NODE_RECORD_LINKS) ||
                links[0] != NODE_NO_ITEM || links[1] != NODE_NO_ITEM)
                return false;
            node.record = new_node(editor);
            if (!node.record.get() || !node.record->load(records, NO_BASE))
                return false;
        }
    }
    return records->position == end;
}

bool undo_items_deleted(edit_ctrl_u& editor, snapshot_in_t& in) {
    std::vector<deleted_item_t> items;
    uint64_t tail = 0;
    if (!read_deleted_tail(in, items, tail))
        return false;
    file_range_t records(in.file, 0, tail);
    if (!read_deleted_records(editor, &records, items))
        return false;

    // The items that are gone come back where they stood, with their ids.
    auto item_ids = items_by_id(editor);
    std::vector<deleted_item_t*> missing;
    for (deleted_item_t& item : items) {
        item.live = find_id(item_ids, item.id);
        if (!item.live)
            missing.push_back(&item);
    }
    std::stable_sort(
        missing.begin(), missing.end(),
        [](const deleted_item_t* a, const deleted_item_t* b) { return a->position < b->position; });
    for (deleted_item_t* item : missing) {
        kdop_item_u* loaded = item->record.get();
        loaded->serial = item->id;
        const uint32_t at = std::min(item->position, editor.items.count());
        if (!editor.items.prepend_move(at, item->record))
            continue;
        item->live = loaded;
        item_ids[item->id] = loaded;
    }

    // Their nodes: those still in the map by id, the others made anew where they stood.
    auto node_ids = nodes_by_id(editor);
    node_set_t survivors;
    struct made_t {
        uint32_t position;
        uint32_t id;
        node_item_u* node;
    };
    std::vector<made_t> made;
    for (deleted_item_t& item : items)
        for (deleted_node_t& node : item.nodes) {
            if (node.id == NO_ID)
                continue;
            if (node_item_u* held = find_id(node_ids, node.id)) {
                survivors.add(held);
                continue;
            }
            node_item_u* fresh = new_node(editor);
            if (!fresh)
                continue;
            fresh->serial = node.id;
            node_ids[node.id] = fresh;
            made.push_back({node.position, node.id, fresh});
        }
    std::stable_sort(made.begin(), made.end(),
                     [](const made_t& a, const made_t& b) { return a.position < b.position; });
    for (const made_t& m : made) {
        const uint32_t at = std::min(m.position, editor.nodes.count());
        if (!editor.nodes.prepend_move(at, owner_ptr_t<node_item_u>(m.node)))
            node_ids.erase(m.id);
    }
    for (deleted_item_t& item : items) {
        if (!item.live)
            continue;
        for (uint32_t slot = 0; slot < item.node_count; ++slot) {
            const deleted_node_t& stored = item.nodes[slot];
            node_item_u* node = stored.id == NO_ID ? nullptr : find_id(node_ids, stored.id);
            if (!node)
                continue;
            node->copy_settings(stored.record.get());
            node->forward_item = find_id(item_ids, stored.forward);
            node->backward_item = find_id(item_ids, stored.backward);
            item.live->set_node(slot, node);
        }
    }
    for (deleted_item_t* item : missing)
        if (item->live)
            item->live->after_map_load();
    // The nodes that stayed get their directions and their items' geometry back.
    for (node_item_u* node : survivors.list)
        editor.update_node_area(node);
    return true;
}

// One record of put_item_turn.
struct item_turn_t {
    uint32_t type = 0;
    uint32_t id = NO_ID;
    uint16_t y = 0, z = 0;
    vec3_t rotation = {0.0f, 0.0f, 0.0f};
};

bool read_item_turns(snapshot_in_t& in, std::vector<item_turn_t>& turns) {
    uint32_t n = 0;
    if (!in.count(n, 4))
        return false;
    turns.resize(n);
    for (item_turn_t& turn : turns) {
        if (!in.get(turn.type))
            return false;
        if (turn.type == KDOP_ITEM_PREFAB) {
            if (!in.get(turn.id) || !in.get(turn.y) || !in.get(turn.z))
                return false;
        } else if (turn.type == KDOP_ITEM_MODEL) {
            if (!in.get(turn.id) || !in.get(turn.rotation) ||
                !data_vector_ok(turn.rotation, ROTATION_LIMIT, in.path, "model rotation"))
                return false;
        }
    }
    return true;
}

bool undo_rotated(edit_ctrl_u& editor, snapshot_in_t& in) {
    std::vector<item_turn_t> turns;
    if (!read_item_turns(in, turns))
        return false;
    std::vector<node_state_t> states;
    if (!read_node_states(in, states))
        return false;

    const auto items = items_by_id(editor);
    std::vector<link_ptr_t<node_item_u>> turned;
    for (const item_turn_t& turn : turns) {
        kdop_item_u* item = find_id(items, turn.id);
        if (!item || uint32_t(item->type_id()) != turn.type)
            continue;
        if (auto* prefab = live_as<prefab_item_u>(item)) {
            // The prefab's own turn re-places its nodes.
            prefab->rotate(float(int32_t(int16_t(turn.y)) - prefab->y_rotation), 0.0f,
                           float(int32_t(int16_t(turn.z)) - prefab->z_rotation),
                           prefab->get_node(0));
        } else if (auto* model = live_as<model_item_u>(item)) {
            model->rotation = turn.rotation;
        }
        turned.emplace_back(item->get_node(0));
    }
    for (const link_ptr_t<node_item_u>& link : turned)
        if (node_item_u* node = link.get())
            editor.update_node_area(node);
    apply_node_states(editor, states);
    return true;
}

bool undo_turned(edit_ctrl_u& editor, snapshot_in_t& in) {
    struct turned_t {
        vec3_t position, direction;
        uint32_t id, forward, backward;
    };
    uint32_t n = 0;
    if (!in.count(n, TURNED_NODE_SIZE))
        return false;
    std::vector<turned_t> turned(n);
    for (turned_t& t : turned)
        if (!in.get(t.position) || !in.get(t.direction) || !in.get(t.id) || !in.get(t.forward) ||
            !in.get(t.backward) || !in.position_ok(t.position) || !in.direction_ok(t.direction))
            return false;
    std::vector<item_turn_t> turns;
    if (!read_item_turns(in, turns))
        return false;
    std::vector<node_state_t> states;
    if (!read_node_states(in, states))
        return false;

    const auto nodes = nodes_by_id(editor);
    const auto items = items_by_id(editor);
    // The rotations first, so that the neighbourhood pass rebuilds the items as they were; the
    // nodes come back with their own positions below.
    for (const item_turn_t& turn : turns) {
        kdop_item_u* item = find_id(items, turn.id);
        if (!item || uint32_t(item->type_id()) != turn.type)
            continue;
        if (auto* prefab = live_as<prefab_item_u>(item)) {
            prefab->y_rotation = int16_t(turn.y);
            prefab->z_rotation = int16_t(turn.z);
        } else if (auto* model = live_as<model_item_u>(item)) {
            model->rotation = turn.rotation;
        }
    }
    auto prefab = [&](uint32_t id) {
        kdop_item_u* item = find_id(items, id);
        return item && item->type_id() == KDOP_ITEM_PREFAB ? item : nullptr;
    };
    std::vector<link_ptr_t<node_item_u>> found;
    for (const turned_t& t : turned) {
        node_item_u* node = find_id(nodes, t.id);
        if (!node)
            continue;
        node->position = t.position;
        node->direction = t.direction;
        if (kdop_item_u* item = prefab(t.forward))
            node->forward_item = item;
        if (kdop_item_u* item = prefab(t.backward))
            node->backward_item = item;
        found.emplace_back(node);
    }
    for (const link_ptr_t<node_item_u>& link : found)
        if (node_item_u* node = link.get())
            editor.update_node_area(node);
    apply_node_states(editor, states);
    return true;
}

bool undo_whole_map(edit_ctrl_u& editor, snapshot_in_t& in) {
    // Kind, then version, node count and item count of the body.
    uint32_t head[3] = {0, 0, 0};
    if (in.size < 16 + sizeof(vec3_t) || !in.file->read_at(head, sizeof head, 4))
        return false;
    const uint64_t ids = (uint64_t(head[1]) + head[2]) * 4;
    if (ids > in.size - 16 - sizeof(vec3_t))
        return false;
    const uint64_t body_end = in.size - ids;
    std::vector<uint32_t> item_ids(head[2]), node_ids(head[1]);
    if ((head[2] && !in.file->read_at(item_ids.data(), item_ids.size() * 4, body_end)) ||
        (head[1] &&
         !in.file->read_at(node_ids.data(), node_ids.size() * 4, body_end + uint64_t(head[2]) * 4)))
        return false;
    file_range_t body(in.file, 4, body_end - 4);

    // Read once after the current map: a body that does not load is taken away again and
    // leaves the map as it was.
    const uint32_t node_base = editor.nodes.count();
    const uint32_t item_base = editor.items.count();
    if (!load_map(&editor, &body, {0.0f, 0.0f, 0.0f})) {
        editor.items.resize(item_base);
        editor.nodes.resize(node_base);
        return false;
    }
    // Then in place of it. The body has just been read whole, so only a lack of memory fails
    // here; what was read then goes too, as after a failed map load.
    editor.clear_map();
    body.position = 0;
    if (!load_map(&editor, &body, {0.0f, 0.0f, 0.0f})) {
        editor.clear_map();
        return true;
    }
    for (uint32_t i = 0; i < editor.items.count() && i < item_ids.size(); ++i)
        if (kdop_item_u* item = editor.items[i].get())
            item->serial = item_ids[i];
    for (uint32_t i = 0; i < editor.nodes.count() && i < node_ids.size(); ++i)
        if (node_item_u* node = editor.nodes[i].get())
            node->serial = node_ids[i];
    editor.build_start_marker();
    return true;
}

// Applies snapshot number to the map; true when it was read and undone, false when it could not
// be opened or was damaged (the map is then as it was).
bool apply_snapshot(edit_ctrl_u& editor, uint32_t number) {
    path_t path;
    if (!snapshot_path(number, path))
        return false;
    auto_ptr_t<file_t> file(fs_open(path));
    if (!file)
        return false;
    snapshot_in_t in(file.get(), path.c_str());
    uint32_t kind = 0;
    bool done = in.get(kind);
    if (done) {
        switch (kind) {
        case EDIT_SNAPSHOT_NODES_MOVED:
            done = undo_nodes_moved(editor, in);
            break;
        case EDIT_SNAPSHOT_ITEM_ADDED:
            done = undo_item_added(editor, in);
            break;
        case EDIT_SNAPSHOT_ITEMS_DELETED:
            done = undo_items_deleted(editor, in);
            break;
        case EDIT_SNAPSHOT_NOTHING:
            done = in.at_end();
            break;
        case EDIT_SNAPSHOT_ROTATED:
            done = undo_rotated(editor, in);
            break;
        case EDIT_SNAPSHOT_TURNED:
            done = undo_turned(editor, in);
            break;
        case EDIT_SNAPSHOT_MAP:
            done = undo_whole_map(editor, in);
            break;
        default:
            done = false;
            break;
        }
    }
    if (!done)
        msg_error("[editor] The undo snapshot %s is damaged; the map is left as it was.",
                  path.c_str());
    return done;
}

// What every undo and redo step begins with: no selection, no edge being drawn.
void begin_history_step(edit_ctrl_u& editor) {
    editor.clear_selection();
    if (node_item_u* start = editor.edge_start_node.get();
        start && !start->forward_item.get() && !start->backward_item.get())
        editor.remove_node(start);
    editor.edge_start_node.reset();
    editor.tool_state = 0;
}

void finish_history_step(edit_ctrl_u& editor) {
    for (const owner_ptr_t<unit_base_t>& held : editor.missions)
        if (mission_u* mission = live_as<mission_u>(held.get()))
            mission->link_quest_point(&editor);
    editor.build_item_trees();
    editor.map_modified = true;
}

// One step of the history: the map as it is goes into a whole-map snapshot for the other
// direction, then the newest step of from is applied. The snapshot is kept (into_undo: as an
// undo step, else as a redo step) only when the step changed the map.
void history_step(edit_ctrl_u& editor, array_dyn_t<uint32_t>& from, bool into_undo) {
    begin_history_step(editor);
    const uint32_t back = editor.undo_count;
    const bool kept = write_snapshot(editor, EDIT_SNAPSHOT_MAP, back);
    if (kept)
        ++editor.undo_count;
    const uint32_t number = from[from.count() - 1];
    from.remove(from.count() - 1);
    const bool applied = apply_snapshot(editor, number);
    remove_snapshot(number);
    if (!applied) {
        if (kept)
            remove_snapshot(back);
        return;
    }
    if (kept) {
        if (into_undo)
            push_undo_step(editor, back);
        else if (!editor.redo_steps.prepend_copy(editor.redo_steps.count(), back))
            remove_snapshot(back);
    }
    finish_history_step(editor);
}

} // namespace

bool edit_ctrl_u::take_snapshot(uint32_t kind) {
    // A new change ends what could be redone.
    drop_steps(redo_steps);
    if (!write_snapshot(*this, kind, undo_count))
        return false;
    push_undo_step(*this, undo_count++);
    return true;
}

void edit_ctrl_u::undo() {
    if (undo_steps.count() != 0)
        history_step(*this, undo_steps, false);
}

void edit_ctrl_u::redo() {
    if (redo_steps.count() != 0)
        history_step(*this, redo_steps, true);
}

void edit_ctrl_u::reset_undo() {
    // Only the snapshot files of the editor's own folder go.
    fs_device_t* ufs = fs_get_device(FS_DEVICE_UFS);
    if (ufs && snapshot_folder_mounted())
        if (auto_ptr_t<fs_list_t> listing(ufs->list(string(SNAPSHOT_FOLDER), false)); listing)
            for (fs_list_t::link_t* l = listing->first(); l != listing->end(); l = l->next) {
                const fs_entry_t& entry = fs_list_t::value(l);
                path_t path;
                if (entry.kind != FS_KIND_FOLDER &&
                    std::strstr(entry.name.c_str(), EDITOR_SNAPSHOT_NAME) &&
                    path.format("%s/%s", SNAPSHOT_FOLDER, entry.name.c_str()))
                    ufs->remove(path);
            }
    undo_count = 0;
    undo_steps.clear();
    redo_steps.clear();
}

} // namespace kelvo
