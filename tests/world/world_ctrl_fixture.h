// A world container made for tests, with an item class that plays any type id and counts its
// calls, a testable item that answers what it is told, and a file that refuses a write.
#pragma once

#include "ufs/ufs.h"
#include "world/base_ctrl.h"
#include "world/world_fixture.h"

#include <string>
#include <vector>

namespace kelvo {

// Gives world tests a small world whose surroundings they set by hand. The fixture installs its
// own services, creates a control whose eye position is a plain field, and fills it with items
// that count their calls and answer from public fields. Records travel through files: a save is
// written, closed and read back as bytes, while bytes for a load are written, closed and reopened.
// The services go in before the world is created and come out after it is released.
class test_item_u : public kdop_item_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&test_item_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit test_item_u(unit_system_t* system) : kdop_item_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    void destroy() override {
        // The node links go before the base class tears down the rest, so the item holds no node
        // while the base's destroy runs.
        for (link_ptr_t<node_item_u>& node : node_links)
            node.reset();
        kdop_item_u::destroy();
    }

    kdop_item_type_t type_id() const override { return type; }
    const char* display_name() const override { return "Test"; }
    uint32_t node_count() const override { return 2; }
    // The slot is not checked: it must be below node_count(), so 0 or 1.
    node_item_u* get_node(uint32_t slot) override { return node_links[slot].get(); }
    void set_node(uint32_t slot, node_item_u* node) override { node_links[slot] = node; }
    void link_nodes(node_item_u* first, node_item_u* last) override {
        set_node(0, first);
        set_node(1, last);
    }
    void frame_update() override {
        ++frame_updates;
        if (then_request)
            request_frame_update(then_request);
    }

    kdop_item_type_t type = KDOP_ITEM_ROAD;
    link_ptr_t<node_item_u> node_links[2];
    uint32_t frame_updates = 0;
    // Not owned. While set, every frame update requests one for this item, so it must outlive the
    // updates or be cleared first.
    kdop_item_u* then_request = nullptr;
};
// Defined after the class because unit_create needs the complete type.
inline const unit_descriptor_t test_item_u::descriptor =
    unit_describe("test_item", "test_item_u", &unit_create<test_item_u>, &kdop_item_u::descriptor,
                  test_item_u::attributes);

class test_testable_u : public testable_item_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&test_testable_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit test_testable_u(unit_system_t* system) : testable_item_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    kdop_item_type_t type_id() const override { return KDOP_ITEM_MOVER; }
    const char* display_name() const override { return "Mover"; }
    uint32_t node_count() const override { return 0; }
    node_item_u* get_node(uint32_t) override { return nullptr; }
    void link_nodes(node_item_u*, node_item_u*) override {}
    bool test() override {
        ++tests;
        if (order)
            order->push_back(this);
        return keep;
    }

    // The answer test() gives; a test may change it between calls.
    bool keep = true;
    uint32_t tests = 0;
    std::vector<test_testable_u*>* order = nullptr; // each test appends the item when set
};
inline const unit_descriptor_t test_testable_u::descriptor =
    unit_describe("test_testable", "test_testable_u", &unit_create<test_testable_u>,
                  &testable_item_u::descriptor, test_testable_u::attributes);

// A file that refuses the first write at a given offset.
class refusing_file_t : public file_t {
  public:
    // The offset must match exactly: with 512, a write that starts at 0 and runs past 512 is
    // accepted.
    explicit refusing_file_t(uint64_t at) : file_t("/refusing"), refused_at(at) {}
    fs_request_t* write_request(const void*, size_t, uint64_t offset) override {
        if (offset != refused_at || refused)
            return done();
        // Set before the refusal is returned, so a second write at the same offset succeeds and a
        // retry can be tested.
        refused = true;
        return nullptr;
    }
    bool wait(fs_request_t* request) override { return request == done(); }

  private:
    // A non-null token that stands for a finished request. It is only compared by address in
    // wait(), never read as a request; no bytes are kept anywhere.
    static fs_request_t* done() {
        static char marker;
        return reinterpret_cast<fs_request_t*>(&marker);
    }
    uint64_t refused_at;
    bool refused = false;
};

class test_ctrl_u : public base_ctrl_u {
  public:
    static const unit_descriptor_t descriptor;
    static inline const unit_attribute_t attributes[] = {
        {&test_ctrl_u::descriptor, 0, UAT_END, nullptr, ""},
    };
    explicit test_ctrl_u(unit_system_t* system) : base_ctrl_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    vec3_t view_position() override { return eye; }

    vec3_t eye = {0.0f, 0.0f, 0.0f};
};
inline const unit_descriptor_t test_ctrl_u::descriptor =
    unit_describe("test_ctrl", "test_ctrl_u", &unit_create<test_ctrl_u>, &base_ctrl_u::descriptor,
                  test_ctrl_u::attributes);

// Services with a settable frame step, wall clock and freeze counter.
class test_world_services_t : public world_services_t {
  public:
    float frame_step() override { return step; }
    uint64_t wall_time_us() override { return wall_us; }
    int32_t freeze_count() override { return freeze; }
    // Stays 0 until a test sets it, so by default no time passes between frames.
    float step = 0.0f;
    uint64_t wall_us = 0;
    int32_t freeze = 0;
};

class world_ctrl_fixture : public world_fixture {
  protected:
    void SetUp() override {
        // A fatal failure in the base set-up ends this one too, before anything is created on top
        // of it.
        ASSERT_NO_FATAL_FAILURE(world_fixture::SetUp());
        world_set_services(&services);
        world = static_cast<test_ctrl_u*>(units.create_unit(&test_ctrl_u::descriptor));
        ASSERT_NE(world.get(), nullptr);
    }
    void TearDown() override {
        // The world is released while the services and the unit system are still there. The
        // services pointer is cleared next, because the object it points to is a member of this
        // fixture and dies with it.
        world.reset();
        world_set_services(nullptr);
        world_fixture::TearDown();
    }

    // An item of the type appended to the world's items.
    test_item_u* add_item(kdop_item_type_t type = KDOP_ITEM_ROAD) {
        auto* item = static_cast<test_item_u*>(units.create_unit(&test_item_u::descriptor));
        item->type = type;
        // Inserting before index count() appends. The world owns the item from here on; the
        // returned pointer is only borrowed. Map indices are not renumbered, unlike in
        // add_item_of.
        world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(item));
        return item;
    }
    // A new item of class T appended to the world's items, the map indices numbered.
    template <typename T>
    T* add_item_of() {
        auto* item = static_cast<T*>(units.create_unit(&T::descriptor));
        world->items.prepend_move(world->items.count(), owner_ptr_t<kdop_item_u>(item));
        world->number_items_and_nodes();
        return item;
    }
    // A record after its type id, loaded into a new item of class T (outside the world).
    template <typename T>
    bool load_record(const std::string& record, owner_ptr_t<T>& into) {
        // The new item replaces what the caller held before the file is opened, so it stays in
        // place even when the load fails; go by the returned bool.
        into = static_cast<T*>(units.create_unit(&T::descriptor));
        file_t* file = open_bytes(record);
        const bool ok = file && into->load(file, 0);
        delete file;
        return ok;
    }
    node_item_u* add_node(const vec3_t& position) {
        return base_ctrl_u::find_or_add_node(world->nodes, position);
    }

    // Writes through save into a file of the temporary folder and returns its bytes.
    template <typename F>
    std::string saved(F save) {
        file_t* file = fs_create("/record.bin");
        EXPECT_NE(file, nullptr);
        EXPECT_TRUE(save(file));
        // Deleted before the bytes are read back, since read_file opens the same path anew.
        delete file;
        return read_file("/record.bin");
    }
    // A file that can't be opened and an empty file both give an empty string.
    std::string read_file(const std::string& path) const {
        std::string bytes;
        file_t* file = fs_open(path.c_str());
        if (!file)
            return bytes;
        bytes.resize(size_t(file->get_size()));
        if (!bytes.empty()) {
            EXPECT_TRUE(file->read(bytes.data(), bytes.size()));
        }
        delete file;
        return bytes;
    }
    // Opens bytes as a file for load.
    file_t* open_bytes(const std::string& bytes) {
        // The path is fixed, so each call reuses the same file. Empty input skips the write and
        // leaves a file without bytes. The caller deletes the returned file, as load_record does.
        file_t* out = fs_create("/load.bin");
        EXPECT_NE(out, nullptr);
        if (!bytes.empty()) {
            EXPECT_TRUE(out->write(bytes.data(), bytes.size()));
        }
        delete out;
        return fs_open("/load.bin");
    }

    test_world_services_t services;
    owner_ptr_t<test_ctrl_u> world;
};

} // namespace kelvo
