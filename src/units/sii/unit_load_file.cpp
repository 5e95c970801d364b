// Loading units straight from a file by path: a single tree of an expected class, or the roots
// of a file filtered by class.
#include "kernel/msg.h"
#include "ufs/ufs.h"
#include "units/sii/unit_load.h"
#include "units/unit_system.h"

namespace kelvo {

// Every failure after the open leaves root empty and meets in the one closing message, so a load
// error is logged with its own cause first and the path after it.
owner_ptr_t<unit_base_t> load_unit_tree(const char* path, const unit_descriptor_t* expected,
                                        uint64_t max_bytes) {
    auto_ptr_t<file_t> file(fs_open(path));
    if (!file.get()) {
        msg_error("load_unit_tree() - Failed to open file (%s)", path);
        return {};
    }
    owner_ptr_t<unit_base_t> root;
    const uint64_t size = file->get_size();
    // A size equal to the limit is accepted, and the default limit refuses nothing.
    if (size > max_bytes) {
        msg_error("load_unit_tree() - The file (%s) is too large: %llu bytes (at most %llu).",
                  path, static_cast<unsigned long long>(size),
                  static_cast<unsigned long long>(max_bytes));
    } else if (unit_system_t* system = get_default_unit_system()) {
        // The reader keeps a plain pointer to the file, so it must go before the file does; root
        // has been moved out by then.
        unit_load_t reader(file.get(), system);
        root = load_unit_checked(reader, expected);
    }
    if (!root.get())
        msg_error("load_unit_tree() - Failed to load unit tree from file (%s)", path);
    return root;
}

bool load_filtered_unit_array(const char* path, const unit_descriptor_t* expected,
                              array_dyn_t<owner_ptr_t<unit_base_t>>& out) {
    auto_ptr_t<file_t> file(fs_open(path));
    if (!file.get()) {
        msg_error("load_filtered_unit_array() - Failed to open file (%s)", path);
        return false;
    }
    unit_system_t* system = get_default_unit_system();
    if (!system) {
        msg_error("load_filtered_unit_array() - Failed to load units from file (%s)", path);
        return false;
    }
    unit_load_t reader(file.get(), system);
    if (!reader.load()) {
        msg_error("load_filtered_unit_array() - Failed to load units from file (%s)", path);
        return false;
    }
    // Matches are counted first so that out grows once, before anything is moved: a failed growth
    // leaves it unchanged. No match at all is still a success.
    uint32_t count = 0;
    for (owner_ptr_t<unit_base_t>& root : reader.roots)
        if (root.get() && root.get()->is_kind_of(expected))
            ++count;
    uint32_t at = out.count();
    if (count && !out.grow_by(count)) {
        msg_error("load_filtered_unit_array() - Failed to load units from file (%s)", path);
        return false;
    }
    // The test must stay the same as in the counting loop, or at would miss the end of out. With 2
    // entries in out and 3 matches, out grows to 5 and places 2 to 4 are filled. Roots not moved
    // are destroyed with the reader.
    for (owner_ptr_t<unit_base_t>& root : reader.roots)
        if (root.get() && root.get()->is_kind_of(expected))
            out[at++] = std::move(root);
    return true;
}

} // namespace kelvo
