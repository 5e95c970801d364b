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

// ODE's errors and debug traps are broken rules of ours or of the library: they stop the
// program like our own fatal assertions, with the crash record. No handler can keep the game
// going: when one returns, ODE itself ends the program (exit after an error, abort after a
// debug trap). So data never gets this far: the physics refuses, with an error, every body and
// shape ODE would trap on (physics_check_*, the scene's checks) and leaves it out.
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

// The server and every scene it made hold the library open: a scene left behind by a deleted
// server still destroys its world inside ODE. The library is initialised for the first holder
// only, so that one close matches it.
uint32_t ode_holders = 0;

bool ode_library_open() {
    if (!dInitODE2(0)) {
        msg_error("[Ode] Unable to initialise the physics library!");
        return false;
    }
    if (!dAllocateODEDataForThread(dAllocateMaskAll)) {
        dCloseODE();
        msg_error("[Ode] Unable to allocate the physics library's thread data!");
        return false;
    }
    return true;
}

} // namespace

void ode_library_hold() {
    ++ode_holders;
}

// The library's thread data and caches go with the last holder.
void ode_library_release() {
    K_ASSERT(ode_holders > 0, "Bad use: the physics library released more often than held.");
    if (--ode_holders == 0)
        dCloseODE();
}

ode_server_t::~ode_server_t() {
    ode_library_release();
}

physics_scene_t* ode_server_t::new_scene() {
    return new (std::nothrow) ode_scene_t;
}

physics_server_t* ode_create_server() {
    ode_hooks_install();
    dSetErrorHandler(ode_error_handler);
    dSetDebugHandler(ode_debug_handler);
    dSetMessageHandler(ode_message_handler);
    if (ode_holders == 0 && !ode_library_open())
        return nullptr;
    ode_library_hold();
    ode_server_t* server = new (std::nothrow) ode_server_t;
    if (!server) {
        ode_library_release();
        return nullptr;
    }
    msg_info("[Ode] Starting physics server: Open Dynamics Engine (svn revision 1119)");
    return server;
}

} // namespace kelvo
