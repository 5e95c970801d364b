// Cooperative processes and their scheduler.
//
// All per-frame work runs in processes derived from `vprocess_t`. The scheduler keeps the
// registered processes in one list sorted by priority (lower runs earlier; equal priorities
// keep their registration order) and runs them once per tick on the program's only thread
// until none is left. The list owns its processes: a process is deleted by the scheduler once
// it has finished stopping, and must therefore be allocated with new.
//
// Stopping is cooperative and staged: `signal` sets stop state 1; at the end of each of its
// turns the scheduler moves 1 to 2, 2 to 3 only while the hold count is 0, and deletes a
// process in state 3 after its `system` step. So a process asked to stop gets `system` at least
// three more times and its handler no more. A hold (`add_hold`) keeps a process - and every
// ancestor along its parent links - in state 2; module guard processes hold the memory server
// "mm" until they have released what they own.
#pragma once

#include "kernel/process/vtimer.h"

#include <cstdint>

namespace kelvo {

enum vprocess_stop_t : uint32_t {
    VPROCESS_RUNNING = 0,
    VPROCESS_STOP_REQUESTED = 1,
    VPROCESS_STOPPING = 2,
    VPROCESS_STOPPED = 3,
};

inline constexpr uint32_t VPROCESS_NAME_SIZE = 128;

// The timer part holds, for a process, the game step of the tick in which its handler last ran
// and the sum of those steps.
struct vprocess_t : vtimer_t {
    explicit vprocess_t(int32_t priority);
    virtual ~vprocess_t() = default;
    vprocess_t(const vprocess_t&) = delete;
    vprocess_t& operator=(const vprocess_t&) = delete;

    // The process's work for one tick; runs only while it is awake and running.
    virtual void handler() {}
    // Runs in every tick whatever the state: the place to react to the stop state.
    virtual void system() {}
    // Stop request: state 1; with now, `system` runs at once and the state becomes 2.
    virtual void signal(bool now);

    // Copies the name, cut at 127 characters.
    void set_name(const char* text);
    // Hold counts change on this process and every ancestor along the parent links.
    void add_hold();
    void drop_hold();

    int32_t hold_count = 0;
    vprocess_t* parent = nullptr; // non-owning
    uint32_t asleep = 0;
    uint32_t id = 0; // given at registration, from 1 on, never reused
    int32_t priority;
    uint32_t stop_state = VPROCESS_RUNNING;
    char name[VPROCESS_NAME_SIZE];
};

// Base of the guard process that every loadable module registers: priority 1000, name
// "__dl_guard", so that guards run after every other process of a tick. Derived guards hold
// "mm" from construction until they have released their resources while stopping.
struct dlguard_proc_t : vprocess_t {
    explicit dlguard_proc_t(void* owner_module);

    void* owner; // non-owning; null for every module of this program
};

// Creates the node pool of the process list. Registering before it is a fatal assertion.
void vprocess_pool_init();

// Inserts the process before the first one of strictly greater priority, then gives it the next
// id and stores the parent. From then on the list owns it.
void vprocess_register(vprocess_t* process, vprocess_t* parent);
// asleep 0 becomes 1 / 1 becomes 0; other values are left alone.
void vprocess_sleep(vprocess_t* process);
void vprocess_wakeup(vprocess_t* process);
// First process in list order whose name equals text exactly; null when none.
vprocess_t* vprocess_find(const char* text);
// Hold / release the memory server "mm". Doing so while no "mm" is registered is a fatal
// assertion.
void vprocess_hold_mm();
void vprocess_release_mm();
// `signal(false)` on every registered process, in list order.
void vprocess_stop_all();
uint32_t vprocess_count();

// One scheduler tick: platform timers, hardware devices, window messages, then every process in
// list order (handler while awake and running, `system`, stop-state step), then the deferred
// unit flush. Returns the number of processes still registered.
uint32_t vprocess_tick();
// Ticks until no process is left.
void vprocess_run();

// Called at the end of every tick once a later subsystem installed it (the unit reflection's
// deferred destruction); null removes it.
void vprocess_set_tick_flush(void (*flush)());

// Registers the idle process "init" (priority 0; its handler sleeps the thread 100 ms) and puts
// it to sleep at once.
void sys_idle_start();
// Wakes the idle process while the application is inactive, puts it to sleep otherwise.
void sys_idle_control(bool inactive);

} // namespace kelvo
