// The model targets: the input loaded as one model file through its getter on the memory
// server, and everything the loaded resource offers read as the instance, skinning and physics
// code will read it.
#pragma once

#include "../tools/modelwrite.h"
#include "fuzz_support.h"
#include "k3core/strings/strings_local.h"
#include "models/model_anim.h"
#include "models/model_coll.h"
#include "models/model_desc.h"
#include "models/model_geom.h"
#include "models/model_inst.h"
#include "units/tie/unit_resource_tie.h"

#include <algorithm>
#include <map>

namespace kelvo_fuzz {

// Starts the model targets on first use; every input begins with no refusal remembered from
// the inputs before (they share one path and may share a size).
inline void start_models() {
    kelvo::model_forget_refusals();
    static const bool started = [] {
        start_memory_server();
        static kelvo::unit_bank_t bank;
        static kelvo::unit_system_t system{&bank};
        kelvo::set_default_unit_system(&system);
        return true;
    }();
    (void)started;
}

// A read-only device of fixed files, mounted at "/rig": the model the animation target plays
// its input on.
class rig_device_t : public kelvo::fs_device_t {
  public:
    rig_device_t() : fs_device_t(true, kelvo::string("")) {}

    kelvo::file_t* open(const kelvo::string& path) override {
        const auto found = files.find(path.c_str());
        return found == files.end() ? nullptr : new image_test::memory_file_t(found->second);
    }
    bool stat(const kelvo::string& path, kelvo::fs_stat_t* out) override {
        const auto found = files.find(path.c_str());
        if (found == files.end())
            return false;
        if (out)
            *out = {kelvo::FS_KIND_FILE, 0, found->second.size()};
        return true;
    }

    std::map<std::string, std::string> files;
};

// The device of fixed files, mounted at "/rig" on first use (with the resource ties and the
// model classes installed, as the program installs them) and kept for the whole run.
inline rig_device_t& rig_device() {
    static rig_device_t* device = [] {
        start_models();
        kelvo::resource_unit_tie_t::install();
        kelvo::model_classes_apply(0);
        auto* made = new rig_device_t;
        kelvo::ufs_get_device()->mount(made, "/rig", 1);
        return made;
    }();
    return *device;
}

// A rigid geometry of two parts, one box piece each, of materials 0 and 1: the geometry the
// descriptor target instances its input on.
inline kelvo::model_geom_u* two_part_geometry() {
    rig_device_t& device = rig_device();
    if (device.files.find("/two_parts.kmg") == device.files.end()) {
        using namespace model_write;
        geometry_t g;
        g.pieces = {make_box(1, 1, 1), make_box(0.5f, 0.5f, 0.5f)};
        g.pieces[1].material = 1;
        g.parts = {{"body", 1, 0, 0, 0}, {"door", 1, 1, 0, 0}};
        device.files["/two_parts.kmg"] = write_geometry(g);
    }
    return kelvo::get_model_geom_resource("/rig/two_parts.kmg");
}

// A descriptor that fits geom (its parts, and a material slot for every piece), one look and
// one variant, without attributes; null for a geometry of more than 64 parts or materials.
inline kelvo::model_desc_u* fitting_descriptor(kelvo::model_geom_u& geom) {
    const kelvo::model_geom_header_t* h = geom.header();
    uint32_t materials = 1;
    for (uint32_t p = 0; p < h->piece_count && materials <= 64; ++p)
        materials = std::max(materials, geom.get_piece(p)->material + 1);
    if (h->part_count > 64 || materials > 64)
        return nullptr;
    model_write::descriptor_t d;
    d.material_count = materials;
    d.looks = {"default"};
    d.materials = {std::vector<std::string>(materials, "")};
    d.variants = {"default"};
    d.parts.resize(h->part_count);
    rig_device().files["/fit.kmd"] = model_write::write_descriptor(d);
    kelvo::model_desc_u* desc = kelvo::get_model_desc_resource("/rig/fit.kmd");
    if (desc)
        desc->geometry = &geom;
    return desc;
}

// Instances of desc as the game makes them: every look with every variant (up to 8 of each),
// skinned and rigid, each with its pose evaluated and skinned.
inline float instance_model(kelvo::model_desc_u& desc) {
    float sum = 0;
    for (uint32_t look = 0; look < desc.get_look_count() && look < 8; ++look)
        for (uint32_t variant = 0; variant < desc.get_variant_count() && variant < 8; ++variant)
            for (bool rigid : {false, true}) {
                kelvo::owner_ptr_t<kelvo::unit_base_t> made;
                made = desc.create_instance(look, variant, rigid);
                if (!made.get())
                    continue;
                auto* inst = static_cast<kelvo::model_inst_u*>(made.get());
                inst->update_deformation();
                for (uint32_t p = 0; p < inst->piece_count; ++p) {
                    sum += float(inst->get_piece_material(p).get() != nullptr);
                    if (inst->vertex_counts[p])
                        sum += inst->positions[p][inst->vertex_counts[p] - 1].y;
                }
                for (uint32_t part = 0; part < inst->part_count; ++part)
                    sum += float(inst->part_visible(part));
            }
    return sum;
}

// A skinned instance of a strip over 256 bones (each the child of the one before), so that
// every track of an animation drives a bone. Made on first use and kept for the whole run.
inline kelvo::model_inst_u* rig_instance() {
    static kelvo::model_inst_u* inst = [] {
        using namespace model_write;
        rig_device_t& device = rig_device();
        geometry_t g;
        g.pieces = {make_strip(2, 0.5f, 4)};
        g.parts = {{"strip", 1, 0, 0, 0}};
        g.bones.resize(256);
        for (uint32_t b = 1; b < 256; ++b) {
            g.bones[b].parent = uint8_t(b - 1);
            g.bones[b].translation = {0.01f, 0, 0};
        }
        descriptor_t d;
        d.material_count = 1;
        d.looks = {"default"};
        d.materials = {{""}};
        d.variants = {"default"};
        d.parts = {{}};
        device.files["/rig.kmg"] = write_geometry(g);
        device.files["/rig.kmd"] = write_descriptor(d);
        kelvo::model_desc_u* desc = kelvo::get_model_desc_resource("/rig/rig.kmd");
        kelvo::unit_base_t* made = desc ? desc->create_instance(0, 0, false) : nullptr;
        if (!made)
            abort();     // the rig is ours: failing to make it is a fault of the target
        made->add_ref(); // held for the whole run
        return static_cast<kelvo::model_inst_u*>(made);
    }();
    return inst;
}

// A sum over every value read, so that no read is optimised away.
inline float read_geometry(kelvo::model_geom_u& geom) {
    const kelvo::model_geom_header_t* h = geom.header();
    float sum = geom.get_bounding_sphere(-1).radius + geom.get_bounding_box().max.x;
    sum += float(geom.find_part("body") + geom.find_locator("bb"));
    for (uint32_t part = 0; part < h->part_count; ++part) {
        uint32_t count, first;
        geom.get_part_pieces(part, &count, &first);
        for (uint32_t p = first; p < first + count; ++p) {
            const kelvo::model_piece_t* piece = geom.get_piece(p);
            const uint32_t n = piece->vertex_count;
            sum += geom.get_bounding_sphere(int32_t(p)).radius;
            if (n) {
                sum += geom.get_piece_positions(p)[n - 1].x + geom.get_piece_normals(p)[n - 1].y;
                if (const kelvo::vec4_t* t = geom.get_piece_tangents(p))
                    sum += t[n - 1].w;
            }
            const uint16_t* sets = geom.get_piece_weight_sets(p);
            for (uint32_t v = 0; sets && v < n; ++v)
                for (uint32_t k = 0; k < piece->weights_per_set; ++k) {
                    const uint32_t at = sets[v] * piece->weights_per_set + k;
                    if (geom.get_piece_weights(p)[at] == 0)
                        break;
                    sum += geom.get_bones()[geom.get_piece_bone_indices(p)[at]].scale_factor;
                }
        }
    }
    for (uint32_t l = 0; l < h->locator_count; ++l)
        sum += float(geom.get_locator_name(l).length()) + geom.get_locator_transform(l).scale;
    for (uint32_t b = 0; b < h->bone_count; ++b)
        sum += geom.get_bones()[b].parent;
    return sum;
}

} // namespace kelvo_fuzz
