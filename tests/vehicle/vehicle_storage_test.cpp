// Vehicle storage over a folder of definitions, and the vehicle sound definitions.
#include "vehicle_fixture.h"

namespace kelvo {
namespace {

// These tests check which definition files a vehicle storage keeps from a folder, what destroying
// a unit does to the units and arrays it holds, and how sound definitions become sound units. The
// folder tests put their files in place and clear the message log before creating the storage, so
// the errors they compare come from that creation. The destroy tests take pointers or links to the
// held units first and query them after destroy(). The sound tests call the create functions
// directly, on units built in code or read from a short text.
class vehicle_storage_test : public vehicle_fixture {};

TEST_F(vehicle_storage_test, keeps_valid_driveable_definitions_only) {
    install_demo_bus();
    load_components();
    const std::string bus = source_text("/vehicle/driveable/bus.sii");
    // Capital suffix and sub-folders: never read (each would be kept under its own name).
    const std::string name = "vehicle.schoolbus1";
    std::string copy = bus;
    // The bus text must contain this unit name: if find() fails it returns npos, and replace()
    // throws std::out_of_range instead of writing an unchanged duplicate.
    copy.replace(copy.find(name), name.size(), "vehicle.copy");
    write_file("/vehicle/driveable/copy.SII", copy);
    std::string inner = bus;
    inner.replace(inner.find(name), name.size(), "vehicle.inner");
    // No collision: dropped without a message.
    write_file("/vehicle/driveable/bare.sii",
               "SiiNunit\n{\ndriveable_vehicle_data : bare {\n fwheel_model: "
               "\"/model/vehicle/bus/wheel.kmd\"\n}\n}\n");
    // Trailer is a complete unit of another class, and broken ends inside a unit header. Both must
    // be reported by path, unlike bare, which is dropped silently.
    write_file("/vehicle/driveable/trailer.sii",
               "SiiNunit\n{\ntrailer_vehicle_data : trailer.one {\n}\n}\n");
    write_file("/vehicle/driveable/broken.sii", "SiiNunit\n{\ndriveable_vehicle_data : \n");
    write_file("/vehicle/driveable/sub/inner.sii", inner);
    messages.lines.clear();

    storage = vehicle_storage_create("/vehicle/driveable");
    ASSERT_NE(storage.get(), nullptr);
    ASSERT_EQ(storage->vehicles.count(), 1u);
    auto* kept = vehicle_unit_as<driveable_vehicle_data_u>(storage->vehicles[0]);
    ASSERT_NE(kept, nullptr);
    EXPECT_STREQ(kept->name.c_str(), "Demo bus");
    EXPECT_TRUE(kept->has_models());
    EXPECT_EQ(kept->fwheel_positions.count(), 2u);

    const std::vector<std::string> got = errors();
    // Matches a whole error line, so the path and the wording must both be exact. The loop below
    // searches for substrings instead: any mention of bare, copy or inner in an error fails the
    // test.
    const auto has = [&](const std::string& text) {
        return std::find(got.begin(), got.end(), text) != got.end();
    };
    EXPECT_TRUE(has("Unable to add vehicle defined in /vehicle/driveable/trailer.sii"));
    EXPECT_TRUE(has("Unable to add vehicle defined in /vehicle/driveable/broken.sii"));
    for (const std::string& line : got) {
        EXPECT_EQ(line.find("bare"), std::string::npos) << line;
        EXPECT_EQ(line.find("copy"), std::string::npos) << line;
        EXPECT_EQ(line.find("inner"), std::string::npos) << line;
    }
}

TEST_F(vehicle_storage_test, destroy_ends_what_each_unit_owns) {
    install_demo_bus();
    load_components();
    storage = vehicle_storage_create("/vehicle/driveable");
    ASSERT_EQ(storage->vehicles.count(), 1u);
    // Taken before destroy(), because the later check asks the stored unit itself whether it is
    // alive, not the array that held it.
    unit_base_t* stored = storage->vehicles[0].get();
    vehicle_storage_u* held = storage.get();
    held->destroy();
    EXPECT_FALSE(held->is_alive());
    EXPECT_FALSE(stored->is_alive());

    auto* wheel = vehicle_unit_as<wheel_data_u>(world->definitions[WORLD_DEF_WHEEL][0]);
    ASSERT_NE(wheel, nullptr);
    unit_base_t* tyre = wheel->pacejka_lateral.get();
    ASSERT_NE(tyre, nullptr);
    wheel->destroy();
    EXPECT_FALSE(wheel->is_alive());
    EXPECT_FALSE(tyre->is_alive());

    auto* group = vehicle_unit_as<sound_group_data_u>(world->definitions[WORLD_DEF_SOUND][0]);
    ASSERT_NE(group, nullptr);
    unit_base_t* idle = group->idle.get();
    ASSERT_NE(idle, nullptr);
    group->destroy();
    EXPECT_FALSE(idle->is_alive());

    auto* gears =
        vehicle_unit_as<transmission_data_u>(world->definitions[WORLD_DEF_TRANSMISSION][0]);
    ASSERT_NE(gears, nullptr);
    // The ratios are checked by their count, as the array has to be empty after destroy().
    gears->destroy();
    EXPECT_EQ(gears->ratios.count(), 0u);
}

TEST_F(vehicle_storage_test, unlistable_folder_leaves_it_empty) {
    write_file("/vehicle/file", "not a folder");
    for (const char* folder : {"/vehicle/none", "/vehicle/file"}) {
        // Without this, the error of the first folder would still be in the log when the second is
        // compared with a list of exactly one.
        messages.lines.clear();
        storage = vehicle_storage_create(folder);
        ASSERT_NE(storage.get(), nullptr);
        EXPECT_EQ(storage->vehicles.count(), 0u);
        EXPECT_EQ(errors(), std::vector<std::string>{"can't init vehicle storage (" +
                                                     std::string(folder) + ")"});
    }
}

TEST_F(vehicle_storage_test, sound_flags_and_range) {
    struct case_t {
        bool is_2d, looped, stream;
        uint32_t flags;
    };
    const case_t cases[] = {
        {false, false, false, SND_POSITIONAL},
        {true, false, false, 0},
        {false, true, false, SND_POSITIONAL | SND_LOOPED},
        {true, true, true, SND_LOOPED | SND_STREAMED},
    };
    owner_ptr_t<sound_data_u> data(
        static_cast<sound_data_u*>(units.create_unit(&sound_data_u::descriptor)));
    // An empty name never gets a sound.
    data->create_sound();
    EXPECT_EQ(data->sound.get(), nullptr);
    // The test writes no file at this path; a name that is not empty is enough for create_sound()
    // to make a sound unit.
    data->name.assign("/sound/none.ogg");
    for (const case_t& c : cases) {
        data->is_2d = c.is_2d;
        data->looped = c.looped;
        data->stream = c.stream;
        // Null in the first pass. Later passes show that create_sound() replaces the sound instead
        // of changing it. The old pointer may dangle by then, so only its address is compared.
        sound_u* old = data->sound.get();
        data->create_sound();
        sound_u* made = data->sound.get();
        ASSERT_NE(made, nullptr);
        EXPECT_NE(made, old);
        // The mask hides other bits, such as SND_CHANGED, which is checked on its own. With all
        // three switches set, SND_POSITIONAL is absent and SND_LOOPED | SND_STREAMED remains.
        EXPECT_EQ(made->flags & (SND_POSITIONAL | SND_LOOPED | SND_STREAMED), c.flags);
        EXPECT_TRUE(made->flags & SND_CHANGED);
        EXPECT_EQ(made->group, VEHICLE_SOUND_GROUP);
        // The test sets no distances, so 20 and 40 are what a definition gets without them, for 2D
        // sounds too.
        EXPECT_FLOAT_EQ(made->params.min_distance, 20.0f);
        EXPECT_FLOAT_EQ(made->params.max_distance, 40.0f);
    }
}

TEST_F(vehicle_storage_test, engine_layer_destroy_releases_its_sound) {
    auto* layer =
        static_cast<sound_engine_data_u*>(units.create_unit(&sound_engine_data_u::descriptor));
    owner_ptr_t<unit_base_t> held(layer);
    layer->name.assign("/engine.ogg");
    layer->create_sound();
    // A link does not keep its target alive and reads null once the target is destroyed, so it can
    // still be queried after destroy(), where a raw pointer could dangle.
    link_ptr_t<sound_u> sound(layer->sound.get());
    ASSERT_NE(sound.get(), nullptr);
    layer->destroy();
    EXPECT_EQ(sound.get(), nullptr);
}

TEST_F(vehicle_storage_test, sound_group_makes_every_slot_and_array_entry) {
    // Covers single slots, an array and an engine layer. The unit g.quiet has no name, so it gets
    // no sound but must keep its place as the second entry of crash_soft.
    write_file("/group.sii", "SiiNunit\n{\nsound_group_data : g {\n start: g.start\n"
                             " reverse: g.reverse\n crash_soft[]: g.soft\n crash_soft[]: g.quiet\n"
                             " idle: g.idle\n}\n"
                             "sound_data : g.start {\n name: \"/a.ogg\"\n}\n"
                             "sound_data : g.reverse {\n name: \"/b.ogg\"\n}\n"
                             "sound_data : g.soft {\n name: \"/c.ogg\"\n}\n"
                             "sound_data : g.quiet {\n}\n"
                             "sound_engine_data : g.idle {\n name: \"/d.ogg\"\n max_rpm: 2000\n}\n"
                             "}\n");
    owner_ptr_t<unit_base_t> unit = read_unit("/group.sii", &sound_group_data_u::descriptor);
    auto* group = static_cast<sound_group_data_u*>(unit.get());
    ASSERT_NE(group, nullptr);
    group->create_sounds();
    // The slot must hold a unit, as neither the cast nor the access is checked. Reading idle this
    // way relies on sound_engine_data_u deriving from sound_data_u.
    const auto sound_of = [](const owner_ptr_t<unit_base_t>& slot) {
        return static_cast<sound_data_u*>(slot.get())->sound.get();
    };
    ASSERT_NE(sound_of(group->start), nullptr);
    EXPECT_STREQ(sound_of(group->start)->path.c_str(), "/a.ogg");
    ASSERT_NE(sound_of(group->reverse), nullptr);
    ASSERT_NE(sound_of(group->idle), nullptr);
    ASSERT_EQ(group->crash_soft.count(), 2u);
    ASSERT_NE(sound_of(group->crash_soft[0]), nullptr);
    EXPECT_STREQ(sound_of(group->crash_soft[0])->path.c_str(), "/c.ogg");
    EXPECT_EQ(sound_of(group->crash_soft[1]), nullptr);
}

} // namespace
} // namespace kelvo
