// The process-wide switches of the extract scan's optimisations; fixed at start-up.
#pragma once

#include "infra/util/Setting.hpp"

namespace norda::rvx {

extern Setting<bool> rvxFastHeap;    // rvx_fast_heap
extern Setting<bool> rvxLateString;  // rvx_late_string
extern Setting<bool> rvxStringCache; // rvx_string_cache
extern Setting<bool> rvxAbortIfSlow; // rvx_abort_if_slow

}
