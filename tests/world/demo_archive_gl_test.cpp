// The packed demo data "base.krv" walked file by file on the real GL system library (needs a
// display; the reference is Mesa under Xvfb): the archive is mounted as the game mounts it, and
// every file is loaded the way the game reads it - resources through the resource manager,
// models and prefab descriptors through their resources, sounds through the Ogg reader, unit
// files through the SII reader, the maps through the map loader over a world that started on the
// archive with the game's missions (the helicopter mission then starts on the demo city) -
// without an error or a warning line.
#include "demo_gl_fixture.h"
#include "models/model_resource.h"
#include "render/formats/material/r_substance.h"
#include "screens/shared_menu.h"
#include "sound/ogg_streamer.h"
#include "units/sii/unit_load.h"
#include "mission/mission.h"
#include "traffic/traffic.h"
#include "vehicle/camera/camera.h"
#include "vehicle/vehicle_data.h"
#include "vehicle/vehicle_storage.h"
#include "world/defs/prefab_descriptor.h"
#include "world/items/mission_items.h"
#include "world/map_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace kelvo {
namespace {

testing::Environment* const demo_archive_environment =
    testing::AddGlobalTestEnvironment(new gl_device_environment_t);

// UI scripts: read by the UI library into its windows (its own tests load them).
const char* const ui_folders[] = {"/ui/", "/system/console/", "/system/ui/", "/material/editor/"};

class DemoArchiveGlTest : public demo_gl_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(open_render());
        archive = ufs_mount(true, KELVO_BASE_KRV, FS_TYPE_ZIP, "", 1);
        ASSERT_NE(archive, nullptr);
        ASSERT_NO_FATAL_FAILURE(open_demo_render(16));
        vehicle_register_types(&bank);
        camera_register_types(&bank);
        traffic_register_types(&bank);
        mission_register_types(&bank);
        bank.register_type(&advert_msg_u::descriptor);
    }

    void TearDown() override {
        if (!device)
            return;
        kept.clear();
        close_demo_render(archive);
    }

    // Loads one file as the game reads its kind; false when it did not load. Files the game
    // only reads as part of another (the stamp of the stamp definitions, the effect aliases)
    // and the archive's notes count as read.
    bool load(const std::string& path, std::vector<std::string>& passed_over) {
        const size_t dot = path.rfind('.');
        const std::string ext = dot == std::string::npos ? "" : path.substr(dot);
        const string name(path.c_str());
        if (ext == ".kmd")
            return get_model_desc_resource(name) != nullptr;
        if (ext == ".kmg")
            return get_model_geom_resource(name) != nullptr;
        if (ext == ".kmc")
            return get_model_coll_resource(name) != nullptr;
        if (ext == ".kma")
            return get_model_anim_resource(name) != nullptr;
        if (ext == ".kdd")
            return get_prefab_desc_resource(name) != nullptr;
        if (ext == ".ogg") {
            file_t* file = fs_open(name);
            sound::metadata_t metadata;
            const bool read = file && sound::ogg_read_metadata(file, &metadata);
            delete file;
            return read;
        }
        if (ext == ".sii") {
            for (const char* folder : ui_folders)
                if (path.rfind(folder, 0) == 0) {
                    passed_over.push_back(path);
                    return true;
                }
            file_t* file = fs_open(name);
            if (!file)
                return false;
            bool read;
            {
                // The units stay, so that later files may link them as the game's do.
                unit_load_t reader(file, &system);
                read = reader.load() && reader.roots.count() != 0;
                for (owner_ptr_t<unit_base_t>& root : reader.roots)
                    kept.prepend_move(kept.count(), root);
            }
            delete file;
            return read;
        }
        if (ext == ".mbd")
            return true; // load_maps
        if (path == "/material/material.db") {
            substance_load();
            substance_release();
            return true;
        }
        if (ext == ".md" || ext == ".cfg" || ext == ".txt" || ext == ".stamp")
            return true;
        // Everything else is a resource of the class its extension names.
        c_item_t* item = mm_get_resource(MM_GET_LOADED, name, nullptr, 0);
        return item != nullptr;
    }

    // Every map, over a world that started on the archive as the game starts one; the world
    // and the units it read are gone afterwards.
    bool load_maps(const std::vector<std::string>& paths) {
        bool all = true;
        {
            owner_ptr_t<test_ctrl_u> world(
                static_cast<test_ctrl_u*>(system.create_unit(&test_ctrl_u::descriptor)));
            if (!world.get() || !world->init())
                return false;
            world->load_definition_units();
            world->load_resource_server();
            // The missions as the game reads them, after the vehicles they drive.
            world->driveable_vehicles = vehicle_storage_create("/vehicle/driveable");
            mission_load_directory(world->missions, "/def/route");
            for (const std::string& path : paths) {
                if (path.size() < 4 || path.compare(path.size() - 4, 4, ".mbd") != 0)
                    continue;
                file_t* file = fs_open(string(path.c_str()));
                const bool loaded = file && load_map(world.get(), file, {0, 0, 0});
                delete file;
                all = loaded && all;
                if (loaded && path == "/map/demo.mbd")
                    expect_helicopter_mission_starts(world.get());
                world->clear_map();
            }
        }
        services.units.clear();
        unit_flush_deferred_destroy();
        return all;
    }

    // The helicopter mission as the game starts it on world's demo city: its five stops
    // resolved to nodes of the map, its quest point linked with the 9 way points of the flight
    // path; the dust it copies is a particle set with a generator that draws; the helicopter's
    // model has the rotor bones its animation turns.
    void expect_helicopter_mission_starts(test_ctrl_u* world) {
        auto* mission = dynamic_cast<mission_u*>(unit_find_by_name(string("mission.heli")));
        ASSERT_NE(mission, nullptr);
        EXPECT_STREQ(mission->controller_type.c_str(), "prison_mission_ctrl");
        EXPECT_STREQ(mission->map_name.c_str(), "demo");
        EXPECT_EQ(mission->tier, 0u);
        EXPECT_EQ(mission->rank, 1u);
        EXPECT_GT(mission->entering_passengers_at(0), 0.0f);
        ASSERT_EQ(mission->stop_count(), 5u);
        {
            mission->resolve_bus_stops(world);
            mission->link_quest_point(world);
            for (uint32_t i = 0; i < 5; ++i)
                EXPECT_LT(mission->stop_node(i), world->nodes.count()) << i;
            auto* quest = dynamic_cast<quest_point_item_u*>(mission->quest_point.get());
            ASSERT_NE(quest, nullptr);
            EXPECT_EQ(quest->nodes.count(), 9u);

            auto* dust =
                dynamic_cast<particle_set_u*>(unit_find_by_name(string("chopper.particles")));
            ASSERT_NE(dust, nullptr);
            ASSERT_EQ(dust->gen_array.count(), 1u);
            ASSERT_NE(dust->generator(0), nullptr);
            EXPECT_NE(dust->generator(0)->particle_model(), nullptr);
        }

        const model_geom_u* heli = get_model_geom_resource(string("/model/misc/vehicles/heli.kmg"));
        ASSERT_NE(heli, nullptr);
        ASSERT_NE(heli->header(), nullptr);
        EXPECT_EQ(heli->header()->bone_count, 3u);
        const model_anim_u* rotor =
            get_model_anim_resource(string("/model/misc/vehicles/heli_a.kma"));
        ASSERT_NE(rotor, nullptr);
        EXPECT_EQ(rotor->get_track_count(), 2u);
        EXPECT_TRUE(rotor->fits_bones(3));
    }

    fs_device_t* archive = nullptr;
    owner_units_t kept;
};

TEST_F(DemoArchiveGlTest, EveryFileLoadsWithoutAnErrorLine) {
    fs_list_t files;
    fs_list_files(files, string("/"), FS_DEVICE_UFS, string(""), true);
    std::vector<std::string> paths;
    for (fs_list_t::link_t* l = files.first(); l != files.end(); l = l->next)
        if (fs_list_t::value(l).kind != FS_KIND_FOLDER)
            paths.push_back(fs_list_t::value(l).name.c_str());
    ASSERT_GT(paths.size(), 100u);

    // Per file, its error and warning lines; "(world)" for the world's start and its maps.
    std::map<std::string, std::vector<std::string>> lines;
    auto take_lines = [&](const std::string& key) {
        for (const auto& line : messages.lines)
            if (line.level == MSG_ERROR || line.level == MSG_WARNING)
                lines[key].push_back(line.text);
        messages.lines.clear();
    };
    messages.lines.clear();
    EXPECT_TRUE(load_maps(paths));
    take_lines("(world)");

    // The missions link the vehicles they drive: the game reads them after the vehicles.
    std::stable_partition(paths.begin(), paths.end(), [](const std::string& path) {
        return path.rfind("/def/route/", 0) != 0;
    });
    std::vector<std::string> passed_over;
    bool map_seen = false;
    for (const std::string& path : paths) {
        EXPECT_TRUE(load(path, passed_over)) << path;
        take_lines(path);
        map_seen = map_seen || path == "/map/demo.mbd";
        unit_flush_deferred_destroy();
        mm_flush_unused(nullptr);
    }
    EXPECT_TRUE(map_seen);
    EXPECT_EQ(lines, (std::map<std::string, std::vector<std::string>>{}));
    // Only the UI scripts are passed over.
    for (const std::string& path : passed_over)
        EXPECT_TRUE(path.rfind("/ui/", 0) == 0 || path.rfind("/system/", 0) == 0 ||
                    path.rfind("/material/editor/", 0) == 0)
            << path;
}

} // namespace
} // namespace kelvo
