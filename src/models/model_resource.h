// What the four model resource classes share: the getters that load them by path, the module
// hooks their items hold while attached, the memory of a refused file and the malformed-file
// message.
//
// Model files are not chosen by extension: the caller names the class (a getter, or the target
// class of a resource-tie attribute), so no loader is registered for them.
#pragma once

#include "k3core/strings/string.h"
#include "kernel/mm/resource_unit.h"
#include "units/unit_structs.h"

namespace kelvo {

class model_geom_u;
class model_desc_u;
class model_coll_u;
class model_anim_u;

// The resource of path as the class named, loaded now (lookup mode 3, no flags, no reference
// kept for the caller); null when it cannot be had.
model_geom_u* get_model_geom_resource(const string& path);
model_desc_u* get_model_desc_resource(const string& path);
model_coll_u* get_model_coll_resource(const string& path);
model_anim_u* get_model_anim_resource(const string& path);

// The same getters in the form resource-tie attributes call them, and the tie domains that name
// them (not null-refusing).
unit_base_t* model_geom_tie_loader(const string& path);
unit_base_t* model_desc_tie_loader(const string& path);
unit_base_t* model_coll_tie_loader(const string& path);
unit_base_t* model_anim_tie_loader(const string& path);
extern const unit_tie_domain_t MODEL_GEOM_TIE_DOMAIN;
extern const unit_tie_domain_t MODEL_DESC_TIE_DOMAIN;
extern const unit_tie_domain_t MODEL_COLL_TIE_DOMAIN;
extern const unit_tie_domain_t MODEL_ANIM_TIE_DOMAIN;

// Model files refused by a load (missing, unreadable or malformed) are remembered by class and
// path with the file's size and modification time: while the file stays the same, later loads
// of it fail at once, so a bad file named by many references is read and reported once. A file
// that changed is read again; one that loads is forgotten. This forgets every refusal (for
// callers that rewrite files faster than their modification times change).
void model_forget_refusals();

// The hooks of the module that defines the model classes: every model resource attached to an
// item calls hold once, and release when it is detached, so that the module stays loaded while
// such resources exist. The module installs them at its start and removes them (null) at its
// stop; without hooks nothing is called.
struct model_module_hooks_t {
    void (*hold)();
    void (*release)();
};
void model_set_module_hooks(const model_module_hooks_t* hooks);

} // namespace kelvo
