// Model instances on the draw-path fixture (graphics front, queues, effects, recording
// context): the model classes registered, model files written by the model writer and
// materials that exist, so that looks tie real material items.
#pragma once

#include "../../tools/modelwrite.h"
#include "kernel/sys_messages.h"
#include "models/model_duplicate.h"
#include "models/model_inst.h"
#include "render/r_draw_fixture.h"
#include "units/tie/unit_resource_tie.h"

#include <string>
#include <vector>

namespace kelvo {

class model_inst_fixture : public draw_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(draw_fixture::SetUp());
        resource_unit_tie_t::install();
        model_classes_apply(0);
        model_forget_refusals();
        effect = effect_from(effect_text("dry", 0, "arb2", 1));
        ASSERT_NE(effect, nullptr);
        for (const char* path : {"/material/a.mat", "/material/c.mat", "/m/b.mat", "/m/sub/d.mat"})
            write_file(path, "material : \"e0\" {\n}\n");
    }
    void TearDown() override {
        for (unit_base_t* unit : made)
            unit->release_ref();
        made.clear();
        unit_flush_deferred_destroy();
        model_classes_apply(1);
        draw_fixture::TearDown();
        unit_resource_tie_delete();
    }

    // The model "/m/d" from a geometry and a descriptor.
    model_desc_u* model(const model_write::geometry_t& g, const model_write::descriptor_t& d) {
        write_file("/m/d.kmg", model_write::write_geometry(g));
        write_file("/m/d.kmd", model_write::write_descriptor(d));
        return get_model_desc_resource("/m/d.kmd");
    }
    // Held by the fixture until its end (or given back with drop).
    template <typename T>
    T* hold(unit_base_t* unit) {
        if (unit) {
            unit->add_ref();
            made.push_back(unit);
        }
        return static_cast<T*>(unit);
    }
    void drop(unit_base_t* unit) {
        std::erase(made, unit);
        unit->destroy();
        unit->release_ref();
        unit_flush_deferred_destroy();
    }
    // Drops unit and every model resource nobody holds, so that new files are read.
    void forget_model(unit_base_t* unit) {
        drop(unit);
        mm_flush_unused(nullptr);
        unit_flush_deferred_destroy();
        model_forget_refusals();
    }
    std::vector<std::string> errors() const { return messages.texts(MSG_ERROR); }

    effect_u* effect = nullptr; // "e0", the effect of every material
    std::vector<unit_base_t*> made;
    captured_messages_t messages;
};

} // namespace kelvo
