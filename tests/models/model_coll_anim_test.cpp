// The ".kmc" collision and ".kma" animation resources: the writer's files read back, the
// primitive walk with its skipped and ending records, version messages, and records or tables
// that would run the walk or an accessor off the data.
#include "models/model_fixture.h"

#include <cstring>
#include <functional>
#include <limits>

namespace kelvo {
namespace {

// Records every call as one line.
struct recording_visitor_t : collision_visitor_t {
    // The recorded line keeps only the w of the orientation, so a walk that passed wrong x, y or z
    // parts would still compare equal.
    bool box(const uint32_t* extra, uint32_t material, float surface, const vec3_t* centre,
             const quat_t* orientation, const vec3_t* sides) override {
        add("box", extra, material, surface,
            {centre->x, centre->y, centre->z, orientation->w, sides->x, sides->y, sides->z});
        return answer;
    }
    bool capsule(const uint32_t* extra, uint32_t material, float surface, const vec3_t* centre,
                 const quat_t* orientation, float radius, float length) override {
        add("capsule", extra, material, surface,
            {centre->x, centre->y, centre->z, orientation->w, radius, length});
        return answer;
    }
    bool sphere(const uint32_t* extra, uint32_t material, float surface, const vec3_t* centre,
                float radius) override {
        add("sphere", extra, material, surface, {centre->x, centre->y, centre->z, radius});
        return answer;
    }
    bool plane(const uint32_t* extra, uint32_t material, float surface,
               const vec4_t* plane) override {
        add("plane", extra, material, surface, {plane->x, plane->y, plane->z, plane->w});
        return answer;
    }
    // A mesh record brings no extra values, so the line shows 0,0. Reading the last vertex and the
    // last index, besides the two counts, shows that both arrays were located and sized correctly.
    // Both counts must be at least 1 here, as the unsigned subtraction would wrap at 0.
    bool mesh(uint32_t material, float surface, uint32_t vertex_count, uint32_t index_count,
              const vec3_t* vertices, const uint16_t* indices) override {
        const uint32_t none[2] = {0, 0};
        add("mesh", none, material, surface,
            {float(vertex_count), float(index_count), vertices[vertex_count - 1].z,
             float(indices[index_count - 1])});
        // Always true, whatever answer holds. The mesh is the last record of the sample, so a walk
        // with answer set to false can fail only if the walk remembers an earlier false instead of
        // returning the last result.
        return true;
    }
    // Builds a line of kind, extra pair, material, surface and values. Surface and values are
    // multiplied by 10 and cut to whole numbers, so one decimal place survives and the text
    // compares exactly: a radius of 1.5 becomes 15, a surface of 0.5 becomes s5.
    void add(const char* kind, const uint32_t* extra, uint32_t material, float surface,
             std::vector<float> values) {
        std::string line = std::string(kind) + " " + std::to_string(extra[0]) + "," +
                           std::to_string(extra[1]) + " m" + std::to_string(material) + " s" +
                           std::to_string(int(surface * 10));
        for (float v : values)
            line += " " + std::to_string(int(v * 10));
        lines.push_back(line);
    }
    std::vector<std::string> lines;
    // What the callbacks other than mesh return; false makes them report failure while still
    // recording their line.
    bool answer = true;
};

// One record of each of the five kinds. Tests edit this model by position (primitives[0] is the
// box, primitives[4] the mesh), and the expected lines follow the same order, so a new or moved
// record means changing both.
model_write::collision_t sample_collision() {
    using namespace model_write;
    collision_t c;
    // Primitives name a material by its index in this table, and visitors receive the value found
    // there: the box's material 1 arrives as 9, and the sphere, which leaves its index at the
    // default, gets 7.
    c.materials = {7, 9};
    primitive_t box;
    box.kind = MODEL_PRIM_BOX;
    box.material = 1;
    box.surface = 0.5f;
    box.extra[0] = 3;
    box.extra[1] = 4;
    box.centre = {1, 2, 3};
    box.sides = {4, 5, 6};
    primitive_t sphere;
    sphere.kind = MODEL_PRIM_SPHERE;
    sphere.radius = 1.5f;
    primitive_t capsule;
    capsule.kind = MODEL_PRIM_CAPSULE;
    capsule.radius = 0.2f;
    capsule.length = 2;
    primitive_t plane;
    plane.kind = MODEL_PRIM_PLANE;
    plane.plane = {0, 1, 0, -1};
    primitive_t mesh;
    mesh.kind = MODEL_PRIM_MESH;
    // Picks the second mesh, with 4 vertices and 6 indices, so its line ends in 40 60 10 30. Had
    // the walk taken the first mesh regardless, the line would end in 30 30 10 20.
    mesh.mesh = 1;
    mesh.material = 1;
    c.primitives = {box, sphere, capsule, plane, mesh};
    c.meshes = {{{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {0, 1, 2}},
                {{{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}}, {0, 1, 2, 2, 1, 3}}};
    return c;
}

// The lines the sample must produce, in record order. For the box: extra 3,4, material value 9,
// surface 0.5 as s5, centre 1 2 3 as 10 20 30, orientation w of 1 as 10, then sides 4 5 6 as 40 50
// 60.
const std::vector<std::string> SAMPLE_WALK = {
    "box 3,4 m9 s5 10 20 30 10 40 50 60", "sphere 0,0 m7 s0 0 0 0 15",
    "capsule 0,0 m7 s0 0 0 0 10 2 20", "plane 0,0 m7 s0 0 10 0 -10", "mesh 0,0 m9 s0 40 60 10 30"};

class ModelCollTest : public model_fixture {
  protected:
    // Every call rewrites the same path, so a test works with one collision file at a time.
    // Returns null when the file is refused.
    model_coll_u* load(const std::string& bytes) {
        forget();
        write_file("/m/c.kmc", bytes);
        return get_model_coll_resource("/m/c.kmc");
    }
};

TEST_F(ModelCollTest, WriterFilesWalkBackFieldByField) {
    model_coll_u* coll = load(model_write::write_collision(sample_collision()));
    ASSERT_NE(coll, nullptr) << testing::PrintToString(errors());
    EXPECT_EQ(coll->get_material_count(), 2u);
    EXPECT_EQ(coll->get_material(1), 9u);
    // Index 2 is one past the two materials; the accessor answers 0 there instead of reading
    // beyond the table.
    EXPECT_EQ(coll->get_material(2), 0u);
    recording_visitor_t visitor;
    EXPECT_TRUE(coll->visit_primitives(visitor));
    EXPECT_EQ(visitor.lines, SAMPLE_WALK);
    // A failing callback fails the walk, which still visits every record.
    recording_visitor_t failing;
    failing.answer = false;
    EXPECT_FALSE(coll->visit_primitives(failing));
    EXPECT_EQ(failing.lines, SAMPLE_WALK);
    EXPECT_FALSE(coll->item->is_pinned()); // the walk's lock is given back
}

TEST_F(ModelCollTest, UnknownKindsAreSkippedAndTheEndRecordEndsTheWalk) {
    model_write::collision_t c = sample_collision();
    model_write::primitive_t odd;
    // A kind the visitor has no callback for, placed between the box and the sphere. The walk can
    // reach the sphere only by stepping over the record by its stored size, and must leave no line
    // for it.
    odd.kind = 7;
    odd.size = 40;
    c.primitives.insert(c.primitives.begin() + 1, odd);
    model_coll_u* coll = load(model_write::write_collision(c));
    ASSERT_NE(coll, nullptr) << testing::PrintToString(errors());
    recording_visitor_t visitor;
    EXPECT_TRUE(coll->visit_primitives(visitor));
    EXPECT_EQ(visitor.lines, SAMPLE_WALK);

    // With no primitives left the first record met is the one that ends the walk. An empty walk
    // counts as a success, and the file still loads although its material and mesh tables are now
    // unused.
    c.primitives.clear();
    coll = load(model_write::write_collision(c));
    ASSERT_NE(coll, nullptr);
    recording_visitor_t none;
    EXPECT_TRUE(coll->visit_primitives(none));
    EXPECT_EQ(none.lines, std::vector<std::string>{});
}

TEST_F(ModelCollTest, WrongVersionIsRefused) {
    std::string bytes = model_write::write_collision(sample_collision());
    // Only the first byte changes, which holds the low byte of the version. The rest of the file
    // stays valid, so the version is the sole reason for the refusal, and the message differs from
    // the one for malformed files.
    bytes[0] = 4;
    EXPECT_EQ(load(bytes), nullptr);
    EXPECT_EQ(errors(), std::vector<std::string>{"[model] Model collision '/m/c.kmc' has "
                                                 "incorrect file version 4 - expected version 5"});
}

// Records the walk could not step over, or that name what does not exist, refuse the file:
// a size of 0 would loop for ever, a size past the end run off the data.
TEST_F(ModelCollTest, DamagedFilesAreRefused) {
    auto header = [](std::string& b) { return reinterpret_cast<model_coll_header_t*>(b.data()); };
    // Takes two steps to the first record: first_offset in the header leads to a 32-bit value, and
    // that value is the offset of the record itself. Both offsets count from the start of the
    // file. In the sample this record is the box.
    auto first = [&](std::string& b) {
        return reinterpret_cast<model_prim_t*>(
            b.data() + *reinterpret_cast<uint32_t*>(b.data() + header(b)->first_offset));
    };
    // A case damages the file either through the model, before it is written, or through the
    // finished bytes, for states the writer would not produce. The function left empty is skipped.
    struct case_t {
        const char* name;
        std::function<void(model_write::collision_t&)> model;
        std::function<void(std::string&)> bytes;
    };
    // Many values sit just outside what is allowed: material 2 and mesh 2 in tables of two, index
    // 4 in a mesh of 4 vertices. The size 0x7FFFFFF0 is a multiple of 4, so alignment cannot be
    // what refuses it, while 66 leaves a remainder of 2 and would put the next record at a
    // misaligned offset.
    const case_t cases[] = {
        {"size 0", {}, [&](std::string& b) { first(b)->size = 0; }},
        {"size below the box", {}, [&](std::string& b) { first(b)->size = 60; }},
        {"skipped kind of size 4", [](auto& c) { c.primitives[0] = {.kind = 9, .size = 4}; }, {}},
        {"size past the end", {}, [&](std::string& b) { first(b)->size = 0x7FFFFFF0; }},
        {"misaligned next record", {}, [&](std::string& b) { first(b)->size = 66; }},
        {"no end record", {}, [](std::string& b) { b.resize(b.size() - 8); }},
        {"material outside the table", [](auto& c) { c.primitives[1].material = 2; }, {}},
        {"mesh outside the table", [](auto& c) { c.primitives[4].mesh = 2; }, {}},
        {"mesh index past its vertices", [](auto& c) { c.meshes[1].indices[5] = 4; }, {}},
        {"mesh vertices outside",
         {},
         [&](std::string& b) {
             // Entry 1 of the mesh table. At 12 bytes a vertex, 0x10000000 vertices would need
             // about 3 GB, far beyond the file.
             reinterpret_cast<model_coll_mesh_t*>(b.data() + header(b)->mesh_offset)[1]
                 .vertex_count = 0x10000000;
         }},
        {"material table outside",
         {},
         [&](std::string& b) { header(b)->material_count = 1u << 30; }},
        {"first record pointer outside",
         {},
         [&](std::string& b) { header(b)->first_offset = uint32_t(b.size()); }},
        {"short header", {}, [](std::string& b) { b.resize(MODEL_COLL_HEADER_SIZE - 4); }},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new sample, so the damage of one case cannot cause the refusal
        // of the next.
        model_write::collision_t model = sample_collision();
        if (c.model)
            c.model(model);
        std::string bytes = model_write::write_collision(model);
        if (c.bytes)
            c.bytes(bytes);
        // Cleared for each case, so the comparison below also proves that exactly one error is
        // reported.
        messages.lines.clear();
        EXPECT_EQ(load(bytes), nullptr);
        EXPECT_EQ(errors(),
                  std::vector<std::string>{"[model] Model collision '/m/c.kmc' is malformed."});
    }
}

// Values the physics cannot take refuse the file with one error naming the record and field:
// a material value past the physics table and a huge box stopped the program at world load, a
// far mesh vertex crashed ODE's mesh collision. The sample's records: 1 box (material 9),
// 2 sphere, 3 capsule, 4 plane, 5 mesh.
TEST_F(ModelCollTest, ValuesThePhysicsCannotTakeAreRefused) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct case_t {
        std::function<void(model_write::collision_t&)> change;
        const char* refused; // "record N (kind) has its field", or null: the file loads
    };
    // Accepted and refused values come in pairs that enclose the limits. Material value 31 loads
    // and 32 does not; a centre may lie at -1e5 but not at -2e5; a radius of 0 is accepted, a
    // negative side is not. An orientation need not have unit length: 0.5 passes, while 0 and 3
    // are refused. Box and mesh share materials[1], and the error names the box because its record
    // comes first.
    const case_t cases[] = {
        {[](auto& c) { c.materials[1] = 31; }, nullptr},
        {[](auto& c) { c.materials[1] = 32; }, "record 1 (box) has its material"},
        {[](auto& c) { c.materials[1] = 99; }, "record 1 (box) has its material"},
        {[](auto& c) { c.primitives[0].surface = INFINITY; }, "record 1 (box) has its surface"},
        {[](auto& c) { c.primitives[0].sides.x = 1e5f; }, nullptr},
        {[](auto& c) { c.primitives[0].sides.x = 1e30f; }, "record 1 (box) has its sides"},
        {[](auto& c) { c.primitives[0].sides.z = -1; }, "record 1 (box) has its sides"},
        {[](auto& c) { c.primitives[0].centre.y = -1e5f; }, nullptr},
        {[](auto& c) { c.primitives[0].centre.y = -2e5f; }, "record 1 (box) has its centre"},
        {[](auto& c) { c.primitives[0].orientation = {0.5f, 0, 0, 0}; }, nullptr},
        {[](auto& c) { c.primitives[0].orientation = {0, 0, 0, 0}; },
         "record 1 (box) has its orientation"},
        {[=](auto& c) { c.primitives[1].centre.x = nan; }, "record 2 (sphere) has its centre"},
        {[](auto& c) { c.primitives[1].radius = 0; }, nullptr},
        {[=](auto& c) { c.primitives[1].radius = nan; }, "record 2 (sphere) has its radius"},
        {[](auto& c) { c.primitives[2].length = 1e6f; }, "record 3 (capsule) has its length"},
        {[](auto& c) { c.primitives[2].orientation = {0, 0, 3, 0}; },
         "record 3 (capsule) has its orientation"},
        {[](auto& c) { c.primitives[3].plane = {0, 0, 0, 1}; }, "record 4 (plane) has its normal"},
        {[](auto& c) { c.primitives[3].plane.w = 1e30f; }, "record 4 (plane) has its distance"},
        {[](auto& c) { c.meshes[1].vertices[3].z = 3.8e22f; },
         "record 5 (mesh) has its vertices"},
    };
    for (const case_t& c : cases) {
        model_write::collision_t model = sample_collision();
        c.change(model);
        SCOPED_TRACE(c.refused ? c.refused : "usable");
        messages.lines.clear();
        model_coll_u* coll = load(model_write::write_collision(model));
        // A usable file must load without any message, so a limit drawn too tightly fails here.
        if (!c.refused) {
            EXPECT_NE(coll, nullptr);
            EXPECT_EQ(errors(), std::vector<std::string>{});
            continue;
        }
        EXPECT_EQ(coll, nullptr);
        EXPECT_EQ(errors(), std::vector<std::string>{"[model] Model collision '/m/c.kmc': " +
                                                     std::string(c.refused) + " out of range."});
    }
    // A refused file is not read again until it changes, whichever check refused it.
    for (const bool malformed : {false, true}) {
        SCOPED_TRACE(malformed ? "malformed" : "out of range");
        // The two edits reach different checks. 99 as a primitive's material is an index outside
        // the table, which is malformed; 99 as a table entry is a valid index with a value out of
        // range.
        model_write::collision_t model = sample_collision();
        (malformed ? model.primitives[1].material : model.materials[1]) = 99;
        EXPECT_EQ(load(model_write::write_collision(model)), nullptr);
        messages.lines.clear();
        mm_flush_unused(nullptr);
        unit_flush_deferred_destroy();
        // Asks for the resource directly, since load() would write the file again and so change
        // it. The answer must still be null, but this time without a message.
        EXPECT_EQ(get_model_coll_resource("/m/c.kmc"), nullptr);
        EXPECT_EQ(errors(), std::vector<std::string>{});
    }
}

// Three keys for two tracks, with a root translation for each key and no root rotations. The
// durations add up to the length of 1 that the reading test expects.
model_write::animation_t sample_animation() {
    model_write::animation_t a;
    // The name is a token of 8 raw bytes. The x behind the two zero bytes would be lost if any
    // step treated it as a string ending at the first zero.
    memcpy(a.name, "swing\0\0x", 8);
    a.durations = {0.5f, 0.25f, 0.25f};
    a.track_bones = {0, 2};
    // Keys are stored key by key, with the tracks side by side within each: key k of track j is at
    // k * 2 + j. The second rotation carries k in x and j in y, so a value read back tells which
    // entry it came from.
    for (int k = 0; k < 3; ++k)
        for (int j = 0; j < 2; ++j)
            a.keys.push_back(
                {{1, 0, 0, 0}, {1, float(k), float(j), 0}, {float(k), 0, 0}, {1, 1, 1}});
    a.root_translations = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    return a;
}

class ModelAnimTest : public model_fixture {
  protected:
    model_anim_u* load(const std::string& bytes) {
        forget();
        write_file("/m/a.kma", bytes);
        return get_model_anim_resource("/m/a.kma");
    }
};

TEST_F(ModelAnimTest, WriterFilesReadBackFieldByField) {
    model_anim_u* anim = load(model_write::write_animation(sample_animation()));
    ASSERT_NE(anim, nullptr) << testing::PrintToString(errors());
    EXPECT_EQ(anim->get_key_count(), 3u);
    EXPECT_EQ(anim->get_track_count(), 2u);
    EXPECT_EQ(anim->get_flags(), uint32_t(MODEL_ANIM_ROOT_TRANSLATION));
    EXPECT_FLOAT_EQ(anim->get_length(), 1.0f);
    EXPECT_EQ(anim->get_key_durations()[1], 0.25f);
    EXPECT_EQ(anim->get_track_bones()[1], 2);
    // Index 5, the last of the six entries. With the two strides swapped it would no longer show
    // key 2 in x and track 1 in y.
    const model_key_t& key = anim->get_keys()[2 * 2 + 1]; // key 2 of track 1
    EXPECT_EQ(key.rotation.x, 2.0f);
    EXPECT_EQ(key.rotation.y, 1.0f);
    EXPECT_EQ(anim->get_root_translations()[2].x, 2.0f);
    EXPECT_EQ(anim->get_root_rotations(), nullptr);
    uint64_t name;
    memcpy(&name, "swing\0\0x", 8);
    EXPECT_EQ(anim->get_name_token(), name);
    // The highest bone a track drives is 2, so the geometry needs at least 3 bones. The check is
    // silent when it passes; with 2 bones it returns false and reports the animation as malformed.
    EXPECT_TRUE(anim->fits_bones(3));
    EXPECT_EQ(errors(), std::vector<std::string>{});
    EXPECT_FALSE(anim->fits_bones(2));
    EXPECT_EQ(errors(),
              std::vector<std::string>{"[model] Model animation '/m/a.kma' is malformed."});

    model_write::animation_t plain = sample_animation();
    plain.root_translations.clear();
    // One rotation for each of the three keys. With the translations removed, this covers the
    // opposite choice of optional tables, and the accessor of the absent one must return null.
    plain.root_rotations.assign(3, quat_t{1, 0, 0, 0});
    anim = load(model_write::write_animation(plain));
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->get_root_translations(), nullptr);
    EXPECT_NE(anim->get_root_rotations(), nullptr);
}

TEST_F(ModelAnimTest, WrongVersionAndDamagedFilesAreRefused) {
    std::string bytes = model_write::write_animation(sample_animation());
    bytes[0] = 2;
    EXPECT_EQ(load(bytes), nullptr);
    EXPECT_EQ(errors(), std::vector<std::string>{"[model] Model animation '/m/a.kma' has "
                                                 "incorrect file version 2 - expected version 3"});
    auto header = [](std::string& b) { return reinterpret_cast<model_anim_header_t*>(b.data()); };
    struct case_t {
        const char* name;
        std::function<void(std::string&)> edit;
    };
    // The offsets leave room for a single entry where three keys need more: 56 bytes hold one of
    // the six track keys, 12 one translation, 16 one rotation. The duration offset 0xFFFFFFFC plus
    // the 12 bytes of three durations wraps to 8 in 32 bits, so a bounds check adding them at that
    // width would wrongly accept it.
    const case_t cases[] = {
        {"no keys", [&](std::string& b) { header(b)->key_count = 0; }},
        {"short header", [](std::string& b) { b.resize(MODEL_ANIM_HEADER_SIZE - 1); }},
        {"huge track count", [&](std::string& b) { header(b)->track_count = 0x10000000; }},
        {"keys outside", [&](std::string& b) { header(b)->key_offset = uint32_t(b.size() - 56); }},
        {"durations outside", [&](std::string& b) { header(b)->duration_offset = 0xFFFFFFFC; }},
        {"root translations outside",
         [&](std::string& b) { header(b)->root_translation_offset = uint32_t(b.size() - 12); }},
        {"root rotations outside",
         [&](std::string& b) {
             // The sample has no root rotations, so this case sets a flag as well as the offset.
             header(b)->flags |= 0x4;
             header(b)->root_rotation_offset = uint32_t(b.size() - 16);
         }},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // Written anew for each case, which also discards the version changed above.
        bytes = model_write::write_animation(sample_animation());
        c.edit(bytes);
        messages.lines.clear();
        EXPECT_EQ(load(bytes), nullptr);
        EXPECT_EQ(errors(),
                  std::vector<std::string>{"[model] Model animation '/m/a.kma' is malformed."});
    }
}

} // namespace
} // namespace kelvo
