// What the editor's map files and tools share: the base folder mounted read-write while a map
// is written into it, and a map body read into the editor's map at an offset.
#pragma once

#include "kernel/math/math_types.h"

namespace kelvo {

class edit_ctrl_u;
class file_t;
class fs_device_t;

// The base folder (made first by a fresh installation) mounted read-write at the root above
// everything, with its map folder; null, after "Failed to mount the base in read-write mode -
// the map IS NOT saved.", when it cannot be mounted.
fs_device_t* editor_mount_base();
// Unmounts the base folder and deletes its device.
void editor_unmount_base(fs_device_t* base);

// Reads a map body from file's position into the editor's map, moved by offset; the map keeps
// its own start position. A body that fails part-way adds nothing and answers false.
bool editor_read_map_into(edit_ctrl_u* editor, file_t* file, const vec3_t& offset);

} // namespace kelvo
