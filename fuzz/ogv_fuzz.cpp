// ".ogv" files through the video texture: the stream opened, its plane textures made, and
// frames decoded into them over six seconds of clock in tenth-second steps (past the end the
// video loops).
#include "media/video_texture.h"
#include "render_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::start_render();
    {
        kelvo::video_texture_t video(kelvo_fuzz::serve_input("/video/input.ogv", data, size));
        for (int step = 0; step < 60 && video.plane(kelvo::VIDEO_PLANE_Y); ++step)
            video.update(0.1f);
    }
    kelvo_fuzz::flush_resources();
    return 0;
}
