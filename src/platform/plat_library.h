// Libraries loaded by name at run time.
//
// On Windows every name is a system library. On Linux the system libraries the engine asks for
// by their Windows names are stand-ins: "opengl32.dll" opens the host's "libGL.so.1" and serves
// the context functions of our own beside the GL ones; "dinput8.dll" and "dsound.dll" are served
// from tables of our own ("dinput8.dll" serves platform/plat_dinput.h). Stand-in names compare
// case-insensitively. Any other name is opened as a host library of that name.
#pragma once

#include <cstdint>

namespace kelvo {

struct plat_library_t; // opaque

// Null when the library is missing.
plat_library_t* plat_library_open(const char* name);
void plat_library_close(plat_library_t* library);
// The address of an entry point, or null.
void* plat_library_symbol(plat_library_t* library, const char* name);

// A test switch: sets the address served from now on for one of the entry points the engine
// imports by library name ("Direct3DCreate9" and "Direct3DCreate9Ex" of "d3d9.dll",
// "DirectInput8Create" of "dinput8.dll", "DirectSoundCreate8" and "DirectSoundEnumerateA" of
// "dsound.dll"), before the library's own; null makes the entry missing. False for any other
// entry.
bool plat_library_set_export(const char* library, const char* entry, void* address);

// A test switch: the libraries of the listed names (count of them; the list must outlive its
// installation) are missing for every later open. Null or 0 makes every library available again.
void plat_library_set_missing(const char* const* names, uint32_t count);

// Keeps every library loaded so far mapped to the end of the process. The GL implementation
// unloads its driver when the display closes; what the driver keeps until then would be
// reported as lost, under no library name, by a leak check at exit. Pinned, it stays reachable.
void plat_library_pin_loaded();

} // namespace kelvo
