// The numeric kernel family's choice of a set: the processor is asked once, the table of its level
// serves every column set up afterwards; a form a level leaves out is read by the baseline's kernels.
#include "rts/rvx/scan/NumericKernels.hpp"

#include "infra/osdep/CpuInfo.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/oid/OidRuntime.hpp"
#include "rts/rvx/scan/NumericKernelTable.hpp"

#include <string>

namespace norda::rvx {

// Widths are copied unchecked: a value width of 3 passes here and is refused by formIndex, so that
// numericKernelSet answers null for it. Only the integer family looks at unsignedIntegers.
std::optional<NumericForm> numericFormOf(const KernelMember& member, bool unsignedIntegers) {
   NumericForm form;
   switch (member.family) {
      case ScanFamily::Integer: form.source = unsignedIntegers ? NumericSource::Unsigned : NumericSource::Signed; break;
      case ScanFamily::Real: form.source = NumericSource::Real; break;
      case ScanFamily::Boolean: form.source = NumericSource::Boolean; break;
      case ScanFamily::Date: form.source = NumericSource::Date; break;
      case ScanFamily::Time: form.source = NumericSource::Time; break;
      case ScanFamily::Timestamp: form.source = NumericSource::Timestamp; break;
      default: return std::nullopt;
   }
   form.valueWidth = member.valueSize;
   form.output = member.output;
   form.path = member.path;
   // Must be 0 on the direct path, whatever reference width the member carries: formIndex finds no
   // entry for a direct form with a token width.
   form.tokenWidth = member.path == AccessPath::Direct ? 0 : member.referenceWidth;
   form.nullable = member.nullable;
   return form;
}

NumericKernelLevel bestNumericKernelLevel() {
   static const NumericKernelLevel level = CpuInfo::hasAvx2() ? NumericKernelLevel::Avx2 : NumericKernelLevel::Baseline;
   return level;
}

const KernelSet* numericKernelSet(const NumericForm& form, NumericKernelLevel level) {
   const NumericKernelTable& table = level == NumericKernelLevel::Avx2 ? numericKernelsAvx2() : numericKernelsBaseline();
   const std::optional<size_t> index = formIndex(form);
   if (!index) return nullptr;
   // One index serves both tables, as both are laid out by formIndex. A filled entry is told by
   // its materializeAll; a heap lookup form has none at the AVX2 level and falls through to the
   // baseline.
   if (table[*index].materializeAll) return &table[*index];
   const KernelSet& baseline = numericKernelsBaseline()[*index];
   return baseline.materializeAll ? &baseline : nullptr;
}

void numericTokenPastHeap(const KernelInput& input) {
   throw RuntimeException(makeSqlstate("XX001"),
      LocalizedString("rts/rvx/scan/NumericKernels", "The column {0} of the RVX file {1} holds a token past the end of its heap.",
         std::string(input.column), std::string(input.file)));
}

void numericOutOfRange(BasicType output, const KernelInput& input) {
   // Tested before the output type: a bound is set for a bigint read as numeric, where the error
   // is an overflow of that precision.
   if (input.decimalBound != 0) RuntimeException::throwOverflow();
   // The oid family raises its own error of a number outside its range.
   if (output == BasicType::UInt32) OidRuntime::oidFromBigInt(-1);
   RuntimeException::throwIntegerOutOfRange(output == BasicType::Int16 ? 2 : output == BasicType::Int32 ? 4 : 8);
}

// The word is a local of the caller, so it is valid during this call only. On the in-place heap
// path the verdict is cached for all rows of a token, so it must depend on the value alone.
bool askNumericRestriction(const FilterCall& call, bool null, const data128_t* word) {
   return call.restriction(call.queryState, call.threadState, null, word);
}

}
