/*
 * Turns a model instance into something placed in the scene and drawn, with other units riding on
 * its locators. Setup, loading and cloning each build the protos from the instance's buffers;
 * look, packets and part visibility are then applied on top of them. Drawing skins first, writes
 * the node's world matrix into the main packet, queues the pieces of the visible parts and then
 * draws the hookups. Hookups are clones of units whose names match the geometry's locators, and a
 * part's visible flag governs both its pieces and its hookups. The end of the code hands the class
 * to the model factory through plain function pointers.
 */
#include "models/model_object.h"

#include "kernel/assert.h"
#include "kernel/msg.h"
#include "models/model_duplicate.h"
#include "units/reg_phase.h"
#include "units/unit_names.h"
#include "units/unit_system.h"

namespace kelvo {

// Both lists carry part names across a save: pre_save fills them from the part flags, and
// apply_part_lists turns them back into flags after loading and empties them.
const unit_attribute_t model_object_u::attributes[] = {
    {&model_object_u::descriptor, UNIT_ATTRIBUTE_OFFSET(model_object_u, visible_parts),
     UAT_TOKEN_ARRAY, nullptr, "visible_parts"},
    {&model_object_u::descriptor, UNIT_ATTRIBUTE_OFFSET(model_object_u, invisible_parts),
     UAT_TOKEN_ARRAY, nullptr, "invisible_parts"},
    {&model_object_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t model_object_u::descriptor =
    unit_describe("model_object", "model_object_u", &unit_create<model_object_u>,
                  &model_inst_u::descriptor, model_object_u::attributes);

namespace {

// Whether d is base or one of its descendants; unlike is_kind_of, proxies do not pass.
bool class_derives(const unit_descriptor_t* d, const unit_descriptor_t* base) {
    for (; d; d = d->parent)
        if (d == base)
            return true;
    return false;
}

// Whether a unit of class d can be attached as a hookup: it must be a hookup, and the model
// classes whose hookup operations are not supported (templates, instances, duplicates) are
// out, model objects excepted.
bool class_serves_as_hookup(const unit_descriptor_t* d) {
    // This test must come first: a model object also derives from the template class, so the
    // exclusion below would reject it.
    if (class_derives(d, &model_object_u::descriptor))
        return true;
    return !class_derives(d, &model_template_u::descriptor) &&
           !class_derives(d, &model_duplicate_u::descriptor);
}

// The packet map whose only entry, the null key, is list.
void bind_list(const model_inst_u* inst, array_t<r_proto_t*>& protos, r_packet_list_t* list) {
    // With no class entries in the map, the lookup in bind_packets ends at the null key, so each
    // proto whose material has a live effect gets this one list.
    model_packet_map_t map;
    map.lists.insert(nullptr, list);
    inst->bind_packets(protos, &map);
}

} // namespace

const unit_descriptor_t* model_object_u::get_descriptor() const {
    return &descriptor;
}

void model_object_u::destroy() {
    // The protos go before the base class releases the buffers that their references describe.
    release();
    destroy_attributes(&model_object_u::descriptor);
    model_inst_u::destroy();
}

void model_object_u::release() {
    // Protos can refer to the packet list, so they are released before it is deleted. The pointer
    // is nulled afterwards, which lets release or set_parameter_packets run again without deleting
    // the list twice.
    release_protos(protos);
    hookups.clear();
    hookup_parts.clear();
    delete packets;
    packets = nullptr;
    main_packet.reset();
    visible_parts.clear();
    invisible_parts.clear();
}

bool model_object_u::setup(model_desc_u* desc, model_geom_u* geom, bool rigid_request) {
    // Old protos describe the buffers that the base setup is about to replace. New ones are made
    // only once that setup has succeeded.
    release_protos(protos);
    return model_inst_u::setup(desc, geom, rigid_request) && create_protos(protos);
}

void model_object_u::apply_look(uint32_t look_index, const string& folder) {
    model_inst_u::apply_look(look_index, folder);
    // The protos still carry the materials of the previous look until they are bound again.
    bind_materials(protos);
}

bool model_object_u::apply_part_lists() {
    release_protos(protos);
    if (!create_protos(protos))
        return false;
    bind_materials(protos);
    // Visible names are applied before invisible ones, so a name in both lists ends up hidden.
    // Parts in neither list keep the visibility they had, and an unknown name is logged without
    // failing the load.
    for (token_t part : visible_parts)
        set_part_visible(true, part);
    for (token_t part : invisible_parts)
        set_part_visible(false, part);
    visible_parts.clear();
    invisible_parts.clear();
    return true;
}

bool model_object_u::post_load() {
    // The order matters: the base post-load builds the buffers the protos need and sets the
    // variant's visibility, which the saved lists then override.
    return model_inst_u::post_load() && apply_part_lists();
}

// Rebuilds both lists from the current flags, so names left by an earlier save do not pile up.
// Without geometry data they stay empty and the save still succeeds; false means a list could not
// grow.
bool model_object_u::pre_save() {
    visible_parts.clear();
    invisible_parts.clear();
    model_geom_u* geom = model_geom.get();
    const model_geom_header_t* h = geom ? geom->header() : nullptr;
    if (!h)
        return true;
    const auto* parts =
        reinterpret_cast<const model_part_t*>(reinterpret_cast<const uint8_t*>(h) + h->part_offset);
    for (uint32_t part = 0; part < part_count && part < h->part_count; ++part) {
        array_dyn_t<token_t>& list = part_visible(part) ? visible_parts : invisible_parts;
        // Inserting before position count() appends, which keeps the names in part order.
        if (!list.prepend_copy(list.count(), parts[part].name.get()))
            return false;
    }
    return true;
}

void model_object_u::set_part_visible(bool visible, token_t part) {
    string_heap_t name;
    model_geom_u* geom = model_geom.get();
    // A missing geometry or a token without text gives -1, the same path as a name the geometry
    // does not know.
    const int32_t found = geom && token_to_string(name, part) ? geom->find_part(name) : int32_t(-1);
    if (found < 0 || uint32_t(found) >= part_flags.count()) {
        msg_error("[model] Unknown part name: %s in model %s.", name.c_str(),
                  model_desc.get() ? model_desc->item->name() : "");
        return;
    }
    // Only the visible bit changes: hiding a part with flags 0x41 leaves 0x40, so a pending
    // re-skin is kept.
    if (visible)
        part_flags[uint32_t(found)] |= MODEL_PART_VISIBLE;
    else
        part_flags[uint32_t(found)] &= ~MODEL_PART_VISIBLE;
}

// Takes ownership of list, which release or the next call deletes. A null main is accepted here,
// but post_clone_to asserts that main packet and list are either both present or both absent, so
// an object given a list without main cannot be cloned.
void model_object_u::set_parameter_packets(r_packet_list_t* list, pp_model_u* main) {
    delete packets;
    packets = list;
    main_packet.reset();
    if (main) {
        K_ASSERT(list && list->count() >= 2, "Index outside array boundaries.");
        (*list)[R_PACKET_MODEL] = main;
        // Kept beside the list so that queue_visible_pieces can write the placement into it.
        main_packet = main;
    }
    bind_list(this, protos, packets);
}

unit_base_t* model_object_u::clone() const {
    auto* copy = static_cast<model_object_u*>(model_inst_u::clone());
    if (!copy || post_clone_to(copy))
        return copy;
    // The system is looked up while the copy is still intact, because the index is read from it.
    // destroy then empties the copy and its descriptor disposes of the unit.
    unit_system_t* system = get_unit_system(copy->system_index());
    copy->destroy();
    copy->get_descriptor()->destroy(copy, system);
    return nullptr;
}

// Gives the copy its own protos, main packet and list, and carries over the part visibility. The
// hookups are not touched here. On false the caller disposes of the copy.
bool model_object_u::post_clone_to(model_object_u* copy) const {
    copy->release_protos(copy->protos);
    if (!copy->create_protos(copy->protos))
        return false;
    copy->bind_materials(copy->protos);
    const bool has_main = main_packet.get() != nullptr;
    const bool has_list = packets != nullptr;
    K_ASSERT(has_main == has_list, "Do not know how to clone partially set up model_object_u.");
    if (has_main) {
        // The main packet holds the object's placement, rewritten at each draw, so the copy needs
        // its own; sharing it would let one object overwrite the other's position. The remaining
        // packets of the list are shared.
        auto* main = static_cast<pp_model_u*>(main_packet->clone());
        auto* list = new (std::nothrow) r_packet_list_t;
        if (!main || !list || !list->resize(packets->count())) {
            if (main) {
                main->destroy();
                main->release_ref();
            }
            delete list;
            return false;
        }
        for (uint32_t i = 0; i < packets->count(); ++i)
            (*list)[i] = (*packets)[i].get();
        (*list)[R_PACKET_MODEL] = main;
        copy->packets = list;
        copy->main_packet = main;
    }
    // Protos that used the source's own list move to the copy's list. Those bound to another list,
    // for example through a factory map, keep that list.
    for (uint32_t p = 0; p < copy->protos.count() && p < protos.count(); ++p)
        copy->protos[p]->packets =
            has_main && protos[p]->packets == packets ? copy->packets : protos[p]->packets;
    // Takes the visible bit from the source and leaves the copy's other bits alone: copy 0x40 with
    // source 0x1 gives 0x41.
    for (uint32_t part = 0; part < copy->part_flags.count() && part < part_flags.count(); ++part)
        copy->part_flags[part] = (copy->part_flags[part] & ~MODEL_PART_VISIBLE) |
                                 (part_flags[part] & MODEL_PART_VISIBLE);
    return true;
}

void model_object_u::setup_hookup(model_hookup_u* owner, const placement_t& local,
                                  const model_class_map_t&) {
    // Parented to the owner's placement node, the object takes local as relative to the owner.
    node.set_parent(owner->get_placement_node());
    node.set_local(local);
}

void model_object_u::update_hookup(const model_class_map_t&) {
    K_FATAL("FIXME: model_object_u as hookup is not supported yet.");
}

// Reaches hookups on hidden parts too, unlike draw_hookups.
void model_object_u::handler() {
    for (owner_ptr_t<model_hookup_u>& hookup : hookups)
        if (model_hookup_u* h = hookup.get())
            h->handler();
}

void model_object_u::draw() {
    // Skinning comes before queueing, so that the queued pieces refer to streams in the current
    // pose. No view test is made here; that is left to the caller.
    update_deformation();
    queue_visible_pieces();
    draw_hookups(nullptr);
}

void model_object_u::queue_visible_pieces() {
    // One main packet serves the whole object, so the placement is written once, before any piece
    // is queued. An outdated world matrix is recomputed first.
    if (pp_model_u* main = main_packet.get()) {
        if (node.state() == placement_node_t::WORLD_OUTDATED)
            node.update_world();
        main->set_placement(node.world());
    }
    model_geom_u* geom = model_geom.get();
    if (!geom)
        return;
    for (uint32_t part = 0; part < part_count; ++part) {
        if (!part_visible(part))
            continue;
        uint32_t count = 0, first = 0;
        geom->get_part_pieces(part, &count, &first);
        // A part's pieces are consecutive: first 4 and count 3 queue protos 4, 5 and 6. A proto
        // without a queue is skipped.
        for (uint32_t p = first; p < first + count && p < protos.count(); ++p)
            if (r_queue_t* queue = gfx_get_proto_queue(protos[p]))
                gfx_queue_proto_in(protos[p], queue);
    }
}

// A null filter draws each hookup on a visible part; otherwise the hookup must also be of the
// filter's kind.
void model_object_u::draw_hookups(const unit_descriptor_t* filter) {
    for (uint32_t i = 0; i < hookups.count(); ++i) {
        model_hookup_u* hookup = hookups[i].get();
        if (!hookup || !part_visible(hookup_parts[i]))
            continue;
        if (!filter || hookup->is_kind_of(filter))
            hookup->draw();
    }
}

void model_object_u::update_hookups(const model_class_map_t& classes) {
    for (owner_ptr_t<model_hookup_u>& hookup : hookups) {
        model_hookup_u* h = hookup.get();
        // Model objects are stepped over because their update_hookup is a fatal error.
        if (h && !class_derives(h->get_descriptor(), &model_object_u::descriptor))
            h->update_hookup(classes);
    }
}

// Expects an object without hookups: the closing loop reads each entry of hookup_parts as a
// locator index, while entries of an earlier call would already be part indices.
void model_object_u::create_hookups(const model_class_map_t& classes) {
    model_geom_u* geom = model_geom.get();
    const model_geom_header_t* h = geom ? geom->header() : nullptr;
    if (!h)
        return;
    const uint32_t locators = h->locator_count;
    for (uint32_t l = 0; l < locators; ++l) {
        const string name = geom->get_locator_name(l);
        unit_t* found = name.length() ? unit_find_by_name(name) : nullptr;
        if (!found || !class_derives(found->get_descriptor(), &model_hookup_u::descriptor))
            continue;
        if (!class_serves_as_hookup(found->get_descriptor())) {
            msg_error("[model] Unit '%s' of class '%s' at a locator of model '%s' cannot serve "
                      "as a hookup.",
                      name.c_str(), found->get_descriptor()->type_name,
                      model_desc.get() ? model_desc->item->name() : "");
            continue;
        }
        auto* clone = static_cast<model_hookup_u*>(found->clone());
        if (!clone)
            continue;
        // Owns the clone from here on, so leaving the iteration early does not leak it.
        owner_ptr_t<model_hookup_u> held(clone);
        const placement_scale_t t = geom->get_locator_transform(l);
        // The locator's scale is dropped; only position and orientation reach the hookup.
        clone->setup_hookup(this, placement_t{t.position, t.orientation}, classes);
        if (!hookup_parts.prepend_copy(hookup_parts.count(), l))
            continue;
        if (!hookups.prepend_move(hookups.count(), std::move(held))) {
            // Takes back the entry just added, since draw_hookups reads both arrays with the same
            // index.
            hookup_parts.remove(hookup_parts.count() - 1);
            continue;
        }
    }
    // The locator index of each hookup becomes the index of the part holding the locator.
    const auto* parts =
        reinterpret_cast<const model_part_t*>(reinterpret_cast<const uint8_t*>(h) + h->part_offset);
    // A part with locator_first 3 and locator_count 2 holds locators 3 and 4: for locator 4 the
    // difference is 1, below 2. Comparing the difference avoids a sum that could wrap.
    for (uint32_t& index : hookup_parts) {
        const uint32_t locator = index;
        for (uint32_t part = 0; part < h->part_count; ++part)
            if (locator >= parts[part].locator_first &&
                locator - parts[part].locator_first < parts[part].locator_count) {
                index = part;
                break;
            }
    }
}

namespace {

// These adapters cast without a check, so the factory must pass them units made from the
// descriptor registered beside them in object_class.
bool factory_setup(unit_base_t* unit, model_desc_u* desc, model_geom_u* geom, bool rigid) {
    return static_cast<model_object_u*>(unit)->setup(desc, geom, rigid);
}
void factory_look(unit_base_t* unit, uint32_t look, const string& folder) {
    static_cast<model_object_u*>(unit)->apply_look(look, folder);
}
void factory_packets(unit_base_t* unit, const model_packet_map_t* map) {
    auto* object = static_cast<model_object_u*>(unit);
    object->bind_packets(object->protos, map);
}
void factory_variant(unit_base_t* unit, uint32_t variant) {
    static_cast<model_object_u*>(unit)->set_variant(variant);
}

const model_factory_class_t object_class = {&model_object_u::descriptor, &factory_setup,
                                            &factory_look, &factory_packets, &factory_variant};

} // namespace

bool model_object_classes_apply(int32_t phase) {
    reg_phase_t reg(phase);
    reg.apply_unit_type(&model_object_u::descriptor);
    // Phase 1 clears the factory slot by registering null; other phases leave it as it is.
    if (phase == 0 || phase == 1)
        model_factory_register(MODEL_FACTORY_OBJECT, phase == 0 ? &object_class : nullptr);
    return true;
}

} // namespace kelvo
