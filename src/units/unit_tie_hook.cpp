/*
 * Keeps a single pointer to the caller's table of tie functions and hands that table out by
 * reference.
 */
#include "units/unit_tie_hook.h"

#include "kernel/assert.h"

namespace kelvo {
namespace {

const unit_tie_hook_t* installed_hook;

} // namespace

void unit_tie_hook_install(const unit_tie_hook_t* hook) {
    installed_hook = hook;
}

const unit_tie_hook_t& unit_tie_hook() {
    if (!installed_hook) {
        K_FATAL("[unit] No resource tie is installed.");
    }
    return *installed_hook;
}

} // namespace kelvo
