// Text and binary output of the numeric types, and the square roots generated code calls.
#include "rts/runtime/NumericRuntime.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace norda {

namespace {

// Narrowing to the type's width and then widening again copies the sign bit upwards, so whatever
// stands above that width in the slot is ignored: for Int16 the value 0xFFFF gives -1.
int64_t signedValueOf(Type type, uint64_t value) {
   switch (type.getBasicType()) {
      case BasicType::Int16: return static_cast<int16_t>(value);
      case BasicType::Int32: return static_cast<int32_t>(value);
      default: return static_cast<int64_t>(value);
   }
}

unsigned widthOf(Type type) {
   switch (type.getBasicType()) {
      case BasicType::Int16: return 2;
      case BasicType::Int32: return 4;
      default: return 8;
   }
}

// Writes the lowest width bytes of bits, most significant first, and drops those above. For width
// 2 and bits 0x0102 the shifts are 8 and 0, giving 01 02. The buffer limits width to 8.
void emitBigEndian(StringAllocator* allocator, OutputWriter writer, void* context, uint64_t bits, unsigned width) {
   char bytes[8];
   for (unsigned i = 0; i < width; ++i) bytes[i] = static_cast<char>(bits >> (8 * (width - 1 - i)));
   writeValueOutput(allocator, writer, context, bytes, width);
}

}

void NumericRuntime::outputInteger(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value) {
   // The longest text, -9223372036854775808, takes 20 characters. to_chars writes no terminator,
   // so the length comes from its end pointer.
   char text[24];
   auto end = std::to_chars(text, text + sizeof(text), signedValueOf(type, value)).ptr;
   writeValueOutput(allocator, writer, context, text, end - text);
}

void NumericRuntime::outputPGBinaryInteger(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value) {
   emitBigEndian(allocator, writer, context, value, widthOf(type));
}

void NumericRuntime::outputNumeric(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value) {
   int64_t scaled = static_cast<int64_t>(value);
   unsigned scale = type.getSecondModifier();
   // The magnitude as unsigned, so that the smallest 64-bit value has one too.
   uint64_t magnitude = scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
   std::string digits = std::to_string(magnitude);
   // Pads with zeros until at least one digit stands before the point, which also keeps the substr
   // calls below in range. With scale 2 the value 5 becomes "005" and prints as 0.05; -5 prints as
   // -0.05, since the sign is added separately.
   if (digits.size() <= scale) digits.insert(0, scale + 1 - digits.size(), '0');
   std::string text = scaled < 0 ? "-" : "";
   text += digits.substr(0, digits.size() - scale);
   if (scale) text += '.' + digits.substr(digits.size() - scale);
   writeValueOutput(allocator, writer, context, text.data(), text.size());
}

void NumericRuntime::outputDouble(StringAllocator* allocator, OutputWriter writer, void* context, Type, uint64_t value) {
   double number = std::bit_cast<double>(value);
   std::string text;
   if (std::isnan(number)) {
      text = "NaN";
   } else if (std::isinf(number)) {
      text = number < 0 ? "-Infinity" : "Infinity";
   } else {
      char buffer[64];
      // The scientific form is made first because its exponent decides which form is written;
      // without a precision argument, to_chars gives the shortest digits that read back exactly.
      auto scientific = std::to_chars(buffer, buffer + sizeof(buffer), number, std::chars_format::scientific).ptr;
      std::string_view shortest(buffer, scientific - buffer);
      int exponent = 0;
      size_t exponentStart = shortest.find('e') + 1;
      // from_chars accepts a minus but no plus sign, so a plus must be skipped or the exponent
      // would stay 0.
      if (shortest[exponentStart] == '+') ++exponentStart;
      std::from_chars(shortest.data() + exponentStart, shortest.data() + shortest.size(), exponent);
      if (number != 0 && (exponent < -4 || exponent >= 15)) {
         // Mantissa, then the exponent with its sign and at least two digits.
         text = std::string(shortest.substr(0, shortest.find('e')));
         char exponentText[16];
         std::snprintf(exponentText, sizeof(exponentText), "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
         text += exponentText;
      } else {
         // Overwrites the buffer that shortest points into, so shortest must not be read after
         // this. Exponents from -4 to 14 keep the fixed text well within 64 characters.
         auto fixed = std::to_chars(buffer, buffer + sizeof(buffer), number, std::chars_format::fixed).ptr;
         text.assign(buffer, fixed);
      }
   }
   writeValueOutput(allocator, writer, context, text.data(), text.size());
}

void NumericRuntime::outputPGBinaryDouble(StringAllocator* allocator, OutputWriter writer, void* context, Type, uint64_t value) {
   emitBigEndian(allocator, writer, context, value, 8);
}

// The upper word is zero for negative values too; signedValueOf gets the sign back from the low
// bytes.
data128_t NumericRuntime::inputPGBinaryInteger(StringAllocator*, Type type, RuntimeString input) {
   // The value in the type's width is the low bytes of the first word.
   return data128_t{readBigEndianInput(input, widthOf(type)), 0};
}

data128_t NumericRuntime::inputPGBinaryDouble(StringAllocator*, Type, RuntimeString input) {
   // Four bytes must be read as a float before widening, because the two formats place exponent
   // and fraction bits differently. The widening itself is exact.
   double value = input.length() == 4 ? static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(readBigEndianInput(input, 4))))
                                      : std::bit_cast<double>(readBigEndianInput(input, 8));
   return data128_t{std::bit_cast<uint64_t>(value), 0};
}

int NumericRuntime::compareDouble(double left, double right) {
   // Only a NaN differs from itself. NaNs are settled first because each ordered comparison with
   // one is false, which would make it equal to everything below. Negative and positive zero
   // compare equal.
   bool leftNaN = left != left, rightNaN = right != right;
   if (leftNaN || rightNaN) return leftNaN == rightNaN ? 0 : (leftNaN ? 1 : -1);
   return left < right ? -1 : (left > right ? 1 : 0);
}

uint64_t NumericRuntime::fold64Double(double value) {
   constexpr uint64_t zeroImage = 0x7FF0000000000001;
   constexpr uint64_t magnitudeMask = 0x7FFFFFFFFFFFFFFF;
   // NaNs of any sign or payload share one image, matching compareDouble, which treats them as
   // equal.
   if (value != value) return ~uint64_t{0};
   if (value == std::numeric_limits<double>::infinity()) return ~uint64_t{0} - 1;
   if (value == -std::numeric_limits<double>::infinity()) return 1;
   uint64_t bits;
   std::memcpy(&bits, &value, 8);
   uint64_t magnitude = bits & magnitudeMask;
   // Magnitude bits grow with the absolute value, so adding them for positive and subtracting them
   // for negative numbers keeps the order: 1.0 gives 0xBFE0000000000001 and -1.0 gives
   // 0x4000000000000001. Both zeros give zeroImage. The largest finite negative magnitude gives 2,
   // just above the 1 of -infinity.
   return (bits >> 63) ? zeroImage - magnitude : zeroImage + magnitude;
}

namespace {

[[noreturn]] void raiseNegativeRoot() {
   throw RuntimeException(makeSqlstate("2201F"), LocalizedString("norda/rts/runtime/NumericRuntime", "cannot take square root of a negative number"));
}

// The root of x rounded to the nearest integer, halves up.
uint64_t roundedRoot(unsigned __int128 x) {
   // The floor of the root by bisection: it is below 2^64.
   unsigned __int128 low = 0, high = (unsigned __int128)1 << 64;
   // Throughout the loop low squared is at most x and high squared is above it. middle stays below
   // 2^64, so its square fits 128 bits. For x = 7 the loop ends with low = 2, and 7 - 4 = 3 > 2
   // rounds up to 3; for x = 6 the rest is 2 and the root stays 2.
   while (high - low > 1) {
      unsigned __int128 middle = (low + high) / 2;
      if (middle * middle <= x) low = middle;
      else high = middle;
   }
   // (low + 1/2)^2 = low^2 + low + 1/4 lies below x exactly when x - low^2 > low.
   return static_cast<uint64_t>(x - low * low > low ? low + 1 : low);
}

}

int64_t NumericRuntime::bisqrt(int64_t value) {
   // The check must come before the cast, which would turn a negative value into a huge unsigned
   // one.
   if (value < 0) raiseNegativeRoot();
   return static_cast<int64_t>(roundedRoot(static_cast<unsigned __int128>(value)));
}

int32_t NumericRuntime::isqrt(int32_t value) {
   if (value < 0) raiseNegativeRoot();
   return static_cast<int32_t>(roundedRoot(static_cast<unsigned __int128>(value)));
}

// With factor 100, the value 200 (2.00) gives the root of 20000, rounded to 141 (1.41). factor
// must be positive, as it is cast to unsigned unchecked.
int64_t NumericRuntime::nsqrt(int64_t value, int64_t factor) {
   if (value < 0) raiseNegativeRoot();
   // sqrt(value / factor) * factor = sqrt(value * factor), which fits the 128 bits.
   return static_cast<int64_t>(roundedRoot(static_cast<unsigned __int128>(value) * static_cast<unsigned __int128>(factor)));
}

double NumericRuntime::fsqrt(double value) {
   // NaN and negative zero are not below zero, so they pass and sqrt returns them as they are.
   if (value < 0) raiseNegativeRoot();
   return std::sqrt(value);
}

}
