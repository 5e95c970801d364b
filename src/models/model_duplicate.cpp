/*
 * Redraws a model instance's visible parts from a second set of protos. setup() builds the protos
 * and links the source last, and draw() follows that link, doing nothing while it is empty.
 * release() undoes setup() and also starts it, so a duplicate can be set up again with a new list.
 */
#include "models/model_duplicate.h"

#include "kernel/assert.h"

namespace kelvo {

const unit_attribute_t model_duplicate_u::attributes[] = {
    {&model_duplicate_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t model_duplicate_u::descriptor =
    unit_describe("model_duplicate", "model_duplicate_u", &unit_create<model_duplicate_u>,
                  &model_hookup_u::descriptor, model_duplicate_u::attributes);

namespace {
constexpr const char* NO_HOOKUP = "FIXME: model_duplicate_u support for hookups is not done yet.";
}

const unit_descriptor_t* model_duplicate_u::get_descriptor() const {
    return &descriptor;
}

void model_duplicate_u::destroy() {
    release();
    model_hookup_u::destroy();
}

unit_base_t* model_duplicate_u::clone() const {
    K_FATAL("FIXME: The cloning on model_duplicate_u is not done yet.");
}

void model_duplicate_u::setup_hookup(model_hookup_u*, const placement_t&,
                                     const model_class_map_t&) {
    K_FATAL(NO_HOOKUP);
}
void model_duplicate_u::update_hookup(const model_class_map_t&) {
    K_FATAL(NO_HOOKUP);
}
void model_duplicate_u::handler() {
    K_FATAL(NO_HOOKUP);
}

bool model_duplicate_u::setup(model_inst_u* of, r_packet_list_t* list, pp_model_u* main) {
    release();
    // Ownership passes here, before anything can fail: after false the list is still freed by
    // release().
    packets = list;
    main_packet = main;
    if (main && packets) {
        // The main packet sits in slot 1, so the list needs at least two.
        if (packets->count() < 2 && !packets->resize(2))
            return false;
        (*packets)[R_PACKET_MODEL] = main;
    }
    if (!of || !of->create_protos(protos)) {
        // Gives back protos made before the failure.
        if (of)
            of->release_protos(protos);
        return false;
    }
    of->bind_materials(protos);
    for (r_proto_t* proto : protos)
        proto->packets = packets;
    source = of;
    return true;
}

void model_duplicate_u::release() {
    // Protos point at the packet list, so they go before it is deleted.
    for (r_proto_t* proto : protos)
        gfx_proto_release(proto);
    protos.clear();
    source = nullptr;
    delete packets;
    packets = nullptr;
    main_packet = nullptr;
}

void model_duplicate_u::draw() {
    model_inst_u* of = source.get();
    if (!of)
        return;
    of->update_deformation();
    if (pp_model_u* main = main_packet.get()) {
        // The world placement is recomputed only when outdated.
        if (node.state() == placement_node_t::WORLD_OUTDATED)
            node.update_world();
        main->set_placement(node.world());
    }
    model_geom_u* geom = of->model_geom.get();
    for (uint32_t part = 0; geom && part < of->part_count; ++part) {
        if (!of->part_visible(part))
            continue;
        uint32_t count = 0, first = 0;
        geom->get_part_pieces(part, &count, &first);
        // Piece numbers index protos directly; the second bound stops at the protos made.
        for (uint32_t p = first; p < first + count && p < protos.count(); ++p)
            gfx_queue_proto(protos[p]);
    }
}

} // namespace kelvo
