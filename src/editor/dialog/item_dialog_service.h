// The editor's property dialogs as the world's items run them (world/items/item_dialogs.h);
// editor_install registers them.
#pragma once

#include "world/items/item_dialogs.h"

namespace kelvo {

item_dialogs_t& editor_item_dialogs();

} // namespace kelvo
