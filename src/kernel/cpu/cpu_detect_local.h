// Private to the processor identification and its tests.
#pragma once

#include <cstdint>

namespace kelvo {

// Back to the state before detection: FPU only, empty vendor, "unknown", 1100 MHz.
void cpu_identity_reset();
// The model name of a vendor text, family and model; "unknown" when the table has none.
const char* cpu_model_name(const char* vendor, uint32_t family, uint32_t model);

} // namespace kelvo
