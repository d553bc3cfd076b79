// The casts between the string types and numeric(p, s), one kernel per modifier word of the numeric (0 <= s <= p <= 18,
// ordered by scale, then precision): a text read into the numeric, masked or raising (KnownSafe reads as Trap does, as the
// generic kernel reads it), and the numeric's text, which cannot fail and serves every flavour. The numeric's type is a constant of the kernel; the string's length plays no part
// (its blanks are white space to the reader, and the code that runs a cast fits the text to a declared length).
#pragma once

#include "rts/runtime/common/KernelCatalog.hpp"
#include "rts/runtime/datetime/ValueText.hpp"
#include "rts/runtime/kernel/CatalogValues.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/types/RuntimeString.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

namespace norda::catalogkernels {

constexpr size_t numericModifierWords = 190;

// The precision and scale of modifier word i.
constexpr std::pair<unsigned, unsigned> numericModifiersAt(size_t i) {
   unsigned scale = 0;
   while (i >= 19u - scale) i -= 19u - scale++;
   return {scale + static_cast<unsigned>(i), scale};
}

// The packed word of modifier word i (precision | scale << 8), as the lookup packs a type's modifiers.
constexpr uint32_t numericModifierWordAt(size_t i) { return numericModifiersAt(i).first | (numericModifiersAt(i).second << 8); }

// mode is Mask or Trap.
template <ErrorHandling::Type mode, unsigned precision, unsigned scale>
void textToNumeric(QueryResources* resources, const void* input, const bool* inputNull, void* output, bool* outputNull, void*) {
   *outputNull = catalogvalues::isNull(inputNull);
   if (*outputNull) return;
   static constexpr Type to(TypeTag::Numeric, true, precision, scale);
   const RuntimeString text = *static_cast<const RuntimeString*>(input);
   int64_t value;
   if constexpr (mode == ErrorHandling::Mask) {
      bool failed = false;
      value = NumericRuntime::inputNumericMask(resources ? resources->stringAllocator : StringAllocator::detached(), to, text, failed);
      // A failed masked cast is NULL with the placeholder zero.
      if (failed) value = 0;
      *outputNull = failed;
   } else {
      value = NumericRuntime::parseNumeric(to, text);
   }
   std::memcpy(output, &value, 8);
}

template <unsigned precision, unsigned scale>
void numericToText(QueryResources* resources, const void* input, const bool* inputNull, void* output, bool* outputNull, void*) {
   *outputNull = catalogvalues::isNull(inputNull);
   if (*outputNull) return;
   static constexpr Type from(TypeTag::Numeric, true, precision, scale);
   const std::string text = ValueText::format(input, from);
   *static_cast<RuntimeString*>(output) = resources->stringAllocator.createString(text.data(), static_cast<uint32_t>(text.size()), StringLifetime::Query);
}

template <ErrorHandling::Type mode, size_t... index>
constexpr std::array<UnaryKernel, sizeof...(index)> textToNumericsOf(std::index_sequence<index...>) {
   return {&textToNumeric<mode, numericModifiersAt(index).first, numericModifiersAt(index).second>...};
}
template <ErrorHandling::Type mode>
constexpr auto textToNumerics = textToNumericsOf<mode>(std::make_index_sequence<numericModifierWords>());

template <size_t... index>
constexpr std::array<UnaryKernel, sizeof...(index)> numericsToTextOf(std::index_sequence<index...>) {
   return {&numericToText<numericModifiersAt(index).first, numericModifiersAt(index).second>...};
}
constexpr auto numericsToText = numericsToTextOf(std::make_index_sequence<numericModifierWords>());

}
