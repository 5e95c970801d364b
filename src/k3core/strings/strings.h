// Everything a caller needs of the strings: the read-only `string`, the writable
// `mstring_t`, heap and fixed strings, formatting, the tokenizers and the path helpers.
#pragma once

#include "k3core/strings/paths.h"
#include "k3core/strings/string.h"
#include "k3core/strings/strings_dyn.h"
#include "k3core/strings/strings_local.h"
#include "k3core/strings/strings_mutable_impl.h"
#include "k3core/strings/tokenizer.h"
