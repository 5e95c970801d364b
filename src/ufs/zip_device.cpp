#include "kernel/msg.h"
#include "ufs/zip_local.h"

#include <algorithm>
#include <bit>
#include <cinttypes>
#include <cstring>
#include <new>

namespace kelvo {

namespace {

constexpr uint32_t END_RECORD_SIZE = 22;
constexpr uint32_t END_SIGNATURE = 0x06054B50;
constexpr uint32_t TAIL_MAX = 1024;
constexpr uint32_t CENTRAL_RECORD_SIZE = 46;
constexpr uint32_t CENTRAL_SIGNATURE = 0x02014B50;
constexpr uint32_t LOCAL_HEADER_SIZE = 30;
constexpr uint32_t NAME_MAX_LENGTH = 255;
constexpr uint32_t NAME_SHORT = 32;

enum : uint8_t { HOST_MSDOS = 0, HOST_UNIX = 3, HOST_NTFS = 10 };

uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Folder or file by the host that wrote the entry; 0 when the entry cannot be classified.
uint32_t zip_entry_kind(uint8_t host, uint32_t external) {
    if (host == HOST_MSDOS || host == HOST_NTFS)
        return (external & 0x10) ? FS_KIND_FOLDER : FS_KIND_FILE;
    if (host == HOST_UNIX) {
        const uint32_t mode = external >> 16;
        const bool regular = mode & 0x8000, folder = mode & 0x4000;
        if (regular && !folder)
            return FS_KIND_FILE;
        if (folder && !regular)
            return FS_KIND_FOLDER;
    }
    return 0;
}

const char* zip_file_name(const char* path) {
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/' || *p == '\\')
            name = p + 1;
    return name;
}

// True when the name is canonical already, as nearly every name is: making it canonical would
// copy it unchanged. Names with an empty component or one that begins with "." (such as "."
// and "..") answer false. The name is the n bytes at name, or those before a zero byte among
// them, as a C string would end there; first is the length of the first component. Up to 7
// bytes after the n may be read (the mount's windows keep room for them).
bool zip_name_canonical(const char* name, uint32_t n, uint32_t& first) {
    static_assert(std::endian::native == std::endian::little, "bytes are masked by position");
    const bool lead = name[0] != '/' && name[0] != '.';
    // Most names are one component: eight bytes at a time show that they hold no "/" and no
    // zero byte.
    constexpr uint64_t ONES = 0x0101010101010101ull;
    constexpr uint64_t SLASHES = ONES * '/';
    uint64_t found = 0;
    for (uint32_t i = 0; i < n; i += 8) {
        uint64_t word;
        memcpy(&word, name + i, 8);
        // Bytes past the name become 1, neither a zero byte nor '/'.
        if (n - i < 8) {
            const uint64_t kept = (uint64_t(1) << (8 * (n - i))) - 1;
            word = (word & kept) | (ONES & ~kept);
        }
        const uint64_t slash = word ^ SLASHES;
        found |= ((word - ONES) & ~word) | ((slash - ONES) & ~slash);
    }
    first = n;
    if (!(found & (ONES << 7)))
        return lead && n > 0;
    bool canonical = lead;
    uint32_t i = 0;
    for (; i < n && name[i]; ++i) {
        if (name[i] != '/')
            continue;
        first = std::min(first, i);
        const char next = i + 1 < n ? name[i + 1] : 0;
        if (next == 0 || next == '/' || next == '.')
            canonical = false;
    }
    first = std::min(first, i);
    return canonical && i > 0;
}

// A window over the archive for the reads of a mount: the central directory's records and the
// local headers. Both are small and lie close together, so one host read serves hundreds of them
// instead of one each.
class zip_read_window_t {
  public:
    zip_read_window_t(file_t* archive, uint64_t archive_size)
        : archive(archive), archive_size(archive_size) {}
    zip_read_window_t(const zip_read_window_t&) = delete;
    zip_read_window_t& operator=(const zip_read_window_t&) = delete;
    ~zip_read_window_t() { delete[] data; }

    // True when the n bytes at offset are in the window already (no host read, so no message).
    bool holds(uint64_t offset, uint32_t n) const {
        return offset >= start && offset - start + n <= length;
    }
    // The n bytes (at most SIZE) at offset; null when they cannot be read. Another NAME_SHORT
    // bytes after them may be read (they hold no meaning).
    const uint8_t* at(uint64_t offset, uint32_t n) {
        if (holds(offset, n))
            return data + (offset - start);
        length = 0;
        // Bytes that do not fit before the end are asked for as they are, so that the read
        // fails as such.
        uint64_t want = n;
        if (offset < archive_size && archive_size - offset > want)
            want = std::min<uint64_t>(SIZE, archive_size - offset);
        if (!data && !(data = new (std::nothrow) uint8_t[SIZE + NAME_SHORT]()))
            return nullptr;
        if (!archive->read_at(data, size_t(want), offset))
            return nullptr;
        start = offset;
        length = uint32_t(want);
        return data;
    }

  private:
    static constexpr uint32_t SIZE = 65536;
    file_t* archive;
    uint64_t archive_size;
    uint8_t* data = nullptr;
    uint64_t start = 0;
    uint32_t length = 0;
};

} // namespace

zip_tree_t::zip_tree_t() {
    root.info = zip_info_t{0, 0, 0, FS_KIND_FOLDER, false};
}

zip_tree_t::~zip_tree_t() {
    delete[] slots;
    // Nodes hold nothing that needs destroying.
    for (zip_node_t* chunk : node_chunks)
        ::operator delete[](chunk, std::nothrow);
    for (char* block : name_blocks)
        delete[] block;
}

uint32_t zip_tree_t::hash_of(const zip_node_t* folder, const char* component, uint32_t n) {
    // Eight bytes of the name at a time, a multiply and a fold each, then a final mix that
    // spreads every bit into the low ones (the slot). The last word overlaps the one before it
    // rather than being put together byte by byte.
    constexpr uint64_t K = 0x9E3779B97F4A7C15ull;
    uint64_t h = (uint64_t(reinterpret_cast<uintptr_t>(folder)) ^ n) * K;
    auto mix = [&h](uint64_t word) {
        h = (h ^ word) * K;
        h ^= h >> 32;
    };
    if (n >= 8) {
        uint64_t word;
        for (uint32_t i = 0; i + 8 < n; i += 8) {
            memcpy(&word, component + i, 8);
            mix(word);
        }
        memcpy(&word, component + n - 8, 8);
        mix(word);
    } else if (n >= 4) {
        uint32_t low, high;
        memcpy(&low, component, 4);
        memcpy(&high, component + n - 4, 4);
        mix(uint64_t(high) << 32 | low);
    } else if (n > 0) {
        mix(uint64_t(uint8_t(component[0])) | uint64_t(uint8_t(component[n / 2])) << 8 |
            uint64_t(uint8_t(component[n - 1])) << 16);
    }
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    return uint32_t(h ^ (h >> 32));
}

zip_node_t* zip_tree_t::node_at(uint32_t number) const {
    const uint32_t k = number - 1;
    return node_chunks[k >> NODE_CHUNK_SHIFT] + (k & ((1u << NODE_CHUNK_SHIFT) - 1));
}

uint32_t zip_tree_t::probe(const zip_node_t* folder, const char* component, uint32_t n,
                           uint32_t hash) const {
    for (uint32_t i = hash & (capacity - 1);; i = (i + 1) & (capacity - 1)) {
        const slot_t& slot = slots[i];
        if (slot.number == 0)
            return i;
        if (slot.hash != hash)
            continue;
        const zip_node_t* node = node_at(slot.number);
        if (node->parent == folder && node->name_length == n &&
            memcmp(node->name, component, n) == 0)
            return i;
    }
}

const zip_node_t* zip_tree_t::find(const zip_node_t* folder, const char* component,
                                   uint32_t n) const {
    if (count == 0)
        return nullptr;
    const uint32_t hash = hash_of(folder, component, n);
    const uint32_t number = slots[probe(folder, component, n, hash)].number;
    return number ? node_at(number) : nullptr;
}

bool zip_tree_t::reserve(uint32_t n) {
    // A load of at most three quarters keeps probes short; a slot is small enough that the
    // index of a full archive stays within a core's cache.
    if (uint64_t(n) * 4 <= uint64_t(capacity) * 3)
        return true;
    uint64_t grown = capacity ? capacity : 64;
    while (grown * 3 < uint64_t(n) * 4)
        grown *= 2;
    if (grown > UINT32_MAX)
        return false;
    auto* fresh = new (std::nothrow) slot_t[grown]();
    if (!fresh)
        return false;
    for (uint32_t k = 0; k < capacity; ++k) {
        if (slots[k].number == 0)
            continue;
        uint64_t i = slots[k].hash & (grown - 1);
        while (fresh[i].number)
            i = (i + 1) & (grown - 1);
        fresh[i] = slots[k];
    }
    delete[] slots;
    slots = fresh;
    capacity = uint32_t(grown);
    return true;
}

char* zip_tree_t::name_room(uint32_t n) {
    if (n > name_left) {
        if (!name_blocks.request_room(1))
            return nullptr;
        char* block = new (std::nothrow) char[NAME_BLOCK_SIZE];
        if (!block)
            return nullptr;
        name_blocks.prepend_copy(name_blocks.count(), block);
        name_free = block;
        name_left = NAME_BLOCK_SIZE;
    }
    char* room = name_free;
    name_free += n;
    name_left -= n;
    return room;
}

zip_node_t* zip_tree_t::node_new(const char* component, uint32_t n) {
    if (count >> NODE_CHUNK_SHIFT == node_chunks.count()) {
        if (!node_chunks.request_room(1))
            return nullptr;
        auto* chunk = static_cast<zip_node_t*>(
            ::operator new[](sizeof(zip_node_t) << NODE_CHUNK_SHIFT, std::nothrow));
        if (!chunk)
            return nullptr;
        node_chunks.prepend_copy(node_chunks.count(), chunk);
    }
    char* name = name_room(n + 1);
    if (!name)
        return nullptr;
    memcpy(name, component, n);
    name[n] = 0;
    ++count;
    auto* node = new (node_at(count)) zip_node_t;
    node->name = name;
    node->name_length = n;
    return node;
}

zip_node_t* zip_tree_t::find_or_add(zip_node_t* folder, const char* component, uint32_t n,
                                    const zip_info_t& info, uint32_t hash) {
    if (uint64_t(count + 1) * 4 > uint64_t(capacity) * 3 && !reserve(count + 1))
        return nullptr;
    const uint32_t i = probe(folder, component, n, hash);
    if (slots[i].number)
        return node_at(slots[i].number);
    zip_node_t* node = node_new(component, n);
    if (!node)
        return nullptr;
    node->info = info;
    node->parent = folder;
    if (folder->last_child)
        folder->last_child->next = node;
    else
        folder->first_child = node;
    folder->last_child = node;
    slots[i] = slot_t{hash, count};
    return node;
}

fs_device_t* zip_device_create(const string& source) {
    fs_device_t* direct = fs_get_device(FS_DEVICE_HOST);
    fs_stat_t st{};
    if (!direct || !direct->stat(source, &st) || st.kind != FS_KIND_FILE)
        return nullptr;
    return new zip_device_t(source);
}

zip_device_t::zip_device_t(const string& archive_path) : fs_device_t(true, archive_path) {
    archive.reset(fs_open_read_on_device(archive_path, FS_DEVICE_HOST));
    valid = archive && load();
}

bool zip_device_t::load() {
    const char* path = prefix.c_str();
    const uint64_t size = archive->get_size();
    archive_time = archive->get_time();
    if (size <= END_RECORD_SIZE) {
        msg_error("[zipfs] Too short file '%s'.", path);
        return false;
    }
    uint8_t tail[TAIL_MAX];
    const auto tail_length = uint32_t(std::min<uint64_t>(TAIL_MAX, size));
    if (!archive->read_at(tail, tail_length, size - tail_length)) {
        msg_error("[zipfs] Failed to read the zip_central_dir_end structure in '%s'.", path);
        return false;
    }
    int64_t at = int64_t(tail_length) - END_RECORD_SIZE;
    while (at >= 0 && le32(tail + at) != END_SIGNATURE)
        --at;
    if (at < int64_t(END_RECORD_SIZE)) {
        msg_error("[zipfs] Cannot find the zip_central_dir_end signature in '%s'.", path);
        return false;
    }
    const uint8_t* end = tail + at;
    const uint32_t entries = le16(end + 10);
    const uint32_t directory = le32(end + 16);
    if (entries > ZIP_MAX_ENTRIES) {
        msg_error("[zipfs] The number of files (%u) in file '%s' exceeded limits (%u).", entries,
                  path, ZIP_MAX_ENTRIES);
        return false;
    }
    if (directory > size - END_RECORD_SIZE) {
        msg_error("[zipfs] Invalid central directory offset in '%s'.", path);
        return false;
    }

    // The directory's records and the local headers each through a window of their own.
    zip_read_window_t records(archive.get(), size);
    zip_read_window_t headers(archive.get(), size);
    // Room for every entry at once (their folders may need more; the index grows then).
    tree.reserve(entries);
    uint32_t crc_xor = 0;
    // Entries with canonical names wait here in small groups before they go into the tree, so
    // that the index slots where their lookups begin are fetched meanwhile: in a large archive
    // each is a cache miss otherwise. Whatever is logged first inserts what waits, so messages
    // keep the archive's order.
    struct pending_t {
        zip_info_t info;
        uint32_t crc;
        uint32_t hash;  // of the first component in the root
        uint32_t first; // the length of the first component
        uint32_t length;
        char name[NAME_MAX_LENGTH + 1];
    };
    constexpr uint32_t PENDING_MAX = 16;
    pending_t pending[PENDING_MAX];
    uint32_t pending_count = 0;
    auto insert_pending = [&] {
        for (uint32_t i = 0; i < pending_count; ++i) {
            const pending_t& entry = pending[i];
            // A name of one component (most are) goes straight into the root.
            const bool placed = entry.first == entry.length
                                    ? tree.find_or_add(&tree.root, entry.name, entry.first,
                                                       entry.info, entry.hash) != nullptr
                                    : insert(entry.name, entry.info, &entry.hash);
            if (placed)
                crc_xor ^= entry.crc;
            else
                msg_error("[zipfs] Failed to process incompatible zip entry: %s", entry.name);
        }
        pending_count = 0;
    };
    // The n bytes of the directory at position, valid until the next call; null past the
    // archive's end or when the host read fails (which may log: what waits goes in first).
    uint64_t position = directory;
    auto directory_at = [&](uint32_t n) -> const uint8_t* {
        if (position >= size || size - position < n)
            return nullptr;
        if (!records.holds(position, n))
            insert_pending();
        return records.at(position, n);
    };
    for (uint32_t k = 0; k < entries; ++k) {
        const uint8_t* record = directory_at(CENTRAL_RECORD_SIZE);
        if (!record) {
            insert_pending();
            msg_error("[zipfs] Error reading central directory record #%u from '%s'.", k, path);
            return false;
        }
        if (le32(record) != CENTRAL_SIGNATURE) {
            insert_pending();
            msg_error("[zipfs] Central directory record #%u signature does not match in '%s'.", k,
                      path);
            return false;
        }
        uint32_t name_length = le16(record + 28);
        if (name_length == 0) {
            insert_pending();
            msg_error("[zipfs] Central directory record #%u has malformed name in '%s'.", k, path);
            return false;
        }
        if (name_length > NAME_MAX_LENGTH) {
            insert_pending();
            msg_error("[zipfs] Central directory record #%u has too long name, in file '%s'.", k,
                      path);
            return false;
        }
        // Read where the entry waits if it is to wait.
        pending_t& entry = pending[pending_count];
        char* name = entry.name;
        record = directory_at(CENTRAL_RECORD_SIZE + name_length);
        if (!record) {
            insert_pending();
            msg_error("[zipfs] Error reading name for record #%u from '%s'.", k, path);
            return false;
        }
        // The checks below read the name where it lies in the window, not the fresh copy.
        const auto* source = reinterpret_cast<const char*>(record + CENTRAL_RECORD_SIZE);
        // Short names are copied in one fixed-size piece (the window has room to read past them).
        if (name_length <= NAME_SHORT)
            memcpy(name, source, NAME_SHORT);
        else
            memcpy(name, source, name_length);
        name[name_length] = 0;
        position +=
            CENTRAL_RECORD_SIZE + name_length + uint64_t(le16(record + 30)) + le16(record + 32);

        const uint16_t method = le16(record + 10);
        if (method != 0 && method != 8) {
            insert_pending();
            msg_error("[zipfs] Unsupported compression method used: %hu for record #%u - %s from "
                      "'%s'.",
                      method, k, name, path);
            continue;
        }
        if (source[name_length - 1] == '/')
            name[--name_length] = 0;
        // Names are made canonical as virtual paths are ("a/../b" is "b", "./c" is "c"): a
        // "." or ".." folder in the tree would contain itself. One that climbs out of the
        // archive has no place in it.
        uint32_t first = 0;
        const bool plain = zip_name_canonical(source, name_length, first);
        string_local_t<FS_PATH_MAX> canonical;
        const bool placeable = plain || fs_path_canonical(string(name), canonical) == FS_PATH_OK;

        zip_info_t& info = entry.info;
        info = zip_info_t{0, le32(record + 24), le32(record + 20),
                          zip_entry_kind(record[5], le32(record + 38)), method == 8};
        bool compatible = placeable && info.kind != 0;
        if (compatible && info.kind == FS_KIND_FILE) {
            const uint64_t local = le32(record + 42);
            // A host read may log its failure.
            if (!headers.holds(local, LOCAL_HEADER_SIZE))
                insert_pending();
            if (const uint8_t* header = headers.at(local, LOCAL_HEADER_SIZE)) {
                info.data_offset =
                    local + LOCAL_HEADER_SIZE + le16(header + 26) + le16(header + 28);
            } else {
                insert_pending();
                msg_error("[zipfs] error reading local header @ %" PRIu64 " (%s)", local, name);
                compatible = false;
            }
        }
        if (info.kind == FS_KIND_FOLDER)
            info = zip_info_t{0, 0, 0, FS_KIND_FOLDER, false};
        if (compatible && plain) {
            entry.crc = le32(record + 16);
            entry.hash = zip_tree_t::hash_of(&tree.root, source, first);
            entry.first = first;
            entry.length = name_length;
            // What waited before may have gone in since the name was read.
            pending_t& waiting = pending[pending_count];
            if (&waiting != &entry)
                waiting = entry;
            tree.prefetch(waiting.hash);
            if (++pending_count == PENDING_MAX)
                insert_pending();
            continue;
        }
        insert_pending();
        if (!compatible || !insert(canonical.c_str(), info)) {
            msg_error("[zipfs] Failed to process incompatible zip entry: %s", name);
            continue;
        }
        crc_xor ^= le32(record + 16);
    }
    insert_pending();

    const char* archive_name = zip_file_name(path);
    const uint8_t* comment = end + END_RECORD_SIZE;
    const uint8_t* comment_end =
        comment + std::min<uint32_t>(le16(end + 20), uint32_t(tail + tail_length - comment));
    string_dyn_t<> line;
    for (const uint8_t* p = comment; p < comment_end;) {
        const uint8_t* stop = p;
        while (stop < comment_end && *stop != '\n')
            ++stop;
        const uint8_t* text_end = stop;
        if (text_end > p && text_end[-1] == '\r')
            --text_end;
        if (text_end > p) {
            line.assign_range(string(reinterpret_cast<const char*>(p)), 0, 0,
                              uint32_t(text_end - p));
            msg_info("[zipfs] %s: %s", archive_name, line.c_str());
        }
        p = stop + 1;
    }
    msg_info("[zipfs] %s: mounted ok, %u entries [%#x]", archive_name, entries, crc_xor);
    return true;
}

bool zip_device_t::insert(const char* path, const zip_info_t& info, const uint32_t* first_hash) {
    zip_node_t* node = &tree.root;
    const char* p = path;
    for (;;) {
        while (*p == '/')
            ++p;
        if (!*p)
            return false;
        const char* end = p;
        while (*end && *end != '/')
            ++end;
        const char* rest = end;
        while (*rest == '/')
            ++rest;
        const auto n = uint32_t(end - p);
        const uint32_t hash =
            node == &tree.root && first_hash ? *first_hash : zip_tree_t::hash_of(node, p, n);
        if (!*rest)
            return tree.find_or_add(node, p, n, info, hash) != nullptr;
        zip_node_t* next =
            tree.find_or_add(node, p, n, zip_info_t{0, 0, 0, FS_KIND_FOLDER, false}, hash);
        if (!next || next->info.kind != FS_KIND_FOLDER)
            return false;
        node = next;
        p = rest;
    }
}

const zip_node_t* zip_device_t::find(const string& path) const {
    const zip_node_t* node = &tree.root;
    const char* p = path.c_str();
    for (;;) {
        while (*p == '/')
            ++p;
        if (!*p)
            return node;
        if (node->info.kind != FS_KIND_FOLDER)
            return nullptr;
        const char* end = p;
        while (*end && *end != '/')
            ++end;
        node = tree.find(node, p, uint32_t(end - p));
        if (!node)
            return nullptr;
        p = end;
    }
}

void zip_device_t::node_stat(const zip_node_t* node, fs_stat_t* out) const {
    if (!out)
        return;
    out->kind = node->info.kind;
    out->size = node->info.size;
    out->time = archive_time;
}

file_t* zip_device_t::open(const string& path) {
    const zip_node_t* node = find(path);
    if (!node)
        return nullptr;
    auto* file = new zip_file_t(this, node, path);
    if (!file->start()) {
        delete file;
        return nullptr;
    }
    return file;
}

bool zip_device_t::stat(const string& path, fs_stat_t* out) {
    const zip_node_t* node = find(path);
    if (!node)
        return false;
    node_stat(node, out);
    return true;
}

fs_list_t* zip_device_t::list(const string& path, bool full_paths) {
    const zip_node_t* node = find(path);
    if (!node)
        return nullptr;
    if (node->info.kind != FS_KIND_FOLDER) {
        msg_error("[zipfs] error reading a non-directory entry (%s)", path.c_str());
        return nullptr;
    }
    auto* out = new fs_list_t;
    fs_entry_t entry;
    for (const zip_node_t* child = node->first_child; child; child = child->next) {
        if (full_paths)
            entry.name.format("%s/%s", path.c_str(), child->name);
        else
            entry.name.assign(string(child->name));
        entry.kind = child->info.kind;
        out->push_back(entry);
    }
    return out;
}

} // namespace kelvo
