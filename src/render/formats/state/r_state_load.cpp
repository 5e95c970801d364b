#include "k3core/collections/pointers/pointers_auto.h"
#include "kernel/mm/c_item.h"
#include "kernel/msg.h"
#include "render/formats/state/r_state.h"
#include "render/formats/state/r_state_parse_local.h"
#include "ufs/ufs.h"

#include <memory>
#include <new>

namespace kelvo {
namespace {

// The file named by the item, parsed into out; false with the error logged.
bool r_state_read(const char* name, r_state_t& out) {
    auto_ptr_t<file_t> file(fs_open(name));
    if (!file) {
        msg_error("can't open renderstate file: %s", name);
        return false;
    }
    const uint64_t size = file->get_size();
    if (size > UINT32_MAX) {
        msg_error("failed to open : %s (Size %llu too big!)", name,
                  static_cast<unsigned long long>(size));
        return false;
    }
    std::unique_ptr<char[]> text(new (std::nothrow) char[size_t(size) + 1]);
    if (!text || (size != 0 && !file->read(text.get(), size_t(size)))) {
        msg_error("can't read renderstate file: %s", name);
        return false;
    }
    if (!r_state_parse(text.get(), uint32_t(size), out)) {
        msg_error("r_state_parse: error parsing: %s", name);
        return false;
    }
    return true;
}

} // namespace

bool r_state_u::load() {
    if (!item)
        return false;
    r_state_t parsed;
    if (!r_state_read(item->name(), parsed))
        return false;
    state = parsed;
    item->flags |= C_ITEM_DATA_VALID;
    return true;
}

uint32_t r_state_u::reload() {
    if (!item || !item->holds_data())
        return RESOURCE_RELOAD_DONE;
    r_state_t parsed;
    if (!r_state_read(item->name(), parsed))
        return RESOURCE_RELOAD_NOT_IN_PLACE;
    state = parsed;
    return RESOURCE_RELOAD_DONE;
}

} // namespace kelvo
