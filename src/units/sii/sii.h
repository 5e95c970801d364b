// SII files: units saved as text. The reader (unit_load.h), the writer (unit_save.h) and the text
// forms they share (sii_format.h). Resource-tie values are turned into paths and back by the
// installed resource-tie handler (units/tie/unit_resource_tie.h).
#pragma once

#include "units/sii/sii_format.h"
#include "units/sii/unit_load.h"
#include "units/sii/unit_save.h"
