/*
 * Exercises the bookkeeping around servers and scenes: what is logged when objects outlive their
 * scene or a factory fails, what phys_info prints, how a triangle mesh is copied and which debug
 * lines are drawn. Several checks compare the whole captured message list, so an extra or
 * reordered message fails as well. Drawing is observed through a table of callbacks that write
 * into a log reached by one global pointer, set before a drawing test and cleared after it.
 * Deletion order matters throughout, because a scene reports what it still lists and a server
 * reports scenes left in it.
 */
#include "physics_fake.h"

#include "../kernel/sys_messages.h"
#include "kernel/cmd/cmd.h"
#include "kernel/mm/m_server.h"
#include "physics/physics_draw.h"
#include "physics/physics_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kelvo;

namespace {

TEST(physics_teardown, LeftoversAreReportedInOrderAndOutliveTheirScene) {
    captured_messages_t log;
    fake_server_t* server = new fake_server_t;
    fake_scene_t* scene = server->create_fake_scene(1.0f);
    physics_shape_t* shape_a = scene->create_shape();
    physics_shape_t* shape_b = scene->create_shape();
    // Goes first on purpose while both shapes are still listed. The shapes are not freed with it
    // and are deleted at the end of the test.
    delete scene;
    // The list holds one message only, so kinds with nothing left over are not mentioned.
    EXPECT_EQ(log.texts(MSG_ERROR),
              std::vector<std::string>{"[phys] There are 2 unremoved shapes!"});

    // Emptied so that the second round can be compared as a complete list.
    log.lines.clear();
    scene = server->create_fake_scene(1.0f);
    physics_shape_t* shape_c = scene->create_shape();
    physics_actor_t* actor = scene->create_static_actor();
    physics_joint_t* joint = scene->create_joint();
    delete scene;
    // No scene is left in the server by now, so this adds no message of its own.
    delete server;
    // The report goes shapes, actors, joints, whatever the order of creation.
    const std::vector<std::string> expected = {"[phys] There are 1 unremoved shapes!",
                                               "[phys] There are 1 unremoved actors!",
                                               "[phys] There are 1 unremoved joints!"};
    EXPECT_EQ(log.texts(MSG_ERROR), expected);
    // The leftovers no longer reach into the freed scene (the sanitizer checks it).
    delete shape_a;
    delete shape_b;
    delete shape_c;
    delete actor;
    delete joint;
    // Still the three messages from before: deleting a leftover neither logs nor looks for a list
    // to leave.
    EXPECT_EQ(log.texts(MSG_ERROR).size(), 3u);
}

TEST(physics_teardown, ServerWithSceneLeftAndObjectsNotListed) {
    captured_messages_t log;
    fake_server_t* server = new fake_server_t;
    fake_scene_t* scene = server->create_fake_scene(1.0f);
    // The server goes while a scene is still listed. It only complains and does not free the
    // scene, which is used again below.
    delete server;
    EXPECT_TRUE(log.has("[phys] Remove all scenes first.", MSG_ERROR));
    // Deleting the server also clears the global server pointer and takes its console command
    // away.
    EXPECT_EQ(physics_get_server(), nullptr);
    EXPECT_EQ(cmd_find("phys_info"), nullptr);

    log.lines.clear();
    fake_server_t other;
    fake_scene_t* stranger = other.create_fake_scene(1.0f);
    // These three live on the stack and were never created through a scene, so no list holds them.
    // The remove calls must only log; freeing such an object would be an error.
    physics_actor_t actor;
    physics_shape_t shape;
    fake_joint_t joint;
    stranger->remove_actor(&actor);
    stranger->remove_shape(&shape);
    stranger->remove_joint(&joint);
    // This scene belonged to the deleted server, so the other one does not know it. The refusal
    // leaves it alive, and it is deleted last.
    other.remove_scene(scene);
    const std::vector<std::string> expected = {
        "[phys] Deleting actor that is not in actor list!",
        "[phys] Deleting shape that is not in shape list!",
        "[phys] Deleting joint that is not in joint list!",
        "[phys] Can't delete scene that is not in scene list!"};
    EXPECT_EQ(log.texts(MSG_ERROR), expected);
    delete stranger;
    delete scene;
}

TEST(physics_teardown, FailingFactoriesLogAndAnswerNull) {
    captured_messages_t log;
    fake_server_t server;
    server.fail_scene = true;
    // A failed scene gives null without a message, unlike the factories inside a scene, which log
    // one error each.
    EXPECT_EQ(server.create_scene(1.0f), nullptr);
    EXPECT_TRUE(log.lines.empty());
    server.fail_scene = false;
    fake_scene_t* scene = server.create_fake_scene(1.0f);
    scene->fail_factories = true;
    EXPECT_EQ(scene->create_dynamic_actor(), nullptr);
    EXPECT_EQ(scene->create_shape(), nullptr);
    EXPECT_EQ(scene->create_joint(), nullptr);
    const std::vector<std::string> expected = {"[phys] Unable to create dynamic actor!",
                                               "[phys] Unable to create shape!",
                                               "[phys] Unable to create joint!"};
    EXPECT_EQ(log.texts(MSG_ERROR), expected);
    // A failed creation must leave no null entry behind, as loops over these lists would trip on
    // it.
    EXPECT_EQ(scene->actors.count() + scene->shapes.count() + scene->joints.count(), 0u);
    delete scene;
}

TEST(physics_info, ReportsEveryScene) {
    fake_server_t server;
    fake_scene_t* first = server.create_fake_scene(1.0f);
    fake_scene_t* second = server.create_fake_scene(1.0f);
    physics_actor_t* holder = first->create_static_actor();
    auto* awake = static_cast<fake_actor_t*>(first->create_dynamic_actor());
    auto* asleep = static_cast<fake_actor_t*>(first->create_dynamic_actor());
    // Fake bodies start asleep, so one is woken to make the dynamic count and the not sleeping
    // count differ.
    awake->set_sleeping(false);
    physics_shape_t* shape = first->create_shape();
    // Capturing starts after the setup, so the list holds the command's output alone.
    captured_messages_t log;
    EXPECT_EQ(cmd_execute("phys_info", CMD_NOW), CMD_DONE);
    // The three actors are the holder and two bodies, and the static holder is left out of the
    // dynamic count. The shape was never given a form, yet it counts as enabled. Scenes come in
    // creation order, and an empty one prints its zeros.
    const std::vector<std::string> expected = {
        "phys_info", // the executed line
        "Physics server info :",
        "Scenes count 2",
        "Physics scene info:",
        "Actors count 3.",
        "Actors dynamic count 2.",
        "Actors not sleeping count 1.",
        "Shapes count 1.",
        "Shapes enabled count 1.",
        "Physics scene info:",
        "Actors count 0.",
        "Actors dynamic count 0.",
        "Actors not sleeping count 0.",
        "Shapes count 0.",
        "Shapes enabled count 0.",
    };
    EXPECT_EQ(log.texts(MSG_INFO), expected);
    delete shape;
    delete asleep;
    delete awake;
    delete holder;
    delete second;
    delete first;
}

TEST(physics_shape, TriangleMeshIsCopiedIntoCountedMemory) {
    fake_server_t server;
    fake_scene_t* scene = server.create_fake_scene(1.0f);
    // Taken before the shape exists, so the last comparison covers whatever the shape and its mesh
    // took.
    const size_t before = mm_sys_usage();
    physics_shape_t* floor = scene->create_shape();
    float vertices[] = {0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1};
    // Two triangles over four vertices form a unit square; the 6 passed below counts indices, not
    // triangles.
    const uint32_t indices[] = {0, 2, 1, 1, 2, 3};
    ASSERT_TRUE(floor->init_trimesh(nullptr, vertices, 4, indices, 6));
    // Changing the caller's array after the call shows that the shape reads its own copy.
    vertices[0] = 7.0f;
    EXPECT_EQ(floor->kind, PHYSICS_SHAPE_TRIMESH);
    EXPECT_EQ(floor->mesh_vertices[0], 0.0f);
    EXPECT_EQ(floor->mesh_indices[5], 3u);
    EXPECT_GT(mm_sys_usage(), before);
    delete floor;
    EXPECT_EQ(mm_sys_usage(), before);

    // A count whose byte size does not fit 32 bits is refused, not wrapped.
    captured_messages_t log;
    physics_shape_t* huge = scene->create_shape();
    // At 12 bytes a vertex this asks for 3 * 2^32 bytes, which would wrap to exactly 0 in 32 bits.
    // The array holds just 4 vertices, so the refusal has to come before anything is read from it.
    EXPECT_FALSE(huge->init_trimesh(nullptr, vertices, 0x40000000u, indices, 6));
    // A refused mesh leaves the shape without a kind, so it can still be deleted normally.
    EXPECT_EQ(huge->kind, PHYSICS_SHAPE_NONE);
    EXPECT_EQ(log.texts(MSG_ERROR).size(), 1u);
    delete huge;
    delete scene;
}

// Records the draw table's calls: "push", "push identity", "pop" and the lines.
struct draw_log_t {
    struct line_t {
        vec3_t a, b;
        uint32_t colour;
    };
    std::vector<std::string> stack;
    std::vector<line_t> lines;
};
// The callbacks capture nothing, so this pointer is their only way to the running test's log. It
// must be set before anything draws through the table.
draw_log_t* draw_log = nullptr;

// The position and rotation callbacks drop their arguments, so recorded line ends are the values
// as passed, with no transform applied.
const physics_draw_table_t recording_table = {
    [] { draw_log->stack.push_back("push identity"); },
    [] { draw_log->stack.push_back("push"); },
    [] { draw_log->stack.push_back("pop"); },
    [](const vec3_t&) {},
    [](const quat_t&) {},
    [](const vec3_t& a, const vec3_t& b, uint32_t colour) {
        draw_log->lines.push_back({a, b, colour});
    },
};

class debug_draw_fixture_t : public testing::Test {
  protected:
    void SetUp() override {
        draw_log = &log;
        physics_set_draw_table(&recording_table);
    }
    // The table is taken out before the log pointer is cleared, so no callback can run with a null
    // log. The scene then goes before the server member does.
    void TearDown() override {
        physics_set_draw_table(nullptr);
        draw_log = nullptr;
        delete scene;
    }
    // Matches the whole value, alpha included, so near shades count apart.
    uint32_t count_colour(uint32_t colour) const {
        uint32_t n = 0;
        for (const auto& line : log.lines)
            n += line.colour == colour;
        return n;
    }

    draw_log_t log;
    fake_server_t server;
    fake_scene_t* scene = server.create_fake_scene(1.0f);
};

TEST_F(debug_draw_fixture_t, ModesOfSceneAndObjectDecide) {
    physics_shape_t* box = scene->create_shape();
    box->make_box(nullptr, {1, 1, 1}, nullptr);
    // The scene's mode sets the rule and the object may narrow it: marked draws only what asks for
    // it, all draws whatever does not refuse, and none wins even over an object that is to be
    // drawn always.
    const struct {
        int32_t scene_mode, own_mode;
        bool drawn;
    } cases[] = {
        {PHYSICS_DRAW_MARKED, PHYSICS_DRAW_IF_FORCED, false},
        {PHYSICS_DRAW_MARKED, PHYSICS_DRAW_ALWAYS, true},
        {PHYSICS_DRAW_MARKED, PHYSICS_DRAW_NEVER, false},
        {PHYSICS_DRAW_ALL, PHYSICS_DRAW_IF_FORCED, true},
        {PHYSICS_DRAW_ALL, PHYSICS_DRAW_NEVER, false},
        {PHYSICS_DRAW_NONE, PHYSICS_DRAW_ALWAYS, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.scene_mode << " " << c.own_mode);
        log = {};
        scene->draw_mode = c.scene_mode;
        box->draw_mode = c.own_mode;
        server.debug_draw();
        // A box is 12 edges.
        EXPECT_EQ(log.lines.size(), c.drawn ? 12u : 0u);
        // The outer pair is there even when nothing is drawn, and a drawn shape adds its own pair
        // inside. Pushes and pops must balance, or later drawing would inherit a stray transform.
        const std::vector<std::string> wrapped = {"push identity", "push", "pop", "pop"};
        const std::vector<std::string> empty = {"push identity", "pop"};
        EXPECT_EQ(log.stack, c.drawn ? wrapped : empty);
    }
    delete box;
}

TEST_F(debug_draw_fixture_t, ShapesActorsAndBallJointsInTheirColours) {
    scene->draw_mode = PHYSICS_DRAW_ALL;
    auto* body = static_cast<fake_actor_t*>(scene->create_dynamic_actor());
    physics_shape_t* ball = scene->create_shape();
    ball->make_sphere(body, 1.0f, nullptr);
    physics_shape_t* box = scene->create_shape();
    box->make_box(body, {1, 2, 3}, nullptr);
    physics_joint_t* joint = scene->create_joint();
    joint->make_ball(body, nullptr, {0, 1, 0});
    physics_joint_t* hinge = scene->create_joint();
    hinge->make_hinge(body, nullptr, {0, 1, 0}, {1, 0, 0});

    server.debug_draw();
    // Sleeping body: sphere halves in the grey base masked, box in dark green.
    EXPECT_EQ(count_colour(0xff600000 & 0xffff0000), 10u);
    // The mask works bit by bit: 0x60 & 0x50 is 0x40, so the colour looked for is 0xff400000.
    EXPECT_EQ(count_colour(0xff606060 & 0xff500000), 10u);
    // The box's sleeping green is also the sleeping sphere's third circle, first half.
    EXPECT_EQ(count_colour(0xff006000), 12u + 10u);
    EXPECT_EQ(count_colour(0xff0000ff), 1u); // the actor's x axis
    EXPECT_EQ(count_colour(0xffffffff), 3u); // the ball joint; the hinge draws nothing
    // The sphere has three circles of two halves with 10 lines each, which makes 60. The box adds
    // 12, the actor's axes 3 and the ball joint 3.
    EXPECT_EQ(log.lines.size(), 60u + 12u + 3u + 3u);

    log = {};
    // Waking the body changes the colours of its shapes, so the same scene is drawn again and
    // counted afresh.
    body->set_sleeping(false);
    server.debug_draw();
    EXPECT_EQ(count_colour(0xffff0000), 10u + 1u); // sphere xy half and the actor's z axis
    EXPECT_EQ(count_colour(0xff500000), 10u);
    // Full green is shared by half a sphere circle, the 12 box edges and one axis of the actor.
    EXPECT_EQ(count_colour(0xff00ff00), 10u + 12u + 1u);

    // Near: only what lies strictly inside the radius, joints always.
    log = {};
    // The distance to the centre is now exactly the radius of 5, so the actor and both its shapes
    // drop out and the ball joint's 3 lines remain.
    set_position_world(body, {5.0f, 0.0f, 0.0f});
    server.debug_draw_near({0.0f, 0.0f, 0.0f}, 5.0f);
    EXPECT_EQ(log.lines.size(), 3u);
    delete hinge;
    delete joint;
    delete box;
    delete ball;
    delete body;
}

TEST_F(debug_draw_fixture_t, MeshNormalsPointOutOfTheWinding) {
    // One triangle in the xz plane wound so that its normal is +y.
    const float vertices[] = {0, 0, 0, 0, 0, 3, 3, 0, 0};
    const uint32_t indices[] = {0, 1, 2, 0, 1, 9}; // the second triangle is out of range
    physics_draw_mesh(&recording_table, vertices, 3, indices, 6, 1.0f);
    ASSERT_EQ(log.lines.size(), 3u + 1u + 3u);
    const draw_log_t::line_t& normal = log.lines[3];
    // The normal starts at the triangle's middle: (0 + 0 + 3) / 3 = 1.
    EXPECT_NEAR(normal.a.x, 1.0f, 1e-5f);
    EXPECT_NEAR(normal.b.y - normal.a.y, 1.5f, 1e-5f);
    for (size_t i = 4; i < 7; ++i) {
        const vec3_t stroke = log.lines[i].b - log.lines[i].a;
        EXPECT_NEAR(vec3_length(stroke), 0.3f, 1e-5f);
        EXPECT_LT(stroke.y, 0.0f); // the head points back down the normal
    }
}

// Runs without the drawing fixture, which resets the table to null after each of its tests, so the
// result does not depend on test order.
TEST(physics_draw, NothingWithoutTable) {
    fake_server_t server;
    fake_scene_t* scene = server.create_fake_scene(1.0f);
    scene->draw_mode = PHYSICS_DRAW_ALL;
    physics_shape_t* box = scene->create_shape();
    box->make_box(nullptr, {1, 1, 1}, nullptr);
    server.debug_draw(); // must not call through a null table
    delete box;
    delete scene;
}

} // namespace
