/*
 * Tests the process scheduler: the order of steps in a tick, the way from a stop request to
 * deletion, holds, sleep, lookup by name and the time given to processes. Probe processes write
 * their steps into one shared trace, which a test clears, fills with a tick and compares as a
 * whole, so order across processes is checked too. A fake clock that moves on when it is read
 * makes the time steps exact. Names and the plain timer are tested without the scheduler.
 */
#include "kernel/process/process.h"
#include "kernel/sys/sys.h"
#include "kernel/sys_messages.h"
#include "platform/plat_time.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

// Each counter read advances fake_step_us, 20 ms unless a test changes it, so every tick has a
// game step of 0.02 s.
uint64_t fake_counter_us = 0;
uint64_t fake_step_us = 20000;
// The counter moves on before it is handed out, so two reads in a row differ by fake_step_us. The
// clock runs at 1000000 counts a second, which makes 20000 counts 0.02 s.
bool fake_read(uint64_t* counter) {
    fake_counter_us += fake_step_us;
    *counter = fake_counter_us;
    return true;
}
const plat_clock_t fake_clock = {1000000, fake_read};
constexpr double GAME_STEP_S = 0.02;

std::vector<std::string> trace;

// Records its handler and system steps ("A:h", "A:s1" with the stop state) and its deletion.
struct probe_t : vprocess_t {
    probe_t(int32_t priority, const char* tag) : vprocess_t(priority), tag(tag) { set_name(tag); }
    ~probe_t() override { trace.push_back(tag + ":deleted"); }
    void handler() override { trace.push_back(tag + ":h"); }
    // The state is recorded before the scheduler moves it on, so a stop reads s1 (requested), s2
    // (stopping), s3 (stopped), with the deletion right after s3.
    void system() override { trace.push_back(tag + ":s" + std::to_string(stop_state)); }
    std::string tag;
};

// The scheduler deletes the probe when its stop ends, so the returned pointer must not be used
// after that tick, nor deleted by the test.
probe_t* add_probe(int32_t priority, const char* tag, vprocess_t* parent = nullptr) {
    probe_t* probe = new probe_t(priority, tag);
    vprocess_register(probe, parent);
    return probe;
}

// The trace of one tick with the steps of the idle process left out.
std::vector<std::string> tick_trace() {
    trace.clear();
    vprocess_tick();
    return trace;
}

class ProcessTest : public testing::Test {
  protected:
    void SetUp() override {
        fake_step_us = 20000;
        plat_time_set_clock(&fake_clock);
        timer_init();
        vprocess_pool_init();
        sys_init(); // the timers, and the idle process "init" asleep
        // sys_init registers processes of its own, so tests count from this base.
        base_count = vprocess_count();
    }
    // The stop request has to come first, because vprocess_run ticks until no process is left. A
    // test must therefore drop the holds it took, or its process would stay in the stopping state.
    void TearDown() override {
        vprocess_stop_all();
        vprocess_run();
        sys_shutdown();
        plat_time_set_clock(nullptr);
        trace.clear();
    }
    uint32_t base_count = 0;
};

using strings = std::vector<std::string>;

TEST_F(ProcessTest, PriorityOrderKeepsRegistrationOrderForEqualPriorities) {
    probe_t* a = add_probe(0, "A");
    probe_t* b = add_probe(-100, "B");
    probe_t* c = add_probe(0, "C");
    EXPECT_EQ(b->id, a->id + 1);
    EXPECT_EQ(c->id, a->id + 2);
    EXPECT_EQ(tick_trace(), (strings{"B:h", "B:s0", "A:h", "A:s0", "C:h", "C:s0"}));
    EXPECT_EQ(vprocess_count(), base_count + 3);
}

TEST_F(ProcessTest, StopRequestGivesThreeSystemStepsThenDeletesInItsOwnTurn) {
    probe_t* a = add_probe(0, "A");
    add_probe(5, "B");
    // Copied now, because the probe is gone by the time the message is checked.
    const uint32_t a_id = a->id;
    captured_messages_t messages;
    a->signal(false);
    EXPECT_EQ(tick_trace(), (strings{"A:s1", "B:h", "B:s0"}));
    EXPECT_EQ(tick_trace(), (strings{"A:s2", "B:h", "B:s0"}));
    // Deleted in its own turn; the walk goes on to the next process.
    EXPECT_EQ(tick_trace(), (strings{"A:s3", "A:deleted", "B:h", "B:s0"}));
    EXPECT_EQ(vprocess_count(), base_count + 1);
    EXPECT_TRUE(
        messages.has("[cor] vprocess [" + std::to_string(a_id) + "] (A) killed", MSG_CONSOLE));
}

// The s1 step runs inside the signal call, outside of a tick, and leaves the process stopping. Two
// ticks are then enough for the deletion, where a plain request takes three.
TEST_F(ProcessTest, SignalNowRunsSystemAtOnceAndSkipsStateOne) {
    probe_t* a = add_probe(0, "A");
    trace.clear();
    a->signal(true);
    EXPECT_EQ(trace, (strings{"A:s1"}));
    EXPECT_EQ(a->stop_state, VPROCESS_STOPPING);
    EXPECT_EQ(tick_trace(), (strings{"A:s2"}));
    EXPECT_EQ(tick_trace(), (strings{"A:s3", "A:deleted"}));
}

TEST_F(ProcessTest, HeldProcessStaysStoppingUntilEveryHoldIsDropped) {
    probe_t* parent = add_probe(0, "P");
    probe_t* child = add_probe(1, "C", parent);
    child->add_hold();
    EXPECT_EQ(parent->hold_count, 1); // holds climb the parent links
    vprocess_stop_all();
    for (int i = 0; i < 5; ++i)
        vprocess_tick();
    EXPECT_EQ(parent->stop_state, VPROCESS_STOPPING);
    EXPECT_EQ(child->stop_state, VPROCESS_STOPPING);
    child->drop_hold();
    EXPECT_EQ(parent->hold_count, 0);
    // Dropping the hold does not skip a step: both still get one stopping step, then the final one
    // with the deletion.
    EXPECT_EQ(tick_trace(), (strings{"P:s2", "C:s2"}));
    EXPECT_EQ(tick_trace(), (strings{"P:s3", "P:deleted", "C:s3", "C:deleted"}));
}

TEST_F(ProcessTest, SleepingProcessGetsNoHandlerAndNoGameStep) {
    probe_t* a = add_probe(0, "A");
    vprocess_tick();
    EXPECT_DOUBLE_EQ(a->step_s, GAME_STEP_S);
    EXPECT_DOUBLE_EQ(a->total_s, GAME_STEP_S);
    vprocess_sleep(a);
    EXPECT_EQ(tick_trace(), (strings{"A:s0"}));
    EXPECT_EQ(tick_trace(), (strings{"A:s0"}));
    // The system step ran in both sleeping ticks, but no game time was added. After the wakeup the
    // total is 0.04 s: the time slept through is not made up.
    EXPECT_DOUBLE_EQ(a->total_s, GAME_STEP_S);
    vprocess_wakeup(a);
    EXPECT_EQ(tick_trace(), (strings{"A:h", "A:s0"}));
    EXPECT_DOUBLE_EQ(a->total_s, 2 * GAME_STEP_S);
    // A sleeping process still stops.
    vprocess_sleep(a);
    a->signal(false);
    tick_trace();
    tick_trace();
    EXPECT_EQ(tick_trace(), (strings{"A:s3", "A:deleted"}));
}

// A stall or a very quick tick still gives the processes a step inside [0.001, 0.1] s.
TEST_F(ProcessTest, ProcessesGetTheClampedGameStep) {
    probe_t* a = add_probe(0, "A");
    // In seconds the ticks last 0.5, 0.0002 and 0.05: the first is cut to 0.1, the second raised
    // to 0.001, the third passes unchanged. The total adds the clamped steps: 0.1, 0.101, 0.151.
    const std::pair<uint64_t, double> cases[] = {{500000, 0.1}, {200, 0.001}, {50000, 0.05}};
    double total_s = 0;
    for (const auto& [real_us, game_s] : cases) {
        SCOPED_TRACE(real_us);
        fake_step_us = real_us;
        vprocess_tick();
        total_s += game_s;
        EXPECT_DOUBLE_EQ(a->step_s, game_s);
        EXPECT_DOUBLE_EQ(a->total_s, total_s);
    }
}

TEST_F(ProcessTest, SleepAndWakeupChangeOnlyTheirOwnStartingValue) {
    struct sleep_case_t {
        uint32_t before;
        bool sleep;
        uint32_t after;
    };
    // Sleep acts on 0 alone and wakeup on 1 alone, so another value such as 7 survives both.
    const sleep_case_t cases[] = {{0, true, 1},  {1, true, 1}, {1, false, 0},
                                  {0, false, 0}, {7, true, 7}, {7, false, 7}};
    vprocess_t process(0);
    for (const sleep_case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << (c.sleep ? " sleep" : " wakeup"));
        process.asleep = c.before;
        c.sleep ? vprocess_sleep(&process) : vprocess_wakeup(&process);
        EXPECT_EQ(process.asleep, c.after);
    }
}

TEST_F(ProcessTest, FindTakesTheFirstExactName) {
    // Registered first, but found second: the search follows priority order, so -10 comes before
    // 10. The hold on the memory server goes through the same choice.
    probe_t* late = add_probe(10, "mm");
    probe_t* early = add_probe(-10, "mm");
    EXPECT_EQ(vprocess_find("mm"), early);
    EXPECT_EQ(vprocess_find("MM"), nullptr);
    EXPECT_EQ(vprocess_find("m"), nullptr);
    vprocess_hold_mm();
    EXPECT_EQ(early->hold_count, 1);
    EXPECT_EQ(late->hold_count, 0);
    vprocess_release_mm();
    EXPECT_EQ(early->hold_count, 0);
}

TEST_F(ProcessTest, HoldingMissingMemoryServerIsFatal) {
    EXPECT_DEATH(vprocess_hold_mm(), "memory server process \"mm\" .*not registered");
    EXPECT_DEATH(vprocess_release_mm(), "memory server process \"mm\" .*not registered");
}

TEST_F(ProcessTest, IdleProcessIsAwakeOnlyWhileInactive) {
    vprocess_t* idle = vprocess_find("init");
    ASSERT_NE(idle, nullptr);
    EXPECT_EQ(idle->priority, 0);
    EXPECT_EQ(idle->asleep, 1u);
    sys_idle_control(true);
    EXPECT_EQ(idle->asleep, 0u);
    sys_idle_control(false);
    EXPECT_EQ(idle->asleep, 1u);
}

TEST_F(ProcessTest, RunReturnsOnceEveryProcessHasStopped) {
    add_probe(0, "A");
    add_probe(1000, "B")->add_hold();
    vprocess_stop_all();
    for (int i = 0; i < 3; ++i)
        vprocess_tick();
    EXPECT_EQ(vprocess_count(), 1u); // only the held one is left
    static_cast<probe_t*>(vprocess_find("B"))->drop_hold();
    vprocess_run();
    EXPECT_EQ(vprocess_count(), 0u);
}

int flush_calls = 0;

TEST_F(ProcessTest, TickEndsWithTheInstalledFlush) {
    add_probe(0, "A");
    vprocess_set_tick_flush([] {
        ++flush_calls;
        trace.push_back("flush");
    });
    EXPECT_EQ(tick_trace(), (strings{"A:h", "A:s0", "flush"}));
    // Taken out again so that later ticks, those of TearDown included, do not call it; the count
    // stays at 1.
    vprocess_set_tick_flush(nullptr);
    vprocess_tick();
    EXPECT_EQ(flush_calls, 1);
}

// With the terminating null, a name of 127 characters fills 128 bytes.
TEST(ProcessNameTest, NamesAreCutAt127Characters) {
    vprocess_t process(0);
    EXPECT_STREQ(process.name, "anonymous");
    const std::string long_name(200, 'x');
    process.set_name(long_name.c_str());
    EXPECT_EQ(std::string(process.name), long_name.substr(0, 127));
    dlguard_proc_t guard(nullptr);
    EXPECT_STREQ(guard.name, "__dl_guard");
    EXPECT_EQ(guard.priority, 1000);
}

// The first update counts from zero and gives 1.5 s. The second gives -0.5 s, which is subtracted
// from the total, not clamped or wrapped to a huge unsigned value.
TEST(VtimerTest, StepIsTheSignedDifference) {
    vtimer_t timer;
    timer.update(1500000);
    timer.update(1000000); // the count went back half a second
    EXPECT_DOUBLE_EQ(timer.step_s, -0.5);
    EXPECT_DOUBLE_EQ(timer.total_s, 1.0);
}

} // namespace
} // namespace kelvo
