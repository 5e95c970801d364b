/*
 * Builds one image and one texture object per picture plane and refills the images from the
 * decoded stream. The constructor opens the stream and makes the planes; each update moves the
 * clock, decodes up to it, copies the planes into the images through guards and frees the hardware
 * copies, which no longer match the pixels. The planes exist all together or not at all, which
 * lets update test a single one.
 */
#include "media/video_texture.h"

#include "kernel/image/image.h"
#include "kernel/image/image_units.h"
#include "kernel/resource/resource.h"
#include "render/formats/texobj/r_texobj.h"
#include "ufs/ufs.h"

#include <cstdint>
#include <cstring>

namespace kelvo {

video_texture_t::video_texture_t(const char* path) {
    // The stream refuses frames larger than a texture, so the sizes fit an image's header.
    if (stream.init(fs_open(string(path)))) {
        uint32_t width, height;
        stream.frame_size(width, height);
        if (!make_plane(VIDEO_PLANE_Y, width, height) ||
            !make_plane(VIDEO_PLANE_U, width / 2, height / 2) ||
            !make_plane(VIDEO_PLANE_V, width / 2, height / 2)) {
            // One missing plane gives up all three, including an image whose texture could not be
            // made. The Y test in update relies on this.
            for (uint32_t i = 0; i < 3; ++i) {
                textures[i].reset();
                images[i].reset();
            }
        }
    }
    dynamic_texture_add(this);
}

video_texture_t::~video_texture_t() {
    // Unregistered first, so the list of dynamic textures does not hold an object whose planes are
    // already gone.
    dynamic_texture_remove(this);
    for (uint32_t i = 0; i < 3; ++i) {
        textures[i].reset();
        images[i].reset();
    }
}

bool video_texture_t::make_plane(uint32_t index, uint32_t width, uint32_t height) {
    c_item_t* image = mm_get_resource(MM_GET_ANONYMOUS | MM_GET_KEEP_REF, string(""),
                                      &targa_u::descriptor, C_ITEM_NO_LRU);
    if (!image)
        return false;
    images[index] = image;
    // The pointer member holds the image before the reference kept by the get is dropped; in the
    // other order the image could be left without a holder.
    image->drop_reference();
    auto* header = static_cast<hbmp_t*>(image->alloc_data(IMG_HEADER_SIZE + width * height));
    if (!header)
        return false;
    header->width = uint16_t(width);
    header->height = uint16_t(height);
    header->depth = 1;
    header->levels = 1;
    header->format = HBMP_L8;
    header->mip0 = reinterpret_cast<uint8_t*>(header) + IMG_HEADER_SIZE;
    // Black until the first frame: no luminance, neutral chroma.
    memset(header->mip0, index == VIDEO_PLANE_Y ? 0 : 128, size_t(width) * height);
    image->unfix_data();

    tobj_t from;
    from.header.magic = TOBJ_MAGIC;
    from.header.map_type = TOBJ_MAP_2D;
    from.maps[0] = image;
    c_item_t* texture = tobj_create("", from);
    if (!texture)
        return false;
    textures[index] = texture;
    texture->drop_reference();
    return true;
}

void video_texture_t::update(float time_step) {
    if (!textures[VIDEO_PLANE_Y].get())
        return;
    stream_clock += time_step;
    if (stream.decode(stream_clock))
        stream_clock = 0; // the next update starts the video again

    c_item_guard_t y(images[VIDEO_PLANE_Y].get());
    c_item_guard_t u(images[VIDEO_PLANE_U].get());
    c_item_guard_t v(images[VIDEO_PLANE_V].get());
    // The pixels are located from the address the guard gives, not from mip0, which dates from the
    // allocation. An item without data yields an empty plane.
    auto plane_of = [](const c_item_guard_t& guard) {
        auto* header = static_cast<hbmp_t*>(guard.data);
        return header ? video_plane_t{reinterpret_cast<uint8_t*>(header) + IMG_HEADER_SIZE,
                                      header->width, header->height}
                      : video_plane_t{nullptr, 0, 0};
    };
    if (!stream.copy_planes(plane_of(y), plane_of(u), plane_of(v)))
        return;
    // The renderer makes the hardware copies again from the new pixels.
    for (uint32_t i = 0; i < 3; ++i) {
        for (c_item_t* item : {images[i].get(), textures[i].get()})
            if (item->flags & C_ITEM_HW_VALID)
                item->unit->hw_free();
    }
}

} // namespace kelvo
