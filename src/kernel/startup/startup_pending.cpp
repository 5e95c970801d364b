#include "kernel/startup/startup_pending.h"

namespace kelvo {

void inp_start() {}
void snd_start() {}
void snd_stop() {}

} // namespace kelvo
