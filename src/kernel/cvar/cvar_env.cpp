/*
 * Turns the name=value parameters of two command-line switches into cvar texts. Each occurrence of
 * a switch is found in turn and its parameters are applied in order, so a later one overwrites an
 * earlier one of the same name.
 */
#include "kernel/cvar/cvar.h"
#include "kernel/cvar/cvar_local.h"
#include "kernel/msg.h"
#include "kernel/startup/cmdline.h"

#include <cstring>

namespace kelvo {

namespace {

constexpr size_t env_name_size = 64;

void env_apply(const char* parameter) {
    // Only the first equals sign splits: "a=b=c" sets a to "b=c".
    const char* equals = strchr(parameter, '=');
    if (!equals || size_t(equals - parameter) >= env_name_size) {
        msg_error("invalid env: %s", parameter);
        return;
    }
    char name[env_name_size];
    memcpy(name, parameter, size_t(equals - parameter));
    name[equals - parameter] = 0;
    // Tested before the lookup, so that a refused text leaves no empty dynamic record behind.
    if (!cvar_text_storable(name, equals + 1))
        return;
    cvar_t* cvar = cvar_find(name);
    if (!cvar)
        cvar = cvar_create_dynamic(name, "", true);
    // Straight into the value: no callback, no read-only test, not marked modified.
    if (cvar)
        cvar_copy_text(cvar->value, equals + 1);
}

void env_apply_switch(const char* name) {
    for (int32_t at = cmdline_find(name, 0); at >= 0; at = cmdline_find(name, at + 1)) {
        int32_t count = cmdline_param_count();
        for (int32_t i = 1; i < count; ++i)
            env_apply(cmdline_param(i));
    }
}

} // namespace

void apply_env_switches() {
    env_apply_switch("-env");
}

void apply_lenv_switches() {
    env_apply_switch("-lenv");
}

} // namespace kelvo
