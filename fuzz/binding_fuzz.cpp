// "/home/controls.def" through the definition loader and the binding loader: the tree applied
// as the user's set over no system set, as the system set, and then every binding dropped again.
#include "fuzz_support.h"
#include "input/input.h"
#include "input/input_bind.h"
#include "input/input_local.h"
#include "units/def/def.h"

#include <memory>

namespace {

const kelvo::inp_impulse_name_t impulse_names[] = {
    {100, "forward"}, {101, "backward"}, {102, "left"}, {112, "mlookup"},
    {126, "door"},    {163, "horn"},     {0, nullptr},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool started = [] {
        kelvo_fuzz::start_memory_server();
        kelvo::inp_init();
        return kelvo::i_device.set("os") && kelvo::inp_init_devices(impulse_names);
    }();
    if (!started)
        return 0;
    std::unique_ptr<kelvo::def_t> tree(
        kelvo::def_load_file(kelvo_fuzz::serve_input(kelvo::INP_BINDINGS_PATH, data, size), false));
    kelvo::inp_apply_bindings(nullptr, tree.get(), nullptr);
    kelvo::inp_apply_bindings(tree.get(), nullptr, nullptr);
    kelvo::inp_apply_bindings(nullptr, nullptr, nullptr);
    tree.reset();
    kelvo_fuzz::flush_resources();
    return 0;
}
