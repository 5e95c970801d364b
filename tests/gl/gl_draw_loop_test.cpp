// The GL context's pass loop on a recording GL table: each queued proto is drawn once per pass
// of its material's effect, with the pass steps and the binds in their order; protos without
// a usable material are passed over.
#include "gl/context/gl_context.h"
#include "gl/gl_fake.h"
#include "gl/module/gl_device.h"
#include "render/draw/r_proto.h"
#include "render/formats/material/r_material.h"
#include "render/front/gfx_buffer.h"
#include "render/r_effect_fixture.h"

#include <gtest/gtest.h>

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
    void bind_vertex_data(r_proto_t*) override {
        log("bind_vertex_data");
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
    }
    void TearDown() override {
        delete context;
        effect_fixture::TearDown();
    }

    captured_messages_t messages;
    gl_fake_t fake;
    gl_device_t device;
    gl_framebuffer_context_t* context = nullptr;
};

TEST_F(GlDrawLoopTest, EachProtoIsDrawnPassByPass) {
    owner_ptr_t<effect_u> effect(static_cast<effect_u*>(system.create_unit(string("test_fx"))));
    ASSERT_NE(effect.get(), nullptr);
    for (int i = 0; i < 2; ++i) {
        auto* pass = static_cast<logging_pass_u*>(
            effect_create_pass_unit("logging_pass", effect.get()));
        ASSERT_NE(pass, nullptr);
        pass->number = i;
        pass->init(context);
        effect->passes.push_back(owner_ptr_t<effect_pass_u>(pass));
    }
    c_item_ptr_t material = create_material();
    material->drop_reference();
    {
        c_item_guard_t access(material.get());
        static_cast<material_t*>(access.data)->effect = effect.get();
    }

    // Positions in client memory, through a user-memory record.
    gfx_buffer_t user_record;
    user_record.flags = GFX_BUFFER_USER_MEMORY;
    device.buffer_create(&user_record);
    gfx_buffer_t* user = &user_record;
    r_stream_set_t set{};
    set.entry_count = R_STREAM_FIXED_LAYOUT;
    set.vertex_count = 3;
    set.entries[0] = {0x1000, R_COMP_FLOAT, 3, 12, 0, user, 0};
    pass_streams = &set;

    r_proto_t drawn, no_material, no_effect;
    drawn.primitive = PRIM_TRIANGLES;
    drawn.material = material.get();
    c_item_ptr_t empty = create_material();
    empty->drop_reference();
    no_effect.material = empty.get();
    r_queue_t queue;
    for (r_proto_t* proto : {&no_material, &drawn, &no_effect})
        ASSERT_NE(queue.protos.prepend_copy(queue.protos.count(), proto), nullptr);

    fake.calls.clear();
    context->draw_render_items(&queue);
    strings steps;
    for (const std::string& call : fake.calls)
        if (call.rfind("pass", 0) == 0 || call.rfind("glDrawArrays", 0) == 0)
            steps.push_back(call);
    strings expected;
    for (const char* pass : {"pass 0 ", "pass 1 "}) {
        for (const char* step : {"update", "bind_vertex_data", "bind_fragment_params",
                                 "apply_proto_state", "bind_samplers"})
            expected.push_back(std::string(pass) + step);
        expected.push_back(line("glDrawArrays", GL_TRIANGLES, 0, 3));
    }
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(context->stats[R_STAT_DRAW_CALLS], 2u);
    EXPECT_EQ(context->stats[R_STAT_TRIANGLES], 2u);

    context->vertex_stream(nullptr);
    pass_streams = nullptr;
    {
        c_item_guard_t access(material.get());
        static_cast<material_t*>(access.data)->effect = nullptr;
    }
    effect->release_passes();
    device.buffer_destroy(&user_record);
}

} // namespace
} // namespace kelvo
