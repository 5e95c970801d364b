// Map records of the world container: the input read as an item's 45-byte base record followed
// by node records of 37 bytes until the input ends, into a world of four items and four nodes
// (the item indices of the node records resolve against them, offset by the input's first byte).
// Then what the world does with them: the item's bounds meet the view volume of its class and
// another item's bounds, road items link each loaded node to the next (direction smoothing and
// the curve length of data positions and directions), and everything is saved again, the item
// record to the same bytes (its view distance clamped).
#include "fuzz_support.h"
#include "world/base_ctrl.h"
#include "world_fuzz.h"

#include <algorithm>

namespace {

using namespace kelvo;
using kelvo_fuzz::bytes_file_t;
using kelvo_fuzz::fuzz_ctrl_u;

class fuzz_item_u : public kdop_item_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&fuzz_item_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit fuzz_item_u(unit_system_t* system) : kdop_item_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    kdop_item_type_t type_id() const override { return KDOP_ITEM_ROAD; }
    const char* display_name() const override { return "Road"; }
    uint32_t node_count() const override { return 0; }
    node_item_u* get_node(uint32_t) override { return nullptr; }
    void link_nodes(node_item_u*, node_item_u*) override {}
};
inline const unit_descriptor_t fuzz_item_u::descriptor =
    unit_describe("fuzz_item", "fuzz_item_u", &unit_create<fuzz_item_u>, &kdop_item_u::descriptor,
                  fuzz_item_u::attributes);

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::start_memory_server();
    unit_system_t& units = kelvo_fuzz::default_units();
    const uint32_t import_offset = size ? data[0] % 8 : 0;
    auto_ptr_t<file_t> file(fs_open(kelvo_fuzz::serve_input("/input.mbd", data, size)));
    if (!file)
        abort();
    {
        owner_ptr_t<fuzz_ctrl_u> world(
            static_cast<fuzz_ctrl_u*>(units.create_unit(&fuzz_ctrl_u::descriptor)));
        for (uint32_t i = 0; i < 4; ++i) {
            world->items.prepend_move(world->items.count(),
                                      owner_ptr_t<kdop_item_u>(static_cast<kdop_item_u*>(
                                          units.create_unit(&fuzz_item_u::descriptor))));
            base_ctrl_u::find_or_add_node(world->nodes, {float(i), 0.0f, 0.0f});
        }
        world->number_items_and_nodes();
        kdop_item_u* item = world->items[0].get();
        const bool item_loaded = item->load(file.get(), 0);
        if (item_loaded && item->view_distance > ITEM_VIEW_DISTANCE_MAX)
            abort();
        uint32_t loaded = 0;
        for (uint32_t n = 0;
             n < world->nodes.count() && world->nodes[n]->load(file.get(), import_offset); ++n) {
            node_item_u* node = world->nodes[n].get();
            for (kdop_item_u* linked : {node->backward_item.get(), node->forward_item.get()})
                if (linked && world->item_index(linked) < 0)
                    abort();
            loaded = n + 1;
        }

        volatile bool outside = world->is_outside_view(item->bounds, item->view_class());
        volatile bool overlap = kdop_overlap(item->bounds, world->items[1]->bounds);
        (void)outside;
        (void)overlap;
        for (uint32_t n = 0; n + 1 < loaded; ++n) {
            node_item_u* start = world->nodes[n].get();
            node_item_u* end = world->nodes[n + 1].get();
            kdop_item_u* road = world->items[1 + n % 3].get();
            volatile float length = link_edge_nodes(start, road, end);
            (void)length;
            if (start->forward_item.get() != road || end->backward_item.get() != road)
                abort();
        }

        world->number_items_and_nodes();
        bytes_file_t out;
        if (item_loaded) {
            if (!item->save(&out) || out.bytes.size() != KDOP_ITEM_RECORD_SIZE)
                abort();
            // The same record but for a view distance above 3.
            if (memcmp(out.bytes.data(), data, KDOP_ITEM_RECORD_SIZE - 1) != 0 ||
                uint8_t(out.bytes.back()) !=
                    std::min<uint8_t>(data[KDOP_ITEM_RECORD_SIZE - 1], ITEM_VIEW_DISTANCE_MAX))
                abort();
        }
        bytes_file_t nodes_out;
        for (uint32_t n = 0; n < loaded; ++n)
            if (!world->nodes[n]->save(&nodes_out))
                abort();
        if (nodes_out.bytes.size() != size_t(loaded) * NODE_RECORD_SIZE)
            abort();
    }
    kelvo_fuzz::flush_resources();
    return 0;
}
