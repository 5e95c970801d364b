// ".btr" k-DOP trees through the resource manager: a loaded tree is walked (every record must lie
// inside the block), then copied, relocated and walked again at its new place, where it must
// give the same sum.
#include "effects/decals/btr_resource.h"
#include "effects/decals/btr_tree.h"
#include "fuzz_support.h"

#include <vector>

namespace {

void start() {
    static const bool started = [] {
        kelvo_fuzz::start_memory_server();
        static kelvo::unit_bank_t bank;
        static kelvo::unit_system_t system{&bank};
        kelvo::set_default_unit_system(&system);
        return true;
    }();
    (void)started;
}

// A sum over every bound and entry, child 0 before child 1; aborts on a record outside the block.
double walk(const kelvo::kdop_node_t* root, const uint8_t* block, uint64_t size) {
    double sum = 0;
    std::vector<const kelvo::kdop_node_t*> stack{root};
    while (!stack.empty()) {
        const kelvo::kdop_node_t* node = stack.back();
        stack.pop_back();
        const auto* at = reinterpret_cast<const uint8_t*>(node);
        if (at < block || at + kelvo::KDOP_NODE_SIZE > block + size)
            abort();
        for (int i = 0; i < 5; ++i)
            sum += double(node->bounds.min[i]) - double(node->bounds.max[i]);
        if (!kelvo::kdop_is_leaf(node)) {
            stack.push_back(node->right);
            stack.push_back(node->left);
            continue;
        }
        const uint16_t n = kelvo::kdop_leaf_count(node);
        if (at + kelvo::kdop_btr_leaf_size(n) > block + size)
            abort();
        for (uint16_t i = 0; i < n; ++i)
            sum += kelvo::kdop_leaf_values(node)[i];
    }
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    start();
    kelvo::c_item_t* item = kelvo::mm_get_resource(
        kelvo::MM_GET_LOADED, kelvo_fuzz::serve_input("/tree/input.btr", data, size),
        &kelvo::kdop_u::descriptor, 0);
    if (item) {
        auto* tree = static_cast<kelvo::kdop_u*>(item->unit.get());
        const kelvo::kdop_node_t* root = tree->root();
        if (!root)
            abort();
        const auto* block = static_cast<const uint8_t*>(item->data);
        const double sum = walk(root, block, item->size);
        std::vector<uint64_t> from(item->size / 8 + 1), to(item->size / 8 + 1);
        auto* a = reinterpret_cast<uint8_t*>(from.data());
        auto* b = reinterpret_cast<uint8_t*>(to.data());
        memcpy(a, block, item->size);
        // The copy's links still point into the item's block: they move from there to b.
        kelvo::kdop_relocate(
            a, item->size,
            ptrdiff_t(reinterpret_cast<uintptr_t>(b) - reinterpret_cast<uintptr_t>(block)));
        memcpy(b, a, item->size);
        const double moved = walk(reinterpret_cast<const kelvo::kdop_node_t*>(b), b, item->size);
        // NaN bounds compare unequal to themselves.
        if (sum == sum && moved != sum)
            abort();
    }
    kelvo_fuzz::flush_resources();
    return 0;
}
