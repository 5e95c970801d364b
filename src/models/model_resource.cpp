/*
 * Loads the four kinds of model resource by path and does the work their classes share while
 * loading and while attached to an item. The typed getters go through one template, and the tie
 * loaders and tie domains wrap them for attributes that name a resource. Two pieces of state span
 * the calls: the installed module hooks, and a map of refused files keyed by class and path. A
 * versioned load reads the file, checks its version and then its layout, and unloads the unit when
 * either check fails.
 */
#include "models/model_resource.h"

#include "kernel/mm/c_item.h"
#include "kernel/msg.h"
#include "kernel/resource/resource.h"
#include "models/model_anim.h"
#include "models/model_coll.h"
#include "models/model_desc.h"
#include "models/model_geom.h"
#include "models/model_local.h"
#include "ufs/ufs.h"

#include <map>
#include <string>
#include <utility>

namespace kelvo {
namespace {

// Only the pointer is kept, so the hook table must outlive its installation, until null or another
// table is set.
const model_module_hooks_t* module_hooks = nullptr;

// The refused files by class and path (model_forget_refusals).
using refusal_key_t = std::pair<const unit_descriptor_t*, std::string>;
// The descriptor is part of the key because the caller chooses the class: a path refused as a
// geometry may still load as a descriptor.
std::map<refusal_key_t, model_file_state_t> refusals;

// The downcast relies on the lookup being made with T's own descriptor.
template <typename T>
T* get_model_resource(const string& path) {
    c_item_t* item = mm_get_resource(MM_GET_LOADED, path, &T::descriptor, 0);
    return item ? static_cast<T*>(item->unit.get()) : nullptr;
}

} // namespace

model_geom_u* get_model_geom_resource(const string& path) {
    return get_model_resource<model_geom_u>(path);
}
model_desc_u* get_model_desc_resource(const string& path) {
    return get_model_resource<model_desc_u>(path);
}
model_coll_u* get_model_coll_resource(const string& path) {
    return get_model_resource<model_coll_u>(path);
}
model_anim_u* get_model_anim_resource(const string& path) {
    return get_model_resource<model_anim_u>(path);
}

unit_base_t* model_geom_tie_loader(const string& path) {
    return get_model_geom_resource(path);
}
unit_base_t* model_desc_tie_loader(const string& path) {
    return get_model_desc_resource(path);
}
unit_base_t* model_coll_tie_loader(const string& path) {
    return get_model_coll_resource(path);
}
unit_base_t* model_anim_tie_loader(const string& path) {
    return get_model_anim_resource(path);
}

// The header's extern declarations give these const objects external linkage; without them they
// would be local to this file.
const unit_tie_domain_t MODEL_GEOM_TIE_DOMAIN = {&model_geom_u::descriptor, false,
                                                 &model_geom_tie_loader};
const unit_tie_domain_t MODEL_DESC_TIE_DOMAIN = {&model_desc_u::descriptor, false,
                                                 &model_desc_tie_loader};
const unit_tie_domain_t MODEL_COLL_TIE_DOMAIN = {&model_coll_u::descriptor, false,
                                                 &model_coll_tie_loader};
const unit_tie_domain_t MODEL_ANIM_TIE_DOMAIN = {&model_anim_u::descriptor, false,
                                                 &model_anim_tie_loader};

void model_set_module_hooks(const model_module_hooks_t* hooks) {
    module_hooks = hooks;
}

// The size is zeroed first, so a caller that ignores a null result still sees zero bytes. The
// pointer belongs to the item.
const uint8_t* model_resident_data(const resource_unit_u* unit, uint32_t* size) {
    if (size)
        *size = 0;
    if (!unit->item || !unit->item->make_valid() || !unit->item->data)
        return nullptr;
    if (size)
        *size = unit->item->size;
    return static_cast<const uint8_t*>(unit->item->data);
}

// The qualified call bypasses virtual dispatch, so an override of attach_item can call this
// without recursing. held records whether hold really ran, which keeps a unit attached before the
// hooks existed from releasing a hold it never took.
void model_attach(resource_unit_u* unit, c_item_t* target, bool& held) {
    unit->resource_unit_u::attach_item(target);
    if (module_hooks && module_hooks->hold) {
        module_hooks->hold();
        held = true;
    }
}

void model_detach(resource_unit_u* unit, bool& held) {
    // The hooks may have gone since (a model held past the module's stop).
    if (held && module_hooks && module_hooks->release)
        module_hooks->release();
    held = false;
    unit->resource_unit_u::detach_item();
}

model_file_state_t model_file_state(const resource_unit_u* unit) {
    model_file_state_t state;
    fs_stat_t st{};
    fs_device_t* device = fs_get_device(FS_DEVICE_UFS);
    if (unit->item && device && device->stat(string(unit->item->name()), &st)) {
        state.found = true;
        state.time = st.time;
        state.size = st.size;
    }
    return state;
}

bool model_refused_unchanged(const resource_unit_u* unit, const model_file_state_t& state) {
    if (!unit->item)
        return false;
    const auto found = refusals.find({unit->get_descriptor(), unit->item->name()});
    return found != refusals.end() && found->second.found == state.found &&
           found->second.time == state.time && found->second.size == state.size;
}

// state should describe the file as it was read: if it were taken after a rewrite, the new
// contents would count as already refused.
void model_remember_load(const resource_unit_u* unit, const model_file_state_t& state,
                         bool loaded) {
    if (!unit->item)
        return;
    const refusal_key_t key = {unit->get_descriptor(), unit->item->name()};
    if (loaded)
        refusals.erase(key);
    else
        refusals[key] = state;
}

void model_forget_refusals() {
    refusals.clear();
}

bool model_read_file(resource_unit_u* unit) {
    return unit->item && ld_load_file(unit->item) != nullptr;
}

// fits runs only once header_size bytes are known to be there, so it may read the header without
// checking.
bool model_load_versioned(resource_unit_u* unit, const char* kind, uint32_t version,
                          uint32_t header_size, bool (*fits)(const uint8_t* data, uint64_t size)) {
    return model_load_once(unit, [&] {
        if (!model_read_file(unit))
            return false;
        const c_item_t* item = unit->item;
        const auto* data = static_cast<const uint8_t*>(item->data);
        // The version is the first four bytes, so anything shorter cannot even be asked for it.
        if (!data || item->size < 4)
            return model_refuse_malformed(unit, kind);
        const uint32_t found = model_read_u32(data, 0);
        // Tested before the header size, so a file of another version with a shorter header is
        // reported by its version. With a header_size of 64, a 40-byte file gives the version
        // message when its version differs and the malformed one when it matches.
        if (found != version) {
            msg_error("[model] Model %s '%s' has incorrect file version %u - expected version %u",
                      kind, item->name(), found, version);
            unit->unload();
            return false;
        }
        if (item->size < header_size || !fits(data, item->size))
            return model_refuse_malformed(unit, kind);
        return true;
    });
}

// The name is printed before the unload, and the unit must have an item. The constant false lets a
// loader return this call directly.
bool model_refuse_malformed(resource_unit_u* unit, const char* kind) {
    msg_error("[model] Model %s '%s' is malformed.", kind, unit->item->name());
    unit->unload();
    return false;
}

} // namespace kelvo
