// The engine's arrays: array_t (interface), array_dyn_t (heap storage), array_local_t (inline
// storage), the array_adapter_t view over foreign memory, and the owning and plain pointers that
// arrays of objects hold.
#pragma once

#include "k3core/collections/adapter/array_adapter.h"
#include "k3core/collections/arrays/arrays_base_impl.h"
#include "k3core/collections/arrays/arrays_dyn_impl.h"
#include "k3core/collections/arrays/arrays_local_impl.h"
#include "k3core/collections/pointers/pointers_auto.h"
#include "k3core/collections/pointers/pointers_plain.h"
