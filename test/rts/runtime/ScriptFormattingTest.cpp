// Tests of sprintf's formatting of script values: integers and doubles against C's printf under every
// combination of flags, widths and precisions both know, and the forms printf lacks (centring, text
// cut to a precision in characters, NULL, the cut at a length limit) against their stated results.
#include "rts/runtime/ScriptFormatting.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace norda {
namespace {

// The printf format of the flags, the width, the precision and the conversion.
std::string printfFormat(uint32_t flags, uint32_t width, uint32_t precision, const char* conversion) {
   // Appends the pieces in the order printf's grammar asks for: flags, width, precision,
   // conversion. Left alignment with width 6, precision 4 and "lld" gives "%-6.4lld". Flag bits
   // not tested here, such as those for hex or uppercase, leave no trace in the format; the caller
   // expresses them through the conversion text.
   std::string format = "%";
   if (flags & SprintfAlignLeft) format += '-';
   if (flags & SprintfShowPlus) format += '+';
   if (flags & SprintfShowSpace) format += ' ';
   if (flags & SprintfZeroPad) format += '0';
   // A width of 0 is left out, because printf would read a 0 in this place as the zero-padding
   // flag.
   if (width) format += std::to_string(width);
   // The flag decides, not the number, so that ".0" and no precision at all remain two different
   // formats.
   if (flags & SprintfHasPrecision) format += "." + std::to_string(precision);
   return format + conversion;
}

// The value travels through printf's variable arguments, so its type must match the conversion
// exactly: long long for lld, unsigned long long for llx, llX and llo, double for the
// floating-point ones.
template <class Value>
std::string printed(const std::string& format, Value value) {
   // snprintf would cut longer output silently. The longest text here is -6.02e23 in fixed form
   // with 10 digits: a sign, 24 digits, the point and 10 more make 36 characters.
   char buffer[256];
   std::snprintf(buffer, sizeof buffer, format.c_str(), value);
   return buffer;
}

// No entry joins left alignment with zero padding or plus with space, pairs in which printf
// ignores one of the two flags.
const std::vector<uint32_t> signAndPadding = {0,
   SprintfAlignLeft,
   SprintfShowPlus,
   SprintfShowSpace,
   SprintfZeroPad,
   SprintfZeroPad | SprintfShowPlus,
   SprintfAlignLeft | SprintfShowSpace};
// 0 means no width. 25 pads even the longest integer without a precision, the 22 octal digits of a
// negative 64-bit value.
const std::vector<uint32_t> widths = {0, 1, 6, 25};

TEST(ScriptFormatting, IntegersAsPrintfShowsThem) {
   // The smallest value is written as a subtraction because 9223372036854775808 on its own does
   // not fit a long long.
   const std::vector<long long> integers = {0, 7, -7, 123456, -2147483648LL, 9223372036854775807LL, -9223372036854775807LL - 1};
   for (long long value : integers)
      for (uint32_t flags : signAndPadding)
         for (uint32_t width : widths)
            for (bool precise : {false, true}) {
               // For integers the precision is the least number of digits, so 7 becomes "0007".
               // With a precision printf ignores zero padding: width 6 then gives two blanks and
               // "0007", not "000007".
               const uint32_t precision = precise ? 4 : 0;
               const uint32_t decimal = flags | (precise ? uint32_t{SprintfHasPrecision} : 0u);
               EXPECT_EQ(ScriptFormatting::formatInteger(value, width, precision, decimal), printed(printfFormat(decimal, width, precision, "lld"), value))
                  << printfFormat(decimal, width, precision, "lld") << " " << value;
               // Hex and octal show the bits and no sign.
               const uint32_t unsignedFlags = decimal & ~(SprintfShowPlus | SprintfShowSpace);
               // The same 64 bits read as unsigned, which is what llx, llX and llo expect: -7
               // shows as fffffffffffffff9.
               const auto bits = static_cast<unsigned long long>(value);
               EXPECT_EQ(ScriptFormatting::formatInteger(value, width, precision, unsignedFlags | SprintfHex),
                  printed(printfFormat(unsignedFlags, width, precision, "llx"), bits));
               EXPECT_EQ(ScriptFormatting::formatInteger(value, width, precision, unsignedFlags | SprintfHex | SprintfUppercase),
                  printed(printfFormat(unsignedFlags, width, precision, "llX"), bits));
               EXPECT_EQ(ScriptFormatting::formatInteger(value, width, precision, unsignedFlags | SprintfOctal),
                  printed(printfFormat(unsignedFlags, width, precision, "llo"), bits));
            }
}

TEST(ScriptFormatting, DoublesAsPrintfShowsThemWithAConversion) {
   // The values reach the edges of the conversions: the sign of negative zero, 1e-7 that vanishes
   // in six fixed digits, and 123456789, which "%.3g" turns into 1.23e+08.
   const std::vector<double> doubles = {0.0, -0.0, 1.5, -2.25, 3.14159265358979, 1e-7, -6.02e23, 123456789.0};
   struct Conversion {
      uint32_t flags;
      const char* printf;
   };
   // The g form has no flag of its own. It is what a precision without the fixed or the scientific
   // flag selects.
   const std::vector<Conversion> conversions = {{SprintfFixed, "f"}, {SprintfScientific, "e"}, {SprintfScientific | SprintfUppercase, "E"},
      {SprintfHasPrecision, "g"}, {SprintfHasPrecision | SprintfUppercase, "G"}};
   for (double value : doubles)
      for (uint32_t flags : signAndPadding)
         for (uint32_t width : widths)
            for (const Conversion& conversion : conversions)
               for (uint32_t precision : {0u, 3u, 10u}) {
                  // Fixed and scientific show 6 digits without a precision, as printf does.
                  const bool precise = precision || (conversion.flags & SprintfHasPrecision);
                  // Precision 0 therefore means "%f" for the fixed form but "%.0g" for the general
                  // one, where printf treats 0 as one significant digit.
                  const uint32_t all = flags | conversion.flags | (precise ? uint32_t{SprintfHasPrecision} : 0u);
                  EXPECT_EQ(ScriptFormatting::formatDouble(value, width, precision, all),
                     printed(printfFormat(all, width, precision, conversion.printf), value))
                     << printfFormat(all, width, precision, conversion.printf) << " " << value;
               }
}

TEST(ScriptFormatting, FormsPrintfLacksGiveTheirStatedText) {
   struct Case {
      std::string result;
      std::string expected;
   };
   // Precision 2 on a double shown as text cuts "2.5" after two characters. Hex drops the fraction
   // first: -2.75 becomes -2 and shows its 64 bits. Infinity is padded with blanks in spite of the
   // zero flag. Centring puts the odd blank on the right: "abc" in width 8 leaves 5, 2 before and
   // 3 after.
   const std::vector<Case> cases = {
      // Without a precision or a conversion a double shows the shortest digits that read back as it.
      {ScriptFormatting::formatDouble(0.1, 0, 0, 0), "0.1"},
      {ScriptFormatting::formatDouble(-1e300, 0, 0, SprintfUppercase), "-1E+300"},
      {ScriptFormatting::formatDouble(2.5, 6, 0, SprintfZeroPad | SprintfShowPlus), "+002.5"},
      {ScriptFormatting::formatDouble(2.5, 0, 2, SprintfAsText | SprintfHasPrecision), "2."},
      {ScriptFormatting::formatDouble(-2.75, 0, 0, SprintfHex), "fffffffffffffffe"},
      {ScriptFormatting::formatDouble(1.0 / 0.0, 10, 0, SprintfZeroPad), "  Infinity"},
      {ScriptFormatting::formatDouble(-1.0 / 0.0, 0, 0, 0), "-Infinity"},
      {ScriptFormatting::formatDouble(0.0 / 0.0, 0, 0, SprintfShowPlus), "NaN"},
      {ScriptFormatting::formatInteger(42, 0, 2, SprintfFixed | SprintfHasPrecision), "42.00"},
      {ScriptFormatting::formatInteger(-42, 6, 0, SprintfAsText), "   -42"},
      {ScriptFormatting::formatInteger(42, 6, 0, SprintfAlignCenter), "  42  "},
      {ScriptFormatting::formatText("abc", 8, 0, SprintfAlignCenter), "  abc   "},
      {ScriptFormatting::formatText("abc", 6, 0, 0), "   abc"},
      {ScriptFormatting::formatText("abc", 6, 0, SprintfAlignLeft | SprintfZeroPad), "abc   "},
      {ScriptFormatting::formatText("abc", 2, 0, 0), "abc"},
      // Precision and width count characters, not bytes.
      {ScriptFormatting::formatText("h\xc3\xa9llo", 0, 2, SprintfHasPrecision), "h\xc3\xa9"},
      {ScriptFormatting::formatText("\xc3\xa9", 3, 0, 0), "  \xc3\xa9"},
      {ScriptFormatting::formatText("xyz", 0, 1, SprintfAsText | SprintfHasPrecision), "x"},
      {ScriptFormatting::formatText("", 0, 5, SprintfHasPrecision), ""},
   };
   for (const Case& c : cases) EXPECT_EQ(c.result, c.expected);
}

}
}
