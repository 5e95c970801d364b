// Linked into every program that needs a display (*_gl_test.cpp): the program connects to the
// display once, before its first test, and stays connected until after its last, however many
// times its tests open and close the window host. The GL driver stays loaded until the program
// ends. On Windows the display needs no holding and the system's GL library no pinning.
#include "platform/plat_window.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <dlfcn.h>
#include <link.h>
#endif

#include <cstdlib>
#include <cstring>

namespace kelvo {
namespace {

class display_environment_t : public testing::Environment {
  public:
    void SetUp() override {
        const char* display = getenv("DISPLAY");
        ASSERT_TRUE(plat_video_hold())
            << "No display could be reached (DISPLAY=" << (display ? display : "unset") << ")";
        held = true;
#ifndef _WIN32
        // SDL loads the GL library with the first window that can carry a GL context and
        // unloads it with the last. Unloaded, the driver's memory that its globals still held
        // looks lost to the leak checker, and every reload costs time.
        gl_library = dlopen("libGL.so.1", RTLD_NOW);
        pin_gl_drivers();
#endif
    }
    void TearDown() override {
        if (held)
            plat_video_release();
        held = false;
    }

  private:
#ifndef _WIN32
    // The GL library unloads its driver when the display closes, which is before the leak
    // checker runs: the driver's one-time allocations then come from a module the checker can
    // no longer name, and its suppressions cannot match them. Every driver loaded so far stays.
    static void pin_gl_drivers() {
        dl_iterate_phdr(
            [](dl_phdr_info* info, size_t, void*) {
                const char* name = info->dlpi_name;
                if (name && std::strstr(name, "_dri.so"))
                    dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
                return 0;
            },
            nullptr);
    }

    void* gl_library = nullptr; // never closed
#endif

    bool held = false;
};

testing::Environment* const display_environment =
    testing::AddGlobalTestEnvironment(new display_environment_t);

} // namespace
} // namespace kelvo
