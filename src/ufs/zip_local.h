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

// One path component, owned by the tree of its device. A folder's children keep the order in
// which they were added (the listing order); the tree's index finds them by name.
class zip_node_t {
  public:
    zip_node_t() = default;
    zip_node_t(const zip_node_t&) = delete;
    zip_node_t& operator=(const zip_node_t&) = delete;

    zip_info_t info{};
    const char* name = ""; // NUL-terminated, in the tree's name blocks
    uint32_t name_length = 0;
    const zip_node_t* parent = nullptr;
    zip_node_t* first_child = nullptr;
    zip_node_t* last_child = nullptr;
    zip_node_t* next = nullptr; // the folder's following child
};

// The nodes of an archive and every folder's children by (folder, exact case-sensitive name),
// found in constant time whatever the number of children: archives hold tens of thousands of
// entries in one folder. Nodes and names are carved from large blocks freed with the tree, so
// that a mount makes a few allocations rather than two per entry.
class zip_tree_t {
  public:
    zip_tree_t();
    zip_tree_t(const zip_tree_t&) = delete;
    zip_tree_t& operator=(const zip_tree_t&) = delete;
    ~zip_tree_t();

    zip_node_t root;

    // The child of folder named by the n bytes at component; null when there is none.
    const zip_node_t* find(const zip_node_t* folder, const char* component, uint32_t n) const;
    // The child of folder named by the n bytes at component (whose hash_of is hash); when there
    // is none, a new one with info appended to folder's children. Null when no room could be had.
    zip_node_t* find_or_add(zip_node_t* folder, const char* component, uint32_t n,
                            const zip_info_t& info, uint32_t hash);
    static uint32_t hash_of(const zip_node_t* folder, const char* component, uint32_t n);
    // Starts fetching the index slot where a lookup of hash begins into the cache.
    void prefetch(uint32_t hash) const {
        if (capacity)
            __builtin_prefetch(slots + (hash & (capacity - 1)));
    }
    // Room in the index for n nodes; false when it cannot be had.
    bool reserve(uint32_t n);

  private:
    // A slot holds the number of its node (0: free) and its hash, so that probing reads
    // nothing but the slots.
    struct slot_t {
        uint32_t hash;
        uint32_t number;
    };
    static constexpr uint32_t NODE_CHUNK_SHIFT = 10; // 1024 nodes a chunk
    static constexpr uint32_t NAME_BLOCK_SIZE = 65536;

    zip_node_t* node_at(uint32_t number) const;
    // The slot of folder's child named by the n bytes at component, else the free slot where
    // it would go.
    uint32_t probe(const zip_node_t* folder, const char* component, uint32_t n,
                   uint32_t hash) const;
    // A new node with its name copied, numbered count + 1; null when no room could be had.
    zip_node_t* node_new(const char* component, uint32_t n);
    char* name_room(uint32_t n);

    slot_t* slots = nullptr;
    uint32_t capacity = 0; // a power of two
    uint32_t count = 0;
    array_dyn_t<zip_node_t*> node_chunks;
    array_dyn_t<char*> name_blocks;
    char* name_free = nullptr;
    uint32_t name_left = 0;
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
    // of an existing path leaves the first in place and counts as placed. first_hash, when
    // given, is the hash of the path's first component in the root.
    bool insert(const char* path, const zip_info_t& info, const uint32_t* first_hash = nullptr);

    zip_tree_t tree;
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
