// Vertex and index streams and draws on a recording GL table: stream sets into pointer and
// enable calls, the generic layout through a program's parameter table, aliasing and slot
// refusals, index sizes, primitives and their statistics.
#include "gl/context/gl_context.h"
#include "gl/gl_fake.h"
#include "gl/gl_fake_answers.h"
#include "gl/module/gl_device.h"
#include "gl/resources/gl_buffer.h"
#include "kernel/sys_messages.h"
#include "render/draw/r_proto.h"
#include "render/formats/param/r_param.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace kelvo {
namespace {

using namespace gl_fake;
using strings = std::vector<std::string>;

// A parse failure is recorded with EXPECT, so the test runs on; where the number of parameters
// matters, the caller asserts params.count() itself. The result is the address of the caller's own
// array, which must outlive its use.
array_dyn_t<r_param_t>* parse_params(const char* text, array_dyn_t<r_param_t>& params) {
    EXPECT_TRUE(r_param_parse_text(text, uint32_t(strlen(text)), "test", params));
    return &params;
}

// The arguments run offset, component type, component count, stride. location picks the parameter
// by its place in the parsed table: 2 means the third #var line. The member between stride and
// buffer stays 0, and a test that needs flags sets them on the entry afterwards.
r_stream_entry_t entry(uintptr_t offset, uint8_t type, uint8_t count, uint8_t stride,
                       gfx_buffer_t* buffer, uint32_t location = 0) {
    return r_stream_entry_t{offset, type, count, stride, 0, buffer, location};
}

// Each test gets a new context on a device whose API table only records, so the expected call
// lists depend on the limits and buffer names chosen in SetUp. What the context remembers as
// already applied lasts through a test, which is why a second identical call can be expected to
// send nothing.
class GlStreamTest : public testing::Test {
  protected:
    void SetUp() override {
        fake.fill(device.api);
        fill_extensions(device.api);
        fill_answers(device.api);
        // The fake hands out buffer names counting up from here, so the creation order below
        // decides the numbers in the expected glBindBuffer lines: 5 for the vertices, 6 for the
        // indices.
        next_name = 5;
        device.grant(GLCAP_VERTEX_BUFFER_OBJECT);
        // These limits decide how many arrays an unbind has to walk. unbind_all_calls() repeats
        // the 4 and the 16 as literals, so the two places must change together.
        device.sampler_count = 4;
        device.texcoord_count = 4;
        device.vertex_attrib_count = 16;
        context = new gl_framebuffer_context_t(&device);
        buffer.size = 4096;
        buffer.flags = GFX_BUFFER_VERTEX;
        device.buffer_create(&buffer); // GL buffer 5
        indices.size = 64;
        indices.flags = GFX_BUFFER_INDEX;
        device.buffer_create(&indices); // GL buffer 6
    }
    // The buffers go while the context still exists. Tests that make the context current set
    // device.current_context back to null at their end, so these destroys normally run without a
    // current context.
    void TearDown() override {
        device.buffer_destroy(&buffer);
        device.buffer_destroy(&indices);
        delete context;
    }

    // Clears the recorder first, so the result holds the GL calls of run alone. The recording is
    // left in place afterwards, so fake.named() can still pick out single functions from the same
    // run.
    template <typename F>
    strings calls_of(F&& run) {
        fake.calls.clear();
        run();
        return fake.starting("gl");
    }
    // What unbinding all streams sends with this device (no secondary colour, 4 sets, 16
    // attributes), after the array buffer's unbinding.
    strings unbind_all_calls() const {
        // This is the full sequence, as the first unbind of a new context sends it. Later unbinds
        // send less, because arrays already reset are left out.
        strings out = {line("glVertexPointer", 3, GL_FLOAT, 0, "null"),
                       line("glDisableClientState", GL_VERTEX_ARRAY),
                       line("glDisableClientState", GL_NORMAL_ARRAY),
                       line("glDisableClientState", GL_COLOR_ARRAY)};
        // Client unit 0 is selected at the start, so set 0 needs no glClientActiveTexture; sets 1
        // to 3 each select their unit before the pointer and the disable, which act on the
        // selected unit.
        for (int set = 0; set < 4; ++set) {
            if (set)
                out.push_back(line("glClientActiveTexture", GL_TEXTURE0 + set));
            out.push_back(line("glTexCoordPointer", 2, GL_FLOAT, 0, "null"));
            out.push_back(line("glDisableClientState", GL_TEXTURE_COORD_ARRAY));
        }
        for (int index = 0; index < 16; ++index) {
            out.push_back(line("glVertexAttribPointer", index, 4, GL_FLOAT, 0, 0, "null"));
            out.push_back(line("glDisableVertexAttribArray", index));
        }
        return out;
    }
    // Only the primitive is given. Vertex and index counts come from the streams bound last, so a
    // test must bind them before it draws.
    void draw(uint32_t primitive) {
        r_proto_t proto;
        proto.primitive = primitive;
        context->gfx_draw(&proto);
    }

    captured_messages_t messages;
    gl_fake_t fake;
    gl_device_t device;
    // Owned by the fixture: created in SetUp once the device has its table and limits, deleted in
    // TearDown.
    gl_framebuffer_context_t* context = nullptr;
    gfx_buffer_t buffer;
    gfx_buffer_t indices;
};

// In the fixed layout the index of an entry says what it feeds: 0 is positions and 3 is colours.
// No program and no parameter table are involved.
TEST_F(GlStreamTest, FixedLayoutBindsPositionsAndColoursFromBufferEntries) {
    r_stream_set_t set{};
    set.entry_count = R_STREAM_FIXED_LAYOUT;
    set.vertex_count = 3;
    // Positions at offset 0 are there: the entry names a buffer.
    set.entries[0] = entry(0, R_COMP_FLOAT, 3, 16, &buffer);
    // The colour follows three 4-byte floats, so it starts at byte 12, and its 4 bytes make up the
    // stride of 16. The recorder writes a nonzero offset as "ptr" and offset 0 as "null".
    set.entries[3] = entry(12, R_COMP_U8, 4, 16, &buffer);
    EXPECT_EQ(calls_of([&] { context->vertex_stream(&set); }),
              (strings{line("glBindBuffer", GL_ARRAY_BUFFER, 5),
                       line("glVertexPointer", 3, GL_FLOAT, 16, "null"),
                       line("glEnableClientState", GL_VERTEX_ARRAY),
                       line("glColorPointer", 4, GL_UNSIGNED_BYTE, 16, "ptr"),
                       line("glEnableClientState", GL_COLOR_ARRAY)}));
    EXPECT_EQ(context->vertex_count, 3u);
    // The same again: the arrays point there already.
    EXPECT_EQ(calls_of([&] { context->vertex_stream(&set); }), strings{});
    // Colours gone: their array is turned off before the binding round.
    set.entries[3] = r_stream_entry_t{};
    // The positions keep their pointer and the array buffer stays bound, so the disable is the
    // only call.
    EXPECT_EQ(calls_of([&] { context->vertex_stream(&set); }),
              (strings{line("glDisableClientState", GL_COLOR_ARRAY)}));

    // The array buffer is released before the pointers are reset, since a pointer call takes up
    // whichever buffer is bound at that moment. The first unbind sends the whole sequence, even
    // the disable of the colour array that was turned off just above.
    strings expected = {line("glBindBuffer", GL_ARRAY_BUFFER, 0)};
    const strings rest = unbind_all_calls();
    expected.insert(expected.end(), rest.begin(), rest.end());
    EXPECT_EQ(calls_of([&] { context->vertex_stream(nullptr); }), expected);
    EXPECT_EQ(context->vertex_count, 0u);
}

// The expected calls come in slot order and not in entry order: the normal and texture coordinate
// arrays are set before generic attribute 0, although the attribute is entry 0.
TEST_F(GlStreamTest, GenericLayoutFeedsTheProgramsSlotsWithTheEntryStride) {
    array_dyn_t<r_param_t> params;
    parse_params("#var float4 p : $vin.POSITION : ATTR0 : 0 : 1\n"
                 "#var float3 n : $vin.NORMAL : NORMAL : 1 : 1\n"
                 "#var float2 uv : $vin.TEXCOORD1 : TEXCOORD1 : 2 : 1\n",
                 params);
    ASSERT_EQ(params.count(), 3u);
    r_stream_set_t set{};
    set.entry_count = 3;
    set.vertex_count = 4;
    set.entries[0] = entry(0, R_COMP_FLOAT, 3, 32, &buffer, 0);
    // The flag shows up as the 1 in the normalized argument of glVertexAttribPointer. The two
    // conventional pointer calls have no such argument.
    set.entries[0].flags = R_STREAM_NORMALIZED;
    // The offsets describe one packed vertex: 3 floats end at 12, 3 more at 24, and 2 more at 32,
    // which is the stride.
    set.entries[1] = entry(12, R_COMP_FLOAT, 3, 32, &buffer, 1);
    set.entries[2] = entry(24, R_COMP_FLOAT, 2, 32, &buffer, 2);
    EXPECT_EQ(calls_of([&] { context->bind_vertex_streams(&set, &params); }),
              (strings{line("glBindBuffer", GL_ARRAY_BUFFER, 5),
                       line("glNormalPointer", GL_FLOAT, 32, "ptr"),
                       line("glEnableClientState", GL_NORMAL_ARRAY),
                       line("glClientActiveTexture", GL_TEXTURE1),
                       line("glTexCoordPointer", 2, GL_FLOAT, 32, "ptr"),
                       line("glEnableClientState", GL_TEXTURE_COORD_ARRAY),
                       line("glVertexAttribPointer", 0, 3, GL_FLOAT, 1, 32, "null"),
                       line("glEnableVertexAttribArray", 0)}));

    // Slots that do not exist are skipped with an error; the others are bound.
    params[0].bindings[0].index = 40;
    // One index lies above the slot range and one below it, so both ends of the range check are
    // covered.
    params[1].bindings[0].index = -1;
    messages.lines.clear();
    // Without this unbind the texture coordinate pointer would still be known as set from the
    // first bind, and the surviving entry would send no pointer call to check.
    context->bind_vertex_streams(nullptr, nullptr);
    const strings calls = calls_of([&] { context->bind_vertex_streams(&set, &params); });
    EXPECT_EQ(messages.texts(MSG_ERROR),
              (strings{"[gl] vertex_stream: no array slot 40 for parameter 'p'",
                       "[gl] vertex_stream: no array slot -1 for parameter 'n'"}));
    EXPECT_EQ(fake.named("glTexCoordPointer"),
              strings{line("glTexCoordPointer", 2, GL_FLOAT, 32, "ptr")});
    EXPECT_TRUE(fake.named("glVertexAttribPointer").empty());

    // No program: nothing bound, no vertices to draw.
    messages.lines.clear();
    // An entry count of 3 asks for the generic layout, which needs a program's parameter table.
    // The context has no program here, so the set is refused before any GL call and the vertex
    // count drops to 0.
    EXPECT_EQ(calls_of([&] { context->vertex_stream(&set); }), strings{});
    EXPECT_EQ(messages.texts(MSG_ERROR), strings{"[gl] vertex_stream: no vertex shader provided"});
    EXPECT_EQ(context->vertex_count, 0u);
}

// A refusal is all or nothing: a valid position entry in the same set is dropped along with the
// bad one, and whatever was bound before goes too.
TEST_F(GlStreamTest, RefusedStreamSetsLeaveNothingBound) {
    array_dyn_t<r_param_t> params;
    parse_params("#var float4 p : POSITION\n#var float4 a : ATTR0\n#var float4 n : NORMAL\n",
                 params);
    r_stream_set_t fixed{};
    fixed.entry_count = R_STREAM_FIXED_LAYOUT;
    fixed.vertex_count = 3;
    fixed.entries[0] = entry(0, R_COMP_FLOAT, 3, 12, &buffer);

    struct case_t {
        const char* what;
        std::vector<r_stream_entry_t> entries;
        const char* error;
    };
    // The locations index the three parameters parsed above: 0 is POSITION, 1 is ATTR0 and 2 is
    // NORMAL. The second case therefore gives the normal 4 components, and the third uses a
    // component type the context does not know.
    const case_t cases[] = {
        {"position and generic attribute 0",
         {entry(0, R_COMP_FLOAT, 3, 12, &buffer, 0), entry(0, R_COMP_FLOAT, 4, 16, &buffer, 1)},
         "[gl] Attempt to use aliased conventional and generic vertex attributes."},
        {"a normal of 4 components",
         {entry(0, R_COMP_FLOAT, 3, 12, &buffer, 0), entry(0, R_COMP_FLOAT, 4, 16, &buffer, 2)},
         "[gl] Wrong number of components in a normal - 3 components required."},
        {"an unknown component type",
         {entry(0, 9, 3, 12, &buffer, 0)},
         "[gl] Unknown component type (9)."},
    };
    for (const case_t& c : cases) {
        // Each round starts with a good set bound, so that the vertex array is on, a buffer is
        // bound and the vertex count is 3. Otherwise the zeros checked below could be left over
        // from the round before.
        context->vertex_stream(&fixed);
        r_stream_set_t set{};
        set.entry_count = int32_t(c.entries.size());
        set.vertex_count = 3;
        for (size_t i = 0; i < c.entries.size(); ++i)
            set.entries[i] = c.entries[i];
        messages.lines.clear();
        context->bind_vertex_streams(&set, &params);
        EXPECT_EQ(messages.texts(MSG_ERROR), strings{c.error}) << c.what;
        EXPECT_EQ(fake.named("glDisableClientState").front(),
                  line("glDisableClientState", GL_VERTEX_ARRAY))
            << c.what;
        for (uint8_t enabled : context->slot_enabled)
            EXPECT_EQ(enabled, 0) << c.what;
        EXPECT_EQ(context->vertex_count, 0u) << c.what;
        // The remembered buffer binding has to be cleared with the arrays, or a later bind of the
        // same buffer could be left out.
        EXPECT_EQ(context->array_buffer, 0u) << c.what;
    }
}

// Slots 0 to 11 are the conventional arrays. Each has one generic partner, and only the two
// together are refused.
TEST_F(GlStreamTest, OnlyTheAliasedSlotPairsAreRefused) {
    // Every conventional slot exists on this device.
    device.texcoord_count = 8;
    device.grant(GLCAP_SECONDARY_COLOR);
    // Two parameters whose one binding each is set to the slots under test.
    array_dyn_t<r_param_t> params;
    parse_params("#var float3 a : ATTR0\n#var float3 b : ATTR1\n", params);
    ASSERT_EQ(params.count(), 2u);
    struct pair_case_t {
        int32_t conventional, generic;
        bool aliased;
    };
    // In the refused rows the distance from conventional to generic slot is 12 for slot 0, 13 for
    // slots 1 to 3 and 16 for slots 4 to 11. Each accepted row is a refused pair with the generic
    // slot moved by one, so an offset wrong by one fails here.
    const pair_case_t cases[] = {
        {0, 12, true},  {1, 14, true},  {2, 15, true},  {3, 16, true},   {4, 20, true},
        {5, 21, true},  {6, 22, true},  {7, 23, true},  {8, 24, true},   {9, 25, true},
        {10, 26, true}, {11, 27, true}, {0, 13, false}, {1, 13, false},  {2, 14, false},
        {3, 17, false}, {4, 19, false}, {4, 21, false}, {11, 26, false},
    };
    for (const pair_case_t& c : cases) {
        SCOPED_TRACE(std::to_string(c.conventional) + " with " + std::to_string(c.generic));
        // The parsed bindings only provide the structure; the slots under test are written
        // straight into it, which reaches slot numbers without needing a semantic name for each.
        params[0].bindings[0].index = c.conventional;
        params[1].bindings[0].index = c.generic;
        r_stream_set_t set{};
        set.entry_count = 2;
        set.vertex_count = 3;
        // Both entries have 3 components because one of the slots is the normal, which accepts no
        // other count. A different count could refuse the set for a reason other than aliasing.
        set.entries[0] = entry(0, R_COMP_FLOAT, 3, 24, &buffer, 0);
        set.entries[1] = entry(12, R_COMP_FLOAT, 3, 24, &buffer, 1);
        // Starts the pair from disabled slots, so the flags checked below come from this bind
        // alone. The messages are cleared after it for the same reason.
        context->bind_vertex_streams(nullptr, nullptr);
        messages.lines.clear();
        context->bind_vertex_streams(&set, &params);
        EXPECT_EQ(messages.has("[gl] Attempt to use aliased conventional and generic vertex "
                               "attributes.",
                               MSG_ERROR),
                  c.aliased);
        EXPECT_EQ(context->slot_enabled[c.conventional], c.aliased ? 0 : 1);
        EXPECT_EQ(context->slot_enabled[c.generic], c.aliased ? 0 : 1);
        EXPECT_EQ(context->vertex_count, c.aliased ? 0u : 3u);
    }
}

// The statistics add up over the whole test, so the first checks can compare totals while the
// later ones compare differences.
TEST_F(GlStreamTest, DrawsTakeTheIndexSizeAndCountTheirPrimitives) {
    r_stream_set_t set{};
    set.entry_count = R_STREAM_FIXED_LAYOUT;
    set.vertex_count = 6;
    set.entries[0] = entry(0, R_COMP_FLOAT, 3, 12, &buffer);
    context->vertex_stream(&set);

    // 5 indices as a triangle list: all 5 drawn, 1 triangle counted.
    r_index_stream_t index{};
    // The index buffer is not bound when the stream is set but at the draw: the glBindBuffer for
    // name 6 appears among the calls of draw().
    index.entry = entry(8, R_COMP_U16, 1, 0, &indices);
    index.index_count = 5;
    context->index_stream(&index);
    EXPECT_EQ(calls_of([&] { draw(PRIM_TRIANGLES); }),
              (strings{line("glBindBuffer", GL_ELEMENT_ARRAY_BUFFER, 6),
                       line("glDrawElements", GL_TRIANGLES, 5, GL_UNSIGNED_SHORT, "ptr")}));
    EXPECT_EQ(context->stats[R_STAT_TRIANGLES], 1u);
    EXPECT_EQ(context->stats[R_STAT_INDICES], 5u);
    // Vertices are counted from the stream's 6, not from the 5 indices, and the triangles are 5 /
    // 3 = 1 with the rest dropped.
    EXPECT_EQ(context->stats[R_STAT_VERTICES], 6u);
    EXPECT_EQ(context->stats[R_STAT_DRAW_CALLS], 1u);

    // 32-bit indices with range elements and locked arrays.
    device.grant(GLCAP_DRAW_RANGE_ELEMENTS);
    // The lock covers all 6 vertices and encloses the draw. The range passed to
    // glDrawRangeElements is inclusive, hence 0 to 5 for 6 vertices, while the 5 after it is the
    // index count. Buffer 6 is still bound and is not bound again.
    context->lock_arrays = 1;
    index.entry.component_type = R_COMP_U32;
    context->index_stream(&index);
    EXPECT_EQ(calls_of([&] { draw(PRIM_LINES); }),
              (strings{line("glLockArraysEXT", 0, 6),
                       line("glDrawRangeElements", GL_LINES, 0, 5, 5, GL_UNSIGNED_INT, "ptr"),
                       line("glUnlockArraysEXT")}));
    // Two indices make a line, so 5 indices count 5 / 2 = 2 lines.
    EXPECT_EQ(context->stats[R_STAT_LINES], 2u);
    // Left on, the lock and unlock calls would also surround the draws below and break their
    // single-call expectations.
    context->lock_arrays = 0;

    // Unknown index size and primitive: nothing drawn.
    messages.lines.clear();
    index.entry.component_type = 4;
    context->index_stream(&index);
    EXPECT_EQ(calls_of([&] { draw(PRIM_TRIANGLES); }), strings{});
    // With the index stream removed, the draw reaches the primitive check instead of stopping at
    // the index size. 8 is one past the last primitive in the table below.
    context->index_stream(nullptr);
    EXPECT_EQ(calls_of([&] { draw(8); }), strings{});
    EXPECT_EQ(messages.texts(MSG_ERROR),
              (strings{"[gl] Unknown index size.", "[gl] Unknown geometry type."}));

    // Without indices, per primitive: (mode, triangles, lines) counted for 6 vertices.
    const struct {
        uint32_t primitive;
        GLenum mode;
        uint32_t triangles, lines;
    } rows[] = {
        {0, GL_TRIANGLES, 2, 0}, {1, GL_TRIANGLE_STRIP, 4, 0}, {2, GL_TRIANGLE_FAN, 4, 0},
        {3, GL_LINES, 0, 3},     {4, GL_LINE_STRIP, 0, 5},     {5, GL_LINE_LOOP, 0, 6},
        {6, GL_QUADS, 0, 0},     {7, GL_QUAD_STRIP, 0, 0},
    };
    // For 6 vertices a list gives 6 / 3 = 2 triangles, a strip or fan 6 - 2 = 4, a line list 3, a
    // line strip 6 - 1 = 5 and a loop 6. Quads and quad strips are drawn but add to neither
    // counter.
    for (const auto& row : rows) {
        const uint32_t triangles = context->stats[R_STAT_TRIANGLES];
        const uint32_t lines = context->stats[R_STAT_LINES];
        EXPECT_EQ(calls_of([&] { draw(row.primitive); }),
                  strings{line("glDrawArrays", row.mode, 0, 6)});
        EXPECT_EQ(context->stats[R_STAT_TRIANGLES] - triangles, row.triangles) << row.primitive;
        EXPECT_EQ(context->stats[R_STAT_LINES] - lines, row.lines) << row.primitive;
    }

    // A strip of fewer vertices than one primitive counts none.
    set.vertex_count = 1;
    context->vertex_stream(&set);
    // One vertex gives 1 - 2 for a strip, which in the unsigned counter would wrap to a huge
    // number, so the count must stop at 0.
    const uint32_t triangles = context->stats[R_STAT_TRIANGLES];
    draw(PRIM_TRIANGLE_STRIP);
    EXPECT_EQ(context->stats[R_STAT_TRIANGLES], triangles);

    // Unbinding everything lets the index buffer go as well.
    ASSERT_EQ(context->element_buffer, 6u);
    const strings unbound = calls_of([&] { context->vertex_stream(nullptr); });
    ASSERT_FALSE(unbound.empty());
    EXPECT_EQ(unbound.back(), line("glBindBuffer", GL_ELEMENT_ARRAY_BUFFER, 0));
    EXPECT_EQ(context->element_buffer, 0u);

    // No vertices: a warning and no draw.
    EXPECT_EQ(calls_of([&] { draw(PRIM_TRIANGLES); }), strings{});
    EXPECT_TRUE(messages.has("[gl] Skipping draw, due to zero vertex count.", MSG_WARNING));
}

TEST_F(GlStreamTest, ANewBufferUnderADeletedBuffersNameIsBoundAgain) {
    // The device needs a current context here so that destroying the buffer also reaches the
    // binding this context remembers.
    device.current_context = context;
    r_stream_set_t set{};
    set.entry_count = R_STREAM_FIXED_LAYOUT;
    set.vertex_count = 3;
    set.entries[0] = entry(0, R_COMP_FLOAT, 3, 12, &buffer);
    context->vertex_stream(&set);
    ASSERT_EQ(context->array_buffer, 5u);

    // GL hands the deleted name out again.
    device.buffer_destroy(&buffer);
    // Makes the next glGenBuffers return 5 again. If the context still believed 5 was bound, the
    // glBindBuffer would be left out and glBufferData would have no buffer to fill, because GL
    // itself drops the binding of a deleted buffer.
    next_name = 5;
    EXPECT_EQ(calls_of([&] { device.buffer_create(&buffer); }),
              (strings{line("glGenBuffers", 5), line("glBindBuffer", GL_ARRAY_BUFFER, 5),
                       line("glBufferData", GL_ARRAY_BUFFER, 4096, "null", GL_STATIC_DRAW),
                       line("glBindBuffer", GL_ARRAY_BUFFER, 0)}));
    device.current_context = nullptr;
}

TEST_F(GlStreamTest, ArrayPointersAreSetAgainAfterEveryEventThatChangesThem) {
    device.current_context = context;
    r_stream_set_t set{};
    set.entry_count = R_STREAM_FIXED_LAYOUT;
    set.vertex_count = 3;
    set.entries[0] = entry(0, R_COMP_FLOAT, 3, 16, &buffer);
    set.entries[3] = entry(12, R_COMP_U8, 4, 16, &buffer);
    // Each event leaves the remembered pointers out of step with GL, or resets them. A missed one
    // would make the next bind skip a pointer that is no longer set.
    const struct {
        const char* event;
        std::function<void()> run;
    } events[] = {
        {"streams unbound", [&] { context->vertex_stream(nullptr); }},
        {"state forgotten", [&] { context->forget_applied_state(); }},
        {"context state reset", [&] { context->reset_state(); }},
        {"context initialised", [&] { context->init_state(); }},
        // GL detaches a deleted buffer from the arrays; the new one gets its name.
        {"buffer deleted",
         [&] {
             device.buffer_destroy(&buffer);
             next_name = 5;
             device.buffer_create(&buffer);
         }},
    };
    for (const auto& e : events) {
        context->vertex_stream(&set);
        // Proves the pointers were remembered before the event, so that the calls seen after it
        // are caused by the event.
        ASSERT_EQ(calls_of([&] { context->vertex_stream(&set); }), strings{}) << e.event;
        e.run();
        fake.calls.clear();
        context->vertex_stream(&set);
        // Only the pointer calls are compared, since the events differ in which enables and buffer
        // binds have to follow.
        EXPECT_EQ(fake.named("glVertexPointer"),
                  strings{line("glVertexPointer", 3, GL_FLOAT, 16, "null")})
            << e.event;
        EXPECT_EQ(fake.named("glColorPointer"),
                  strings{line("glColorPointer", 4, GL_UNSIGNED_BYTE, 16, "ptr")})
            << e.event;
    }
    // Another offset in the same buffer is another pointer.
    set.entries[3].offset = 8;
    // The recorded line looks the same as for offset 12, because the recorder writes any nonzero
    // offset as "ptr". That the call is sent at all is the proof, and the unchanged position
    // pointer is not sent.
    EXPECT_EQ(calls_of([&] { context->vertex_stream(&set); }),
              strings{line("glColorPointer", 4, GL_UNSIGNED_BYTE, 16, "ptr")});
    device.current_context = nullptr;
}

TEST_F(GlStreamTest, UnbindingAllStreamsAgainSendsOnlyWhatChangedSince) {
    // Uses up the full first sequence, so that everything is known to be off from here on.
    context->vertex_stream(nullptr);
    EXPECT_EQ(calls_of([&] { context->vertex_stream(nullptr); }), strings{});
    r_stream_set_t set{};
    set.entry_count = R_STREAM_FIXED_LAYOUT;
    set.vertex_count = 3;
    set.entries[0] = entry(0, R_COMP_FLOAT, 3, 16, &buffer);
    context->vertex_stream(&set);
    EXPECT_EQ(calls_of([&] { context->vertex_stream(nullptr); }),
              (strings{line("glBindBuffer", GL_ARRAY_BUFFER, 0),
                       line("glVertexPointer", 3, GL_FLOAT, 0, "null"),
                       line("glDisableClientState", GL_VERTEX_ARRAY)}));
    // With the pointers forgotten, they are set again; the arrays are still known off.
    context->forget_applied_state();
    // The counts are one position pointer, 4 coordinate sets and 16 attributes, following the
    // device's limits. Forgetting drops the remembered pointers but not the enable flags, so no
    // disable is repeated.
    calls_of([&] { context->vertex_stream(nullptr); });
    EXPECT_EQ(fake.named("glVertexPointer").size(), 1u);
    EXPECT_EQ(fake.named("glTexCoordPointer").size(), 4u);
    EXPECT_EQ(fake.named("glVertexAttribPointer").size(), 16u);
    EXPECT_EQ(fake.named("glDisableClientState"), strings{});
    EXPECT_EQ(fake.named("glDisableVertexAttribArray"), strings{});
}

// The enable of a coordinate array acts on the selected client unit, and a pointer call that is
// skipped must not take the unit selection with it.
TEST_F(GlStreamTest, ACoordinateSetPointedAlreadyIsSwitchedOnItsOwnClientUnit) {
    array_dyn_t<r_param_t> set1_params, set0_params;
    parse_params("#var float2 uv : $vin.TEXCOORD1 : TEXCOORD1 : 0 : 1\n", set1_params);
    parse_params("#var float2 uv : $vin.TEXCOORD0 : TEXCOORD0 : 0 : 1\n", set0_params);
    r_stream_set_t set{};
    set.entry_count = 1;
    set.vertex_count = 4;
    set.entries[0] = entry(0, R_COMP_FLOAT, 2, 8, &buffer, 0);
    context->bind_vertex_streams(&set, &set1_params);
    // Turns set 1 off and moves the client unit to 0, while the pointer of set 1 stays as it was.
    // In the next bind the disable comes first, on unit 0, and then unit 1 is selected for the
    // enable; without that selection set 0 would be switched on instead.
    context->bind_vertex_streams(&set, &set0_params);
    // Set 1 still points at the data but is off, and client unit 0 is selected.
    EXPECT_EQ(calls_of([&] { context->bind_vertex_streams(&set, &set1_params); }),
              (strings{line("glDisableClientState", GL_TEXTURE_COORD_ARRAY),
                       line("glClientActiveTexture", GL_TEXTURE1),
                       line("glEnableClientState", GL_TEXTURE_COORD_ARRAY)}));
}

} // namespace
} // namespace kelvo
