/*
 * Connects the image decoders to the resource system: loader records tie file extensions to unit
 * classes, and a unit's load fills its item's data. The decoded classes go through image_load,
 * which lends the decoder an item_sink_t and asks for the magenta image when decoding fails. Targa
 * files are first read whole into a pool block, while PNG and DDS are decoded from the open file.
 * Each unit takes a hold on the memory server when attached and gives it back when detached.
 */
#include "kernel/image/image_units.h"

#include "k3core/collections/pointers/pointers_auto.h"
#include "kernel/image/image_decode.h"
#include "kernel/mm/c_item.h"
#include "kernel/mm/m_manager.h"
#include "kernel/mm/m_server.h"
#include "kernel/msg.h"
#include "kernel/process/process.h"
#include "kernel/resource/resource.h"
#include "ufs/ufs.h"

namespace kelvo {

const unit_attribute_t loader_texture_u::attributes[] = {
    {&loader_texture_u::descriptor, 0, UAT_END, nullptr, ""}};
const unit_descriptor_t loader_texture_u::descriptor =
    unit_describe("loader_texture", "loader_texture_u", nullptr, &resource_unit_u::descriptor,
                  loader_texture_u::attributes);

const unit_attribute_t targa_u::attributes[] = {{&targa_u::descriptor, 0, UAT_END, nullptr, ""}};
const unit_descriptor_t targa_u::descriptor = unit_describe(
    "targa", "targa_u", &unit_create<targa_u>, &loader_texture_u::descriptor, targa_u::attributes);

const unit_attribute_t png_u::attributes[] = {{&png_u::descriptor, 0, UAT_END, nullptr, ""}};
const unit_descriptor_t png_u::descriptor = unit_describe(
    "png", "png_u", &unit_create<png_u>, &loader_texture_u::descriptor, png_u::attributes);

const unit_attribute_t dds_u::attributes[] = {{&dds_u::descriptor, 0, UAT_END, nullptr, ""}};
const unit_descriptor_t dds_u::descriptor = unit_describe(
    "dds", "dds_u", &unit_create<dds_u>, &loader_texture_u::descriptor, dds_u::attributes);

const unit_attribute_t plain_u::attributes[] = {{&plain_u::descriptor, 0, UAT_END, nullptr, ""}};
const unit_descriptor_t plain_u::descriptor = unit_describe(
    "plain", "plain_u", &unit_create<plain_u>, &resource_unit_u::descriptor, plain_u::attributes);

namespace {

// Decoded images go into the item's data. The block is fixed while a decoder fills it; a second
// allocation (the fall-back after a failed decode) replaces the first.
class item_sink_t : public img_sink_t {
  public:
    explicit item_sink_t(c_item_t* target) : item(target) {}
    // Runs when the load is over, so the data stays fixed through the whole decode and the
    // fall-back after it.
    ~item_sink_t() override {
        if (fixed)
            item->unfix_data();
    }

    uint8_t* alloc(uint32_t bytes) override {
        // The old block is unfixed before it is freed. The item itself is asked whether it holds
        // data, so data from before this sink was made is freed too.
        if (fixed) {
            item->unfix_data();
            fixed = false;
        }
        if (item->holds_data())
            item->manager->free_item_data(item);
        fixed = true;
        return static_cast<uint8_t*>(item->alloc_data(bytes));
    }
    uint64_t limit() const override { return mm_resource_size_limit(); }

  private:
    c_item_t* item;
    bool fixed = false;
};

constexpr uint32_t TGA_HEADER_BYTES = 18;

// The whole Targa file in a raw pool block, which the caller gives back with mm_free; null,
// logged, when the file cannot be opened, is too large or cannot be read.
uint8_t* tga_read_file(const char* name, uint32_t& size) {
    auto_ptr_t<file_t> file(fs_open(name));
    if (!file) {
        msg_error("[tga] Can not load '%s'", name);
        return nullptr;
    }
    const uint64_t bytes = file->get_size();
    // A file larger than any image we take would make the raw block stop the program.
    if (bytes > UINT32_MAX || bytes > mm_resource_size_limit()) {
        msg_error("[tga] The Targa image '%s' is bigger than we can handle: size %llu.", name,
                  static_cast<unsigned long long>(bytes));
        return nullptr;
    }
    if (bytes < TGA_HEADER_BYTES) {
        msg_error("[tga] Failed to read in the image '%s'.", name);
        return nullptr;
    }
    auto* raw = static_cast<uint8_t*>(mm_alloc(uint32_t(bytes)));
    if (!file->read(raw, size_t(bytes))) {
        msg_error("[tga] Failed to read in the image '%s'.", name);
        mm_free(raw);
        return nullptr;
    }
    // Set only on success, after the bounds above have shown that the 64-bit length fits.
    size = uint32_t(bytes);
    return raw;
}

// Every image load ends with a valid block: the decoded image or the fall-back.
template <typename Decode>
bool image_load(c_item_t* item, Decode decode) {
    item_sink_t sink(item);
    if (!decode(sink))
        img_make_fallback(sink);
    return true;
}

// Opens the item's file for a decoder that reads it as a stream.
template <typename Decode>
bool stream_load(c_item_t* item, const char* tag, Decode decode) {
    return image_load(item, [&](img_sink_t& sink) {
        auto_ptr_t<file_t> file(fs_open(item->name()));
        if (!file) {
            msg_error("[%s] Can not load '%s'", tag, item->name());
            return false;
        }
        return decode(file.get(), item->name(), sink);
    });
}

class plain_loader_t : public resource_loader_t {
  public:
    plain_loader_t() : resource_loader_t("", &plain_u::descriptor) {}
    bool accepts(const char* name, const char* ext) const override { return true; }
};

plain_loader_t plain_loader;
resource_loader_t dds_loader(".dds", &dds_u::descriptor);
resource_loader_t png_loader(".png", &png_u::descriptor);
resource_loader_t targa_loader(".tga", &targa_u::descriptor);

// Registration, removal and flushing all walk this one list, so a new loader record must be added
// here to take part in them.
resource_loader_t* const image_loaders[] = {&plain_loader, &dds_loader, &png_loader, &targa_loader};

} // namespace

const unit_descriptor_t* loader_texture_u::get_descriptor() const {
    return &descriptor;
}

void loader_texture_u::attach_item(c_item_t* target) {
    resource_unit_u::attach_item(target);
    target->hw_kind = 2;
    vprocess_hold_mm();
}

// The item is tested before the base detaches, so that a unit without one does not give back a
// hold it never took.
void loader_texture_u::detach_item() {
    if (item)
        vprocess_release_mm();
    resource_unit_u::detach_item();
}

// mip0 is an absolute address, so after the move it still points into the old block until it is
// set here.
void loader_texture_u::after_move(void* old_data, void* new_data) {
    auto* block = static_cast<uint8_t*>(new_data);
    reinterpret_cast<hbmp_t*>(block)->mip0 = block + IMG_HEADER_SIZE;
}

const unit_descriptor_t* targa_u::get_descriptor() const {
    return &descriptor;
}

bool targa_u::load() {
    return image_load(item, [&](img_sink_t& sink) {
        uint32_t size = 0;
        uint8_t* raw = tga_read_file(item->name(), size);
        if (!raw)
            return false;
        const bool ok = tga_load(raw, size, item->name(), sink);
        // Freed on success and failure alike: the decoded pixels are a copy in the sink's block.
        mm_free(raw);
        return ok;
    });
}

uint32_t targa_u::reload() {
    if (!item->holds_data())
        return RESOURCE_RELOAD_DONE;
    // Unpinned data may change its address, so it is dropped and loaded afresh. A broken file
    // therefore ends in the magenta image here, whereas the pinned path below keeps the old
    // picture.
    if (!item->is_pinned()) {
        unload();
        load();
        return RESOURCE_RELOAD_DONE;
    }
    // Pinned data is decoded again into the same block, and only once the new file is known
    // to fit it and to decode.
    uint32_t size = 0;
    uint8_t* raw = tga_read_file(item->name(), size);
    if (!raw)
        return RESOURCE_RELOAD_NOT_IN_PLACE;
    uint32_t result = RESOURCE_RELOAD_NOT_IN_PLACE;
    tga_info_t info;
    // Equal block size is enough, not equal sides: 128 x 32 may replace 64 x 64 in the same
    // format, as tga_fill rewrites the header too.
    if (tga_read_header(raw, size, item->name(), mm_resource_size_limit(), info) &&
        info.bytes == item->size) {
        // The first decode writes nothing. Once it passes, the second cannot fail on the same
        // bytes, so the old image is overwritten only by a complete one.
        if (tga_decode(raw, size, info, nullptr) &&
            tga_fill(raw, size, info, static_cast<uint8_t*>(item->data), item->name()))
            result = RESOURCE_RELOAD_DONE;
        else
            msg_error("[tga] Failed to decode image '%s'.", item->name());
    }
    mm_free(raw);
    return result;
}

const unit_descriptor_t* png_u::get_descriptor() const {
    return &descriptor;
}

bool png_u::load() {
    return stream_load(item, "png", png_load);
}

const unit_descriptor_t* dds_u::get_descriptor() const {
    return &descriptor;
}

bool dds_u::load() {
    return stream_load(item, "dds", dds_load);
}

const unit_descriptor_t* plain_u::get_descriptor() const {
    return &descriptor;
}

void plain_u::attach_item(c_item_t* target) {
    resource_unit_u::attach_item(target);
    vprocess_hold_mm();
}

void plain_u::detach_item() {
    if (item)
        vprocess_release_mm();
    resource_unit_u::detach_item();
}

// Does not go through image_load, so an unreadable file gives false and no magenta image.
bool plain_u::load() {
    return ld_load_file(item) != nullptr;
}

void img_loaders_register() {
    for (resource_loader_t* loader : image_loaders)
        mm_register_loader(loader);
}

void img_loaders_unregister() {
    for (resource_loader_t* loader : image_loaders)
        mm_unregister_loader(loader);
}

// Makes one call for each loader's class; loader_texture has no loader and is only the parent of
// the image classes, so it gets no call.
void img_flush_unused() {
    for (const resource_loader_t* loader : image_loaders)
        mm_flush_unused(loader->descriptor);
}

} // namespace kelvo
