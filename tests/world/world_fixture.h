// The world model's tests: the resource manager on a temporary folder, a default unit system
// that knows the game data classes, and the messages captured.
#pragma once

#include "kernel/resource_test_fixture.h"
#include "world/defs/resource_server.h"
#include "world/game_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {

class world_fixture : public resource_fixture {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(resource_fixture::SetUp());
        world_register_game_data_types(&bank);
        set_default_unit_system(&units);
    }
    void TearDown() override {
        server.reset();
        unit_flush_deferred_destroy();
        mm_flush_unused(nullptr);
        unit_flush_deferred_destroy();
        set_default_unit_system(nullptr);
        resource_fixture::TearDown();
    }

    resource_server_u* load_server() {
        messages.lines.clear();
        server = static_cast<resource_server_u*>(units.create_unit(&resource_server_u::descriptor));
        return server.get();
    }
    std::vector<std::string> errors() const { return messages.texts(MSG_ERROR); }

    unit_bank_t bank;
    unit_system_t units{&bank};
    captured_messages_t messages;
    owner_ptr_t<resource_server_u> server;
};

} // namespace kelvo
