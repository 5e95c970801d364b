// Encoding frames as one Ogg Theora stream with libtheoraenc, for the video writer and the tests
// that make videos of their own.
#pragma once

#include <ogg/ogg.h>
#include <theora/theoraenc.h>

#include <cstdint>
#include <vector>

namespace kelvo::theora_encode {

struct format_t {
    uint32_t width = 0, height = 0; // the visible picture
    uint32_t pic_x = 0, pic_y = 0;  // its offset in the coded frame (even)
    th_pixel_fmt pixel_format = TH_PF_420;
    th_colorspace colorspace = TH_CS_UNSPECIFIED;
    uint32_t fps_numerator = 10, fps_denominator = 1;
    int quality = 63; // 0 to 63
    int serial = 0;   // the Ogg stream's serial number
};

// The coded frame's size: the picture past its offset, rounded up to whole macroblocks.
inline uint32_t coded_side(uint32_t offset, uint32_t side) {
    return (offset + side + 15) & ~15u;
}

// Encodes frames frames of format f. fill(frame, planes) writes the frame's Y, Cb and Cr planes
// into planes[0 .. 2]: the whole coded frame (coded_side each way; the chroma planes halved as
// the pixel format says), rows of planes[i].stride bytes, the picture at its offset.
// edit_header(n, bytes) may change header packet n (0 identification, 1 comment, 2 setup)
// before it is written. put_page(page) takes each finished page in order; the first holds the
// identification header alone. False, and no page, where the encoder refuses the format; false
// too where it refuses a frame.
template <class Fill, class PutPage, class EditHeader>
bool encode(const format_t& f, int frames, Fill fill, PutPage put_page, EditHeader edit_header) {
    th_info info;
    th_info_init(&info);
    info.frame_width = coded_side(f.pic_x, f.width);
    info.frame_height = coded_side(f.pic_y, f.height);
    info.pic_width = f.width;
    info.pic_height = f.height;
    info.pic_x = f.pic_x;
    info.pic_y = f.pic_y;
    info.fps_numerator = f.fps_numerator;
    info.fps_denominator = f.fps_denominator;
    info.aspect_numerator = 1;
    info.aspect_denominator = 1;
    info.colorspace = f.colorspace;
    info.pixel_fmt = f.pixel_format;
    info.target_bitrate = 0;
    info.quality = f.quality;
    th_enc_ctx* encoder = th_encode_alloc(&info);
    if (!encoder) {
        th_info_clear(&info);
        return false;
    }
    th_comment comment;
    th_comment_init(&comment);
    ogg_stream_state stream;
    ogg_stream_init(&stream, f.serial);
    ogg_page page;
    ogg_packet packet;
    auto flush = [&] {
        while (ogg_stream_flush(&stream, &page))
            put_page(static_cast<const ogg_page&>(page));
    };
    for (int n = 0; th_encode_flushheader(encoder, &comment, &packet) > 0; ++n) {
        std::vector<unsigned char> bytes(packet.packet, packet.packet + packet.bytes);
        edit_header(n, bytes);
        packet.packet = bytes.data();
        packet.bytes = long(bytes.size());
        ogg_stream_packetin(&stream, &packet);
        if (n == 0)
            flush();
    }
    flush();

    const uint32_t chroma_width =
        f.pixel_format == TH_PF_444 ? info.frame_width : info.frame_width / 2;
    const uint32_t chroma_height =
        f.pixel_format == TH_PF_420 ? info.frame_height / 2 : info.frame_height;
    const uint32_t sizes[3][2] = {{info.frame_width, info.frame_height},
                                  {chroma_width, chroma_height},
                                  {chroma_width, chroma_height}};
    std::vector<unsigned char> pixels[3];
    th_ycbcr_buffer buffer;
    for (int p = 0; p < 3; ++p) {
        pixels[p].assign(size_t(sizes[p][0]) * sizes[p][1], 0);
        buffer[p].width = int(sizes[p][0]);
        buffer[p].height = int(sizes[p][1]);
        buffer[p].stride = int(sizes[p][0]);
        buffer[p].data = pixels[p].data();
    }
    bool ok = true;
    for (int frame = 0; frame < frames && ok; ++frame) {
        fill(frame, buffer);
        ok = th_encode_ycbcr_in(encoder, buffer) == 0;
        while (ok && th_encode_packetout(encoder, frame == frames - 1, &packet) > 0) {
            ogg_stream_packetin(&stream, &packet);
            while (ogg_stream_pageout(&stream, &page))
                put_page(static_cast<const ogg_page&>(page));
        }
    }
    flush();
    ogg_stream_clear(&stream);
    th_comment_clear(&comment);
    th_encode_free(encoder);
    th_info_clear(&info);
    return ok;
}

template <class Fill, class PutPage>
bool encode(const format_t& f, int frames, Fill fill, PutPage put_page) {
    return encode(f, frames, fill, put_page, [](int, std::vector<unsigned char>&) {});
}

} // namespace kelvo::theora_encode
