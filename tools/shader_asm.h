// The shader assembler of shaderwrite: Direct3D 9 shader assembly of models 2.0 and 3.0
// (vs_2_0, ps_2_0, vs_3_0, ps_3_0) into bytecode tokens, with the instruction and register
// tables of src/dx9/shader_code. Lines that begin with "#var" are the parameter table's and are
// skipped here; "//" and ";" start comments.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools {

struct shader_asm_error_t {
    uint32_t line = 0; // 1-based
    std::string reason;
};

struct shader_asm_version_t {
    uint32_t bit = 0;  // SHADER_* of src/dx9/shader_code
    uint32_t line = 0; // where the version line stands
};

// Assembles the whole text into tokens, from the version token to the end token; false with the
// first error.
bool shader_assemble(const std::string& text, std::vector<uint32_t>& tokens,
                     shader_asm_version_t& version, shader_asm_error_t& error);

} // namespace tools
