// What only the vehicle folder's sources share: the attribute records of the unit tables.
#pragma once

#include "units/units.h"

#define VEHICLE_ATTR(cls, member, type, domain, name)                                              \
    { &cls::descriptor, UNIT_ATTRIBUTE_OFFSET(cls, member), type, domain, name }
#define VEHICLE_ATTR_END(cls)                                                                      \
    { &cls::descriptor, 0, UAT_END, nullptr, "" }
