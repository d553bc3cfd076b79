// Single-value storage: a column whose rows all hold one value, or are all NULL, is stored as
// that value (in the SMA or in the data area) or as nothing.
#pragma once

#include "infra/util/Setting.hpp"

namespace norda {

// datablock_enable_single_without_sma: whether the kinds without SMA (50, 51) are proposed.
extern Setting<bool> datablockEnableSingleWithoutSma;

}
