// The GL context's pass loop on a recording GL table: each queued proto is drawn once per pass
// of its material's effect, with the pass steps and the binds in their order; protos without
// a usable material are passed over; a proto right after one of its material and packets
// keeps that one's set-up.
#include "gl/context/gl_context.h"
#include "gl/gl_fake.h"
#include "gl/module/gl_device.h"
#include "render/draw/r_proto.h"
#include "render/formats/material/r_material.h"
#include "render/front/gfx_buffer.h"
#include "render/r_effect_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include <string>
#include <vector>

namespace kelvo {
namespace {

using namespace gl_fake;
using strings = std::vector<std::string>;

const r_stream_set_t* pass_streams = nullptr;

// A pass that logs each step into the GL call record and binds the test's streams.
class logging_pass_u : public effect_pass_u {
  public:
    static const unit_descriptor_t descriptor;
    static const unit_attribute_t attributes[];
    explicit logging_pass_u(unit_system_t* system) : effect_pass_u(system) {}
    const unit_descriptor_t* get_descriptor() const override { return &descriptor; }

    void update(r_proto_t*) override { log("update"); }
    void bind_streams(r_proto_t*) override {
        log("bind_streams");
        context->vertex_stream(pass_streams);
    }
    void bind_fragment_params(r_proto_t*) override { log("bind_fragment_params"); }
    void apply_proto_state(r_proto_t*) override { log("apply_proto_state"); }
    void bind_samplers(r_proto_t*) override { log("bind_samplers"); }

    void log(const char* step) const {
        current->calls.push_back("pass " + std::to_string(number) + " " + step);
    }
    int number = 0;
};
inline const unit_attribute_t logging_pass_u::attributes[] = {
    {&logging_pass_u::descriptor, 0, UAT_END, nullptr, ""},
};
inline const unit_descriptor_t logging_pass_u::descriptor =
    unit_describe("logging_pass", "logging_pass_u", &unit_create<logging_pass_u>,
                  &effect_pass_u::descriptor, logging_pass_u::attributes);

class GlDrawLoopTest : public effect_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(effect_fixture::SetUp());
        bank.register_type(&logging_pass_u::descriptor);
        fake.fill(device.api);
        fill_extensions(device.api);
        context = new gl_framebuffer_context_t(&device);
        // Positions in client memory, through a user-memory record.
        user_record.flags = GFX_BUFFER_USER_MEMORY;
        device.buffer_create(&user_record);
        set.entry_count = R_STREAM_FIXED_LAYOUT;
        set.vertex_count = 3;
        set.entries[0] = {0x1000, R_COMP_FLOAT, 3, 12, 0, &user_record, 0};
        pass_streams = &set;
    }
    void TearDown() override {
        context->vertex_stream(nullptr);
        pass_streams = nullptr;
        if (material.get()) {
            c_item_guard_t access(material.get());
            static_cast<material_t*>(access.data)->effect = nullptr;
        }
        if (effect.get())
            effect->release_passes();
        material.reset();
        effect = nullptr;
        device.buffer_destroy(&user_record);
        delete context;
        effect_fixture::TearDown();
    }

    // An effect of `passes` logging passes, and a material naming it.
    void make_effect(int passes) {
        effect = static_cast<effect_u*>(system.create_unit(string("test_fx")));
        ASSERT_NE(effect.get(), nullptr);
        for (int i = 0; i < passes; ++i) {
            auto* pass = static_cast<logging_pass_u*>(
                effect_create_pass_unit("logging_pass", effect.get()));
            ASSERT_NE(pass, nullptr);
            pass->number = i;
            pass->init(context);
            effect->passes.push_back(owner_ptr_t<effect_pass_u>(pass));
        }
        material = create_material();
        material->drop_reference();
        c_item_guard_t access(material.get());
        static_cast<material_t*>(access.data)->effect = effect.get();
    }

    // The pass steps and draws of one draw of the queue.
    strings draw_steps(r_queue_t& queue) {
        fake.calls.clear();
        context->draw_render_items(&queue);
        strings steps;
        for (const std::string& call : fake.calls)
            if (call.rfind("pass", 0) == 0 || call.rfind("glDrawArrays", 0) == 0)
                steps.push_back(call);
        return steps;
    }

    // The steps of a full set-up and draw of one pass.
    static void full_pass(strings& out, const char* pass) {
        for (const char* step :
             {"update", "bind_streams", "bind_fragment_params", "apply_proto_state", "bind_samplers"})
            out.push_back(std::string(pass) + step);
        out.push_back(line("glDrawArrays", GL_TRIANGLES, 0, 3));
    }

    captured_messages_t messages;
    gl_fake_t fake;
    gl_device_t device;
    gl_framebuffer_context_t* context = nullptr;
    gfx_buffer_t user_record;
    r_stream_set_t set{};
    owner_ptr_t<effect_u> effect;
    c_item_ptr_t material;
};

TEST_F(GlDrawLoopTest, EachProtoIsDrawnPassByPass) {
    ASSERT_NO_FATAL_FAILURE(make_effect(2));
    r_proto_t drawn, no_material, no_effect;
    drawn.primitive = PRIM_TRIANGLES;
    drawn.material = material.get();
    c_item_ptr_t empty = create_material();
    empty->drop_reference();
    no_effect.material = empty.get();
    r_queue_t queue;
    for (r_proto_t* proto : {&no_material, &drawn, &no_effect})
        ASSERT_NE(queue.protos.prepend_copy(queue.protos.count(), proto), nullptr);

    strings expected;
    full_pass(expected, "pass 0 ");
    full_pass(expected, "pass 1 ");
    EXPECT_EQ(draw_steps(queue), expected);
    EXPECT_EQ(context->stats[R_STAT_DRAW_CALLS], 2u);
    EXPECT_EQ(context->stats[R_STAT_TRIANGLES], 2u);
}

TEST_F(GlDrawLoopTest, AProtoAfterOneOfItsMaterialAndPacketsKeepsItsSetUp) {
    ASSERT_NO_FATAL_FAILURE(make_effect(1));
    r_packet_list_t packets, other_packets;
    r_proto_t a, b, c, d;
    for (r_proto_t* proto : {&a, &b, &c, &d}) {
        proto->material = material.get();
        proto->packets = &packets;
    }
    c.packets = &other_packets;
    r_queue_t queue;
    for (r_proto_t* proto : {&a, &b, &c, &d})
        ASSERT_NE(queue.protos.prepend_copy(queue.protos.count(), proto), nullptr);

    // b follows a of its material and packets; c has other packets, d follows c.
    strings expected;
    full_pass(expected, "pass 0 ");
    expected.push_back("pass 0 bind_streams");
    expected.push_back(line("glDrawArrays", GL_TRIANGLES, 0, 3));
    full_pass(expected, "pass 0 ");
    full_pass(expected, "pass 0 ");
    EXPECT_EQ(draw_steps(queue), expected);
    // Between the draws of a and b no GL call but the draw: the state is a's.
    const auto first = std::find(fake.calls.begin(), fake.calls.end(),
                                 line("glDrawArrays", GL_TRIANGLES, 0, 3));
    ASSERT_NE(first, fake.calls.end());
    EXPECT_EQ(*std::next(first), "pass 0 bind_streams");
    EXPECT_EQ(*std::next(first, 2), line("glDrawArrays", GL_TRIANGLES, 0, 3));

    // A new draw of the queue starts with a full set-up; so does every proto of a two-pass
    // effect.
    EXPECT_EQ(draw_steps(queue), expected);
    effect->release_passes();
    ASSERT_NO_FATAL_FAILURE(make_effect(2));
    for (r_proto_t* proto : {&a, &b})
        proto->material = material.get();
    r_queue_t pair;
    for (r_proto_t* proto : {&a, &b})
        ASSERT_NE(pair.protos.prepend_copy(pair.protos.count(), proto), nullptr);
    strings twice;
    for (int i = 0; i < 2; ++i) {
        full_pass(twice, "pass 0 ");
        full_pass(twice, "pass 1 ");
    }
    EXPECT_EQ(draw_steps(pair), twice);
}

} // namespace
} // namespace kelvo
