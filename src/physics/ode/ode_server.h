// The physics backend on ODE (Open Dynamics Engine, double precision).
//
// `ode_create_server` makes the one physics server: it routes ODE's allocations through the
// counted system heap ("mm_sys"), ODE's error, debug and message reports into the engine's
// messages ("[Ode] ..."; errors and debug reports are fatal), and initialises the library. The
// caller deletes the server after its last scene; the library closes once the server and every
// scene it made are gone, so a scene left behind can still be deleted safely.
//
// ODE computes in double precision; the engine's floats and its float step accumulator are
// converted only where values cross into ODE. A scene sets its solver explicitly (error
// reduction 0.2, constraint force mixing 0.00001, 20 quick-step iterations) because the
// library's defaults differ between its precisions.
//
// What ODE cannot do is refused with an error instead of reaching its fatal checks (besides the
// value checks of physics.h): planes are fixed in the world only (no actor; a local pose
// transforms the equation; moving one is refused), a hinge-2 joint needs two axes that are not
// parallel, and a ray needs a direction.
#pragma once

#include "physics/physics.h"

namespace kelvo {

// Null when the library cannot be initialised.
physics_server_t* ode_create_server();

} // namespace kelvo
