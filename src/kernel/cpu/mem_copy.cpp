/*
 * Copies byte ranges with one routine for each instruction set, to be called through mem_copy. The
 * block routines advance the cursors d and s and lower the remaining count n through
 * align_destination, the block loop and copy_tail, while dst stays untouched for the return value.
 * Paths that use MMX registers must end with mmx_leave, and paths with non-temporal stores with a
 * store fence.
 */
#include "kernel/cpu/mem_copy.h"

#include <cstdint>
#include <cstring>
#include <x86intrin.h>

namespace kelvo {

namespace {

// One block fills eight MMX registers or four SSE registers, and the loops issue one prefetch for
// each block.
constexpr size_t BLOCK = 64;

// The pointers are taken by reference, so the caller's cursors move past the copied bytes.
void copy_bytes(uint8_t*& d, const uint8_t*& s, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        *d++ = *s++;
    }
}

// The last whole 4-byte words (at most 15), then the last 0-3 bytes.
void copy_tail(uint8_t* d, const uint8_t* s, size_t n) {
    // For n = 63 this copies 15 words and leaves 3 bytes. Going through memcpy keeps unaligned
    // words valid on both sides.
    for (size_t words = n / 4; words > 0; --words) {
        std::memcpy(d, s, 4);
        d += 4;
        s += 4;
    }
    copy_bytes(d, s, n & 3);
}

// Copies single bytes until d is aligned to `alignment`.
void align_destination(uint8_t*& d, const uint8_t*& s, size_t& n, size_t alignment) {
    // With d ending in 5 and an alignment of 8, lead is (8 - 5) & 7 = 3; for an aligned d the
    // outer mask turns 8 into 0. The alignment must be a power of two and n at least lead, which
    // the callers ensure by entering only with 64 bytes or more.
    const size_t lead =
        (alignment - (reinterpret_cast<uintptr_t>(d) & (alignment - 1))) & (alignment - 1);
    copy_bytes(d, s, lead);
    n -= lead;
}

// Tests the full count, not what remains after alignment. Skipping is correct because movq accepts
// unaligned addresses.
bool mmx_skips_alignment(size_t count) {
    return count > 32768 && count <= 65536;
}

// The MMX registers share storage with the x87 registers, so the caller has to run mmx_leave after
// its last block.
void mmx_block(uint8_t* d, const uint8_t* s) {
    asm volatile("movq   (%0), %%mm0\n\t"
                 "movq  8(%0), %%mm1\n\t"
                 "movq 16(%0), %%mm2\n\t"
                 "movq 24(%0), %%mm3\n\t"
                 "movq 32(%0), %%mm4\n\t"
                 "movq 40(%0), %%mm5\n\t"
                 "movq 48(%0), %%mm6\n\t"
                 "movq 56(%0), %%mm7\n\t"
                 "movq %%mm0,   (%1)\n\t"
                 "movq %%mm1,  8(%1)\n\t"
                 "movq %%mm2, 16(%1)\n\t"
                 "movq %%mm3, 24(%1)\n\t"
                 "movq %%mm4, 32(%1)\n\t"
                 "movq %%mm5, 40(%1)\n\t"
                 "movq %%mm6, 48(%1)\n\t"
                 "movq %%mm7, 56(%1)"
                 :
                 : "r"(s), "r"(d)
                 : "mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7", "memory");
}

// As mmx_block, but movntq writes around the caches. Such stores are weakly ordered, so a store
// fence must follow the loop.
void mmx_block_streamed(uint8_t* d, const uint8_t* s) {
    asm volatile("movq   (%0), %%mm0\n\t"
                 "movq  8(%0), %%mm1\n\t"
                 "movq 16(%0), %%mm2\n\t"
                 "movq 24(%0), %%mm3\n\t"
                 "movq 32(%0), %%mm4\n\t"
                 "movq 40(%0), %%mm5\n\t"
                 "movq 48(%0), %%mm6\n\t"
                 "movq 56(%0), %%mm7\n\t"
                 "movntq %%mm0,   (%1)\n\t"
                 "movntq %%mm1,  8(%1)\n\t"
                 "movntq %%mm2, 16(%1)\n\t"
                 "movntq %%mm3, 24(%1)\n\t"
                 "movntq %%mm4, 32(%1)\n\t"
                 "movntq %%mm5, 40(%1)\n\t"
                 "movntq %%mm6, 48(%1)\n\t"
                 "movntq %%mm7, 56(%1)"
                 :
                 : "r"(s), "r"(d)
                 : "mm0", "mm1", "mm2", "mm3", "mm4", "mm5", "mm6", "mm7", "memory");
}

// Marks the x87 registers as empty again; without it later x87 code would find its register stack
// full.
void mmx_leave() {
    asm volatile("emms" ::: "memory");
}

} // namespace

mem_copy_fn_t mem_copy = mem_copy_portable;

void* mem_copy_portable(void* dst, const void* src, size_t count) {
    // The test allows null pointers with a count of 0, which memcpy itself does not permit.
    if (count != 0) {
        std::memcpy(dst, src, count);
    }
    return dst;
}

void* mem_copy_mmx(void* dst, const void* src, size_t count) {
    auto* d = static_cast<uint8_t*>(dst);
    auto* s = static_cast<const uint8_t*>(src);
    size_t n = count;
    if (n >= BLOCK) {
        if (!mmx_skips_alignment(count)) {
            align_destination(d, s, n, 8);
        }
        // Alignment can leave less than one block: a count of 64 with a lead of 5 gives n = 59, no
        // blocks, and a tail of 14 words and 3 bytes.
        for (size_t blocks = n / BLOCK; blocks > 0; --blocks) {
            mmx_block(d, s);
            d += BLOCK;
            s += BLOCK;
        }
        n %= BLOCK;
        mmx_leave();
    }
    copy_tail(d, s, n);
    return dst;
}

void* mem_copy_3dnow(void* dst, const void* src, size_t count) {
    auto* d = static_cast<uint8_t*>(dst);
    auto* s = static_cast<const uint8_t*>(src);
    size_t n = count;
    if (n >= BLOCK) {
        align_destination(d, s, n, 8);
        for (size_t blocks = n / BLOCK; blocks > 0; --blocks) {
            // Near the end this address lies past the source, which is harmless because a prefetch
            // is only a hint and does not fault.
            _mm_prefetch(reinterpret_cast<const char*>(s) + 568, _MM_HINT_T0);
            mmx_block(d, s);
            d += BLOCK;
            s += BLOCK;
        }
        n %= BLOCK;
        mmx_leave();
    }
    copy_tail(d, s, n);
    return dst;
}

void* mem_copy_mmxext(void* dst, const void* src, size_t count) {
    auto* d = static_cast<uint8_t*>(dst);
    auto* s = static_cast<const uint8_t*>(src);
    size_t n = count;
    if (n >= BLOCK) {
        if (!mmx_skips_alignment(count)) {
            align_destination(d, s, n, 8);
        }
        // Blocks are counted after alignment. A count of 65536 skips alignment and gives exactly
        // 1024 blocks, so it streams; 65540 with a lead of 7 leaves 65533 bytes, 1023 blocks, and
        // uses cached stores.
        const size_t blocks = n / BLOCK;
        // From 64 KiB on the stores go around the caches.
        const bool streamed = blocks >= 1024;
        for (size_t i = 0; i < blocks; ++i) {
            _mm_prefetch(reinterpret_cast<const char*>(s) + 568, _MM_HINT_NTA);
            if (streamed) {
                mmx_block_streamed(d, s);
            } else {
                mmx_block(d, s);
            }
            d += BLOCK;
            s += BLOCK;
        }
        n %= BLOCK;
        mmx_leave();
        // Makes the streamed stores visible before any later store. It also runs after cached
        // stores, where the result is the same.
        _mm_sfence();
    }
    copy_tail(d, s, n);
    return dst;
}

void* mem_copy_sse(void* dst, const void* src, size_t count) {
    auto* d = static_cast<uint8_t*>(dst);
    auto* s = static_cast<const uint8_t*>(src);
    size_t n = count;
    if (n >= BLOCK) {
        // Fetches the lines at offsets 0 to 256; the loop carries on from 320, the next one.
        for (size_t line = 0; line < 5; ++line) {
            _mm_prefetch(reinterpret_cast<const char*>(s) + line * BLOCK, _MM_HINT_NTA);
        }
        // Required here, not just faster: _mm_stream_ps faults on an address that is not a
        // multiple of 16.
        align_destination(d, s, n, 16);
        // One test holds for the whole loop, since s moves in steps of 64.
        const bool source_aligned = (reinterpret_cast<uintptr_t>(s) & 15) == 0;
        for (size_t blocks = n / BLOCK; blocks > 0; --blocks) {
            _mm_prefetch(reinterpret_cast<const char*>(s) + 320, _MM_HINT_NTA);
            const auto* sf = reinterpret_cast<const float*>(s);
            __m128 r0, r1, r2, r3;
            if (source_aligned) {
                r0 = _mm_load_ps(sf);
                r1 = _mm_load_ps(sf + 4);
                r2 = _mm_load_ps(sf + 8);
                r3 = _mm_load_ps(sf + 12);
            } else {
                r0 = _mm_loadu_ps(sf);
                r1 = _mm_loadu_ps(sf + 4);
                r2 = _mm_loadu_ps(sf + 8);
                r3 = _mm_loadu_ps(sf + 12);
            }
            auto* df = reinterpret_cast<float*>(d);
            _mm_stream_ps(df, r0);
            _mm_stream_ps(df + 4, r1);
            _mm_stream_ps(df + 8, r2);
            _mm_stream_ps(df + 12, r3);
            d += BLOCK;
            s += BLOCK;
        }
        n %= BLOCK;
        _mm_sfence();
    }
    copy_tail(d, s, n);
    return dst;
}

} // namespace kelvo
