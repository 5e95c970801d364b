// ".btr" k-DOP trees through the resource manager: a loaded tree is walked (every record must lie
// inside the block), then copied, relocated and walked again at its new place, where it must
// give the same sum. Then a decal is laid over it, as over any triangle tree: the tree stands
// for a sub-heap of a few triangles, its entries name them (or nothing), and the box's
// triangles are clipped into a mesh that stays within its 16-bit limit.
#include "effects/decals/btr_resource.h"
#include "effects/decals/btr_tree.h"
#include "effects/decals/decal.h"
#include "fuzz_support.h"
#include "kernel/util/triangle_subheap.h"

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

// Four triangles inside a decal box at the origin; the tree's leaf entries of sub-heap 0 name
// them by their first index (0, 3, 6, 9), any other entry names none or a part of two.
void lay_decal(kelvo::kdop_node_t* root) {
    using namespace kelvo;
    static const vec3_t positions[8] = {{-5, 0, -5}, {5, 0, -5}, {5, 0, 5}, {-5, 0, 5},
                                        {-9, 1, 0},  {0, -9, 1}, {9, 1, 0}, {0, 2, 9}};
    static const uint16_t indices[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 5, 6, 7};
    triangle_heap_t heap;
    if (!heap.subheaps.grow_by(1))
        return;
    triangle_subheap_t& sub = heap.subheaps[0];
    sub.vertices = array_adapter_t<vec3_t>(const_cast<vec3_t*>(positions), sizeof(vec3_t), 8);
    sub.indices = array_adapter_t<uint16_t>(const_cast<uint16_t*>(indices), 2, 12);
    sub.tree.root = root; // borrowed from the resource item
    sub.slot = 0;
    heap.changed = true;
    projected_decal_builder_t builder;
    builder.set_projection({{0, 0, 0}, {6, 6, 6}, {1, 0, 0, 0}});
    {
        decal_mesh_t mesh;
        builder.build(heap, mesh);
        if (mesh.vertices.count() > DECAL_VERTICES_MAX || mesh.indices.count() % 3 != 0)
            abort();
        for (uint16_t index : mesh.indices)
            if (index >= mesh.vertices.count())
                abort();
    }
    sub.tree = {};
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
        lay_decal(reinterpret_cast<kelvo::kdop_node_t*>(b));
    }
    kelvo_fuzz::flush_resources();
    return 0;
}
