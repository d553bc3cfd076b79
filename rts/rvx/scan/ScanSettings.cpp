/*
 * Defines the switches that the scan's format selection reads through get(). The three
 * optimisations are on by default and the refusal of slow formats is off; rvx_string_cache has an
 * effect on that selection only while rvx_late_string is on.
 */
#include "rts/rvx/scan/ScanSettings.hpp"

namespace norda::rvx {

Setting<bool> rvxFastHeap(SettingOptions(0), "rvx_fast_heap",
   "Use our fast heap implementation instead of RVX's usual slow heap implementation. Note that some other optimizations "
   "are disabled when this optimization is enabled, since they no longer yield any benefit.",
   true);
Setting<bool> rvxLateString(SettingOptions(0), "rvx_late_string",
   "Materialize only strings for tuples that survive residual predicate checks", true);
Setting<bool> rvxStringCache(SettingOptions(0), "rvx_string_cache", "Cache materialized strings, if deemed more efficient.", true);
Setting<bool> rvxAbortIfSlow(SettingOptions(0), "rvx_abort_if_slow", "Abort if a 'slow' scan is used in a query.", false);

}
