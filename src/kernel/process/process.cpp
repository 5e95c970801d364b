/*
 * Schedules cooperative processes from one priority-sorted list. A process enters through
 * vprocess_register and leaves only inside vprocess_tick, which deletes it once its stop stages
 * are done; a stop request merely moves its state. vprocess_pool_init must come before registering
 * or ticking, while finding, counting and stopping accept a list that does not exist yet. The idle
 * process is an ordinary entry, put to sleep or woken by sys_idle_control.
 */
#include "kernel/process/process.h"

#include "k3core/collections/lists/pool_list.h"
#include "kernel/assert.h"
#include "kernel/module/hw_device.h"
#include "kernel/msg.h"
#include "kernel/sys/sys.h"
#include "kernel/window/oswindow.h"
#include "platform/plat_time.h"

#include <cstring>
#include <new>

namespace kelvo {
namespace {

constexpr uint32_t PROCESS_NODES_PER_BLOCK = 16;

// The list and its pool live in static storage built by `vprocess_pool_init`, so that they
// exist for the whole run and are never destroyed behind a process still registered.
struct process_list_t {
    // Declared before the list because members are built in declaration order and the list is
    // constructed on this pool.
    node_pool_t pool{sizeof(pool_list_node_t), PROCESS_NODES_PER_BLOCK};
    pool_list_t list{pool};
};

alignas(process_list_t) unsigned char process_list_storage[sizeof(process_list_t)];
process_list_t* process_list = nullptr;
uint32_t next_process_id = 1;
void (*tick_flush)() = nullptr;

pool_list_t& processes() {
    K_ASSERT(process_list, "Process list used before its node pool was initialised.");
    return process_list->list;
}

vprocess_t* process_of(pool_list_node_t* node) {
    return static_cast<vprocess_t*>(node->value);
}

// The message reads the process, so it comes before the delete. The node leaves the list first, so
// a destructor that calls vprocess_find no longer meets the dying process.
void vprocess_kill(pool_list_node_t* node) {
    vprocess_t* process = process_of(node);
    msg_console("[cor] vprocess [%d] (%s) killed", static_cast<int>(process->id), process->name);
    processes().remove(node);
    delete process;
}

vprocess_t* find_mm_for_hold() {
    vprocess_t* mm = vprocess_find("mm");
    K_ASSERT(mm, "Hold on the memory server process \"mm\" requested while it is not registered.");
    return mm;
}

// The idle process: sleeps the thread while it is awake, i.e. while the application is inactive.
struct idle_process_t : vprocess_t {
    idle_process_t() : vprocess_t(0) { set_name("init"); }
    ~idle_process_t() override;
    void handler() override { plat_sleep_ms(100); }
};

idle_process_t* idle_process = nullptr;

idle_process_t::~idle_process_t() {
    // Clears the pointer so that sys_idle_control does nothing once the scheduler has deleted the
    // process; the test leaves the pointer to a newer idle process alone.
    if (idle_process == this)
        idle_process = nullptr;
}

} // namespace

vprocess_t::vprocess_t(int32_t process_priority) : priority(process_priority) {
    set_name("anonymous");
}

void vprocess_t::signal(bool now) {
    stop_state = VPROCESS_STOP_REQUESTED;
    if (now) {
        system();
        stop_state = VPROCESS_STOPPING;
    }
}

void vprocess_t::set_name(const char* text) {
    // One byte is kept back for the terminator: a 200-character text gives length 127 and the zero
    // goes to name[127]. Null text gives an empty name.
    size_t length = text ? strnlen(text, VPROCESS_NAME_SIZE - 1) : 0;
    if (length)
        memcpy(name, text, length);
    name[length] = 0;
}

// Adding and dropping must walk the same parent chain, so the parent links may not change while a
// hold is out.
void vprocess_t::add_hold() {
    for (vprocess_t* p = this; p; p = p->parent)
        ++p->hold_count;
}

void vprocess_t::drop_hold() {
    for (vprocess_t* p = this; p; p = p->parent)
        --p->hold_count;
}

dlguard_proc_t::dlguard_proc_t(void* owner_module) : vprocess_t(1000), owner(owner_module) {
    set_name("__dl_guard");
}

void vprocess_pool_init() {
    if (!process_list)
        process_list = new (process_list_storage) process_list_t;
}

void vprocess_register(vprocess_t* process, vprocess_t* parent) {
    K_ASSERT(process, "Bad argument: null process registered.");
    pool_list_t& list = processes();
    pool_list_node_t* before = list.head();
    // Stepping past equal priorities keeps the registration order: with 0, 5, 5, 10 in the list, a
    // new 5 lands just before the 10.
    while (before && process_of(before)->priority <= process->priority)
        before = before->next;
    // A process that cannot be scheduled would silently never run nor stop.
    pool_list_node_t* node = list.insert_before(before, process);
    K_ASSERT(node, "Out of memory for the process list.");
    process->id = next_process_id++;
    process->parent = parent;
}

void vprocess_sleep(vprocess_t* process) {
    if (process->asleep == 0)
        process->asleep = 1;
}

void vprocess_wakeup(vprocess_t* process) {
    if (process->asleep == 1)
        process->asleep = 0;
}

vprocess_t* vprocess_find(const char* text) {
    if (!process_list)
        return nullptr;
    for (pool_list_node_t* node = processes().head(); node; node = node->next)
        if (strcmp(process_of(node)->name, text) == 0)
            return process_of(node);
    return nullptr;
}

void vprocess_hold_mm() {
    find_mm_for_hold()->add_hold();
}

void vprocess_release_mm() {
    find_mm_for_hold()->drop_hold();
}

void vprocess_stop_all() {
    if (!process_list)
        return;
    for (pool_list_node_t* node = processes().head(); node; node = node->next)
        process_of(node)->signal(false);
}

uint32_t vprocess_count() {
    return process_list ? processes().count() : 0;
}

uint32_t vprocess_tick() {
    sys_timers_tick();
    hw_devices_update();
    oswindow_tick_pump();

    const double game_step_s = sys_game_dt();
    pool_list_node_t* node = processes().head();
    while (node) {
        // Taken first: the process may be removed in its own turn.
        pool_list_node_t* next = node->next;
        // A process registered during this turn directly behind the current one is not in the
        // saved link and waits for the next tick.
        vprocess_t* process = process_of(node);
        if (process->asleep == 0 && process->stop_state == VPROCESS_RUNNING) {
            process->step_s = game_step_s;
            process->total_s += game_step_s;
            process->handler();
        }
        process->system();
        // At most one stage per turn: a process that comes here in state 1 leaves this turn in 2,
        // the next in 3, and is deleted in the third if nothing holds it.
        switch (process->stop_state) {
        case VPROCESS_STOP_REQUESTED:
            process->stop_state = VPROCESS_STOPPING;
            break;
        case VPROCESS_STOPPING:
            // The hold count is looked at only here, so a hold taken in state 3 no longer delays
            // the deletion.
            if (process->hold_count == 0)
                process->stop_state = VPROCESS_STOPPED;
            break;
        case VPROCESS_STOPPED:
            vprocess_kill(node);
            break;
        default:
            break;
        }
        node = next;
    }

    if (tick_flush)
        tick_flush();
    return processes().count();
}

// The idle process counts too and must be stopped like the others; being asleep does not delay
// that, since the system call and the stop stages ignore sleep.
void vprocess_run() {
    while (vprocess_tick() != 0) {
    }
}

void vprocess_set_tick_flush(void (*flush)()) {
    tick_flush = flush;
}

void sys_idle_start() {
    idle_process_t* idle = new idle_process_t;
    vprocess_register(idle, nullptr);
    vprocess_sleep(idle);
    idle_process = idle;
}

void sys_idle_control(bool inactive) {
    if (!idle_process)
        return;
    if (inactive)
        vprocess_wakeup(idle_process);
    else
        vprocess_sleep(idle_process);
}

} // namespace kelvo
