// The image loaders of the memory server: the loaders of the image classes "plain" (the
// fall-back), "dds", "png" and "targa", registered in that order when the server starts and
// unregistered when it goes (kernel/image/image_units.h).
#pragma once

namespace kelvo {

class memory_manager_t;

void mm_image_loaders_register();
void mm_image_loaders_unregister();
// Flushes the unused items of the four image classes (a stopping tick, before the full flush).
void mm_image_loaders_flush_unused(memory_manager_t& manager);

} // namespace kelvo
