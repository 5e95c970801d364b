#include "kernel/cmd/cmd.h"
#include "kernel/cmd/cmd_local.h"
#include "kernel/msg.h"

namespace kelvo {

namespace {

cmd_queue_t* queue_head = nullptr;

// The pumps running, innermost first. Unregistering a queue marks its pumps: the line they run
// went with the queue's other lines, and whatever the queue holds after the step (it may have
// been registered again and given new lines) belongs to its next pump.
struct pump_t {
    cmd_queue_t* queue;
    bool dropped;
    pump_t* outer;
};
pump_t* pumps = nullptr;

} // namespace

cmd_queue_t* cmd_queue_find(int32_t id) {
    for (cmd_queue_t* queue = queue_head; queue; queue = queue->next)
        if (queue->id == id)
            return queue;
    return nullptr;
}

bool cmd_queue_register(cmd_queue_t* queue, int32_t id) {
    if (cmd_queue_find(id)) {
        msg_error("Message Queue id: %u already used!", uint32_t(id));
        return false;
    }
    if (queue->id != CMD_NOW) {
        msg_error("Message Queue %u already registered!", uint32_t(queue->id));
        return false;
    }
    queue->id = id;
    queue->next = queue_head;
    queue_head = queue;
    queue->resume_state = CMD_NOW;
    return true;
}

void cmd_queue_unregister(cmd_queue_t* queue) {
    if (!queue_head)
        return;
    for (pump_t* pump = pumps; pump; pump = pump->outer)
        if (pump->queue == queue)
            pump->dropped = true;
    queue->id = CMD_NOW;
    queue->lines.clear();
    queue->resume_state = CMD_NOW;
    for (cmd_queue_t** link = &queue_head; *link; link = &(*link)->next) {
        if (*link == queue) {
            *link = queue->next;
            queue->next = nullptr;
            return;
        }
    }
}

void cmd_queue_pump(int32_t id) {
    cmd_queue_t* queue = cmd_queue_find(id);
    if (!queue) {
        msg_error("Unknown command queue id: %u", uint32_t(id));
        return;
    }
    pump_t pump{queue, false, pumps};
    pumps = &pump;
    while (queue->lines.count() != 0) {
        // A copy: the handler may unregister the queue, which drops its lines.
        string_heap_t line(list_dyn_t<string_heap_t>::value(queue->lines.first()));
        int32_t result = cmd_execute(line.c_str(), queue->resume_state);
        if (pump.dropped)
            break;
        if (result >= 0) {
            queue->resume_state = result;
            break;
        }
        queue->lines.erase(queue->lines.first());
        queue->resume_state = CMD_NOW;
    }
    pumps = pump.outer;
}

} // namespace kelvo
