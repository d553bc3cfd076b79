// to_char of numbers through the run time's formatter, as the generated code calls it: smallints and integers as
// 64-bit values of their own formatter, numerics with their scale, doubles as they are; NULL where either operand is.
#include "rts/runtime/kernel/NumberToCharKernels.hpp"

#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"
#include "rts/runtime/kernel/FunctionKernelHandle.hpp"
#include "rts/runtime/kernel/KernelValues.hpp"
#include "rts/runtime/numeric/NumberFormatting.hpp"
#include "rts/runtime/query/QueryResources.hpp"

#include <cstring>

namespace norda {

namespace {

// Covers the string tags that kernelvalues::readText can turn into a run-time string, so every
// pattern type admitted by the lookup can be read by the kernel.
bool isPattern(TypeTag tag) { return tag == TypeTag::Char || tag == TypeTag::Varchar || tag == TypeTag::Clob || tag == TypeTag::Char1; }

// Formats one number by one pattern. The context holds the number's type as from and the pattern's
// as to, in the order the lookup hands them over. The null flag is written first, and for a null
// operand neither operand's bytes are read and the output bytes stay untouched.
void toCharKernel(QueryResources* resources, const void* left, const bool* leftNull, const void* right, const bool* rightNull, void* output,
                  bool* outputNull, void* context) {
   *outputNull = *leftNull || *rightNull;
   if (*outputNull) return;
   const KernelContext& types = *static_cast<const KernelContext*>(context);
   const RuntimeString pattern = kernelvalues::readText(right, types.to);
   // The formatters take this allocator for their text, so resources must point to a live query's
   // resources whenever both operands are non-null.
   StringAllocator& allocator = resources->stringAllocator;
   RuntimeString text;
   switch (types.from.getTag()) {
      case TypeTag::Double: text = NumberFormatting::doubleToChar(allocator, pattern, kernelvalues::readDouble(left), false); break;
      case TypeTag::Numeric: {
         int64_t scaled;
         std::memcpy(&scaled, left, 8);
         text = NumberFormatting::numericToChar(allocator, data128_t{static_cast<uint64_t>(scaled), 0}, types.from.getSecondModifier(), pattern, false);
         break;
      }
      case TypeTag::BigInt: text = NumberFormatting::integerToChar(allocator, kernelvalues::readInteger(left, types.from), pattern, false); break;
      // Only smallint and integer get here, since the lookup admits no other remaining tag;
      // readInteger reads 2 or 4 bytes by the type and widens them with their sign.
      default: text = NumberFormatting::integer32ToChar(allocator, kernelvalues::readInteger(left, types.from), pattern, false); break;
   }
   // Copies the string object itself, so output needs room for a whole RuntimeString.
   std::memcpy(output, &text, sizeof text);
}

}

KernelHandle lookupNumberToCharKernel(Type number, Type pattern) {
   switch (number.getTag()) {
      case TypeTag::SmallInt:
      case TypeTag::Integer:
      case TypeTag::BigInt:
      case TypeTag::Numeric:
      case TypeTag::Double:
         if (!isPattern(pattern.getTag())) return {};
         return makeFunctionKernelHandle(reinterpret_cast<void*>(&toCharKernel), number, pattern, functionnumbers::ToChar, true);
      default: return {};
   }
}

}
