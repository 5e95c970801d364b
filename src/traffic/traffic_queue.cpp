// The traffic queue: road chains and prefab records, the lane and curve queues of the cars, the
// item-to-item moves, lane changes and the queue walk of the fixed step.
#include "kernel/msg.h"
#include "traffic/traffic.h"
#include "traffic/traffic_local.h"
#include "world/base_ctrl.h"
#include "world/defs/prefab_descriptor.h"
#include "world/defs/resource_server.h"
#include "world/items/prefab_item.h"
#include "world/items/road_item.h"

#include <cmath>
#include <cstdlib>

namespace kelvo {
namespace {

// A lane change needs this many metres left on the curve.
constexpr float LANE_CHANGE_ROOM = 60.0f;
// ... and no closer than 30 m (squared) to the bus's front in or near the target lane.
constexpr float LANE_CHANGE_BUS_SQ = 900.0f;
constexpr float LANE_CHANGE_BUS_LANE = 0.7f;
constexpr float LANE_CHANGE_SPEED_OFFSET = 10.0f;
constexpr float LANE_CHANGE_PAUSE = 4.0f;

// The most items a walk along a road visits: every item of the world once. A longer walk is
// going round a circle.
uint32_t road_walk_limit() {
    base_ctrl_u* world = base_ctrl_current();
    return world ? world->items.count() + 1 : 65536;
}

uint32_t item_number(road_item_u* road) {
    base_ctrl_u* world = base_ctrl_current();
    return world ? uint32_t(world->item_index(road)) : road->map_index();
}

// b can be reached from a by following the road forward (a itself included).
bool road_reaches(road_item_u* a, road_item_u* b) {
    const uint32_t limit = road_walk_limit();
    for (uint32_t i = 0; a && i < limit; ++i, a = traffic_next_road(a))
        if (a == b)
            return true;
    return false;
}

} // namespace

road_item_u* traffic_as_road(kdop_item_u* item) {
    // Both the type id and the class descriptor must match before the cast below.
    if (!item || item->type_id() != KDOP_ITEM_ROAD || !item->is_kind_of(&road_item_u::descriptor))
        return nullptr;
    return static_cast<road_item_u*>(item);
}

int32_t traffic_road_lanes(const road_item_u* road) {
    const road_look_t* look = road ? road_item_u::get_road_look(road) : nullptr;
    return look ? look->lanes : 1;
}

// The road must not be null, as its length is read. A 100 m road counts as 45 with one lane, 120
// with two and 300 with three. Adding and removing a road both use this value, so it must not
// change while the road is in a chain.
float traffic_lane_span(const road_item_u* road) {
    const int32_t n = traffic_road_lanes(road);
    const float f = n == 1 ? 0.45f : n == 2 ? 0.6f * 2.0f : float(n);
    return road->length * f;
}

// The node at the road's end joins two items, and the one that is not this road is the next. The
// result is null at an open end or where something other than a road follows.
road_item_u* traffic_next_road(road_item_u* road) {
    node_item_u* end = road->end_node.get();
    if (!end)
        return nullptr;
    kdop_item_u* next = end->forward_item.get();
    if (next == road)
        next = end->backward_item.get();
    return traffic_as_road(next);
}

// ---- records and queue ends ----

traffic_u::road_chain_t* traffic_u::find_chain(uint32_t chain_id) {
    for (auto_ptr_t<road_chain_t>& chain : chains)
        if (chain->chain_id == chain_id)
            return chain.get();
    return nullptr;
}

traffic_u::road_chain_t* traffic_u::chain_of(road_item_u* road) {
    return road ? find_chain(uint32_t(road->road_index)) : nullptr;
}

traffic_u::prefab_item_t* traffic_u::find_prefab(const kdop_item_u* prefab) {
    for (auto_ptr_t<prefab_item_t>& record : prefab_records)
        if (record->prefab.get() == prefab)
            return record.get();
    return nullptr;
}

namespace {
// The sign of a lane tells the side of the road, and lane 0 does not exist. Adding
// TRAFFIC_LANE_MAX turns a usable lane into an array slot, with -TRAFFIC_LANE_MAX at slot 0.
bool lane_usable(int32_t lane) {
    return lane != 0 && lane >= -TRAFFIC_LANE_MAX && lane <= TRAFFIC_LANE_MAX;
}
} // namespace

int32_t traffic_u::lane_head(const road_chain_t* chain, int32_t lane) const {
    return chain && lane_usable(lane) ? chain->lane_heads[lane + TRAFFIC_LANE_MAX] : -1;
}

int32_t traffic_u::lane_tail(const road_chain_t* chain, int32_t lane) const {
    return chain && lane_usable(lane) ? chain->lane_tails[lane + TRAFFIC_LANE_MAX] : -1;
}

int32_t traffic_u::curve_head(const prefab_item_t* record, int32_t curve) const {
    return record && curve >= 0 && uint32_t(curve) < record->curves.count()
               ? record->curves[uint32_t(curve)].head
               : -1;
}

int32_t traffic_u::curve_tail(const prefab_item_t* record, int32_t curve) const {
    return record && curve >= 0 && uint32_t(curve) < record->curves.count()
               ? record->curves[uint32_t(curve)].tail
               : -1;
}

// The tail is the car that one entering this item would come up behind; -1 means an empty or
// unknown queue.
int32_t traffic_u::queue_tail_of(const driveable_item_t& entry) {
    kdop_item_u* item = entry.item.get();
    if (road_item_u* road = traffic_as_road(item))
        return lane_tail(chain_of(road), entry.lane);
    return curve_tail(find_prefab(item), entry.lane);
}

// The reference points into the chain's own record, so it must not be used after the chain is
// removed. On false, out is left unset.
bool traffic_u::lane_queue(road_chain_t* chain, int32_t lane, queue_ref_t& out) {
    if (!chain || !lane_usable(lane))
        return false;
    const uint32_t slot = uint32_t(lane + TRAFFIC_LANE_MAX);
    out = {
        chain, false, lane, &chain->lane_heads[slot], &chain->lane_tails[slot], &chain->car_count};
    return true;
}

bool traffic_u::curve_queue(prefab_item_t* record, int32_t curve, queue_ref_t& out) {
    if (!record || curve < 0 || uint32_t(curve) >= record->curves.count())
        return false;
    curve_t& ends = record->curves[uint32_t(curve)];
    out = {record, true, curve, &ends.head, &ends.tail, &record->car_count};
    return true;
}

// The owner is an untyped pointer and queue_on_prefab chooses the cast, so the two must be set
// together, as join does. The owner's record must outlive the car's membership.
bool traffic_u::queue_of(const traffic_car_t* car, queue_ref_t& out) {
    if (!car->queue_owner)
        return false;
    if (car->queue_on_prefab)
        return curve_queue(static_cast<prefab_item_t*>(car->queue_owner), car->queue_slot, out);
    return lane_queue(static_cast<road_chain_t*>(car->queue_owner), car->queue_slot, out);
}

// Records membership and counts the car. The link methods call it after setting the neighbours; it
// does not touch the links itself.
void traffic_u::join(queue_ref_t& q, traffic_car_t* n) {
    n->queue_owner = q.owner;
    n->queue_on_prefab = q.on_prefab;
    n->queue_slot = q.slot;
    ++*q.count;
}

// For an empty queue only: head and tail are overwritten, so cars already linked there would be
// lost.
void traffic_u::link_alone(queue_ref_t& q, traffic_car_t* n) {
    n->ahead = -1;
    n->behind = -1;
    *q.head = int32_t(n->index);
    *q.tail = int32_t(n->index);
    join(q, n);
}

// c must be in q and n in no queue, because n's old links are overwritten without mending its
// former neighbours. With A ahead of C, inserting N gives A, N, C; if C was the head, N becomes
// the head.
void traffic_u::link_ahead(queue_ref_t& q, traffic_car_t* n, traffic_car_t* c) {
    n->ahead = c->ahead;
    n->behind = int32_t(c->index);
    if (c->ahead < 0)
        *q.head = int32_t(n->index);
    else
        car(c->ahead)->behind = int32_t(n->index);
    // Comes last, as the lines above still need c's old link.
    c->ahead = int32_t(n->index);
    join(q, n);
}

// The mirror of link_ahead: a car put behind the last one becomes the new tail.
void traffic_u::link_behind(queue_ref_t& q, traffic_car_t* n, traffic_car_t* c) {
    n->behind = c->behind;
    n->ahead = int32_t(c->index);
    if (c->behind < 0)
        *q.tail = int32_t(n->index);
    else
        car(c->behind)->ahead = int32_t(n->index);
    c->behind = int32_t(n->index);
    join(q, n);
}

// Joins the neighbours and moves head or tail where the car stood at an end. The car keeps its
// item and lane. For a car in no queue nothing happens, so a second call does no harm.
void traffic_u::dequeue(traffic_car_t* c) {
    queue_ref_t q;
    if (!queue_of(c, q))
        return;
    if (*q.count > 0)
        --*q.count;
    if (c->ahead >= 0)
        car(c->ahead)->behind = c->behind;
    else
        *q.head = c->behind;
    if (c->behind >= 0)
        car(c->behind)->ahead = c->ahead;
    else
        *q.tail = c->ahead;
    c->ahead = -1;
    c->behind = -1;
    c->queue_owner = nullptr;
}

// Must run before the owner's record is destroyed, or its cars would keep a dangling pointer. The
// cars are not linked to each other again, since all queues of that owner go with it.
void traffic_u::drop_queue_owner(const void* owner) {
    for (traffic_car_t& c : vehicles) {
        if (c.queue_owner != owner)
            continue;
        c.stopped = 1;
        c.ahead = -1;
        c.behind = -1;
        c.queue_owner = nullptr;
    }
}

// Finds the traffic's own car by address; a vehicle that is not in the array gives null, which the
// callers take as a refusal.
traffic_car_t* traffic_u::own(traffic_vehicle_t* vehicle) {
    for (traffic_car_t& c : vehicles)
        if (&c == vehicle)
            return &c;
    return nullptr;
}

// ---- world hooks ----

void traffic_u::add_road_item(road_item_u* road) {
    if (!road)
        return;
    const float span = traffic_lane_span(road);
    road_chain_t* chain = chain_of(road);
    if (!chain) {
        auto_ptr_t<road_chain_t> made(new (std::nothrow) road_chain_t);
        if (!made.get())
            return;
        made->chain_id = uint32_t(road->road_index);
        for (uint32_t i = 0; i < TRAFFIC_LANE_SLOTS; ++i) {
            made->lane_heads[i] = -1;
            made->lane_tails[i] = -1;
        }
        // The chain is stored only once it holds its first item, so a failed allocation leaves no
        // empty chain behind.
        if (!made->items.prepend_copy(0, link_ptr_t<road_item_u>(road)))
            return;
        made->lane_span = span;
        chains.prepend_move(chains.count(), made);
        return;
    }
    // A road added twice would count twice in lane_span.
    for (const link_ptr_t<road_item_u>& held : chain->items)
        if (held.get() == road)
            return;
    // Items are kept from the far end of the road back to its start: the new one goes before the
    // first item that leads to it. For roads A to B to C, added as B, C, A, the list becomes B,
    // then C B, then C B A.
    uint32_t at = chain->items.count();
    for (uint32_t i = 0; i < chain->items.count(); ++i) {
        if (road_reaches(chain->items[i].get(), road)) {
            at = i;
            break;
        }
    }
    // Appended, the new item is the road's first: it must lead to the one before it.
    if (at == chain->items.count()) {
        // The index is at least 0 because a stored chain has at least one item; remove_road_item
        // deletes the chain along with its last.
        road_item_u* last = chain->items[at - 1].get();
        if (!road_reaches(road, last))
            report_malformed(last, road, chain);
    }
    // The span grows only after the item is in, so that it matches the items held. A road reported
    // as malformed is inserted all the same.
    if (!chain->items.prepend_copy(at, link_ptr_t<road_item_u>(road)))
        return;
    chain->lane_span += span;
}

// Returns false for a road that no chain holds. The chain lives on while other items remain, and
// its cars stay queued.
bool traffic_u::remove_road_item(road_item_u* road) {
    road_chain_t* chain = chain_of(road);
    if (!chain)
        return false;
    uint32_t at = chain->items.count();
    for (uint32_t i = 0; i < chain->items.count(); ++i)
        if (chain->items[i].get() == road)
            at = i;
    if (at == chain->items.count())
        return false;
    chain->items.remove(at);
    chain->lane_span -= traffic_lane_span(road);
    if (chain->items.count() > 0)
        return true;
    // The cars let go of the chain first, because removing it from the array destroys the record
    // they point to.
    drop_queue_owner(chain);
    for (uint32_t i = 0; i < chains.count(); ++i) {
        if (chains[i].get() == chain) {
            chains.remove(i);
            break;
        }
    }
    return true;
}

void traffic_u::add_prefab_item(prefab_item_u* prefab) {
    if (!prefab || find_prefab(prefab))
        return;
    auto_ptr_t<prefab_item_t> made(new (std::nothrow) prefab_item_t);
    if (!made.get())
        return;
    made->prefab = prefab;
    prefab_desc_u* desc = prefab->get_desc();
    // Without a descriptor the prefab gets no curves, and enter_prefab then stops the cars sent to
    // it.
    const uint32_t curves = desc ? desc->get_curve_count() : 0;
    if (!made->curves.resize(curves))
        return;
    prefab_records.prepend_move(prefab_records.count(), made);
}

bool traffic_u::remove_prefab_item(prefab_item_u* prefab) {
    for (uint32_t i = 0; i < prefab_records.count(); ++i) {
        if (prefab_records[i]->prefab.get() != prefab)
            continue;
        // As with chains, the cars are released before the record they point to goes.
        drop_queue_owner(prefab_records[i].get());
        prefab_records.remove(i);
        return true;
    }
    return false;
}

// ---- item-to-item moves ----

bool traffic_u::enter_road(kdop_item_u* item, traffic_vehicle_t* vehicle, int32_t lane) {
    traffic_car_t* c = own(vehicle);
    // A lane beyond the road's own lanes lies off the carriageway.
    if (!c || !lane_usable(lane) || !item ||
        std::abs(lane) > traffic_road_lanes(traffic_as_road(item)))
        return false;
    dequeue(c);
    c->item = item;
    c->lane = lane;
    item->ai_update_next_curves(c);
    queue_ref_t q;
    // Unlike a refusal by the checks above, which changes nothing, a false from here leaves the
    // car in no queue with its item and lane already set.
    if (!lane_queue(chain_of(traffic_as_road(item)), lane, q))
        return false;
    // A car enters at the start of the item, so it joins behind everyone else in the lane.
    if (*q.tail < 0)
        link_alone(q, c);
    else
        link_behind(q, c, car(*q.tail));
    c->blinker_left = 0;
    c->blinker_right = 0;
    return true;
}

void traffic_u::enter_prefab(kdop_item_u* prefab, traffic_vehicle_t* vehicle, int32_t curve) {
    traffic_car_t* c = own(vehicle);
    if (!c || !prefab)
        return;
    dequeue(c);
    c->item = prefab;
    // On a prefab the lane field holds the index of the curve.
    c->lane = curve;
    prefab->ai_update_next_curves(c);
    queue_ref_t q;
    if (!curve_queue(find_prefab(prefab), curve, q)) {
        // In no queue the car would never move again: it goes as one refused by a road.
        c->stopped = 1;
        return;
    }
    if (*q.tail < 0)
        link_alone(q, c);
    else
        link_behind(q, c, car(*q.tail));
}

void traffic_u::leave_item(traffic_vehicle_t* vehicle) {
    traffic_car_t* c = own(vehicle);
    if (!c)
        return;
    // A car leaves at the head of its queue: cars still ahead of it fell out of order and go.
    for (uint32_t i = 0; i < TRAFFIC_VEHICLES && c->ahead >= 0; ++i)
        free_vehicle(uint32_t(c->ahead));
    dequeue(c);
    c->lane = -1;
    c->item.reset();
}

void traffic_u::end_lane_change(traffic_vehicle_t* vehicle) {
    traffic_car_t* c = own(vehicle);
    if (!c)
        return;
    remove_special_motion(c->index);
    c->blinker_left = 0;
    c->blinker_right = 0;
}

// ---- inside the traffic ----

void traffic_u::report_malformed(road_item_u* a, road_item_u* b, road_chain_t* chain) {
    if (chain) {
        // One report per chain is enough: road_edge_cmp can meet the same gap again at each
        // insertion. Without a chain there is nowhere to remember it, so each call reports.
        if (chain->malformed)
            return;
        chain->malformed = true;
    }
    msg_error("[Traffic] Malformed map - the item %u is unreachable from the item %u",
              item_number(a), item_number(b));
    msg_error("Malformed map - supplied road_item_u objects were not part of the same road.");
}

// With forward set, tells whether a leads to b; otherwise whether b leads to a. For A leading to
// B, (A, B, true) gives true and (A, B, false) gives false. Equal or null roads give false, and so
// do roads that do not reach each other, which are also reported.
bool traffic_u::road_edge_cmp(road_item_u* a, road_item_u* b, bool forward, road_chain_t* chain) {
    if (!a || !b || a == b)
        return false;
    road_item_u* from_a = a;
    road_item_u* from_b = b;
    const uint32_t limit = road_walk_limit();
    for (uint32_t i = 0; i < limit && (from_a || from_b); ++i) {
        // Both walks take one step per round, so the search ends after the shorter way. A walk
        // that runs out of road is skipped while the other goes on.
        if (from_a && (from_a = traffic_next_road(from_a)) == b)
            return forward;
        if (from_b && (from_b = traffic_next_road(from_b)) == a)
            return !forward;
    }
    report_malformed(a, b, chain);
    return false;
}

// Keeps the lane ordered from the foremost car back: first by t among the cars on the same road,
// otherwise by the order of the roads. False means there is no such queue, and the car is then
// left as it was.
bool traffic_u::insert_in_lane(traffic_car_t* c, road_item_u* road, int32_t lane, float t) {
    road_chain_t* chain = chain_of(road);
    queue_ref_t q;
    if (!lane_queue(chain, lane, q))
        return false;
    dequeue(c);
    c->item = road;
    c->lane = lane;
    if (*q.head < 0) {
        link_alone(q, c);
        return true;
    }
    // Finds the foremost car on the same road; the cars before it in the queue are on other items.
    int32_t d = *q.head;
    for (uint32_t i = 0; d >= 0 && i < TRAFFIC_VEHICLES && car(d)->item.get() != road; ++i)
        d = car(d)->behind;
    if (d >= 0 && car(d)->item.get() == road) {
        if (t > car(d)->t) {
            link_ahead(q, c, car(d));
            return true;
        }
        // Steps back past every car on this road that is further along. With cars at 0.9, 0.6 and
        // 0.3, a t of 0.5 stops at 0.6 and the car goes in between.
        traffic_car_t* last = car(d);
        for (uint32_t i = 0; i < TRAFFIC_VEHICLES && last->behind >= 0; ++i) {
            traffic_car_t* next = car(last->behind);
            if (next->item.get() != road || next->t <= t)
                break;
            last = next;
        }
        link_behind(q, c, last);
        return true;
    }
    // Nobody is on this road, so the car goes ahead of the first one whose road lies before it in
    // the driving direction. Negative lanes run against the road, hence lane > 0 as the direction.
    int32_t at = *q.head;
    for (uint32_t i = 0; at >= 0 && i < TRAFFIC_VEHICLES; ++i, at = car(at)->behind) {
        if (road_edge_cmp(traffic_as_road(car(at)->item.get()), road, lane > 0, chain)) {
            link_ahead(q, c, car(at));
            return true;
        }
    }
    // No car was found to be further back, so this one becomes the tail.
    link_behind(q, c, car(*q.tail));
    return true;
}

bool traffic_u::may_change_lane(traffic_car_t* c, int32_t lane) {
    if (c->state == 1 || c->lane_change_timer > 0.0f)
        return false;
    // Halfway along a 100 m curve 50 m are left, which is too short for the change.
    if ((1.0f - c->t) * c->length < LANE_CHANGE_ROOM)
        return false;
    // With the bus off the road its lane says nothing, so its distance alone decides.
    if (bus.present && (!bus.on_road || std::fabs(float(lane) - bus_lane) < LANE_CHANGE_BUS_LANE)) {
        const float dx = c->position.x - bus_front.x, dy = c->position.y - bus_front.y,
                    dz = c->position.z - bus_front.z;
        if (dx * dx + dy * dy + dz * dz < LANE_CHANGE_BUS_SQ)
            return false;
    }
    int32_t o = lane_head(chain_of(traffic_as_road(c->item.get())), lane);
    for (uint32_t i = 0; o >= 0 && i < TRAFFIC_VEHICLES; ++i, o = car(o)->behind) {
        traffic_car_t* other = car(o);
        if (other == c || other->item.get() != c->item.get())
            continue;
        // A crashed car or one changing lanes blocks the target lane anywhere on this item,
        // however far away it is.
        if (std::fabs(c->distance - other->distance) < c->length_sq + other->length_sq ||
            other->state == 1 || other->changing_lane)
            return false;
    }
    return true;
}

// A lane the road does not have, or a road without a chain, stops the car. A plain refusal by
// may_change_lane leaves it as it was, to try again later.
void traffic_u::change_lane(traffic_car_t* c, int32_t lane) {
    road_item_u* road = traffic_as_road(c->item.get());
    if (!road)
        return;
    const int32_t n = traffic_road_lanes(road);
    const int32_t magnitude = std::abs(lane);
    if (magnitude > n) {
        msg_error("Vehicle is trying to go to lane %u on the %u road", uint32_t(magnitude),
                  uint32_t(n));
        c->stopped = 1;
        return;
    }
    if (!may_change_lane(c, lane))
        return;
    if (!chain_of(road)) {
        c->stopped = 1;
        return;
    }
    c->speed_offset = LANE_CHANGE_SPEED_OFFSET;
    c->target_speed = wished_speed(c, LANE_CHANGE_SPEED_OFFSET);
    c->lane_change_timer = LANE_CHANGE_PAUSE;
    // Inwards is left and outwards is right on both sides of the road: from -2 to -1 the magnitude
    // falls, so the left blinker goes on.
    if (magnitude < std::abs(c->lane))
        c->blinker_left = 1;
    else
        c->blinker_right = 1;
    // Read before ai_change_lane, so that the place in the new queue follows from where the car
    // left its old lane, whatever that call does to t.
    const float x = c->t;
    dequeue(c);
    road->ai_change_lane(c, lane);
    if (!insert_in_lane(c, road, lane, x)) {
        c->stopped = 1;
        return;
    }
    if (c->ahead >= 0) {
        const traffic_car_t* a = car(c->ahead);
        // The car first slows to the one ahead, then speeds up to the one behind, and the second
        // step wins: at 12 between cars doing 10 and 11 it ends at 11.
        c->speed = std::fmin(c->speed, a->speed);
        c->target_speed = std::fmin(c->target_speed, a->target_speed);
    }
    if (c->behind >= 0) {
        const traffic_car_t* b = car(c->behind);
        c->speed = std::fmax(c->speed, b->speed);
        c->target_speed = std::fmax(c->target_speed, b->target_speed);
    }
    // Puts the car on the list that drive_vehicle checks for every other car, since during the
    // change it matters to more than its own queue. end_lane_change takes it off again.
    add_special_motion(c->index);
}

void traffic_u::advance_queue(int32_t at, float step) {
    // The car behind is read first: the advanced car may move to another queue.
    for (uint32_t i = 0; at >= 0 && i < TRAFFIC_VEHICLES; ++i) {
        traffic_car_t* c = car(at);
        at = c->behind;
        kdop_item_u* item = c->item.get();
        // A car that moves into a queue visited later in the same step is met again there; the
        // advanced flag keeps it from moving twice. The flag must be cleared before the next step,
        // or the car stands still.
        if (c->state != 0 || c->advanced || c->stopped || !item)
            continue;
        item->ai_advance_vehicle(c, step);
        c->advanced = 1;
    }
}

// Each head is read when its queue's turn comes, so a car that has just left a road for a prefab
// is found in its new queue and skipped there.
void traffic_u::advance_queues(float step) {
    for (uint32_t k = 0; k < chains.count(); ++k)
        for (uint32_t slot = 0; slot < TRAFFIC_LANE_SLOTS; ++slot)
            advance_queue(chains[k]->lane_heads[slot], step);
    for (uint32_t k = 0; k < prefab_records.count(); ++k)
        for (uint32_t curve = 0; curve < prefab_records[k]->curves.count(); ++curve)
            advance_queue(prefab_records[k]->curves[curve].head, step);
}

} // namespace kelvo
