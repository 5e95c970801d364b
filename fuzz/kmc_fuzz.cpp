// ".kmc" collision files through the resource manager, walked with a visitor that reads every
// value handed to it.
#include "model_fuzz.h"

namespace {

struct reading_visitor_t : kelvo::collision_visitor_t {
    using vec3_t = kelvo::vec3_t;
    using quat_t = kelvo::quat_t;
    bool box(const uint32_t* e, uint32_t m, float s, const vec3_t* c, const quat_t* o,
             const vec3_t* d) override {
        sum += float(e[1] + m) + s + c->z + o->z + d->z;
        return true;
    }
    bool capsule(const uint32_t* e, uint32_t m, float s, const vec3_t* c, const quat_t* o, float r,
                 float l) override {
        sum += float(e[1] + m) + s + c->z + o->z + r + l;
        return true;
    }
    bool sphere(const uint32_t* e, uint32_t m, float s, const vec3_t* c, float r) override {
        sum += float(e[1] + m) + s + c->z + r;
        return true;
    }
    bool plane(const uint32_t* e, uint32_t m, float s, const kelvo::vec4_t* p) override {
        sum += float(e[1] + m) + s + p->w;
        return false;
    }
    bool mesh(uint32_t m, float s, uint32_t vertex_count, uint32_t index_count, const vec3_t* v,
              const uint16_t* i) override {
        for (uint32_t k = 0; k < index_count; ++k)
            sum += v[i[k]].x;
        if (vertex_count)
            sum += v[vertex_count - 1].z;
        sum += float(m) + s;
        return true;
    }
    float sum = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kelvo_fuzz::start_models();
    if (kelvo::model_coll_u* coll = kelvo::get_model_coll_resource(
            kelvo_fuzz::serve_input("/model/input.kmc", data, size))) {
        reading_visitor_t visitor;
        coll->visit_primitives(visitor);
        volatile float sum = visitor.sum + float(coll->get_material(0));
        (void)sum;
    }
    kelvo_fuzz::flush_resources();
    return 0;
}
