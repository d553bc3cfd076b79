// Text and binary output of the numeric types, the PostgreSQL binary input of numerics, and the order of doubles.
#include "rts/runtime/numeric/NumericRuntime.hpp"

#include "rts/runtime/numeric/NumberText.hpp"
#include "rts/runtime/session/Session.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace norda {

namespace {

using numbertext::powersOfTen;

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

void emitBigEndian(StringAllocator* allocator, OutputWriter writer, void* context, uint64_t bits, unsigned width) {
   char bytes[8];
   for (unsigned i = 0; i < width; ++i) bytes[i] = static_cast<char>(bits >> (8 * (width - 1 - i)));
   writeValueOutput(allocator, writer, context, bytes, width);
}

void emitLittleEndian(StringAllocator* allocator, OutputWriter writer, void* context, uint64_t bits, unsigned width) {
   char bytes[8];
   for (unsigned i = 0; i < width; ++i) bytes[i] = static_cast<char>(bits >> (8 * i));
   writeValueOutput(allocator, writer, context, bytes, width);
}

}

void NumericRuntime::outputInteger(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value) {
   char text[24];
   auto end = std::to_chars(text, text + sizeof(text), signedValueOf(type, value)).ptr;
   writeValueOutput(allocator, writer, context, text, end - text);
}

void NumericRuntime::outputPGBinaryInteger(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value) {
   emitBigEndian(allocator, writer, context, value, widthOf(type));
}

void NumericRuntime::outputBinaryInteger(StringAllocator* allocator, OutputWriter writer, void* context, Type, uint64_t value) {
   emitLittleEndian(allocator, writer, context, value, 4);
}

void NumericRuntime::outputBinaryBigInt(StringAllocator* allocator, OutputWriter writer, void* context, Type, uint64_t value) {
   emitLittleEndian(allocator, writer, context, value, 8);
}

void NumericRuntime::outputBinarySmallInt(StringAllocator* allocator, OutputWriter writer, void* context, Type, uint64_t value) {
   emitLittleEndian(allocator, writer, context, value, 2);
}

void NumericRuntime::outputNumeric(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value) {
   int64_t scaled = static_cast<int64_t>(value);
   unsigned scale = type.getSecondModifier();
   // The magnitude as unsigned, so that the smallest 64-bit value has one too.
   uint64_t magnitude = scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
   // Written from the right: the digits, the point after the scale's digits, zeros up to it.
   char text[48];
   char* at = text + sizeof(text);
   unsigned written = 0;
   do {
      if (written == scale && scale != 0) *--at = '.';
      *--at = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
      ++written;
   } while (magnitude != 0 || written <= scale);
   if (scaled < 0) *--at = '-';
   writeValueOutput(allocator, writer, context, at, static_cast<uint64_t>(text + sizeof(text) - at));
}

void NumericRuntime::outputPGBinaryNumeric(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value) {
   int64_t scaled = static_cast<int64_t>(value);
   unsigned scale = type.getSecondModifier();
   uint64_t magnitude = scaled < 0 ? 0 - static_cast<uint64_t>(scaled) : static_cast<uint64_t>(scaled);
   // Base-10000 digits, least significant first; the point falls on a digit boundary.
   uint16_t digits[8];
   unsigned count = 0;
   if (magnitude != 0) {
      if (unsigned rest = scale % 4) {
         uint64_t unit = static_cast<uint64_t>(powersOfTen[rest]);
         digits[count++] = static_cast<uint16_t>((magnitude % unit) * static_cast<uint64_t>(powersOfTen[4 - rest]));
         magnitude /= unit;
      }
      for (;;) {
         digits[count++] = static_cast<uint16_t>(magnitude % 10000);
         bool more = magnitude >= 10000;
         magnitude /= 10000;
         if (!more) break;
      }
   }
   int weight = count == 0 ? 0 : static_cast<int>(count) - static_cast<int>((scale + 3) / 4) - 1;
   // Zero groups at either end are left out, as PostgreSQL writes its numerics: a leading one moves the weight.
   while (count != 0 && digits[count - 1] == 0) --count, --weight;
   unsigned lowest = 0;
   while (lowest < count && digits[lowest] == 0) ++lowest;
   char bytes[8 + 2 * 8];
   auto put = [&](unsigned offset, uint16_t field) {
      bytes[offset] = static_cast<char>(field >> 8);
      bytes[offset + 1] = static_cast<char>(field);
   };
   unsigned written = count - lowest;
   put(0, static_cast<uint16_t>(written));
   put(2, static_cast<uint16_t>(weight));
   put(4, scaled < 0 ? 0x4000 : 0);
   put(6, static_cast<uint16_t>(scale));
   for (unsigned i = 0; i < written; ++i) put(8 + 2 * i, digits[count - 1 - i]);
   writeValueOutput(allocator, writer, context, bytes, 8 + 2 * written);
}

namespace {

// Whether the decimal (scientific notation, as to_chars writes it) lies exactly halfway between the value and a
// neighbouring double: it reads back as the value only by rounding to an even mantissa. Such a decimal is a dyadic
// number N * 2^b whose odd N, of 54 bits, is the sum of the two neighbours' mantissas at that power.
bool halfwayToNeighbour(std::string_view decimal, double value) {
   if (!std::isfinite(value) || value == 0) return false;
   const size_t exponentAt = decimal.find('e');
   unsigned __int128 digits = 0;
   int fractionDigits = 0;
   bool fraction = false;
   for (char c : decimal.substr(0, exponentAt)) {
      if (c == '.') fraction = true;
      else if (c >= '0' && c <= '9') {
         digits = digits * 10 + static_cast<unsigned>(c - '0');
         if (fraction) ++fractionDigits;
      }
   }
   int exponent = 0;
   std::string_view written = decimal.substr(exponentAt + 1);
   if (written.starts_with('+')) written.remove_prefix(1);
   std::from_chars(written.data(), written.data() + written.size(), exponent);
   exponent -= fractionDigits;
   // digits * 10^exponent = digits * 5^exponent * 2^exponent: dyadic only when 5^-exponent divides the digits, and of
   // an odd part within 54 bits only when 5^exponent is.
   constexpr unsigned __int128 limit = static_cast<unsigned __int128>(1) << 54;
   if (digits == 0) return false;
   int power = exponent;
   while ((digits & 1) == 0) digits >>= 1, ++power;
   for (int e = exponent; e < 0; ++e) {
      if (digits % 5 != 0) return false;
      digits /= 5;
   }
   for (int e = 0; e < exponent && digits < limit; ++e) digits *= 5;
   if (digits >= limit) return false;
   const uint64_t odd = static_cast<uint64_t>(digits);
   const double below = std::ldexp(static_cast<double>((odd - 1) / 2), power + 1), above = std::ldexp(static_cast<double>((odd + 1) / 2), power + 1);
   const double magnitude = std::fabs(value);
   return (below == magnitude || above == magnitude) && std::nextafter(below, above) == above;
}

// The fewest digits after the point of a text in scientific notation that reads back as the value strictly, not by
// rounding a halfway decimal to even, as PostgreSQL writes doubles; -1 when the shortest text does.
int strictDigits(std::string_view shortest, double value) {
   if (!halfwayToNeighbour(shortest, value)) return -1;
   const size_t point = shortest.find('.'), exponent = shortest.find('e');
   char buffer[64];
   // Seventeen significant digits always read back as the value.
   int digits = point == std::string_view::npos ? 1 : static_cast<int>(exponent - point);
   for (; digits < 16; ++digits) {
      const char* end = std::to_chars(buffer, buffer + sizeof(buffer), value, std::chars_format::scientific, digits).ptr;
      double back = 0;
      std::from_chars(buffer, end, back);
      if (back == value && !halfwayToNeighbour({buffer, static_cast<size_t>(end - buffer)}, value)) break;
   }
   return digits;
}

}

void NumericRuntime::outputDouble(StringAllocator* allocator, OutputWriter writer, void* context, Type, uint64_t value) {
   double number = std::bit_cast<double>(value);
   std::string text;
   if (std::isnan(number)) {
      text = "NaN";
   } else if (std::isinf(number)) {
      text = number < 0 ? "-Infinity" : "Infinity";
   } else if (const Session* session = Session::tryGetCurrent(); session && session->getExtraFloatDigits() <= 0) {
      // No extra digits asked for: the value rounded to 15 significant digits, fewer by as many as asked, as "%.*g"
      // writes it.
      char buffer[64];
      const int precision = std::max(1, 15 + session->getExtraFloatDigits());
      text.assign(buffer, std::to_chars(buffer, buffer + sizeof(buffer), number, std::chars_format::general, precision).ptr);
   } else {
      // Extra digits asked for (the default): the shortest text that reads back as the same value.
      char buffer[64];
      auto scientific = std::to_chars(buffer, buffer + sizeof(buffer), number, std::chars_format::scientific).ptr;
      const int digits = strictDigits({buffer, static_cast<size_t>(scientific - buffer)}, number);
      if (digits >= 0) scientific = std::to_chars(buffer, buffer + sizeof(buffer), number, std::chars_format::scientific, digits).ptr;
      std::string_view shortest(buffer, scientific - buffer);
      int exponent = 0;
      size_t exponentStart = shortest.find('e') + 1;
      if (shortest[exponentStart] == '+') ++exponentStart;
      std::from_chars(shortest.data() + exponentStart, shortest.data() + shortest.size(), exponent);
      if (number != 0 && (exponent < -4 || exponent >= 15)) {
         // Mantissa, then the exponent with its sign and at least two digits.
         text = std::string(shortest.substr(0, shortest.find('e')));
         char exponentText[16];
         std::snprintf(exponentText, sizeof(exponentText), "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
         text += exponentText;
      } else {
         // With the strict digits, as many after the point as they reach below it.
         auto fixed = digits < 0 ? std::to_chars(buffer, buffer + sizeof(buffer), number, std::chars_format::fixed).ptr
                                 : std::to_chars(buffer, buffer + sizeof(buffer), number, std::chars_format::fixed, std::max(0, digits - exponent)).ptr;
         text.assign(buffer, fixed);
      }
   }
   writeValueOutput(allocator, writer, context, text.data(), text.size());
}

void NumericRuntime::outputPGBinaryDouble(StringAllocator* allocator, OutputWriter writer, void* context, Type, uint64_t value) {
   emitBigEndian(allocator, writer, context, value, 8);
}

data128_t NumericRuntime::inputPGBinaryInteger(StringAllocator&, const Type& type, RuntimeString input) {
   // The value in the type's width is the low bytes of the first word.
   return data128_t{readBigEndianInput(input, widthOf(type)), 0};
}

namespace {

[[noreturn]] void refuseBinaryNumeric(Sqlstate state, const char* message) {
   throw RuntimeException(state, LocalizedString("norda/rts/runtime/NumericRuntime", message));
}

uint16_t readField(const unsigned char* bytes, unsigned offset) { return static_cast<uint16_t>(bytes[offset] << 8 | bytes[offset + 1]); }

}

NumericRuntime::PGBinaryNumeric NumericRuntime::checkPGBinaryNumeric(const unsigned char* bytes, uint32_t length) {
   if (length < 8) refuseBinaryNumeric(makeSqlstate("22P03"), "invalid Postgres binary numeric format");
   PGBinaryNumeric numeric{bytes, static_cast<int16_t>(readField(bytes, 0)), static_cast<int16_t>(readField(bytes, 2)), readField(bytes, 4),
      static_cast<int16_t>(readField(bytes, 6))};
   if (numeric.sign != 0 && numeric.sign != 0x4000 && numeric.sign != 0xC000 && numeric.sign != 0xD000 && numeric.sign != 0xF000)
      refuseBinaryNumeric(makeSqlstate("22P03"), "invalid sign in Postgres binary numeric format");
   if (numeric.digitCount < 0 || length - 8 != 2 * static_cast<uint32_t>(numeric.digitCount))
      refuseBinaryNumeric(makeSqlstate("22P03"), "invalid length in Postgres binary numeric format");
   if (numeric.displayScale < 0) refuseBinaryNumeric(makeSqlstate("22P03"), "invalid scale in Postgres binary numeric format");
   for (int i = 0; i < numeric.digitCount; ++i)
      if (numeric.digit(i) >= 10000) refuseBinaryNumeric(makeSqlstate("22P03"), "invalid digit in Postgres binary numeric format");
   return numeric;
}

data128_t NumericRuntime::inputPGBinaryNumeric(StringAllocator&, const Type& type, RuntimeString input) {
   const auto* bytes = reinterpret_cast<const unsigned char*>(input.data());
   // NaN is refused as unsupported whatever else its bytes say.
   if (input.length() >= 8 && readField(bytes, 4) == 0xC000) refuseBinaryNumeric(makeSqlstate("0A000"), "NaN numerics are not supported.");
   const PGBinaryNumeric numeric = checkPGBinaryNumeric(bytes, input.length());
   const int ndigits = numeric.digitCount;
   const uint16_t sign = numeric.sign;
   const unsigned dscale = static_cast<unsigned>(numeric.displayScale);
   unsigned scale = type.getSecondModifier();
   // The infinities are no number of this type.
   if (sign != 0 && sign != 0x4000) refuseBinaryNumeric(makeSqlstate("22P03"), "invalid sign in Postgres binary numeric format");
   if (ndigits == 0) return data128_t{0, 0};
   // The first digit is worth 10^e in the scaled value; digits below the scale's last place must be zero.
   // A value of fewer decimal places than the type's scale is read exactly (a driver sends 3 as 3, not
   // as 3.00); one whose places beyond the scale are not all zero would have to be cut.
   auto refuseBelowTheScale = [dscale, scale]() {
      if (dscale > scale) refuseBinaryNumeric(makeSqlstate("0A000"), "Norda cannot handle truncation when reading numerics.");
      refuseBinaryNumeric(makeSqlstate("22P03"), "invalid digit in Postgres binary numeric format");
   };
   int e = 4 * numeric.weight + static_cast<int>(scale);
   unsigned first = numeric.digit(0);
   if (e >= 18 || (e == 17 && first >= 10) || (e == 16 && first >= 100) || (e == 15 && first >= 1000))
      refuseBinaryNumeric(makeSqlstate("0A000"), "Variable-length numerics are not supported.");
   __int128 magnitude = 0;
   for (int i = 0; i < ndigits; ++i) {
      unsigned digit = numeric.digit(i);
      int exponent = e - 4 * i;
      if (exponent >= 0) {
         magnitude += static_cast<__int128>(digit) * powersOfTen[exponent];
      } else if (exponent > -4) {
         if (digit % powersOfTen[-exponent] != 0) refuseBelowTheScale();
         magnitude += digit / powersOfTen[-exponent];
      } else if (digit != 0) {
         refuseBelowTheScale();
      }
   }
   unsigned precision = type.getFirstModifier() ? type.getFirstModifier() : 18;
   if (magnitude >= powersOfTen[precision > 18 ? 18 : precision]) RuntimeException::throwOverflow();
   int64_t value = static_cast<int64_t>(sign == 0x4000 ? -magnitude : magnitude);
   return data128_t{static_cast<uint64_t>(value), 0};
}

data128_t NumericRuntime::inputPGBinaryDouble(StringAllocator&, const Type&, RuntimeString input) {
   double value = input.length() == 4 ? static_cast<double>(std::bit_cast<float>(static_cast<uint32_t>(readBigEndianInput(input, 4))))
                                      : std::bit_cast<double>(readBigEndianInput(input, 8));
   return data128_t{std::bit_cast<uint64_t>(value), 0};
}

int NumericRuntime::compareDouble(double left, double right) {
   bool leftNaN = left != left, rightNaN = right != right;
   if (leftNaN || rightNaN) return leftNaN == rightNaN ? 0 : (leftNaN ? 1 : -1);
   return left < right ? -1 : (left > right ? 1 : 0);
}

uint64_t NumericRuntime::fold64Double(double value) {
   constexpr uint64_t zeroImage = 0x7FF0000000000001;
   constexpr uint64_t magnitudeMask = 0x7FFFFFFFFFFFFFFF;
   if (value != value) return ~uint64_t{0};
   if (value == std::numeric_limits<double>::infinity()) return ~uint64_t{0} - 1;
   if (value == -std::numeric_limits<double>::infinity()) return 1;
   uint64_t bits;
   std::memcpy(&bits, &value, 8);
   uint64_t magnitude = bits & magnitudeMask;
   return (bits >> 63) ? zeroImage - magnitude : zeroImage + magnitude;
}

}
