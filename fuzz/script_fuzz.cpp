// Command scripts: the input run by "exec" with the kernel commands and cvars of each kind
// registered; the cvars start every input from their defaults.
#include "fuzz_support.h"
#include "kernel/cmd/cmd.h"
#include "kernel/cvar/cvar.h"

#include <cstring>

using namespace kelvo;

namespace {

bool refuse_x(cvar_t*, const char* text) {
    return strchr(text, 'x') == nullptr;
}

cvar_t cvars[] = {
    {"g_number", "10", CVAR_INT, CVAR_ARCHIVE},
    {"g_ratio", "0.5", CVAR_FLOAT, CVAR_ARCHIVE},
    {"g_name", "bus driver", CVAR_STRING, 0},
    {"g_locked", "1", CVAR_INT, CVAR_READ_ONLY},
    {"g_checked", "abc", CVAR_STRING, CVAR_ARCHIVE, refuse_x},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        kelvo_fuzz::input_device();
        cmd_register_kernel_commands();
        return true;
    }();
    (void)started;
    kelvo_fuzz::serve_input("/home/input.cfg", data, size);
    for (cvar_t& cvar : cvars)
        cvar_register(&cvar, false);
    cmd_execute("exec /home/input.cfg", CMD_NOW);
    for (cvar_t& cvar : cvars) {
        cvar_unregister(&cvar);
        memcpy(cvar.value, cvar.default_text, CVAR_TEXT_SIZE);
        cvar.modified = 0;
    }
    cvars_free_dynamic();
    return 0;
}
