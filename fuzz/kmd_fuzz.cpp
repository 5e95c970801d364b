// ".kmd" descriptor files through the resource manager: lookups, material cells and part
// attributes of every variant read, then instanced on a fixed geometry with each look and
// variant.
#include "model_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::start_models();
    if (kelvo::model_desc_u* desc = kelvo::get_model_desc_resource(
            kelvo_fuzz::serve_input("/model/input.kmd", data, size))) {
        kelvo::string_local_t<256> text;
        desc->find_look("clean");
        for (uint32_t look = 0; look < desc->get_look_count() && look < 64; ++look)
            for (uint32_t m = 0; m < desc->get_material_count() && m < 64; ++m)
                desc->get_material_name(text, look, m);
        for (uint32_t part = 0; part < desc->get_part_count() && part < 64; ++part)
            for (uint32_t v = 0; v < desc->get_variant_count() && v < 64; ++v) {
                uint32_t value;
                desc->get_part_attribute_value("visible", value, v, part);
                desc->get_part_attribute_string(text, "surface", v, part);
            }
        // Instanced on a geometry of two parts of one piece each, of materials 0 and 1, as a
        // saved unit naming that geometry does.
        desc->geometry = kelvo_fuzz::two_part_geometry();
        volatile float sum = kelvo_fuzz::instance_model(*desc);
        (void)sum;
        kelvo::owner_ptr_t<kelvo::unit_base_t> made;
        made = desc->create_instance_names("clean", "open", true);
        made = desc->create_template_default();
    }
    kelvo_fuzz::flush_resources();
    return 0;
}
