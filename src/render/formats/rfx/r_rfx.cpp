#include "render/formats/rfx/r_rfx.h"

#include "kernel/mm/c_item.h"
#include "kernel/resource/resource.h"

namespace kelvo {

const unit_attribute_t rfx_u::attributes[] = {
    {&rfx_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t rfx_u::descriptor = unit_describe(
    "rfx", "rfx_u", &unit_create<rfx_u>, &resource_unit_u::descriptor, rfx_u::attributes);

const unit_descriptor_t* rfx_u::get_descriptor() const {
    return &descriptor;
}

bool rfx_u::load() {
    if (!item)
        return false;
    // The parse allocates nothing from the pool, so the text stays where it was read.
    const void* text = ld_load_file(item);
    if (!text)
        return false;
    if (rfx_parse(info, static_cast<const char*>(text), item->size, item->name()))
        return true;
    resource_unit_u::unload(); // a description that does not parse is not kept
    return false;
}

const rfx_info_t* rfx_info_of(c_item_t* item) {
    rfx_u* unit = render_unit_of<rfx_u>(item);
    return unit ? &unit->info : nullptr;
}

} // namespace kelvo
