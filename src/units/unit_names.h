// Unit names: dotted names such as "city.bus_stop.s12" whose components are tokens
// (unit_token.h), kept in one global tree shared by every unit system.
//
// The tree is created with the first unit system and freed with the last (unit_system.h). An
// inner component is a tree node, taken from a node pool; a unit's own last component is its
// name entry (`unit_t::parent`, `next`, `prev`, `name`), linked into the list of units named
// under that node or under the root. The same token may be a node and a unit at one level: a
// unit named a and a unit named a.b exist side by side. Nodes live exactly as long as some
// unit is named below them.
//
// Name syntax: components of 1 to 12 token characters separated by "."; leading, trailing and
// repeated dots are ignored, so "..a..b." names the same unit as "a.b". Lookups compare
// tokens, so they ignore case, and a destroyed unit (bit 63 in its token) is never found.
//
// Units without a name answer with an automatic name built from their address: "_nameless"
// followed by the address as upper-case hexadecimal digits in dotted groups of 4
// ("_nameless.0000.7F3A.1C20.0B40"). It is unique among live units and stable while the unit
// lives; the automatic token is the last group.
#pragma once

#include "k3core/strings/strings_mutable_impl.h"
#include "units/unit_token.h"

namespace kelvo {

class unit_base_t;
class unit_t;
struct unit_descriptor_t;

// The first component of every automatic name.
inline constexpr const char* UNIT_AUTO_NAME_PREFIX = "_nameless";

// Called by the first unit system; false when the tree's node pool cannot be had.
bool unit_name_tree_create();
// Called when the last unit system goes. Units still named then lose their names (their
// entries are cleared), so that deleting them later never touches the freed tree.
void unit_name_tree_free();

// True when name has valid syntax; with refuse_nameless a first component "_nameless" (in
// any case) is refused as well.
bool unit_name_validate(const string& name, bool refuse_nameless);
// Gives unit the name. False when the syntax is bad, when another unit has the name (a unit
// that has it already gets true and nothing changes), when no name tree exists or when a node
// cannot be had; in that last case the unit has lost its old name and the nodes made so far
// stay in the tree.
bool unit_set_name(bool refuse_nameless, const string& name, unit_t* unit);
// Removes the unit's name; nothing when it has none. Run by the destructor of every unit_t.
void unit_name_unlink(unit_t* unit);
// Null when the syntax is bad or any component is missing.
unit_t* unit_find_by_name(const string& name);
// Moves from's name to to, in the same place of the tree: to's own name is removed first and
// from ends nameless. Nothing when both are the same unit or from has no name.
void unit_name_move(unit_t* from, unit_t* to);

// The automatic name and token of unit; false when out cannot take the text.
bool unit_auto_name(mstring_t& out, const unit_base_t* unit);
token_t unit_auto_token(const unit_base_t* unit);

// The descriptor of "unit_proxy" (unit_proxy.h).
const unit_descriptor_t* unit_proxy_descriptor();

} // namespace kelvo
