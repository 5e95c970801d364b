// SII texts: the input loaded by the unit reader into a unit system of the test classes, with
// resource ties working through the resource manager as in the program.
#include "fuzz_support.h"
#include "kernel/mm/m_server.h"
#include "kernel/process/process.h"
#include "kernel/resource/resource.h"
#include "kernel/sys/sys.h"
#include "units/sii_test_support.h"

using namespace kelvo;

namespace {

struct sii_world_t {
    sii_world_t() {
        kelvo_fuzz::input_device();
        for (const unit_descriptor_t* d : {&test_vehicle_u::descriptor, &test_extra_u::descriptor,
                                           &test_code_u::descriptor, &test_hooked_u::descriptor})
            units.bank.register_type(d);
        vprocess_pool_init();
        sys_init();
        memory_server_start();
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
    // The loaded units go with the deferred destroy and release their ties; the resource items
    // the ties made go with the flush, and their units with the next deferred destroy.
    unit_flush_deferred_destroy();
    mm_flush_unused(nullptr);
    unit_flush_deferred_destroy();
    return 0;
}
