// tobjwrite: writes a ".tobj" texture object from a text description (tools/tobj_desc.h).
//
//   tobjwrite <description> <output.tobj>
//
// Exit code 0 on success, 1 on a usage error or a description it cannot read, 2 when a file
// cannot be read or written.
#include "replace_file.h"
#include "tobj_desc.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: tobjwrite <description> <output.tobj>\n");
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        fprintf(stderr, "tobjwrite: cannot read %s\n", argv[1]);
        return 2;
    }
    std::ostringstream text;
    text << in.rdbuf();
    tobj_desc::description_t description;
    std::string error;
    if (!tobj_desc::parse(text.str(), description, error)) {
        fprintf(stderr, "tobjwrite: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    const std::string bytes = tobj_desc::write(description);
    if (!tools::replace_file(argv[2], bytes, error)) {
        fprintf(stderr, "tobjwrite: cannot write %s\n", error.c_str());
        return 2;
    }
    return 0;
}
