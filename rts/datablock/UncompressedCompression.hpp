// Uncompressed storage: one fixed-width entry per row, a null value in the meta area for nullable
// fixed-size columns, and strings in one of the three internal string formats.
#pragma once

#include "infra/util/Setting.hpp"

namespace norda {

// datablock_enable_uncompressed: whether the scheme proposes any candidate.
extern Setting<bool> datablockEnableUncompressed;

}
