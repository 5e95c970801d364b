// Texture states: which texture goes to each named sampler of an effect pass. Each line of a
// ".ts" file binds a sampler name to a colour texture or a normal map of the material being
// drawn, or to a texture object named in the file. A ".ts" file is loaded as a `t_state_u`
// (type name "t_state"), which keeps the parsed `t_state_t` in the unit itself; the item is only
// marked valid. The sampler names "normcube" and "exponent_map" bind the engine's own texture
// objects even when the file does not name them.
#pragma once

#include "kernel/mm/c_item.h"
#include "render/front/r_module_hold.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo {

inline constexpr uint32_t TSTATE_TOKEN_MAX = 63;
inline constexpr const char* TSTATE_NORMCUBE = "/system/special/normcube.tobj";
inline constexpr const char* TSTATE_EXPONENT_MAP = "/system/special/exponent.tobj";

enum : uint32_t {
    TSTATE_MATERIAL_TEXTURE = 0,   // a colour texture of the material
    TSTATE_MATERIAL_NORMALMAP = 1, // a normal map of the material
    TSTATE_OWN_TEXTURE = 2,        // a texture object of the state's own list
};

struct t_state_t {
    struct binding_t {
        std::string name; // the sampler name
        uint32_t kind;    // TSTATE_*
        uint32_t index;   // into the set of its kind
    };

    // The binding index of a sampler name (exact, case-sensitive, the first of duplicates); the
    // special names get their binding appended on first use. -1 for any other name, and when
    // the special texture object's item cannot be had.
    int32_t find_binding(const char* name);
    // The texture object bound at binding for a proto whose material is material (not
    // referenced), or null: an index beyond the material's colour textures or normal maps, a
    // material item that is no material or holds no data. A binding outside the bindings, or
    // an own texture outside the own list, is a fatal assertion. state_name names the state in
    // the message of an unknown kind.
    c_item_t* get_texture(uint32_t binding, c_item_t* material, const char* state_name) const;

    std::vector<c_item_ptr_t> textures; // the state's own texture objects, in file order
    std::vector<binding_t> bindings;    // in file order, then the special ones
};

// "t_state": holds the render module's guard while attached.
class t_state_u : public render_resource_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit t_state_u(unit_system_t* system) : render_resource_u(system) {}
    const unit_descriptor_t* get_descriptor() const override;

    // Parses the item's file into a fresh state; the item is marked valid when it parses. The
    // bindings parsed before an error stay.
    bool load() override;
    // Drops the state's own texture objects with the item, so that they are free to go in the
    // same flush; then as the base.
    void detach_item() override;

    t_state_t state;
};

// Parses length bytes of ".ts" text, appending to out; false, logged, on a syntax error.
bool t_state_parse(const char* text, uint32_t length, t_state_t& out);

// The state of a texture-state item, loading it first; null for a null item, an item of
// another class or one that cannot be loaded.
t_state_t* t_state_of(c_item_t* item);

} // namespace kelvo
