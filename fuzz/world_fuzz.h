// Shared parts of the world's fuzz targets and seeds: a concrete world container, and a file in
// memory that keeps what is written to it and reads it back.
#pragma once

#include "ufs/ufs.h"
#include "world/base_ctrl.h"

#include <cstring>
#include <string>

namespace kelvo_fuzz {

// The world definition files of the demo data, in the resource server's order; the first byte of
// a world_def input chooses the one the rest replaces.
inline constexpr const char* WORLD_DEF_FILES[] = {
    "/def/world/road.def",     "/def/world/terrain.def",  "/def/world/railing.def",
    "/def/world/building.def", "/def/world/model.def",    "/def/world/prefab.def",
    "/def/world/sign.def",     "/def/world/tr_light.def", "/def/world/vegetation.def",
    "/def/world/stamp.def",    "/def/world/mover.def",    "/def/world/bus_stop.def"};

class fuzz_ctrl_u : public kelvo::base_ctrl_u {
  public:
    static const kelvo::unit_descriptor_t descriptor;
    static inline const kelvo::unit_attribute_t attributes[] = {
        {&fuzz_ctrl_u::descriptor, 0, kelvo::UAT_END, nullptr, ""},
    };
    explicit fuzz_ctrl_u(kelvo::unit_system_t* system) : base_ctrl_u(system) {}
    const kelvo::unit_descriptor_t* get_descriptor() const override { return &descriptor; }
};
inline const kelvo::unit_descriptor_t fuzz_ctrl_u::descriptor =
    kelvo::unit_describe("fuzz_ctrl", "fuzz_ctrl_u", &kelvo::unit_create<fuzz_ctrl_u>,
                         &kelvo::base_ctrl_u::descriptor, fuzz_ctrl_u::attributes);

class bytes_file_t : public kelvo::file_t {
  public:
    bytes_file_t() : file_t("/bytes") {}
    kelvo::fs_request_t* read_request(void* buffer, size_t n, uint64_t offset) override {
        if (offset > bytes.size() || n > bytes.size() - offset)
            return nullptr;
        memcpy(buffer, bytes.data() + offset, n);
        return done();
    }
    kelvo::fs_request_t* write_request(const void* buffer, size_t n, uint64_t offset) override {
        if (offset > bytes.size())
            return nullptr;
        bytes.resize(offset);
        bytes.append(static_cast<const char*>(buffer), n);
        return done();
    }
    bool wait(kelvo::fs_request_t* request) override { return request == done(); }
    bool stat(kelvo::fs_stat_t* out) override {
        out->kind = kelvo::FS_KIND_FILE;
        out->size = bytes.size();
        out->time = 0;
        return true;
    }

    std::string bytes;

  private:
    static kelvo::fs_request_t* done() {
        static char marker;
        return reinterpret_cast<kelvo::fs_request_t*>(&marker);
    }
};

} // namespace kelvo_fuzz
