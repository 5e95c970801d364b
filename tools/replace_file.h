// The tools' one way to write an output file: the bytes go to a temporary file made new beside
// the output (path + ".tmp"), never through a link standing at either name, and the temporary
// file is renamed over the output only when every byte was written and flushed. A failed write
// (a full disk) leaves the old output as it was. An output that is neither a regular file nor a
// link (a folder, a named pipe) is refused.
#pragma once

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tools {

// False, with the reason in error, when the output could not be replaced.
inline bool replace_file(const std::string& path, const void* bytes, size_t size,
                         std::string& error) {
    struct stat st = {};
    if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
        error = path + ": not a regular file";
        return false;
    }
    const std::string temp = path + ".tmp";
    // Only the name goes: a link there is removed, never what it points at. The exclusive
    // create then fails on whatever is planted at the name in between.
    unlink(temp.c_str());
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = temp + ": " + strerror(errno);
        return false;
    }
    const char* at = static_cast<const char*>(bytes);
    size_t done = 0;
    bool ok = true;
    while (ok && done < size) {
        const ssize_t put = write(fd, at + done, size - done);
        if (put < 0 && errno == EINTR)
            continue;
        ok = put > 0;
        if (ok)
            done += size_t(put);
        else
            error = temp + ": " + (put < 0 ? strerror(errno) : "nothing written");
    }
    if (ok && fsync(fd) != 0) {
        error = temp + ": " + strerror(errno);
        ok = false;
    }
    if (close(fd) != 0 && ok) {
        error = temp + ": " + strerror(errno);
        ok = false;
    }
    if (ok && rename(temp.c_str(), path.c_str()) != 0) {
        error = path + ": " + strerror(errno);
        ok = false;
    }
    if (!ok)
        unlink(temp.c_str());
    return ok;
}

inline bool replace_file(const std::string& path, const std::string& bytes, std::string& error) {
    return replace_file(path, bytes.data(), bytes.size(), error);
}

} // namespace tools
