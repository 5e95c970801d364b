// Materials: how a surface is drawn - the effect that draws it, the colour textures and normal
// maps the effect samples, the classic lighting colours, free colour parameters for the
// effects, a sort bias for the render queues and the surface's substance. A ".mat" file is
// loaded as a `material_u` (type name "material"); its item's data is a `material_t` allocated
// from the item's memory and owned by it. A file that cannot be opened is read from
// "/system/notfound/notfound.mat" instead. `create_material` makes empty anonymous materials for
// code that fills them in itself.
#pragma once

#include "kernel/mm/c_item.h"
#include "render/draw/r_effect.h"
#include "render/front/r_module_hold.h"
#include "units/unit_ptr.h"

#include <cstdint>

namespace kelvo {

inline constexpr uint32_t MATERIAL_TEXTURES = 8;
inline constexpr uint32_t MATERIAL_NORMAL_MAPS = 3;
inline constexpr uint32_t MATERIAL_COLORS = 12;
inline constexpr uint32_t MATERIAL_AUX_FIRST = 3; // aux[i] is color[3 + i]
inline constexpr uint32_t MATERIAL_AUX = MATERIAL_COLORS - MATERIAL_AUX_FIRST;
inline constexpr const char* MATERIAL_NOT_FOUND = "/system/notfound/notfound.mat";
// The effect of a material whose own effect cannot be had.
inline constexpr const char* MATERIAL_FALLBACK_EFFECT = "dry.void.fx";

// The material's data with the values before a file is parsed.
struct material_t {
    link_ptr_t<effect_u> effect;
    c_item_ptr_t texture[MATERIAL_TEXTURES];       // texture objects
    c_item_ptr_t normal_map[MATERIAL_NORMAL_MAPS]; // texture objects
    c_item_ptr_t specular_map;
    float ambient[4] = {1, 1, 1, 1};
    float diffuse[4] = {1, 1, 1, 1};
    float specular[4] = {0, 0, 0, 1};
    float emission[4] = {0, 0, 0, 1};
    float shininess = 100;
    // color[0] is the tint, color[1] the tint opacity, color[2] the environment factor and
    // color[3 + i] aux[i].
    float color[MATERIAL_COLORS][4] = {};
    int32_t queue_bias = 0; // sort key in the render queues
    uint8_t notfound = 0;   // text layout treats a material with this flag as missing
    int32_t substance = 0;  // index into the substance table

    // The size of texture[0]; false with "[material] get_size() failed, NULL texture item."
    // without one. Call it with the material's data fixed.
    bool get_size(uint32_t& width, uint32_t& height) const;
    // Drops the textures, the normal maps and the specular map.
    void release_textures();
};

inline constexpr uint32_t MATERIAL_ITEM_KIND = 6; // the kind word of its items

// "material": holds the render module's guard while attached.
class material_u : public render_resource_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit material_u(unit_system_t* system) : render_resource_u(system, MATERIAL_ITEM_KIND) {}
    const unit_descriptor_t* get_descriptor() const override;

    // Reads the item's file (or the not-found material's) into a new material_t; false, with
    // the data freed, when the file cannot be read or does not parse.
    bool load() override;
    // Drops the effect and the textures, then frees the data.
    void unload() override;

    // The item's data; null while it holds none.
    material_t* data() const { return item_data<material_t>(); }
};

// The data of a material item while it is loaded, without fixing it: valid only until the
// memory manager next allocates or evicts. Null for a null item, an item of another class and
// one whose data is not loaded (material_lock_t loads it).
material_t* material_peek(c_item_t* item);

// Keeps a material item's data fixed while it lives; data() is null for a null item, an item of
// another class or one whose data cannot be had.
class material_lock_t {
  public:
    explicit material_lock_t(c_item_t* item);
    material_t* data() const { return static_cast<material_t*>(guard.data); }

  private:
    c_item_guard_t guard;
};

// An anonymous material item (kept out of the LRU) whose data is a material_t with the
// defaults, with one reference for the caller; null, logged, when it cannot be had.
c_item_t* create_material();

// Parses length bytes of ".mat" text into m; path names the file for relative texture names and
// messages. False, logged, when the text does not parse.
bool material_parse(material_t& m, const char* text, uint32_t length, const char* path);

} // namespace kelvo
