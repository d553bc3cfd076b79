// sprintf's formatting of script values: text cut to its precision, integers in decimal, hex or octal
// with a minimum digit count, doubles fixed, scientific or shortest; then signs, padding to the width
// (right, left or centred; zeros after the sign for numbers), counted in characters.
#include "rts/runtime/ScriptFormatting.hpp"

#include "rts/runtime/RuntimeStringBuilder.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace norda {

namespace {

// Characters of UTF-8 text: bytes that do not continue a sequence.
size_t characterCount(std::string_view text) {
   size_t count = 0;
   // Continuation bytes have the form 10xxxxxx, so the two bytes of "é" (C3 A9) count once.
   for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
   return count;
}

// The bytes of the first count characters.
size_t prefixBytes(std::string_view text, size_t count) {
   size_t i = 0;
   for (size_t seen = 0; i < text.size(); ++i) {
      if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
         // Stops at the first byte of the character after the last kept one, so a sequence is
         // never split: for "aéb" and count 2 the result is 3. Shorter text runs to its end and is
         // kept whole.
         if (seen == count) break;
         ++seen;
      }
   }
   return i;
}

// Spaces around text up to width characters, by the alignment flags.
std::string pad(std::string text, uint32_t width, uint32_t flags) {
   const size_t length = characterCount(text);
   // Covers a width of 0 and keeps the unsigned subtraction below from wrapping.
   if (width <= length) return text;
   const size_t fill = width - length;
   if (flags & SprintfAlignLeft) return text + std::string(fill, ' ');
   // An odd space goes to the right: a fill of 5 puts 2 before and 3 after. Left alignment wins
   // when both flags are set.
   if (flags & SprintfAlignCenter) return std::string(fill / 2, ' ') + text + std::string(fill - fill / 2, ' ');
   return std::string(fill, ' ') + text;
}

// A number's sign and digits padded to the width; zero padding goes between them.
std::string padNumber(std::string sign, std::string digits, uint32_t width, uint32_t flags, bool zerosAllowed) {
   // Byte sizes serve as character counts because sign and digits are ASCII. Sign "-", digits "42"
   // and width 6 give "-00042", after which pad has nothing to add. Either alignment flag turns
   // zero padding off.
   if (zerosAllowed && (flags & SprintfZeroPad) && !(flags & (SprintfAlignLeft | SprintfAlignCenter)) && sign.size() + digits.size() < width)
      digits.insert(0, width - sign.size() - digits.size(), '0');
   return pad(sign + digits, width, flags);
}

// Plus takes precedence over space when both flags are set.
std::string signOf(bool negative, uint32_t flags) {
   if (negative) return "-";
   if (flags & SprintfShowPlus) return "+";
   if (flags & SprintfShowSpace) return " ";
   return "";
}

// The low 16 bits are the width, the high 16 the precision: 0x0003000A is width 10, precision 3.
// The cast to unsigned comes before the shift so that a precision of 0x8000 or more is not
// sign-extended.
uint32_t widthOf(int32_t size) { return static_cast<uint32_t>(size) & sprintfFieldLimit; }
uint32_t precisionOf(int32_t size) { return static_cast<uint32_t>(size) >> 16; }

RuntimeString append(StringAllocator& allocator, RuntimeString accumulated, const std::string& piece) {
   // Widened before adding, so the sum cannot wrap at 32 bits.
   RuntimeStringBuilder builder(allocator, uint64_t{accumulated.length()} + piece.size(), false);
   std::memcpy(builder.data(), accumulated.data(), accumulated.length());
   std::memcpy(builder.data() + accumulated.length(), piece.data(), piece.size());
   return builder.finish();
}

// Takes no precision, so the word is never cut short.
std::string formatNull(uint32_t width, uint32_t flags) { return pad("NULL", width, flags); }

}

std::string ScriptFormatting::formatText(std::string_view text, uint32_t width, uint32_t precision, uint32_t flags) {
   // Cuts before padding: "héllo" with precision 2 and width 5 gives three spaces and "hé".
   if (flags & SprintfHasPrecision) text = text.substr(0, prefixBytes(text, precision));
   return pad(std::string(text), width, flags);
}

std::string ScriptFormatting::formatInteger(int64_t value, uint32_t width, uint32_t precision, uint32_t flags) {
   // As text, the precision cuts characters instead of setting a digit count: 12345 with precision
   // 2 gives "12".
   if (flags & SprintfAsText) return formatText(std::to_string(value), width, precision, flags);
   if (flags & (SprintfScientific | SprintfFixed)) return formatDouble(static_cast<double>(value), width, precision, flags);
   char buffer[32];
   std::string sign;
   char* end;
   // No sign is set here, so the plus and space flags have no effect and -1 in hex is sixteen f's.
   // The longest result, 22 octal digits, fits the buffer.
   if (flags & (SprintfHex | SprintfOctal)) {
      // The bits of the value, as C's unsigned conversions show them.
      end = std::to_chars(buffer, buffer + sizeof buffer, static_cast<uint64_t>(value), (flags & SprintfHex) ? 16 : 8).ptr;
      if (flags & SprintfUppercase)
         for (char* c = buffer; c != end; ++c)
            if (*c >= 'a' && *c <= 'f') *c = static_cast<char>(*c - 'a' + 'A');
   } else {
      sign = signOf(value < 0, flags);
      // Negates in unsigned arithmetic because the smallest int64_t has no positive counterpart;
      // its magnitude comes out as 9223372036854775808.
      const uint64_t magnitude = value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
      end = std::to_chars(buffer, buffer + sizeof buffer, magnitude).ptr;
   }
   std::string digits(buffer, end);
   // A precision is the least number of digits.
   if ((flags & SprintfHasPrecision) && digits.size() < precision) digits.insert(0, precision - digits.size(), '0');
   // A precision switches zero padding off, as in C: 42 with precision 5 and width 8 gives three
   // spaces and "00042".
   return padNumber(sign, digits, width, flags, !(flags & SprintfHasPrecision));
}

std::string ScriptFormatting::formatDouble(double value, uint32_t width, uint32_t precision, uint32_t flags) {
   if (flags & (SprintfHex | SprintfOctal)) {
      // Hex and octal show the integer part.
      const bool fits = std::isfinite(value) && std::fabs(value) < 9.2e18;
      // The cast truncates toward zero and would be undefined outside int64_t's range, so NaN,
      // infinities and magnitudes from 9.2e18 show as 0. The precision flag is dropped because it
      // would otherwise become a minimum digit count.
      return formatInteger(fits ? static_cast<int64_t>(value) : 0, width, precision, flags & ~SprintfHasPrecision);
   }
   // NaN carries no sign, and like Infinity below it goes through pad, so the zero flag cannot put
   // zeros before a word.
   if (std::isnan(value)) return pad("NaN", width, flags);
   // signbit also sees negative zero, which a comparison with 0 would miss, so -0.0 keeps its
   // minus.
   std::string sign = signOf(std::signbit(value), flags);
   const double magnitude = std::fabs(value);
   if (std::isinf(value)) return pad(sign + "Infinity", width, flags);
   std::string digits;
   // Formats value, not magnitude: the minus comes from to_chars and the sign flags do not apply.
   // The precision cuts characters, so 3.14159 with precision 4 gives "3.14".
   if (flags & SprintfAsText) {
      char buffer[64];
      char* end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
      return formatText(std::string_view(buffer, static_cast<size_t>(end - buffer)), width, precision, flags);
   }
   if (flags & (SprintfFixed | SprintfScientific) || (flags & SprintfHasPrecision)) {
      // The default of 6 serves only fixed and scientific; with neither flag this branch is
      // reached only when a precision is given, and 'g' then reads it as significant digits.
      const int digitsAfter = static_cast<int>((flags & SprintfHasPrecision) ? precision : 6);
      const char conversion = (flags & SprintfFixed) ? 'f' : (flags & SprintfScientific) ? 'e' : 'g';
      // The star takes the precision from the argument list, so fixed with precision 2 runs "%.*f"
      // and turns 3.14159 into "3.14".
      const char format[] = {'%', '.', '*', static_cast<char>((flags & SprintfUppercase) ? conversion - 'a' + 'A' : conversion), 0};
      // The first call only measures. The extra byte makes room for the terminator the second call
      // writes, and the last resize drops it.
      const int length = std::snprintf(nullptr, 0, format, digitsAfter, magnitude);
      digits.resize(static_cast<size_t>(length) + 1);
      std::snprintf(digits.data(), digits.size(), format, digitsAfter, magnitude);
      digits.resize(static_cast<size_t>(length));
   } else {
      // Without a precision, the shortest digits that read back as the value.
      char buffer[64];
      char* end = std::to_chars(buffer, buffer + sizeof buffer, magnitude).ptr;
      digits.assign(buffer, end);
      if (flags & SprintfUppercase)
         for (char& c : digits)
            if (c == 'e') c = 'E';
   }
   // Unlike integers, doubles keep zero padding with a precision: -3.14 at precision 2 and width 8
   // gives "-0003.14".
   return padNumber(sign, digits, width, flags, true);
}

RuntimeString ScriptFormatting::appendText(StringAllocator& allocator, RuntimeString accumulated, RuntimeString value, int32_t size,
   int32_t flags, bool isNull) {
   const uint32_t bits = static_cast<uint32_t>(flags);
   // Tested first, so value is not read for a NULL.
   if (isNull) return append(allocator, accumulated, formatNull(widthOf(size), bits));
   return append(allocator, accumulated, formatText(std::string_view(value.data(), value.length()), widthOf(size), precisionOf(size), bits));
}

RuntimeString ScriptFormatting::appendInteger(StringAllocator& allocator, RuntimeString accumulated, RuntimeString value, int32_t size,
   int32_t flags, bool isNull) {
   const uint32_t bits = static_cast<uint32_t>(flags);
   if (isNull) return append(allocator, accumulated, formatNull(widthOf(size), bits));
   return append(allocator, accumulated, formatInteger(static_cast<int64_t>(value.words[0]), widthOf(size), precisionOf(size), bits));
}

RuntimeString ScriptFormatting::appendDouble(StringAllocator& allocator, RuntimeString accumulated, RuntimeString value, int32_t size,
   int32_t flags, bool isNull) {
   const uint32_t bits = static_cast<uint32_t>(flags);
   if (isNull) return append(allocator, accumulated, formatNull(widthOf(size), bits));
   double number;
   // Copies the bits; a cast would convert the word's integer value instead.
   std::memcpy(&number, &value.words[0], sizeof number);
   return append(allocator, accumulated, formatDouble(number, widthOf(size), precisionOf(size), bits));
}

RuntimeString ScriptFormatting::cut(StringAllocator& allocator, RuntimeString value, int32_t maxLength) {
   // For an inline string this points into the parameter itself, so it is valid only within this
   // call.
   const std::string_view text(value.data(), value.length());
   // A negative limit counts as 0 and would otherwise become a huge size_t.
   const size_t keep = prefixBytes(text, static_cast<size_t>(maxLength < 0 ? 0 : maxLength));
   // Nothing was cut, so the same string is returned without allocating.
   if (keep == text.size()) return value;
   RuntimeStringBuilder builder(allocator, keep, false);
   std::memcpy(builder.data(), text.data(), keep);
   return builder.finish();
}

}
