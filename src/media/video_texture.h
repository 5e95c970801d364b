// A video played into three plane textures: the Y, U and V planes of the current frame of an Ogg
// Theora file, each an anonymous in-memory texture object (two-dimensional, one map) over an
// 8-bit luminance image. Y has the picture's size, U and V half of it each way (integer
// halves). A YUV-to-RGB effect draws the video from the three.
//
// The texture registers itself as a dynamic texture and is updated with the frame time step:
// the clock advances, the stream decodes up to it and the planes are copied into the images.
// At the end of the file the last frame stays and the clock starts again at 0, so the video
// loops. A file without a playable video (none found, a broken header, a pixel format other
// than 4:2:0, a frame larger than 4096 x 4096, a file that cannot be opened) gets no textures
// and plays nothing.
#pragma once

#include "kernel/mm/c_item.h"
#include "media/ogg_stream.h"
#include "render/draw/r_dyntex.h"

#include <cstdint>

namespace kelvo {

enum : uint32_t { VIDEO_PLANE_Y = 0, VIDEO_PLANE_U = 1, VIDEO_PLANE_V = 2 };

class video_texture_t : public dynamic_texture_t {
  public:
    explicit video_texture_t(const char* path);
    ~video_texture_t() override;

    void update(float time_step) override;

    // The texture-object item of a plane (VIDEO_PLANE_*); null without a playable video.
    c_item_t* plane(uint32_t index) const { return textures[index].get(); }
    float clock() const { return stream_clock; }

  private:
    bool make_plane(uint32_t index, uint32_t width, uint32_t height);

    ogg_stream_t stream;
    c_item_ptr_t textures[3];
    c_item_ptr_t images[3];
    float stream_clock = 0;
};

} // namespace kelvo
