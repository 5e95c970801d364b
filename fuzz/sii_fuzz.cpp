// SII texts: the input loaded by the unit reader into a unit system of the test classes, with
// resource ties working through the resource manager as in the program.
#include "fuzz_support.h"
#include "units/sii_test_support.h"

using namespace kelvo;

namespace {

struct sii_world_t {
    sii_world_t() {
        kelvo_fuzz::start_memory_server();
        for (const unit_descriptor_t* d : {&test_vehicle_u::descriptor, &test_extra_u::descriptor,
                                           &test_code_u::descriptor, &test_hooked_u::descriptor})
            units.bank.register_type(d);
        resource_unit_tie_t::install();
    }
    test_unit_system_t units;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static sii_world_t* world = new sii_world_t;
    file_t* file = fs_open(kelvo_fuzz::serve_input("/unit/input.sii", data, size));
    if (!file)
        return 0;
    {
        unit_load_t reader(file, &world->units.system);
        reader.load();
    }
    delete file;
    test_hook_calls.clear();
    kelvo_fuzz::flush_resources();
    return 0;
}
