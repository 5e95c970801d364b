// An Ogg file's Theora video stream: libogg demultiplexes the file, read in chunks of at most
// 4096 bytes as pages are needed, and libtheora decodes the frames of its Theora stream up to a
// given time. Only 4:2:0 streams play (their chroma planes are half the picture's size each
// way); other pixel formats are refused when the stream is opened, and so are coded frames
// larger than 4096 x 4096, before the decoder reserves its buffers for them. A file without a
// (playable) Theora stream decodes nothing and has the frame size 0 x 0.
//
// The end of the file restarts the stream on the next decode: the sync and stream states, the
// decoder and the frame clock start again, and the file is read again from its start.
#pragma once

#include <ogg/ogg.h>
#include <theora/theoradec.h>

#include <cstdint>

namespace kelvo {

class file_t;

// Where copy_planes puts one plane: tightly packed rows of width bytes.
struct video_plane_t {
    uint8_t* pixels;
    uint32_t width;
    uint32_t height;
};

class ogg_stream_t {
  public:
    ogg_stream_t();
    ~ogg_stream_t();
    ogg_stream_t(const ogg_stream_t&) = delete;
    ogg_stream_t& operator=(const ogg_stream_t&) = delete;

    // Takes the file (null: a stream without data), finds its Theora stream, reads the three
    // headers and starts the decoder. A header that fails reports "Theora init_2 failure"; a
    // file without a Theora stream, an unsupported pixel format and a frame too large are
    // reported too. Whether the stream can play.
    bool init(file_t* owned_file);

    // Decodes the frames up to time (seconds from the start of the stream): returns as soon as
    // the current frame's time reaches it. True when the file ended on the way; the last frame
    // decoded stays the current one until the next call starts the stream again.
    bool decode(double time);

    // The visible picture's size; 0 x 0 without a playable stream.
    void frame_size(uint32_t& width, uint32_t& height) const;

    // Copies the current frame's planes row by row into the destinations; false, nothing
    // copied, when there is no frame or a destination is missing or not the plane's size.
    bool copy_planes(const video_plane_t& y, const video_plane_t& u, const video_plane_t& v) const;

    bool playing() const { return decoder != nullptr; }
    file_t* file() const { return source; }

  private:
    struct plane_t {
        uint32_t width = 0, height = 0;
        int32_t stride = 0; // negative when rows run upwards in memory
        const uint8_t* data = nullptr;
    };

    bool read_page();
    bool feed_next_page();
    bool read_headers();
    void restart();

    file_t* source = nullptr;
    ogg_sync_state sync{};
    ogg_page page{};
    ogg_packet packet{};
    uint32_t headers = 0; // Theora header packets read; 3 = complete
    th_info info{};
    th_comment comment{};
    th_setup_info* setup = nullptr;
    th_dec_ctx* decoder = nullptr;
    ogg_stream_state stream{};
    bool stream_started = false;
    plane_t planes[3];
    double frame_time = -1; // end time of the current frame; -1 before the first
    bool at_end = false;
    uint64_t file_size = 0;
    uint64_t bytes_read = 0;
};

} // namespace kelvo
