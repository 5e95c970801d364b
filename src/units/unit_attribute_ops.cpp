/*
 * Keeps one shared pointer to replacement attribute operations; it starts null, which selects the
 * real ones.
 */
#include "units/unit_attribute_ops.h"

namespace kelvo {
namespace {

const unit_attribute_ops_t* installed_ops;

} // namespace

void unit_attribute_ops_install(const unit_attribute_ops_t* ops) {
    installed_ops = ops;
}

const unit_attribute_ops_t* unit_attribute_ops_installed() {
    return installed_ops;
}

} // namespace kelvo
