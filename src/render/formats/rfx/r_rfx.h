// Effect files: a ".rfx" file names the effect class that implements an effect, a flags word for
// that class and one technique per render path, each an ordered list of passes naming the pass
// class and the pass's render-state, texture-state, vertex and fragment program files. The
// file is loaded as an `rfx_u` (type name "rfx"): the whole file is read into the item and
// parsed into the unit's `rfx_info_t`. Messages under "[rfx]".
#pragma once

#include "render/front/r_module_hold.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kelvo {

class c_item_t;

// Longest kept string of the file (longer ones are cut).
inline constexpr uint32_t RFX_STRING_MAX = 255;

struct rfx_pass_t {
    std::string cls; // the pass class selector handed to the effect's create_pass
    std::string state_setup;
    std::string texture_setup;
    std::string vertex_setup;
    std::string fragment_setup;
};

struct rfx_technique_t {
    uint32_t path = 0; // gfx_path_t of its predicate; 0 when no predicate named one yet
    std::vector<rfx_pass_t> passes;
};

struct rfx_info_t {
    std::string cls; // the effect class's unit type name
    uint32_t flags = 0;
    std::vector<rfx_technique_t> techniques;
};

// Empties info and parses length bytes of text into it; file names the text in messages. False
// at the first error (logged), with info keeping what was built before it.
bool rfx_parse(rfx_info_t& info, const char* text, uint32_t length, const char* file);

// "rfx": holds the render module's guard while attached.
class rfx_u : public render_resource_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];

    explicit rfx_u(unit_system_t* system) : render_resource_u(system) {}
    const unit_descriptor_t* get_descriptor() const override;

    // Reads the whole file into the item, then parses it; false when either fails.
    bool load() override;

    rfx_info_t info;
};

// The description of an effect-file item, loading it first; null for a null item, an item of
// another class or one that cannot be loaded.
const rfx_info_t* rfx_info_of(c_item_t* item);

} // namespace kelvo
