// Map records of the world container: the input read as an item's 45-byte base record followed
// by node records of 37 bytes until the input ends, into a world of four items and four nodes
// (the item indices of the node records resolve against them, offset by the input's first byte).
#include "fuzz_support.h"
#include "world/base_ctrl.h"

namespace {

using namespace kelvo;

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

class fuzz_ctrl_u : public base_ctrl_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&fuzz_ctrl_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit fuzz_ctrl_u(unit_system_t* system) : base_ctrl_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
};
inline const unit_descriptor_t fuzz_ctrl_u::descriptor =
    unit_describe("fuzz_ctrl", "fuzz_ctrl_u", &unit_create<fuzz_ctrl_u>, &base_ctrl_u::descriptor,
                  fuzz_ctrl_u::attributes);

unit_system_t& fuzz_units() {
    static unit_bank_t* bank = new unit_bank_t;
    static unit_system_t* system = [] {
        auto* made = new unit_system_t(bank);
        set_default_unit_system(made);
        return made;
    }();
    return *system;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::start_memory_server();
    unit_system_t& units = fuzz_units();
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
        if (item->load(file.get(), 0) && item->view_distance > ITEM_VIEW_DISTANCE_MAX)
            abort();
        for (uint32_t n = 0;
             n < world->nodes.count() && world->nodes[n]->load(file.get(), import_offset); ++n) {
            node_item_u* node = world->nodes[n].get();
            for (kdop_item_u* linked : {node->backward_item.get(), node->forward_item.get()})
                if (linked && world->item_index(linked) < 0)
                    abort();
        }
    }
    kelvo_fuzz::flush_resources();
    return 0;
}
