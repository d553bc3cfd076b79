// The numeric members of the extract scan kernel family: 1-, 2-, 4- and 8-byte integers (signed, or
// unsigned for index columns) read as smallint, integer, bigint or the oid family, 4- and 8-byte reals read as double
// precision, and 1-byte booleans; stored plainly or as tokens into a fixed-width heap read in place
// or through the heap's lookup; nullable or not. One kernel set per form, chosen when the column is
// set up, so that no row loop dispatches on any of these.
#pragma once

#include "rts/rvx/scan/ColumnFormat.hpp"
#include "rts/rvx/scan/ScanKernel.hpp"

#include <optional>

namespace norda::rvx {

enum class NumericSource : uint8_t { Signed, Unsigned, Real, Boolean };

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

// The form a member of the integer, real or boolean family reads; unsignedIntegers for index columns.
// None for the other families.
std::optional<NumericForm> numericFormOf(const KernelMember& member, bool unsignedIntegers);

// The instruction-set levels the family is built for; Avx2 only on a processor that has it.
enum class NumericKernelLevel : uint8_t { Baseline, Avx2 };
NumericKernelLevel bestNumericKernelLevel();

// The kernel set of a form at a level (by default the best of this processor); null for a form no
// member reads. Conversions that do not fit the delivered type raise 22003; a token past the heap of
// a column without nulls raises XX001.
const KernelSet* numericKernelSet(const NumericForm& form, NumericKernelLevel level = bestNumericKernelLevel());

}
