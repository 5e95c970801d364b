/*
 * Forwards the memory server's image loader calls to the image units; the manager argument goes
 * unused.
 */
#include "kernel/mm/m_image_loaders.h"

#include "kernel/image/image_units.h"

namespace kelvo {

void mm_image_loaders_register() {
    img_loaders_register();
}

void mm_image_loaders_unregister() {
    img_loaders_unregister();
}

void mm_image_loaders_flush_unused(memory_manager_t& manager) {
    img_flush_unused();
}

} // namespace kelvo
