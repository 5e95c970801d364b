/*
 * Turns an Ogg file into decoded Theora pictures on demand. init picks the video stream from the
 * opening pages, read_headers completes its setup and creates the decoder, and decode then pulls
 * packets until the picture is late enough for the requested time. Data flows from the file
 * through the sync state into pages, from pages through the stream state into packets, and from
 * packets into the decoder. copy_planes reads the decoder's own buffers through planes, so it must
 * run before the next decode.
 */
#include "media/ogg_stream.h"

#include "sound/ogg_streamer.h"
#include "ufs/ufs.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace kelvo {
namespace {

constexpr uint64_t OGG_CHUNK = 4096;
// The largest texture side the render devices take: each plane of a frame becomes a texture.
constexpr uint32_t VIDEO_SIDE_MAX = 4096;

const char* pixel_format_name(th_pixel_fmt format) {
    switch (format) {
    case TH_PF_420:
        return "4:2:0";
    case TH_PF_422:
        return "4:2:2";
    case TH_PF_444:
        return "4:4:4";
    default:
        return "reserved";
    }
}

} // namespace

// Puts the libogg and libtheora structures in a state the destructor can clear, even if init is
// never called or fails early.
ogg_stream_t::ogg_stream_t() {
    ogg_sync_init(&sync);
    th_info_init(&info);
    th_comment_init(&comment);
}

ogg_stream_t::~ogg_stream_t() {
    if (decoder)
        th_decode_free(decoder);
    th_setup_free(setup);
    th_comment_clear(&comment);
    th_info_clear(&info);
    // The stream state is set up only once init has found the video, so it is cleared only then.
    if (stream_started)
        ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    // The stream owns the file from init on, also when init failed.
    delete source;
}

bool ogg_stream_t::init(file_t* owned_file) {
    source = owned_file;
    if (!source)
        return false;
    file_size = source->get_size();

    // The streams start with their first pages; the first one that begins with a Theora header
    // is the video, every other one is dropped.
    bool have_page = read_page();
    while (have_page && ogg_page_bos(&page)) {
        ogg_stream_state candidate;
        ogg_stream_init(&candidate, ogg_page_serialno(&page));
        ogg_stream_pagein(&candidate, &page);
        // Once headers is 1 the test stops at its first part, so a second Theora stream is dropped
        // like any other.
        if (headers == 0 && ogg_stream_packetout(&candidate, &packet) == 1 &&
            th_decode_headerin(&info, &comment, &setup, &packet) > 0) {
            // The plain copy hands the candidate's buffers over to the member, which is why this
            // branch must not clear the candidate.
            stream = candidate;
            stream_started = true;
            headers = 1;
        } else {
            ogg_stream_clear(&candidate);
        }
        have_page = read_page();
    }
    if (headers == 0) {
        ogg_report_error(source, "[ogg] No Theora video stream in the file.");
        return false;
    }
    // The loop ended on a page already taken from the sync state; it may hold the next headers, so
    // it is fed in here rather than lost.
    if (have_page)
        ogg_stream_pagein(&stream, &page);
    return read_headers();
}

// Takes the packets after the first header until three have been read, feeding pages as they run
// out. A result of 0 from th_decode_headerin means video data came too early, which fails like a
// broken header.
bool ogg_stream_t::read_headers() {
    while (headers < 3) {
        const int got = ogg_stream_packetout(&stream, &packet);
        if (got < 0)
            continue; // a hole in the stream: the next packet follows
        if (got == 0) {
            if (!feed_next_page()) {
                ogg_report_error(source, "Theora init_2 failure");
                return false;
            }
            continue;
        }
        if (th_decode_headerin(&info, &comment, &setup, &packet) <= 0) {
            ogg_report_error(source, "Theora init_2 failure");
            return false;
        }
        ++headers;
    }
    // The plane textures hold chroma planes of half the picture's size each way.
    if (info.pixel_fmt != TH_PF_420) {
        ogg_report_error(source, "[ogg] Theora pixel format %s is not supported (only 4:2:0).",
                         pixel_format_name(info.pixel_fmt));
        return false;
    }
    // The decoder reserves its frame buffers from the header's coded frame size, whatever the
    // file holds: a size no texture can take is refused before that.
    if (info.frame_width > VIDEO_SIDE_MAX || info.frame_height > VIDEO_SIDE_MAX) {
        ogg_report_error(source, "[ogg] The video's frame of %u x %u is larger than %u x %u.",
                         info.frame_width, info.frame_height, VIDEO_SIDE_MAX, VIDEO_SIDE_MAX);
        return false;
    }
    decoder = th_decode_alloc(&info, setup);
    if (!decoder) {
        ogg_report_error(source, "Theora init_2 failure");
        return false;
    }
    return true;
}

// Asks the sync state for a page and reads more of the file only when it has none complete. A file
// of 10000 bytes is read as 4096, 4096 and 1808. A failed read returns false just like the end of
// the file, so callers treat both alike. The page points into the sync buffer and has to be used
// before the next call.
bool ogg_stream_t::read_page() {
    for (;;) {
        const int got = ogg_sync_pageout(&sync, &page);
        if (got == 1)
            return true;
        if (got < 0)
            continue; // bytes skipped to find the next page
        if (bytes_read >= file_size)
            return false;
        const uint64_t n = std::min(OGG_CHUNK, file_size - bytes_read);
        char* buffer = ogg_sync_buffer(&sync, long(n));
        if (!buffer || !source->read(buffer, size_t(n)))
            return false;
        ogg_sync_wrote(&sync, long(n));
        bytes_read += n;
    }
}

bool ogg_stream_t::feed_next_page() {
    if (!read_page())
        return false;
    ogg_stream_pagein(&stream, &page); // pages of the other streams are refused here
    return true;
}

// Begins a new pass with the info and setup kept from init, so the headers need not be parsed
// again. If no decoder can be made, decoder stays null and later decode calls return false.
void ogg_stream_t::restart() {
    at_end = false;
    ogg_sync_reset(&sync);
    ogg_stream_reset(&stream);
    th_decode_free(decoder);
    decoder = th_decode_alloc(&info, setup);
    frame_time = -1;
    // The plane pointers led into the freed decoder; empty planes make copy_planes return false
    // until a new frame arrives.
    for (plane_t& plane : planes)
        plane = plane_t();
    source->seek(0, FS_SEEK_SET);
    // Goes together with the seek: read_page would otherwise still see the whole file as read.
    bytes_read = 0;
}

bool ogg_stream_t::decode(double time) {
    if (!decoder)
        return false;
    if (at_end) {
        restart();
        if (!decoder)
            return false;
    }
    // The current frame still covers this time. Since frame_time starts at -1, a time of 0 decodes
    // the first frame.
    if (!(frame_time < time))
        return false;
    for (;;) {
        int got;
        while ((got = ogg_stream_packetout(&stream, &packet)) != 0) {
            if (got < 0)
                continue;
            ogg_int64_t granule = -1;
            const int decoded = th_decode_packetin(decoder, &packet, &granule);
            // TH_DUPFRAME repeats the last picture but still moves the clock on, so it counts as a
            // frame.
            if (decoded != 0 && decoded != TH_DUPFRAME)
                continue; // refused (the headers of a restarted pass among them)
            th_ycbcr_buffer frame;
            if (th_decode_ycbcr_out(decoder, frame) != 0)
                continue;
            // The visible picture: Y at its offset, the 4:2:0 chroma planes at half of it.
            for (uint32_t i = 0; i < 3; ++i) {
                const uint32_t shift = i == 0 ? 0 : 1;
                plane_t& plane = planes[i];
                plane.width = info.pic_width >> shift;
                plane.height = info.pic_height >> shift;
                plane.stride = frame[i].stride;
                // The pointer is stepped with a signed offset because the stride may be negative.
                // Chroma is halved: a 640 x 360 picture has 320 x 180 planes.
                plane.data = frame[i].data + ptrdiff_t(info.pic_y >> shift) * frame[i].stride +
                             (info.pic_x >> shift);
            }
            frame_time = th_granule_time(decoder, granule);
            // With frames ending at 0.04, 0.08 and 0.12, a call for 0.1 decodes all three and
            // stops at 0.12; planes then show the last one only.
            if (frame_time >= time)
                return false;
        }
        if (!feed_next_page()) {
            // The restart waits for the next call, so the last picture can still be copied after
            // this true.
            at_end = true;
            return true;
        }
    }
}

void ogg_stream_t::frame_size(uint32_t& width, uint32_t& height) const {
    // Depends on the decoder, not on info, which may already hold a size when the stream was
    // refused.
    width = decoder ? info.pic_width : 0;
    height = decoder ? info.pic_height : 0;
}

bool ogg_stream_t::copy_planes(const video_plane_t& y, const video_plane_t& u,
                               const video_plane_t& v) const {
    const video_plane_t* destinations[3] = {&y, &u, &v};
    // All three planes are tested before the first byte is copied, so a mismatch in the last one
    // leaves no half-written picture.
    for (uint32_t i = 0; i < 3; ++i) {
        const video_plane_t& to = *destinations[i];
        if (!planes[i].data || !to.pixels || to.width != planes[i].width ||
            to.height != planes[i].height)
            return false;
    }
    for (uint32_t i = 0; i < 3; ++i) {
        const plane_t& from = planes[i];
        uint8_t* to = destinations[i]->pixels;
        // Rows without padding go in one copy. A padded or negative stride takes the loop below,
        // which packs the rows from the top down.
        if (from.stride == int32_t(from.width)) {
            memcpy(to, from.data, size_t(from.width) * from.height);
            continue;
        }
        for (uint32_t row = 0; row < from.height; ++row)
            memcpy(to + size_t(row) * from.width, from.data + ptrdiff_t(row) * from.stride,
                   from.width);
    }
    return true;
}

} // namespace kelvo
