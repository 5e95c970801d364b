/*
 * Tests the memory server against a faked host: the choice of pool size, the fallback from virtual
 * memory to the heap, the console commands, the counted heap and the stop under the scheduler. The
 * fake functions obey limits held in globals and record what is given back, and the fixture resets
 * those globals and installs the host before a test. Some tests create and delete the server
 * themselves; the stop fixture leaves it to the scheduler, which must delete it before the fake
 * host is taken away.
 */
#include "kernel/cmd/cmd.h"
#include "kernel/mm/m_server.h"
#include "kernel/mm/m_server_local.h"
#include "kernel/mm/resource_unit.h"
#include "kernel/process/process.h"
#include "kernel/startup/cmdline.h"
#include "kernel/sys/sys.h"
#include "kernel/sys_messages.h"
#include "platform/plat_memory.h"
#include "units/unit_system.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace kelvo {
namespace {

constexpr uint64_t MIB = MM_MIB;
constexpr uint64_t GIB = 1024 * MIB;

// The host as the tests set it: a memory status, and pool requests that fail above a limit.
sys_memory_status_t fake_status;
uint64_t vm_limit = UINT64_MAX;
uint64_t heap_limit = UINT64_MAX;
bool fail_realloc = false;
std::vector<uint64_t> vm_released;
// Pool-sized heap blocks are pages of their own, so that a fallback pool costs no heap.
std::map<void*, uint64_t> heap_pools;

void fake_memory_status(sys_memory_status_t* status) {
    *status = fake_status;
}
// The limit is inclusive: a request of exactly vm_limit bytes goes through. A refused one reports
// error 12, which the log expectations below look for.
void* fake_vm_alloc(uint64_t size, int32_t* error) {
    if (size > vm_limit) {
        *error = 12;
        return nullptr;
    }
    return plat_vm_alloc(size, error);
}
void fake_vm_free(void* base, uint64_t size) {
    vm_released.push_back(size);
    plat_vm_free(base, size);
}
// This limit is inclusive too: at 160 MiB a request for 160 succeeds and one for 176 returns null.
// Blocks from 64 MiB up are entered in heap_pools, because giving back pages needs their size.
void* fake_heap_alloc(size_t size) {
    if (size > heap_limit)
        return nullptr;
    if (size < 64 * MIB)
        return plat_heap_alloc(size);
    int32_t error = 0;
    void* block = plat_vm_alloc(size, &error);
    heap_pools[block] = size;
    return block;
}
void* fake_heap_realloc(void* block, size_t size) {
    return fail_realloc ? nullptr : plat_heap_realloc(block, size);
}
// An entry in heap_pools means pages to give back with the stored size; no entry means an ordinary
// heap block. The entry is erased, so an empty map shows that the pools were returned.
void fake_heap_free(void* block) {
    auto pool = heap_pools.find(block);
    if (pool == heap_pools.end())
        return plat_heap_free(block);
    plat_vm_free(block, pool->second);
    heap_pools.erase(pool);
}
const mm_server_host_t fake_host = {fake_memory_status,  fake_vm_alloc,     fake_vm_free,
                                    fake_heap_alloc,     fake_heap_realloc, fake_heap_free,
                                    plat_heap_block_size};

void set_cmdline(std::vector<const char*> args) {
    args.insert(args.begin(), "ombila");
    cmdline_set(int32_t(args.size()), args.data());
}

class mm_server_fixture : public testing::Test {
  protected:
    void SetUp() override {
        // Physical memory first, then virtual. In KiB, 8 GiB is the 8388608K and 4 GiB the
        // 4194304K expected in the start-up log.
        fake_status = {8 * GIB, 4 * GIB, 16 * GIB, 12 * GIB};
        vm_limit = heap_limit = UINT64_MAX;
        fail_realloc = false;
        vm_released.clear();
        mm_server_set_host(&fake_host);
        set_cmdline({});
    }
    void TearDown() override {
        mm_server_set_host(nullptr);
        set_cmdline({});
    }
};

// Not every pool above half the physical memory is cut to half. On 200 MiB the 128 MiB raised from
// 64 stay, while the default 400 MiB, more than the machine has, becomes 100. A wish equal to the
// memory is cut as well: 1024 MiB on 1 GiB gives 512.
TEST_F(mm_server_fixture, PoolSizeFollowsTheSwitchTheFloorAndHalfThePhysicalMemory) {
    struct case_t {
        std::vector<const char*> args;
        uint64_t physical;
        uint64_t pool;
        // True where the wish is held to MM_POOL_SIZE_MAX, which must log exactly one warning. The
        // cut to half the physical memory logs none.
        bool capped;
    };
    // A switch followed by no value or by two values counts as not given, which leaves the default
    // 400 MiB. C prefixes apply to the number: "0x200" is 512 and "0400" is octal 256.
    const case_t cases[] = {
        {{}, 8 * GIB, 400 * MIB, false},
        {{"-mm_pool_size", "64"}, 1 * GIB, 128 * MIB, false},
        // The floor applies before the physical-memory cap.
        {{"-mm_pool_size", "64"}, 200 * MIB, 128 * MIB, false},
        {{"-mm_pool_size", "1024"}, 1 * GIB, 512 * MIB, false},
        {{"-mm_pool_size", "1024", "2048"}, 8 * GIB, 400 * MIB, false},
        {{"-mm_pool_size"}, 8 * GIB, 400 * MIB, false},
        {{"-mm_pool_size", "1024", "-other", "1"}, 8 * GIB, 1024 * MIB, false},
        {{"-mm_pool_size", "0x200"}, 8 * GIB, 512 * MIB, false},
        {{"-mm_pool_size", "0400"}, 8 * GIB, 256 * MIB, false},
        // Half of 200 MiB is below the floor: the machine is too small.
        {{}, 200 * MIB, 100 * MIB, false},
        {{"-mm_pool_size", "4095"}, 16 * GIB, 4095 * MIB, false},
        // 4096 MiB and more wrapped around in a 32-bit product; now they are capped.
        {{"-mm_pool_size", "4096"}, 16 * GIB, MM_POOL_SIZE_MAX, true},
        {{"-mm_pool_size", "8192"}, 64 * GIB, MM_POOL_SIZE_MAX, true},
        {{"-mm_pool_size", "99999999999999999999"}, 64 * GIB, MM_POOL_SIZE_MAX, true},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.args.size() > 1 ? c.args[1] : "-") << " on "
                                        << c.physical / MIB << " MiB");
        set_cmdline(c.args);
        sys_memory_status_t status = {c.physical, c.physical, c.physical, c.physical};
        captured_messages_t log;
        EXPECT_EQ(mm_pool_size_choose(status), c.pool);
        EXPECT_EQ(log.texts(MSG_WARNING).size(), c.capped ? 1u : 0u);
    }
}

TEST_F(mm_server_fixture, ServerOwnsPoolUnitsAndCommandsForItsLifetime) {
    captured_messages_t log;
    memory_server_t* server = new memory_server_t;
    EXPECT_EQ(memory_server, server);
    EXPECT_STREQ(server->name, "mm");
    EXPECT_EQ(server->priority, 0);
    EXPECT_EQ(server->pool_size, 400 * MIB);
    EXPECT_FALSE(server->pool_from_heap);
    EXPECT_EQ(log.texts(MSG_INFO),
              (std::vector<std::string>{"[mem] physical memory detected (8388608K/4194304K)",
                                        "[mem] virtual memory detected (16777216K/12582912K)",
                                        "[mem] Trying to allocate memory pool (409600K)"}));
    ASSERT_NE(mm_get_unit_system(), nullptr);
    EXPECT_EQ(mm_get_unit_system()->bank, mm_get_unit_bank());
    for (const char* name : {"mm_dump", "mm_flush", "mm_check", "mm_defrag", "mm_sys"})
        EXPECT_NE(cmd_find(name), nullptr) << name;

    // Raw blocks come from the top of the pool.
    uint8_t* raw = static_cast<uint8_t*>(mm_alloc(100));
    // The 100 bytes take up 112, the next multiple of 16, and end flush with the pool.
    EXPECT_EQ(raw + 112, static_cast<uint8_t*>(server->pool_base) + server->pool_size);
    mm_free(raw);
    log.lines.clear();
    cmd_execute("mm_check", CMD_NOW);
    EXPECT_TRUE(log.has("[mem] integrity check passed!", MSG_INFO));

    // Deletion takes down the global, the unit system, the bank, the commands and the pool
    // together. A single entry in vm_released shows that the pool went back once and whole.
    delete server;
    EXPECT_EQ(memory_server, nullptr);
    EXPECT_EQ(mm_get_unit_system(), nullptr);
    EXPECT_EQ(mm_get_unit_bank(), nullptr);
    EXPECT_EQ(cmd_find("mm_dump"), nullptr);
    EXPECT_EQ(vm_released, std::vector<uint64_t>{400 * MIB});
}

// Virtual memory refused throughout, the heap only up to 160 MiB: 16 tries from 400 MiB down.
TEST_F(mm_server_fixture, PoolFallsBackToTheHeapAndShrinksBy16MiBPerTry) {
    // Try n asks for 400 - 16 * (n - 1) MiB, so the 16th asks for 160, just what heap_limit lets
    // through. Both sources are tried at one size before it shrinks, hence 16 errors and 16
    // fallback lines, the successful last try included.
    vm_limit = 0;
    heap_limit = 160 * MIB;
    captured_messages_t log;
    memory_server_t* server = new memory_server_t;
    EXPECT_EQ(server->pool_size, 160 * MIB);
    EXPECT_TRUE(server->pool_from_heap);
    std::vector<std::string> tries;
    for (const std::string& text : log.texts(MSG_INFO))
        if (text.rfind("[mem] Trying", 0) == 0)
            tries.push_back(text);
    ASSERT_EQ(tries.size(), 16u);
    EXPECT_EQ(tries.front(), "[mem] Trying to allocate memory pool (409600K)");
    EXPECT_EQ(tries.back(), "[mem] Trying to allocate memory pool (163840K)");
    EXPECT_EQ(log.count("[mem] Virtual memory allocation failed... error code 12", MSG_ERROR), 16u);
    EXPECT_EQ(log.count("Using malloc fallback.", MSG_INFO), 16u);
    delete server;
    EXPECT_TRUE(heap_pools.empty()) << "the heap pool goes back to the heap";
    EXPECT_TRUE(vm_released.empty());
}

// On 200 MiB the pool would be 100 MiB, under the floor of 128, so the first server gives up. The
// second has memory enough, but both sources refuse it. An exit code of -1 is seen as 255, its low
// eight bits. EXPECT_EXIT runs the constructor in a child process, so no server is left behind
// here.
TEST_F(mm_server_fixture, NoPoolEndsTheProcessWithMinusOne) {
    fake_status.total_physical = 200 * MIB;
    EXPECT_EXIT(new memory_server_t, testing::ExitedWithCode(255),
                "\\*\\*\\* ERROR \\*\\*\\* : \\[mem\\] Memory allocation failed\\.");
    fake_status.total_physical = 8 * GIB;
    vm_limit = heap_limit = 0;
    EXPECT_EXIT(new memory_server_t, testing::ExitedWithCode(255),
                "allocation failed\\.\\.\\. error code 12.*\\[mem\\] Memory allocation failed\\.");
}

// A unit of the server's unit system with a cached item of 100 bytes.
c_item_t* make_cached_item(memory_manager_t& manager) {
    // The server must exist already: its manager supplies the record and the data, its unit system
    // the unit. The item has to be flushed before the server is deleted.
    c_item_t* item = new (manager.item_record_alloc(false)) c_item_t(&manager);
    resource_unit_u* unit = static_cast<resource_unit_u*>(
        mm_get_unit_system()->create_unit(&resource_unit_u::descriptor));
    item->unit = unit;
    unit->attach_item(item);
    manager.bucket_append(item, MM_ITEM_BUCKETS - 1);
    manager.alloc_item_data(item, 100);
    item->lru_insert();
    return item;
}

TEST_F(mm_server_fixture, DumpCommandReadsEveryLetterOfEveryArgument) {
    memory_server_t* server = new memory_server_t;
    make_cached_item(server->manager);
    const std::string me = testing::PrintToString(static_cast<void*>(&server->manager));
    const std::vector<std::string> help = {
        "Flags:", " m - memory-valid    h - HW valid",
        " d - imm-destroy     M - in memory-LRU   D - memory-LRU disal", " s - shared",
        " r - referenced      f - fixed           l - locked"};
    const std::string usage = "Usage: mm_dump [?bim] (help, blocks, items, mlru) [c] (children)";
    struct case_t {
        const char* line;
        std::vector<std::string> first; // the first info lines after the echoed command
        size_t count;                   // info lines in all, the echo included
    };
    // The last of b, i and m decides, across arguments too: "bm" lists the memory-LRU, "m b" the
    // blocks. No argument lists the items. A "?" wins even with an unknown letter behind it, which
    // alone would give the usage line. The five help lines and the echo make the count of 6.
    const case_t cases[] = {
        {"mm_dump ?", help, 6},
        {"mm_dump x", {usage}, 2},
        {"mm_dump b c", {usage}, 2},
        {"mm_dump i?x", help, 6},
        {"mm_dump", {"Items in memory manager " + me + ":"}, 5},
        {"mm_dump bm", {"Items in memory-LRU for memory manager " + me + ":"}, 5},
        {"mm_dump m b", {"Blocks in memory manager " + me + ":"}, 6},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.line);
        captured_messages_t log;
        EXPECT_EQ(cmd_execute(c.line, CMD_NOW), CMD_DONE);
        std::vector<std::string> info = log.texts(MSG_INFO);
        ASSERT_EQ(info.size(), c.count);
        EXPECT_EQ(std::vector<std::string>(info.begin() + 1, info.begin() + 1 + c.first.size()),
                  c.first);
    }
    server->manager.flush_unused(nullptr);
    delete server;
}

TEST_F(mm_server_fixture, CountedHeapFollowsRealBlockSizes) {
    const size_t base = mm_sys_usage();
    void* a = mm_sys_alloc(100);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(mm_sys_usage(), base + plat_heap_block_size(a));
    EXPECT_GE(plat_heap_block_size(a), 100u);

    mm_sys_free(nullptr);
    EXPECT_EQ(mm_sys_usage(), base + plat_heap_block_size(a));
    void* b = mm_sys_realloc(nullptr, 50);
    EXPECT_EQ(mm_sys_usage(), base + plat_heap_block_size(a) + plat_heap_block_size(b));

    uint8_t* zeroed = static_cast<uint8_t*>(mm_sys_alloc_zeroed(300));
    EXPECT_EQ(std::vector<uint8_t>(zeroed, zeroed + 300), std::vector<uint8_t>(300, 0));
    mm_sys_free(zeroed);

    memset(a, 0x5A, 100);
    a = mm_sys_realloc(a, 5000);
    EXPECT_EQ(static_cast<uint8_t*>(a)[99], 0x5A);
    EXPECT_EQ(mm_sys_usage(), base + plat_heap_block_size(a) + plat_heap_block_size(b));

    // A failed reallocation keeps the block, and the total keeps counting it.
    fail_realloc = true;
    EXPECT_EQ(mm_sys_realloc(a, 9000), nullptr);
    EXPECT_EQ(mm_sys_usage(), base + plat_heap_block_size(a) + plat_heap_block_size(b));
    fail_realloc = false;

    // Size 0 frees the block and returns null. Unlike the null of the failed call above, this one
    // means that b is gone and must not be freed again.
    EXPECT_EQ(mm_sys_realloc(b, 0), nullptr);
    mm_sys_free(a);
    EXPECT_EQ(mm_sys_usage(), base);

    memory_server_t* server = new memory_server_t;
    void* c = mm_sys_alloc(1000);
    captured_messages_t log;
    cmd_execute("mm_sys", CMD_NOW);
    // Only c comes on top of base: neither the server nor its pool is part of the counted heap.
    EXPECT_TRUE(log.has("system memory usage : " + std::to_string(base + plat_heap_block_size(c)) +
                            " bytes",
                        MSG_INFO));
    mm_sys_free(c);
    delete server;
}

// The scheduler with the server registered and asked to stop while a hold keeps it.
class mm_server_stop_fixture : public mm_server_fixture {
  protected:
    // The hold needs a registered "mm", since taking one without it is fatal, so the server starts
    // first. The stop request comes after the hold, so the first tick already finds the server
    // held.
    void SetUp() override {
        mm_server_fixture::SetUp();
        vprocess_pool_init();
        sys_init();
        memory_server_start();
        vprocess_hold_mm();
        vprocess_stop_all();
    }
    // vprocess_run returns once all processes are gone, so the test body must have released the
    // hold. The base comes last, because the server gives its pool back through the fake host.
    void TearDown() override {
        vprocess_run();
        sys_shutdown();
        mm_server_fixture::TearDown();
    }
};

// Tick 1 moves "mm" from stop requested to stopping; from tick 2 on every tick is a stopping
// tick that flushes unused items.
TEST_F(mm_server_stop_fixture, HoldKeepsTheServerStoppingAndFlushingUntilReleased) {
    memory_server_t* server = memory_server;
    c_item_t* item = make_cached_item(server->manager);
    ASSERT_EQ(server->manager.buckets[MM_ITEM_BUCKETS - 1].head, item);
    vprocess_tick();
    EXPECT_NE(server->manager.buckets[MM_ITEM_BUCKETS - 1].head, nullptr);
    vprocess_tick();
    EXPECT_EQ(server->manager.buckets[MM_ITEM_BUCKETS - 1].head, nullptr);
    for (int tick = 3; tick <= 5; ++tick)
        vprocess_tick();
    EXPECT_EQ(vprocess_find("mm"), server);
    EXPECT_EQ(server->stop_state, uint32_t(VPROCESS_STOPPING));

    vprocess_release_mm();
    vprocess_tick(); // the stop ends: stopped
    EXPECT_EQ(vprocess_find("mm"), server);
    vprocess_tick(); // deleted
    EXPECT_EQ(vprocess_find("mm"), nullptr);
    EXPECT_EQ(memory_server, nullptr);
}

// Stopping ticks begin with tick 2, so the 102nd is tick 103. The pattern wants the error directly
// after the "tick 103" line, so an abort one tick early or late fails the test.
TEST_F(mm_server_stop_fixture, HoldNeverReleasedIsFatalOnThe102ndStoppingTick) {
    EXPECT_DEATH(
        {
            for (int tick = 1; tick <= 200; ++tick) {
                fprintf(stderr, "tick %d\n", tick);
                vprocess_tick();
            }
        },
        "tick 103\n\\*\\*\\* ERROR \\*\\*\\* : src/kernel/mm/m_server\\.cpp\\(.+\\): virtual "
        "void kelvo::memory_server_t::system\\(\\): \\[mem\\] Number of safe iterations exceeded, "
        "aborting\\.\\.\\.");
    // The ticks ran in a child process. Here the server is still held, and without this release
    // TearDown would run into the same limit.
    vprocess_release_mm();
}

} // namespace
} // namespace kelvo
