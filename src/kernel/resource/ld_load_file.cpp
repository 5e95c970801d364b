/*
 * Loads a whole file into an item's data and gives back what it took when a step fails.
 */
#include "k3core/collections/pointers/pointers_auto.h"
#include "kernel/mm/m_manager.h"
#include "kernel/msg.h"
#include "kernel/resource/resource.h"
#include "ufs/ufs.h"

namespace kelvo {

void* ld_load_file(c_item_t* item) {
    auto_ptr_t<file_t> file(fs_open(item->name()));
    if (!file) {
        msg_error("[ld] failed to open %s", item->name());
        return nullptr;
    }
    const uint64_t size = file->get_size();
    if (size > UINT32_MAX || size > mm_resource_size_limit()) {
        msg_error("[ld] failed to fit (%s) in memory, reported size: %llu", item->name(),
                  static_cast<unsigned long long>(size));
        return nullptr;
    }
    void* data = item->alloc_data(uint32_t(size));
    if (size != 0 && !file->read(data, size_t(size))) {
        msg_error("[ld] failed to read %s", item->name());
        // alloc_data left the data fixed. Dropping that fix can put the item into the LRU list, so
        // it is taken out again before its data is freed.
        item->unfix_data();
        item->lru_remove();
        item->manager->free_item_data(item);
        return nullptr;
    }
    item->unfix_data();
    return data;
}

} // namespace kelvo
