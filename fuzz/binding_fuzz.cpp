// "/home/controls.def" through the definition loader and the binding loader: the tree applied
// as the user's set over no system set, as the system set, and then every binding dropped
// again. Then as the game takes it: read into the user set over the drive set, keys pressed
// and released, the doors' key text made, the bindings written into a set as the option pages
// do. The game's built-in sets are parsed once, as the game parses them at its start.
#include "fuzz_support.h"
#include "input/input.h"
#include "input/input_bind.h"
#include "input/input_local.h"
#include "management/game_bindings.h"
#include "units/def/def.h"

#include <memory>

namespace {

// What the game does with the user's file: read into the user set (the built-in sets, parsed
// once at the start as the game parses them, stay), applied over the drive set and played.
void play_bindings() {
    kelvo::read_game_bindings();
    if (kelvo::apply_game_bindings()) {
        // w, Enter, the console key and F4, then the first mouse button and the wheel.
        for (const uint32_t key : {17u, 28u, 41u, 62u}) {
            for (const bool down : {true, false}) {
                kelvo::inp_post_event(kelvo::ievent_key(down, key));
                kelvo::inp_tick();
            }
        }
        kelvo::inp_post_event(kelvo::ievent_button(true, 0));
        kelvo::inp_post_event(kelvo::ievent_wheel(true));
        kelvo::inp_tick();
        kelvo::inp_post_event(kelvo::ievent_button(false, 0));
        kelvo::inp_tick();
        char text[96];
        kelvo::door_key_text(text, sizeof text);
        kelvo::def_t written;
        kelvo::inp_write_bindings(&written);
    }
    kelvo::inp_apply_bindings(nullptr, nullptr, nullptr);
    kelvo::inp_clear_key_events();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        kelvo_fuzz::start_memory_server();
        kelvo::inp_init();
        if (!kelvo::i_device.set("os") || !kelvo::inp_init_devices(kelvo::game_impulse_names))
            return false;
        kelvo::install_game_bindings();
        return true;
    }();
    if (!started)
        return 0;
    std::unique_ptr<kelvo::def_t> tree(
        kelvo::def_load_file(kelvo_fuzz::serve_input(kelvo::INP_BINDINGS_PATH, data, size), false));
    kelvo::inp_apply_bindings(nullptr, tree.get(), nullptr);
    kelvo::inp_apply_bindings(tree.get(), nullptr, nullptr);
    kelvo::inp_apply_bindings(nullptr, nullptr, nullptr);
    tree.reset();
    play_bindings();
    kelvo_fuzz::flush_resources();
    return 0;
}
