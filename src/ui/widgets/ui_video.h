// The video widget: plays an Ogg Theora video inside a UI window. The stream decodes its frames by
// itself into three plane textures (Y, U, V) as the render core updates its dynamic textures; the
// widget draws one quad with a material of the "yuv2rgb" effect over the planes, its opacity in
// the first auxiliary vector. An optional mask material is drawn on the same quad first. With
// `keep_aspect`, the quad is narrowed so that 4:3 footage keeps its proportions on a wider screen.
#pragma once

#include "k3core/collections/arrays.h"
#include "k3core/strings/strings_dyn.h"
#include "kernel/mm/c_item.h"
#include "render/draw/r_vertex_format.h"
#include "ui/core/ui_view.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kelvo {

class video_texture_t;
struct r_proto_t;

namespace ui {

enum video_keep_aspect_t : int32_t {
    VIDEO_KEEP_NONE = 0,
    VIDEO_KEEP_LEFT = 1,
    VIDEO_KEEP_CENTER = 2,
    VIDEO_KEEP_RIGHT = 3,
};

// One vertex of the video quad.
struct pct_vertex_t {
    float x, y, z;
    uint32_t color;
    float u, v;
};
// Its elements: position, colour, the first texture coordinates.
extern const r_vertex_element_t pct_vertex_elements[3];

class video_u : public view_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit video_u(unit_system_t* system);
    ~video_u() override;
    void destroy() override;
    const unit_descriptor_t* get_descriptor() const override;

    bool init_layout() override;
    void render(r_context_t* target) override;
    void on_change(uint32_t flags) override;
    void invalidate(uint32_t flags) override;

    // Lays out the quad and, when `video_stream` names a file, opens or updates the stream.
    void rebuild();
    // The opacity as the alpha of the video material: `opacity` percent within 0..1.
    float alpha() const;

    // Attributes.
    string_heap_t video_stream;
    string_heap_t mask;
    float opacity = 100.0f;
    int32_t keep_aspect = VIDEO_KEEP_NONE;

    // Run-time state.
    array_dyn_t<pct_vertex_t> vertices;
    std::unique_ptr<video_texture_t> stream;
    c_item_ptr_t video_material;
    r_proto_t* video_proto = nullptr;
    std::string stream_path;
    c_item_ptr_t mask_material;
    r_proto_t* mask_proto = nullptr;

  private:
    void release_contents();
    void close_stream();
    bool open_stream(float a);
};

} // namespace ui
} // namespace kelvo
