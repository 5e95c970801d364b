#include "vehicle_fixture.h"
