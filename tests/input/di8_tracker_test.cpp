// The head-tracker client of the "di8" device: a registry table of the tests and a client
// library of the tests' own, reached through the injected library access.
#include "input/di8_fake_backend.h"
#include "kernel/window_fake_host.h"
#include "platform/plat_registry.h"

#include <cmath>

namespace kelvo {
namespace {

// The folder ends in a slash because the library's file name is put straight behind it: this value
// gives the path in LIBRARY, and the folder "/opt/tracker/wrong/" gives
// "/opt/tracker/wrong/NPClient.dll" in the error text tested below.
constexpr char FOLDER[] = "/opt/tracker/";
constexpr char LIBRARY[] = "/opt/tracker/NPClient.dll";

// The client library: the entry points answer what the test sets and log their calls.
struct fake_client_t {
    // A test stores 1 here to make one entry point fail; the device takes 0 as success.
    std::map<std::string, int32_t> results; // by entry name; missing means 0
    std::vector<std::string> missing;       // entry points the library lacks
    std::vector<std::string> calls;
    tracker_signature_t signature{};
    tracker_frame_t frame{};
    void* window = nullptr;
    uint16_t profile = 0, mask = 0;
    bool opened = false;

    // The call is logged before its result is looked up, so a call that is set to fail still
    // appears in the log.
    int32_t call(const char* name) {
        calls.push_back(name);
        const auto it = results.find(name);
        return it == results.end() ? 0 : it->second;
    }
};
// The entry points are plain functions without a context argument, so what they answer and record
// has to be in one global. SetUp replaces it whole, which keeps one test's results, missing names
// and calls out of the next.
fake_client_t client;

int32_t np_register_window(void* window) {
    client.window = window;
    return client.call("NP_RegisterWindowHandle");
}
int32_t np_unregister_window() {
    return client.call("NP_UnregisterWindowHandle");
}
int32_t np_register_profile(uint16_t id) {
    client.profile = id;
    return client.call("NP_RegisterProgramProfileID");
}
int32_t np_query_version(uint16_t* version) {
    *version = 0x0502;
    // The version is written even when the call is set to fail. Its high byte is the major number
    // and its low byte gives two digits behind the point: 0x0502 is told as "5.02".
    return client.call("NP_QueryVersion");
}
int32_t np_request_data(uint16_t mask) {
    client.mask = mask;
    return client.call("NP_RequestData");
}
int32_t np_get_signature(tracker_signature_t* signature) {
    *signature = client.signature;
    return client.call("NP_GetSignature");
}
int32_t np_get_data(tracker_frame_t* frame) {
    *frame = client.frame;
    return client.call("NP_GetData");
}
int32_t np_start_cursor() {
    return client.call("NP_StartCursor");
}
int32_t np_stop_cursor() {
    return client.call("NP_StopCursor");
}
int32_t np_recenter() {
    return client.call("NP_ReCenter");
}
int32_t np_start_transmission() {
    return client.call("NP_StartDataTransmission");
}
int32_t np_stop_transmission() {
    return client.call("NP_StopDataTransmission");
}

// The attempt is logged even when the path is wrong. The address of the global serves as the
// library handle: it only has to be non-null, since client_symbol ignores it.
void* open_client(const char* path) {
    client.calls.push_back(std::string("open ") + path);
    return strcmp(path, LIBRARY) == 0 ? &client : nullptr;
}

void* client_symbol(void*, const char* name) {
    const std::pair<const char*, void*> entries[] = {
        {"NP_RegisterWindowHandle", reinterpret_cast<void*>(np_register_window)},
        {"NP_UnregisterWindowHandle", reinterpret_cast<void*>(np_unregister_window)},
        {"NP_RegisterProgramProfileID", reinterpret_cast<void*>(np_register_profile)},
        {"NP_QueryVersion", reinterpret_cast<void*>(np_query_version)},
        {"NP_RequestData", reinterpret_cast<void*>(np_request_data)},
        {"NP_GetSignature", reinterpret_cast<void*>(np_get_signature)},
        {"NP_GetData", reinterpret_cast<void*>(np_get_data)},
        {"NP_StartCursor", reinterpret_cast<void*>(np_start_cursor)},
        {"NP_StopCursor", reinterpret_cast<void*>(np_stop_cursor)},
        {"NP_ReCenter", reinterpret_cast<void*>(np_recenter)},
        {"NP_StartDataTransmission", reinterpret_cast<void*>(np_start_transmission)},
        {"NP_StopDataTransmission", reinterpret_cast<void*>(np_stop_transmission)},
    };
    // The missing list is looked at first, so a test can take away an entry point that the table
    // has. A null address is the answer both for such a name and for one the table doesn't know.
    if (std::find(client.missing.begin(), client.missing.end(), name) != client.missing.end())
        return nullptr;
    for (const auto& [entry, address] : entries)
        if (strcmp(entry, name) == 0)
            return address;
    return nullptr;
}

// The tracking software "installed": its registry value, its library and the main window.
class di8_tracker_fixture : public di8_fixture {
  protected:
    void SetUp() override {
        di8_fixture::SetUp();
        // The client is reset before the signature is filled in, as the reset would wipe the texts
        // again. Both texts have to match for a start to get past the signature check, so each
        // test begins with a library that is accepted.
        client = fake_client_t{};
        snprintf(client.signature.dll, sizeof client.signature.dll, "%s", TRACKER_DLL_SIGNATURE);
        snprintf(client.signature.app, sizeof client.signature.app, "%s", TRACKER_APP_SIGNATURE);
        plat_reg_set_table(registry, 1);
        tracker_set_library_access(open_client, client_symbol);
        ASSERT_TRUE(oswindow_create_main("Main", "", 0));
        start_devices();
    }
    void TearDown() override {
        di8_fixture::TearDown(); // the device goes, with its client
        oswindow_shutdown();
        // The library access is withdrawn only after the device has gone, because a running client
        // still stops and unregisters through these entry points.
        tracker_set_library_access(nullptr, nullptr);
        plat_reg_set_table(nullptr, 0);
    }
    std::vector<std::string> errors() const { return messages.texts(MSG_ERROR); }

    // The size counts the closing zero: 13 characters of FOLDER make 14 bytes. The table is a
    // member, so it stays in place until TearDown has withdrawn it.
    plat_reg_value_t registry[1] = {{PLAT_REG_CURRENT_USER,
                                     "Software\\NaturalPoint\\NATURALPOINT\\NPClient Location",
                                     "Path", PLAT_REG_STRING, FOLDER, sizeof FOLDER}};
    fake_host_t host;
};

// The expected log fixes the order of the whole start: the signature is checked before the window
// is registered, and the version is asked for last.
TEST_F(di8_tracker_fixture, StartsInOrderAndReadsNewFramesOnly) {
    ASSERT_TRUE(device->tracker_start(0x1234));
    EXPECT_TRUE(device->tracker_present());
    EXPECT_EQ(client.calls,
              (std::vector<std::string>{std::string("open ") + LIBRARY, "NP_GetSignature",
                                        "NP_RegisterWindowHandle", "NP_RequestData",
                                        "NP_RegisterProgramProfileID", "NP_StartDataTransmission",
                                        "NP_StartCursor", "NP_QueryVersion"}));
    EXPECT_EQ(client.window, oswindow_get_handle(oswindow_find_by_type(OSWINDOW_MAIN)));
    EXPECT_EQ(client.mask, 119);
    EXPECT_EQ(client.profile, 0x1234);
    EXPECT_TRUE(
        messages.has("[TrackIR] Device initialized. TrackIR software version 5.02.", MSG_INFO));
    EXPECT_FALSE(device->tracker_live()) << "no frame yet";

    client.frame = {};
    // Any number other than that of the last frame taken makes the frame new; the status stays 0
    // from the reset above.
    client.frame.frame = 7;
    client.frame.roll = 16383.0f;
    client.frame.pitch = -16383.0f;
    client.frame.yaw = 8191.5f;
    client.frame.x = 1.0f;
    client.frame.y = 2.0f;
    client.frame.z = -3.0f;
    inp_tick();
    EXPECT_TRUE(device->tracker_live());
    // The values come in the order yaw, pitch, roll, x, y, z, which isn't the order they are set
    // in above. Each is divided by 16383: yaw 8191.5 gives 0.5 and pitch -16383 gives -1.
    const float expected[] = {8191.5f / 16383, -1, 1, 1.0f / 16383, 2.0f / 16383, -3.0f / 16383};
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(device->tracker_value(i), expected[i]) << i;
    // An index past the six values answers 0.
    EXPECT_EQ(device->tracker_value(6), 0.0f);

    // The same frame again, or a frame with a status, changes nothing; 300 polls without a new
    // frame and the tracker is no longer live.
    client.frame.yaw = 0;
    inp_tick();
    client.frame.frame = 8;
    client.frame.status = 1;
    inp_tick();
    EXPECT_FLOAT_EQ(device->tracker_value(0), expected[0]);
    // The two ticks above were polls 1 and 2 without a new frame, so the loop runs up to poll 299,
    // the last one at which the tracker is still live. The tick after it is the 300th.
    for (int poll = 3; poll <= 299; ++poll)
        inp_tick();
    EXPECT_TRUE(device->tracker_live());
    inp_tick();
    EXPECT_FALSE(device->tracker_live());
    // Frame 8 was not taken while it had a status, so it still counts as new once the status is 0.
    // It brings the yaw of 0 set earlier and makes the tracker live again.
    client.frame.status = 0;
    inp_tick();
    EXPECT_TRUE(device->tracker_live());
    EXPECT_EQ(device->tracker_value(0), 0.0f);

    device->shutdown();
    EXPECT_TRUE(device->tracker_present()) << "the client lives as long as the device";
}

// The registry value gives the folder, so without it there is no path to try: the log stays empty,
// without even an "open" line. With no client, the transmission call answers false.
TEST_F(di8_tracker_fixture, WithoutTheRegistryValueTheStartFailsSilently) {
    plat_reg_set_table(nullptr, 0);
    EXPECT_FALSE(device->tracker_start(1));
    EXPECT_FALSE(device->tracker_present());
    EXPECT_TRUE(client.calls.empty());
    EXPECT_TRUE(errors().empty());
    EXPECT_EQ(device->tracker_value(0), 0.0f);
    EXPECT_FALSE(device->tracker_start_transmission());
}

TEST_F(di8_tracker_fixture, EachFailingStepLogsAndLeavesNoClient) {
    struct row_t {
        const char* failing; // entry that answers an error; "open" for the library, "signature"
                             // for a block of other texts
        const char* error;
    };
    // The rows follow the order of the start's steps. "NP_GetSignature" makes the call itself
    // fail, while "signature" lets it succeed with a text that doesn't match.
    const row_t rows[] = {
        {"open", "[TrackIR] Unable to load dll from /opt/tracker/wrong/NPClient.dll."},
        {"NP_GetSignature", "[TrackIR] Unable to get the DLL signature"},
        {"signature",
         "[TrackIR] The dll signature does not match. TrackIR software is not running?"},
        {"NP_RegisterWindowHandle", "[TrackIR] Unable to register the window handle."},
        {"NP_RequestData", "[TrackIR] Unable to specify the wanted axes."},
        {"NP_RegisterProgramProfileID", "[TrackIR] Unable to register developer ID"},
        {"NP_StartDataTransmission", "[TrackIR] Unable to start data transfers from the device."},
    };
    static const char wrong_folder[] = "/opt/tracker/wrong/";
    for (const row_t& row : rows) {
        SCOPED_TRACE(row.failing);
        messages.lines.clear();
        client.results.clear();
        // Puts back the letter that the "signature" row changes to 'x'; otherwise the rows after
        // it would stop at the signature check and never reach their own step.
        client.signature.app[0] = 'k';
        // Only the data and size of the copy change, so the key and value name are still found and
        // the "open" row fails at the library.
        plat_reg_value_t value = registry[0];
        if (!strcmp(row.failing, "open")) {
            value.data = wrong_folder;
            value.size = sizeof wrong_folder;
        } else if (!strcmp(row.failing, "signature")) {
            client.signature.app[0] = 'x';
        } else {
            client.results[row.failing] = 1;
        }
        plat_reg_set_table(&value, 1);
        EXPECT_FALSE(device->tracker_start(1));
        EXPECT_FALSE(device->tracker_present());
        // Exactly one error is expected, so a start has to end at its first failing step without a
        // second message from a later one.
        EXPECT_EQ(errors(), std::vector<std::string>{row.error});
    }
}

TEST_F(di8_tracker_fixture, AMissingEntryPointFailsItsStep) {
    // An entry point that can't be found gives the same error as one that answers an error.
    client.missing = {"NP_RequestData"};
    EXPECT_FALSE(device->tracker_start(1));
    EXPECT_TRUE(messages.has("[TrackIR] Unable to specify the wanted axes.", MSG_ERROR));

    client.missing = {"NP_QueryVersion"}; // the version is only told
    EXPECT_TRUE(device->tracker_start(1));
    EXPECT_TRUE(messages.has("[TrackIR] Unable to retrieve the software version.", MSG_ERROR));
}

TEST_F(di8_tracker_fixture, TransmissionCallsAnswerTrueWithAClientEvenWhenTheyFail) {
    ASSERT_TRUE(device->tracker_start(1));
    client.results["NP_StopDataTransmission"] = 1;
    EXPECT_TRUE(device->tracker_stop_transmission());
    EXPECT_TRUE(
        messages.has("[TrackIR] Unable to stop data transfers from the device.", MSG_ERROR));
    EXPECT_TRUE(device->tracker_start_transmission());

    // A new start replaces the running client, which stops and unregisters first.
    client.results.clear();
    // Emptying the log makes the old client's last calls the first three entries; the calls of the
    // new start come behind them.
    client.calls.clear();
    ASSERT_TRUE(device->tracker_start(2));
    const std::vector<std::string> stop = {client.calls.begin(), client.calls.begin() + 3};
    EXPECT_EQ(stop, (std::vector<std::string>{"NP_StopCursor", "NP_StopDataTransmission",
                                              "NP_UnregisterWindowHandle"}));
}

} // namespace
} // namespace kelvo
