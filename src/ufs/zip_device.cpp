#include "kernel/msg.h"
#include "ufs/zip_local.h"

#include <algorithm>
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

// The local headers, read through a window of their own: in an archive of small files they lie
// close together, and one host read serves hundreds of them instead of one each.
class zip_header_window_t {
  public:
    zip_header_window_t(file_t* archive, uint64_t archive_size)
        : archive(archive), archive_size(archive_size) {}
    zip_header_window_t(const zip_header_window_t&) = delete;
    zip_header_window_t& operator=(const zip_header_window_t&) = delete;
    ~zip_header_window_t() { delete[] data; }

    // The LOCAL_HEADER_SIZE bytes at offset; null when they cannot be read.
    const uint8_t* at(uint64_t offset) {
        if (offset >= start && offset - start + LOCAL_HEADER_SIZE <= length)
            return data + (offset - start);
        length = 0;
        // A header that does not fit before the end is asked for as it is, so that the read
        // fails as such.
        uint64_t want = LOCAL_HEADER_SIZE;
        if (offset < archive_size && archive_size - offset > want)
            want = std::min<uint64_t>(SIZE, archive_size - offset);
        if (!data && !(data = new (std::nothrow) uint8_t[SIZE]))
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

uint32_t zip_index_t::hash_of(const zip_node_t* folder, const char* component, uint32_t n) {
    // FNV-1a over the folder's address and the name, then a final mix.
    uint32_t h = 2166136261u;
    auto mix = [&h](uint8_t byte) { h = (h ^ byte) * 16777619u; };
    const auto address = uint64_t(reinterpret_cast<uintptr_t>(folder));
    for (uint32_t i = 0; i < 8; ++i)
        mix(uint8_t(address >> (8 * i)));
    for (uint32_t i = 0; i < n; ++i)
        mix(uint8_t(component[i]));
    // FNV leaves the low bits (the slot) poorly mixed for names that differ in a digit or two.
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    return h ^ (h >> 16);
}

zip_node_t* zip_index_t::find(const zip_node_t* folder, const char* component, uint32_t n) const {
    if (count == 0)
        return nullptr;
    const uint32_t hash = hash_of(folder, component, n);
    for (uint32_t i = hash & (capacity - 1);; i = (i + 1) & (capacity - 1)) {
        const slot_t& slot = slots[i];
        if (!slot.folder)
            return nullptr;
        if (slot.hash == hash && slot.folder == folder && slot.child->name.length() == n &&
            memcmp(slot.child->name.data, component, n) == 0)
            return slot.child;
    }
}

bool zip_index_t::reserve(uint32_t n) {
    if (uint64_t(n) * 2 <= capacity)
        return true;
    uint64_t grown = capacity ? capacity : 64;
    while (grown < uint64_t(n) * 2)
        grown *= 2;
    if (grown > UINT32_MAX)
        return false;
    auto* fresh = new (std::nothrow) slot_t[grown]();
    if (!fresh)
        return false;
    for (uint32_t k = 0; k < capacity; ++k) {
        if (!slots[k].folder)
            continue;
        uint64_t i = slots[k].hash & (grown - 1);
        while (fresh[i].folder)
            i = (i + 1) & (grown - 1);
        fresh[i] = slots[k];
    }
    delete[] slots;
    slots = fresh;
    capacity = uint32_t(grown);
    return true;
}

zip_node_t* zip_index_t::add(zip_node_t* folder, const char* component, uint32_t n,
                             const zip_info_t& info) {
    if (!reserve(count + 1))
        return nullptr;
    auto_ptr_t<zip_node_t> node(new (std::nothrow) zip_node_t(info));
    if (!node || !node->name.assign_range(string(component), 0, 0, n))
        return nullptr;
    auto_ptr_t<zip_node_t>* appended =
        folder->children.prepend_move(folder->children.count(), node);
    if (!appended)
        return nullptr;
    const uint32_t hash = hash_of(folder, component, n);
    uint32_t i = hash & (capacity - 1);
    while (slots[i].folder)
        i = (i + 1) & (capacity - 1);
    slots[i] = slot_t{folder, appended->get(), hash};
    ++count;
    return appended->get();
}

fs_device_t* zip_device_create(const string& source) {
    fs_device_t* direct = fs_get_device(FS_DEVICE_HOST);
    fs_stat_t st{};
    if (!direct || !direct->stat(source, &st) || st.kind != FS_KIND_FILE)
        return nullptr;
    return new zip_device_t(source);
}

zip_device_t::zip_device_t(const string& archive_path)
    : fs_device_t(true, archive_path), root("", zip_info_t{0, 0, 0, FS_KIND_FOLDER, false}) {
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

    archive->position = directory;
    zip_header_window_t headers(archive.get(), size);
    // Room for every entry at once (their folders may need more; the index grows then).
    index.reserve(entries);
    uint32_t crc_xor = 0;
    for (uint32_t k = 0; k < entries; ++k) {
        uint8_t record[CENTRAL_RECORD_SIZE];
        if (!archive->read(record, sizeof record)) {
            msg_error("[zipfs] Error reading central directory record #%u from '%s'.", k, path);
            return false;
        }
        if (le32(record) != CENTRAL_SIGNATURE) {
            msg_error("[zipfs] Central directory record #%u signature does not match in '%s'.", k,
                      path);
            return false;
        }
        const uint32_t name_length = le16(record + 28);
        if (name_length == 0) {
            msg_error("[zipfs] Central directory record #%u has malformed name in '%s'.", k, path);
            return false;
        }
        if (name_length > NAME_MAX_LENGTH) {
            msg_error("[zipfs] Central directory record #%u has too long name, in file '%s'.", k,
                      path);
            return false;
        }
        char name[NAME_MAX_LENGTH + 1];
        if (!archive->read(name, name_length)) {
            msg_error("[zipfs] Error reading name for record #%u from '%s'.", k, path);
            return false;
        }
        name[name_length] = 0;
        archive->position += uint64_t(le16(record + 30)) + le16(record + 32);

        const uint16_t method = le16(record + 10);
        if (method != 0 && method != 8) {
            msg_error("[zipfs] Unsupported compression method used: %hu for record #%u - %s from "
                      "'%s'.",
                      method, k, name, path);
            continue;
        }
        if (name[name_length - 1] == '/')
            name[name_length - 1] = 0;
        // Names are made canonical as virtual paths are ("a/../b" is "b", "./c" is "c"): a
        // "." or ".." folder in the tree would contain itself. One that climbs out of the
        // archive has no place in it.
        string_local_t<FS_PATH_MAX> canonical;
        const bool placeable = fs_path_canonical(string(name), canonical) == FS_PATH_OK;

        zip_info_t info{0, le32(record + 24), le32(record + 20),
                        zip_entry_kind(record[5], le32(record + 38)), method == 8};
        bool compatible = placeable && info.kind != 0;
        if (compatible && info.kind == FS_KIND_FILE) {
            const uint64_t local = le32(record + 42);
            if (const uint8_t* header = headers.at(local)) {
                info.data_offset =
                    local + LOCAL_HEADER_SIZE + le16(header + 26) + le16(header + 28);
            } else {
                msg_error("[zipfs] error reading local header @ %" PRIu64 " (%s)", local, name);
                compatible = false;
            }
        }
        if (info.kind == FS_KIND_FOLDER)
            info = zip_info_t{0, 0, 0, FS_KIND_FOLDER, false};
        if (!compatible || !insert(canonical.c_str(), info)) {
            msg_error("[zipfs] Failed to process incompatible zip entry: %s", name);
            continue;
        }
        crc_xor ^= le32(record + 16);
    }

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

bool zip_device_t::insert(const char* path, const zip_info_t& info) {
    zip_node_t* node = &root;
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
        zip_node_t* next = index.find(node, p, n);
        if (!*rest)
            return next || index.add(node, p, n, info);
        if (!next)
            next = index.add(node, p, n, zip_info_t{0, 0, 0, FS_KIND_FOLDER, false});
        if (!next || next->info.kind != FS_KIND_FOLDER)
            return false;
        node = next;
        p = rest;
    }
}

const zip_node_t* zip_device_t::find(const string& path) const {
    const zip_node_t* node = &root;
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
        node = index.find(node, p, uint32_t(end - p));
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
    for (const auto& child : node->children) {
        if (full_paths)
            entry.name.format("%s/%s", path.c_str(), child->name.c_str());
        else
            entry.name.assign(child->name);
        entry.kind = child->info.kind;
        out->push_back(entry);
    }
    return out;
}

} // namespace kelvo
