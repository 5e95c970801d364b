#include "effects/decals/btr_resource.h"

#include "effects/decals/btr_tree.h"
#include "k3core/collections/pointers/pointers_auto.h"
#include "kernel/mm/c_item.h"
#include "kernel/mm/m_manager.h"
#include "kernel/mm/m_server.h"
#include "kernel/msg.h"
#include "kernel/resource/resource.h"
#include "ufs/ufs.h"

namespace kelvo {

const unit_attribute_t gamesup_resource_u::attributes[] = {
    {&gamesup_resource_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t gamesup_resource_u::descriptor =
    unit_describe("gamesup_resource", "gamesup_resource_u", &unit_create<gamesup_resource_u>,
                  &resource_unit_u::descriptor, gamesup_resource_u::attributes);

const unit_attribute_t kdop_u::attributes[] = {
    {&kdop_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t kdop_u::descriptor = unit_describe(
    "kdop", "kdop_u", &unit_create<kdop_u>, &gamesup_resource_u::descriptor, kdop_u::attributes);

namespace {

const gamesup_module_hooks_t* module_hooks = nullptr;

resource_loader_t btr_loader(".btr", &kdop_u::descriptor);

// The temporary copy of the file, given back to the memory server in every case.
struct pool_block_t {
    explicit pool_block_t(uint32_t size) : data(static_cast<uint8_t*>(mm_alloc(size))) {}
    ~pool_block_t() { mm_free(data); }
    pool_block_t(const pool_block_t&) = delete;
    pool_block_t& operator=(const pool_block_t&) = delete;
    uint8_t* data;
};

} // namespace

void gamesup_set_module_hooks(const gamesup_module_hooks_t* hooks) {
    module_hooks = hooks;
}

const unit_descriptor_t* gamesup_resource_u::get_descriptor() const {
    return &descriptor;
}

void gamesup_resource_u::attach_item(c_item_t* target) {
    resource_unit_u::attach_item(target);
    if (module_hooks && module_hooks->hold) {
        module_hooks->hold();
        holds_module = true;
    }
}

void gamesup_resource_u::detach_item() {
    // The hooks may have gone since (a resource held past the module's stop).
    if (holds_module && module_hooks && module_hooks->release)
        module_hooks->release();
    holds_module = false;
    resource_unit_u::detach_item();
}

const unit_descriptor_t* kdop_u::get_descriptor() const {
    return &descriptor;
}

bool kdop_u::load() {
    if (!item)
        return false;
    auto_ptr_t<file_t> file(fs_open(item->name()));
    if (!file)
        return false;
    const uint64_t size = file->get_size();
    // The size passes below bound the tree by the file, and the file by what one resource
    // block may take, so that neither allocation can stop the program.
    if (size > mm_resource_size_limit())
        return false;
    auto refuse_truncated = [this] {
        msg_error("[kdop] '%s' ends inside its tree.", item->name());
        return false;
    };
    if (size == 0)
        return refuse_truncated();
    pool_block_t copy{uint32_t(size)};
    if (!file->read_at(copy.data, size_t(size), 0))
        return false;
    uint64_t bytes = 0;
    if (!kdop_size_pass(copy.data, size_t(size), &bytes))
        return refuse_truncated();
    if (bytes > mm_resource_size_limit()) {
        msg_error("[kdop] The tree of '%s' needs %llu bytes, more than a resource may take.",
                  item->name(), static_cast<unsigned long long>(bytes));
        return false;
    }
    auto* block = static_cast<uint8_t*>(item->alloc_data(uint32_t(bytes)));
    if (!kdop_build_node(copy.data, size_t(size), block, bytes)) {
        // The size pass read the same data: a build that fails is a broken rule of ours.
        msg_error("[kdop] '%s' could not be built.", item->name());
        item->unfix_data();
        item->lru_remove();
        item->manager->free_item_data(item);
        return false;
    }
    item->unfix_data();
    return true;
}

void kdop_u::before_move(void* old_data, void* new_data) {
    if (item && item->holds_data())
        kdop_relocate(static_cast<uint8_t*>(old_data), item->size,
                      ptrdiff_t(reinterpret_cast<uintptr_t>(new_data) -
                                reinterpret_cast<uintptr_t>(old_data)));
}

const kdop_node_t* kdop_u::root() {
    if (!item || !item->make_valid() || !item->data)
        return nullptr;
    return static_cast<const kdop_node_t*>(item->data);
}

bool kdop_loader_setup(int32_t phase) {
    // Loads and unloads of the game module nest: only the first registers, the first unload
    // unregisters.
    if (phase == 0)
        return btr_loader.registered || mm_register_loader(&btr_loader);
    if (btr_loader.registered)
        mm_unregister_loader(&btr_loader);
    return true;
}

} // namespace kelvo
