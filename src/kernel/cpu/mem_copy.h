// The copy used for large buffers (texture and vertex data, images). mem_copy holds the portable
// version from static initialisation on and is replaced by cpu_select_routines (kernel/cpu/cpu.h).
// Every version returns the destination. Source and destination must not overlap.
//
// The processor-specific versions share one layout: below 64 bytes they go straight to the tail;
// otherwise they align the destination with single bytes, copy 64-byte blocks, then whole 4-byte
// words (at most 15), then the last 0-3 bytes. The MMX-extensions version (from 64 KiB on) and the
// SSE version store blocks around the caches.
#pragma once

#include <cstddef>

namespace kelvo {

using mem_copy_fn_t = void* (*)(void* dst, const void* src, size_t count);

extern mem_copy_fn_t mem_copy;

// The run-time library's copy.
void* mem_copy_portable(void* dst, const void* src, size_t count);
// Aligns to 8 bytes (not for counts above 32 KiB and up to 64 KiB); eight 8-byte MMX moves a block.
void* mem_copy_mmx(void* dst, const void* src, size_t count);
// The 3DNow! layout: always aligns to 8 bytes, prefetches the source 568 bytes ahead. Current
// processors have no 3DNow!, so it runs with the common prefetch and MMX-leave instructions.
void* mem_copy_3dnow(void* dst, const void* src, size_t count);
// As the MMX copy with a non-temporal prefetch; from 1024 blocks on non-temporal stores.
void* mem_copy_mmxext(void* dst, const void* src, size_t count);
// Aligns to 16 bytes; four 16-byte loads and non-temporal stores a block.
void* mem_copy_sse(void* dst, const void* src, size_t count);

} // namespace kelvo
