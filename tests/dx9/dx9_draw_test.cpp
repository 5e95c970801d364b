// Drawing on the dx9 context through the recording proxy and Wine's device: vertex declarations,
// shader constants, draws of render items and render queues, the upload buffers, and the
// effects deactivated and activated between two frames.

// Ahead of the Windows headers, which define `near`, a name the render scene fixture uses.
#include "dx9/dx9_scene_fixture.h"

#include "dx9/buffer/dx9_buffer.h"
#include "dx9/dx9_context_fixture.h"
#include "dx9/dx9_shader_file.h"
#include "dx9/module/dx9_module.h"
#include "dx9/shader/dx9_shader.h"
#include "dx9/shader_code/dx9_shader_code.h"
#include "kernel/module/app_modules.h"
#include "kernel/msg.h"
#include "kernel/resource_test_fixture.h"
#include "kernel/startup/render_steps.h"
#include "render/draw/r_effect.h"
#include "render/draw/r_proto.h"
#include "render/formats/material/r_material.h"
#include "render/formats/rfx/r_effect_man.h"
#include "render/front/gfx_buffer.h"
#include "units/unit_system.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace kelvo {
namespace {

// Draws small batches of vertices through a dx9 context and checks the recorded device calls, the
// logged messages, the failure flags of the protos and the pixels read back. The main fixture
// builds the chain by hand: shader files go into a pass, the pass into an effect, the effect into
// a material, and protos of that material are queued and drawn. Render items are built at a
// proto's first draw, or earlier through item_of(), so passes, changed capabilities and injected
// failures must be in place before that. Messages and context state carry over between the draws
// of a test. The last test takes the route through the effect manager instead.
testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new dx9_device_environment_t);

using namespace dx9_test;
// Instruction tokens hold the opcode in the low word and, in the top byte, the count of parameter
// tokens that follow. Both counts here are 2, so each DCL and MOV in the arrays below must be
// followed by exactly two tokens.
constexpr uint32_t DCL = 0x0200001Fu;
constexpr uint32_t MOV = 0x02000001u;
constexpr uint32_t ALL = dx9::SHADER_MASK_ALL;
constexpr uint32_t XYZW = dx9::SHADER_SWIZZLE_IDENTITY;

// vs_2_0: position and colour 0 passed through.
const tokens_t vertex_code = {0xFFFE0200u,
                              DCL,
                              dx9::SHADER_PARAM | D3DDECLUSAGE_POSITION,
                              reg(dx9::SHADER_REG_INPUT, 0, ALL),
                              DCL,
                              dx9::SHADER_PARAM | D3DDECLUSAGE_COLOR,
                              reg(dx9::SHADER_REG_INPUT, 1, ALL),
                              MOV,
                              reg(dx9::SHADER_REG_RASTOUT, 0, ALL),
                              reg(dx9::SHADER_REG_INPUT, 0, XYZW),
                              MOV,
                              reg(dx9::SHADER_REG_ATTROUT, 0, ALL),
                              reg(dx9::SHADER_REG_INPUT, 1, XYZW),
                              dx9::SHADER_END};
// ps_2_0: the interpolated colour.
const tokens_t pixel_code = {0xFFFF0200u,
                             DCL,
                             dx9::SHADER_PARAM,
                             reg(dx9::SHADER_REG_INPUT, 0, ALL),
                             MOV,
                             reg(dx9::SHADER_REG_COLOROUT, 0, ALL),
                             reg(dx9::SHADER_REG_INPUT, 0, XYZW),
                             dx9::SHADER_END};

// Locations in the vertex program of the fixture: 0 position, 1 colour, 2 texture
// coordinates 0; uniforms follow.
const std::vector<param_t> vertex_params = {{"pos", 0}, {"col", 2}, {"tex", 4}};

// An effect that makes no passes of its own. The tests put passes straight into its list, so each
// test decides which programs, inputs and uniforms are drawn with.
class draw_effect_u : public effect_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit draw_effect_u(unit_system_t* system) : effect_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    effect_pass_u* create_pass(const char*) override { return nullptr; }
};
// The list holds nothing but its end marker, as the class adds no attributes of its own. It may
// take the address of the descriptor before that is defined, since the class has already declared
// it.
const unit_attribute_t draw_effect_u::attributes[] = {
    {&draw_effect_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t draw_effect_u::descriptor =
    unit_describe("dx9_draw_fx", "draw_effect_u", &unit_create<draw_effect_u>,
                  &effect_u::descriptor, draw_effect_u::attributes);

// A pass that counts the protos it is prepared for.
class counting_pass_u : public effect_pass_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit counting_pass_u(unit_system_t* system) : effect_pass_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }
    // Records the pointers in call order without removing repeats, so a proto prepared twice would
    // show up as two entries.
    void update(r_proto_t* proto) override { updated.push_back(proto); }
    std::vector<r_proto_t*> updated;
};
const unit_attribute_t counting_pass_u::attributes[] = {
    {&counting_pass_u::descriptor, 0, UAT_END, nullptr, ""},
};
const unit_descriptor_t counting_pass_u::descriptor =
    unit_describe("dx9_count_pass", "counting_pass_u", &unit_create<counting_pass_u>,
                  &effect_pass_u::descriptor, counting_pass_u::attributes);

// 16 bytes without padding: the position fills bytes 0 to 11 and the colour bytes 12 to 15. The
// element offsets in color_elements and the byte sizes computed in the upload tests depend on this
// layout.
struct vertex_t {
    float position[3];
    uint32_t color; // red first
};

// The third argument of r_element_word marks the bytes as normalised, so 0 to 255 reaches the
// shader as 0 to 1. Without it the element is declared as plain UBYTE4, as the semantic code test
// expects.
const r_vertex_element_t color_elements[] = {
    {r_element_word(0, R_ELEM_FLOAT3), R_ATTR_POSITION},
    {r_element_word(12, R_ELEM_UBYTE4, true), R_ATTR_COLOR},
};
const r_vertex_format_t color_format = {sizeof(vertex_t), 2, color_elements, &r_default_accessor};

// Used with an element count of 0, here and in the formats named unread below, so it merely gives
// those formats an array to point at.
const r_vertex_element_t index_elements[] = {{r_element_word(0, R_ELEM_FLOAT1), 0}};
// The stride of 2 bytes matches the uint16_t index arrays the tests pass.
const r_vertex_format_t index_format = {2, 0, index_elements, &r_default_accessor};

// The word is little endian, so its lowest byte, red, comes first in memory. read_back() gives the
// same colour as 0xFF0000, with red in the highest of three bytes, so expected pixels are written
// that way and not with this constant.
constexpr uint32_t RED = 0xFF0000FFu; // bytes r, g, b, a

// Holds one effect, one material that uses it, and the two pass-through programs. A test adds its
// passes with add_pass(), makes geometry with proto_of() and draws it with draw(). Everything
// drawn shares the one material, so it is the passes in the effect at that moment that determine
// the render items.
class Dx9DrawTest : public dx9_context_fixture_t<resource_fixture> {
  protected:
    // The order matters: the unit types must be registered and the default unit system set before
    // create_unit_default() can make the effect, and the effect must exist before the material is
    // pointed at it.
    void SetUp() override {
        // A fatal assertion returns only from the function it stands in. The wrapper makes a
        // failure in the base SetUp end this one as well, before it uses a context that was not
        // made.
        ASSERT_NO_FATAL_FAILURE(dx9_context_fixture_t<resource_fixture>::SetUp());
        bank.register_type(&draw_effect_u::descriptor);
        bank.register_type(&effect_pass_u::descriptor);
        bank.register_type(&counting_pass_u::descriptor);
        set_default_unit_system(&system);
        render_module_start();
        ASSERT_TRUE(dx9_get_dl_ops()->load(0, nullptr));
        effect = static_cast<effect_u*>(create_unit_default(&draw_effect_u::descriptor));
        ASSERT_NE(effect.get(), nullptr);
        vertex = loaded("/a.vso", shader_file(vertex_code, vertex_params));
        pixel = loaded("/a.pso", shader_file(pixel_code, {}));
        material = create_material();
        ASSERT_NE(material.get(), nullptr);
        // The smart pointer holds a reference of its own, so the one that came with the new
        // material is given up. Otherwise the material would outlive TearDown.
        material->drop_reference();
        material_lock_t(material.get()).data()->effect = effect.get();
    }
    // Takes things down from the users to the used: render items while their context and protos
    // still exist, then the protos, then the material they name, the effect and the programs.
    void TearDown() override {
        // The context can be null here, when SetUp stopped early or when a test failed to create
        // its replacement.
        if (context)
            context->release_all_render_items();
        protos.clear();
        material = nullptr;
        effect = nullptr;
        held.clear();
        // Destroying a unit is deferred, so the effect and its passes are flushed out while the
        // base fixture still stands. The second flush takes what the base TearDown queued, and the
        // default system is unset after both.
        unit_flush_deferred_destroy();
        dx9_context_fixture_t<resource_fixture>::TearDown();
        unit_flush_deferred_destroy();
        set_default_unit_system(nullptr);
    }

    // Writes the bytes as a file and loads it through the resource manager. The caller gets a
    // plain pointer that stays valid until TearDown empties held, which owns the reference. A load
    // that fails is reported without ending the test, and a null result is then returned.
    c_item_t* loaded(const std::string& path, const std::string& bytes) {
        write_file(path, bytes);
        c_item_t* got =
            mm_get_resource(MM_GET_NAMED | MM_GET_KEEP_REF, string(path.c_str()), nullptr, 0);
        EXPECT_TRUE(got && got->make_valid()) << path;
        held.emplace_back(got);
        if (got)
            got->drop_reference();
        return got;
    }

    // A pass of the effect (of the class) over the fixture's programs (or the given vertex
    // program) with the inputs position and colour bound.
    effect_pass_u* add_pass(c_item_t* vertex_program = nullptr,
                            const unit_descriptor_t* kind = &effect_pass_u::descriptor) {
        auto* pass = static_cast<effect_pass_u*>(create_unit_default(kind));
        pass->effect = effect.get();
        pass->vertex_program = vertex_program ? vertex_program : vertex;
        pass->fragment_program = pixel;
        // The first number is an index into the parameter list of the vertex program, not a
        // register or a semantic code: 1 selects the entry "col", whose code 2 makes it colour 0.
        // Texture coordinates, location 2, stay unbound unless a test adds them.
        pass->vertex_inputs.prepend_copy(0, effect_attribute_t{0, R_ATTR_POSITION});
        pass->vertex_inputs.prepend_copy(1, effect_attribute_t{1, R_ATTR_COLOR});
        // The list of the effect owns the pass from here on. The returned pointer lasts until the
        // list is cleared and the deferred destruction has run.
        effect->passes.emplace_back(pass);
        return pass;
    }

    // A proto of the material over count client vertices.
    r_proto_t* proto_of(const r_vertex_format_t* format, const void* data, uint32_t count,
                        uint32_t primitive = PRIM_TRIANGLES) {
        // A deque keeps its elements in place when it grows at the end, so pointers to earlier
        // protos survive later calls.
        r_proto_t& proto = protos.emplace_back();
        // With a null buffer the reference points at client memory, which is read at each draw and
        // copied into an upload buffer. The array behind data must therefore outlive the last draw
        // of the proto.
        proto.add_buffer_ref(buffer_ref_t(format, nullptr, data, count));
        proto.set_material(material.get());
        proto.packets = &packets;
        proto.primitive = primitive;
        return &proto;
    }

    // Hands the protos to the context in list order, past the engine's own queues. A proto may
    // appear several times and is then drawn as often. Protos that have no render items yet get
    // them during the call.
    void draw(std::initializer_list<r_proto_t*> list) {
        r_queue_t queue;
        for (r_proto_t* proto : list)
            queue.protos.push(proto);
        context->draw_render_items(&queue);
    }

    // Builds the render items on first use and reuses them afterwards, so it also serves to fix a
    // declaration before the proto or the log is changed. It must not be used on a proto that is
    // refused its items, as the list then stays null, and the index is not checked.
    dx9::render_item_record_t* item_of(r_proto_t* proto, uint32_t index = 0) {
        if (!proto->render_items)
            context->gfx_create_render_items(proto);
        return static_cast<dx9::render_item_record_t*>(proto->render_items->items[index]);
    }

    // The declaration elements of a render item, end element left out.
    static std::vector<std::string> elements_of(dx9::render_item_record_t* item) {
        D3DVERTEXELEMENT9 elements[MAXD3DDECLLENGTH + 1];
        // Passed in as the room in the array and overwritten with the number of elements, the end
        // element included.
        UINT count = MAXD3DDECLLENGTH + 1;
        std::vector<std::string> out;
        // An item without a declaration, or one that cannot be read, gives an empty list, which
        // then fails the comparison with the expected elements.
        if (!item->declaration ||
            FAILED(item->declaration->declaration->GetDeclaration(elements, &count)))
            return out;
        // The last element is the end marker. For a declaration of position and colour the device
        // reports 3, and the loop visits 0 and 1. The text gives stream, offset, type, usage and
        // usage index, the order in which the tests write their expectations.
        for (UINT i = 0; i + 1 < count; ++i) {
            char text[64];
            snprintf(text, sizeof text, "%u %u %u %u %u", elements[i].Stream, elements[i].Offset,
                     elements[i].Type, elements[i].Usage, elements[i].UsageIndex);
            out.push_back(text);
        }
        return out;
    }

    // A triangle over the whole target.
    void fill_triangle(vertex_t (&v)[3], uint32_t color) {
        // The vertex program passes positions through, so these are clip coordinates. The long
        // edge runs from (-1, 3) to (3, -1) along x + y = 2 and touches the corner (1, 1), so the
        // whole square from -1 to 1 is covered. A depth of 0.5 lies inside the clip range of 0 to
        // 1.
        v[0] = {{-1, -1, 0.5f}, color};
        v[1] = {{-1, 3, 0.5f}, color};
        v[2] = {{3, -1, 0.5f}, color};
    }

    // Declared before the system, which is constructed with its address.
    unit_bank_t bank;
    unit_system_t system{&bank};
    owner_ptr_t<effect_u> effect;
    c_item_ptr_t material;
    // Plain pointers to the two programs; the references that keep them alive are in held.
    c_item_t* vertex = nullptr;
    c_item_t* pixel = nullptr;
    std::vector<c_item_ptr_t> held;
    // Shared by the protos and left empty, which the test of a parameter without its packet relies
    // on.
    r_packet_list_t packets;
    // The element type must not be changed to a vector, since tests hold pointers into it while
    // they add more protos.
    std::deque<r_proto_t> protos;
};

// ---- declarations

TEST_F(Dx9DrawTest, FibresAtOneOffsetShareAStreamOnlyWhereTheDeviceAllowsIt) {
    // Texture coordinates 1 are unbound: the texture coordinates 0 after them compare with
    // the position's offset.
    static const r_vertex_element_t elements[] = {
        {r_element_word(0, R_ELEM_FLOAT3), R_ATTR_POSITION},
        {r_element_word(4, R_ELEM_FLOAT2), R_ATTR_TEXCOORD0 + 1},
        {r_element_word(0, R_ELEM_FLOAT3), R_ATTR_TEXCOORD0},
        {r_element_word(12, R_ELEM_UBYTE4, true), R_ATTR_COLOR},
    };
    static const r_vertex_format_t format = {sizeof(vertex_t), 4, elements, &r_default_accessor};
    // The expected declaration and the stream numbers expected in the SetStreamSource calls, in
    // call order.
    struct case_t {
        bool share;
        std::vector<std::string> elements;
        std::vector<std::string> streams;
    };
    // The literal 2 after stream and offset is D3DDECLTYPE_FLOAT3.
    const std::string pos = "0 0 2 " + std::to_string(D3DDECLUSAGE_POSITION) + " 0";
    const std::string col = "0 12 " + std::to_string(D3DDECLTYPE_UBYTE4N) + " " +
                            std::to_string(D3DDECLUSAGE_COLOR) + " 0";
    const std::string tex =
        std::to_string(D3DDECLTYPE_FLOAT3) + " " + std::to_string(D3DDECLUSAGE_TEXCOORD) + " 0";
    // Position and texture coordinates both read offset 0. A device that may not repeat an offset
    // in a stream gets the texture coordinates from stream 1, while the colour at offset 12
    // clashes with nothing and stays in stream 0.
    const case_t cases[] = {
        {true, {pos, "0 0 " + tex, col}, {"0"}},
        {false, {pos, "1 0 " + tex, col}, {"0", "1"}},
    };
    std::vector<uint32_t> pictures[2];
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.share);
        // A reference into the capabilities of the context, so the change takes effect when the
        // next render items are built. That is why each case makes a new proto.
        DWORD& caps2 = context->caps.DevCaps2;
        caps2 = c.share ? caps2 | D3DDEVCAPS2_VERTEXELEMENTSCANSHARESTREAMOFFSET
                        : caps2 & ~DWORD(D3DDEVCAPS2_VERTEXELEMENTSCANSHARESTREAMOFFSET);
        effect->passes.clear();
        effect_pass_u* pass = add_pass();
        pass->vertex_inputs.prepend_copy(2, effect_attribute_t{2, R_ATTR_TEXCOORD0});
        vertex_t v[3];
        fill_triangle(v, RED);
        r_proto_t* proto = proto_of(&format, v, 3);
        EXPECT_EQ(elements_of(item_of(proto)), c.elements);
        clear_black();
        // calls_of() starts from an empty log and leaves the recorded calls in it, so the queries
        // that follow see this draw alone.
        const strings calls = calls_of([&] { draw({proto}); });
        std::vector<std::string> streams;
        // "SetStreamSource " is 16 characters long, so the character at 16 is the stream number.
        // One character is enough for the streams 0 and 1 of this test.
        for (const std::string& call : dx9_proxy::log().named("SetStreamSource"))
            streams.push_back(call.substr(16, 1));
        EXPECT_EQ(streams, c.streams);
        pictures[c.share] = read_back();
        EXPECT_EQ(pictures[c.share][size_t(HEIGHT - 1) * WIDTH], 0xFF0000u);
        context->release_render_items(proto);
    }
    // Splitting the vertex over two streams changes the calls but must not change a single pixel.
    EXPECT_EQ(pictures[0], pictures[1]);
}

// Builds one declaration with twelve inputs and compares all of it. Input 6, for example, has code
// 7 and offset 96 and takes kind 6 % 5 = 1, so it must come out as a FLOAT2 for texture
// coordinates 3 in stream 0.
TEST_F(Dx9DrawTest, SemanticCodesAndElementKindsMakeTheirUsagesAndTypes) {
    // Codes 1-12, each on an element of another kind at its own offset.
    std::vector<param_t> params;
    // Static because the static format below keeps a pointer to it.
    static r_vertex_element_t elements[12];
    const uint32_t kinds[] = {R_ELEM_FLOAT1, R_ELEM_FLOAT2, R_ELEM_FLOAT3, R_ELEM_FLOAT4,
                              R_ELEM_UBYTE4};
    const D3DDECLTYPE types[] = {D3DDECLTYPE_FLOAT1, D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3,
                                 D3DDECLTYPE_FLOAT4, D3DDECLTYPE_UBYTE4};
    const uint32_t usages[12][2] = {
        {D3DDECLUSAGE_NORMAL, 0},   {D3DDECLUSAGE_COLOR, 0},    {D3DDECLUSAGE_COLOR, 1},
        {D3DDECLUSAGE_TEXCOORD, 0}, {D3DDECLUSAGE_TEXCOORD, 1}, {D3DDECLUSAGE_TEXCOORD, 2},
        {D3DDECLUSAGE_TEXCOORD, 3}, {D3DDECLUSAGE_TEXCOORD, 4}, {D3DDECLUSAGE_TEXCOORD, 5},
        {D3DDECLUSAGE_TEXCOORD, 6}, {D3DDECLUSAGE_TEXCOORD, 7}, {D3DDECLUSAGE_POSITION, 0}};
    std::vector<std::string> expected;
    effect_pass_u* pass = nullptr;
    for (uint32_t i = 0; i < 12; ++i) {
        params.push_back({"in" + std::to_string(i), uint8_t(i + 1)});
        // The attribute number is simply i, and the pass binds location i to attribute i, so
        // element, parameter and expected usage line up by index. The offsets step by 16, the size
        // of the largest kind, so no two elements overlap.
        elements[i] = {r_element_word(i * 16, kinds[i % 5]), i};
        char text[64];
        snprintf(text, sizeof text, "0 %u %u %u %u", i * 16, unsigned(types[i % 5]), usages[i][0],
                 usages[i][1]);
        expected.push_back(text);
    }
    c_item_t* program = loaded("/codes.vso", shader_file(vertex_code, params));
    pass = add_pass(program);
    // add_pass() has already bound position and colour, which would take locations 0 and 1 a
    // second time.
    pass->vertex_inputs.clear();
    for (uint32_t i = 0; i < 12; ++i)
        pass->vertex_inputs.prepend_copy(i, effect_attribute_t{int32_t(i), i});
    static const r_vertex_format_t format = {192, 12, elements, &r_default_accessor};
    static uint8_t data[192] = {};
    // The proto is never drawn: the bytecode declares two inputs only, and building the item is
    // enough to get the declaration.
    EXPECT_EQ(elements_of(item_of(proto_of(&format, data, 1))), expected);
}

// The target is cleared to black first, so a pixel the triangle left out would differ from the
// expected red. The result also shows that the red-first bytes of the vertex arrive in the right
// channels.
TEST_F(Dx9DrawTest, ARedVertexIsDrawnRed) {
    add_pass();
    vertex_t v[3];
    fill_triangle(v, RED);
    clear_black();
    draw({proto_of(&color_format, v, 3)});
    EXPECT_EQ(read_back(), std::vector<uint32_t>(size_t(WIDTH) * HEIGHT, 0xFF0000u));
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

// A device that cannot read UBYTE4N is told of once, at the probe; its contexts declare
// normalised colours D3DCOLOR, which reads the engine's red-first bytes blue first.
TEST_F(Dx9DrawTest, WithoutUbyte4nNormalisedColoursAreDeclaredD3dColor) {
    // Takes the one bit out of what the real device reports. The override is seen by a device that
    // is probed, and by a context that is created, after this line.
    dx9_proxy::script().caps.decl_types = context->caps.DeclTypes & ~DWORD(D3DDTCAPS_UBYTE4N);
    messages.lines.clear();
    {
        dx9::device_t probed;
        ASSERT_TRUE(probed.probe());
    }
    EXPECT_EQ(messages.texts(MSG_WARNING),
              strings{"[dx9] The device cannot read normalised byte colours; vertex colours keep "
                      "the device's own channel order."});
    // The context from SetUp was created with the full capabilities, so a new one has to take its
    // place. Nothing has been drawn yet, so there are no render items to release first.
    device->context_destroy(context);
    context = dx9_single_sample_context(device, window);
    ASSERT_NE(context, nullptr);
    add_pass();
    vertex_t v[3];
    fill_triangle(v, RED);
    r_proto_t* proto = proto_of(&color_format, v, 3);
    const std::string col = "0 12 " + std::to_string(D3DDECLTYPE_D3DCOLOR) + " " +
                            std::to_string(D3DDECLUSAGE_COLOR) + " 0";
    EXPECT_EQ(elements_of(item_of(proto)),
              strings({"0 0 " + std::to_string(D3DDECLTYPE_FLOAT3) + " 0 0", col}));
    clear_black();
    draw({proto});
    // The bytes FF 00 00 FF are read as blue, green, red, alpha, so the red vertex comes out blue.
    EXPECT_EQ(read_back()[0], 0x0000FFu);
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

// ---- uniforms

TEST_F(Dx9DrawTest, EveryUniformTypeWritesItsRegistersAndZeroesTheOnesBelow) {
    // The values 1 to 16 are all different and none is zero, so a swapped, shifted or wrongly
    // zeroed component shows in the recorded text.
    float value[16];
    for (int i = 0; i < 16; ++i)
        value[i] = float(i + 1);
    // Registers written from the words: (columns per register, registers).
    struct shape_t {
        uint32_t columns, registers;
    };
    // Types 1 to 12 fill one register, with the width repeating every four types: type 6 gives (6
    // - 1) % 4 + 1 = 2 columns. Types 13 to 21 are square matrices, with the size repeating every
    // three: type 17 gives (17 - 13) % 3 + 2 = 3, three registers of three columns.
    auto shape = [](uint32_t type) -> shape_t {
        if (type <= 12)
            return {(type - 1) % 4 + 1, 1};
        const uint32_t n = (type - 13) % 3 + 2;
        return {n, n};
    };
    std::vector<param_t> params = vertex_params;
    params.push_back({"u", 3}); // register 3: 0-2 are not written
    c_item_t* program = loaded("/u.vso", shader_file(vertex_code, params));
    for (uint32_t type = 1; type <= 21; ++type) {
        SCOPED_TRACE(type);
        effect->passes.clear();
        effect_pass_u* pass = add_pass(program);
        effect_param_t binding = effect_param_address(type, value);
        // The index of "u" in the parameter list, behind the three vertex inputs. It equals the
        // register number of "u" only by coincidence.
        binding.location = 3;
        pass->vertex_params.prepend_copy(0, binding);
        vertex_t v[3];
        fill_triangle(v, RED);
        r_proto_t* proto = proto_of(&color_format, v, 3);
        const strings uploads = dx9_proxy::log().named("SetVertexShaderConstantF");
        calls_of([&] { draw({proto}); });
        const shape_t s = shape(type);
        std::string expected = "SetVertexShaderConstantF 0 ";
        // The upload starts at register 0 and ends at the last one written, with all gaps as zero.
        // For type 17 this is twelve zeros, then 1,2,3,0,4,5,6,0,7,8,9,0 and a count of 6. The
        // source values are packed, so the next register continues after s.columns values and not
        // after four.
        for (uint32_t r = 0; r < 3 + s.registers; ++r)
            for (uint32_t c = 0; c < 4; ++c) {
                const bool written = r >= 3 && c < s.columns;
                char text[16];
                snprintf(text, sizeof text, "%g",
                         written ? double(value[(r - 3) * s.columns + c]) : 0.0);
                expected += std::string(r || c ? "," : "") + text;
            }
        expected += " " + std::to_string(3 + s.registers);
        // Comparing the whole list also demands that the constants go up in a single call.
        EXPECT_EQ(dx9_proxy::log().named("SetVertexShaderConstantF"), strings{expected});
        EXPECT_TRUE(dx9_proxy::log().named("SetPixelShaderConstantF").empty());
        context->release_render_items(proto);
    }
}

// The pixel constants are a store of their own: the vertex program's registers do not show in
// them, and they go up to the highest register the fragment bindings write.
TEST_F(Dx9DrawTest, FragmentUniformsGoToThePixelConstants) {
    std::vector<param_t> params = vertex_params;
    params.push_back({"u", 3});
    effect_pass_u* pass = add_pass(loaded("/v.vso", shader_file(vertex_code, params)));
    pass->fragment_program = loaded("/tint.pso", shader_file(pixel_code, {{"tint", 1}}));
    static const float vertex_value[4] = {9, 9, 9, 9};
    static const float pixel_value[4] = {1, 2, 3, 4};
    effect_param_t vertex_binding = effect_param_address(4, vertex_value);
    vertex_binding.location = 3;
    pass->vertex_params.prepend_copy(0, vertex_binding);
    effect_param_t pixel_binding = effect_param_address(4, pixel_value);
    // Locations count within each program separately, so 0 is "tint" here, which sits in register
    // 1. Register 0 is not written and goes up as zeros, which makes the expected upload two
    // registers long.
    pixel_binding.location = 0;
    pass->fragment_params.prepend_copy(0, pixel_binding);
    vertex_t v[3];
    fill_triangle(v, RED);
    calls_of([&] { draw({proto_of(&color_format, v, 3)}); });
    EXPECT_EQ(dx9_proxy::log().named("SetPixelShaderConstantF"),
              strings{"SetPixelShaderConstantF 0 0,0,0,0,1,2,3,4 2"});
    EXPECT_EQ(dx9_proxy::log().named("SetVertexShaderConstantF").size(), 1u);
}

// Neither parameter stops the draw. The matrix would need registers 254 to 257, and the other
// finds no packet. Each is reported once although two protos are drawn with the pass, and as
// nothing was written, no constants are uploaded at all.
TEST_F(Dx9DrawTest, UniformsPastTheLastRegisterOrWithoutTheirPacketAreLeftOut) {
    std::vector<param_t> params = vertex_params;
    params.push_back({"high", 254});
    params.push_back({"low", 1});
    c_item_t* program = loaded("/high.vso", shader_file(vertex_code, params));
    effect_pass_u* pass = add_pass(program);
    static const float matrix[16] = {};
    effect_param_t high = effect_param_address(15, matrix); // 4 x 4 from 254
    high.location = 3;
    effect_param_t missing = effect_param_packet(4, 5, 0, nullptr); // no packet in slot 5
    missing.location = 4;
    pass->vertex_params.prepend_copy(0, high);
    pass->vertex_params.prepend_copy(1, missing);
    vertex_t v[3];
    fill_triangle(v, RED);
    r_proto_t* first = proto_of(&color_format, v, 3);
    r_proto_t* second = proto_of(&color_format, v, 3);
    calls_of([&] { draw({first, second}); });
    EXPECT_EQ(messages.texts(MSG_ERROR),
              strings({"[dx9] Parameter high of (/high.vso) needs constant registers beyond 255.",
                       "[dx9] Effect  needs a parameter packet in slot 5; the parameter is not "
                       "set."}));
    EXPECT_TRUE(dx9_proxy::log().named("SetVertexShaderConstantF").empty());
    EXPECT_EQ(dx9_proxy::log().named("DrawPrimitive").size(), 2u);
}

// Type 0 lies just below the range of 1 to 21 that is covered above. EXPECT_DEATH runs the draw in
// a child process, so this process and its context carry on untouched.
TEST_F(Dx9DrawTest, AnUnknownUniformTypeIsFatal) {
    effect_pass_u* pass = add_pass();
    static const float value[4] = {};
    effect_param_t binding = effect_param_address(0, value);
    binding.location = 0;
    pass->vertex_params.prepend_copy(0, binding);
    vertex_t v[3];
    fill_triangle(v, RED);
    r_proto_t* proto = proto_of(&color_format, v, 3);
    EXPECT_DEATH(draw({proto}), "Uniform type not supported!");
}

// ---- drawing

TEST_F(Dx9DrawTest, PrimitiveCountsAndDrawsWithoutAWholePrimitive) {
    add_pass();
    struct case_t {
        uint32_t primitive, vertices;
        std::string draw; // empty: no draw call
    };
    // Lists divide and drop the remainder: 7 vertices make 7 / 3 = 2 triangles, 5 make 5 / 2 = 2
    // lines. Strips subtract: 5 vertices make 4 lines or 3 triangles. The counts below that
    // minimum matter because the vertex count is unsigned, and an unguarded 0 - 1 would wrap to a
    // huge primitive count.
    const case_t cases[] = {
        {PRIM_LINE_STRIP, 5, "DrawPrimitive 3 0 4"},
        {PRIM_LINE_STRIP, 2, "DrawPrimitive 3 0 1"},
        {PRIM_LINE_STRIP, 1, ""},
        {PRIM_LINE_STRIP, 0, ""},
        {PRIM_TRIANGLE_STRIP, 2, ""},
        {PRIM_TRIANGLE_FAN, 2, ""},
        {PRIM_TRIANGLE_FAN, 0, ""},
        {PRIM_TRIANGLES, 7, "DrawPrimitive 4 0 2"},
        {PRIM_LINES, 5, "DrawPrimitive 2 0 2"},
        {PRIM_TRIANGLE_STRIP, 5, "DrawPrimitive 5 0 3"},
    };
    static vertex_t v[8] = {};
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << c.primitive << " " << c.vertices);
        r_proto_t* proto = proto_of(&color_format, v, c.vertices, c.primitive);
        calls_of([&] { draw({proto}); });
        const strings expected = c.draw.empty() ? strings{} : strings{c.draw};
        EXPECT_EQ(dx9_proxy::log().named("DrawPrimitive"), expected);
        // Having nothing to draw is not a failure, so the proto stays eligible for later frames.
        EXPECT_EQ(proto->flags & R_PROTO_FAILED, 0u);
    }
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

// Three protos in one frame take three ways: the first fails before its draw call, the second has
// its draw call refused, the third succeeds. A failure must not keep the protos behind it from
// being drawn.
TEST_F(Dx9DrawTest, FailedDrawsFlagTheProtoWhichTheNextFrameSkips) {
    add_pass();
    // Gives the bias a recognisable value for the log line that describes a failed item.
    material_lock_t(material.get()).data()->queue_bias = 7;
    static vertex_t v[3] = {};
    r_proto_t* indexed = proto_of(&color_format, v, 3);
    static const uint16_t indices[3] = {};
    // The index reference has a count of 0, which the context refuses, so this proto never reaches
    // a draw call and takes no draw number.
    indexed->indices.prepend_copy(0, buffer_ref_t(&index_format, nullptr, indices, 0));
    r_proto_t* refused = proto_of(&color_format, v, 3);
    r_proto_t* fine = proto_of(&color_format, v, 3);
    const uint32_t number = dx9::context_t::draw_number;
    // The first DrawPrimitive is made to fail. That is the call of the second proto, since the
    // indexed one stops earlier.
    dx9_proxy::fail_call("DrawPrimitive", 1, D3DERR_INVALIDCALL);
    calls_of([&] { draw({indexed, refused, fine}); });
    EXPECT_NE(indexed->flags & R_PROTO_FAILED, 0u);
    EXPECT_NE(refused->flags & R_PROTO_FAILED, 0u);
    EXPECT_EQ(fine->flags & R_PROTO_FAILED, 0u);
    const strings errors = messages.texts(MSG_ERROR);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "[dx9] Failed setting indices.");
    EXPECT_NE(
        errors[1].find("(#" + std::to_string(number) + ") DrawPrimitive failed: primitive type 4."),
        std::string::npos)
        << errors[1];
    const std::string line =
        "[dx9] [render_item]     3 vtx/    0 idx, mat anonymous - [fx <none>, bias 7] (tx <none> "
        "- <none>)";
    // One description for each of the two failed protos, with identical text because both have 3
    // vertices, no indices and the same material.
    EXPECT_EQ(messages.count(line, MSG_INFO), 2u);
    // The failed draw is counted; the next frame draws only the unflagged proto.
    EXPECT_EQ(dx9::context_t::draw_number, number + 2);
    calls_of([&] { draw({indexed, refused, fine}); });
    EXPECT_EQ(dx9_proxy::log().named("DrawPrimitive"), strings{"DrawPrimitive 4 0 1"});
}

// A refused declaration does not stop the program: its proto is flagged and not drawn.
TEST_F(Dx9DrawTest, ARefusedDeclarationFlagsTheProtoAtItsDraw) {
    add_pass();
    static vertex_t v[3] = {};
    r_proto_t* proto = proto_of(&color_format, v, 3);
    // The proto has no items yet, so its declaration is created inside draw() and the failure must
    // be set up before that.
    dx9_proxy::fail_call("CreateVertexDeclaration", 1, D3DERR_INVALIDCALL);
    calls_of([&] { draw({proto}); });
    EXPECT_NE(proto->flags & R_PROTO_FAILED, 0u);
    EXPECT_TRUE(dx9_proxy::log().named("DrawPrimitive").empty());
    const strings errors = messages.texts(MSG_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Failed to create vertex shader declaration!"), std::string::npos);
}

TEST_F(Dx9DrawTest, ASecondItemOfThePassSendsOnlyItsStreamsConstantsAndDraw) {
    add_pass();
    vertex_t v[3];
    fill_triangle(v, RED);
    r_proto_t* first = proto_of(&color_format, v, 3);
    r_proto_t* second = proto_of(&color_format, v, 3);
    // This draw brings the pass's shaders, declaration and render states to the device. The
    // measured draw then finds them in place, even for the second proto, whose item is built
    // during it.
    draw({first});
    const strings calls = calls_of([&] { draw({first, second}); });
    for (const char* once :
         {"SetVertexShader", "SetPixelShader", "SetVertexDeclaration", "SetRenderState"})
        EXPECT_TRUE(dx9_proxy::log().named(once).empty()) << once;
    EXPECT_EQ(dx9_proxy::log().named("DrawPrimitive").size(), 2u);
    // The counters add up over all draws since the context was made, so they are zeroed to measure
    // one call: two triangles of three vertices each.
    for (uint32_t& stat : context->stats)
        stat = 0;
    draw({first, second});
    EXPECT_EQ(context->stats[R_STAT_TRIANGLES], 2u);
    EXPECT_EQ(context->stats[R_STAT_VERTICES], 6u);
    EXPECT_EQ(context->stats[R_STAT_DRAW_CALLS], 2u);
    EXPECT_EQ(context->stats[R_STAT_LINES], 0u);
}

// Each pass is prepared for the proto of each of its items before that item is drawn.
TEST_F(Dx9DrawTest, PassesArePreparedForEachProtoTheyDraw) {
    // The cast holds because add_pass() creates the unit from the descriptor it is given. The
    // effect owns the pass, and the pointer is used only while that list is unchanged.
    auto* pass = static_cast<counting_pass_u*>(add_pass(nullptr, &counting_pass_u::descriptor));
    static vertex_t v[3] = {};
    r_proto_t* first = proto_of(&color_format, v, 3);
    r_proto_t* second = proto_of(&color_format, v, 3);
    draw({first, second});
    EXPECT_EQ(pass->updated, (std::vector<r_proto_t*>{first, second}));
}

TEST_F(Dx9DrawTest, AProtoOfTooManyStreamsGetsNoRenderItem) {
    add_pass();
    static vertex_t v[3] = {};
    r_proto_t* proto = proto_of(&color_format, v, 3);
    // Sixteen references on top of the one from proto_of() make the 17 streams of the message.
    for (int i = 1; i < 17; ++i)
        proto->add_buffer_ref(buffer_ref_t(&color_format, nullptr, v, 3));
    calls_of([&] { draw({proto}); });
    EXPECT_EQ(proto->render_items, nullptr);
    EXPECT_NE(proto->flags & R_PROTO_FAILED, 0u);
    EXPECT_EQ(messages.texts(MSG_ERROR),
              strings{"[dx9] Too many vertex streams (17) for a proto."});
    EXPECT_TRUE(dx9_proxy::log().named("DrawPrimitive").empty());

    // A device that takes fewer streams refuses a proto within the engine's own limit.
    context->caps.MaxStreams = 2;
    r_proto_t* three = proto_of(&color_format, v, 3);
    r_proto_t* two = proto_of(&color_format, v, 3);
    for (int i = 1; i < 3; ++i)
        three->add_buffer_ref(buffer_ref_t(&color_format, nullptr, v, 3));
    two->add_buffer_ref(buffer_ref_t(&color_format, nullptr, v, 3));
    calls_of([&] { draw({three, two}); });
    EXPECT_NE(three->flags & R_PROTO_FAILED, 0u);
    EXPECT_EQ(two->flags & R_PROTO_FAILED, 0u);
    EXPECT_EQ(messages.texts(MSG_ERROR),
              strings({"[dx9] Too many vertex streams (17) for a proto.",
                       "[dx9] Too many vertex streams (3) for a proto."}));
    EXPECT_EQ(dx9_proxy::log().named("DrawPrimitive").size(), 1u);
}

// A proto that lost a stream after its items were built is refused at its draw.
TEST_F(Dx9DrawTest, AnItemNamingAStreamTheProtoNoLongerHasIsRefused) {
    add_pass();
    // A format without elements adds nothing to the declaration, yet its stream is still named by
    // the render item. The later error therefore comes from the list of streams and not from an
    // attribute that is read.
    static const r_vertex_format_t unread = {sizeof(vertex_t), 0, index_elements,
                                             &r_default_accessor};
    vertex_t v[3];
    fill_triangle(v, RED);
    r_proto_t* proto = proto_of(&color_format, v, 3);
    proto->add_buffer_ref(buffer_ref_t(&unread, nullptr, v, 3));
    // The item must be built while the proto still has both streams; built after the resize it
    // would name one stream and be drawn.
    item_of(proto);
    proto->streams.resize(1);
    calls_of([&] { draw({proto}); });
    EXPECT_NE(proto->flags & R_PROTO_FAILED, 0u);
    EXPECT_TRUE(dx9_proxy::log().named("DrawPrimitive").empty());
    EXPECT_EQ(messages.texts(MSG_ERROR),
              strings{"[dx9] A render item names vertex stream 1 of a proto of 1."});
}

TEST_F(Dx9DrawTest, ItemsWhosePassIsGoneAreBuiltAnew) {
    add_pass();
    vertex_t v[3];
    fill_triangle(v, RED);
    r_proto_t* proto = proto_of(&color_format, v, 3);
    clear_black();
    draw({proto});
    const std::vector<uint32_t> before = read_back();
    // The passes go, as when the effects are deactivated, and come back.
    effect->passes.clear();
    // Clearing the list only queues the passes for destruction. The flush really ends them, so the
    // item is left with a pass that no longer exists when the proto is drawn again.
    unit_flush_deferred_destroy();
    add_pass();
    clear_black();
    draw({proto});
    EXPECT_EQ(read_back(), before);
    ASSERT_NE(proto->render_items, nullptr);
    // One item, not two: the item of the old pass was replaced and not kept beside the new one.
    EXPECT_EQ(proto->render_items->items.count(), 1u);
    EXPECT_EQ(proto->flags & R_PROTO_FAILED, 0u);
}

TEST_F(Dx9DrawTest, AProgramWithoutItsShaderFailsTheItem) {
    struct case_t {
        const char* vertex_program; // "": the fixture's; else a pixel shader's file
        const char* failing_call;   // "": none
        strings errors;
    };
    const case_t cases[] = {
        {"/a.pso", "", {"[dx9] Vertex shader not hardware valid (/a.pso)."}},
        {"",
         "CreateVertexShader",
         {"[dx9] Failed to hw_load() vertex shader (/a.vso) [0x8876086c]",
          "[dx9] Vertex shader not hardware valid (/a.vso)."}},
        {"",
         "CreatePixelShader",
         {"[dx9] Failed to hw_load() pixel shader (/a.pso). [0x8876086c]",
          "[dx9] Pixel shader not hardware valid (/a.pso)."}},
    };
    static vertex_t v[3] = {};
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.errors.back());
        // A shader that is still loaded from an earlier case would not be created again, and the
        // injected failure would never be met. Both programs are therefore unloaded before each
        // case.
        for (c_item_t* program : {vertex, pixel})
            if (program->flags & C_ITEM_HW_VALID)
                context->hw_free(program);
        effect->passes.clear();
        add_pass(*c.vertex_program ? loaded(c.vertex_program, shader_file(pixel_code, {}))
                                   : nullptr);
        if (*c.failing_call)
            dx9_proxy::fail_call(c.failing_call, 1, D3DERR_INVALIDCALL);
        // A new proto for each case, because the one before carries the failure flag and would be
        // skipped.
        r_proto_t* proto = proto_of(&color_format, v, 3);
        messages.lines.clear();
        calls_of([&] { draw({proto}); });
        EXPECT_EQ(messages.texts(MSG_ERROR), c.errors);
        EXPECT_NE(proto->flags & R_PROTO_FAILED, 0u);
        EXPECT_TRUE(dx9_proxy::log().named("DrawPrimitive").empty());
        context->release_render_items(proto);
    }
}

// A shader item whose unit is of the other kind breaks the driver's rules, whether its shader
// is made or freed.
TEST_F(Dx9DrawTest, AShaderItemOfTheOtherKindIsFatal) {
    // The wrong kind is set in this process, while the fatal call runs in the child of
    // EXPECT_DEATH. It has to be put back before each real load or free, or that call would end
    // the test program itself.
    pixel->hw_kind = DX9_ITEM_VERTEX_SHADER;
    EXPECT_DEATH(context->hw_load(pixel), "Unknown item hardware type!");
    pixel->hw_kind = DX9_ITEM_PIXEL_SHADER;
    // hw_free() needs a shader that was really made, so the vertex program is loaded under its
    // right kind first.
    context->hw_load(vertex);
    ASSERT_TRUE(vertex->flags & C_ITEM_HW_VALID);
    vertex->hw_kind = DX9_ITEM_PIXEL_SHADER;
    EXPECT_DEATH(context->hw_free(vertex), "Unknown item hardware type!");
    vertex->hw_kind = DX9_ITEM_VERTEX_SHADER;
    context->hw_free(vertex);
}

// ---- upload buffers

TEST_F(Dx9DrawTest, ClientVerticesTakeTurnsInTheTwoUploadBuffers) {
    add_pass();
    // 3 MiB at 16 bytes a vertex are 196608 vertices, which is also a whole number of triangles.
    const uint32_t count = (3u << 20) / sizeof(vertex_t); // 3 MiB
    std::vector<vertex_t> v(count);
    r_proto_t* a = proto_of(&color_format, v.data(), count);
    r_proto_t* b = proto_of(&color_format, v.data(), count);
    calls_of([&] { draw({a, b}); });
    const std::string size = std::to_string(count * sizeof(vertex_t));
    // Appending promises the device not to touch data that earlier draws may still read, while
    // discarding asks for fresh memory. The recorded text gives offset, size and flags of each
    // lock.
    const std::string append = std::to_string(D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK);
    const std::string discard = std::to_string(D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK);
    // The second copy does not fit behind the first: the other buffer, discarded.
    EXPECT_EQ(dx9_proxy::log().named("VertexBuffer.Lock"),
              strings({"VertexBuffer.Lock 0 " + size + " ptr " + append,
                       "VertexBuffer.Lock 0 " + size + " ptr " + discard}));
    EXPECT_EQ(context->upload_vertex_current, 1u);
    // After a copy to the start of the second buffer, the next free byte lies right behind it, at
    // 3145728.
    EXPECT_EQ(context->upload_vertex[1].write_offset, count * sizeof(vertex_t));
}

TEST_F(Dx9DrawTest, ClientIndicesAppendUntilTheBufferIsFull) {
    add_pass();
    static vertex_t v[3] = {};
    const uint32_t count = (1u << 20) / 2; // 1 MiB of indices
    std::vector<uint16_t> indices(count, 0);
    r_proto_t* proto = proto_of(&color_format, v, 3);
    proto->indices.prepend_copy(0, buffer_ref_t(&index_format, nullptr, indices.data(), count));
    // The same proto five times, so the same indices are copied five times. The fifth copy would
    // start at 4 MiB, where the buffer ends, and begins again at 0 with a discard.
    calls_of([&] { draw({proto, proto, proto, proto, proto}); });
    const std::string size = std::to_string(count * 2);
    const std::string append = std::to_string(D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK);
    const std::string discard = std::to_string(D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK);
    EXPECT_EQ(dx9_proxy::log().named("IndexBuffer.Lock"),
              strings({"IndexBuffer.Lock 0 " + size + " ptr " + append,
                       "IndexBuffer.Lock 1048576 " + size + " ptr " + append,
                       "IndexBuffer.Lock 2097152 " + size + " ptr " + append,
                       "IndexBuffer.Lock 3145728 " + size + " ptr " + append,
                       "IndexBuffer.Lock 0 " + size + " ptr " + discard}));
    const strings draws = dx9_proxy::log().named("DrawIndexedPrimitive");
    ASSERT_EQ(draws.size(), 5u);
    // The second copy starts at byte 1048576, which is index 524288 at 2 bytes each. The last
    // number is the triangle count, 524288 / 3 = 174762, with two indices left over.
    EXPECT_EQ(draws[1], "DrawIndexedPrimitive 4 0 0 3 524288 174762");
}

// Data in system memory is copied from its record; a reference running past the record is
// refused, also when it starts inside it. The references own the record.
TEST_F(Dx9DrawTest, SystemMemoryDataIsCopiedWithinItsRecordOnly) {
    add_pass();
    gfx_buffer_t* buffer =
        gfx_buffer_create(3 * sizeof(vertex_t), GFX_BUFFER_VERTEX | GFX_BUFFER_SYSTEM_MEMORY);
    ASSERT_NE(buffer, nullptr);
    r_proto_t* inside = proto_of(&color_format, nullptr, 0);
    // Replaces the empty client stream with one that refers to the buffer: 3 vertices of 16 bytes
    // from offset 0 fill its 48 bytes exactly.
    inside->streams[0] = buffer_ref_t(&color_format, buffer, nullptr, 3);
    r_proto_t* past = proto_of(&color_format, nullptr, 0);
    // Two vertices from byte 32 would end at 64, past the 48 bytes of the record, although the
    // first of them lies inside.
    past->streams[0] = buffer_ref_t(&color_format, buffer, nullptr, 2, sizeof(vertex_t) * 2);
    calls_of([&] { draw({inside, past}); });
    EXPECT_EQ(inside->flags & R_PROTO_FAILED, 0u);
    EXPECT_NE(past->flags & R_PROTO_FAILED, 0u);
    EXPECT_EQ(messages.texts(MSG_ERROR), strings{"[dx9] Draw data runs past its buffer."});
    EXPECT_EQ(dx9_proxy::log().named("DrawPrimitive").size(), 1u);
}

TEST_F(Dx9DrawTest, LargeDrawsGrowAnUploadBufferUpToItsLimit) {
    add_pass();
    // 5 MiB of vertices, more than an upload buffer holds at first. The buffer is expected to grow
    // to 8 MiB and not to the exact size.
    const uint32_t count = (5u << 20) / sizeof(vertex_t);
    std::vector<vertex_t> v(count);
    r_proto_t* large = proto_of(&color_format, v.data(), count);
    static vertex_t dummy[3] = {};
    r_proto_t* huge = proto_of(&color_format, dummy, 3);
    // Its accessor's count would read past the data: the size is refused before any read.
    huge->streams[0].count = (64u << 20) / sizeof(vertex_t) + 1;
    calls_of([&] { draw({large, huge}); });
    EXPECT_EQ(large->flags & R_PROTO_FAILED, 0u);
    EXPECT_EQ(dx9_proxy::log().named("DrawPrimitive").size(), 1u);
    EXPECT_EQ(context->upload_vertex[context->upload_vertex_current].record->size, 8u << 20);
    EXPECT_NE(huge->flags & R_PROTO_FAILED, 0u);
    const strings errors = messages.texts(MSG_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "[dx9] Draw data of " +
                             std::to_string(uint64_t(huge->streams[0].count) * sizeof(vertex_t)) +
                             " bytes does not fit an upload buffer.");
}

// The client streams of one draw are copied into one upload buffer: a stream that does not fit
// behind the others must not discard the buffer that an earlier stream of the draw is bound to.
TEST_F(Dx9DrawTest, TheClientStreamsOfADrawShareOneUploadBuffer) {
    add_pass();
    using slot_t = std::array<uint32_t, 4>;
    static const r_vertex_element_t position_elements[] = {
        {r_element_word(0, R_ELEM_FLOAT3), R_ATTR_POSITION}};
    static const r_vertex_element_t colour_elements[] = {
        {r_element_word(0, R_ELEM_UBYTE4, true), R_ATTR_COLOR}};
    static const r_vertex_format_t positions = {sizeof(slot_t), 1, position_elements,
                                                &r_default_accessor};
    static const r_vertex_format_t colours = {sizeof(slot_t), 1, colour_elements,
                                              &r_default_accessor};
    static const r_vertex_format_t unread = {sizeof(slot_t), 0, index_elements,
                                             &r_default_accessor};
    // 3 MiB a stream; a triangle over the target, then degenerate ones.
    const uint32_t count = (3u << 20) / sizeof(slot_t);
    // Value initialised slots are zero, so apart from the first three vertices all positions
    // coincide and their triangles cover nothing. Each colour slot has RED in its first word, the
    // one the format reads.
    std::vector<slot_t> position(count), colour(count, slot_t{RED}), zeros(count);
    vertex_t v[3];
    fill_triangle(v, RED);
    for (int i = 0; i < 3; ++i)
        memcpy(position[i].data(), v[i].position, sizeof v[i].position);
    r_proto_t* proto = proto_of(&positions, position.data(), count);
    proto->add_buffer_ref(buffer_ref_t(&colours, nullptr, colour.data(), count));
    // No input reads this stream, but it belongs to the draw and is copied and counted like the
    // others.
    proto->add_buffer_ref(buffer_ref_t(&unread, nullptr, zeros.data(), count));
    clear_black();
    calls_of([&] { draw({proto}); });
    EXPECT_EQ(read_back(), std::vector<uint32_t>(size_t(WIDTH) * HEIGHT, 0xFF0000u));
    EXPECT_EQ(proto->flags & R_PROTO_FAILED, 0u);
    // The other buffer, grown to hold the draw's 9 MiB, discarded once and appended to.
    const std::string size = std::to_string(count * sizeof(slot_t));
    const std::string append = std::to_string(D3DLOCK_NOOVERWRITE | D3DLOCK_NOSYSLOCK);
    const std::string discard = std::to_string(D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK);
    // All three copies lie one behind the other, at 0, 3145728 and 6291456. A discard at the
    // second or third lock would throw away a stream that this draw still needs.
    EXPECT_EQ(dx9_proxy::log().named("VertexBuffer.Lock"),
              strings({"VertexBuffer.Lock 0 " + size + " ptr " + discard,
                       "VertexBuffer.Lock " + size + " " + size + " ptr " + append,
                       "VertexBuffer.Lock " + std::to_string(2 * count * sizeof(slot_t)) + " " +
                           size + " ptr " + append}));
    EXPECT_EQ(context->upload_vertex_current, 1u);
    // The 9 MiB of the draw do not fit in 8 MiB, so the buffer grows to 16 MiB.
    EXPECT_EQ(context->upload_vertex[1].record->size, 16u << 20);

    // Streams that each fit the largest upload buffer but not together are refused before
    // any copy.
    const uint32_t large = (24u << 20) / sizeof(slot_t);
    std::vector<slot_t> shared(large);
    // All three streams read the same 24 MiB array, but each counts in full: 72 MiB together,
    // against 24 MiB that would fit alone.
    r_proto_t* refused = proto_of(&positions, shared.data(), large);
    for (int i = 0; i < 2; ++i)
        refused->add_buffer_ref(buffer_ref_t(&colours, nullptr, shared.data(), large));
    calls_of([&] { draw({refused}); });
    EXPECT_NE(refused->flags & R_PROTO_FAILED, 0u);
    EXPECT_TRUE(dx9_proxy::log().named("VertexBuffer.Lock").empty());
    EXPECT_TRUE(dx9_proxy::log().named("DrawPrimitive").empty());
    EXPECT_EQ(messages.texts(MSG_ERROR), strings{"[dx9] Draw data of " + std::to_string(72u << 20) +
                                                 " bytes does not fit an upload buffer."});
}

// ---- the effect manager

// Over the generic effects of the staged data, as the game draws.
class Dx9DrawEffectsTest : public dx9_scene_fixture {};

// A path change deactivates the effects (their passes go) and activates them again: the next
// frame draws the same protos, through render items built anew, to the same pixels.
TEST_F(Dx9DrawEffectsTest, EffectsDeactivatedAndActivatedDrawTheNextFrameAlike) {
    width = height = 64;
    path = GFX_PATH_SM2X;
    // Without the wrapper a failed assertion in open_context() would let the test go on without a
    // usable context.
    ASSERT_NO_FATAL_FAILURE(open_context(width, height));
    context->set_path(path);
    r_effect_man_activate(context, path);
    // A yellow triangle in the lower half, a quad of four red and four blue texels above it.
    write_material("/m/vcol.mat", "dry.vcol.over");
    std::string texels;
    for (int i = 0; i < 8; ++i)
        texels += i < 4 ? std::string("\x00\x00\xFF", 3) : std::string("\xFF\x00\x00", 3);
    write_material("/m/tex.mat", "dry.vcol.tex.over", write_texture("/t/q", 8, 1, texels));
    const uint32_t white = 0xFFFFFFFFu, yellow = 0xFF00FFFFu;
    // The first texture coordinate runs from 0 to 1 along the bottom edge, which puts the four red
    // texels on the left half and the four blue ones on the right.
    const draw_vertex_t quad[4] = {{{0, 1, 0}, white, {0, 0}},
                                   {{2, 1, 0}, white, {1, 0}},
                                   {{2, 2, 0}, white, {1, 1}},
                                   {{0, 2, 0}, white, {0, 1}}};
    const draw_vertex_t triangle[3] = {
        {{0, 0, 0}, yellow, {0, 0}}, {{2, 0, 0}, yellow, {0, 0}}, {{0, 1, 0}, yellow, {0, 0}}};
    r_proto_t* drawn[] = {proto_of("/m/tex.mat", quad, 4, PRIM_TRIANGLE_FAN),
                          proto_of("/m/vcol.mat", triangle, 3, PRIM_TRIANGLES)};
    // What is compared between the two frames. The last count takes in only items whose pass still
    // exists, which tells rebuilt items from stale ones.
    struct frame_t {
        std::vector<uint8_t> pixels;
        size_t draws = 0, items = 0;
        size_t items_of_live_passes = 0;
    };
    // Draws one complete frame through the engine's queues and collects its results. The log is
    // emptied after the clear, so just the draws of the two protos are counted.
    auto frame = [&] {
        context->clear_color(vec4_t{0.0f, 0.0f, 0.0f, 1.0f});
        context->clear(true, true, true);
        dx9_proxy::log().clear();
        for (r_proto_t* proto : drawn)
            gfx_queue_proto(proto);
        gfx_flush_queues(context);
        frame_t out;
        out.pixels = read_frame();
        out.draws = dx9_proxy::log().named("DrawPrimitive").size();
        for (r_proto_t* proto : drawn) {
            EXPECT_EQ(proto->flags & R_PROTO_FAILED, 0u);
            if (!proto->render_items)
                continue;
            for (render_item_t* item : proto->render_items->items) {
                ++out.items;
                // The item refers to its pass without keeping it alive, so the lookup gives null
                // once the pass is destroyed. The comparison adds 1 or 0.
                out.items_of_live_passes += live_as<effect_pass_u>(item->pass.get()) != nullptr;
            }
        }
        return out;
    };
    const frame_t first = frame();
    // Yellow below, red texels on the left above, blue ones on the right (filtered texels within
    // a few steps).
    auto close_to = [&](uint32_t x, uint32_t y, std::array<int, 3> want) {
        // y counts upwards while the rows of the frame run downwards, with three bytes a pixel.
        // For (4, 4) in a frame of 64 by 64 this is ((63 - 4) * 64 + 4) * 3 = 11340.
        const uint8_t* p = &first.pixels[((size_t(height) - 1 - y) * width + x) * 3];
        for (int i = 0; i < 3; ++i)
            if (std::abs(p[i] - want[i]) > 8)
                return testing::AssertionFailure() << "(" << x << ", " << y << ") is " << int(p[0])
                                                   << " " << int(p[1]) << " " << int(p[2]);
        return testing::AssertionSuccess();
    };
    EXPECT_TRUE(close_to(4, 4, {255, 255, 0}));
    EXPECT_TRUE(close_to(16, 60, {255, 0, 0}));
    EXPECT_TRUE(close_to(44, 60, {0, 0, 255}));
    ASSERT_EQ(first.draws, 2u);

    // As a path change does; the old passes are deleted at the end of the scheduler's tick.
    r_effect_man_deactivate();
    r_effect_man_activate(context, path);
    // Until the flush the old passes would still be found alive, and the check of the live passes
    // below could not tell old items from new ones.
    unit_flush_deferred_destroy();
    const frame_t second = frame();
    EXPECT_TRUE(second.pixels == first.pixels);
    EXPECT_EQ(second.draws, first.draws);
    EXPECT_EQ(second.items, first.items);
    // Equal numbers mean that no item of the second frame belongs to a pass that went with the
    // deactivation.
    EXPECT_EQ(second.items_of_live_passes, second.items);
}
} // namespace
} // namespace kelvo
