/*
 * Loads a head-tracking client library found through the registry and turns its frames into six
 * scaled head values. start checks the library's signature, registers the window, the wanted
 * values and the profile, then starts the transmission and the cursor. After that, poll fetches
 * frames into values_ and counts the polls since the last new one; live judges by that count. Two
 * flags record how far start came and tell the destructor what to undo.
 */
#include "input/di8/di8_tracker.h"

#include "kernel/module/dl_library.h"
#include "kernel/msg.h"
#include "kernel/sys/sys.h"
#include "kernel/window/oswindow.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace kelvo {
namespace {

constexpr const char LOCATION_VALUE[] =
    "HKEY_CURRENT_USER\\Software\\NaturalPoint\\NATURALPOINT\\NPClient Location\\Path";
constexpr const char LIBRARY_NAME[] = "NPClient.dll";
constexpr uint16_t WANTED_VALUES = 119; // pitch, yaw, roll, x, y, z
constexpr float VALUE_SCALE = 16383.0f;
// polls_since_frame_ starts at 300 in the header. A limit above that would make a client live
// before its first frame.
constexpr uint32_t LIVE_POLLS = 300;

void* open_with_kernel(const char* path) {
    return dl_load_library(path);
}

void* symbol_with_kernel(void* library, const char* name) {
    return dl_get_proc(static_cast<dl_module_t>(library), name);
}

tracker_open_t open_library = open_with_kernel;
tracker_symbol_t find_symbol = symbol_with_kernel;

// F comes from the field passed in, so the untyped address gets that field's signature. An entry
// can end up null, which is why each call through entries_ tests its pointer first.
template <typename F>
void resolve(void* library, const char* name, F& entry) {
    entry = reinterpret_cast<F>(find_symbol(library, name));
}

} // namespace

void tracker_set_library_access(tracker_open_t open, tracker_symbol_t symbol) {
    // Swapped only as a pair, since a handle from one loader means nothing to the other's symbol
    // lookup.
    open_library = open && symbol ? open : open_with_kernel;
    find_symbol = open && symbol ? symbol : symbol_with_kernel;
}

tracker_client_t::~tracker_client_t() {
    // Undoes start in reverse order. The window has its own flag because start can fail after
    // registering it but before the transmission runs.
    if (started_) {
        if (entries_.stop_cursor)
            entries_.stop_cursor();
        if (!entries_.stop_transmission || entries_.stop_transmission() != 0)
            msg_error("[TrackIR] Unable to stop data transfers from the device.");
    }
    if (window_registered_ && entries_.unregister_window)
        entries_.unregister_window();
}

bool tracker_client_t::load() {
    // The value is missing wherever the tracking software is not installed: no message.
    if (!reg_value_exists(LOCATION_VALUE))
        return false;
    char folder[512];
    if (!reg_read_string(LOCATION_VALUE, folder, sizeof folder))
        return false;
    // Joined without a separator, so the registry value has to end with one.
    const std::string path = std::string(folder) + LIBRARY_NAME;
    void* library = open_library(path.c_str());
    if (!library) {
        msg_error("[TrackIR] Unable to load dll from %s.", path.c_str());
        return false;
    }
    resolve(library, "NP_RegisterWindowHandle", entries_.register_window);
    resolve(library, "NP_UnregisterWindowHandle", entries_.unregister_window);
    resolve(library, "NP_RegisterProgramProfileID", entries_.register_profile);
    resolve(library, "NP_QueryVersion", entries_.query_version);
    resolve(library, "NP_RequestData", entries_.request_data);
    resolve(library, "NP_GetSignature", entries_.get_signature);
    resolve(library, "NP_GetData", entries_.get_data);
    resolve(library, "NP_StartCursor", entries_.start_cursor);
    resolve(library, "NP_StopCursor", entries_.stop_cursor);
    resolve(library, "NP_ReCenter", entries_.recenter);
    resolve(library, "NP_StartDataTransmission", entries_.start_transmission);
    resolve(library, "NP_StopDataTransmission", entries_.stop_transmission);
    return true;
}

bool tracker_client_t::start(uint16_t profile_id) {
    if (!load())
        return false;

    tracker_signature_t signature{};
    if (!entries_.get_signature || entries_.get_signature(&signature) != 0) {
        msg_error("[TrackIR] Unable to get the DLL signature");
        return false;
    }
    // The block comes from outside: its texts count only up to the end of their fields.
    if (strncmp(signature.dll, TRACKER_DLL_SIGNATURE, sizeof signature.dll) != 0 ||
        strncmp(signature.app, TRACKER_APP_SIGNATURE, sizeof signature.app) != 0) {
        msg_error("[TrackIR] The dll signature does not match. TrackIR software is not running?");
        return false;
    }

    plat_window_t* window = oswindow_get_handle(oswindow_find_by_type(OSWINDOW_MAIN));
    if (!window) {
        msg_error("[TrackIR] Unable to get the application window.");
        return false;
    }
    if (!entries_.register_window || entries_.register_window(window) != 0) {
        msg_error("[TrackIR] Unable to register the window handle.");
        return false;
    }
    window_registered_ = true;

    if (!entries_.request_data || entries_.request_data(WANTED_VALUES) != 0) {
        msg_error("[TrackIR] Unable to specify the wanted axes.");
        return false;
    }
    if (!entries_.register_profile || entries_.register_profile(profile_id) != 0) {
        msg_error("[TrackIR] Unable to register developer ID");
        return false;
    }
    if (!entries_.start_transmission || entries_.start_transmission() != 0) {
        msg_error("[TrackIR] Unable to start data transfers from the device.");
        return false;
    }
    // Set before the cursor step, so that a failure there still has the destructor stop the
    // running transmission.
    started_ = true;
    if (!entries_.start_cursor || entries_.start_cursor() != 0)
        return false;

    // The high byte is the major number: 0x0502 is logged as 5.02. A failed query costs only this
    // message, and start still succeeds.
    uint16_t version = 0;
    if (entries_.query_version && entries_.query_version(&version) == 0)
        msg_info("[TrackIR] Device initialized. TrackIR software version %u.%02u.",
                 uint32_t(version >> 8), uint32_t(version & 0xFF));
    else
        msg_error("[TrackIR] Unable to retrieve the software version.");
    return true;
}

void tracker_client_t::poll() {
    // Capped at the limit, so a long silence cannot wrap the count back to a live value. After a
    // new frame the client is still live at 299 polls without another, and no longer at 300.
    polls_since_frame_ = std::min(polls_since_frame_ + 1, LIVE_POLLS);
    tracker_frame_t frame{};
    if (!entries_.get_data || entries_.get_data(&frame) != 0) {
        msg_error("[TrackIR] Unable to get data from the device.");
        return;
    }
    // A repeated frame number brings nothing new, and the old values stay. have_frame_ lets a
    // first frame numbered 0 through, which would otherwise equal the initial last_frame_.
    if (frame.status != 0 || (have_frame_ && frame.frame == last_frame_))
        return;
    have_frame_ = true;
    last_frame_ = frame.frame;
    polls_since_frame_ = 0;
    // This order fixes the indexes of value(): 0 is yaw, though the record has roll first. 16383
    // becomes 1 and -8191.5 becomes -0.5, without clamping.
    const float read[TRACKER_VALUES] = {frame.yaw, frame.pitch, frame.roll,
                                        frame.x,   frame.y,     frame.z};
    for (uint32_t i = 0; i < TRACKER_VALUES; ++i)
        values_[i] = read[i] / VALUE_SCALE;
}

bool tracker_client_t::live() const {
    return polls_since_frame_ < LIVE_POLLS;
}

bool tracker_client_t::start_transmission() {
    if (!entries_.start_transmission || entries_.start_transmission() != 0)
        msg_error("[TrackIR] Unable to start data transfers from the device.");
    return true;
}

bool tracker_client_t::stop_transmission() {
    if (!entries_.stop_transmission || entries_.stop_transmission() != 0)
        msg_error("[TrackIR] Unable to stop data transfers from the device.");
    return true;
}

} // namespace kelvo
