// The map file ".mbd": version 212, the node and item counts, the item records in map-index
// order, the node records, and the map vector. Items and nodes name each other by map index
// (their array positions at save time). A load appends to the world: its indices are shifted by
// the counts already there and its positions moved by an import offset.
//
// The item records are read and written by the items themselves, through the current world
// container: the controller given here is the current one.
#pragma once

#include "k3core/strings/strings.h"
#include "kernel/math/math_types.h"
#include "world/items/map_item.h"

#include <cstddef>
#include <cstdint>

namespace kelvo {

class base_ctrl_u;
class file_t;
struct unit_descriptor_t;

inline constexpr uint32_t MAP_VERSION = 212;
// The editor's trailer after the map body: this magic (no terminator), the top camera's position
// (three f32) and its zoom (f32). The game reads past it.
inline constexpr char MAP_EDITOR_MAGIC[] = "3d1t0rh34d3r";
inline constexpr uint32_t MAP_EDITOR_MAGIC_SIZE = sizeof MAP_EDITOR_MAGIC - 1;
inline constexpr uint32_t MAP_EDITOR_TRAILER_SIZE = MAP_EDITOR_MAGIC_SIZE + 16;

// The item factory's table: the class of each item type id. Ids that are no item type (0, 6,
// 9, 12, above 16) are refused (false). The item classes register themselves through
// world_register_item_classes.
bool register_item_class(int32_t type_id, const unit_descriptor_t* descriptor);
// Registers every item class there is; the factory does it on its first use.
void world_register_item_classes();
// A new item of the class registered for the type id, in the default unit system; null, with
// "Unsupported item type !", for an id without a class.
kdop_item_u* create_new_item(int32_t type_id);

// Writes the map body (numbering items and nodes first) into file at its position, without a
// message. Every write is attempted; true when all succeeded.
bool write_map_body(base_ctrl_u* world, file_t* file);
// The map body as write_map_body writes it, then the trailer's bytes when given. Every write is
// attempted; true when all succeeded. Logs "Map successfuly saved ...." or "IO error during map
// save - map is NOT saved.".
bool save_map(base_ctrl_u* world, file_t* file, const void* trailer = nullptr,
              size_t trailer_size = 0);
// Saves the map to path through a new temporary file in the same folder that replaces the old
// map only once the whole body was written; the old map is otherwise kept. The same two
// messages as save_map.
bool save_map_file(base_ctrl_u* world, const string& path);
// Copies the file at path to the same path with the extension ".bak" (through a temporary
// file); a warning when the copy fails. Nothing to do when there is no file at path.
bool backup_map(const string& path);

// Reads a map body from file's position and appends its items and nodes to the world, moved by
// offset. Counts that the rest of the file cannot hold are refused before anything is
// appended. The body must end the file, or be followed by exactly the editor's trailer, which
// is left unread (the position stands at its start). A start position (the map vector) that is
// not finite or lies beyond DATA_POSITION_LIMIT refuses the map with its error naming the file,
// as a node's position does. After a failed load the items and nodes read so far stay (the
// caller clears) and the world's start position is unchanged.
bool load_map(base_ctrl_u* world, file_t* file, const vec3_t& offset);

} // namespace kelvo
