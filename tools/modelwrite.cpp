// modelwrite: writes a model file from a text description (tools/modelwrite.h). The output's
// extension chooses the format: ".kmg", ".kmd", ".kmc", ".kma" or ".kdd".
//
//   modelwrite <description> <output>
//
// Exit code 0 on success, 1 on a usage error or a description it cannot read, 2 when a file
// cannot be read or written.
#include "modelwrite.h"
#include "replace_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool ends_with(const std::string& s, const char* suffix) {
    const size_t n = strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// Opens path with flags, never waiting on a named pipe, and keeps it only when it is a regular
// file; -1 otherwise (errno tells why).
int open_regular(const char* path, int flags) {
    const int fd = open(path, flags | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd < 0)
        return -1;
    struct stat st = {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        return -1;
    }
    return fd;
}

// The whole content of the regular file at path; false, with the reason, when it is no regular
// file or cannot be read whole.
bool read_file(const char* path, std::string& text, std::string& error) {
    const int fd = open_regular(path, O_RDONLY);
    if (fd < 0) {
        error = errno == EINVAL ? "not a regular file" : strerror(errno);
        return false;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            if (got < 0)
                error = strerror(errno);
            close(fd);
            return got == 0;
        }
        text.append(buffer, size_t(got));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: modelwrite <description> <output.kmg|.kmd|.kmc|.kma|.kdd>\n");
        return 1;
    }
    const std::string output = argv[2];
    std::string source, error;
    if (!read_file(argv[1], source, error)) {
        fprintf(stderr, "modelwrite: cannot read %s: %s\n", argv[1], error.c_str());
        return 2;
    }
    std::string bytes;
    bool ok = false;
    if (ends_with(output, ".kmg")) {
        model_write::geometry_t g;
        ok = model_write::parse_geometry(source, g, error);
        bytes = ok ? model_write::write_geometry(g) : "";
    } else if (ends_with(output, ".kmd")) {
        model_write::descriptor_t d;
        ok = model_write::parse_descriptor(source, d, error);
        bytes = ok ? model_write::write_descriptor(d) : "";
    } else if (ends_with(output, ".kmc")) {
        model_write::collision_t c;
        ok = model_write::parse_collision(source, c, error);
        bytes = ok ? model_write::write_collision(c) : "";
    } else if (ends_with(output, ".kma")) {
        model_write::animation_t a;
        ok = model_write::parse_animation(source, a, error);
        bytes = ok ? model_write::write_animation(a) : "";
    } else if (ends_with(output, ".kdd")) {
        model_write::prefab_t p;
        ok = model_write::parse_prefab(source, p, error);
        bytes = ok ? model_write::write_prefab(p) : "";
    } else {
        fprintf(stderr, "modelwrite: %s: the output must end in .kmg, .kmd, .kmc, .kma or .kdd\n",
                argv[2]);
        return 1;
    }
    if (!ok) {
        fprintf(stderr, "modelwrite: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    if (!tools::replace_file(output, bytes, error)) {
        fprintf(stderr, "modelwrite: cannot write %s\n", error.c_str());
        return 2;
    }
    return 0;
}
