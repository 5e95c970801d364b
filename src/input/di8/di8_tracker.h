// The head-tracker client: the tracking software's client library "NPClient.dll", found
// through the registry value "HKEY_CURRENT_USER\Software\NaturalPoint\NATURALPOINT\NPClient
// Location\Path" (its folder), loaded at start, checked against the signature texts below,
// told which values are wanted and polled with the other input devices. The six head values
// (yaw, pitch, roll, x, y, z) are the library's divided by 16383. Without the registry value
// the start fails without a message; every other failing step logs "[TrackIR] ..." and leaves
// no client. Nothing in the game starts it; the input device offers it to callers.
#pragma once

#include <cstdint>

namespace kelvo {

// The texts the client library's signature block must carry.
inline constexpr const char TRACKER_DLL_SIGNATURE[] = "kelvo head tracker client library";
inline constexpr const char TRACKER_APP_SIGNATURE[] = "kelvo head tracker application";

// The library's records, as its entry points fill them.
struct tracker_signature_t {
    char dll[200];
    char app[200];
};
struct tracker_frame_t {
    uint16_t status; // 0 while tracking
    uint16_t frame;  // changes with every new frame
    uint32_t io_data;
    float roll, pitch, yaw; // -16383 ... 16383
    float x, y, z;
    float raw_x, raw_y, raw_z;
    float delta_x, delta_y, delta_z;
    float smooth_x, smooth_y, smooth_z;
};

// The library's entry points; 0 is success.
using tracker_call_t = int32_t (*)();
using tracker_window_call_t = int32_t (*)(void* window);
using tracker_u16_call_t = int32_t (*)(uint16_t value);
using tracker_version_call_t = int32_t (*)(uint16_t* version);
using tracker_signature_call_t = int32_t (*)(tracker_signature_t* signature);
using tracker_frame_call_t = int32_t (*)(tracker_frame_t* frame);

// How the library is opened and its entry points found: the kernel's library loader unless a
// test installs its own pair (null restores it). open answers null for a missing library.
using tracker_open_t = void* (*)(const char* path);
using tracker_symbol_t = void* (*)(void* library, const char* name);
void tracker_set_library_access(tracker_open_t open, tracker_symbol_t symbol);

inline constexpr uint32_t TRACKER_VALUES = 6;

class tracker_client_t {
  public:
    tracker_client_t() = default;
    tracker_client_t(const tracker_client_t&) = delete;
    tracker_client_t& operator=(const tracker_client_t&) = delete;
    // Stops the cursor and the transmission and unregisters the window (when started).
    ~tracker_client_t();

    // The start sequence with the caller's profile id; false leaves the client unusable.
    bool start(uint16_t profile_id);
    void poll();
    bool live() const;
    float value(uint32_t index) const { return index < TRACKER_VALUES ? values_[index] : 0; }
    bool start_transmission();
    bool stop_transmission();

  private:
    struct entries_t {
        tracker_window_call_t register_window;
        tracker_call_t unregister_window;
        tracker_u16_call_t register_profile;
        tracker_version_call_t query_version;
        tracker_u16_call_t request_data;
        tracker_signature_call_t get_signature;
        tracker_frame_call_t get_data;
        tracker_call_t start_cursor;
        tracker_call_t stop_cursor;
        tracker_call_t recenter;
        tracker_call_t start_transmission;
        tracker_call_t stop_transmission;
    };

    bool load();

    entries_t entries_ = {};
    bool window_registered_ = false;
    bool started_ = false;
    float values_[TRACKER_VALUES] = {};
    // Not live before the first frame.
    uint32_t polls_since_frame_ = 300;
    bool have_frame_ = false;
    uint16_t last_frame_ = 0;
};

} // namespace kelvo
