// The standard setting value interpreters: booleans, integers, doubles, strings, paths, sizes,
// percentages, durations and enumerations.
#include "infra/util/SettingInterpreter.hpp"

#include "infra/osdep/TextConversion.hpp"
#include "infra/util/EnumMapper.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "infra/util/LocalizedString.hpp"

#include <boost/filesystem/path.hpp>

#include <emmintrin.h>

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <system_error>
#include <cstring>
#include <limits>
#include <locale.h>
#include <string_view>

namespace norda {

namespace {

// First argument of the LocalizedStrings built here, apart from the one in interpretEnumName,
// which spells out another path.
constexpr const char* modulePath = "norda/infra/util/Setting";

// Compares character codes, so the process's locale has no influence and a negative char is
// harmless, unlike with std::isspace.
bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

LocalizedString message(const char* text) { return LocalizedString(modulePath, text); }

// Removes one pair of matching enclosing quotes (' or ").
std::string_view stripQuotes(std::string_view text) {
   // The size test keeps a lone quote from matching itself as front and back, where size() - 2
   // would wrap around. One layer goes: "'5s'" in double quotes becomes '5s' in single ones.
   if (text.size() >= 2 && (text.front() == '\'' || text.front() == '"') && text.back() == text.front())
      return text.substr(1, text.size() - 2);
   return text;
}

// The value of exactly 16 decimal digits, or false when one of them is not a digit.
bool readSixteenDigits(const char* digits, uint64_t& value) {
   // Reads 16 bytes unconditionally, so the caller must supply a full block; it need not be
   // aligned.
   __m128i chars = _mm_loadu_si128(reinterpret_cast<const __m128i*>(digits));
   // The byte subtraction wraps, so a character below '0' becomes a large unsigned value ('/'
   // gives 255) and the single upper bound test catches both sides.
   __m128i d = _mm_sub_epi8(chars, _mm_set1_epi8('0'));
   // Unsigned comparison d <= 9: max(d, 9) == 9.
   __m128i ok = _mm_cmpeq_epi8(_mm_max_epu8(d, _mm_set1_epi8(9)), _mm_set1_epi8(9));
   if (_mm_movemask_epi8(ok) != 0xFFFF) return false;
   // Pairs, quadruples and octets of digits, each step a multiply-add of neighbours.
   __m128i zero = _mm_setzero_si128();
   // The multiply-add works on 16-bit lanes, hence the widening with zero bytes first. The digits
   // 1 and 2 become 1 * 10 + 2 = 12.
   __m128i tensOnes = _mm_setr_epi16(10, 1, 10, 1, 10, 1, 10, 1);
   __m128i pairsLow = _mm_madd_epi16(_mm_unpacklo_epi8(d, zero), tensOnes);
   __m128i pairsHigh = _mm_madd_epi16(_mm_unpackhi_epi8(d, zero), tensOnes);
   // This pack saturates at 32767, which cannot distort the values: pairs reach at most 99, and
   // the quadruples packed below at most 9999.
   __m128i pairs = _mm_packs_epi32(pairsLow, pairsHigh);
   __m128i quads = _mm_madd_epi16(pairs, _mm_setr_epi16(100, 1, 100, 1, 100, 1, 100, 1));
   // Both halves receive the same four quadruples, so the two octets wanted end up in parts[0] and
   // parts[1]; the other two parts are duplicates.
   __m128i quads16 = _mm_packs_epi32(quads, quads);
   __m128i octets = _mm_madd_epi16(quads16, _mm_setr_epi16(10000, 1, 10000, 1, 10000, 1, 10000, 1));
   uint32_t parts[4];
   _mm_storeu_si128(reinterpret_cast<__m128i*>(parts), octets);
   // parts[0] holds the leading eight digits. The cast comes before the multiplication because the
   // product, up to nearly 10^16, does not fit 32 bits.
   value = static_cast<uint64_t>(parts[0]) * 100000000u + parts[1];
   return true;
}

// Decimal digits without sign, leading zeros skipped, at most 19 significant digits.
bool readDigits(std::string_view text, uint64_t& value) {
   // An empty text is no number, whereas "000" passes this test, loses its zeros below and yields
   // 0.
   if (text.empty()) return false;
   size_t start = 0;
   while (start < text.size() && text[start] == '0') ++start;
   std::string_view digits = text.substr(start);
   // Nineteen digits reach at most 10^19 - 1, which is below 2^64, so the accumulation below
   // cannot wrap. Leading zeros do not count towards the limit.
   if (digits.size() > 19) return false;
   uint64_t result = 0;
   if (digits.size() >= 6) {
      // The digits right-aligned in a block of 16, behind up to 3 read one by one.
      size_t head = digits.size() > 16 ? digits.size() - 16 : 0;
      for (size_t i = 0; i < head; ++i) {
         // In unsigned arithmetic a character below '0' wraps to a huge number, so one comparison
         // rejects everything that is not a digit.
         unsigned d = static_cast<unsigned char>(digits[i]) - '0';
         if (d > 9) return false;
         result = result * 10 + d;
      }
      char block[16];
      size_t tail = digits.size() - head;
      // Leading '0' characters leave the value unchanged: "123456" becomes "0000000000123456".
      std::memset(block, '0', 16 - tail);
      std::memcpy(block + 16 - tail, digits.data() + head, tail);
      uint64_t blockValue;
      if (!readSixteenDigits(block, blockValue)) return false;
      // For 1234567890123456789 the loop has read 123 and the block holds 4567890123456789, so
      // shifting by 16 decimal places joins them. With up to 16 digits, result is still 0 here.
      result = result * 10000000000000000ull + blockValue;
   } else {
      for (char c : digits) {
         unsigned d = static_cast<unsigned char>(c) - '0';
         if (d > 9) return false;
         result = result * 10 + d;
      }
   }
   value = result;
   return true;
}

// Converts the whole text or fails, leaving value untouched on failure. White space is not
// skipped, and unsigned types take no sign at all, since readDigits refuses '-' and '+'.
template <class T>
bool parseInteger(std::string_view text, T& value) {
   bool negative = false;
   if constexpr (std::is_signed_v<T>) {
      if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
         negative = text.front() == '-';
         text.remove_prefix(1);
      } else if (text.size() >= 2 && text.front() == '(' && text.back() == ')') {
         // Parentheses mean a negative number, as in bookkeeping: "(5)" is -5. They exclude a
         // sign, so "-(5)" and "(-5)" fail in readDigits.
         negative = true;
         text = text.substr(1, text.size() - 2);
      }
   }
   uint64_t magnitude;
   if (!readDigits(text, magnitude)) return false;
   constexpr uint64_t max = std::numeric_limits<T>::max();
   if (negative) {
      // The negative range reaches one further than the positive one: for int, 2147483648 is
      // accepted with a minus sign and refused without.
      if (magnitude > max + 1) return false;
      value = static_cast<T>(-static_cast<int64_t>(magnitude));
   } else {
      // Checked before the narrowing cast, so 256 for an unsigned char is refused instead of
      // turning into 0.
      if (magnitude > max) return false;
      value = static_cast<T>(magnitude);
   }
   return true;
}

// strtod in the "C" locale, whatever the process's locale is.
double parseDouble(const char* text, char*& end) {
   // Created once, on first use, and kept for the life of the process. Under a locale with a
   // decimal comma, plain strtod would stop at the point of "0.5" and return 0.
   static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
   return strtod_l(text, &end, cLocale);
}

enum class DoubleParse { Ok, Invalid, OutOfRange };

// As std::stod converts (leading white space skipped), but only white space may follow the
// number: a setting given "0.5x" or "12%%" is a mistake to report, not to read as 0.5 or 12%.
DoubleParse parseDoubleStrictly(const char* text, double& value) {
   char* end;
   int savedErrno = errno;
   // strtod reports a range error through errno but does not clear it on success, so a stale
   // ERANGE would look like a failure. The caller's errno is put back afterwards.
   errno = 0;
   double result = parseDouble(text, end);
   bool rangeError = errno == ERANGE;
   errno = savedErrno;
   if (end == text) return DoubleParse::Invalid;
   while (isSpace(*end)) ++end;
   // Tested before the range, so "1e999x" is Invalid, not OutOfRange. Ok does not imply a finite
   // number, because strtod also reads "inf" and "nan"; callers that need a finite one must check.
   if (*end) return DoubleParse::Invalid;
   if (rangeError) return DoubleParse::OutOfRange;
   value = result;
   return DoubleParse::Ok;
}

template <class T>
std::string streamed(const T& value) {
   LeanStringStream<16> stream;
   stream << value;
   return stream.str();
}

template <class Write>
std::string jsonText(Write write) {
   LeanStringStream<16> stream;
   JSONWriter writer(stream, JSONWriter::AllowOverride::Yes, JSONWriter::Style::SingleLine);
   write(writer);
   return stream.str();
}

}

// The special members are defined here, where LocalizedString is a complete type, as destroying a
// std::unique_ptr to it requires.
SettingInterpretationResultBase::SettingInterpretationResultBase() noexcept = default;
SettingInterpretationResultBase::SettingInterpretationResultBase(LocalizedString&& message, bool critical)
   : message(std::make_unique<LocalizedString>(std::move(message))), critical(critical) {}
// Takes over an existing message, which lets a failure move on into a result of another value
// type, as DurationSettingInterpreter does.
SettingInterpretationResultBase::SettingInterpretationResultBase(std::unique_ptr<LocalizedString>&& message,
   bool critical) noexcept
   : message(std::move(message)), critical(critical) {}
SettingInterpretationResultBase::SettingInterpretationResultBase(SettingInterpretationResultBase&& other) noexcept =
   default;
SettingInterpretationResultBase& SettingInterpretationResultBase::operator=(
   SettingInterpretationResultBase&& other) noexcept = default;
SettingInterpretationResultBase::~SettingInterpretationResultBase() = default;

template <class T>
std::string PrintableSettingInterpreter<T>::toString(const T& value) const {
   // An unsigned char is widened before streaming so that it is written as a number such as 65,
   // not as a character.
   if constexpr (std::is_same_v<T, std::string>)
      return value;
   else if constexpr (std::is_same_v<T, unsigned char>)
      return streamed(static_cast<unsigned>(value));
   else
      return streamed(value);
}

template <class T>
std::string PrintableSettingInterpreter<T>::toJSON(const T& value) const {
   if constexpr (std::is_same_v<T, std::string>)
      return JSONWriter::quote(value);
   else
      return jsonText([&](JSONWriter& writer) {
         // bool and double must be tested before the signedness: std::is_signed_v is true for
         // double and false for bool, so they would otherwise be written as integers.
         if constexpr (std::is_same_v<T, bool>)
            writer.boolValue(value);
         else if constexpr (std::is_same_v<T, double>)
            writer.doubleValue(value);
         else if constexpr (std::is_signed_v<T>)
            writer.intValue(value);
         else
            writer.uintValue(value);
      });
}

// The member templates are defined in this source file, so a type used elsewhere needs an
// instantiation here or the program does not link.
template class PrintableSettingInterpreter<bool>;
template class PrintableSettingInterpreter<int>;
template class PrintableSettingInterpreter<unsigned short>;
template class PrintableSettingInterpreter<unsigned>;
template class PrintableSettingInterpreter<unsigned long long>;
template class PrintableSettingInterpreter<unsigned char>;
template class PrintableSettingInterpreter<double>;
template class PrintableSettingInterpreter<std::string>;

template <class T>
SettingInterpretationResult<T> IntegerSettingInterpreter<T>::interpret(const char* text) const {
   T value;
   // The text is taken as it stands: surrounding white space or quotes make it invalid, unlike the
   // boolean and size interpreters, which strip one or the other.
   if (!parseInteger(std::string_view(text), value)) return {message("not a valid integer"), false};
   return value;
}

template class IntegerSettingInterpreter<int>;
template class IntegerSettingInterpreter<unsigned short>;
template class IntegerSettingInterpreter<unsigned>;
template class IntegerSettingInterpreter<unsigned long long>;
template class IntegerSettingInterpreter<unsigned char>;

SettingInterpretationResult<bool> SettingInterpreter<bool>::interpret(const char* text) const {
   std::string_view word(text);
   while (!word.empty() && isSpace(word.front())) word.remove_prefix(1);
   while (!word.empty() && isSpace(word.back())) word.remove_suffix(1);
   static constexpr const char* trueWords[] = {"1", "t", "true", "y", "yes", "on"};
   static constexpr const char* falseWords[] = {"0", "f", "false", "n", "no", "off"};
   auto matches = [&](const char* candidate) {
      // The length test comes first because strncasecmp over word.size() characters alone would
      // accept prefixes such as "tr", and an empty word would match the first candidate. The bound
      // also matters since a trimmed word need not end at a NUL.
      return word.size() == std::strlen(candidate) && strncasecmp(word.data(), candidate, word.size()) == 0;
   };
   for (auto candidate : trueWords)
      if (matches(candidate)) return true;
   for (auto candidate : falseWords)
      if (matches(candidate)) return false;
   return {message("not a valid boolean"), false};
}

SettingInterpretationResult<double> SettingInterpreter<double>::interpret(const char* text) const {
   double value;
   switch (parseDoubleStrictly(text, value)) {
      case DoubleParse::Ok: return value;
      case DoubleParse::Invalid:
         return {LocalizedString(modulePath, "Could not interpret \"{0}\" as double: {1}", text, "invalid stod argument"),
            false};
      case DoubleParse::OutOfRange: break;
   }
   return {LocalizedString(modulePath, "Could not interpret \"{0}\" as double: {1}", text, "stod argument out of range"),
      false};
}

SettingInterpretationResult<std::string> SettingInterpreter<std::string>::interpret(const char* text) const {
   // Quotes, white space and an empty text are kept as part of the value.
   return std::string(text);
}

SettingInterpretationResult<boost::filesystem::path> SettingInterpreter<boost::filesystem::path>::interpret(
   const char* text) const {
   // A std::system_error from the conversion becomes an ordinary message; other exceptions pass
   // through to the caller.
   try {
      return osdep::toPath(text);
   } catch (const std::system_error& error) {
      return {LocalizedString(modulePath, "{0}", error.what()), false};
   }
}

std::string SettingInterpreter<boost::filesystem::path>::toString(const boost::filesystem::path& value) const {
   return toQuotedString(value);
}

std::string SettingInterpreter<boost::filesystem::path>::toJSON(const boost::filesystem::path& value) const {
   return JSONWriter::quote(toQuotedString(value));
}

namespace {

// Declared ahead because interpretDuration names the longest supported duration in its message.
std::string durationText(int64_t milliseconds);

// Half the nanosecond range, about 146 years: room for the clock's own count.
constexpr int64_t longestDurationMilliseconds = std::numeric_limits<int64_t>::max() / 2 / 1000000;

// The count of a duration in milliseconds, or a message.
SettingInterpretationResult<int64_t> interpretDuration(const char* text, bool millisecondsDefault) {
   // The result counts milliseconds when millisecondsDefault is set and seconds otherwise.
   std::string_view rest = stripQuotes(text);
   if (rest.empty()) return {message("value must not be empty"), false};

   // Unit factor in milliseconds; a count before "h" or "min" must fit 32 bits.
   int64_t factor = millisecondsDefault ? 1000 : 1;
   // Without a suffix the number means seconds in both modes: "5" gives 5000 milliseconds or 5
   // seconds.
   bool narrowCount = false;
   // Changes rest, factor and narrowCount only on a match, and its result ends the || chains below
   // at the first suffix that fits.
   auto takeSuffix = [&](std::string_view suffix, int64_t unitFactor, bool narrow) {
      if (rest.size() < suffix.size() || rest.substr(rest.size() - suffix.size()) != suffix) return false;
      rest.remove_suffix(suffix.size());
      factor = unitFactor;
      narrowCount = narrow;
      return true;
   };
   // "ms" must be tried before "s", which would also match "5ms" and leave "5m". In the seconds
   // mode that is what happens, and the leftover "5m" is refused as an integer.
   if (millisecondsDefault) {
      takeSuffix("ms", 1, false) || takeSuffix("s", 1000, false) || takeSuffix("min", 60000, true) ||
         takeSuffix("h", 3600000, true) || takeSuffix("d", 86400000, false);
   } else {
      takeSuffix("s", 1, false) || takeSuffix("min", 60, true) || takeSuffix("d", 86400, false) ||
         takeSuffix("h", 3600, true);
   }

   // Being unsigned, the count admits no sign, so "-5s" is refused. A suffix without a number
   // fails too.
   unsigned long long count;
   // Counts whose product would leave the signed 64-bit range are refused like malformed ones.
   if (!parseInteger(rest, count) || (narrowCount && count > std::numeric_limits<int32_t>::max()) ||
       count > static_cast<unsigned long long>(std::numeric_limits<int64_t>::max() / factor))
      return {message("not a valid integer"), false};
   // Timers add a duration in nanoseconds to the clock, and values are shown in milliseconds:
   // a longer duration would wrap around there.
   int64_t longest = millisecondsDefault ? longestDurationMilliseconds : longestDurationMilliseconds / 1000;
   // Dividing the limit avoids an overflowing product. With days in milliseconds, 4611686018427 /
   // 86400000 is 53375, so "53375d" passes and "53376d" is refused.
   if (count > static_cast<unsigned long long>(longest / factor))
      return {LocalizedString(modulePath, "duration is longer than the longest supported, {0}", durationText(
         millisecondsDefault ? longest : longest * 1000)), false};
   return static_cast<int64_t>(count) * factor;
}

// Picks the largest of minutes, seconds and milliseconds that divides the value evenly: 1500 gives
// "1500ms", 90000 "90s" and 7200000 "120min". Whole seconds never come out as "ms", a suffix the
// seconds interpreter does not accept.
std::string durationText(int64_t milliseconds) {
   LeanStringStream<16> stream;
   if (milliseconds == 0)
      stream << "0s";
   else if (milliseconds % 1000 != 0)
      stream << static_cast<long long>(milliseconds) << "ms";
   else if (milliseconds % 60000 != 0)
      stream << static_cast<long long>(milliseconds / 1000) << "s";
   else
      stream << static_cast<long long>(milliseconds / 60000) << "min";
   return stream.str();
}

}

template <class D>
SettingInterpretationResult<D> DurationSettingInterpreter<D>::interpret(const char* text) const {
   constexpr bool milliseconds = std::is_same_v<D, std::chrono::milliseconds>;
   auto result = interpretDuration(text, milliseconds);
   // A set message marks the failure; it is moved on because the two results differ in their value
   // type.
   if (result.message) return {std::move(result.message), false};
   return D(result.value);
}

template <class D>
std::string DurationSettingInterpreter<D>::toString(const D& value) const {
   return durationText(std::chrono::duration_cast<std::chrono::milliseconds>(value).count());
}

template <class D>
std::string DurationSettingInterpreter<D>::toJSON(const D& value) const {
   return JSONWriter::quote(toString(value));
}

template class DurationSettingInterpreter<std::chrono::milliseconds>;
template class DurationSettingInterpreter<std::chrono::seconds>;

// Tries an exact integer first and falls back to floating point for a fraction with a unit, so
// integers that parse keep full precision. "10k" gives 10240.
SettingInterpretationResult<unsigned long long> SizeSettingInterpreter::interpret(const char* text) const {
   std::string_view rest = stripQuotes(text);
   if (rest.empty()) return {message("value must not be empty"), false};

   unsigned long long factor = 1;
   // Units are powers of 1024 and a single letter; any other last character leaves the factor at 1
   // and stays in the text, so "10kb" fails.
   switch (rest.back()) {
      case 'k':
      case 'K': factor = 1ull << 10; break;
      case 'm':
      case 'M': factor = 1ull << 20; break;
      case 'g':
      case 'G': factor = 1ull << 30; break;
      case 't':
      case 'T': factor = 1ull << 40; break;
   }
   bool hasUnit = factor != 1;
   if (hasUnit) rest.remove_suffix(1);

   unsigned long long count;
   if (parseInteger(rest, count)) {
      // The division tests for overflow before the product is formed.
      if (count > std::numeric_limits<unsigned long long>::max() / factor) return {message("not a valid number"), false};
      return count * factor;
   }
   // Without a unit a fraction is refused, so "1.5" is an error while "1.5k" is 1024 * 1.5 + 0.5 =
   // 1536.5, cut to 1536.
   if (hasUnit) {
      // A fraction before a unit, rounded to the nearest byte. Negative, non-finite and too
      // large amounts have no byte count.
      double number;
      // The copy supplies a terminating NUL right after the number; in the original text the unit
      // letter still follows and would make the strict parse fail.
      if (parseDoubleStrictly(std::string(rest).c_str(), number) == DoubleParse::Ok) {
         double bytes = static_cast<double>(factor) * number + 0.5;
         // The upper bound is 2^64, from which on the conversion to an integer would be undefined.
         // NaN fails both comparisons.
         if (bytes >= 0 && bytes < 18446744073709551616.0) return static_cast<unsigned long long>(bytes);
      }
   }
   return {message("not a valid number"), false};
}

// Moves to the next unit at ten of it, so 10239 stays "10239" and 10240 becomes "10k". The
// division drops the remainder: 10241 also shows as "10k", so the text need not read back as the
// same value.
std::string SizeSettingInterpreter::toString(const unsigned long long& value) const {
   LeanStringStream<16> stream;
   if (value <= 10239)
      stream << value;
   else if (value <= 10485759)
      stream << value / (1ull << 10) << 'k';
   else if (value < 10737418240ull)
      stream << value / (1ull << 20) << 'm';
   else if (value < 10995116277760ull)
      stream << value / (1ull << 30) << 'g';
   else
      stream << value / (1ull << 40) << 't';
   return stream.str();
}

SettingInterpretationResult<double> PercentageSettingInterpreter::interpret(const char* text) const {
   std::string number(text);
   // Must come before back() and pop_back(), which are undefined on an empty string.
   if (number.empty()) return {message("Relavite value must not be empty"), false};
   if (number.back() != '%') return {message("Relative value must be in percent"), false};
   number.pop_back();
   double percent;
   if (parseDoubleStrictly(number.c_str(), percent) != DoubleParse::Ok)
      return {LocalizedString(modulePath, "Could not interpret \"{0}\" as a number", number), false};
   // Written as a negated range so that NaN, for which both comparisons are false, is refused as
   // well.
   if (!(percent >= 0 && percent <= 100))
      return {LocalizedString(modulePath, "Relative value must be between 0% and 100%, got {0}", percent), false};
   // The setting holds a fraction: "25%" is stored as 0.25, and toString multiplies by 100 again.
   return percent / 100;
}

std::string PercentageSettingInterpreter::toString(const double& value) const {
   LeanStringStream<16> stream;
   stream << value * 100 << '%';
   return stream.str();
}

namespace detail {

SettingInterpretationResult<int32_t> interpretEnumName(const EnumMapper& mapper, const char* text) {
   int32_t value = mapper.valueOf(text);
   // -1 is taken as the mapper's answer for an unknown name, so an enumerator with that value
   // could not be set by name.
   if (value != -1) return value;
   std::string names;
   for (auto& entry : mapper) {
      if (!names.empty()) names += ", ";
      names += '\'';
      names += entry.name;
      names += '\'';
   }
   // The pattern uses {1}, the list of quoted names; the refused text is passed as {0} but does
   // not appear in the message.
   return {LocalizedString("norda/include/norda/infra/util/Setting", "supported values are {1}", text, names), false};
}

std::string enumName(const EnumMapper& mapper, int32_t value) { return mapper.nameOf(value); }

std::string enumNameJSON(const EnumMapper& mapper, int32_t value) { return JSONWriter::quote(mapper.nameOf(value)); }

}

}
