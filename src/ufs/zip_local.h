// The zip archive device: the central directory read once into a tree of nodes, entries read
// straight from the archive (stored) or inflated as they are read (deflated).
#pragma once

#include "ufs/ufs_local.h"

#include <zlib.h>

namespace kelvo {

// More entries than this and an archive is refused.
inline constexpr uint32_t ZIP_MAX_ENTRIES = 40000;

struct zip_info_t {
    uint64_t data_offset;     // where the entry's data begins in the archive
    uint32_t size;            // uncompressed
    uint32_t compressed_size; // equal to size for stored entries
    uint32_t kind;            // FS_KIND_FILE or FS_KIND_FOLDER
    bool deflated;
};

// One path component. A folder's children keep the order in which they were added (the
// listing order); the device's index finds them by name.
class zip_node_t {
  public:
    zip_node_t(const string& name, const zip_info_t& info) : info(info), name(name) {}
    // Without a name yet (nothing allocated).
    explicit zip_node_t(const zip_info_t& info) : info(info) {}
    zip_node_t(const zip_node_t&) = delete;
    zip_node_t& operator=(const zip_node_t&) = delete;

    zip_info_t info;
    string_dyn_t<> name;
    array_dyn_t<auto_ptr_t<zip_node_t>> children;
};

// Every folder's children by (folder, exact case-sensitive name), found in constant time
// whatever the number of children: archives hold tens of thousands of entries in one folder.
class zip_index_t {
  public:
    zip_index_t() = default;
    zip_index_t(const zip_index_t&) = delete;
    zip_index_t& operator=(const zip_index_t&) = delete;
    ~zip_index_t() { delete[] slots; }

    // The child of folder named by the n bytes at component; null when there is none.
    zip_node_t* find(const zip_node_t* folder, const char* component, uint32_t n) const;
    // Appends a new child to folder and indexes it; null when no room could be had.
    zip_node_t* add(zip_node_t* folder, const char* component, uint32_t n, const zip_info_t& info);
    // Room for n entries at a load of at most one half; false when it cannot be had.
    bool reserve(uint32_t n);

  private:
    struct slot_t {
        const zip_node_t* folder; // null: free
        zip_node_t* child;
        uint32_t hash;
    };
    static uint32_t hash_of(const zip_node_t* folder, const char* component, uint32_t n);

    slot_t* slots = nullptr;
    uint32_t capacity = 0; // a power of two
    uint32_t count = 0;
};

class zip_device_t : public fs_device_t {
  public:
    // Opens the archive and reads its central directory; any failure leaves the device invalid.
    explicit zip_device_t(const string& archive_path);
    file_t* open(const string& path) override;
    bool stat(const string& path, fs_stat_t* out) override;
    fs_list_t* list(const string& path, bool full_paths) override;

    // The node of a device-relative path; the empty path is the root. Null when not found
    // (also for a path that continues below a file).
    const zip_node_t* find(const string& path) const;
    void node_stat(const zip_node_t* node, fs_stat_t* out) const;

    auto_ptr_t<file_t> archive; // on the direct host folder device
    uint64_t archive_time = 0;

  private:
    bool load();
    // False when the entry's path cannot be placed (it continues below a file). A second entry
    // of an existing path leaves the first in place and counts as placed.
    bool insert(const char* path, const zip_info_t& info);

    zip_node_t root;
    zip_index_t index;
};

// A block of compressed data read ahead for a deflated entry.
struct zip_block_t {
    static constexpr uint32_t SIZE = 65536;
    fs_request_t* request; // outstanding until arrived
    uint32_t length;
    uint32_t consumed;
    bool arrived;
    Bytef data[SIZE];
};

class zip_file_t : public file_t {
  public:
    zip_file_t(zip_device_t* device, const zip_node_t* node, const string& name);
    ~zip_file_t() override;
    // Prepares the inflate stream of a deflated entry; false when zlib refuses.
    bool start();

    // Stored entries: a request on the archive. Deflated entries: only at the current position
    // (reads go forward only), inflated before the answer, which is a finished request.
    fs_request_t* read_request(void* buffer, size_t size, uint64_t offset) override;
    bool poll(fs_request_t* request) override;
    bool wait(fs_request_t* request) override;
    bool cancel(fs_request_t* request) override;
    void native_path(mstring_t& out) const override;
    bool stat(fs_stat_t* out) override;

  private:
    static constexpr uint32_t QUEUE_BLOCKS = 4;

    bool blocks_top_up();
    bool inflate_step(Bytef*& out, size_t& n);

    zip_device_t* device;
    const zip_node_t* node;
    uint64_t data_offset;
    z_stream stream{};
    bool stream_ready = false;
    bool broken = false;             // a decode or read error ended the stream
    uint64_t out_position = 0;       // uncompressed bytes produced so far
    uint64_t in_position = 0;        // compressed bytes requested so far
    array_dyn_t<zip_block_t*> queue; // oldest first
};

} // namespace kelvo
