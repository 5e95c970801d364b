// The ".kmg" geometry resource: the writer's files read back field by field, the header
// boundaries with their messages, the lookups, and damaged files refused before any accessor
// reads outside them.
#include "models/model_fixture.h"

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>

namespace kelvo {
namespace {

// Builds model files in memory, writes them to the fixture's temporary folder and loads them
// through the resource manager, then compares what the accessors and the captured error messages
// give with what went in. The geometry tests share one path and one loading helper, which makes
// the manager forget the previous file before it reads the next. Messages pile up within a test
// and are compared as whole lists, so a step that expects an error must start from an empty list.
// The last test calls the getters directly instead, because the helper's forgetting would wipe out
// the memory of refused files that it checks.
const char* const GEOM_MALFORMED = "[model] Model geometry '/m/g.kmg' is malformed.";

class ModelGeomTest : public model_fixture {
  protected:
    // Returns null when the file is refused. Nothing here takes a reference, so a geometry from an
    // earlier call may be destroyed by the next one: use a result, and pointers into it, only
    // until load is called again.
    model_geom_u* load(const std::string& bytes) {
        // Has to come before the read: the path stays the same, so a cached item or a remembered
        // refusal could otherwise answer for the new bytes.
        forget();
        write_file("/m/g.kmg", bytes);
        return get_model_geom_resource("/m/g.kmg");
    }
};

// Exact comparison without tolerance. It suits the sample's values, which are whole numbers or
// halves that a float holds exactly; computed radii are compared with EXPECT_FLOAT_EQ instead.
bool same(vec3_t a, vec3_t b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

TEST_F(ModelGeomTest, WriterFilesReadBackFieldByField) {
    // Kept beside the loaded geometry because the loop over the pieces compares the streams with
    // these source vectors.
    const model_write::geometry_t g = sample_geometry();
    model_geom_u* geom = load(model_write::write_geometry(g));
    ASSERT_NE(geom, nullptr) << testing::PrintToString(errors());
    const model_geom_header_t* h = geom->header();
    EXPECT_EQ(h->piece_count, 3u);
    EXPECT_EQ(h->part_count, 2u);
    EXPECT_EQ(h->bone_count, 2u);
    EXPECT_EQ(h->locator_count, 2u);
    // The block sizes add up: deformable streams first, static ones second.
    EXPECT_GT(h->vertex_size_first, 0u);
    EXPECT_GT(h->vertex_size_second, 0u);

    // The union of all pieces: the 4 x 4 quad reaches 2 to each side in x and z, the box of height
    // 2 gives y from -1 to 1, and the strip, centred on x = 1, stays inside.
    const aabox_t box = geom->get_bounding_box();
    EXPECT_TRUE(same(box.min, {-2, -1, -2})) << box.min.x << " " << box.min.y;
    EXPECT_TRUE(same(box.max, {2, 1, 2}));
    // Index -1 asks for the sphere of the whole geometry, 0 and up for that of one piece. The
    // quad's corner lies 2 along x and 2 along z from the centre, so the radius is sqrt(4 + 4);
    // the box of 1 x 2 x 3 has half sizes 0.5, 1 and 1.5, so its own is sqrt(0.25 + 1 + 2.25).
    EXPECT_FLOAT_EQ(geom->get_bounding_sphere(-1).radius, std::sqrt(8.0f)); // quad corner
    EXPECT_FLOAT_EQ(geom->get_bounding_sphere(0).radius, std::sqrt(0.25f + 1 + 2.25f));
    EXPECT_TRUE(same(geom->get_bounding_sphere(2).centre, {1, 0, 0}));

    EXPECT_EQ(geom->find_part("door"), 1);
    EXPECT_EQ(geom->find_part("DOOR"), 1); // names fold case
    EXPECT_EQ(geom->find_part("roof"), -1);
    uint32_t count = 0, first = 0;
    // A part's pieces are one run in the geometry's piece table: "body" takes pieces 0 and 1, so
    // "door" starts at 2. Either part may be asked for the count alone by passing null for the
    // first index.
    geom->get_part_pieces(1, &count, &first);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(first, 2u);
    geom->get_part_pieces(0, &count, nullptr);
    EXPECT_EQ(count, 2u);

    // The index counts through the whole geometry, not within the part: "handle" is the first
    // locator of "door" but comes after the one of "body". The search uses the short name; the
    // full name is read separately and is empty where the locator has none.
    EXPECT_EQ(geom->find_locator("handle"), 1);
    EXPECT_EQ(geom->find_locator("none"), -1);
    EXPECT_STREQ(geom->get_locator_name(0).c_str(), "wheel.hub");
    EXPECT_STREQ(geom->get_locator_name(1).c_str(), "");
    const placement_scale_t t = geom->get_locator_transform(0);
    EXPECT_TRUE(same(t.position, {1, 2, 3}));
    EXPECT_EQ(t.scale, 2.0f);
    // Quaternions are listed with w first, so the sample's {0, 1, 0, 0} has x = 1, a half turn
    // about x.
    EXPECT_EQ(t.orientation.x, 1.0f);

    const model_bone_t* bones = geom->get_bones();
    EXPECT_EQ(bones[0].parent, MODEL_BONE_NO_PARENT);
    EXPECT_EQ(bones[1].parent, 0);
    // Element 3 is the x translation: the child stands 1 along x from the root, so its inverse
    // bind moves back by 1.
    EXPECT_EQ(bones[1].inverse_bind.m[3], -1.0f);
    EXPECT_TRUE(same(bones[1].translation, {1, 0, 0}));

    for (uint32_t p = 0; p < 3; ++p) {
        SCOPED_TRACE(p);
        const model_write::piece_t& w = g.pieces[p];
        const model_piece_t* r = geom->get_piece(p);
        EXPECT_EQ(r->vertex_count, w.positions.size());
        EXPECT_EQ(r->index_count, w.indices.size());
        EXPECT_EQ(r->material, w.material);
        // The streams are compared byte for byte, so the writer and the loader must both leave the
        // floats and their packing untouched.
        EXPECT_EQ(memcmp(geom->get_piece_positions(p), w.positions.data(),
                         w.positions.size() * sizeof(vec3_t)),
                  0);
        EXPECT_EQ(
            memcmp(geom->get_piece_normals(p), w.normals.data(), w.normals.size() * sizeof(vec3_t)),
            0);
        EXPECT_EQ(geom->get_piece_tangents(p)[0].w, -1.0f);
        // Streams lie in their blocks.
        EXPECT_GE(r->positions, h->vertex_offset);
        // A piece's streams may lie in either block, so the upper limit is the end of both
        // together. The second colours take 4 bytes a vertex.
        EXPECT_LE(r->colors2 + r->vertex_count * 4,
                  h->vertex_offset + h->vertex_size_first + h->vertex_size_second);
        EXPECT_GE(r->indices, h->index_offset);
    }
    // The strip's skinning streams: set i blends bone 0 into bone 1.
    const uint16_t* sets = geom->get_piece_weight_sets(2);
    // The vertices hold set numbers, and each set holds weights_per_set entries, here 2. Entry e
    // of set i is therefore at i * 2 + e in both the weights and the bone indices: index 4 is the
    // first entry of set 2, which names bone 1, while set 0 gives its full 255 to its first entry.
    EXPECT_EQ(sets[0], 0);
    EXPECT_EQ(sets[5], 2);
    EXPECT_EQ(geom->get_piece(2)->weights_per_set, 2u);
    EXPECT_EQ(geom->get_piece_weights(2)[0], 255);
    EXPECT_EQ(geom->get_piece_weights(2)[1], 0);
    EXPECT_EQ(geom->get_piece_bone_indices(2)[4], 1);
    EXPECT_EQ(errors(), std::vector<std::string>{});
}

TEST_F(ModelGeomTest, LookupsTakeTheFirstMatchAndPackLongNamesAsEmpty) {
    model_write::geometry_t g = sample_geometry();
    // The numbers are piece count, first piece, locator count and first locator. An empty run may
    // start right at the end of the table: 0 pieces from 3, where there are 3 pieces.
    g.parts.push_back({"door", 0, 3, 0, 2});
    g.locators.push_back({"bb", false, "", {}});
    // Extends "door" to locators 1 and 2, so that the added one belongs to a part.
    g.parts[1].locator_count = 2;
    model_geom_u* geom = load(model_write::write_geometry(g));
    ASSERT_NE(geom, nullptr) << testing::PrintToString(errors());
    EXPECT_EQ(geom->find_part("door"), 1);
    EXPECT_EQ(geom->find_locator("bb"), 0);
    // 13 characters cannot be packed: searched as the empty token.
    EXPECT_EQ(geom->find_part("thirteenchars"), -1);
    // A part whose name is empty now matches the empty token, which shows that a name that cannot
    // be packed is searched for rather than rejected. "bad-name" is short enough but ends up there
    // too.
    g.parts.push_back({"", 0, 3, 0, 3});
    geom = load(model_write::write_geometry(g));
    ASSERT_NE(geom, nullptr);
    EXPECT_EQ(geom->find_part("thirteenchars"), 3);
    EXPECT_EQ(geom->find_part("bad-name"), 3);
}

TEST_F(ModelGeomTest, HeaderBoundaries) {
    // Zero bytes make all the counts 0, so only the magic has to be filled in. With no records,
    // even the empty name finds nothing.
    std::string header(MODEL_GEOM_HEADER_SIZE, '\0');
    const uint32_t magic = MODEL_GEOM_MAGIC;
    memcpy(header.data(), &magic, 4);
    // Exactly a header: an empty geometry.
    model_geom_u* geom = load(header);
    ASSERT_NE(geom, nullptr) << testing::PrintToString(errors());
    EXPECT_EQ(geom->find_part(""), -1);
    EXPECT_EQ(geom->find_locator("bb"), -1);

    EXPECT_EQ(load(header.substr(0, 115)), nullptr);
    EXPECT_EQ(errors(), std::vector<std::string>{GEOM_MALFORMED});

    messages.lines.clear();
    // The magic is stored low byte first, so changing byte 0 from 0x11 to 0x12 turns 4b6d6711 into
    // 4b6d6712. The message for this differs from the malformed one.
    header[0] = 0x12; // the version byte one up
    EXPECT_EQ(load(header), nullptr);
    EXPECT_EQ(errors(), std::vector<std::string>{
                            "[model] Model geometry '/m/g.kmg' has incorrect file magic/version "
                            "4b6d6712 - expected magic/version 4b6d6711"});
    // A refused file leaves no data behind.
    c_item_t* item = mm_get_resource(MM_GET_NAMED, "/m/g.kmg", &model_geom_u::descriptor, 0);
    ASSERT_NE(item, nullptr);
    EXPECT_FALSE(item->holds_data());
}

// Tables end where their counts say: records just past them - a part named "ghost", a locator
// naming text outside the file - are never read.
TEST_F(ModelGeomTest, RecordsPastTheTablesAreNotRead) {
    std::string b = model_write::write_geometry(sample_geometry());
    // Looks the header up anew at each use, since growing the string may move its bytes and leave
    // an older pointer dangling.
    auto header = [&b] { return reinterpret_cast<model_geom_header_t*>(b.data()); };
    // Appends the table at offset with one record after it, and points the header there.
    auto move_to_end = [&](uint32_t model_geom_header_t::*offset, size_t size, std::string past) {
        // Copied out before the string grows. The size is then rounded up to a multiple of 4, for
        // example 410 to 412, because a misaligned table is refused. The counts are left alone, so
        // the extra record lies directly behind the last one counted.
        const std::string table = b.substr(header()->*offset, size);
        b.resize((b.size() + 3) & ~size_t(3));
        header()->*offset = uint32_t(b.size());
        b += table + past;
    };
    // A copy of a valid record with only the name changed, so a search that ran one record too far
    // would find it.
    model_part_t ghost = reinterpret_cast<const model_part_t*>(b.data() + header()->part_offset)[0];
    ghost.name = model_write::pack("ghost");
    move_to_end(&model_geom_header_t::part_offset, 2 * sizeof(model_part_t),
                std::string(reinterpret_cast<const char*>(&ghost), sizeof ghost));
    model_locator_t stray =
        reinterpret_cast<const model_locator_t*>(b.data() + header()->locator_offset)[0];
    // An offset far outside the file. If the checks at loading went one record too far, they would
    // refuse the whole file.
    stray.full_name = 0x7FFFFFF0;
    move_to_end(&model_geom_header_t::locator_offset, 2 * sizeof(model_locator_t),
                std::string(reinterpret_cast<const char*>(&stray), sizeof stray));
    model_geom_u* geom = load(b);
    ASSERT_NE(geom, nullptr) << testing::PrintToString(errors());
    EXPECT_EQ(geom->find_part("door"), 1);
    EXPECT_EQ(geom->find_part("ghost"), -1);
    EXPECT_EQ(geom->find_locator("handle"), 1);
    // Pieces are numbered below the count.
    EXPECT_DEATH(geom->get_piece(3), "Piece index outside the geometry.");
}

// Each damage of a valid file that would make an accessor read outside the data is refused
// with the malformed message.
TEST_F(ModelGeomTest, DamagedFilesAreRefused) {
    using model_edit_t = std::function<void(model_write::geometry_t&)>;
    using byte_edit_t = std::function<void(std::string&)>;
    auto header = [](std::string& b) { return reinterpret_cast<model_geom_header_t*>(b.data()); };
    // The record pointers are worked out from the header's current offsets and hold only until the
    // string is resized or a table offset is changed.
    auto piece = [&](std::string& b, uint32_t i) {
        return reinterpret_cast<model_piece_t*>(b.data() + header(b)->piece_offset) + i;
    };
    auto part = [&](std::string& b, uint32_t i) {
        return reinterpret_cast<model_part_t*>(b.data() + header(b)->part_offset) + i;
    };
    struct case_t {
        const char* name;
        model_edit_t model; // on the model before writing, or
        byte_edit_t bytes;  // on the written bytes
    };
    // Several values are chosen to overflow 32-bit sums. First piece 0xFFFFFFFF plus a count of 1
    // wraps to 0, and 1 << 30 vertices of 12 bytes are 3 * 2^32 bytes, which also wraps to 0, so
    // checks must not rely on such results. Others miss by one: "door" with 2 pieces from 2 would
    // need piece 3, and bone 2 is the first one missing.
    const case_t cases[] = {
        {"cut file", {}, [](std::string& b) { b.resize(b.size() - 4); }},
        {"huge piece count", {}, [&](std::string& b) { header(b)->piece_count = 0x7FFFFFF; }},
        {"bone table outside",
         {},
         [&](std::string& b) { header(b)->bone_offset = uint32_t(b.size() - 8); }},
        {"misaligned part table", {}, [&](std::string& b) { header(b)->part_offset += 2; }},
        {"vertex block outside",
         {},
         [&](std::string& b) { header(b)->vertex_size_second = 0xFFFFFFF0; }},
        {"part pieces outside", {}, [&](std::string& b) { part(b, 1)->piece_count = 2; }},
        {"part first piece wraps",
         {},
         [&](std::string& b) { part(b, 1)->piece_first = 0xFFFFFFFF; }},
        {"part locators outside", {}, [&](std::string& b) { part(b, 0)->locator_first = 2; }},
        {"positions in the index block",
         {},
         [&](std::string& b) { piece(b, 0)->positions = header(b)->index_offset; }},
        {"huge vertex count", {}, [&](std::string& b) { piece(b, 1)->vertex_count = 1u << 30; }},
        {"tangents outside the block",
         {},
         [&](std::string& b) { piece(b, 2)->tangents = uint32_t(b.size() - 16); }},
        {"indices outside the index block",
         {},
         [&](std::string& b) { piece(b, 0)->index_count += 100; }},
        {"index past the vertices",
         [](model_write::geometry_t& g) { g.pieces[1].indices[2] = 4; },
         {}},
        {"bone parent after itself", [](model_write::geometry_t& g) { g.bones[0].parent = 1; }, {}},
        {"bone its own parent", [](model_write::geometry_t& g) { g.bones[1].parent = 1; }, {}},
        {"weight names a missing bone",
         [](model_write::geometry_t& g) { g.pieces[2].bones[3] = 2; },
         {}},
        {"weight set outside the weights",
         {},
         [&](std::string& b) { piece(b, 2)->weights_per_set = 0x10000000; }},
        {"vertex set past the sets",
         {},
         [&](std::string& b) { piece(b, 2)->weights = uint32_t(b.size() - 2); }},
        {"locator name outside the pool",
         {},
         [&](std::string& b) {
             // The file's size is the first offset past its end, the smallest value that is wrong
             // there.
             reinterpret_cast<model_locator_t*>(b.data() + header(b)->locator_offset)->full_name =
                 int32_t(b.size());
         }},
        {"locator name negative",
         {},
         [&](std::string& b) {
             // The offset is signed, so comparing it with the upper limit alone would let a
             // negative one through.
             reinterpret_cast<model_locator_t*>(b.data() + header(b)->locator_offset)->full_name =
                 -2;
         }},
    };
    // Shows that the undamaged sample loads, so a refusal below comes from the case's edit.
    ASSERT_NE(load(model_write::write_geometry(sample_geometry())), nullptr);
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for each case, so that damages do not add up and each is refused on its own
        // account.
        model_write::geometry_t g = sample_geometry();
        if (c.model)
            c.model(g);
        std::string bytes = model_write::write_geometry(g);
        if (c.bytes)
            c.bytes(bytes);
        messages.lines.clear();
        EXPECT_EQ(load(bytes), nullptr);
        EXPECT_EQ(errors(), std::vector<std::string>{GEOM_MALFORMED});
    }
}

// A refused or missing model file is read and reported once, however often it is asked for,
// and read again once it changed.
TEST_F(ModelGeomTest, RefusedFilesAreReportedOnceUntilTheyChange) {
    // The smallest collision and animation files this test needs: they have to load once they
    // replace the bad bytes.
    model_write::collision_t c;
    c.materials = {1};
    model_write::animation_t a;
    a.durations = {1};
    a.track_bones = {0};
    a.keys.assign(1, model_key_t{{1, 0, 0, 0}, {1, 0, 0, 0}, {0, 0, 0}, {1, 1, 1}});
    struct case_t {
        const char* path;
        // The getters return different types, so each is reduced to whether it found something.
        std::function<bool(const char*)> get;
        std::string good;
    };
    const case_t cases[] = {
        {"/r/g.kmg", [](const char* p) { return get_model_geom_resource(p) != nullptr; },
         model_write::write_geometry(sample_geometry())},
        {"/r/d.kmd", [](const char* p) { return get_model_desc_resource(p) != nullptr; },
         model_write::write_descriptor(sample_descriptor())},
        {"/r/c.kmc", [](const char* p) { return get_model_coll_resource(p) != nullptr; },
         model_write::write_collision(c)},
        {"/r/a.kma", [](const char* p) { return get_model_anim_resource(p) != nullptr; },
         model_write::write_animation(a)},
    };
    for (const case_t& k : cases) {
        SCOPED_TRACE(k.path);
        // Missing, then malformed (too short even for a version; the size tells the files
        // apart), then good.
        for (const char* bytes : {static_cast<const char*>(nullptr), "ba"}) {
            if (bytes)
                write_file(k.path, bytes);
            messages.lines.clear();
            EXPECT_FALSE(k.get(k.path));
            // The number of messages is left open here because a missing file and a malformed one
            // may be reported differently; what counts is that two more requests add none.
            const std::vector<std::string> once = errors();
            EXPECT_FALSE(once.empty());
            EXPECT_FALSE(k.get(k.path));
            EXPECT_FALSE(k.get(k.path));
            EXPECT_EQ(errors(), once);
        }
        // Forgetting the refusals reads even the unchanged file again.
        model_forget_refusals();
        messages.lines.clear();
        EXPECT_FALSE(k.get(k.path));
        ASSERT_EQ(errors().size(), 1u) << testing::PrintToString(errors());
        EXPECT_NE(errors()[0].find("is malformed."), std::string::npos) << errors()[0];
        // Rewritten with the same size, another time: read and reported again.
        const auto bad_time = std::filesystem::last_write_time(host_path(k.path));
        write_file(k.path, "b?");
        std::filesystem::last_write_time(host_path(k.path), bad_time + std::chrono::seconds(1));
        messages.lines.clear();
        EXPECT_FALSE(k.get(k.path));
        EXPECT_EQ(errors().size(), 1u) << testing::PrintToString(errors());
        // Another size at the same time: read again, and good now.
        write_file(k.path, k.good);
        // The time equals that of the refused "b?", so only the size tells this file from it.
        std::filesystem::last_write_time(host_path(k.path), bad_time + std::chrono::seconds(1));
        EXPECT_TRUE(k.get(k.path)) << testing::PrintToString(errors());
        // A file that loaded is no longer remembered as refused: the bad bytes back at the
        // refused size and time are read and reported again.
        mm_flush_unused(nullptr);
        // The good item must be gone from the manager, or the next request would be answered from
        // memory without reading the file.
        unit_flush_deferred_destroy();
        write_file(k.path, "b?");
        // Size 2 and this time are exactly those of the earlier refusal. Had the good load left
        // that record in place, the request would fail silently and the count below would be 0.
        std::filesystem::last_write_time(host_path(k.path), bad_time + std::chrono::seconds(1));
        messages.lines.clear();
        EXPECT_FALSE(k.get(k.path));
        EXPECT_EQ(errors().size(), 1u) << testing::PrintToString(errors());
    }
}

} // namespace
} // namespace kelvo
