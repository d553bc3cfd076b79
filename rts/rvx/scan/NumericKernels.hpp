// The fixed-width members of the extract scan kernel family: 1-, 2-, 4- and 8-byte integers (signed, or
// unsigned for index columns) read as smallint, integer, bigint or the oid family, 4- and 8-byte reals read as double
// precision, 1-byte booleans, and the temporal values: days read as date, durations as time and 8-byte
// datetimes as timestamp; stored plainly or as tokens into a fixed-width heap read in place or through the
// heap's lookup; nullable or not. One kernel set per form, chosen when the column is set up, so that no row
// loop dispatches on any of these.
#pragma once

#include "rts/rvx/scan/ColumnFormat.hpp"
#include "rts/rvx/scan/ScanKernel.hpp"

#include <optional>

namespace norda::rvx {

// Days count from the day before Julian day 1, in the Julian calendar before 15 October 1582; durations and
// datetimes in ticks of 100 microseconds, a datetime from the start of day 0.
enum class NumericSource : uint8_t { Signed, Unsigned, Real, Boolean, Date, Time, Timestamp };

struct NumericForm {
   NumericSource source = NumericSource::Signed;
   // Bytes of one stored value.
   uint32_t valueWidth = 0;
   BasicType output = BasicType::Void;
   AccessPath path = AccessPath::Direct;
   // Bytes of one token on the heap paths; 0 on the direct path.
   uint32_t tokenWidth = 0;
   bool nullable = true;

   bool operator==(const NumericForm&) const = default;
};

// The form a member of the integer (also read as numeric(p, 0)), real, boolean, date, time or timestamp family reads; unsignedIntegers for
// index columns. None for the other families.
std::optional<NumericForm> numericFormOf(const KernelMember& member, bool unsignedIntegers);

// The instruction-set levels the family is built for; Avx2 only on a processor that has it.
enum class NumericKernelLevel : uint8_t { Baseline, Avx2 };
NumericKernelLevel bestNumericKernelLevel();

// The kernel set of a form at a level (by default the best of this processor); null for a form no
// member reads. Conversions that do not fit the delivered type raise 22003; a token past the heap of
// a column without nulls raises XX001. A stored temporal value outside the engine's range (a day outside
// 4713 BC to 294276 AD, a duration of a day or more) is NULL, or in a column without nulls the default value:
// 1900-01-01 for dates and timestamps, midnight for times.
const KernelSet* numericKernelSet(const NumericForm& form, NumericKernelLevel level = bestNumericKernelLevel());

}
