#include "kernel/mm/m_manager.h"

#include "kernel/mm/m_manager_local.h"
#include "kernel/mm/resource_unit.h"

#include <cstring>

namespace kelvo {
namespace {

// The last MM_DEFRAG_WINDOW free blocks the walk has passed, oldest first.
using defrag_window_t = array_local_t<mem_block_t*, MM_DEFRAG_WINDOW>;

void window_enter(defrag_window_t& window, mem_block_t* block) {
    for (mem_block_t* entry : window)
        if (entry == block)
            return;
    if (window.count() == MM_DEFRAG_WINDOW)
        window.remove(0u);
    window.prepend_copy(window.count(), block);
}

void window_leave(defrag_window_t& window, mem_block_t* block) {
    for (uint32_t i = 0; i < window.count(); ++i)
        if (window[i] == block) {
            window.remove(i);
            return;
        }
}

// The smallest entry of at least size data bytes; null when none is big enough.
mem_block_t* window_best(const defrag_window_t& window, uint32_t size) {
    mem_block_t* best = nullptr;
    for (mem_block_t* entry : window)
        if (mm_block_size(entry) >= size && (!best || mm_block_size(entry) < mm_block_size(best)))
            best = entry;
    return best;
}

bool block_movable(const mem_block_t* block) {
    const c_item_t* item = block->owner;
    return item && item->fixes == 0 && (item->flags & C_ITEM_RELOADING) == 0;
}

} // namespace

bool memory_manager_t::evict_one() {
    for (c_item_t* item = lru_head; item;) {
        c_item_t* next = item->lru_next;
        if (item->flags & C_ITEM_RELOADING) {
            item = next;
            continue;
        }
        if (item->is_pinned()) {
            // Back into the LRU when its last fix or lock goes.
            item->lru_remove();
            item = next;
            continue;
        }
        if (item->references == 0 && (item->flags & C_ITEM_HW_VALID) == 0) {
            item->destroy();
        } else {
            if (resource_unit_u* unit = item->unit.get())
                unit->unload();
            // A unit that keeps its data must not be asked again and again.
            item->lru_remove();
        }
        return true;
    }
    return false;
}

void memory_manager_t::move_data(c_item_t* item, void* to, uint32_t bytes) {
    void* from = item->data;
    resource_unit_u* unit = item->unit.get();
    if (unit)
        unit->before_move(from, to);
    memmove(to, from, bytes);
    item->data = to;
    if (unit)
        unit->after_move(from, to);
}

void memory_manager_t::defragment(uint32_t wanted) {
    for (const mem_pool_t& pool : pools) {
        defrag_window_t window;
        mem_block_t* block = pool.first;
        while (block) {
            if (!mm_block_used(block)) {
                if (mm_block_size(block) >= wanted)
                    return;
                window_enter(window, block);
                block = block->next;
                continue;
            }
            // The pool's last block never moves.
            if (!block_movable(block) || !block->next) {
                block = block->next;
                continue;
            }
            c_item_t* item = block->owner;
            const uint32_t size = mm_block_size(block);
            mem_block_t* prev = block->prev;

            if (prev && !mm_block_used(prev)) {
                // Slide down into the free block before: the moved data overwrites this block's
                // header, so its links are read first.
                mem_block_t* next = block->next;
                window_leave(window, prev);
                free_remove(prev);
                move_data(item, mm_data(prev), size);
                prev->size = size | MM_BLOCK_USED;
                prev->owner = item;
                mem_block_t* rest = mm_block_at(mm_data(prev) + size);
                rest->prev = prev;
                rest->next = next;
                rest->reserved = 0;
                rest->size = MM_BLOCK_USED;
                prev->next = rest;
                next->prev = rest;
                block = free_block(rest);
                continue;
            }

            mem_block_t* target = window_best(window, size);
            if (!target) {
                block = block->next;
                continue;
            }
            free_remove(target);
            const uint32_t room = mm_block_size(target);
            move_data(item, mm_data(target), size);
            target->size = size | MM_BLOCK_USED;
            target->owner = item;
            if (room - size >= MM_BLOCK_SPLIT_MIN) {
                mem_block_t* rest = mm_block_at(mm_data(target) + size);
                mm_link_after(target, rest);
                rest->size = room - size - MM_BLOCK_HEADER_SIZE;
                free_insert(rest);
                for (mem_block_t*& entry : window)
                    if (entry == target)
                        entry = rest;
            } else {
                // The few bytes left stay as slack behind the moved data.
                window_leave(window, target);
            }
            block = free_block(block);
        }
    }
}

} // namespace kelvo
