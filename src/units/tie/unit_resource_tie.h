// The handler of resource-tie attributes (type codes 51 and 52).
//
// The data layer does not know the resource manager: destroying, copying, checking, reading and
// writing tie attributes, and turning paths into resources for the SII reader and back for the
// writer, go through the one installed handler. In every operation the attribute's offset
// locates the tie (51) or the tie array (52) inside the unit.
//
// Who installs what: the kernel's core start-up installs the default handler, which refuses
// every operation with a fatal assertion (`is_resource_unit` and `reclaim_resource` of null
// aside), and its shut-down deletes it; the render core installs the working handler
// (`resource_unit_tie_t`) while it runs and puts the default back when it stops. Units with tie
// attributes are therefore loaded, copied and destroyed only while the render core is up.
#pragma once

#include "k3core/collections/arrays/arrays_base_impl.h"
#include "k3core/strings/strings_mutable_impl.h"
#include "units/unit_base.h"

#include <cstdint>

namespace kelvo {

class unit_resource_tie_t {
  public:
    unit_resource_tie_t() = default;
    unit_resource_tie_t(const unit_resource_tie_t&) = delete;
    unit_resource_tie_t& operator=(const unit_resource_tie_t&) = delete;
    // Uninstalls the handler when it is the installed one.
    virtual ~unit_resource_tie_t();

    // out = the resource's path (unit must not be null).
    virtual bool get_resource_name(mstring_t& out, const unit_base_t* unit);
    // Whether unit may be held by a tie; null always may.
    virtual bool is_resource_unit(const unit_base_t* unit);
    virtual void destroy_scalar(unit_base_t* unit, const unit_attribute_t* attribute);
    virtual void destroy_array(unit_base_t* unit, const unit_attribute_t* attribute);
    virtual bool clone_scalar(const unit_base_t* source, const unit_attribute_t* attribute,
                              unit_base_t* target);
    virtual bool clone_array(const unit_base_t* source, const unit_attribute_t* attribute,
                             unit_base_t* target);
    // The resource of path, without a reference of its own: the caller stores it in a tie or
    // hands it back through reclaim_resource. Null when there is none.
    virtual unit_base_t* obtain_resource(const string& path, unit_base_t* unit,
                                         const unit_attribute_t* attribute);
    // Gives back an obtained resource that was not stored (null: nothing).
    virtual void reclaim_resource(unit_base_t* resource, unit_base_t* unit,
                                  const unit_attribute_t* attribute);
    // index 0xFFFFFFFF: the last element.
    virtual bool remove_value(unit_base_t* unit, const unit_attribute_t* attribute, uint32_t index);
    virtual bool get_size(const unit_base_t* unit, const unit_attribute_t* attribute,
                          uint32_t& out);
    virtual bool request_capacity(unit_base_t* unit, const unit_attribute_t* attribute, uint32_t n);
    virtual bool get_value_scalar(const unit_base_t* unit, const unit_attribute_t* attribute,
                                  unit_base_t*& out);
    virtual bool get_value_element(const unit_base_t* unit, const unit_attribute_t* attribute,
                                   uint32_t index, unit_base_t*& out);
    virtual bool get_value_array(const unit_base_t* unit, const unit_attribute_t* attribute,
                                 array_t<unit_base_t*>& out);
    virtual bool set_value_scalar(unit_base_t* unit, const unit_attribute_t* attribute,
                                  unit_base_t* value);
    virtual bool set_value_element(unit_base_t* unit, const unit_attribute_t* attribute,
                                   uint32_t index, unit_base_t* value);
    // Inserts a tie after element index (0xFFFFFFFF: at the end).
    virtual bool append_value(unit_base_t* unit, const unit_attribute_t* attribute, uint32_t index,
                              unit_base_t* value);
    // Inserts a tie before element index.
    virtual bool prepend_value(unit_base_t* unit, const unit_attribute_t* attribute, uint32_t index,
                               unit_base_t* value);

    // Deletes the installed handler (if any) and installs a new default one; when that cannot
    // be allocated none is installed.
    static void install_default();
};

// The working handler: ties count on the resource manager's items.
class resource_unit_tie_t : public unit_resource_tie_t {
  public:
    bool get_resource_name(mstring_t& out, const unit_base_t* unit) override;
    bool is_resource_unit(const unit_base_t* unit) override;
    void destroy_scalar(unit_base_t* unit, const unit_attribute_t* attribute) override;
    void destroy_array(unit_base_t* unit, const unit_attribute_t* attribute) override;
    bool clone_scalar(const unit_base_t* source, const unit_attribute_t* attribute,
                      unit_base_t* target) override;
    bool clone_array(const unit_base_t* source, const unit_attribute_t* attribute,
                     unit_base_t* target) override;
    // The domain's loader when it names one, else the resource manager's named item (mode 1,
    // any class, no flags) and its unit.
    unit_base_t* obtain_resource(const string& path, unit_base_t* unit,
                                 const unit_attribute_t* attribute) override;
    // References the resource's item once and drops it again, so that an item nobody else
    // holds goes by its release rule.
    void reclaim_resource(unit_base_t* resource, unit_base_t* unit,
                          const unit_attribute_t* attribute) override;
    bool remove_value(unit_base_t* unit, const unit_attribute_t* attribute,
                      uint32_t index) override;
    bool get_size(const unit_base_t* unit, const unit_attribute_t* attribute,
                  uint32_t& out) override;
    // True whatever the array answered.
    bool request_capacity(unit_base_t* unit, const unit_attribute_t* attribute,
                          uint32_t n) override;
    bool get_value_scalar(const unit_base_t* unit, const unit_attribute_t* attribute,
                          unit_base_t*& out) override;
    bool get_value_element(const unit_base_t* unit, const unit_attribute_t* attribute,
                           uint32_t index, unit_base_t*& out) override;
    bool get_value_array(const unit_base_t* unit, const unit_attribute_t* attribute,
                         array_t<unit_base_t*>& out) override;
    bool set_value_scalar(unit_base_t* unit, const unit_attribute_t* attribute,
                          unit_base_t* value) override;
    bool set_value_element(unit_base_t* unit, const unit_attribute_t* attribute, uint32_t index,
                           unit_base_t* value) override;
    bool append_value(unit_base_t* unit, const unit_attribute_t* attribute, uint32_t index,
                      unit_base_t* value) override;
    bool prepend_value(unit_base_t* unit, const unit_attribute_t* attribute, uint32_t index,
                       unit_base_t* value) override;

    // Deletes the installed handler (if any) and installs a new working one; when that cannot
    // be allocated none is installed.
    static void install();
};

// The installed handler; null when there is none.
unit_resource_tie_t* unit_resource_tie();

// The core services' steps: install the default handler / delete the installed one.
void unit_resource_tie_install_default();
void unit_resource_tie_delete();

} // namespace kelvo
