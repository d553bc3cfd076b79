// The instantiation table of the numeric kernel family: the dense index of every form and which forms
// have kernels. Internal to the family's sources; everything has internal linkage, so that no copy
// compiled for one instruction-set level is linked into the code of another.
#pragma once

#include "rts/rvx/scan/NumericKernels.hpp"

#include <array>
#include <bit>
#include <optional>

namespace norda::rvx {
namespace {

constexpr uint32_t sourceCount = 7, widthCount = 4, outputCount = 7, accessCount = 9;
constexpr size_t numericFormCount = size_t{sourceCount} * widthCount * outputCount * accessCount * 2;
using NumericKernelTable = std::array<KernelSet, numericFormCount>;

constexpr BasicType outputs[outputCount] = {BasicType::Int16, BasicType::Int32, BasicType::Int64, BasicType::UInt32, BasicType::Double, BasicType::Bool,
   BasicType::UInt64};

constexpr bool isKernelWidth(uint32_t width) { return width == 1 || width == 2 || width == 4 || width == 8; }

// Which forms the family holds: integers into the three integer types and the oid family, reals into
// double precision, booleans as themselves and only stored plainly, days of any width into date, durations
// of any width into time, 8-byte datetimes into timestamp.
constexpr bool instantiated(const NumericForm& f) {
   switch (f.source) {
      case NumericSource::Signed:
      case NumericSource::Unsigned:
         return f.output == BasicType::Int16 || f.output == BasicType::Int32 || f.output == BasicType::Int64 || f.output == BasicType::UInt32;
      case NumericSource::Real: return (f.valueWidth == 4 || f.valueWidth == 8) && f.output == BasicType::Double;
      case NumericSource::Boolean: return f.valueWidth == 1 && f.output == BasicType::Bool && f.path == AccessPath::Direct;
      case NumericSource::Date: return f.output == BasicType::UInt32;
      case NumericSource::Time: return f.output == BasicType::UInt64;
      case NumericSource::Timestamp: return f.valueWidth == 8 && f.output == BasicType::UInt64;
   }
   return false;
}

constexpr std::optional<size_t> formIndex(const NumericForm& f) {
   if (!isKernelWidth(f.valueWidth)) return std::nullopt;
   size_t output = outputCount;
   for (uint32_t i = 0; i < outputCount; ++i)
      if (outputs[i] == f.output) output = i;
   if (output == outputCount) return std::nullopt;
   size_t access = 0;
   if (f.path == AccessPath::Direct) {
      if (f.tokenWidth != 0) return std::nullopt;
   } else {
      if (!isKernelWidth(f.tokenWidth)) return std::nullopt;
      access = (f.path == AccessPath::FastHeap ? 1 : 5) + std::countr_zero(f.tokenWidth);
   }
   size_t index = static_cast<size_t>(f.source);
   index = index * widthCount + std::countr_zero(f.valueWidth);
   index = index * outputCount + output;
   index = index * accessCount + access;
   return index * 2 + (f.nullable ? 1 : 0);
}

constexpr NumericForm formAt(size_t index) {
   NumericForm f;
   f.nullable = index % 2;
   index /= 2;
   size_t access = index % accessCount;
   index /= accessCount;
   f.output = outputs[index % outputCount];
   index /= outputCount;
   f.valueWidth = 1u << (index % widthCount);
   f.source = static_cast<NumericSource>(index / widthCount);
   f.path = access == 0 ? AccessPath::Direct : access < 5 ? AccessPath::FastHeap : AccessPath::SlowHeap;
   f.tokenWidth = access == 0 ? 0 : 1u << ((access - 1) % 4);
   return f;
}

}

// The table of each instruction-set level, every entry of a form that is not instantiated empty. The
// AVX2 level leaves the heap lookup forms to the baseline.
const NumericKernelTable& numericKernelsBaseline();
const NumericKernelTable& numericKernelsAvx2();

// Out of line and built for the baseline level, what the kernels of every level call: the error of a
// token past the heap (XX001), the error of a number that does not fit the delivered type (22003) and the
// restriction's call.
[[noreturn]] void numericTokenPastHeap(const KernelInput& input);
[[noreturn]] void numericOutOfRange(BasicType output, const KernelInput& input);
bool askNumericRestriction(const FilterCall& call, bool null, const data128_t* word);

}
