// Virtual memory and the heap through the Win32 backend.
#include "platform/plat_memory.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>

namespace kelvo {
namespace {

// Checks page memory and heap blocks by what a caller can observe: contents, alignment, sizes and
// error codes. Page memory is also looked up with VirtualQuery once it has been given back.
TEST(plat_memory_win32, virtual_memory_is_zero_filled_page_aligned_and_given_back) {
    // One byte more than 1 MiB: with 4096-byte pages that is 256 full pages and a last one holding
    // a single byte, which the write to base[size - 1] reaches.
    const uint64_t size = (1u << 20) + 1;
    int32_t error = -1;
    auto* base = static_cast<unsigned char*>(plat_vm_alloc(size, &error));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(base) % 4096, 0u);
    uint64_t nonzero = 0;
    for (uint64_t i = 0; i < size; ++i)
        nonzero += base[i] != 0;
    EXPECT_EQ(nonzero, 0u);
    base[0] = base[size - 1] = 0xAB;
    plat_vm_free(base, size);
    MEMORY_BASIC_INFORMATION info;
    // Only the address is used here; the freed memory itself is not touched.
    ASSERT_NE(VirtualQuery(base, &info, sizeof info), 0u);
    EXPECT_EQ(info.State, DWORD(MEM_FREE));

    // Refusals carry the system's error code.
    EXPECT_EQ(plat_vm_alloc(0, &error), nullptr);
    EXPECT_EQ(error, ERROR_INVALID_PARAMETER);
    // Cleared so that the code left by the refusal above cannot satisfy the next check.
    error = 0;
    EXPECT_EQ(plat_vm_alloc(uint64_t(1) << 62, &error), nullptr);
    EXPECT_NE(error, 0);
}

TEST(plat_memory_win32, heap_blocks_know_their_size_and_keep_data_when_resized) {
    auto* block = static_cast<char*>(plat_heap_alloc(100));
    ASSERT_NE(block, nullptr);
    // At least, not exactly: a block may be larger than requested.
    EXPECT_GE(plat_heap_block_size(block), 100u);
    memset(block, 'k', 100);
    block = static_cast<char*>(plat_heap_realloc(block, 100000));
    ASSERT_NE(block, nullptr);
    EXPECT_GE(plat_heap_block_size(block), 100000u);
    EXPECT_EQ(std::string(block, 100), std::string(100, 'k'));
    // A size of 0 still answers a block.
    block = static_cast<char*>(plat_heap_realloc(block, 0));
    EXPECT_NE(block, nullptr);
    plat_heap_free(block);
    plat_heap_free(nullptr);
    EXPECT_EQ(plat_heap_block_size(nullptr), 0u);
}

} // namespace
} // namespace kelvo
