/*
 * Reads, writes and examines files and folders through the Win32 API, with narrow paths widened
 * before each system call. The open functions share one helper that refuses everything but regular
 * files, and the resulting object owns its handle until it is closed. Reads and writes carry their
 * own offset, so callers need not keep track of a file position. A failed transfer leaves its code
 * in one variable common to all files, so the error text has to be fetched before another transfer
 * fails. Folder listing identifies places by volume and file index, which lets it spot links that
 * lead back up the tree.
 */
#include "platform/plat_file.h"

#include "platform/win32/plat_wide.h"

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

namespace kelvo {

struct plat_file_t {
    HANDLE handle;
    // The path as the caller gave it, not made absolute.
    std::string path;
};

namespace {

// The system error of the last failed transfer; 0 when a read met the end of the file.
DWORD last_transfer_error = 0;

// Other handles may read, write, rename or delete the file while it is open here; without this,
// even a brief query could make another open fail.
constexpr DWORD SHARE_ALL = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// One ReadFile or WriteFile moves at most this much.
constexpr size_t TRANSFER_CHUNK = 1u << 30;

// Only regular files count as files: a folder does not open without backup semantics, and a
// device or pipe opened by name is refused by its type.
plat_file_t* open_flags(const char* path, DWORD access, DWORD disposition, DWORD flags) {
    if (!path || !*path)
        return nullptr;
    HANDLE handle = CreateFileW(plat_wide_path(path).c_str(), access, SHARE_ALL, nullptr,
                                disposition, FILE_ATTRIBUTE_NORMAL | flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return nullptr;
    BY_HANDLE_FILE_INFORMATION info;
    // These checks need an open handle, so they come after CreateFileW, and a refusal has to close
    // it again.
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(handle);
        return nullptr;
    }
    return new plat_file_t{handle, path};
}

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
// High 1 and low 5 give 4294967301.
uint64_t join64(DWORD high, DWORD low) {
    return (uint64_t(high) << 32) | low;
}

// Reparse points that name another place: symbolic links and junctions.
bool is_link(HANDLE handle, DWORD attributes) {
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    FILE_ATTRIBUTE_TAG_INFO tag;
    // A reparse point whose tag cannot be read is treated as a link, so it is not reported as a
    // plain file or folder.
    if (!GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag))
        return true;
    // Other reparse tags do not count as links; such entries keep their file or folder kind.
    return tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT;
}

// The file time of Windows counts 100-ns units since 1601-01-01 already.
void stat_fill(const BY_HANDLE_FILE_INFORMATION& info, bool link, plat_stat_t* out) {
    const bool folder = info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
    // Kind 1 is a regular file, 2 a folder and 0 anything else. The link test comes first because
    // a link to a folder carries the directory attribute too.
    out->kind = link ? 0u : folder ? 2u : 1u;
    out->size = out->kind == 1 ? join64(info.nFileSizeHigh, info.nFileSizeLow) : 0;
    out->time = join64(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime);
}

// Opens whatever stands at the path (a folder too) only to ask about it.
HANDLE open_for_query(const std::wstring& path, bool follow) {
    // Backup semantics let CreateFileW open a folder. The reparse flag makes the handle refer to
    // the link itself instead of its target.
    DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, SHARE_ALL, nullptr, OPEN_EXISTING,
                       flags, nullptr);
}

bool path_stat(const std::wstring& path, bool follow, plat_stat_t* out) {
    if (path.empty())
        return false;
    HANDLE handle = open_for_query(path, follow);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    // A device or pipe exists but has no file information to ask for, so it succeeds with kind 0.
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        *out = {0, 0, 0};
    } else {
        BY_HANDLE_FILE_INFORMATION info;
        ok = GetFileInformationByHandle(handle, &info);
        if (ok)
            stat_fill(info, !follow && is_link(handle, info.dwFileAttributes), out);
    }
    CloseHandle(handle);
    return ok;
}

// Volume serial number and file index together identify a file or folder whatever path led to it,
// so two spellings of one folder compare equal.
bool node_of(const std::wstring& path, plat_node_t* node) {
    HANDLE handle = open_for_query(path, true);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(handle, &info);
    CloseHandle(handle);
    if (ok)
        *node = {info.dwVolumeSerialNumber, join64(info.nFileIndexHigh, info.nFileIndexLow)};
    return ok;
}

bool node_equal(const plat_node_t& a, const plat_node_t& b) {
    return a.device == b.device && a.inode == b.inode;
}

} // namespace

struct plat_dir_t {
    HANDLE find;
    WIN32_FIND_DATAW data;
    bool data_pending; // data holds an entry not handed out yet
    std::wstring folder; // the enumerated folder, ending in '\' unless empty
    std::string name;    // the last entry's name
    // The enumerated folder and every folder above it, up to the root; filled when the first
    // link to a folder is met.
    std::vector<plat_node_t> above;
    bool above_known;
};

namespace {

// Climbs from the enumerated folder by its full path's parts until the root.
void find_above(plat_dir_t* dir) {
    // Set before anything can fail, so a climb that stops early is not repeated for each later
    // link.
    dir->above_known = true;
    const std::wstring start = dir->folder.empty() ? L"." : dir->folder;
    // The first call returns the size including the terminator, the second the length without it,
    // hence the resize. If the second fails, the text becomes empty and the loop does not run.
    DWORD length = GetFullPathNameW(start.c_str(), 0, nullptr, nullptr);
    if (length == 0)
        return;
    std::wstring full(length, L'\0');
    length = GetFullPathNameW(start.c_str(), length, full.data(), nullptr);
    full.resize(length);
    while (!full.empty()) {
        while (full.size() > 1 && full.back() == L'\\')
            full.pop_back();
        plat_node_t node;
        // The backslash is put back because "C:" alone means the current folder of that drive,
        // while "C:\" is its root.
        if (!node_of(full + L"\\", &node))
            break;
        // Once only a single backslash remains, the resize below no longer shortens the text;
        // meeting the same node twice ends the loop.
        if (!dir->above.empty() && node_equal(dir->above.back(), node))
            break;
        dir->above.push_back(node);
        const size_t slash = full.find_last_of(L'\\');
        if (slash == std::wstring::npos)
            break;
        // Keeps the slash for the next round to strip: "C:\a\b" becomes "C:\a\", then "C:\", whose
        // stripped form "C:" has no slash left and ends the climb.
        full.resize(slash + 1);
    }
}

bool link_above(plat_dir_t* dir, const plat_node_t& node) {
    if (!dir->above_known)
        find_above(dir);
    for (const plat_node_t& above : dir->above)
        if (node_equal(above, node))
            return true;
    return false;
}

} // namespace

plat_file_t* plat_file_open_read(const char* path) {
    return open_flags(path, GENERIC_READ, OPEN_EXISTING, 0);
}

// CREATE_ALWAYS empties a file that already exists.
plat_file_t* plat_file_create(const char* path) {
    return open_flags(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, 0);
}

// Existing contents stay. Nothing here moves to the end: the caller passes the offset to write at,
// such as the one from plat_file_size.
plat_file_t* plat_file_append(const char* path) {
    return open_flags(path, GENERIC_READ | GENERIC_WRITE, OPEN_ALWAYS, 0);
}

// A link at the name is opened as itself, not followed, so it counts as taken.
plat_file_t* plat_file_create_new(const char* path) {
    // CREATE_NEW tests for the name and creates the file in one step, so of two callers racing for
    // a name only one succeeds.
    return open_flags(path, GENERIC_READ | GENERIC_WRITE, CREATE_NEW,
                      FILE_FLAG_OPEN_REPARSE_POINT);
}

void plat_file_close(plat_file_t* file) {
    if (!file)
        return;
    CloseHandle(file->handle);
    delete file;
}

const char* plat_file_path(const plat_file_t* file) {
    return file->path.c_str();
}

const char* plat_file_error_text() {
    if (last_transfer_error == 0)
        return "end of file";
    // The returned pointer refers to this string, so it holds only until the next call that
    // rebuilds the text.
    static std::string text;
    wchar_t* message = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, last_transfer_error, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    text = length ? plat_1252_from_wide(message, int(length)) : std::string();
    LocalFree(message);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    if (text.empty())
        text = "system error " + std::to_string(last_transfer_error);
    return text.c_str();
}

// Reads all of size or fails; after a failure the buffer may already hold the first part. A size
// of 0 succeeds without a system call.
bool plat_file_read_at(plat_file_t* file, void* buffer, size_t size, uint64_t offset) {
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {
        OVERLAPPED at = {};
        // The offset is split into halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
        at.Offset = DWORD(offset);
        at.OffsetHigh = DWORD(offset >> 32);
        DWORD got = 0;
        const DWORD want = DWORD(size < TRANSFER_CHUNK ? size : TRANSFER_CHUNK);
        if (!ReadFile(file->handle, out, want, &got, &at) || got == 0) {
            const DWORD error = got == 0 ? GetLastError() : 0;
            // Reading 16 bytes from a 10-byte file first gets 10; the next round asks for 6 at
            // offset 10, meets the end, and stores 0.
            last_transfer_error = error == ERROR_HANDLE_EOF ? 0 : error;
            return false;
        }
        out += got;
        size -= got;
        offset += got;
    }
    return true;
}

bool plat_file_write_at(plat_file_t* file, const void* buffer, size_t size, uint64_t offset) {
    auto* in = static_cast<const char*>(buffer);
    while (size > 0) {
        OVERLAPPED at = {};
        at.Offset = DWORD(offset);
        at.OffsetHigh = DWORD(offset >> 32);
        DWORD put = 0;
        const DWORD want = DWORD(size < TRANSFER_CHUNK ? size : TRANSFER_CHUNK);
        if (!WriteFile(file->handle, in, want, &put, &at) || put == 0) {
            const DWORD error = GetLastError();
            // Zero would be reported as the end of the file, so a failure without a code gets a
            // general write error.
            last_transfer_error = error ? error : ERROR_WRITE_FAULT;
            return false;
        }
        in += put;
        size -= put;
        offset += put;
    }
    return true;
}

bool plat_file_size(plat_file_t* file, uint64_t* size) {
    LARGE_INTEGER length;
    if (!GetFileSizeEx(file->handle, &length))
        return false;
    *size = uint64_t(length.QuadPart);
    return true;
}

bool plat_file_stat(plat_file_t* file, plat_stat_t* out) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file->handle, &info))
        return false;
    stat_fill(info, false, out);
    return true;
}

bool plat_path_stat(const char* path, plat_stat_t* out) {
    return path && path_stat(plat_wide_path(path), true, out);
}

bool plat_path_stat_nofollow(const char* path, plat_stat_t* out) {
    return path && path_stat(plat_wide_path(path), false, out);
}

bool plat_path_remove(const char* path) {
    return path && *path && DeleteFileW(plat_wide_path(path).c_str());
}

bool plat_folder_make(const char* path) {
    if (!path || !*path)
        return false;
    const std::wstring wide = plat_wide_path(path);
    if (CreateDirectoryW(wide.c_str(), nullptr))
        return true;
    // Creation also fails when the folder is already there, which counts as success; a file with
    // that name does not.
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool plat_folder_remove(const char* path) {
    return path && *path && RemoveDirectoryW(plat_wide_path(path).c_str());
}

plat_dir_t* plat_dir_open(const char* path) {
    if (!path)
        return nullptr;
    auto* dir = new plat_dir_t{};
    dir->folder = plat_wide_path(path);
    // After a drive colon no slash is added: "C:*" lists the drive's current folder, "C:\*" would
    // list its root.
    if (!dir->folder.empty() && dir->folder.back() != L'\\' && dir->folder.back() != L':')
        dir->folder += L'\\';
    dir->find = FindFirstFileExW((dir->folder + L"*").c_str(), FindExInfoBasic, &dir->data,
                                 FindExSearchNameMatch, nullptr, 0);
    if (dir->find == INVALID_HANDLE_VALUE) {
        delete dir;
        return nullptr;
    }
    // The search call has already fetched the first entry, so plat_dir_next must hand it out
    // before asking for another.
    dir->data_pending = true;
    return dir;
}

// The name stays valid until the next call or the close. Node is filled only for kind 2; an entry
// that cannot be examined is still handed out, with kind 0. The entries "." and ".." are not
// filtered out.
bool plat_dir_next(plat_dir_t* dir, const char** name, uint32_t* kind, plat_node_t* node) {
    if (!dir->data_pending && !FindNextFileW(dir->find, &dir->data))
        return false;
    dir->data_pending = false;
    const WIN32_FIND_DATAW& data = dir->data;
    dir->name = plat_1252_from_wide(data.cFileName);
    *name = dir->name.c_str();
    *kind = 0;
    *node = {0, 0};
    if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        // A link to a file is followed: only what it names tells whether it is a regular file.
        if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            plat_stat_t st;
            *kind = path_stat(dir->folder + data.cFileName, true, &st) ? st.kind : 0;
        } else {
            *kind = 1;
        }
        return true;
    }
    plat_node_t found;
    if (!node_of(dir->folder + data.cFileName, &found))
        return true;
    const bool link = data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT;
    // A link in C:\a\b that leads to C:\a matches a node above and keeps kind 0, so a caller
    // descending only into kind 2 does not go round in circles.
    if (!link || !link_above(dir, found)) {
        *kind = 2;
        *node = found;
    }
    return true;
}

void plat_dir_close(plat_dir_t* dir) {
    if (!dir)
        return;
    FindClose(dir->find);
    delete dir;
}

} // namespace kelvo
