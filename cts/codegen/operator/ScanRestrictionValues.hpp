// The restrictions of a stored-table scan as generated code takes them: each with its value (and bound)
// evaluated, constants of another type converted into the column's type; shared by the scans and by the joins
// that look rows of a table up in its indexes.
#pragma once

#include "cts/codegen/partition/ScanRestrictionEntry.hpp"
#include "ir/IRContainer.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace norda::algebra {
class TableScan;
}

namespace norda::codegen {

class CompilationContext;
class ConsumerContext;
class Pipeline;

// The scan's restrictions as entries; noMatch becomes the 1-bit "no row can qualify" when some can rule out
// every row (mode "false", a constant that no value of its column equals), None otherwise. entryOf, when
// given, receives per restriction the number of its entry (none for one that rules out every row). A "lambda"
// restriction's predicate becomes a function of its own, generated for the pipeline the scan runs in.
std::vector<ScanRestrictionEntry> buildScanRestrictions(CompilationContext& compilation, Pipeline& pipeline, ConsumerContext& context,
                                                        const algebra::TableScan& scan, ir::IRValue& noMatch,
                                                        std::vector<std::optional<uint32_t>>* entryOf = nullptr);

// Whether generated code can test each restriction of the scan, but those numbered in except, on a row.
bool canTestScanRestrictions(const algebra::TableScan& scan, std::span<const uint32_t> except);

}
