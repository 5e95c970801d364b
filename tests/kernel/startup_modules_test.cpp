/*
 * Runs the application's module loading and unloading on fake modules and compares the order of
 * the calls. Each fake appends what was asked of it to one shared list, which a test clears before
 * each step it wants to compare.
 */
#include "kernel/module/app_modules.h"
#include "kernel/process/process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvo {
namespace {

std::vector<std::string> calls;

struct fake_module_t : dl_ops_t {
    fake_module_t(const char* module_name, bool load_result)
        : name(module_name), load_ok(load_result) {}
    // The call is recorded before the result is returned, so a failed load appears in the list
    // too.
    bool load(uint32_t, void*) override {
        calls.push_back("load " + name);
        return load_ok;
    }
    bool unload(uint32_t, uint32_t) override {
        calls.push_back("unload " + name);
        return true;
    }
    bool start(uint32_t, uint32_t, uint32_t action, uint32_t) override {
        calls.push_back("start " + name + " " + std::to_string(action));
        return start_ok;
    }
    std::string name;
    bool load_ok;
    bool start_ok = true;
};

using strings = std::vector<std::string>;
// This is not the load order reversed: gl is loaded first but unloaded second, right after the
// game.
const strings unload_order = {"unload game", "unload gl", "unload di8", "unload ds8", "unload dx9"};

struct module_set_t {
    fake_module_t gl{"gl", true}, dx9{"dx9", true}, ds8{"ds8", true}, di8{"di8", true},
        game{"game", true};
    // The position in the table decides the load order. The pointers lead to this object's own
    // members, so a copy would still point at the original.
    dl_ops_t* const table[APP_MODULE_COUNT] = {&gl, &dx9, &ds8, &di8, &game};
};

TEST(AppModulesTest, LoadsInOrderThenStartsTheGame) {
    module_set_t modules;
    calls.clear();
    EXPECT_TRUE(app_init_modules_from(modules.table));
    EXPECT_EQ(calls, (strings{"load gl", "load dx9", "load ds8", "load di8", "load game",
                              "start game 0"}));

    modules.game.start_ok = false;
    calls.clear();
    EXPECT_FALSE(app_init_modules_from(modules.table)); // the game start's answer
}

TEST(AppModulesTest, FailedLoadStopsLaterLoadsYetAllFiveUnload) {
    module_set_t modules;
    modules.dx9.load_ok = false;
    calls.clear();
    EXPECT_FALSE(app_init_modules_from(modules.table));
    EXPECT_EQ(calls, (strings{"load gl", "load dx9"}));
    calls.clear();
    // Three of the five were never loaded, and they are unloaded all the same.
    app_shutdown_modules_from(modules.table);
    EXPECT_EQ(calls, unload_order);
}

} // namespace
} // namespace kelvo
