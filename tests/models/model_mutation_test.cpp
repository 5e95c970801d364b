// Seeded mutations of valid model files through the resource manager: cuts, bit flips,
// inserted bytes and 32-bit words overwritten with huge counts, zeros and sizes. Each case
// gives an error or a model whose every accessor stays inside the data - never a crash, a hang
// or a sanitizer report.
#include "models/model_fixture.h"

#include "k3core/strings/strings_local.h"
#include "support/byte_mutations.h"

#include <random>

namespace kelvo {
namespace {

// Each of the four tests runs this many cases from its own fixed seed, so a failure comes back at
// the same case number on every run.
constexpr int CASES = 1500;

// One engine serves all calls, so the bytes of case i depend on every call before it. To reproduce
// a late case, run the loop from its start with the same seed.
class mutate_t {
  public:
    explicit mutate_t(uint32_t seed) : random(seed) {}

    // The extra kinds overwrite a word of the tables with a huge count, zero or a size.
    std::string operator()(const std::string& s) {
        return mutate_bytes(random, s, 2, [this](std::string& m, size_t at) {
            const uint32_t words[] = {0,
                                      1,
                                      0xFFFFFFFF,
                                      0x7FFFFFFF,
                                      0x10000000,
                                      uint32_t(m.size()),
                                      uint32_t(m.size() - 1),
                                      uint32_t(random())};
            // The modulus has to match the number of entries in words: a smaller one leaves the
            // last entries unused, a larger one reads past the array.
            const uint32_t w = words[random() % 8];
            // Rounds the offset down to a multiple of 4, so that a whole aligned word is replaced:
            // at 14 gives 12 and overwrites bytes 12 to 15.
            const size_t word = (at & ~size_t(3));
            // A word cut off by the end is left alone: with 10 bytes and at 9, word is 8 and 8 + 4
            // exceeds 10.
            if (word + 4 <= m.size())
                memcpy(m.data() + word, &w, 4);
        });
    }

  private:
    std::mt19937 random;
};

class ModelMutationTest : public model_fixture {};

// Keeps the sums of the reads.
volatile float read_sink;

// Reads everything a loaded geometry offers, as the instance and skinning code will.
uint64_t read_geometry(model_geom_u* geom) {
    // Floats are added as comparisons, 0 or 1. Mutated data can hold NaN or huge values, and
    // converting those to an integer is undefined.
    uint64_t sum = 0;
    const model_geom_header_t* h = geom->header();
    sum += geom->get_bounding_sphere(-1).radius != 0;
    for (uint32_t part = 0; part < h->part_count; ++part) {
        uint32_t count, first;
        // The range is used without a check against the piece table, so a loader that lets a bad
        // range through shows up here as a read out of bounds.
        geom->get_part_pieces(part, &count, &first);
        for (uint32_t p = first; p < first + count; ++p) {
            const model_piece_t* piece = geom->get_piece(p);
            sum += geom->get_bounding_sphere(int32_t(p)).radius != 0;
            for (uint32_t v = 0; v < piece->vertex_count; ++v)
                sum += uint64_t(geom->get_piece_positions(p)[v].x != 0) +
                       uint64_t(geom->get_piece_normals(p)[v].y != 0);
            // Tangents may be absent, unlike positions and normals. The last one is enough to
            // touch the end of the array; without vertices, the index vertex_count - 1 would wrap
            // around.
            const vec4_t* t = geom->get_piece_tangents(p);
            if (t && piece->vertex_count)
                sum += uint64_t(t[piece->vertex_count - 1].w != 0);
            if (const uint16_t* sets = geom->get_piece_weight_sets(p))
                for (uint32_t v = 0; v < piece->vertex_count; ++v) {
                    // A vertex names a set, and set s starts at entry s * weights_per_set: with 4
                    // weights per set, set 2 covers entries 8 to 11.
                    const uint32_t s = sets[v];
                    for (uint32_t k = 0; k < piece->weights_per_set; ++k) {
                        // A zero weight ends the set, so the bone indices behind it are not
                        // followed and need not be valid.
                        if (geom->get_piece_weights(p)[s * piece->weights_per_set + k] == 0)
                            break;
                        sum += geom->get_bones()[geom->get_piece_bone_indices(
                                                     p)[s * piece->weights_per_set + k]]
                                   .parent;
                    }
                }
        }
    }
    for (uint32_t l = 0; l < h->locator_count; ++l)
        sum += geom->get_locator_name(l).length() + (geom->get_locator_transform(l).scale != 0);
    for (uint32_t b = 0; b < h->bone_count; ++b)
        sum += geom->get_bones()[b].parent;
    return sum;
}

TEST_F(ModelMutationTest, Geometry) {
    const std::string valid = model_write::write_geometry(sample_geometry());
    mutate_t mutate(45);
    uint32_t loaded = 0;
    for (int i = 0; i < CASES; ++i) {
        write_file("/m/g.kmg", mutate(valid));
        // A refused file gives null, which is as good a result as a loaded one.
        if (model_geom_u* geom = get_model_geom_resource("/m/g.kmg")) {
            ++loaded;
            read_geometry(geom);
        }
        // Every round writes to the same path. A resource kept from this round could be returned
        // by the next one in place of the new bytes.
        forget();
    }
    // If every mutant were refused, the reads above would never run and the test would prove
    // nothing.
    EXPECT_GT(loaded, 0u);
}

TEST_F(ModelMutationTest, DescriptorWithItsGeometry) {
    // The geometry is written once and stays valid; only the descriptor is mutated.
    write_file("/m/d.kmg", model_write::write_geometry(sample_geometry()));
    const std::string valid = model_write::write_descriptor(sample_descriptor());
    mutate_t mutate(46);
    uint32_t loaded = 0;
    for (int i = 0; i < CASES; ++i) {
        write_file("/m/d.kmd", mutate(valid));
        if (model_desc_u* desc = get_model_desc_resource("/m/d.kmd")) {
            ++loaded;
            desc->ensure_geometry();
            string_local_t<256> text;
            for (uint32_t look = 0; look < desc->get_look_count(); ++look) {
                desc->get_look_token(look);
                // The cap bounds the work when a mutated descriptor loads with a very large count.
                for (uint32_t m = 0; m < desc->get_material_count() && m < 64; ++m)
                    desc->get_material_name(text, look, m);
            }
            for (uint32_t part = 0; part < desc->get_part_count() && part < 64; ++part)
                for (uint32_t v = 0; v < desc->get_variant_count() && v < 64; ++v) {
                    // Stays unset if a lookup finds nothing, so it must not be read; only the
                    // lookups themselves are exercised.
                    uint32_t value;
                    desc->get_part_attribute_value("visible", value, v, part);
                    desc->get_part_attribute_value("weight", value, v, part);
                    desc->get_part_attribute_string(text, "surface", v, part);
                }
            desc->create_instance_names("clean", "open", true);
        }
        forget();
    }
    EXPECT_GT(loaded, 0u);
}

// Each callback makes its result depend on values read through its pointers, so a bad address is
// noticed during the visit.
struct null_visitor_t : collision_visitor_t {
    bool box(const uint32_t* e, uint32_t, float, const vec3_t* c, const quat_t* o,
             const vec3_t* s) override {
        return e[1] + c->x + o->z + s->z != 12345;
    }
    bool capsule(const uint32_t* e, uint32_t, float, const vec3_t* c, const quat_t* o, float,
                 float) override {
        return e[1] + c->z + o->z != 12345;
    }
    bool sphere(const uint32_t* e, uint32_t, float, const vec3_t* c, float) override {
        return e[1] + c->z != 12345;
    }
    bool plane(const uint32_t* e, uint32_t, float, const vec4_t* p) override {
        return e[1] + p->w != 12345;
    }
    bool mesh(uint32_t, float, uint32_t vertex_count, uint32_t index_count, const vec3_t* v,
              const uint16_t* i) override {
        float sum = 0;
        // Follows every index to its vertex, so an index beyond the vertex array is caught here.
        for (uint32_t k = 0; k < index_count; ++k)
            sum += v[i[k]].x;
        // The count is tested first because vertex_count - 1 would wrap for an empty mesh. The
        // last vertex is read on its own, as the indices need not reach it.
        return vertex_count == 0 || sum + v[vertex_count - 1].z != 12345;
    }
};

TEST_F(ModelMutationTest, Collision) {
    model_write::collision_t c;
    c.materials = {1, 2};
    for (uint32_t kind = 1; kind <= 7; ++kind) {
        model_write::primitive_t p;
        // The loop yields kinds 1, 2, 3, 4, 5, 7 and 7: kind 6 is never written. The two of kind 7
        // differ in material, 0 and then 1.
        p.kind = kind == 6 ? 7 : kind;
        p.material = kind % 2;
        c.primitives.push_back(p);
    }
    c.meshes = {{{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 2}}};
    const std::string valid = model_write::write_collision(c);
    mutate_t mutate(47);
    uint32_t loaded = 0;
    for (int i = 0; i < CASES; ++i) {
        write_file("/m/c.kmc", mutate(valid));
        if (model_coll_u* coll = get_model_coll_resource("/m/c.kmc")) {
            ++loaded;
            null_visitor_t visitor;
            coll->visit_primitives(visitor);
            // The bound includes the count itself, so get_material is also asked for one index
            // past the end: 0, 1 and 2 for two materials.
            for (uint32_t m = 0; m <= coll->get_material_count() && m < 64; ++m)
                coll->get_material(m);
        }
        forget();
    }
    EXPECT_GT(loaded, 0u);
}

TEST_F(ModelMutationTest, Animation) {
    model_write::animation_t a;
    a.durations = {0.5f, 0.5f, 0.5f};
    a.track_bones = {0, 1};
    // One key per track for each duration: 3 * 2 = 6. The root arrays below hold one entry per
    // duration.
    a.keys.assign(6, model_key_t{{1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0}, {1, 1, 1}});
    a.root_translations.assign(3, vec3_t{1, 0, 0});
    a.root_rotations.assign(3, quat_t{1, 0, 0, 0});
    const std::string valid = model_write::write_animation(a);
    mutate_t mutate(48);
    uint32_t loaded = 0;
    for (int i = 0; i < CASES; ++i) {
        write_file("/m/a.kma", mutate(valid));
        if (model_anim_u* anim = get_model_anim_resource("/m/a.kma")) {
            ++loaded;
            // A loaded animation has a key; it may have no tracks.
            const uint32_t n = anim->get_key_count(), b = anim->get_track_count();
            ASSERT_GE(n, 1u);
            float sum = anim->get_key_durations()[n - 1];
            if (const vec3_t* t = anim->get_root_translations())
                sum += t[n - 1].x;
            if (const quat_t* r = anim->get_root_rotations())
                sum += r[n - 1].w;
            // Works out the expected answer of fits_bones separately: every track's bone must be
            // below 2, and an animation without tracks fits.
            bool fits = true;
            if (b) {
                // The last key of the table, index 3 * 2 - 1 = 5 in the valid file. Without tracks
                // the product is 0 and the index would wrap, hence the test of b.
                sum += anim->get_keys()[n * b - 1].scale.x;
                for (uint32_t j = 0; j < b; ++j)
                    fits = fits && anim->get_track_bones()[j] < 2;
            }
            // A store to a volatile cannot be optimised away, so the reads that feed the sum stay
            // too.
            read_sink = sum;
            EXPECT_EQ(anim->fits_bones(2), fits);
        }
        forget();
    }
    EXPECT_GT(loaded, 0u);
}

} // namespace
} // namespace kelvo
