#include "sound/ogg_streamer.h"

#include "kernel/msg.h"
#include "ufs/ufs.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>

namespace kelvo {
namespace {

constexpr uint32_t OGG_NAME_MAX = 255;

// vorbisfile's word size and signedness of the PCM we ask for; 0 = little-endian.
constexpr int OGG_LITTLE_ENDIAN = 0;
constexpr int OGG_WORD_BYTES = 2;
constexpr int OGG_SIGNED = 1;

// Answers min(size x count, bytes left) as whole items. A read that fails although the size
// promised the bytes (the file shrank, the device failed) is reported and answered as a read
// error (0 with errno set), which vorbisfile turns into OV_EREAD.
size_t ogg_file_read(void* destination, size_t size, size_t count, void* datasource) {
    auto* source = static_cast<sound::ogg_source_t*>(datasource);
    file_t* file = source->file;
    if (size == 0 || file->position >= source->size)
        return 0;
    const uint64_t left = source->size - file->position;
    const size_t items = size_t(std::min<uint64_t>(count, left / size));
    if (items == 0)
        return 0;
    if (!file->read(destination, items * size)) {
        ogg_report_error(file, "[ogg] Not sure how this can be, the file reported data "
                               "available, yet read failed.");
        source->read_failed = true;
        errno = EIO;
        return 0;
    }
    return items;
}

int ogg_file_seek(void* datasource, ogg_int64_t offset, int whence) {
    auto* source = static_cast<sound::ogg_source_t*>(datasource);
    int64_t base = 0;
    if (whence == SEEK_CUR)
        base = int64_t(source->file->position);
    else if (whence == SEEK_END)
        base = int64_t(source->size);
    else if (whence != SEEK_SET)
        return -1;
    const int64_t target = base + offset;
    if (target < 0 || uint64_t(target) > source->size)
        return -1;
    source->file->position = uint64_t(target);
    return 0;
}

// The file belongs to the streamer, which closes it.
int ogg_file_close(void*) {
    return 0;
}

long ogg_file_tell(void* datasource) {
    return long(static_cast<sound::ogg_source_t*>(datasource)->file->position);
}

const ov_callbacks ogg_file_callbacks = {&ogg_file_read, &ogg_file_seek, &ogg_file_close,
                                         &ogg_file_tell};

} // namespace

void ogg_report_error(file_t* file, const char* fmt, ...) {
    char name[OGG_NAME_MAX + 1];
    snprintf(name, sizeof name, "%s", file ? file->name.c_str() : "NULL");
    string_dyn_t<> message;
    va_list args;
    va_start(args, fmt);
    message.vformat(fmt, args);
    va_end(args);
    msg_error("[%s] %s", name, message.c_str());
}

namespace sound {

bool ogg_read_metadata(file_t* file, metadata_t* out) {
    ogg_source_t source{file, file->get_size()};
    file->position = 0;
    OggVorbis_File decoder;
    if (ov_open_callbacks(&source, &decoder, nullptr, 0, ogg_file_callbacks) != 0) {
        ogg_report_error(file, "[ogg] File format not recognised.");
        return false;
    }
    const vorbis_info* info = ov_info(&decoder, -1);
    const ogg_int64_t samples = ov_pcm_total(&decoder, -1);
    if (!info || samples < 0) {
        ogg_report_error(file, "[snd] Error querying sample count [OV_EINVAL]");
        ov_clear(&decoder);
        return false;
    }
    out->sample_format = SAMPLE_FORMAT_PCM;
    out->channels = uint32_t(info->channels);
    out->sample_rate = uint32_t(info->rate);
    out->bits_per_sample = 16;
    out->bytes_per_frame = out->channels * 2;
    out->sample_count = uint64_t(samples);
    out->decoded_size = out->sample_count * out->bytes_per_frame;
    ov_clear(&decoder);
    return true;
}

ogg_streamer_t::ogg_streamer_t(file_t* owned_file) : source{owned_file, owned_file->get_size()} {
    owned_file->position = 0;
    if (ov_open_callbacks(&source, &decoder, nullptr, 0, ogg_file_callbacks) != 0) {
        ogg_report_error(owned_file, "[ogg] Streamer - file not recognised.");
        return;
    }
    const vorbis_info* info = ov_info(&decoder, -1);
    bytes_per_frame = info ? uint32_t(info->channels) * OGG_WORD_BYTES : 0;
    open = bytes_per_frame != 0;
}

ogg_streamer_t::~ogg_streamer_t() {
    if (open)
        ov_clear(&decoder);
    delete source.file;
}

uint32_t ogg_streamer_t::decode(void* destination, uint64_t position, uint32_t count) {
    if (!open || refused)
        return 0;
    request = {static_cast<char*>(destination), position, count};
    if (position != actual_position) {
        // Decoded bytes and compressed bytes are unrelated: the stream is placed by sample
        // frame, which is exact anywhere in it.
        const int result = ov_pcm_seek(&decoder, ogg_int64_t(position / bytes_per_frame));
        if (result != 0) {
            ogg_report_error(source.file, "[ogg] Seek error, code %d.", result);
            request = {};
            return 0;
        }
        actual_position = position - position % bytes_per_frame;
    }
    bool just_rewound = false;
    while (request.count > 0) {
        int section = 0;
        const int wanted = int(std::min<uint32_t>(request.count, INT_MAX));
        const long got = ov_read(&decoder, request.destination, wanted, OGG_LITTLE_ENDIAN,
                                 OGG_WORD_BYTES, OGG_SIGNED, &section);
        if (got > 0) {
            request.destination += got;
            request.position += uint64_t(got);
            request.count -= uint32_t(got);
            actual_position += uint64_t(got);
            just_rewound = false;
            continue;
        }
        // vorbisfile takes a failed read for the end of the stream: the source knows better.
        if (got == 0 && !source.read_failed) {
            // The end: go on from the start, so a looped buffer wraps without a gap. Both
            // positions restart at 0, which is where the buffer's count wraps to as well.
            if (just_rewound) {
                ogg_report_error(source.file, "[ogg] Unable to read data after the seek.");
                break;
            }
            if (ov_pcm_seek(&decoder, 0) != 0) {
                ogg_report_error(source.file, "[ogg] Seek error while restarting stream.");
                break;
            }
            request.position = 0;
            actual_position = 0;
            just_rewound = true;
            continue;
        }
        msg_error("[ogg] Unexpected return value while decoding stream. Refusing to continue. "
                  "(%s)",
                  source.file->name.c_str());
        refused = true;
        break;
    }
    const uint32_t produced = count - request.count;
    request = {};
    return produced;
}

} // namespace sound
} // namespace kelvo
