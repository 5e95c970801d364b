// Private to the unit folder and its tests: the size of the name tree.
#pragma once

#include <cstdint>

namespace kelvo {

// The name-tree nodes in use: one per inner name component that some unit is named under.
uint32_t unit_name_nodes_in_use();

} // namespace kelvo
