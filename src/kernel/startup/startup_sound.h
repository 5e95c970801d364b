// The sound core's two steps in the engine's start-up and shut-down. The kernel calls them and
// the sound library (src/sound) defines them, so the kernel needs nothing else of sound.
#pragma once

namespace kelvo {

// After graphics: the sound cvars and the commands "s_restart" and "s_info", the unit class of
// sounds and the sound process. Reports no failure.
void snd_init();
// Right after the application's shut-down callback: the cvars and commands go again.
void snd_shutdown();

} // namespace kelvo
