// The resource converter the resconvert tests run ("tools\resconvert.exe" under the current
// folder): it appends its arguments to calls.log, one per line, copies src<path> to out<path>
// (path: the second argument) and ends with the number in exit_code.
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    std::ofstream calls("calls.log", std::ios::binary | std::ios::app);
    for (int i = 1; i < argc; ++i)
        calls << argv[i] << '\n';
    if (argc > 2) {
        const fs::path out = fs::path("out" + std::string(argv[2]));
        std::error_code ignored;
        fs::create_directories(out.parent_path(), ignored);
        fs::copy_file("src" + std::string(argv[2]), out, fs::copy_options::overwrite_existing,
                      ignored);
    }
    int code = 0;
    std::ifstream("exit_code") >> code;
    return code;
}
