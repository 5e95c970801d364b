// The environment's tests: the draw path with the global render packets, the sound core without
// a device, a world container as the current controller, world services with a settable frame
// step, the engine's generator seeded to its start, and the messages captured.
#pragma once

#include "effects/environment/environment.h"
#include "effects/environment/weather.h"
#include "effects/rpp_fixture.h"
#include "kernel/cmd/cmd.h"
#include "kernel/sys_messages.h"
#include "kernel/util/random.h"
#include "render/front/r_matrix.h"
#include "render/r_draw_fixture.h"
#include "sound/sound.h"
#include "world/world_ctrl_fixture.h"

#include <string>
#include <vector>

namespace kelvo {

class environment_fixture : public rpp_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(rpp_fixture::SetUp());
        snd_init();
        snd_set_active_group(SND_GROUP_ALL);
        world_set_services(&services);
        world = static_cast<test_ctrl_u*>(system.create_unit(&test_ctrl_u::descriptor));
        ASSERT_NE(world.get(), nullptr);
        crt_srand(1);
    }
    void TearDown() override {
        environment.reset();
        world.reset();
        unit_flush_deferred_destroy();
        world_set_services(nullptr);
        snd_shutdown();
        rpp_fixture::TearDown();
    }

    environment_u* create_environment() {
        messages.lines.clear();
        environment = environment_u::create();
        return environment.get();
    }
    std::vector<std::string> errors() const { return messages.texts(MSG_ERROR); }

    // The demo tables' layout with two rows each; the second sky row rains.
    void write_tables() {
        write_file(SUN_TABLE_PATH,
                   "def sun_data {\r\n"
                   "  tunnel_light:\"< 255 102 51 >\"\r\n"
                   "  sun_count:2\r\n"
                   "  sun0:\"day | 51 102 153 | 255 255 255 | 0 0 0 | 0 0 0 | 204 204 204 |"
                   " 0 -1 0 | false | false | \"\r\n"
                   "  sun1:\"dusk | 10 20 30 | 40 50 60 | 0 0 0 | 51 102 204 | 0 0 0 |"
                   " 1 0 0 | true | true | \"\r\n"
                   "}\r\n");
        write_file(SKY_TABLE_PATH,
                   "def sky_data {\r\n"
                   "  sky_count:2\r\n"
                   "  skybox_prefix:\"/material/sky/\"\r\n"
                   "  sky00:\"day | day.tobj | day_top.tobj | 255 0 0 | 0.5 | false | false\"\r\n"
                   "  sky01:\"wet | wet.tobj | wet_top.tobj | 0 255 0 | 0.25 | true | true\"\r\n"
                   "}\r\n");
    }

    test_world_services_t services;
    owner_ptr_t<test_ctrl_u> world;
    owner_ptr_t<environment_u> environment;
    captured_messages_t messages;
};

} // namespace kelvo
