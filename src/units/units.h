// The unit core: unit classes and their descriptors, unit names and proxies, counted unit
// pointers and containers, typed attribute access, unit systems with the class registry and
// the deferred-destroy list, and module registration.
#pragma once

#include "units/reg_phase.h"
#include "units/unit_attribute_access.h"
#include "units/unit_base.h"
#include "units/unit_container.h"
#include "units/unit_names.h"
#include "units/unit_plane.h"
#include "units/unit_proxy.h"
#include "units/unit_ptr.h"
#include "units/unit_structs.h"
#include "units/unit_system.h"
#include "units/unit_tie_hook.h"
#include "units/unit_token.h"
