// Encoding float samples as one Ogg Vorbis stream with libvorbisenc, for the sound builder and
// the tests that make sounds of their own.
#pragma once

#include <vorbis/vorbisenc.h>

#include <algorithm>

namespace kelvo::vorbis_encode {

// Encodes frames sample frames of channels channels at rate and quality (-0.1 to 1) into a
// stream of serial number serial. fill(buffer, at, n) writes frames at .. at + n - 1 of each
// channel c into buffer[c][0 .. n - 1]; put_page(page) takes each finished page in order.
// False, and no page, where the encoder refuses the channels, rate or quality.
template <class Fill, class PutPage>
bool encode(int channels, long rate, float quality, int serial, long frames, Fill fill,
            PutPage put_page) {
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
        vorbis_info_clear(&info);
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block block;
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, serial);

    ogg_page page;
    ogg_packet header, header_comment, header_code;
    vorbis_analysis_headerout(&dsp, &comment, &header, &header_comment, &header_code);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &header_comment);
    ogg_stream_packetin(&stream, &header_code);
    while (ogg_stream_flush(&stream, &page))
        put_page(static_cast<const ogg_page&>(page));

    auto drain = [&] {
        ogg_packet packet;
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page))
                    put_page(static_cast<const ogg_page&>(page));
            }
        }
    };
    const long step = 1024;
    for (long at = 0; at < frames; at += step) {
        const long n = std::min(step, frames - at);
        float** buffer = vorbis_analysis_buffer(&dsp, int(n));
        fill(buffer, at, n);
        vorbis_analysis_wrote(&dsp, int(n));
        drain();
    }
    vorbis_analysis_wrote(&dsp, 0);
    drain();
    while (ogg_stream_flush(&stream, &page))
        put_page(static_cast<const ogg_page&>(page));

    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return true;
}

} // namespace kelvo::vorbis_encode
