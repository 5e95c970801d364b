// Private to the unit folder and its tests: the size of the name tree, and what unit_t needs of
// it beyond the public name operations.
#pragma once

#include <cstdint>

namespace kelvo {

class unit_t;

// Sets the destroyed mark on the unit's token, so that lookups no longer find it; the entry
// stays linked (and get_name answers) until the unit is unlinked.
void unit_name_mark_destroyed(unit_t* unit);
// Starts fetching what a lookup or a move of the unit's name reads first into the cache; nothing
// when the unit has no name.
void unit_name_prefetch(const unit_t* unit);
// True when the unit's name is an automatic one: its text begins with "_nameless".
bool unit_name_is_automatic(const unit_t* unit);

// The name-tree nodes in use: one per inner name component that some unit is named under.
uint32_t unit_name_nodes_in_use();

} // namespace kelvo
