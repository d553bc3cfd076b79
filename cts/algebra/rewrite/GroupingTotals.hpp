// Totals over all rows of an input that a grouping of an equal input also sums, summed from the grouping's groups.
#pragma once

#include <memory>

namespace norda::algebra {

class Operator;

// A static grouping whose every entry is a plain sum of an exact number, over an input equal to a regular
// grouping's (up to columns only one of them reads) that sums the same values, then reads that grouping's
// sums through a shared scan instead of its own input: one group's rows are summed once. True when it did.
bool sumTotalsFromGroupings(std::unique_ptr<Operator>& plan);

}
