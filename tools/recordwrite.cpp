// recordwrite: records the demo drives the menus replay. The demo city is built headless from a
// data folder (the build's staging folder, where mapwrite has written "/map/ui.mbd"), the demo
// bus is driven round the loop by the path follower of demo_drive.h, and each drive is written
// with the SII unit writer as a driver_recorder with its entries, one per physics step.
//
//   recordwrite <data folder> <output folder>
//
// writes demo_drive_1.sii and demo_drive_2.sii into the output folder. The output is the same
// bytes from run to run: the drives start from fixed places with fixed inputs, and the physics
// scene steps exactly once per recorded step. Exit code 0 on success, 1 on a usage error, 2
// when an error line was logged or a recording cannot be made or written.
#include "demo_drive.h"

#include "ufs/ufs.h"
#include "units/sii/unit_save.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

int main(int argc, char** argv) {
    using namespace kelvo;
    if (argc != 3) {
        fprintf(stderr, "usage: recordwrite <data folder> <output folder>\n");
        return 1;
    }
    const std::string out_folder = std::filesystem::absolute(argv[2]).string();
    int result = 0;
    {
        demo_city_t city(argv[1], true);
        fs_device_t* out = ufs_mount(false, out_folder.c_str(), FS_TYPE_HOST_DIR, "/out", 1);
        if (!city.ok) {
            fprintf(stderr, "recordwrite: the demo city cannot be built from %s\n", argv[1]);
            result = 2;
        } else if (!out) {
            fprintf(stderr, "recordwrite: cannot write into %s\n", argv[2]);
            result = 2;
        }
        for (uint32_t i = 0; i < DEMO_DRIVE_COUNT && result == 0; ++i) {
            const demo_drive_plan_t& plan = DEMO_DRIVES[i];
            demo_recording_t drive = demo_drive_record(city, plan);
            const char* name = strrchr(plan.path, '/') + 1;
            unit_base_t* root = drive.recorder.get();
            if (!root || !unit_save_file(string(("/out/" + std::string(name)).c_str()),
                                         UTM_OWNED_LOCAL, &root, 1)) {
                fprintf(stderr, "recordwrite: cannot record %s\n", name);
                result = 2;
            }
        }
        if (city.messages.errors)
            result = 2;
        if (out) {
            ufs_get_device()->unmount(out);
            delete out;
        }
    }
    return result;
}
