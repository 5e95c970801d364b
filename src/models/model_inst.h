// Model instances: one usable copy of a model. A `model_inst_u` is a template (descriptor,
// geometry, look, variant, per-piece stream tables, materials) plus what drawing and deforming
// it needs:
// - Rigid instances (asked for, or a geometry without bones) share the geometry's vertex and
//   index buffers, made by the first of them from the file's blocks and freed with the last.
// - Skinned instances keep private copies of the deformable streams (positions, normals,
//   tangents), read everything else from the file data and draw from client memory.
// - Every piece is described to the renderer by buffer references whose stream descriptor is
//   one of the seven stream bindings below; the renderer calls the binding's accessor, which
//   answers the stream's place (an offset into the shared buffer, or a client address) and the
//   piece's vertex count.
// - One flag word per part (visible, needs re-skinning), and the animation states (Part of
//   model_anim_state.cpp: advancing, pose evaluation and skinning).
#pragma once

#include "k3core/collections/lists/lists_dyn.h"
#include "models/model_anim.h"
#include "models/model_template.h"
#include "render/draw/r_proto.h"
#include "render/draw/r_vertex_format.h"

#include <cstdint>

namespace kelvo {

struct gfx_buffer_t;

// The map from effect class to the packet list the protos of that class use; the null key is
// the default entry.
struct model_packet_map_t {
    map_tiny_t<const unit_descriptor_t*, r_packet_list_t*> lists;
};

// The per-piece stream tables of a template a binding reads.
enum model_stream_table_t : uint32_t {
    MODEL_TABLE_POSITIONS,
    MODEL_TABLE_NORMALS,
    MODEL_TABLE_COLORS,
    MODEL_TABLE_COLORS2,
    MODEL_TABLE_TEXCOORDS,
    MODEL_TABLE_TANGENTS,
    MODEL_TABLE_INDICES,
};

// A stream descriptor of the instances' buffer references: the vertex format (its accessor
// answers the stream of the reference's piece), the table it reads and whether the dynamic
// base applies. The format comes first, so the reference's format pointer is the binding.
struct model_stream_binding_t {
    r_vertex_format_t format;
    model_stream_table_t table;
    bool dynamic;
};

enum model_binding_t : uint32_t {
    MODEL_BINDING_POSITION,
    MODEL_BINDING_NORMAL,
    MODEL_BINDING_COLOR,
    MODEL_BINDING_COLOR2,
    MODEL_BINDING_TEXCOORD0,
    MODEL_BINDING_TEXCOORD1, // the same single set of texture coordinates
    MODEL_BINDING_TANGENT,
    MODEL_BINDINGS,
};
extern const model_stream_binding_t model_stream_bindings[MODEL_BINDINGS];
extern const model_stream_binding_t model_index_binding;

// The accessors of the bindings: (start, count) of the reference's piece.
r_data_span_t model_inst_vec3_stream(const buffer_ref_t& ref);
r_data_span_t model_inst_u32_stream(const buffer_ref_t& ref);
r_data_span_t model_inst_vec2_stream(const buffer_ref_t& ref);
r_data_span_t model_inst_vec4_stream(const buffer_ref_t& ref);
r_data_span_t model_inst_index_stream(const buffer_ref_t& ref);

// The fill callbacks of a geometry's shared buffers: upload its vertex or index block.
void model_geom_fill_vertices(gfx_buffer_t* buffer);
void model_geom_fill_indices(gfx_buffer_t* buffer);

// Part flags.
inline constexpr uint32_t MODEL_PART_VISIBLE = 0x1;
inline constexpr uint32_t MODEL_PART_RESKIN = 0x40;
// Instance flags.
inline constexpr uint32_t MODEL_INST_RIGID = 0x1;
inline constexpr uint32_t MODEL_INST_BONES_OUTDATED = 0x4;
// Animation state flags.
inline constexpr uint32_t MODEL_ANIM_AUTOSTART = 0x8;
inline constexpr uint32_t MODEL_ANIM_PLAYING = 0x100;
inline constexpr uint32_t MODEL_ANIM_PAUSED = 0x1000;

// "model_inst".
class model_inst_u : public model_template_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    // One animation slot.
    struct anim_state_t {
        uint8_t in_use = 0;
        resource_tie_t<model_anim_u> animation; // its data fixed while the state exists
        uint32_t flags = 0;
        float pending = 0;  // seconds handed over and not yet played
        float key_time = 0; // spent in the current key interval
        float strength = 1; // 1: the animated pose replaces the rest pose
        uint32_t key = 0;
        uint32_t frame = 0; // congruent to key modulo the key count
        int32_t end_frame = -1;
    };

    explicit model_inst_u(unit_system_t* system) : model_template_u(system) {}
    ~model_inst_u() override;
    const unit_descriptor_t* get_descriptor() const override;

    // Buffers and states released, then the template layer.
    void destroy() override;
    unit_base_t* clone() const override;
    // The template's post-load, then the buffers with the saved rigid flag and the variant's
    // part visibility.
    bool post_load() override;

    // The template's set-up, then the buffers.
    bool setup(model_desc_u* desc, model_geom_u* geom, bool rigid_request) override;
    // The token, then the variant's part visibility.
    void set_variant(uint32_t variant_index) override;

    // See the class comment; false when memory cannot be had.
    bool build_buffers(bool rigid_request);
    void release_buffers();
    // Part visibility from the "visible" attribute of the stored variant (variant 0 when the
    // descriptor does not know it); parts without one keep their flag.
    void apply_variant_visibility();

    // The piece's material under the applied look (one reference for the caller); empty when
    // the piece's material index has no tie (no look applied).
    resource_tie_t<material_u> get_piece_material(uint32_t piece) const;
    // The material the piece would have under another look of the descriptor; empty when it
    // cannot be had.
    resource_tie_t<material_u> get_piece_material_for_look(uint32_t look_index,
                                                           uint32_t piece) const;

    // Proto helpers for the drawable classes, on their proto arrays (one proto per piece).
    bool create_protos(array_t<r_proto_t*>& protos) const;
    void release_protos(array_t<r_proto_t*>& protos) const;
    void bind_materials(array_t<r_proto_t*>& protos) const;
    // bind_materials, then each proto whose material has a live effect takes the list of the
    // effect's class, of its nearest parent class in the map, or of the null key; without any,
    // a warning and the proto keeps its packets.
    void bind_packets(array_t<r_proto_t*>& protos, const model_packet_map_t* map) const;

    // Whether the geometry's bounding sphere, placed by the world matrix of the unit's
    // placement node (brought up to date first), lies inside the current view frustum; false
    // without a geometry. Callers test it before drawing. For units with a node (model objects,
    // duplicates): a plain instance has none, and asking it is the fatal assertion of its
    // hookup operations.
    bool is_in_view();
    bool is_rigid() const { return (instance_flags & MODEL_INST_RIGID) != 0; }
    bool part_visible(uint32_t part) const {
        return part < part_count && (part_flags[part] & MODEL_PART_VISIBLE) != 0;
    }

    // Animation states. A state index outside the state array is a fatal assertion.
    // -1 for a null animation, or one with a track beyond the geometry's bones (skinned).
    int32_t add_anim(model_anim_u* animation, float strength);
    void remove_anim(uint32_t i);
    uint32_t pause_anim(uint32_t i);
    uint32_t resume_anim(uint32_t i);
    uint32_t get_anim_flags(uint32_t i) const;
    // A negative frame counts back from the end of the current cycle: -1 is its last key.
    int32_t set_anim_end_frame(uint32_t i, int32_t frame);
    void loop_anim_forever(uint32_t i);
    // End frame 0, key 0, frame 0: the state shows key 0 and stops at its next advance.
    void rewind_anim(uint32_t i);
    void stop_anim(uint32_t i);
    // True while the state keeps running.
    bool advance_anim(uint32_t i, float dt);
    bool advance_anims(float dt);
    const anim_state_t& anim_state(uint32_t i) const { return anims[i]; }
    // Bone matrices from the active states when the pose changed, then the visible parts
    // whose pose changed skinned into the private copies. Nothing for a rigid instance.
    void update_deformation();
    void compute_bones();
    void skin_part(uint32_t part);

    // Address subtracted from deformable / other stream pointers, and from index pointers
    // (the block starts for a rigid instance, 0 for a skinned one).
    uintptr_t dynamic_base = 0;
    uintptr_t static_base = 0;
    uintptr_t index_base = 0;
    array_dyn_t<array_dyn_t<buffer_ref_t>> vertex_refs;
    array_dyn_t<array_local_t<buffer_ref_t, 1>> index_refs;
    array_dyn_t<uint32_t> part_flags;
    uint32_t instance_flags = 0;
    // Skinning matrices (bone matrix times inverse bind matrix), skinned instances only.
    array_dyn_t<mat4_t> bone_matrices;
    // The posed bone matrices of the last evaluation (parents feed their children).
    array_dyn_t<mat4_t> bone_poses;
    array_dyn_t<anim_state_t> anims;
    list_dyn_t<uint32_t> active;

  protected:
    bool setup_copy() override;

  public:
    // The stream pointer of a table for a piece; 0 when the table or the entry is absent.
    uintptr_t table_entry(model_stream_table_t table, uint32_t piece) const;

  private:
    void mark_pose_changed();
    anim_state_t& state_at(uint32_t i);

    // The private streams of a skinned instance, per piece.
    struct skin_copy_t {
        vec3_t* positions = nullptr;
        vec3_t* normals = nullptr;
        vec4_t* tangents = nullptr;
    };
    array_dyn_t<skin_copy_t> skin_copies;
    bool holds_vertex_buffer = false;
    bool holds_index_buffer = false;
};

// The factory classes of instances and templates (model_desc_u's factory) and the unit types
// "model_hookup", "model_template", "model_inst" and "model_duplicate": phase 0 registers
// them, phase 1 removes them. True.
bool model_classes_apply(int32_t phase);

} // namespace kelvo
