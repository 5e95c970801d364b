/*
 * Checks the parameter packets, units that carry camera, fog and model values, and the way an
 * effect parameter reads its value out of them. The fixture registers the packet classes in a unit
 * system of its own, and the tests create their packets by type name. The camera tests compare the
 * plain projection with the one a context has corrected. The parameter tests fill a packet list by
 * slot number and follow a parameter from its slot to a field in that packet, to a constant or to
 * null.
 */
#include "kernel/math/matrix.h"
#include "kernel/math/projection.h"
#include "kernel/math/quaternion.h"
#include "kernel/sys_messages.h"
#include "render/front/r_param_packet.h"
#include "render/render_fake.h"
#include "units/reg_phase.h"
#include "units/unit_system.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace kelvo {
namespace {

using namespace render_fake;

// A default unit system with the packet classes registered through the module's table.
class PacketTest : public testing::Test {
  protected:
    // The system is made the default one before the class table is applied, and the destructor
    // undoes both in the opposite order.
    PacketTest() : system(&bank) {
        set_default_unit_system(&system);
        reg_phase_t reg(0);
        EXPECT_TRUE(r_packet_classes_apply(reg));
    }
    // This body runs before the members are destroyed, so the deferred units are flushed while the
    // system and its bank still exist.
    ~PacketTest() override {
        reg_phase_t reg(1);
        r_packet_classes_apply(reg);
        unit_flush_deferred_destroy();
        set_default_unit_system(nullptr);
    }

    // The cast is not checked: T has to be the class registered under type_name. A failed creation
    // is reported but still returns null.
    template <typename T>
    T* create(const char* type_name) {
        unit_base_t* unit = system.create_unit(string(type_name));
        EXPECT_NE(unit, nullptr) << type_name;
        return static_cast<T*>(unit);
    }

    // Has to stand before system, which is given its address: members are built in this order and
    // destroyed in reverse, so the bank outlives the system.
    unit_bank_t bank;
    unit_system_t system;
};

void expect_matrix_eq(const mat4_t& a, const mat4_t& b) {
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_FLOAT_EQ(a[i], b[i]) << i;
}

TEST_F(PacketTest, FrustumCameraDefaultsProjectWithAspectFourThirds) {
    link_ptr_t<pp_frustum_camera_u> camera(create<pp_frustum_camera_u>("pp_frustum_camera"));
    EXPECT_EQ(camera->width, 4.0f);
    EXPECT_EQ(camera->height, 3.0f);
    EXPECT_FLOAT_EQ(camera->z_near, 0.1f);
    EXPECT_EQ(camera->z_far, 500.0f);
    EXPECT_EQ(camera->fov_deg, 60.0f);
    // An aspect of 0 means that the ratio comes from width and height, here 4 / 3, as the expected
    // projection below shows.
    EXPECT_EQ(camera->aspect, 0.0f);
    EXPECT_EQ(camera->flag, 1);
    mat4_t identity;
    identity.set_diagonal(1.0f);
    expect_matrix_eq(camera->matrix, identity);
    expect_matrix_eq(camera->projection, identity);

    // On a context without corrections the stored projection is the computed one exactly.
    call_log_t log;
    fake_device_t device("dev", &log);
    fake_context_t context(&device, &log);
    const mat4_t& projection = camera->get_projection(&context);
    const mat4_t expected = mat4_perspective_fov(0.1f, 500.0f, 60.0f, 4.0f / 3.0f);
    // Compares exactly and not within a tolerance, since no correction may have touched the
    // numbers.
    for (unsigned i = 0; i < 16; ++i)
        EXPECT_EQ(projection[i], expected[i]) << i;
    // The result is a reference to the camera's own field, not a copy, so a later call can change
    // what an earlier caller still holds.
    EXPECT_EQ(&projection, &camera->projection);
}

TEST_F(PacketTest, ContextCorrectionsActAfterTheProjection) {
    call_log_t log;
    fake_device_t device("dev", &log);
    fake_context_t context(&device, &log);
    // Halves z: the correction's row 2 scaled.
    mat4_t half_z;
    // Elements are stored row by row: [10] is row 2, column 2, and [11] is row 2, column 3.
    half_z.set_diagonal(1.0f);
    half_z[10] = 0.5f;
    mat4_t flip_y;
    flip_y.set_diagonal(1.0f);
    flip_y[5] = -1.0f;
    context.projection_correction = &half_z;
    context.ortho_correction = &flip_y;

    link_ptr_t<pp_frustum_camera_u> frustum(create<pp_frustum_camera_u>("pp_frustum_camera"));
    mat4_t p;
    frustum->compute_projection(p);
    const mat4_t& corrected = frustum->get_projection(&context);
    EXPECT_FLOAT_EQ(corrected[10], 0.5f * p[10]);
    // This element settles the order of the product. With the correction on the left the whole of
    // row 2 is halved; on the right it would scale column 2 and leave [11] as it was.
    EXPECT_FLOAT_EQ(corrected[11], 0.5f * p[11]);
    EXPECT_FLOAT_EQ(corrected[0], p[0]);

    link_ptr_t<pp_ortho_camera_u> ortho(create<pp_ortho_camera_u>("pp_ortho_camera"));
    ortho->width = 800.0f;
    ortho->height = 600.0f;
    ortho->z_near = -1.0f;
    ortho->z_far = 1.0f;
    // Worked through for x: p[3] is -1 and p[0] is 2 / 800 = 0.0025, so x = 800 gives 0.0025 * 800
    // - 1 = 1.
    ortho->compute_projection(p);
    // x 0..800 and y 0..600 map to -1..1.
    EXPECT_FLOAT_EQ(p[0] * 800.0f + p[3], 1.0f);
    EXPECT_FLOAT_EQ(p[3], -1.0f);
    EXPECT_FLOAT_EQ(p[5] * 600.0f + p[7], 1.0f);
    const mat4_t& flipped = ortho->get_projection(&context);
    EXPECT_FLOAT_EQ(flipped[5], -p[5]);
    // An unchanged z shows that the orthographic camera takes only ortho_correction;
    // projection_correction would have halved it.
    EXPECT_FLOAT_EQ(flipped[10], p[10]);
}

TEST_F(PacketTest, SetPlacementStoresTheViewMatrixAndItsInverse) {
    link_ptr_t<pp_frustum_camera_u> camera(create<pp_frustum_camera_u>("pp_frustum_camera"));
    // Has both an offset and a rotation, so the placement differs from its inverse and swapped
    // matrices would be noticed.
    const placement_t placement = {{1.0f, 2.0f, 3.0f},
                                   quat_from_axis_angle(0.5f, {0.0f, 1.0f, 0.0f})};
    camera->set_placement(placement);
    expect_matrix_eq(camera->matrix_inv, placement_matrix(placement));
    expect_matrix_eq(camera->matrix, placement_inverse_matrix(placement));
}

TEST_F(PacketTest, FogDefaultsAndAbstractClasses) {
    link_ptr_t<pp_fog_u> fog(create<pp_fog_u>("pp_fog"));
    EXPECT_EQ(fog->fog_data.x, 0.8f);
    EXPECT_EQ(fog->fog_data.y, 0.2f);
    EXPECT_EQ(fog->fog_data.z, 0.2f);
    EXPECT_EQ(fog->fog_data.w, 0.0f);
    // A null create function marks a class that can't be made by name and serves only as a base.
    EXPECT_EQ(pp_camera_u::descriptor.create, nullptr);
    EXPECT_EQ(pp_model_u::descriptor.create, nullptr);
    EXPECT_NE(
        unit_descriptor_t::find_attribute(&pp_frustum_camera_u::descriptor, string("projection")),
        nullptr);

    link_ptr_t<pp_model_identity_u> model(create<pp_model_identity_u>("pp_model_identity"));
    EXPECT_EQ(model->get_matrix()[0], 1.0f);
    EXPECT_EQ(model->get_matrix()[3], 0.0f);
}

TEST_F(PacketTest, ParameterValuesComeFromTheSlotsPacketOrTheConstant) {
    link_ptr_t<pp_fog_u> fog(create<pp_fog_u>("pp_fog"));
    r_packet_list_t packets;
    // The index in the list is the slot number: the fog goes to 2, and slots 0 and 1 stay empty.
    packets.grow_by(3);
    packets[2] = fog.get();

    static const float constant = 7.0f;
    // The offset has two meanings. With a packet in the slot it counts bytes into that packet;
    // without one it is itself the address of the constant. So the copies below get an address
    // when their slot is changed.
    effect_param_t from_fog;
    from_fog.slot = R_PACKET_FOG;
    from_fog.offset = offsetof(pp_fog_u, fog_data);
    effect_param_t from_empty_slot = from_fog;
    from_empty_slot.slot = R_PACKET_MODEL;
    from_empty_slot.offset = reinterpret_cast<uintptr_t>(&constant);
    effect_param_t no_slot = from_empty_slot;
    no_slot.slot = R_PACKET_NONE;

    EXPECT_EQ(*static_cast<const float*>(effect_param_value(from_fog, &packets)), 0.8f);
    fog->fog_data.x = 0.5f; // read at draw time, not at binding
    EXPECT_EQ(*static_cast<const float*>(effect_param_value(from_fog, &packets)), 0.5f);
    EXPECT_EQ(effect_param_value(from_empty_slot, &packets), &constant);
    EXPECT_EQ(effect_param_value(no_slot, &packets), &constant);

    // A packet that is no longer alive reads as missing.
    fog->destroy();
    // The slot now counts as empty, so the offset is read as an address and must be changed from a
    // field offset to one first.
    from_fog.offset = reinterpret_cast<uintptr_t>(&constant);
    EXPECT_EQ(effect_param_value(from_fog, &packets), &constant);
}

TEST_F(PacketTest, HolderOwnsItsPackets) {
    link_ptr_t<parameter_packet_holder_u> holder(
        create<parameter_packet_holder_u>("parameter_packet_holder"));
    pp_fog_u* fog = create<pp_fog_u>("pp_fog");
    holder->packets.grow_by(1);
    holder->packets[0] = fog;
    // Storing a packet in the holder's list is enough to mark it as owned, and destroying the
    // holder then destroys the packet too.
    EXPECT_TRUE(fog->flags & UNIT_FLAG_OWNED);
    holder->destroy();
    EXPECT_FALSE(fog->is_alive());
}

using PacketDeathTest = PacketTest;

// EXPECT_DEATH runs the call in a child process, so the abort doesn't end the test program, and
// matches the message against that process's error output.
TEST_F(PacketDeathTest, IdentityModelRefusesAPlacement) {
    link_ptr_t<pp_model_identity_u> model(create<pp_model_identity_u>("pp_model_identity"));
    EXPECT_DEATH(model->set_placement({{0.0f, 0.0f, 0.0f}, quat_identity()}),
                 "Not implemented, this parameter packet always returns identity as its "
                 "matrix!");
}

TEST_F(PacketTest, AParameterOfAPacketClassNeedsAPacketOfThatClassInItsSlot) {
    link_ptr_t<pp_fog_u> fog(create<pp_fog_u>("pp_fog"));
    link_ptr_t<pp_model_identity_u> model(create<pp_model_identity_u>("pp_model_identity"));
    r_packet_list_t packets;
    packets.grow_by(3);
    packets[1] = model.get();
    packets[2] = fog.get();
    static const float constant = 7.0f;
    struct case_t {
        int32_t slot;
        const unit_descriptor_t* packet_class;
        const void* value;
    };
    const auto* fog_data =
        reinterpret_cast<const uint8_t*>(fog.get()) + offsetof(pp_fog_u, fog_data);
    // Once a class is given, a missing or unfitting packet gives null and not the constant,
    // because the offset is then a distance into a packet and no valid address. The scene light
    // slot lies beyond the three entries and is treated like an empty one.
    const case_t cases[] = {
        {R_PACKET_FOG, &pp_fog_u::descriptor, fog_data},
        {R_PACKET_FOG, &parameter_packet_u::descriptor, fog_data}, // a base class will do
        {R_PACKET_MODEL, &pp_fog_u::descriptor, nullptr},          // another class
        {R_PACKET_CAMERA, &pp_fog_u::descriptor, nullptr},         // an empty slot
        {R_PACKET_SCENE_LIGHT, &pp_fog_u::descriptor, nullptr},    // past the list's end
        {R_PACKET_SCENE_LIGHT, nullptr, &constant},                // without a class: the constant
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(testing::Message() << "slot " << c.slot);
        effect_param_t param;
        param.slot = c.slot;
        param.packet_class = c.packet_class;
        // Picks the meaning of the offset to suit the case: a field's distance with a class, the
        // constant's address without.
        param.offset =
            c.packet_class ? offsetof(pp_fog_u, fog_data) : reinterpret_cast<uintptr_t>(&constant);
        EXPECT_EQ(effect_param_value(param, &packets), c.value);
    }
    EXPECT_EQ(r_packet_in_slot(packets, 7), nullptr);
}

} // namespace
} // namespace kelvo
