// modelwrite: writes a model file from a text description (tools/modelwrite.h). The output's
// extension chooses the format: ".kmg", ".kmd", ".kmc" or ".kma".
//
//   modelwrite <description> <output>
//
// Exit code 0 on success, 1 on a usage error or a description it cannot read, 2 when a file
// cannot be read or written.
#include "modelwrite.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

bool ends_with(const std::string& s, const char* suffix) {
    const size_t n = strlen(suffix);
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: modelwrite <description> <output.kmg|.kmd|.kmc|.kma>\n");
        return 1;
    }
    const std::string output = argv[2];
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        fprintf(stderr, "modelwrite: cannot read %s\n", argv[1]);
        return 2;
    }
    std::ostringstream text;
    text << in.rdbuf();
    std::string error, bytes;
    bool ok = false;
    if (ends_with(output, ".kmg")) {
        model_write::geometry_t g;
        ok = model_write::parse_geometry(text.str(), g, error);
        bytes = ok ? model_write::write_geometry(g) : "";
    } else if (ends_with(output, ".kmd")) {
        model_write::descriptor_t d;
        ok = model_write::parse_descriptor(text.str(), d, error);
        bytes = ok ? model_write::write_descriptor(d) : "";
    } else if (ends_with(output, ".kmc")) {
        model_write::collision_t c;
        ok = model_write::parse_collision(text.str(), c, error);
        bytes = ok ? model_write::write_collision(c) : "";
    } else if (ends_with(output, ".kma")) {
        model_write::animation_t a;
        ok = model_write::parse_animation(text.str(), a, error);
        bytes = ok ? model_write::write_animation(a) : "";
    } else {
        fprintf(stderr, "modelwrite: %s: the output must end in .kmg, .kmd, .kmc or .kma\n",
                argv[2]);
        return 1;
    }
    if (!ok) {
        fprintf(stderr, "modelwrite: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    out.close();
    if (!out) {
        fprintf(stderr, "modelwrite: cannot write %s\n", argv[2]);
        return 2;
    }
    return 0;
}
