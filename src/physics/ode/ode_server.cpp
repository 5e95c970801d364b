#include "physics/ode/ode_server.h"

#include "kernel/assert.h"
#include "kernel/mm/m_server.h"
#include "kernel/msg.h"
#include "physics/ode/ode_local.h"

#include <cstdarg>
#include <cstdio>
#include <new>

namespace kelvo {
namespace {

// ODE's memory comes from the counted system heap, so "mm_sys" shows what the library holds.
// The hooks are installed once, before the first ODE call, and never changed afterwards:
// blocks must go back to the heap they came from.
void* ode_alloc(dsizeint size) {
    return size > UINT32_MAX ? nullptr : mm_sys_alloc(uint32_t(size));
}

void* ode_realloc(void* block, dsizeint, dsizeint size) {
    return size > UINT32_MAX ? nullptr : mm_sys_realloc(block, uint32_t(size));
}

void ode_free(void* block, dsizeint) {
    mm_sys_free(block);
}

void ode_hooks_install() {
    static bool installed = false;
    if (installed)
        return;
    dSetAllocHandler(ode_alloc);
    dSetReallocHandler(ode_realloc);
    dSetFreeHandler(ode_free);
    installed = true;
}

void ode_format(char* text, size_t size, int number, const char* fmt, va_list args) {
    const int head = snprintf(text, size, "[Ode] %d: ", number);
    vsnprintf(text + head, size - size_t(head), fmt, args);
}

// ODE's errors are broken rules of ours or of the library: they stop the program like our own
// fatal assertions. ODE never lets these handlers return.
[[noreturn]] void ode_error_handler(int number, const char* fmt, va_list args) {
    char text[1024];
    ode_format(text, sizeof(text), number, fmt, args);
    assert_fail(text, __FILE__, __LINE__, __PRETTY_FUNCTION__);
}

[[noreturn]] void ode_debug_handler(int number, const char* fmt, va_list args) {
    char text[1024];
    ode_format(text, sizeof(text), number, fmt, args);
    assert_fail(text, __FILE__, __LINE__, __PRETTY_FUNCTION__);
}

void ode_message_handler(int number, const char* fmt, va_list args) {
    char text[1024];
    ode_format(text, sizeof(text), number, fmt, args);
    msg_warning("%s", text);
}

} // namespace

// The library's thread data and caches go with the last server.
ode_server_t::~ode_server_t() {
    dCloseODE();
}

physics_scene_t* ode_server_t::new_scene() {
    return new (std::nothrow) ode_scene_t;
}

physics_server_t* ode_create_server() {
    ode_hooks_install();
    dSetErrorHandler(ode_error_handler);
    dSetDebugHandler(ode_debug_handler);
    dSetMessageHandler(ode_message_handler);
    if (!dInitODE2(0)) {
        msg_error("[Ode] Unable to initialise the physics library!");
        return nullptr;
    }
    if (!dAllocateODEDataForThread(dAllocateMaskAll)) {
        dCloseODE();
        msg_error("[Ode] Unable to allocate the physics library's thread data!");
        return nullptr;
    }
    ode_server_t* server = new (std::nothrow) ode_server_t;
    if (!server) {
        dCloseODE();
        return nullptr;
    }
    msg_info("[Ode] Starting physics server: Open Dynamics Engine (svn revision 1119)");
    return server;
}

} // namespace kelvo
