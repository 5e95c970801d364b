// Everything of the maths library in one include.
#pragma once

#include "kernel/math/bounds.h"
#include "kernel/math/math_kernel.h"
#include "kernel/math/math_types.h"
#include "kernel/math/matrix.h"
#include "kernel/math/projection.h"
#include "kernel/math/quaternion.h"
#include "kernel/math/vector.h"
