// Ogg Vorbis files made by the tests: tones of known frequency encoded with libvorbisenc, and a
// plain vorbisfile decode of a file's bytes to compare the engine's output with.
#pragma once

#include "../../tools/vorbis_encode.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace kelvo::ogg_test {

// frames sample frames of a sine of frequency hz at rate; channel c plays (c + 1) x hz, so the
// channels of a stereo file differ. frames 0 gives a stream of headers and no samples.
inline std::string encode_tone(int channels, long rate, long frames, double hz) {
    std::string out;
    vorbis_encode::encode(
        channels, rate, 0.3f, 7, frames,
        [&](float** buffer, long at, long n) {
            for (int c = 0; c < channels; ++c)
                for (long i = 0; i < n; ++i)
                    buffer[c][i] =
                        0.5f *
                        float(std::sin(2.0 * M_PI * hz * (c + 1) * double(at + i) / double(rate)));
        },
        [&out](const ogg_page& p) {
            out.append(reinterpret_cast<const char*>(p.header), size_t(p.header_len));
            out.append(reinterpret_cast<const char*>(p.body), size_t(p.body_len));
        });
    return out;
}

struct memory_source_t {
    const std::string* data;
    size_t at;
};

inline size_t memory_read(void* out, size_t size, size_t count, void* source) {
    auto* m = static_cast<memory_source_t*>(source);
    const size_t n = std::min(size * count, m->data->size() - m->at) / size;
    memcpy(out, m->data->data() + m->at, n * size);
    m->at += n * size;
    return n;
}
inline int memory_seek(void* source, ogg_int64_t offset, int whence) {
    auto* m = static_cast<memory_source_t*>(source);
    const int64_t base = whence == SEEK_SET   ? 0
                         : whence == SEEK_CUR ? int64_t(m->at)
                                              : int64_t(m->data->size());
    if (base + offset < 0 || uint64_t(base + offset) > m->data->size())
        return -1;
    m->at = size_t(base + offset);
    return 0;
}
inline long memory_tell(void* source) {
    return long(static_cast<memory_source_t*>(source)->at);
}

// The whole stream as 16-bit signed little-endian PCM, read with vorbisfile from memory.
inline std::string decode_all(const std::string& ogg) {
    memory_source_t source{&ogg, 0};
    const ov_callbacks callbacks = {&memory_read, &memory_seek, nullptr, &memory_tell};
    OggVorbis_File file;
    if (ov_open_callbacks(&source, &file, nullptr, 0, callbacks) != 0)
        return {};
    std::string pcm;
    char chunk[4096];
    int section = 0;
    long got;
    while ((got = ov_read(&file, chunk, sizeof chunk, 0, 2, 1, &section)) > 0)
        pcm.append(chunk, size_t(got));
    ov_clear(&file);
    return pcm;
}

} // namespace kelvo::ogg_test
