#include "kernel/mm/m_image_loaders.h"

namespace kelvo {

void mm_image_loaders_register() {}

void mm_image_loaders_unregister() {}

void mm_image_loaders_flush_unused(memory_manager_t& manager) {}

} // namespace kelvo
