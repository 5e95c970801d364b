// What the resource manager's files share.
#pragma once

#include "k3core/strings/strings.h"

#include <cstdint>

namespace kelvo {

class memory_manager_t;
struct unit_descriptor_t;

// Room for an item's name or a part of it, terminator included (the file system's path limit).
inline constexpr uint32_t RESOURCE_NAME_MAX = 256;

// Item table buckets: named items by hash, then the private and the anonymous ones.
inline constexpr uint32_t RESOURCE_NAMED_BUCKETS = 101;
inline constexpr uint32_t RESOURCE_PRIVATE_BUCKET = 101;
inline constexpr uint32_t RESOURCE_ANONYMOUS_BUCKET = 102;

// The memory server's manager; a fatal assertion while there is no server.
memory_manager_t& resource_manager();
// The class of the first loader, from the last registered back, that accepts name; null (with
// the errors logged) when none gives one.
const unit_descriptor_t* resource_guess_class(const char* name);

} // namespace kelvo
