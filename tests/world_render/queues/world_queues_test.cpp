// The world's flare, sprite and leaf queues: flare intensity and fading, the flare batch in both
// windings, queue sharing by first texture, back-to-front sprites, yaw billboards, sprite queues
// past 16-bit indices, leaves, and the hooks the game-support hookups queue through.
#include "effects/particles/flare_hookups.h"
#include "kernel/math/matrix.h"
#include "queues_fixture.h"

#include <cmath>

namespace kelvo {
namespace {

// Drives the flare, sprite and leaf queues of one world through a frame's steps and then reads the
// CPU-side vertex and index arrays, so no picture is compared. Queueing a copy picks a
// sprite_queue_t by the first texture of its model's material and adds to that queue's
// vertices_needed and indices_needed; rendering fills the arrays and puts the queue's protos in
// their render queue. Flares and leaves last for one render, while sprites stay listed until their
// array is removed. Flares are placed by rpp_camera, sprites by the camera stack, so a test that
// moves the eye must move the right one.
class world_queues_test : public queues_fixture {
  protected:
    // Sorts the sprites for an eye on the z axis and checks them farthest first.
    void sort_and_expect_back_to_front(float eye_z) {
        // World_sort_sprites reorders the list of pointers in state->sprites; the sprite arrays
        // themselves stay as they are.
        world_sort_sprites(world.get(), {0.0f, 0.0f, eye_z});
        // Writing i + 1 < count rather than i < count - 1 keeps the loop from wrapping when the
        // list is empty. Equal distances pass, since their order is free: for an eye at -35, the
        // sprites at -20 and -50 are both 15 m away.
        for (uint32_t i = 0; i + 1 < state->sprites.count(); ++i)
            EXPECT_GE(std::fabs(state->sprites[i]->position.z - eye_z),
                      std::fabs(state->sprites[i + 1]->position.z - eye_z));
    }
};

// A rotation of 180 degrees about y: the flare axis (0, 0, -1) then points at +z.
const quat_t facing_plus_z = {0.0f, 0.0f, 1.0f, 0.0f};

// Intensity is an angle factor times a distance factor. A directional flare uses five times the
// dot product, held between 0 and 1, so 0.1 gives 0.5 and anything from 0.2 up gives 1. A signal
// uses the dot product as it is, and other types use 1.
TEST_F(world_queues_test, flare_intensity_follows_type_angle_and_distance) {
    struct case_t {
        const char* what;
        int32_t type;
        float dot; // of the flare's axis and the direction to the eye
        float distance;
        // May be negative: a signal seen from behind returns its raw dot product, so a caller has
        // to treat values of zero and below as dark.
        float intensity;
    };
    // The distance factor is 1 up to 300 m and falls to 0 at 400 m, linearly in the squared
    // distance. The divisor is 400² - 300² = 70000; at 350 m the rest is 160000 - 122500 = 37500,
    // and at 380 m it is 160000 - 144400 = 15600.
    const case_t cases[] = {
        {"directional, on its axis at 350 m", FLARE_DIRECTIONAL, 1.0f, 350.0f, 37500.0f / 70000.0f},
        {"directional, from the side", FLARE_DIRECTIONAL, 0.0f, 10.0f, 0.0f},
        {"directional, from behind", FLARE_DIRECTIONAL, -0.5f, 10.0f, 0.0f},
        {"directional, at dot 0.1", FLARE_DIRECTIONAL, 0.1f, 10.0f, 0.5f},
        {"directional, at dot 0.2", FLARE_DIRECTIONAL, 0.2f, 10.0f, 1.0f},
        {"directional, at dot 0.6", FLARE_DIRECTIONAL, 0.6f, 10.0f, 1.0f},
        {"signal, at dot 0.5", FLARE_SIGNAL, 0.5f, 10.0f, 0.5f},
        {"signal, from behind", FLARE_SIGNAL, -0.5f, 10.0f, -0.5f},
        {"all around, from behind", FLARE_ALL_AROUND, -1.0f, 10.0f, 1.0f},
        {"an unknown type shines all around", 7, -1.0f, 10.0f, 1.0f},
        {"all around, at 300 m", FLARE_ALL_AROUND, 1.0f, 300.0f, 1.0f},
        {"all around, at 380 m", FLARE_ALL_AROUND, 1.0f, 380.0f, 15600.0f / 70000.0f},
    };
    for (const case_t& c : cases) {
        SCOPED_TRACE(c.what);
        const vec3_t axis = {0.0f, 0.0f, 1.0f};
        // A unit vector whose z part is the wanted dot product, because the axis is +z; the x part
        // makes up the length. For a dot of 0.6, x is 0.8.
        const vec3_t to_eye = {std::sqrt(1.0f - c.dot * c.dot), 0.0f, c.dot};
        // The function takes the squared distance, so 350 m goes in as 122500.
        EXPECT_NEAR(flare_intensity(c.type, axis, to_eye, c.distance * c.distance), c.intensity,
                    1e-4f);
    }
}

TEST_F(world_queues_test, a_directional_flare_on_its_axis_at_350_m_gets_alpha_136) {
    model_template_u* look = quad_model(flare_material);
    // The eye is raised 5 m so that the stored position shows whether it was taken into camera
    // space; the angle this adds is far too small to leave the range where a directional flare is
    // at full strength.
    rpp_camera->set_placement({{0.0f, 5.0f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}});
    world_queue_flare(look, world.get(), {{0.0f, 0.0f, -350.0f}, facing_plus_z}, FLARE_DIRECTIONAL);
    ASSERT_EQ(state->flares.count(), 1u);
    const flare_item_t& flare = state->flares[0];
    EXPECT_EQ(flare.alpha, 136);
    EXPECT_EQ(flare.scale, 1.0f);
    EXPECT_EQ(flare.model.get(), look);
    // Half a metre toward the eye, in the main camera's space.
    EXPECT_NEAR(flare.position.x, 0.0f, 1e-4f);
    // The half metre is added along the camera's z axis. Moved along the line of sight instead, y
    // would change by about 0.5 * 5 / 350 = 0.007, well outside this tolerance.
    EXPECT_NEAR(flare.position.y, -5.0f, 1e-4f);
    EXPECT_NEAR(flare.position.z, -349.5f, 1e-3f);
    EXPECT_EQ(state->flare_queue->vertices_needed, 4u);
    EXPECT_EQ(state->flare_queue->indices_needed, 6u);

    // Past 400 m, seen from behind, or side-on: not queued.
    world_queue_flare(look, world.get(), {{0.0f, 0.0f, -400.5f}, {1, 0, 0, 0}}, FLARE_ALL_AROUND);
    // With no rotation the axis points along -z, away from the eye, so the dot product is about
    // -1. The signal flare on the next line has its axis at a right angle to the eye, which gives
    // 0.
    world_queue_flare(look, world.get(), {{0.0f, 0.0f, -50.0f}, {1, 0, 0, 0}}, FLARE_DIRECTIONAL);
    world_queue_flare(look, world.get(), {{50.0f, 0.0f, 0.0f}, {1, 0, 0, 0}}, FLARE_SIGNAL);
    EXPECT_EQ(state->flares.count(), 1u);
    // A flare that is turned away must not reserve room either, or the arrays would be sized for
    // copies that never come.
    EXPECT_EQ(state->flare_queue->vertices_needed, 4u);
}

TEST_F(world_queues_test, the_flare_batch_is_built_in_camera_space_with_either_winding) {
    model_template_u* look = quad_model(flare_material);
    // Both passes run on the same queue, so the second one also shows that the first left no
    // counts or flares behind.
    for (const bool mirrored : {false, true}) {
        SCOPED_TRACE(mirrored ? "mirrored" : "plain");
        world_queue_flare(look, world.get(), {{0.0f, 0.0f, -10.0f}, {1, 0, 0, 0}},
                          FLARE_ALL_AROUND);
        world_queue_flare(look, world.get(), {{3.0f, 0.0f, -20.0f}, {1, 0, 0, 0}},
                          FLARE_ALL_AROUND);
        world_render_flares(world.get(), mirrored);

        sprite_queue_t& queue = *state->flare_queue;
        ASSERT_EQ(queue.vertices_used, 8u);
        ASSERT_EQ(queue.indices_used, 12u);
        for (uint32_t k = 0; k < 4; ++k) {
            // Vertices 0 to 3 belong to the flare at -10 although the one at -20 is farther:
            // flares keep the order in which they were queued.
            const pnct_vertex_t& v = queue.vertices[k];
            EXPECT_NEAR(v.position[0], quad_positions[k].x, 1e-5f);
            EXPECT_NEAR(v.position[1], quad_positions[k].y, 1e-5f);
            // The flare at -10 has been moved half a metre nearer, to -9.5.
            EXPECT_NEAR(v.position[2], -9.5f + quad_positions[k].z, 1e-5f);
            // The model's own alpha of 0x80 is replaced by the flare's, 255 at full intensity, and
            // red, green and blue are kept: 0x80102030 becomes 0xFF102030.
            EXPECT_EQ(v.color, (quad_colors[k] & 0x00FFFFFFu) | 0xFF000000u);
            EXPECT_EQ(v.tex_coord[0], quad_texcoords[k].x);
            EXPECT_EQ(v.tex_coord[1], quad_texcoords[k].y);
        }
        const std::vector<uint16_t> plain = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
        // A mirrored view reverses the winding of what it shows, so the second and third index of
        // each triangle trade places: 0, 1, 2 becomes 0, 2, 1. The second quad's indices start at
        // 4 in both cases.
        const std::vector<uint16_t> flipped = {0, 2, 1, 0, 3, 2, 4, 6, 5, 4, 7, 6};
        EXPECT_EQ(std::vector<uint16_t>(queue.indices.begin(), queue.indices.begin() + 12),
                  mirrored ? flipped : plain);
        EXPECT_TRUE(queued(queue.proto));
        // Rendering uses up the flares and sets the needed counts back to zero; without that the
        // next frame would draw them again and ask for too much room.
        EXPECT_EQ(state->flares.count(), 0u);
        EXPECT_EQ(queue.vertices_needed, 0u);
        EXPECT_EQ(queue.indices_needed, 0u);
        // Empties the render queue, so that the next check of queued() speaks for its own pass and
        // not for a proto left over from this one.
        gfx_flush_queues(&context);
    }
    // A frame without flares queues nothing.
    world_render_flares(world.get(), false);
    EXPECT_FALSE(queued(state->flare_queue->proto));
}

// A queue belongs to a texture, not to a material or model: a and b have different materials with
// the same first texture and so share one. Its users count is the number of sprites in it, and the
// queue goes when that reaches zero.
TEST_F(world_queues_test, sprites_share_queues_by_first_texture_and_the_last_user_destroys_one) {
    c_item_t* bark = new_texture();
    const uint32_t a = add_vegetation(material_with(bark));
    const uint32_t b = add_vegetation(material_with(bark));
    const uint32_t c = add_vegetation(material_with(new_texture()));
    array_dyn_t<sprite_item_t> first, second;
    first.prepend_copy(0, sprite_at({0, 0, -10}, a));
    first.prepend_copy(1, sprite_at({0, 0, -20}, b));
    second.prepend_copy(0, sprite_at({0, 0, -30}, c));

    world->queue_segment_sprites(first);
    ASSERT_EQ(state->sprite_queues.count(), 1u);
    sprite_queue_t* shared = state->sprite_queues[0].get();
    // Queueing writes the chosen queue into the sprite itself, which is how removal finds the
    // queue to release.
    EXPECT_EQ(first[0].queue, shared);
    EXPECT_EQ(first[1].queue, shared);
    EXPECT_EQ(shared->users, 2u);
    EXPECT_EQ(shared->vertices_needed, 8u);
    EXPECT_EQ(shared->indices_needed, 12u);
    world->queue_segment_sprites(second);
    ASSERT_EQ(state->sprite_queues.count(), 2u);
    EXPECT_NE(second[0].queue, shared);
    EXPECT_EQ(state->sprites.count(), 3u);

    world->remove_segment_sprites(first);
    // The shared queue had two users and both left, so it is destroyed and the other queue moves
    // down to index 0.
    ASSERT_EQ(state->sprite_queues.count(), 1u);
    EXPECT_EQ(state->sprite_queues[0].get(), second[0].queue);
    ASSERT_EQ(state->sprites.count(), 1u);
    // The world lists pointers to the caller's array elements, not copies. An array therefore has
    // to stay in place while it is queued and be removed before it is destroyed.
    EXPECT_EQ(state->sprites[0], &second[0]);
    world->remove_segment_sprites(second);
    EXPECT_EQ(state->sprite_queues.count(), 0u);
    EXPECT_EQ(state->sprites.count(), 0u);
}

// The world's segments hand their sprites over as they are switched on and off or destroyed.
TEST_F(world_queues_test, segments_queue_their_sprites_while_active) {
    // A material without a first texture works as well; the null texture is a key like any other,
    // so both sprites below share one queue.
    const uint32_t a = add_vegetation(material_with(nullptr));
    auto segment = std::make_unique<segment_t>(false);
    segment->sprites.prepend_copy(0, sprite_at({0, 0, -10}, a));
    segment->sprites.prepend_copy(1, sprite_at({0, 0, -20}, a));
    segment->set_active(true);
    EXPECT_EQ(state->sprites.count(), 2u);
    segment->set_active(false);
    EXPECT_EQ(state->sprites.count(), 0u);
    EXPECT_EQ(state->sprite_queues.count(), 0u);
    segment->set_active(true);
    ASSERT_EQ(state->sprite_queues.count(), 1u);
    // Two users again, not four: switching the segment off released both of the first pair.
    EXPECT_EQ(state->sprite_queues[0]->users, 2u);
    // Destroying a segment that is still active has to take its sprites out, as the world would
    // otherwise keep pointers into freed memory.
    segment.reset();
    EXPECT_EQ(state->sprites.count(), 0u);
    EXPECT_EQ(state->sprite_queues.count(), 0u);
}

TEST_F(world_queues_test, sprites_and_leaves_without_a_drawable_model_are_not_queued) {
    const uint32_t a = add_vegetation(material_with(nullptr));
    ASSERT_TRUE(world->resource_server->vegetation_models.grow_by(1)); // neither model nor instance
    // The table now has a + 2 entries, so a + 1 is the last valid index and holds nothing, while
    // empty + 1 is the first index outside.
    const uint32_t empty = a + 1;
    array_dyn_t<sprite_item_t> sprites;
    sprites.prepend_copy(0, sprite_at({0, 0, -10}, empty + 1)); // just past the table
    sprites.prepend_copy(1, sprite_at({0, 0, -15}, empty));
    sprites.prepend_copy(2, sprite_at({0, 0, -20}, a));
    world->queue_segment_sprites(sprites);
    EXPECT_EQ(sprites[0].queue, nullptr);
    EXPECT_EQ(sprites[1].queue, nullptr);
    EXPECT_NE(sprites[2].queue, nullptr);
    EXPECT_EQ(state->sprites.count(), 1u);
    // The error is for the index outside the table; the empty entry is passed over without this
    // message.
    EXPECT_EQ(messages.count("[world] A vegetation sprite names a model outside the vegetation "
                             "models; it is not drawn.",
                             MSG_ERROR),
              1u);
    // Two of these three sprites have no queue, so removal has to accept a null queue pointer.
    world->remove_segment_sprites(sprites);

    // Models without pieces, without materials or with an empty material 0.
    model_template_u* no_piece = quad_model(flare_material);
    no_piece->piece_count = 0;
    model_template_u* no_material = quad_model(flare_material);
    no_material->materials.clear();
    model_template_u* empty_material = quad_model(flare_material);
    empty_material->materials[0].reset();
    // Each of the three lacks something needed to find a texture, so there is no queue to choose
    // and the copy is dropped before it is counted.
    for (model_template_u* model : {no_piece, no_material, empty_material}) {
        world_queue_tree_leaves(world.get(), model, {{0, 0, -10}, {1, 0, 0, 0}}, 0);
        world_queue_flare(model, world.get(), {{0, 0, -10}, {1, 0, 0, 0}}, FLARE_ALL_AROUND);
    }
    EXPECT_EQ(state->leaves.count(), 0u);
    EXPECT_EQ(state->flares.count(), 0u);

    // A world without a flare material has no flare queue and draws no flares.
    world->flare_material = nullptr;
    // The flare queue is made when the state is constructed, so clearing the material has no
    // effect until a new state is built. This destroys the old state, which is why the pointer is
    // fetched again on the next line.
    world->render_queues.reset(new world_queue_state_t(world.get()));
    state = world_queue_state(world.get());
    EXPECT_EQ(state->flare_queue.get(), nullptr);
    world_queue_flare(quad_model(flare_material), world.get(), {{0, 0, -10}, {1, 0, 0, 0}},
                      FLARE_ALL_AROUND);
    world_render_flares(world.get(), false);
    EXPECT_EQ(state->flares.count(), 0u);
}

// Rendering sorts before it builds vertices, so the list does not have to be sorted by the caller.
TEST_F(world_queues_test, sprites_are_drawn_back_to_front_and_kept_in_order_as_the_eye_moves) {
    const uint32_t a = add_vegetation(material_with(nullptr));
    array_dyn_t<sprite_item_t> sprites;
    for (const float z : {-10.0f, -40.0f, -20.0f, -50.0f, -30.0f})
        sprites.prepend_copy(sprites.count(), sprite_at({0, 0, z}, a));
    world->queue_segment_sprites(sprites);
    world_render_sprites(world.get());
    sprite_queue_t& queue = *state->sprite_queues[0];
    ASSERT_EQ(queue.vertices_used, 20u);
    std::vector<float> drawn;
    for (uint32_t s = 0; s < 5; ++s)
        drawn.push_back(queue.vertices[4 * s].position[2]);
    // Every sprite lies straight ahead of the eye, so its quad stays in the plane of its own z,
    // and the first of its four vertices gives the sprite's depth exactly.
    EXPECT_EQ(drawn, (std::vector<float>{-50, -40, -30, -20, -10}));
    EXPECT_TRUE(queued(queue.proto));

    // Once sorted, the bubble passes follow the eye, in either direction.
    for (const float eye_z : {-60.0f, -35.0f, 0.0f}) {
        SCOPED_TRACE(eye_z);
        sort_and_expect_back_to_front(eye_z);
    }
    world->remove_segment_sprites(sprites);
}

// An eye that jumps from one end of a row of sprites to the other reverses their order: more
// than a few bubble passes can fix, so the full sort finishes it.
TEST_F(world_queues_test, sprites_are_sorted_again_after_the_eye_jumps) {
    const uint32_t a = add_vegetation(material_with(nullptr));
    array_dyn_t<sprite_item_t> sprites;
    // 17 and 40 share no factor, so this visits each depth from 0 to 39 once in a scattered order:
    // 0, 17, 34, 11, 28 and so on.
    for (uint32_t i = 0; i < 40; ++i)
        sprites.prepend_copy(sprites.count(), sprite_at({0, 0, -float((i * 17) % 40)}, a));
    world->queue_segment_sprites(sprites);
    // From 10 the sprite at -39 is farthest, from -50 it is the one at 0, so the whole order turns
    // round. At -19.5 the eye is in the middle and the sprites pair up at equal distances, such as
    // 0 and -39.
    for (const float eye_z : {10.0f, -50.0f, 10.0f, -19.5f}) {
        SCOPED_TRACE(eye_z);
        sort_and_expect_back_to_front(eye_z);
    }
    world->remove_segment_sprites(sprites);
}

TEST_F(world_queues_test, sprites_turn_to_face_the_eye_and_skip_those_above_it_or_out_of_view) {
    // The eye 2 m along x from the origin, looking down -z.
    const placement_t camera_placement = {{2, 0, 0}, {1, 0, 0, 0}};
    gfx_camera_push();
    // The matrix and its inverse are both set by hand and have to agree; the call to
    // gfx_camera_changed after them, and again after the pop, makes the change known.
    gfx_camera_stack().top_entry().matrix = placement_inverse_matrix(camera_placement);
    gfx_camera_stack().top_entry().inverse = placement_matrix(camera_placement);
    gfx_camera_changed();
    const uint32_t a = add_vegetation(material_with(nullptr));
    array_dyn_t<sprite_item_t> sprites;
    sprites.prepend_copy(0, sprite_at({12, 0, -10}, a, 0x12345678));
    // Seen from above, this sprite is 0.3 m and 0.5 m from the eye, about 0.58 m in all. So close
    // to the vertical, the direction to turn it in is poorly defined.
    sprites.prepend_copy(1, sprite_at({2.3f, 2, -0.5f}, a)); // within 1 m of the eye's vertical
    sprites.prepend_copy(2, sprite_at({2, 0, 50}, a));       // behind the eye
    world->queue_segment_sprites(sprites);
    world_render_sprites(world.get());
    sprite_queue_t& queue = *state->sprite_queues[0];
    ASSERT_EQ(queue.vertices_used, 4u);
    // The sprite is 10 m to the right and 10 m ahead, so it turns by 45 degrees. The direction to
    // the eye is (-h, 0, h) and the quad's x axis becomes (-h, 0, -h), at a right angle to it; y
    // is untouched because the turn is about the vertical.
    const float h = std::sqrt(0.5f);
    for (uint32_t k = 0; k < 4; ++k) {
        const pnct_vertex_t& v = queue.vertices[k];
        const vec3_t m = quad_positions[k];
        EXPECT_NEAR(v.position[0], 12.0f - m.x * h, 1e-5f);
        EXPECT_NEAR(v.position[1], m.y, 1e-5f);
        EXPECT_NEAR(v.position[2], -10.0f - m.x * h, 1e-5f);
        // The normal is the sprite's own (0, 1, 0). The model's normals are copies of its
        // positions, with y of 0 or 2, and would fail here.
        EXPECT_EQ(v.normal[1], 1.0f);
        EXPECT_EQ(v.color, 0x12345678u);
        EXPECT_EQ(v.tex_coord[0], quad_texcoords[k].x);
    }
    // Sprites skipped in drawing are still listed and still hold their queue, so all three have to
    // be removed.
    world->remove_segment_sprites(sprites);
    gfx_camera_pop();
    gfx_camera_changed();
}

TEST_F(world_queues_test, seventy_thousand_sprite_vertices_of_one_texture_draw_without_wrapping) {
    const uint32_t a = add_vegetation(material_with(nullptr));
    array_dyn_t<sprite_item_t> sprites;
    // A batch of at most 65535 vertices holds at most 16383 whole quads, so 17500 quads need two.
    // They stand 20 to 37.4 m ahead and within 2.5 m of the axis, so none is dropped as out of
    // view.
    const uint32_t count = 17500; // 70,000 vertices
    for (uint32_t i = 0; i < count; ++i)
        sprites.prepend_copy(
            i, sprite_at({float(i % 100) * 0.05f - 2.5f, 0.0f, -20.0f - float(i / 100) * 0.1f}, a));
    world->queue_segment_sprites(sprites);
    world_render_sprites(world.get());
    ASSERT_EQ(state->sprite_queues.count(), 1u);
    sprite_queue_t& queue = *state->sprite_queues[0];
    ASSERT_EQ(queue.vertices_used, 70000u);
    ASSERT_EQ(queue.batch_count(), 2u);

    uint32_t vertices = 0, indices = 0;
    for (uint32_t b = 0; b < queue.batch_count(); ++b) {
        SCOPED_TRACE(b);
        r_proto_t* proto = queue.batches[b].proto;
        EXPECT_TRUE(queued(proto));
        const r_data_span_t vertex_span = proto->streams[0].span();
        const r_data_span_t index_span = proto->indices[0].span();
        EXPECT_LE(vertex_span.count, SPRITE_BATCH_VERTICES_MAX);
        // The batches lie one after another in a single vertex array; each proto's stream starts
        // where the previous batch ended.
        EXPECT_EQ(vertex_span.start, reinterpret_cast<uintptr_t>(queue.vertices.data() + vertices));
        const auto* local = reinterpret_cast<const uint16_t*>(index_span.start);
        // Every index names, within its batch, the vertex of the sprite quad it was made for.
        uint32_t wrong = 0;
        for (uint32_t t = 0; t < index_span.count; ++t) {
            // Position in the whole index array. Index 7 belongs to quad 1 and is its second
            // index, so it must name vertex 4 * 1 + 1 = 5. Indices within a batch are relative to
            // its first vertex, hence the added vertices.
            const uint32_t at = indices + t;
            wrong += local[t] >= vertex_span.count ||
                     vertices + local[t] != 4 * (at / 6) + quad_indices[at % 6];
        }
        // Checked as one total, so a wrong offset gives a single failure instead of thousands.
        EXPECT_EQ(wrong, 0u);
        vertices += vertex_span.count;
        indices += index_span.count;
    }
    EXPECT_EQ(vertices, 70000u);
    EXPECT_EQ(indices, 105000u);
    world->remove_segment_sprites(sprites);
}

TEST_F(world_queues_test, a_copy_larger_than_one_draw_is_refused_with_one_warning) {
    // A queue used on its own, without a world: the caller sets the needed counts, reset() makes
    // the arrays ready for that much, and append() hands out room or returns null.
    sprite_queue_t queue(material_items.front().get());
    queue.vertices_needed = 70000;
    queue.indices_needed = 12;
    queue.reset();
    uint16_t* indices = nullptr;
    uint16_t base = 0;
    EXPECT_EQ(queue.append(65536, 6, indices, base), nullptr);
    EXPECT_EQ(queue.append(70000, 6, indices, base), nullptr);
    EXPECT_EQ(messages.count("[world] A sprite of 65536 vertices is more than one draw addresses; "
                             "it is not drawn.",
                             MSG_WARNING),
              1u);
    // The second oversized copy is refused silently; one warning stands for both.
    EXPECT_EQ(messages.texts(MSG_WARNING).size(), 1u);
    // A copy of exactly one draw fits; the arrays' end is never passed.
    EXPECT_NE(queue.append(65535, 6, indices, base), nullptr);
    EXPECT_EQ(base, 0u);
    // 65535 + 4466 is 70001, one more than the room asked for. The refusal uses up nothing, so the
    // 4465 below still fit exactly, in a second batch.
    EXPECT_EQ(queue.append(4466, 6, indices, base), nullptr);
    EXPECT_NE(queue.append(4465, 6, indices, base), nullptr);
    EXPECT_EQ(queue.batch_count(), 2u);
    EXPECT_EQ(queue.batch_vertices(0), 65535u);
    EXPECT_EQ(queue.batch_vertices(1), 4465u);

    // A later frame in one batch: the second batch's proto reads nothing.
    queue.reset();
    EXPECT_NE(queue.append(4, 6, indices, base), nullptr);
    EXPECT_NE(queue.append(4, 6, indices, base), nullptr);
    EXPECT_EQ(base, 4u);
    EXPECT_EQ(queue.batch_count(), 1u);
    // The second batch's proto is kept for reuse. Its spans have to be emptied, or it would still
    // describe the vertices of the earlier frame.
    r_proto_t* idle = queue.batches[1].proto;
    EXPECT_EQ(idle->streams[0].span().count, 0u);
    EXPECT_EQ(idle->indices[0].span().count, 0u);
    EXPECT_EQ(queue.proto->streams[0].span().count, 8u);
    EXPECT_EQ(queue.proto->indices[0].span().count, 12u);
}

TEST_F(world_queues_test, leaves_near_and_in_view_are_drawn_facing_the_eye_for_one_frame) {
    model_template_u* leaf = quad_model(material_with(nullptr));
    // This leaf and the one at 599 m are queued. The one at 600 m is not, as the distance has to
    // be below the limit, and the last one is behind the eye.
    world_queue_tree_leaves(world.get(), leaf, {{0, 0, -10}, facing_plus_z}, 0x11223344);
    world_queue_tree_leaves(world.get(), leaf, {{0, 0, -599}, {1, 0, 0, 0}}, 0);
    world_queue_tree_leaves(world.get(), leaf, {{0, 0, -600}, {1, 0, 0, 0}}, 0);
    world_queue_tree_leaves(world.get(), leaf, {{0, 0, 30}, {1, 0, 0, 0}}, 0);
    EXPECT_EQ(state->leaves.count(), 2u);
    // The limit is a squared distance, 80² = 6400, so the leaf at 80 m is refused and the one at
    // 79 m is taken.
    world->leaf_distance_sq = 6400.0f; // the cube pass
    world_queue_tree_leaves(world.get(), leaf, {{0, 0, -80}, {1, 0, 0, 0}}, 0);
    world_queue_tree_leaves(world.get(), leaf, {{0, 0, -79}, {1, 0, 0, 0}}, 0);
    ASSERT_EQ(state->leaves.count(), 3u);
    ASSERT_EQ(state->leaf_queues.count(), 1u);
    sprite_queue_t& queue = *state->leaf_queues[0];
    EXPECT_EQ(queue.vertices_needed, 12u);

    world_render_leaves(world.get());
    ASSERT_EQ(queue.vertices_used, 12u);
    for (uint32_t k = 0; k < 4; ++k) {
        const pnct_vertex_t& v = queue.vertices[k];
        // Turned half round, so that the model's front looks at the eye.
        EXPECT_NEAR(v.position[0], -quad_positions[k].x, 1e-5f);
        EXPECT_NEAR(v.position[1], quad_positions[k].y, 1e-5f);
        EXPECT_NEAR(v.position[2], -10.0f, 1e-5f);
        // The normal points from the leaf to the eye. It does not come from the model, whose first
        // normal is (-1, 0, 0).
        EXPECT_NEAR(v.normal[2], 1.0f, 1e-6f);
        EXPECT_EQ(v.color, 0x11223344u);
    }
    // The second leaf's indices are moved up by the four vertices of the first.
    EXPECT_EQ(queue.indices[6], 4u);
    EXPECT_TRUE(queued(queue.proto));
    EXPECT_EQ(state->leaves.count(), 0u);
    EXPECT_EQ(queue.vertices_needed, 0u);
    EXPECT_EQ(queue.indices_needed, 0u);
}

TEST_F(world_queues_test, the_game_support_hookups_queue_through_the_installed_hooks) {
    owner_ptr_t<flare_lamp_u> lamp;
    lamp = static_cast<flare_lamp_u*>(system.create_unit(&flare_lamp_u::descriptor));
    owner_ptr_t<tree_leaf_u> leaf;
    leaf = static_cast<tree_leaf_u*>(system.create_unit(&tree_leaf_u::descriptor));
    ASSERT_NE(lamp.get(), nullptr);
    ASSERT_NE(leaf.get(), nullptr);
    const uint8_t lit = 1;
    // The lamp keeps the address of the flag, so the variable has to outlive the draws.
    lamp->night_lights = &lit;
    // Passing false leaves the model out of the fixture's list, because the lamp takes ownership
    // of it; the leaf does the same with its own.
    lamp->model = quad_model(flare_material, false);
    lamp->node.set_local({{0, 0, -10}, {1, 0, 0, 0}});
    leaf->model = quad_model(material_with(nullptr), false);
    leaf->owner_value = 0x7F00FF00;
    leaf->node.set_local({{0, 0, -10}, {1, 0, 0, 0}});

    // Called with 0 this installs the hooks and with 1 it takes them out again. The lamp and the
    // leaf are never given the world; the hooks find it.
    EXPECT_TRUE(world_queues_apply(0));
    lamp->draw();
    leaf->draw();
    ASSERT_EQ(state->flares.count(), 1u);
    ASSERT_EQ(state->leaves.count(), 1u);
    EXPECT_EQ(state->leaves[0].color, 0x7F00FF00u);

    // The maker gives a world its queues with its definitions.
    world->render_queues.reset();
    world->load_resource_server();
    EXPECT_NE(world->render_queues.get(), nullptr);

    EXPECT_TRUE(world_queues_apply(1));
    // With the hooks gone, the draws below must leave even an existing queue state empty.
    state = world_queue_state(world.get());
    lamp->draw();
    leaf->draw();
    EXPECT_EQ(state->flares.count(), 0u);
    EXPECT_EQ(state->leaves.count(), 0u);
    world->render_queues.reset();
    world->load_resource_server();
    // Building the queues is itself a hook, so loading the definitions now leaves the world
    // without any.
    EXPECT_EQ(world->render_queues.get(), nullptr);
}

} // namespace
} // namespace kelvo
