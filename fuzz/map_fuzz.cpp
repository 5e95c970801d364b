// Map files: the input loaded into an empty world, as the game loads a map, and then what the
// world does with a loaded map: every item's bounds meet the view volumes, the item trees are
// walked to their leaves (every index a leaf lists is an item of the world) and the map is saved.
// A map that loaded is loaded again from its saved bytes into a second world, which saves the
// same bytes, and is then imported behind itself with an offset.
#include "fuzz_support.h"
#include "world/base_ctrl.h"
#include "world/map_file.h"

#include <string>
#include <vector>

namespace {

using namespace kelvo;

class map_fuzz_ctrl_u : public base_ctrl_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&map_fuzz_ctrl_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit map_fuzz_ctrl_u(unit_system_t* system) : base_ctrl_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
};
inline const unit_descriptor_t map_fuzz_ctrl_u::descriptor =
    unit_describe("map_fuzz_ctrl", "map_fuzz_ctrl_u", &unit_create<map_fuzz_ctrl_u>,
                  &base_ctrl_u::descriptor, map_fuzz_ctrl_u::attributes);

// A file that keeps what is written to it and reads it back.
class map_bytes_file_t : public file_t {
  public:
    map_bytes_file_t() : file_t("/map_bytes") {}
    fs_request_t* read_request(void* buffer, size_t n, uint64_t offset) override {
        if (offset > bytes.size() || n > bytes.size() - offset)
            return nullptr;
        memcpy(buffer, bytes.data() + offset, n);
        return done();
    }
    fs_request_t* write_request(const void* buffer, size_t n, uint64_t offset) override {
        if (offset > bytes.size())
            return nullptr;
        bytes.resize(offset);
        bytes.append(static_cast<const char*>(buffer), n);
        return done();
    }
    bool wait(fs_request_t* request) override { return request == done(); }
    bool stat(fs_stat_t* out) override {
        out->kind = FS_KIND_FILE;
        out->size = bytes.size();
        out->time = 0;
        return true;
    }

    std::string bytes;

  private:
    static fs_request_t* done() {
        static char marker;
        return reinterpret_cast<fs_request_t*>(&marker);
    }
};

map_fuzz_ctrl_u* new_world(unit_system_t& units) {
    auto* world = static_cast<map_fuzz_ctrl_u*>(units.create_unit(&map_fuzz_ctrl_u::descriptor));
    if (!world)
        abort();
    return world;
}

// Every leaf index of the three trees names an item of the world; the walk is iterative.
void walk_trees(base_ctrl_u* world) {
    for (const kdop_tree_t& tree : world->item_trees) {
        std::vector<const kdop_node_t*> stack;
        if (tree.root)
            stack.push_back(tree.root);
        while (!stack.empty()) {
            const kdop_node_t* node = stack.back();
            stack.pop_back();
            if (!kdop_is_leaf(node)) {
                stack.push_back(node->left);
                stack.push_back(node->right);
                continue;
            }
            for (uint16_t i = 0; i < kdop_leaf_count(node); ++i)
                if (kdop_leaf_values(node)[i] >= world->items.count())
                    abort();
        }
    }
}

std::string saved(base_ctrl_u* world) {
    map_bytes_file_t out;
    if (!save_map(world, &out))
        abort();
    return out.bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::start_memory_server();
    unit_system_t& units = kelvo_fuzz::default_units();
    auto_ptr_t<file_t> file(fs_open(kelvo_fuzz::serve_input("/input.mbd", data, size)));
    if (!file)
        abort();
    {
        owner_ptr_t<map_fuzz_ctrl_u> world(new_world(units));
        const bool loaded = load_map(world.get(), file.get(), {0.0f, 0.0f, 0.0f});
        for (const owner_ptr_t<kdop_item_u>& item : world->items) {
            if (!item.get())
                continue;
            volatile bool outside = world->is_outside_view(item->bounds, item->view_class());
            (void)outside;
        }
        if (loaded) {
            walk_trees(world.get());
            const std::string first = saved(world.get());
            world.reset();

            owner_ptr_t<map_fuzz_ctrl_u> again(new_world(units));
            map_bytes_file_t in;
            in.bytes = first;
            if (!load_map(again.get(), &in, {0.0f, 0.0f, 0.0f}) || saved(again.get()) != first)
                abort();
            // Imported behind itself: the first copy's records keep their bytes.
            in.position = 0;
            if (!load_map(again.get(), &in, {10.0f, 0.0f, 20.0f}))
                abort();
            walk_trees(again.get());
            // One header and map vector, the records twice.
            if (saved(again.get()).size() != 2 * first.size() - 24)
                abort();
        }
    }
    kelvo_fuzz::flush_resources();
    return 0;
}
