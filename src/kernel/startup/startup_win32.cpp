// The Windows build has no input or sound core (their libraries need packages without Windows
// builds here): the kernel's start-up steps of those cores do nothing there.
#ifdef _WIN32

#include "kernel/startup/startup_input.h"
#include "kernel/startup/startup_sound.h"

namespace kelvo {

void inp_start() {}
void snd_init() {}
void snd_shutdown() {}

} // namespace kelvo

#endif
