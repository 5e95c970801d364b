// The compiled shader units on the resource manager with the dx9 module loaded: the files
// refused at load, the parameter lookups, the guard held by attached units and stopping, and the
// Direct3D shaders made and freed on Wine's device through the recording proxy.
#include "dx9/dx9_context_fixture.h"
#include "dx9/dx9_shader_file.h"
#include "dx9/module/dx9_module.h"
#include "dx9/shader/dx9_shader.h"
#include "dx9/shader_code/dx9_shader_code.h"
#include "kernel/module/app_modules.h"
#include "kernel/msg.h"
#include "kernel/resource_test_fixture.h"

#include <cstring>
#include <initializer_list>
#include <vector>

namespace kelvo {
namespace {

testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new dx9_device_environment_t);

using namespace dx9_test;

// vs_2_0: dcl_position v0; mov oPos, v0.
const uint32_t vs_dcl = 0x0200001Fu; // dcl, two tokens follow
// The usage token of the dcl carries no further bits: usage 0 with index 0 is position 0 in
// Direct3D 9.
const uint32_t vs_dcl_position = dx9::SHADER_PARAM;
// As a destination the register takes a write mask; the same register read as a source below takes
// a swizzle in those bits, so the two tokens differ.
const uint32_t vs_v0_dest = reg(dx9::SHADER_REG_INPUT, 0, dx9::SHADER_MASK_ALL);
const uint32_t vs_mov = 0x02000001u; // mov, two tokens follow
const uint32_t vs_opos = reg(dx9::SHADER_REG_RASTOUT, 0, dx9::SHADER_MASK_ALL);
const uint32_t vs_v0 = reg(dx9::SHADER_REG_INPUT, 0, dx9::SHADER_SWIZZLE_IDENTITY);
const tokens_t vertex_code = {0xFFFE0200u, vs_dcl,  vs_dcl_position, vs_v0_dest,
                              vs_mov,      vs_opos, vs_v0,           dx9::SHADER_END};
// ps_2_0: mov oC0, c0.
const tokens_t pixel_code = {
    0xFFFF0200u, 0x02000001u, reg(dx9::SHADER_REG_COLOROUT, 0, dx9::SHADER_MASK_ALL),
    reg(dx9::SHADER_REG_CONST, 0, dx9::SHADER_SWIZZLE_IDENTITY), dx9::SHADER_END};

// Reads a field back in the byte order put_u32 wrote it. The copy lets the offset be unaligned;
// four bytes from it must lie inside the string.
uint32_t get_u32(const std::string& in, size_t at) {
    uint32_t value;
    memcpy(&value, &in[at], 4);
    return value;
}

// With vertex_code this makes a 76-byte file: header to 24, one table entry to 36, the code byte
// at 36, "mvp" and its zero at 37 to 40, padding to 44, then eight tokens.
const std::vector<param_t> one_param = {{"mvp", 4}};

// Keeps the items of a test referenced until TearDown, so a test can use plain item pointers
// without releasing them.
class Dx9ShaderTest : public dx9_context_fixture_t<resource_fixture> {
  protected:
    // The base opens the device context before the module is loaded. Loading creates the guard, so
    // its instance can be read only afterwards.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(dx9_context_fixture_t<resource_fixture>::SetUp());
        ASSERT_TRUE(dx9_get_dl_ops()->load(0, nullptr));
        guard = dx9_dlguard_t::instance;
        ASSERT_NE(guard, nullptr);
    }
    // The references go first, while the context and the resource manager the items belong to are
    // still up.
    void TearDown() override {
        held.clear();
        dx9_context_fixture_t<resource_fixture>::TearDown();
    }

    // The item of a new file, not loaded; the fixture holds a reference until the test ends.
    c_item_t* item(const std::string& path, const std::string& bytes) {
        write_file(path, bytes);
        // Asking by name attaches a unit chosen by the extension but reads no data, so a broken
        // file still gives an item here. The kept reference belongs to the caller.
        c_item_t* got =
            mm_get_resource(MM_GET_NAMED | MM_GET_KEEP_REF, string(path.c_str()), nullptr, 0);
        EXPECT_NE(got, nullptr) << path;
        // Held before the lookup's own reference is dropped below. In the other order the count
        // would reach zero in between, and an item without data goes with its last reference.
        held.emplace_back(got);
        if (got)
            got->drop_reference();
        return got;
    }
    // The item of a new file, loaded.
    c_item_t* loaded(const std::string& path, const std::string& bytes) {
        c_item_t* got = item(path, bytes);
        // A failed load is reported but the item is still returned, so callers test the pointer
        // before using it.
        EXPECT_TRUE(got && got->make_valid()) << path;
        return got;
    }
    // The cast is unchecked: the item must come from a .vso path and still have its unit. The same
    // holds for pixel_unit and .pso paths.
    static dx9_vertex_shader_u* vertex_unit(c_item_t* item) {
        return static_cast<dx9_vertex_shader_u*>(item->unit.get());
    }
    static dx9_pixel_shader_u* pixel_unit(c_item_t* item) {
        return static_cast<dx9_pixel_shader_u*>(item->unit.get());
    }

    // Not owned; the module clears its instance pointer when the guard has stopped.
    dx9_dlguard_t* guard = nullptr;
    std::vector<c_item_ptr_t> held;
};

TEST_F(Dx9ShaderTest, AValidPairLoadsAsTheirUnits) {
    c_item_t* vertex = loaded("/a.vso", shader_file(vertex_code, one_param));
    c_item_t* pixel = loaded("/a.pso", shader_file(pixel_code));
    ASSERT_TRUE(vertex && pixel);
    EXPECT_TRUE(vertex->unit->is_kind_of(&dx9_vertex_shader_u::descriptor));
    EXPECT_TRUE(pixel->unit->is_kind_of(&dx9_pixel_shader_u::descriptor));
    EXPECT_EQ(vertex->hw_kind, DX9_ITEM_VERTEX_SHADER);
    EXPECT_EQ(pixel->hw_kind, DX9_ITEM_PIXEL_SHADER);
    // The item keeps the file's bytes whole, header and table included, not just the tokens.
    EXPECT_EQ(data_of(vertex), shader_file(vertex_code, one_param));
    // Loading the file makes no Direct3D shader; that waits for hw_load.
    EXPECT_FALSE(vertex_unit(vertex)->shader);
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

TEST_F(Dx9ShaderTest, BrokenFilesAreRefusedWithoutData) {
    const std::string valid = shader_file(vertex_code, one_param);
    // The code offset is 44 here, so the unaligned case below uses 42.
    const uint32_t code_at = get_u32(valid, 8);
    // Changes a single 32-bit field of a copy, leaving the rest valid, so a refusal can come from
    // that field alone.
    auto edited = [&](size_t at, uint32_t value) {
        std::string out = valid;
        put_u32(out, at, value);
        return out;
    };
    auto with_code = [&](const tokens_t& tokens) { return shader_file(tokens, one_param); };
    // A name pointing at bytes after the end token that have no zero after them.
    std::string unterminated = valid + "abc";
    // Name offsets count from their table entry, which starts at 24. 76 - 24 = 52 therefore points
    // at the 'a' of the appended "abc", and the file ends before a zero is found.
    put_u32(unterminated, 24 + 8, uint32_t(valid.size() - 24));
    // Several values sit just on a limit. A table at 76 - 11 = 65 needs 12 bytes and ends at 77,
    // one past the file; a code or name offset of 52 from the entry gives 76, the first byte
    // outside. Others catch 32-bit arithmetic: 0xFFFFFFF8 + 12 wraps to 4, and 0x40000000 entries
    // of 12 bytes wrap to a size of 0, so either would pass a check done in 32 bits.
    const struct {
        const char* what;
        std::string bytes;
        const char* extension;
    } cases[] = {
        {"version 1", edited(4, 1), ".vso"},
        {"another signature", "SHDX" + valid.substr(4), ".vso"},
        {"20 bytes", valid.substr(0, 20), ".vso"},
        {"code offset unaligned", edited(8, code_at - 2), ".vso"},
        {"code offset at the end", edited(8, uint32_t(valid.size())), ".vso"},
        {"code offset far past", edited(8, 0xFFFFFFFCu), ".vso"},
        {"table past the end", edited(12, uint32_t(valid.size() - 11)), ".vso"},
        {"table offset wrapping", edited(12, 0xFFFFFFF8u), ".vso"},
        {"count wrapping in 32 bits", edited(20, 0x40000000u), ".vso"},
        {"code outside", edited(24 + 4, uint32_t(valid.size() - 24)), ".vso"},
        {"name outside", edited(24 + 8, uint32_t(valid.size() - 24)), ".vso"},
        {"name without its zero", unterminated, ".vso"},
        {"no end token", with_code(tokens_t(vertex_code.begin(), vertex_code.end() - 1)), ".vso"},
        {"instruction past the end", with_code({0xFFFE0200u, vs_mov, vs_opos}), ".vso"},
        {"unknown opcode", with_code({0xFFFE0200u, 0x00000070u, dx9::SHADER_END}), ".vso"},
        {"relative address",
         with_code({0xFFFE0200u, vs_mov, vs_opos, vs_v0 | dx9::SHADER_RELATIVE, dx9::SHADER_END}),
         ".vso"},
        {"vertex code in a pixel file", valid, ".pso"},
        {"pixel code in a vertex file", with_code(pixel_code), ".vso"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new name for each case, since a repeated path could find the item of an earlier case.
        const std::string path = "/bad" + std::to_string(n++) + c.extension;
        // Cleared so that the comparison below sees the messages of this case alone.
        messages.lines.clear();
        c_item_t* bad = item(path, c.bytes);
        ASSERT_NE(bad, nullptr);
        // The refusal comes here and not at the lookup by name. It must leave no data behind, and
        // a parameter lookup on such an item must answer -1 instead of reading it.
        EXPECT_FALSE(bad->make_valid());
        EXPECT_FALSE(bad->holds_data());
        EXPECT_EQ(dx9_shader_param_find(bad, "mvp"), -1);
        const std::vector<std::string> expected = {
            "[dx9] Shader object (" + path + ") does not have a valid signature or is outdated."};
        // Whatever the fault, the file is reported once and with the same text.
        EXPECT_EQ(messages.texts(MSG_ERROR), expected);
    }
}

TEST_F(Dx9ShaderTest, LookupsFindTheFirstNameEqualByteForByte) {
    const std::vector<param_t> params = {{"", 5}, {"mvp", 4}, {"mvp", 8}, {"Tex", 2}};
    c_item_t* shader = loaded("/look.vso", shader_file(vertex_code, params));
    ASSERT_NE(shader, nullptr);
    // The index is the position in the table, unnamed parameters counted. "mvp" stands at 1 and 2
    // and gives 1; a different case, a shorter prefix such as "mv" and a longer name such as
    // "mvpx" do not match.
    const struct {
        const char* name;
        int32_t index;
    } cases[] = {{"", 0},     {"mvp", 1}, {"Tex", 3},   {"MVP", -1},
                 {"tex", -1}, {"mv", -1}, {"mvpx", -1}, {"position", -1}};
    for (const auto& c : cases)
        EXPECT_EQ(context->gfx_uniform_address(shader, c.name), c.index) << c.name;
    // The second "mvp" can't be found by name, but its code can still be read by index. Index 4
    // equals the parameter count and is the first one out of range.
    EXPECT_EQ(dx9_shader_param_code(shader, 2), 8);
    EXPECT_EQ(dx9_shader_param_code(shader, 4), -1);

    // Without an unnamed parameter the empty name is unknown.
    c_item_t* named = loaded("/named.pso", shader_file(pixel_code, {{"c", 1}}));
    EXPECT_EQ(context->gfx_uniform_address(named, ""), -1);
    EXPECT_EQ(context->gfx_uniform_address(named, "c"), 0);
    // No item, and an item whose data is not loaded.
    EXPECT_EQ(context->gfx_uniform_address(nullptr, "c"), -1);
    c_item_t* unloaded = item("/unloaded.pso", shader_file(pixel_code, {{"c", 1}}));
    EXPECT_EQ(context->gfx_uniform_address(unloaded, "c"), -1);
}

TEST_F(Dx9ShaderTest, ACodeIsReadWhereverItsOffsetPoints) {
    // The first parameter's code offset points at the 'x' of the second parameter's name.
    std::string bytes = shader_file(vertex_code, {{"a", 1}, {"xyz", 2}});
    // The second entry starts at 24 + 12 = 36 and its name offset is 16, so the name starts at
    // byte 52.
    const uint32_t second_name = 24 + 12 + get_u32(bytes, 24 + 12 + 8);
    // Code offsets also count from their own entry: 52 - 24 = 28 makes the first parameter share
    // the byte 'x' with the second one's name.
    put_u32(bytes, 24 + 4, second_name - 24);
    c_item_t* shader = loaded("/codes.vso", bytes);
    ASSERT_NE(shader, nullptr);
    EXPECT_EQ(dx9_shader_param_code(shader, 0), 'x');
    EXPECT_EQ(dx9_shader_param_code(shader, 1), 2);
}

TEST_F(Dx9ShaderTest, AttachedUnitsHoldTheGuard) {
    // Compared with a starting value, so the test doesn't depend on what else holds the guard.
    const int32_t before = guard->hold_count;
    write_file("/held.vso", shader_file(vertex_code));
    write_file("/held.pso", shader_file(pixel_code));
    c_item_t* vertex =
        mm_get_resource(MM_GET_NAMED | MM_GET_KEEP_REF, string("/held.vso"), nullptr, 0);
    ASSERT_NE(vertex, nullptr);
    // The hold is taken when the unit is attached: neither item has been loaded.
    EXPECT_EQ(guard->hold_count, before + 1);
    c_item_t* pixel =
        mm_get_resource(MM_GET_NAMED | MM_GET_KEEP_REF, string("/held.pso"), nullptr, 0);
    ASSERT_NE(pixel, nullptr);
    EXPECT_EQ(guard->hold_count, before + 2);
    // Items without data go with their last reference, detaching their units.
    vertex->drop_reference();
    pixel->drop_reference();
    EXPECT_EQ(guard->hold_count, before);
}

TEST_F(Dx9ShaderTest, ShadersAreMadeAndFreedOnTheDevice) {
    c_item_t* vertex = loaded("/hw.vso", shader_file(vertex_code));
    c_item_t* pixel = loaded("/hw.pso", shader_file(pixel_code));
    ASSERT_TRUE(vertex && pixel);
    // Each load must make exactly one device call, and calls_of returns what the proxy recorded
    // during it.
    EXPECT_EQ(calls_of([&] { vertex->unit->hw_load(); }), strings{"CreateVertexShader ptr ptr"});
    EXPECT_EQ(calls_of([&] { pixel->unit->hw_load(); }), strings{"CreatePixelShader ptr ptr"});
    for (c_item_t* item : {vertex, pixel}) {
        EXPECT_TRUE(item->flags & C_ITEM_HW_VALID);
        EXPECT_EQ(item->fixes, 0u);
    }
    ASSERT_TRUE(vertex_unit(vertex)->shader);
    ASSERT_TRUE(pixel_unit(pixel)->shader);
    // The item carries the same interface pointer as a number, so both must change together when
    // the shader is freed.
    EXPECT_EQ(vertex->hw_object, reinterpret_cast<uintptr_t>(vertex_unit(vertex)->shader.get()));
    EXPECT_EQ(pixel->hw_object, reinterpret_cast<uintptr_t>(pixel_unit(pixel)->shader.get()));

    // Just the vertex shader is freed by hand. The pixel shader stays made, to show that closing
    // the context frees it.
    vertex->unit->hw_free();
    EXPECT_FALSE(vertex->flags & C_ITEM_HW_VALID);
    EXPECT_EQ(vertex->hw_object, 0u);
    EXPECT_FALSE(vertex_unit(vertex)->shader);
    // Closing the context frees the shaders still made on its device.
    device->context_destroy(context);
    context = nullptr;
    EXPECT_FALSE(pixel->flags & C_ITEM_HW_VALID);
    EXPECT_EQ(pixel->hw_object, 0u);
    EXPECT_FALSE(pixel_unit(pixel)->shader);
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

TEST_F(Dx9ShaderTest, ARefusedCreationLeavesTheItemWithoutShader) {
    c_item_t* vertex = loaded("/refused.vso", shader_file(vertex_code));
    c_item_t* pixel = loaded("/refused.pso", shader_file(pixel_code));
    ASSERT_TRUE(vertex && pixel);
    // The number says which coming call fails, counted from here: 1 is the next one. Later calls
    // go through again, which the retry at the end relies on.
    dx9_proxy::fail_call("CreateVertexShader", 1, D3DERR_INVALIDCALL);
    dx9_proxy::fail_call("CreatePixelShader", 1, D3DERR_OUTOFVIDEOMEMORY);
    vertex->unit->hw_load();
    pixel->unit->hw_load();
    // The bracketed numbers are the HRESULTs set above, D3DERR_INVALIDCALL and
    // D3DERR_OUTOFVIDEOMEMORY. The pixel text has a full stop after the path and the vertex text
    // has none.
    EXPECT_EQ(messages.texts(MSG_ERROR),
              (strings{"[dx9] Failed to hw_load() vertex shader (/refused.vso) [0x8876086c]",
                       "[dx9] Failed to hw_load() pixel shader (/refused.pso). [0x8876017c]"}));
    EXPECT_FALSE(vertex->flags & C_ITEM_HW_VALID);
    EXPECT_FALSE(pixel->flags & C_ITEM_HW_VALID);
    EXPECT_EQ(vertex->hw_object, 0u);
    EXPECT_FALSE(vertex_unit(vertex)->shader);
    EXPECT_FALSE(pixel_unit(pixel)->shader);
    EXPECT_EQ(vertex->fixes, 0u);
    // The next try makes it.
    vertex->unit->hw_load();
    EXPECT_TRUE(vertex->flags & C_ITEM_HW_VALID);
}

TEST_F(Dx9ShaderTest, TexturesHaveNoHardwareCopyYet) {
    c_item_t* texture = item("/t.vso", shader_file(vertex_code));
    ASSERT_NE(texture, nullptr);
    // The context goes by the item's kind and not by its unit, so a shader item marked as a
    // texture is enough to reach that branch.
    texture->hw_kind = DX9_ITEM_TEXTURE;
    EXPECT_TRUE(calls_of([&] { context->hw_load(texture); }).empty());
    EXPECT_FALSE(texture->flags & C_ITEM_HW_VALID);
}

using Dx9ShaderDeathTest = Dx9ShaderTest;

TEST_F(Dx9ShaderDeathTest, BrokenHardwareRequestsStop) {
    c_item_t* shader = loaded("/dead.vso", shader_file(vertex_code));
    ASSERT_NE(shader, nullptr);
    // The item is loaded but has no shader yet, so freeing stops at the validity check.
    // EXPECT_DEATH runs its statement in a child process, so the item here is unchanged and the
    // test can go on.
    EXPECT_DEATH(context->hw_free(shader),
                 "The resource hardware context is not valid, yet requested to be freed!");
    shader->hw_kind = 7;
    EXPECT_DEATH(context->hw_load(shader), "\\[dx9\\] Unknown item hardware type!");
    // The real kind is needed again to make a shader, which the next two checks require.
    shader->hw_kind = DX9_ITEM_VERTEX_SHADER;
    shader->unit->hw_load();
    ASSERT_TRUE(shader->flags & C_ITEM_HW_VALID);
    EXPECT_DEATH(context->hw_load(shader), "The resource hardware context is already valid, yet "
                                           "requested to be allocated again!");
    // The item is valid now, so hw_free gets past the validity check and reaches the unknown kind.
    shader->hw_kind = 7;
    EXPECT_DEATH(context->hw_free(shader), "\\[dx9\\] Unknown item hardware type!");
    // Restored so that the teardown can free the shader that is still made.
    shader->hw_kind = DX9_ITEM_VERTEX_SHADER;
}

// The module alone, on the resource manager: its loaders and its stop.
class Dx9ShaderModuleTest : public resource_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(resource_fixture::SetUp());
        ASSERT_TRUE(dx9_get_dl_ops()->load(0, nullptr));
    }
};

TEST_F(Dx9ShaderModuleTest, StoppingFlushesTheUnusedShadersThenUnregistersTheLoaders) {
    dx9_dlguard_t* guard = dx9_dlguard_t::instance;
    ASSERT_NE(guard, nullptr);
    write_file("/a.vso", shader_file(vertex_code));
    write_file("/a.pso", shader_file(pixel_code));
    write_file("/keep.vso", shader_file(vertex_code));
    // Two unused items with data, and one still referenced that keeps the guard stopping.
    for (const char* path : {"/a.vso", "/a.pso"})
        ASSERT_NE(mm_get_resource(MM_GET_LOADED, string(path), nullptr, 0), nullptr);
    c_item_t* kept =
        mm_get_resource(MM_GET_LOADED | MM_GET_KEEP_REF, string("/keep.vso"), nullptr, 0);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(item_count(), 3u);
    // One hold per shader unit. The count is absolute here, since the guard has just been created
    // and nothing else holds it.
    EXPECT_EQ(guard->hold_count, 3);

    // Only the guard stops: the memory server, still running, flushes nothing itself.
    captured_messages_t messages;
    guard->signal(false);
    for (int tick = 0; tick < 5; ++tick)
        vprocess_tick();
    // Five ticks are not enough to finish while the kept item's unit holds the guard: the two
    // unused items are flushed, the third stays.
    ASSERT_EQ(dx9_dlguard_t::instance, guard);
    EXPECT_EQ(guard->stop_state, uint32_t(VPROCESS_STOPPING));
    EXPECT_EQ(item_count(), 1u);
    EXPECT_EQ(guard->hold_count, 1);
    // The loaders stay while stopping.
    write_file("/late.pso", shader_file(pixel_code));
    write_file("/after.vso", shader_file(vertex_code));
    {
        // The pointer takes its own reference before the lookup's is dropped. At the end of the
        // block the item goes, having no data, and gives back its hold, so it doesn't delay the
        // stop.
        c_item_ptr_t late(
            mm_get_resource(MM_GET_NAMED | MM_GET_KEEP_REF, string("/late.pso"), nullptr, 0));
        ASSERT_NE(late.get(), nullptr);
        late->drop_reference();
        EXPECT_EQ(late->hw_kind, DX9_ITEM_PIXEL_SHADER);
    }

    // The last hold belongs to this item's unit. Once it is unreferenced the ticks below can flush
    // it and end the stop; the loop leaves as soon as the instance is gone.
    kept->drop_reference();
    for (int tick = 0; tick < 5 && dx9_dlguard_t::instance; ++tick)
        vprocess_tick();
    EXPECT_EQ(dx9_dlguard_t::instance, nullptr);
    EXPECT_EQ(item_count(), 0u);
    // Once stopped the files are no longer shader units.
    c_item_ptr_t after(
        mm_get_resource(MM_GET_NAMED | MM_GET_KEEP_REF, string("/after.vso"), nullptr, 0));
    ASSERT_NE(after.get(), nullptr);
    after->drop_reference();
    // The manager still gives an item for the path. It may have no unit or one of another kind,
    // and either is accepted.
    EXPECT_FALSE(after->unit.get() && after->unit->is_kind_of(&dx9_shader_u::descriptor));
    // Each loader was unregistered once, while registered.
    EXPECT_TRUE(messages.texts(MSG_ERROR).empty());
}

} // namespace
} // namespace kelvo
