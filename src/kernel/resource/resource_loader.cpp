/*
 * Keeps the registered resource loaders and picks a unit class for a path by asking them from the
 * newest to the oldest. The registered flag in each loader guards against double entry and must
 * agree with the list, so both change together.
 */
#include "k3core/collections/arrays.h"
#include "kernel/msg.h"
#include "kernel/resource/resource.h"
#include "kernel/resource/resource_local.h"

#include <strings.h>

namespace kelvo {
namespace {

array_dyn_t<resource_loader_t*> loaders;

} // namespace

bool resource_loader_t::accepts(const char* name, const char* ext) const {
    return strcasecmp(extension, ext) == 0;
}

const unit_descriptor_t* resource_loader_t::unit_class(const char* name, const char* ext) const {
    return descriptor;
}

bool mm_register_loader(resource_loader_t* loader) {
    if (loader->registered) {
        msg_error("[mem] Attemp to register a resource loader for second time.");
        return false;
    }
    // Prepending at the index count puts the loader at the end, where resource_guess_class starts.
    if (!loaders.prepend_copy(loaders.count(), loader)) {
        msg_error("[mem] Tried to register too many resource loaders at once (already %u of "
                  "them).",
                  loaders.count());
        return false;
    }
    loader->registered = 1;
    return true;
}

void mm_unregister_loader(resource_loader_t* loader) {
    if (!loader->registered) {
        msg_error("[mem] Attempt to unregister a resource loader for second time.");
        return;
    }
    for (uint32_t i = 0; i < loaders.count(); ++i) {
        if (loaders[i] == loader) {
            loaders.remove(i);
            loader->registered = 0;
            return;
        }
    }
    msg_error("[mem] Attempt to unregister an unknown resource loader.");
}

const unit_descriptor_t* resource_guess_class(const char* name) {
    string_local_t<RESOURCE_NAME_MAX> ext;
    path_get_extension(name, ext);
    // The decrement inside the test keeps the unsigned index in range: with 4 loaders it visits 3,
    // 2, 1, 0, and with none the loop is skipped.
    for (uint32_t i = loaders.count(); i-- > 0;) {
        const resource_loader_t* loader = loaders[i];
        if (!loader->accepts(name, ext.c_str()))
            continue;
        // When a loader accepts the path but has no class for it, an error is logged and the
        // search goes on to older ones.
        if (const unit_descriptor_t* cls = loader->unit_class(name, ext.c_str()))
            return cls;
        msg_error("[mem] The resource '%s' type-guess failed.", name);
    }
    msg_error("[mem] Even the fall-back loader refused the resource '%s'!", name);
    return nullptr;
}

} // namespace kelvo
