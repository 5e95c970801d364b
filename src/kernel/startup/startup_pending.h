// Start-up and tick steps of subsystems that are not built yet. Each is declared under the name
// its subsystem will give it; until then the definition in startup_pending.cpp does only what
// the neighbouring steps need. A subsystem that brings the real step removes its placeholder.
#pragma once

namespace kelvo {

// Input and sound cores.
void inp_start();
void snd_start();
void snd_stop();

} // namespace kelvo
