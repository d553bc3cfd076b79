// The script language's sprintf at run time: each piece of a pattern appended to a script string, laid out in
// its field (fill, alignment, width, precision) and cut at the statement's overall limit. Positions, limits,
// widths and precisions count UTF-8 characters.
#include "rts/runtime/common/RuntimeFunctions.hpp"

#include "rts/runtime/datetime/BoolDateRuntime.hpp"
#include "rts/runtime/datetime/DateTimeIO.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/script/ScriptString.hpp"
#include "rts/runtime/script/SprintfFlags.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace norda {

namespace {

// Turns the values of a sprintf pattern into text and appends them to a script string. Most entry
// points build their bytes in a local buffer or point at the value's own, wrap them in a Field and
// pass it to writeField, which does the layout and the cutting; types with an output function get
// there through writeOutput. Literal pattern text skips the layout and obeys the limit alone. Each
// call returns the position after its piece, which is the starting position for the next one, and
// a limit of 0 means no limit.
uint32_t characterCount(const char* data, uint32_t length) {
   uint32_t count = 0;
   // UTF-8 continuation bytes look like 10xxxxxx and are skipped, so the two bytes C3 A9 count as
   // one character.
   for (uint32_t i = 0; i < length; ++i) count += (static_cast<unsigned char>(data[i]) & 0xC0) != 0x80;
   return count;
}

// The bytes of the first count characters of a text of characters characters: plain bytes when every character
// is one byte.
uint32_t prefixBytes(const char* data, uint32_t length, uint32_t characters, uint64_t count) {
   if (count >= characters) return length;
   if (characters == length) return static_cast<uint32_t>(count);
   uint32_t i = 0;
   // Stops at the first byte of the character after the last wanted one, so no character is split.
   // For a text of 1, 2 and 1 bytes and a count of 2, the loop ends at i = 3.
   for (uint64_t seen = 0; i < length; ++i) {
      if ((static_cast<unsigned char>(data[i]) & 0xC0) != 0x80) {
         if (seen == count) break;
         ++seen;
      }
   }
   return i;
}

// One piece's text: its bytes and characters, then count times an extra character (the zeros of a precision).
struct Field {
   const char* data;
   uint32_t length;
   // Must be the true count for data and length, because prefixBytes treats equal numbers as proof
   // of one-byte characters.
   uint32_t characters;
   char extra = '0';
   uint32_t extraCount = 0;
};

// Works in three steps: the precision shortens the text, the width yields the fill, and the
// remaining room cuts whatever is appended, from left to right.
uint32_t writeField(QueryResources& resources, ScriptString& out, Field field, uint32_t position, uint32_t limit, uint32_t width,
                    uint32_t precision, uint32_t flags) {
   uint32_t characters = field.characters, extraCount = field.extraCount, length = field.length;
   // Without SprintfAsText the precision is ignored here; integers and numerics have already
   // turned it into fraction digits.
   if ((flags & SprintfHasPrecision) && (flags & SprintfAsText)) {
      // The extra characters give way before the text does: 3 characters and 4 extras at precision
      // 5 keep 2 extras, while 8 characters at precision 5 keep none.
      if (uint64_t{characters} + extraCount > precision) extraCount = precision < characters ? 0 : precision - characters;
      if (precision < characters) {
         length = prefixBytes(field.data, length, characters, precision);
         characters = precision;
      }
   }
   // Summed in 64 bits, since a large precision can bring in nearly 2^32 zeros on top of the text.
   const uint64_t content = uint64_t{characters} + extraCount;
   const uint64_t fill = (flags & SprintfHasWidth) && width > content ? width - content : 0;
   // Left and centre together cancel each other, and the field is then right-aligned, as it is
   // with neither flag.
   const bool left = (flags & SprintfAlignLeft) && !(flags & SprintfAlignCenter);
   const bool centre = (flags & SprintfAlignCenter) && !(flags & SprintfAlignLeft);
   // An odd fill leaves the larger part behind the text: width 10 and content 7 give 1 before and
   // 2 after.
   const uint64_t before = left ? 0 : centre ? fill / 2 : fill;
   const char fillCharacter = (flags & SprintfZeroPad) ? '0' : ' ';
   // The test against the limit comes before the subtraction, which would otherwise wrap around
   // for a position beyond it.
   uint64_t room = limit ? (position >= limit ? 0 : limit - position) : std::numeric_limits<uint64_t>::max();
   // The width is a maximum as well as a minimum: NULL in a field of width 3 becomes NUL.
   if (flags & SprintfHasWidth) room = std::min<uint64_t>(room, width);

   uint64_t appended = 0;
   // Hands out the room piece by piece. Since taken is at most room - appended, that difference
   // cannot wrap, and once the room is used up the later pieces get 0 and are skipped.
   const auto take = [&](uint64_t wanted) {
      const uint64_t taken = std::min(wanted, room - appended);
      appended += taken;
      return static_cast<uint32_t>(taken);
   };
   if (const uint32_t count = take(before)) out.appendCharacters(resources, fillCharacter, count);
   // Counts characters, not bytes, so the cut has to be turned back into a byte length; length and
   // characters were shortened together above and still agree.
   if (const uint32_t count = take(characters))
      out.append(resources, RuntimeString::view(field.data, prefixBytes(field.data, length, characters, count)));
   if (const uint32_t count = take(extraCount)) out.appendCharacters(resources, field.extra, count);
   if (const uint32_t count = take(fill - before)) out.appendCharacters(resources, fillCharacter, count);
   return static_cast<uint32_t>(position + appended);
}

// A field of bytes that are one character each.
Field byteField(const char* data, uint32_t length, uint32_t extraCount = 0) { return Field{data, length, length, '0', extraCount}; }

// The sign a number's text starts with: minus, else plus or blank as the flags ask, none when they ask for both.
char* writeSign(char* cursor, bool negative, uint32_t flags) {
   if (negative)
      *cursor++ = '-';
   else if ((flags & SprintfShowPlus) && !(flags & SprintfShowSpace))
      *cursor++ = '+';
   else if ((flags & SprintfShowSpace) && !(flags & SprintfShowPlus))
      *cursor++ = ' ';
   // No terminator is written; callers get the length from the distance between the returned
   // cursor and their buffer.
   return cursor;
}

// The digits of magnitude in the base, most significant first; at least one.
char* writeDigits(char* cursor, uint64_t magnitude, uint32_t base, bool upperCase) {
   const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
   // Digits come out lowest first and are then copied backwards. 64 places would hold a 64-bit
   // value even in base 2, and base 8 needs at most 22.
   char reversed[64];
   uint32_t count = 0;
   // The body runs once even for 0, which gives the single digit 0.
   do {
      reversed[count++] = digits[magnitude % base];
      magnitude /= base;
   } while (magnitude);
   while (count) *cursor++ = reversed[--count];
   return cursor;
}

// The sink of an output function: the bytes land in a local buffer, which the texts of doubles, dates, times,
// timestamps and intervals fit.
struct LocalText {
   char bytes[100];
   uint32_t length = 0;

   // Called without a destination, it returns the start of the buffer. Otherwise it appends at
   // length, wherever destination points, and returns destination advanced by the bytes kept.
   static char* write(StringAllocator*, void* context, char* destination, const char* data, uint64_t count) {
      auto& text = *static_cast<LocalText*>(context);
      if (!destination) return text.bytes;
      // Bytes beyond the buffer are dropped, so length never passes 100 and the subtraction cannot
      // wrap.
      const uint64_t kept = std::min<uint64_t>(count, sizeof text.bytes - text.length);
      std::memcpy(text.bytes + text.length, data, kept);
      text.length += static_cast<uint32_t>(kept);
      return destination + kept;
   }
};

// The value travels as one 64-bit word whose meaning depends on the output function: the bits of a
// double, a widened date, or the address of an interval.
uint32_t writeOutput(QueryResources& resources, OutputFunction output, TypeTag tag, uint64_t value, ScriptString& out, uint32_t position,
                     uint32_t limit, uint32_t width, uint32_t precision, uint32_t flags) {
   LocalText text;
   output(&resources.stringAllocator, &LocalText::write, &text, Type(tag, false), value);
   return writeField(resources, out, byteField(text.bytes, text.length), position, limit, width, precision, flags);
}

// Hex and octal together cancel each other and give decimal.
uint32_t baseOf(uint32_t flags) {
   const bool hex = flags & SprintfHex, octal = flags & SprintfOctal;
   return hex && !octal ? 16 : octal && !hex ? 8 : 10;
}

}

// The word is laid out like any other value, so a width of 6 puts two fill characters before it by
// default.
uint32_t RuntimeFunctions::sprintfNull(QueryResources& resources, ScriptString& out, uint32_t position, uint32_t limit, uint32_t width,
                                       uint32_t precision, uint32_t flags) {
   return writeField(resources, out, byteField("NULL", 4), position, limit, width, precision, flags);
}

// The caller supplies the character count, so text that fits is appended without being scanned.
uint32_t RuntimeFunctions::sprintfText(QueryResources& resources, RuntimeString text, uint32_t characters, ScriptString& out, uint32_t position,
                                       uint32_t limit) {
   // Keeps limit - position below from wrapping around.
   if (limit && position >= limit) return position;
   if (!limit || characters <= limit - position) {
      out.append(resources, text);
      return position + characters;
   }
   // With limit 10, position 8 and 5 characters, the first 2 are kept and the position becomes 10.
   const uint32_t kept = prefixBytes(text.data(), text.length(), characters, limit - position);
   out.append(resources, RuntimeString::view(text.data(), kept));
   return limit;
}

uint32_t RuntimeFunctions::sprintfInteger(QueryResources& resources, int32_t value, ScriptString& out, uint32_t position, uint32_t limit,
                                          uint32_t width, uint32_t precision, uint32_t flags) {
   char text[48];
   char* end = writeSign(text, value < 0, flags);
   // Widened before the negation, so the smallest int32_t gives 2147483648 without signed
   // overflow. Hex and octal therefore show a sign and a magnitude: -255 becomes -ff, not two's
   // complement.
   const uint64_t magnitude = value < 0 ? uint64_t{0} - static_cast<uint64_t>(int64_t{value}) : static_cast<uint64_t>(value);
   end = writeDigits(end, magnitude, baseOf(flags), flags & SprintfUppercase);
   // A precision shows a point and that many zeros after the digits.
   uint32_t zeros = 0;
   if ((flags & SprintfHasPrecision) && precision) {
      *end++ = '.';
      // Passed as a count instead of being written to text, so the buffer need not grow with the
      // precision. The value 5 at precision 2 becomes 5.00.
      zeros = precision;
   }
   return writeField(resources, out, byteField(text, static_cast<uint32_t>(end - text), zeros), position, limit, width, precision, flags);
}

// The value is unscaledValue / 10^scale, and the digits are split by position without any
// floating-point arithmetic.
uint32_t RuntimeFunctions::sprintfNumeric(QueryResources& resources, int64_t unscaledValue, uint32_t, uint32_t scale, ScriptString& out,
                                          uint32_t position, uint32_t limit, uint32_t width, uint32_t precision, uint32_t flags) {
   char digits[24];
   // Negated as unsigned, so that the smallest int64_t yields 2^63, whose 19 digits fit the
   // buffer.
   const uint64_t magnitude = unscaledValue < 0 ? uint64_t{0} - static_cast<uint64_t>(unscaledValue) : static_cast<uint64_t>(unscaledValue);
   const auto digitCount = static_cast<uint32_t>(writeDigits(digits, magnitude, 10, false) - digits);
   // At least one digit before the point: zeros on the left as the scale needs them.
   const uint32_t leading = scale + 1 > digitCount ? scale + 1 - digitCount : 0;
   const uint32_t total = digitCount + leading;
   uint32_t fraction = scale, zeros = 0;
   bool point = scale > 0;
   if (flags & SprintfHasPrecision) {
      // Surplus fraction digits are cut, not rounded: 1999 at scale 3 and precision 2 gives 1.99.
      // Precision 0 drops the point too.
      if (precision < scale) {
         fraction = precision;
         point = precision > 0;
      } else if (precision > scale) {
         zeros = precision - scale;
         point = true;
      }
   }
   // The sign, the zeros and digits before the point, the point, and the fraction's digits.
   char text[64 + 24];
   char* end = writeSign(text, unscaledValue < 0, flags);
   // The index runs over the leading zeros and the digits as one sequence; the fraction loop
   // continues in it where this one stops.
   for (uint32_t i = 0; i < total - scale; ++i) *end++ = i < leading ? '0' : digits[i - leading];
   if (point) *end++ = '.';
   for (uint32_t i = total - scale; i < total - scale + fraction; ++i) *end++ = i < leading ? '0' : digits[i - leading];
   return writeField(resources, out, byteField(text, static_cast<uint32_t>(end - text), zeros), position, limit, width, precision, flags);
}

uint32_t RuntimeFunctions::sprintfDouble(QueryResources& resources, double value, ScriptString& out, uint32_t position, uint32_t limit,
                                         uint32_t width, uint32_t precision, uint32_t flags) {
   uint64_t bits;
   // Copies the bit pattern, where a cast would convert the number to an integer.
   std::memcpy(&bits, &value, sizeof bits);
   return writeOutput(resources, &NumericRuntime::outputDouble, TypeTag::Double, bits, out, position, limit, width, precision, flags);
}

uint32_t RuntimeFunctions::sprintfChar(QueryResources& resources, RuntimeString value, ScriptString& out, uint32_t position, uint32_t limit,
                                       uint32_t width, uint32_t precision, uint32_t flags) {
   const uint32_t length = value.length();
   // Trailing blanks are kept and count towards the width and the precision.
   return writeField(resources, out, Field{value.data(), length, characterCount(value.data(), length)}, position, limit, width, precision, flags);
}

uint32_t RuntimeFunctions::sprintfVarChar(QueryResources& resources, RuntimeString value, ScriptString& out, uint32_t position,
                                          uint32_t limit, uint32_t width, uint32_t precision, uint32_t flags) {
   // Trailing blanks go before the characters are counted, so the fill replaces them, and a text
   // of blanks alone becomes empty. Stepping back by bytes works because a blank's byte never
   // occurs inside a longer UTF-8 character.
   uint32_t length = value.length();
   while (length && value.data()[length - 1] == ' ') --length;
   return writeField(resources, out, Field{value.data(), length, characterCount(value.data(), length)}, position, limit, width, precision, flags);
}

uint32_t RuntimeFunctions::sprintfBytea(QueryResources& resources, RuntimeString value, ScriptString& out, uint32_t position, uint32_t limit,
                                        uint32_t width, uint32_t precision, uint32_t flags) {
   constexpr uint32_t shownBytes = 50;
   // Holds the prefix, two digits for each of the 50 bytes and three dots, 105 characters in all.
   // Exactly 50 bytes show no dots; 51 do.
   char text[2 + 2 * shownBytes + 3] = {'\\', 'x'};
   const char* digits = "0123456789abcdef";
   const uint32_t shown = std::min(value.length(), shownBytes);
   uint32_t length = 2;
   for (uint32_t i = 0; i < shown; ++i) {
      // Unsigned, since a negative char would give a negative index into digits.
      const auto byte = static_cast<unsigned char>(value.data()[i]);
      text[length++] = digits[byte >> 4];
      text[length++] = digits[byte & 15];
   }
   if (value.length() > shownBytes)
      for (int i = 0; i < 3; ++i) text[length++] = '.';
   return writeField(resources, out, byteField(text, length), position, limit, width, precision, flags);
}

uint32_t RuntimeFunctions::sprintfDate(QueryResources& resources, int32_t date, ScriptString& out, uint32_t position, uint32_t limit,
                                       uint32_t width, uint32_t precision, uint32_t flags) {
   // The cast through uint32_t leaves the upper half of the word zero, so a date of -1 arrives as
   // 0xFFFFFFFF.
   return writeOutput(resources, &BoolDateRuntime::outputDate, TypeTag::Date, static_cast<uint32_t>(date), out, position, limit, width, precision,
                      flags);
}

uint32_t RuntimeFunctions::sprintfTime(QueryResources& resources, int64_t time, ScriptString& out, uint32_t position, uint32_t limit,
                                       uint32_t width, uint32_t precision, uint32_t flags) {
   return writeOutput(resources, &DateTimeIO::outputTime, TypeTag::Time, static_cast<uint64_t>(time), out, position, limit, width, precision,
                      flags);
}

uint32_t RuntimeFunctions::sprintfTimestamp(QueryResources& resources, uint64_t timestamp, ScriptString& out, uint32_t position, uint32_t limit,
                                            uint32_t width, uint32_t precision, uint32_t flags) {
   return writeOutput(resources, &DateTimeIO::outputTimestamp, TypeTag::Timestamp, timestamp, out, position, limit, width, precision, flags);
}

uint32_t RuntimeFunctions::sprintfInterval(QueryResources& resources, data128_t interval, ScriptString& out, uint32_t position, uint32_t limit,
                                           uint32_t width, uint32_t precision, uint32_t flags) {
   // An interval's 128 bits do not fit the word, so its address is passed; the parameter lives
   // until writeOutput has returned.
   return writeOutput(resources, &DateTimeIO::outputInterval, TypeTag::Interval, reinterpret_cast<uint64_t>(&interval), out, position, limit,
                      width, precision, flags);
}

uint32_t RuntimeFunctions::sprintfBool(QueryResources& resources, bool value, ScriptString& out, uint32_t position, uint32_t limit,
                                       uint32_t width, uint32_t precision, uint32_t flags) {
   return writeField(resources, out, byteField(value ? "t" : "f", 1), position, limit, width, precision, flags);
}

}
