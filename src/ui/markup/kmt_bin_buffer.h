// The window batcher: the item buffers of all views of a window layer are added with their
// offsets, built into one vertex block (six vertices per visible item, two triangles) and drawn
// with one triangle-list proto per run of items of one material.
//
// The block holds the batch count, the batch records and then the vertices; every size is
// computed from the types.
#pragma once

#include "kernel/mm/c_item.h"
#include "render/draw/r_vertex_format.h"
#include "render/formats/font/r_font.h"
#include "ui/markup/kmt_buffer.h"

#include <cstdint>
#include <vector>

namespace kelvo {

struct r_proto_t;
struct r_queue_t;

// The 20-byte UI vertex of p2ct_vertex_t: a quad of four vertices (default accessor), and the
// vertices of a batch, whose reference points at the batch's r_draw_pair_t.
extern const r_vertex_format_t kmt_quad_vertex_format;
extern const r_vertex_format_t kmt_batch_vertex_format;

inline constexpr uint32_t KMT_ITEM_VERTICES = 6;

struct kmt_batch_t {
    c_item_t* material = nullptr;   // referenced
    r_draw_pair_t draw{nullptr, 0}; // first vertex and vertex count
    r_proto_t* proto = nullptr;
};

class kmt_bin_buffer {
  public:
    kmt_bin_buffer();
    kmt_bin_buffer(const kmt_bin_buffer&) = delete;
    kmt_bin_buffer& operator=(const kmt_bin_buffer&) = delete;
    ~kmt_bin_buffer();

    // Adds buffer, to be drawn moved by (dx, dy); it must live until the next build.
    void add(kmt_buffer_t* buffer, float dx, float dy);
    // Writes the added buffers' items into the block, clipped to clip, and makes the protos of
    // the batches; the added list is emptied. False, with nothing built, when the block cannot
    // grow. A build replaces what an earlier one made.
    bool build(const kmt_rect_t& clip);
    // Queues a fresh proto for every built one.
    void queue(r_queue_t* queue);
    // Releases the built protos and batch materials; no batch, no count.
    void clear();

    uint32_t batch_count() const;
    const kmt_batch_t* batch(uint32_t i) const;
    const std::vector<r_proto_t*>& protos() const { return built; }
    uint32_t visible_count() const { return visible; }
    uint32_t batch_estimate() const { return estimate; }
    uint32_t block_bytes() const { return block_size; }

    // Bytes of the block for a number of batches and visible items.
    static uint32_t block_size_for(uint32_t batches, uint32_t items);

  private:
    struct added_t {
        kmt_buffer_t* buffer;
        float dx, dy;
        kmt_rect_t box; // the buffer's bounding box, moved by the offset
    };
    kmt_batch_t* records() const;
    bool reserve(uint32_t bytes);
    // Releases the built protos and the batch materials; the counts of added buffers stay.
    void release_built();

    uint8_t* block = nullptr;
    uint32_t block_size = 0;
    std::vector<r_proto_t*> built;
    std::vector<added_t> added;
    uint32_t visible = 0;
    uint32_t estimate = 0;
};

} // namespace kelvo
