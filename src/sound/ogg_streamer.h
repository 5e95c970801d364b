// Ogg Vorbis decoding of virtual files with vorbisfile, into 16-bit signed little-endian PCM.
//
// The decoder reads its file through the file system (read, seek, tell over a `file_t`; closing
// is left to the owner). A read the file cannot serve, though its size promised the bytes, is
// reported and answered to vorbisfile as a read error, so the decode stops and the caller fills
// silence; nothing in here stops the program for a damaged or shrinking sound file.
#pragma once

#include "kernel/printf_format.h"
#include "sound/sound_device.h"

#include <vorbis/vorbisfile.h>

#include <cstdarg>
#include <cstdint>

namespace kelvo {

class file_t;

// Logs an error "[<file name>] <message>" (the name cut to 255 characters; "NULL" without a
// file).
void ogg_report_error(file_t* file, const char* fmt, ...) KELVO_PRINTF(2, 3);

namespace sound {

// What vorbisfile reads through: the file and the size it had when it was opened.
struct ogg_source_t {
    file_t* file;
    uint64_t size;
    bool read_failed = false;
};

// Opens the Vorbis stream of the file and fills channels, rate and sample count; false with an
// error when it is no Vorbis stream or its length cannot be had. The decoder is closed again.
bool ogg_read_metadata(file_t* file, metadata_t* out);

class ogg_streamer_t {
  public:
    // Takes the file, rewinds it and opens the stream; when that fails ("[ogg] Streamer - file
    // not recognised.") the streamer decodes nothing.
    explicit ogg_streamer_t(file_t* owned_file);
    ~ogg_streamer_t();
    ogg_streamer_t(const ogg_streamer_t&) = delete;
    ogg_streamer_t& operator=(const ogg_streamer_t&) = delete;

    // Decodes count bytes of the PCM stream from byte position on into destination and
    // answers how many it produced. A position other than where the stream stands is reached
    // by a seek to its sample frame. The end of the stream rewinds it to the start and reading
    // goes on (a stream that gives nothing right after a rewind ends the call); a seek error
    // is reported and ends the call short. A hole, a bad link or a read error are reported
    // once, and the streamer decodes nothing from then on.
    uint32_t decode(void* destination, uint64_t position, uint32_t count);

    bool is_open() const { return open; }
    // Byte offset in the decoded stream where the next read lands.
    uint64_t stream_position() const { return actual_position; }
    file_t* file() const { return source.file; }

  private:
    struct request_t {
        char* destination = nullptr;
        uint64_t position = 0;
        uint32_t count = 0;
    };

    ogg_source_t source;
    request_t request;
    uint64_t actual_position = 0;
    uint32_t bytes_per_frame = 0;
    bool open = false;
    bool refused = false; // after a damaged stream
    OggVorbis_File decoder{};
};

} // namespace sound
} // namespace kelvo
