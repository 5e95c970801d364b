/*
 * Joins the mounted devices into one virtual tree. A path first goes through prepare, which makes
 * it canonical and applies the symlinks; the mounts are then walked in list order, which mount
 * keeps at descending priority. Opening and changing stop at the first device that succeeds, a
 * stat at the first mount that answers, while a listing visits all mounts in the band and merges
 * them. Devices are held by plain pointer, so each must stay alive while it is mounted.
 */
#include "kernel/assert.h"
#include "kernel/msg.h"
#include "ufs/ufs_local.h"

#include <cstring>

namespace kelvo {

namespace {

using path_t = string_local_t<FS_PATH_MAX>;

bool in_range(int32_t priority, fs_priority_range_t range) {
    return priority >= range.lowest && priority <= range.highest;
}

// Whether path is folder or lies below it, component by component; the root ("" or "/")
// holds every path.
bool path_at_or_below(const string& path, const string& folder) {
    const uint32_t n = folder.length();
    if (n == 0 || folder.string_equal("/"))
        return true;
    if (path.compare(folder, n) != 0)
        return false;
    // The first n bytes match here, so path has at least n bytes and index n is at worst its
    // terminator. This byte keeps a sibling such as "/ab" out of "/a".
    const char next = path.c_str()[n];
    return next == 0 || next == '/';
}

// A mount point serves itself and the paths below it; the root ("") serves every path.
bool mount_serves(const string_dyn_t<>& mount_point, const string& path) {
    return path_at_or_below(path, mount_point);
}

// Whether the mount point lies below path ("/a" for a mount at "/a/b"); the length of path
// plus its "/" when it does, else 0. The path "/" never qualifies (that would need "//").
uint32_t mount_below(const string_dyn_t<>& mount_point, const string& path) {
    // For a mount at "/a/b" and path "/a", n is 2, byte 2 is a slash and the answer is 3, where
    // "b" begins. The length test keeps out a mount at path itself and leaves at least one byte
    // after the slash.
    const uint32_t n = path.length();
    if (mount_point.length() <= n + 1 || mount_point.compare(path, n) != 0 ||
        mount_point.data[n] != '/')
        return 0;
    return n + 1;
}

// The first entry of a name and kind wins: mounts are walked from the highest priority down.
// A folder that several mounts serve is no single host folder: its node is unknown.
void list_add_unique(fs_list_t& list, const string& name, uint32_t kind, fs_node_t node) {
    // Kind is part of the match, so a file and a folder of one name both stay. The search runs
    // through the whole list for each new entry.
    for (auto* l = list.first(); l != list.end(); l = l->next) {
        fs_entry_t& entry = fs_list_t::value(l);
        if (entry.kind == kind && entry.name.string_equal(name)) {
            entry.node = fs_node_t{};
            return;
        }
    }
    fs_entry_t entry{string_dyn_t<>(name), kind, node};
    list.push_back(entry);
}

// Whether path names folder or lies below it, compared in canonical form (as written when
// either cannot be made canonical).
bool path_inside(const string& path, const string& folder) {
    path_t p, f;
    // A refused path can leave a partial result behind, which the plain assign replaces.
    if (fs_path_canonical(path, p) != FS_PATH_OK)
        p.assign(path);
    if (fs_path_canonical(folder, f) != FS_PATH_OK)
        f.assign(folder);
    return path_at_or_below(p, f);
}

} // namespace

uberfs_device_t::uberfs_device_t() : fs_device_t(false, "") {}

// Every lookup goes through here, so mount points and symlink locations are compared with
// canonical text only.
bool uberfs_device_t::prepare(const string& path, mstring_t& out) const {
    const char* text = path.c_str();
    // The empty path is let through and stays empty; it stands for the root.
    if (*text != 0 && *text != '/') {
        msg_error("[ufs] Path is not absolute (%s)", text);
        return false;
    }
    path_t canonical;
    if (!fs_path_prepare(path, canonical))
        return false;
    // Links are tried in the order they were added. The match is by bytes: with location "/mat"
    // and target "/data/m", "/mat/x" becomes "/data/m/x" and "/mats" becomes "/data/ms".
    for (const symlink_t& link : symlinks) {
        if (!canonical.string_starts_with(link.location))
            continue;
        path_t linked;
        if (!linked.format("%s%s", link.target.c_str(),
                           canonical.c_str() + link.location.length())) {
            msg_error("[ufs] Path too long (%s)", text);
            return false;
        }
        // Targets are stored as given and may hold "." or ".." components, so the joined path is
        // made canonical again. Returning here is what limits a path to one substitution.
        return fs_path_prepare(linked, out);
    }
    return out.assign(canonical);
}

// Runs one operation over the mounts. A device that answers null or false does not end the walk:
// the next serving mount in the band is tried, so a create refused by one folder can land in a
// mount of lower priority.
uberfs_device_t::result_t uberfs_device_t::resolve(op_t op, const string& path,
                                                   fs_priority_range_t range) {
    path_t full;
    if (!prepare(path, full))
        return {nullptr, false};
    for (auto* l = mounts.first(); l != mounts.end(); l = l->next) {
        const mount_t& m = mounts.value(l);
        // Only opening for reading may use a read-only device.
        if (!in_range(m.priority, range) || (op != OP_OPEN && m.device->read_only))
            continue;
        if (!mount_serves(m.mount_point, full))
            continue;
        // The mount point itself becomes "", and a root mount gets the whole path.
        const string relative(full.c_str() + m.mount_point.length());
        file_t* file = nullptr;
        bool ok = false;
        switch (op) {
        case OP_OPEN:
            file = m.device->open(relative);
            break;
        case OP_CREATE:
            file = m.device->create(relative);
            break;
        case OP_APPEND:
            file = m.device->append(relative);
            break;
        case OP_CREATE_NEW:
            file = m.device->create_new(relative);
            break;
        case OP_REMOVE:
            ok = m.device->remove(relative);
            break;
        case OP_MAKE_FOLDER:
            ok = m.device->make_folder(relative);
            break;
        case OP_REMOVE_FOLDER:
            ok = m.device->remove_folder(relative);
            break;
        }
        // An operation sets either file or ok, never both; whichever is set ends the walk.
        if (file || ok)
            return {file, true};
    }
    return {nullptr, false};
}

file_t* uberfs_device_t::open_in(const string& path, fs_priority_range_t range) {
    return resolve(OP_OPEN, path, range).file;
}
file_t* uberfs_device_t::create(const string& path) {
    return resolve(OP_CREATE, path, FS_ALL_PRIORITIES).file;
}
file_t* uberfs_device_t::append(const string& path) {
    return resolve(OP_APPEND, path, FS_ALL_PRIORITIES).file;
}
file_t* uberfs_device_t::create_new(const string& path) {
    return resolve(OP_CREATE_NEW, path, FS_ALL_PRIORITIES).file;
}
bool uberfs_device_t::remove(const string& path) {
    return resolve(OP_REMOVE, path, FS_ALL_PRIORITIES).ok;
}
bool uberfs_device_t::make_folder(const string& path) {
    return resolve(OP_MAKE_FOLDER, path, FS_ALL_PRIORITIES).ok;
}
bool uberfs_device_t::remove_folder(const string& path) {
    return resolve(OP_REMOVE_FOLDER, path, FS_ALL_PRIORITIES).ok;
}

// Mounts that serve the path and mounts that lie below it are weighed in one walk, so priority
// decides between them. With a mount at "/a/b" above a root mount, "/a" is answered as a plain
// folder without asking the root mount.
bool uberfs_device_t::stat_walk(const string& path, fs_stat_t* out, fs_priority_range_t range,
                                bool follow) {
    // The empty path is a folder even with nothing mounted, whatever the band.
    if (path.length() == 0) {
        if (out) {
            out->kind = FS_KIND_FOLDER;
            out->size = 0;
        }
        return true;
    }
    path_t full;
    if (!prepare(path, full))
        return false;
    for (auto* l = mounts.first(); l != mounts.end(); l = l->next) {
        const mount_t& m = mounts.value(l);
        if (!in_range(m.priority, range))
            continue;
        if (mount_serves(m.mount_point, full)) {
            const string rest(full.c_str() + m.mount_point.length());
            if (follow ? m.device->stat(rest, out) : m.device->stat_nofollow(rest, out))
                return true;
        } else if (mount_below(m.mount_point, full) != 0) {
            // This folder exists only because a mount point lies below it. No device supplies a
            // time, so out->time keeps the caller's value, which is why callers fill it with zeros
            // first.
            if (out) {
                out->kind = FS_KIND_FOLDER;
                out->size = 0;
            }
            return true;
        }
    }
    return false;
}

// Null means the path was refused; a folder that no mount can list gives an empty list. Full names
// are built from the path after symlinks, so a listing through a link names its entries below the
// target.
fs_list_t* uberfs_device_t::list_in(const string& path, bool full_paths,
                                    fs_priority_range_t range) {
    path_t full;
    if (!prepare(path, full))
        return nullptr;
    auto* out = new fs_list_t;
    string_dyn_t<> name;
    for (auto* l = mounts.first(); l != mounts.end(); l = l->next) {
        const mount_t& m = mounts.value(l);
        if (!in_range(m.priority, range))
            continue;
        if (const uint32_t from = mount_below(m.mount_point, full)) {
            // The folder that leads towards the mount point.
            const char* component = m.mount_point.c_str() + from;
            // Only the next component is listed, not the whole mount point. For a mount at
            // "/a/b/c" and path "/a", from is 3 and end is 4: the full name is "/a/b", the bare
            // one "b".
            const char* slash = strchr(component, '/');
            const auto end =
                uint32_t(slash ? slash - m.mount_point.c_str() : m.mount_point.length());
            if (full_paths)
                name.assign_range(m.mount_point, 0, 0, end);
            else
                name.assign_range(m.mount_point, 0, from, end - from);
            list_add_unique(*out, name, FS_KIND_FOLDER, fs_node_t{});
        } else if (mount_serves(m.mount_point, full)) {
            auto_ptr_t<fs_list_t> listed(
                m.device->list(string(full.c_str() + m.mount_point.length()), full_paths));
            // A device that cannot list the folder is passed over, and the other mounts still
            // contribute.
            if (!listed)
                continue;
            for (auto* e = listed->first(); e != listed->end(); e = e->next) {
                const fs_entry_t& entry = fs_list_t::value(e);
                // The device's full names start at its own root, so the mount point goes in front:
                // "/cfg/a.txt" from a mount at "/home" reads "/home/cfg/a.txt".
                if (full_paths)
                    name.format("%s%s", m.mount_point.c_str(), entry.name.c_str());
                else
                    name.assign(entry.name);
                list_add_unique(*out, name, entry.kind, entry.node);
            }
        }
    }
    return out;
}

bool uberfs_device_t::mount(fs_device_t* device, const string& mount_point, int32_t priority) {
    K_ASSERT(device, "Bad argument: mounting a null device.");
    const char* mp = mount_point.c_str();
    // path_at_or_below looks for a slash right after the mount point, so one stored as "/a/" would
    // not match "/a/x".
    K_ASSERT(*mp == 0 || (*mp == '/' && !mount_point.ends_with("/")),
             "Bad argument: a mount point is empty or an absolute path without a trailing slash.");
    // Descending priority; a new mount goes after those of equal priority.
    auto* at = mounts.first();
    // With priorities 10, 5, 5, 1, a new 5 goes in before the 1. Among equals the earliest mount
    // is therefore asked first.
    while (at != mounts.end() && mounts.value(at).priority >= priority)
        at = at->next;
    mount_t entry{device, string_dyn_t<>(mount_point), priority};
    return mounts.insert_before(at, entry) != nullptr;
}

// Removes one entry, the first that holds the device. A device mounted at several points needs one
// call for each.
bool uberfs_device_t::unmount(fs_device_t* device) {
    for (auto* l = mounts.first(); l != mounts.end(); l = l->next) {
        if (mounts.value(l).device == device) {
            mounts.erase(l);
            return true;
        }
    }
    msg_error("Error unmounting device: device not found!");
    return false;
}

bool uberfs_device_t::add_symlink(const string& target, const string& location) {
    // A relative target would be served below a root mount's own folder, outside the tree.
    if (target.c_str()[0] != '/') {
        msg_error("[ufs] Symlink creation failure, target (%s) is not an absolute path!",
                  target.c_str());
        return false;
    }
    // With location "/a" and target "/a/b", a result would itself begin with the location again.
    // The test is by bytes, as in prepare, so "/tex" also rules out "/textures", and an empty
    // location is refused for any target.
    if (target.string_starts_with(location)) {
        msg_error("[ufs] Symlink creation failure, location (%s) is a prefix of the target (%s)!",
                  location.c_str(), target.c_str());
        return false;
    }
    // A location inside the target's own tree would make that tree contain itself: listing it
    // recursively would never end.
    if (path_inside(location, target)) {
        msg_error("[ufs] Symlink creation failure, location (%s) lies inside the target (%s)!",
                  location.c_str(), target.c_str());
        return false;
    }
    // The struct holds location before target, the reverse of the parameter order.
    symlink_t link{string_dyn_t<>(location), string_dyn_t<>(target)};
    // Added at the end, so links registered earlier keep precedence in prepare.
    return symlinks.prepend_move(symlinks.count(), link) != nullptr;
}

} // namespace kelvo
