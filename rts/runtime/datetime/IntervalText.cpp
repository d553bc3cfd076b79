// Interval text: the style writers, the general literal reader (its tokens read right to left, each number taking
// the unit word after it) with the ISO 8601 duration form, and the casts of literals with a field qualifier.
#include "rts/runtime/datetime/IntervalText.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/datetime/DateTimeTokens.hpp"
#include "rts/runtime/locale/Locale.hpp"
#include "rts/runtime/session/Session.hpp"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace norda {

namespace {

constexpr const char* modulePath = "norda/rts/runtime/DateTimeRuntime";
constexpr int64_t usPerSecond = 1000000, usPerMinute = 60 * usPerSecond, usPerHour = 60 * usPerMinute, usPerDay = 24 * usPerHour;

// Builds one text in a buffer of the longest text's length.
class Writer {
   public:
   explicit Writer(char* buffer) : buffer(buffer) {}
   template <class... Args>
   void print(const char* format, Args... args) {
      length += static_cast<size_t>(std::snprintf(buffer + length, IntervalText::maxTextLength - length, format, args...));
   }
   char* buffer;
   size_t length = 0;
};

struct Clock {
   unsigned long long hours, minutes, seconds, fraction;
   explicit Clock(uint64_t micros)
      : hours(micros / usPerHour), minutes(micros / usPerMinute % 60), seconds(micros / usPerSecond % 60), fraction(micros % usPerSecond) {}
};

// Seconds with the fraction's digits up to its last non-zero one, as PostgreSQL writes them ("4.5", "4").
void writeSeconds(Writer& out, unsigned long long seconds, unsigned long long fraction, bool twoDigits) {
   out.print(twoDigits ? "%02llu" : "%llu", seconds);
   if (!fraction) return;
   int digits = 6;
   while (fraction % 10 == 0) fraction /= 10, --digits;
   out.print(".%0*llu", digits, fraction);
}

// Hours, minutes and seconds; the SQL standard's style writes the hours without a leading zero.
void writeClock(Writer& out, uint64_t magnitude, bool twoDigitHours = true) {
   Clock c(magnitude);
   out.print(twoDigitHours ? "%02llu:%02llu:" : "%llu:%02llu:", c.hours, c.minutes);
   writeSeconds(out, c.seconds, c.fraction, true);
}

// The parts as PostgreSQL's styles take them apart: years and months of the month count, hours, minutes,
// seconds and the fraction of the microseconds, each with the sign of its part (division truncates).
struct SignedFields {
   int64_t years, months, days, hours, minutes, seconds, fraction;
   explicit SignedFields(const IntervalParts& v)
      : years(v.months / 12), months(v.months % 12), days(v.days), hours(v.microseconds / usPerHour),
        minutes(v.microseconds / usPerMinute % 60), seconds(v.microseconds / usPerSecond % 60), fraction(v.microseconds % usPerSecond) {}
};

uint64_t magnitude(int64_t value) { return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value); }

// One part of the postgres style: its signed count and unit, plural unless the count is 1, with "+" before a
// positive count that follows a negative part, so that the text reads back as the same value.
void writePostgresPart(Writer& out, int64_t value, const char* unit, bool& empty, bool& afterNegative) {
   if (!value) return;
   out.print("%s%s%lld %s%s", empty ? "" : " ", afterNegative && value > 0 ? "+" : "", static_cast<long long>(value), unit, value != 1 ? "s" : "");
   afterNegative = value < 0;
   empty = false;
}

// One part of the verbose style: the first part's sign decides the direction ("ago" at the end for a negative
// one); later parts carry a sign only where it differs from that direction.
void writeVerbosePart(Writer& out, int64_t value, const char* unit, bool& empty, bool& before) {
   if (!value) return;
   if (empty) {
      before = value < 0;
      value = static_cast<int64_t>(magnitude(value));
   } else if (before) {
      value = -value;
   }
   out.print(" %lld %s%s", static_cast<long long>(value), unit, value != 1 ? "s" : "");
   empty = false;
}

// The SQL standard's forms: a year-month value "1-2", a day-time value "3 4:05:06" or "4:05:06", with one leading
// minus for a value all of whose fields are negative. A value of both kinds or of mixed signs writes all three
// groups with a sign each ("+1-2 +3 -4:05:06"), so that no field takes the sign of another when it is read back.
size_t formatSQLStandard(char* buffer, const IntervalParts& v) {
   Writer out(buffer);
   SignedFields f(v);
   const bool negative = f.years < 0 || f.months < 0 || f.days < 0 || v.microseconds < 0;
   const bool positive = f.years > 0 || f.months > 0 || f.days > 0 || v.microseconds > 0;
   const bool yearMonth = v.months != 0, dayTime = v.days != 0 || v.microseconds != 0;
   if (!negative && !positive) {
      out.print("0");
   } else if ((negative && positive) || (yearMonth && dayTime)) {
      out.print("%c%llu-%llu %c%llu %c", v.months < 0 ? '-' : '+', static_cast<unsigned long long>(magnitude(f.years)),
         static_cast<unsigned long long>(magnitude(f.months)), v.days < 0 ? '-' : '+', static_cast<unsigned long long>(magnitude(v.days)),
         v.microseconds < 0 ? '-' : '+');
      writeClock(out, magnitude(v.microseconds), false);
   } else {
      if (negative) out.print("-");
      if (yearMonth)
         out.print("%llu-%llu", static_cast<unsigned long long>(magnitude(f.years)), static_cast<unsigned long long>(magnitude(f.months)));
      else {
         if (v.days) out.print("%llu ", static_cast<unsigned long long>(magnitude(v.days)));
         writeClock(out, magnitude(v.microseconds), false);
      }
   }
   return out.length;
}

size_t formatPostgres(char* buffer, const IntervalParts& v) {
   Writer out(buffer);
   SignedFields f(v);
   bool empty = true, afterNegative = false;
   writePostgresPart(out, f.years, "year", empty, afterNegative);
   writePostgresPart(out, f.months, "mon", empty, afterNegative);
   writePostgresPart(out, f.days, "day", empty, afterNegative);
   if (empty || v.microseconds) {
      bool minus = v.microseconds < 0;
      out.print("%s%s", empty ? "" : " ", minus ? "-" : afterNegative ? "+" : "");
      writeClock(out, magnitude(v.microseconds));
   }
   return out.length;
}

size_t formatPostgresVerbose(char* buffer, const IntervalParts& v) {
   Writer out(buffer);
   SignedFields f(v);
   bool empty = true, before = false;
   out.print("@");
   writeVerbosePart(out, f.years, "year", empty, before);
   writeVerbosePart(out, f.months, "mon", empty, before);
   writeVerbosePart(out, f.days, "day", empty, before);
   writeVerbosePart(out, f.hours, "hour", empty, before);
   writeVerbosePart(out, f.minutes, "min", empty, before);
   if (f.seconds || f.fraction) {
      out.print(" ");
      bool negative = f.seconds < 0 || f.fraction < 0;
      if (negative) {
         if (empty)
            before = true;
         else if (!before)
            out.print("-");
      } else if (before) {
         out.print("-");
      }
      writeSeconds(out, magnitude(f.seconds), magnitude(f.fraction), false);
      out.print(" sec%s", magnitude(f.seconds) != 1 || f.fraction ? "s" : "");
      empty = false;
   }
   if (empty) out.print(" 0");
   if (before) out.print(" ago");
   return out.length;
}

size_t formatISO8601(char* buffer, const IntervalParts& v) {
   Writer out(buffer);
   out.print("P");
   if (v.months) {
      uint64_t m = v.months < 0 ? 0 - static_cast<uint64_t>(static_cast<int64_t>(v.months)) : static_cast<uint64_t>(v.months);
      const char* sign = v.months < 0 ? "-" : "";
      if (m >= 12) out.print("%s%lluY", sign, static_cast<unsigned long long>(m / 12));
      if (m % 12) out.print("%s%lluM", sign, static_cast<unsigned long long>(m % 12));
   }
   if (v.days) out.print("%s%lluD", v.days < 0 ? "-" : "", static_cast<unsigned long long>(std::llabs(static_cast<int64_t>(v.days))));
   if (v.microseconds) {
      out.print("T");
      const char* sign = v.microseconds < 0 ? "-" : "";
      Clock c(v.microseconds < 0 ? 0 - static_cast<uint64_t>(v.microseconds) : static_cast<uint64_t>(v.microseconds));
      if (c.hours) out.print("%s%lluH", sign, c.hours);
      if (c.minutes) out.print("%s%lluM", sign, c.minutes);
      if (c.seconds || c.fraction) {
         out.print("%s", sign);
         writeSeconds(out, c.seconds, c.fraction, false);
         out.print("S");
      }
   }
   if (out.length == 1) out.print("T0S");
   return out.length;
}

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r' && c != '\f'); }

std::string_view trim(std::string_view text) {
   while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
   while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
   return text;
}

// The units of the ordinary form.
enum class Unit { Day, Hour, Minute, Second, Year, Month, Millisecond, Microsecond, Decade, Century, Millennium, Week, NoRule };

struct UnitWord {
   const char* word;
   Unit unit;
};
const UnitWord unitWords[] = {
   {"d", Unit::Day},           {"day", Unit::Day},           {"days", Unit::Day},          {"h", Unit::Hour},
   {"hour", Unit::Hour},       {"hours", Unit::Hour},        {"hr", Unit::Hour},           {"hrs", Unit::Hour},
   {"m", Unit::Minute},        {"min", Unit::Minute},        {"mins", Unit::Minute},       {"minute", Unit::Minute},
   {"minutes", Unit::Minute},  {"s", Unit::Second},          {"sec", Unit::Second},        {"second", Unit::Second},
   {"seconds", Unit::Second},  {"secs", Unit::Second},       {"y", Unit::Year},            {"year", Unit::Year},
   {"years", Unit::Year},      {"yr", Unit::Year},           {"yrs", Unit::Year},          {"mon", Unit::Month},
   {"mons", Unit::Month},      {"month", Unit::Month},       {"months", Unit::Month},      {"millisec", Unit::Millisecond},
   {"millisecond", Unit::Millisecond}, {"milliseconds", Unit::Millisecond}, {"ms", Unit::Millisecond}, {"msec", Unit::Millisecond},
   {"mseconds", Unit::Millisecond}, {"msecs", Unit::Millisecond}, {"microsecond", Unit::Microsecond}, {"microseconds", Unit::Microsecond},
   {"us", Unit::Microsecond},  {"usec", Unit::Microsecond},  {"usecond", Unit::Microsecond}, {"useconds", Unit::Microsecond},
   {"usecs", Unit::Microsecond}, {"decade", Unit::Decade},   {"decades", Unit::Decade},    {"decs", Unit::Decade},
   {"c", Unit::Century},       {"cent", Unit::Century},      {"centuries", Unit::Century}, {"century", Unit::Century},
   {"mil", Unit::Millennium},  {"millennia", Unit::Millennium}, {"millennium", Unit::Millennium}, {"mils", Unit::Millennium},
   {"w", Unit::Week},          {"week", Unit::Week},         {"weeks", Unit::Week},        {"isoweek", Unit::Week},
   {"qtr", Unit::NoRule},      {"quarter", Unit::NoRule},    {"timezone", Unit::NoRule},   {"timezone_h", Unit::NoRule},
   {"timezone_hour", Unit::NoRule}, {"timezone_m", Unit::NoRule}, {"timezone_minute", Unit::NoRule}, {"dow", Unit::NoRule},
   {"doy", Unit::NoRule},      {"isodow", Unit::NoRule},
};

bool findUnit(const std::string& word, Unit& unit) {
   for (const UnitWord& entry : unitWords)
      if (word == entry.word) {
         unit = entry.unit;
         return true;
      }
   return false;
}

constexpr uint32_t bitOf(Unit unit) {
   switch (unit) {
      case Unit::Day: return 0x2;
      case Unit::Hour: return 0x4;
      case Unit::Minute: return 0x8;
      case Unit::Second: return 0x10;
      case Unit::Year: return 0x40;
      case Unit::Month: return 0x100;
      case Unit::Millisecond: return 0x400;
      case Unit::Microsecond: return 0x800;
      case Unit::Decade: return 0x1000;
      case Unit::Century: return 0x2000;
      case Unit::Millennium: return 0x4000;
      case Unit::Week: return 0x1000000;
      default: return 0;
   }
}

// Sums of months and days that must stay within 32 bits.
bool addChecked(int32_t& field, int64_t amount) {
   int64_t sum = static_cast<int64_t>(field) + amount;
   if (sum < std::numeric_limits<int32_t>::min() || sum > std::numeric_limits<int32_t>::max()) return false;
   field = static_cast<int32_t>(sum);
   return true;
}

// The fractions of units carry down as PostgreSQL carries them, in both literal forms: a fraction of a
// year (or of a decade, century or millennium) becomes the nearest whole number of months, ties to even ('0.8 years'
// is 10 months); a fraction of a month or week whole days first; what is left of a day, an hour, a minute, a second
// or a smaller unit whole microseconds, truncated and then one more where more than half of one is left (a half
// is dropped). The fraction is below 1 in magnitude, so no product leaves 64 bits.
int64_t fractionToMicroseconds(double fraction, double microsecondsPerUnit) {
   const double scaled = fraction * microsecondsPerUnit;
   const auto whole = static_cast<int64_t>(scaled);
   const double rest = scaled - static_cast<double>(whole);
   return whole + (rest > 0.5 ? 1 : rest < -0.5 ? -1 : 0);
}

int64_t fractionToMonths(double fraction, double monthsPerUnit) { return static_cast<int64_t>(std::rint(fraction * monthsPerUnit)); }

// Whole days of the fraction and microseconds of what is left of them.
struct DaysAndMicroseconds {
   int64_t days, microseconds;
};
DaysAndMicroseconds fractionToDays(double fraction, double daysPerUnit) {
   const double scaled = fraction * daysPerUnit;
   const auto whole = static_cast<int64_t>(scaled);
   return {whole, fractionToMicroseconds(scaled - static_cast<double>(whole), static_cast<double>(usPerDay))};
}

// Adds n units and the fraction f (with the sign of the number).
bool applyUnit(Unit unit, int64_t n, double f, IntervalParts& r) {
   auto addDays = [&](int64_t whole, double daysPerUnit) {
      const DaysAndMicroseconds carried = fractionToDays(f, daysPerUnit);
      if (!addChecked(r.days, whole * static_cast<int64_t>(daysPerUnit)) || !addChecked(r.days, carried.days)) return false;
      r.microseconds += carried.microseconds;
      return true;
   };
   auto addMonths = [&](int64_t monthsPerUnit) {
      return addChecked(r.months, n * monthsPerUnit) && addChecked(r.months, fractionToMonths(f, static_cast<double>(monthsPerUnit)));
   };
   auto addMicroseconds = [&](int64_t microsecondsPerUnit) {
      r.microseconds += n * microsecondsPerUnit + fractionToMicroseconds(f, static_cast<double>(microsecondsPerUnit));
      return true;
   };
   switch (unit) {
      case Unit::Day:
         if (!addChecked(r.days, n)) return false;
         r.microseconds += fractionToMicroseconds(f, static_cast<double>(usPerDay));
         return true;
      case Unit::Hour: return addMicroseconds(usPerHour);
      case Unit::Minute: return addMicroseconds(usPerMinute);
      case Unit::Second: return addMicroseconds(usPerSecond);
      case Unit::Millisecond: return addMicroseconds(1000);
      case Unit::Microsecond: return addMicroseconds(1);
      case Unit::Year: return addMonths(12);
      case Unit::Decade: return addMonths(120);
      case Unit::Century: return addMonths(1200);
      case Unit::Millennium: return addMonths(12000);
      case Unit::Month: return addChecked(r.months, n) && addDays(0, 30);
      case Unit::Week: return addDays(n, 7);
      default: return false;
   }
}

// A run of decimal digits below 2^32; an empty run is 0.
bool readField(std::string_view& text, uint64_t& value) {
   value = 0;
   size_t i = 0;
   for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
      value = value * 10 + static_cast<uint64_t>(text[i] - '0');
      if (value >= (1ull << 32)) return false;
   }
   text.remove_prefix(i);
   return true;
}

// Fraction digits as microseconds, truncated after the sixth.
bool readMicros(std::string_view& text, uint64_t& micros) {
   micros = 0;
   size_t i = 0;
   for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
      if (i < 6) micros = micros * 10 + static_cast<uint64_t>(text[i] - '0');
   if (i == 0 || i > 19) return false;
   for (size_t k = i; k < 6; ++k) micros *= 10;
   text.remove_prefix(i);
   return true;
}

// H:M, H:M:S, H:M:S.F and M:S.F as microseconds, with the field bits of the form.
bool readClock(std::string_view text, int64_t& micros, uint32_t& bits) {
   uint64_t a = 0, b = 0, c = 0, fraction = 0;
   if (!readField(text, a) || text.empty() || text.front() != ':') return false;
   text.remove_prefix(1);
   if (!readField(text, b)) return false;
   uint64_t hours = a, minutes = b, seconds = 0;
   bits = 0xC;
   if (!text.empty() && text.front() == '.') {
      text.remove_prefix(1);
      if (!readMicros(text, fraction)) return false;
      hours = 0, minutes = a, seconds = b;
      bits = 0xC18;
   } else if (!text.empty() && text.front() == ':') {
      text.remove_prefix(1);
      if (!readField(text, c)) return false;
      seconds = c;
      bits = 0x1C;
      if (!text.empty() && (text.front() == '.' || text.front() == ':')) {
         text.remove_prefix(1);
         if (!readMicros(text, fraction)) return false;
         bits = 0xC1C;
      }
   }
   if (!text.empty()) return false;
   // The hours of an interval are not bounded by a day ('27:00:00' is how 27 hours are written); only the
   // microseconds' range bounds them.
   if (minutes >= 60 || seconds >= 60) return false;
   unsigned __int128 total = static_cast<unsigned __int128>(hours) * usPerHour + minutes * usPerMinute + seconds * usPerSecond + fraction;
   if (total > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
   micros = static_cast<int64_t>(total);
   return true;
}

// A signed 32-bit whole number at the start of the text (no digit at all reads 0), which is left after it.
bool readWhole(std::string_view& text, int64_t& value) {
   const char* cursor = text.data();
   int32_t whole = 0;
   if (!readInt32(cursor, text.data() + text.size(), whole)) return false;
   text.remove_prefix(static_cast<size_t>(cursor - text.data()));
   value = whole;
   return true;
}

// The number rule: a whole part, then nothing, a year-month pair or a decimal fraction.
bool applyNumber(std::string_view token, Unit& unit, uint32_t& mask, IntervalParts& r) {
   bool negative = token.front() == '-';
   int64_t whole = 0;
   if (!readWhole(token, whole)) return false;
   double fraction = 0;
   uint32_t bit;
   if (!token.empty() && token.front() == '-') {
      token.remove_prefix(1);
      int64_t month = 0;
      // An empty month is none ('1-' is one year).
      if ((!token.empty() && (token.front() == '-' || token.front() == '+')) || !readWhole(token, month) || !token.empty() || month > 11) return false;
      int64_t total = whole * 12 + (negative ? -month : month);
      if (mask & 0x100) return false;
      mask |= 0x100;
      unit = Unit::Month;
      return addChecked(r.months, total);
   }
   if (!token.empty() && token.front() == '.') {
      std::string digits(token.substr(1));
      if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
         throw RuntimeException(makeSqlstate("22P02"), LocalizedString(modulePath, "invalid character in input string"));
      // Read without the locale; a fraction too small for a double stays 0.
      const std::string decimal = "0." + digits;
      std::from_chars(decimal.data(), decimal.data() + decimal.size(), fraction);
      if (negative) fraction = -fraction;
      token = {};
   }
   if (!token.empty()) return false;
   bit = bitOf(unit);
   if (unit == Unit::Second && fraction != 0) bit = 0xC10;
   if (bit == 0 || (mask & bit)) return false;
   mask |= bit;
   return applyUnit(unit, whole, fraction, r);
}

// Whether the session reads interval signs as the SQL standard does: a leading minus for all fields.
bool sqlStandardSigns(const Session* session) {
   return session && session->getIntervalStyle() == static_cast<uint8_t>(IntervalText::Style::SQLStandard);
}

// The ordinary form, read from its last token to its first.
bool parseOrdinary(std::string_view text, IntervalParts& r) {
   Session* session = Session::tryGetCurrent();
   const Locale& locale = session && session->getLcTime() ? *session->getLcTime() : Locale::getDefaultLocale();
   DateTimeTokens list;
   if (!tokenizeDateTime(list, text.data(), text.data() + text.size(), locale) || list.count == 0) return false;
   // The SQL standard gives all fields one sign: under its style a leading minus with no other sign after it
   // negates every field ('-1 2:03:04' is minus one day, two hours, three minutes and four seconds).
   // The noise word "@" before it does not count.
   bool negateAll = false;
   uint32_t lead = 0;
   while (lead < list.count && list.tokens[lead].end - list.tokens[lead].begin == 1 && *list.tokens[lead].begin == '@') ++lead;
   if (lead < list.count && sqlStandardSigns(session) && list.tokens[lead].kind == DateTimeToken::Signed && *list.tokens[lead].begin == '-') {
      negateAll = true;
      for (uint32_t k = lead + 1; k < list.count; ++k)
         if (*list.tokens[k].begin == '-' || *list.tokens[k].begin == '+') negateAll = false;
      if (negateAll) {
         DateTimeToken& first = list.tokens[lead];
         ++first.begin;
         while (first.begin < first.end && isSpace(*first.begin)) ++first.begin;
      }
   }
   Unit unit = Unit::Second;
   uint32_t mask = 0;
   bool ago = false;
   for (uint32_t k = list.count; k-- > 0;) {
      const DateTimeToken& item = list.tokens[k];
      std::string_view token(item.begin, static_cast<size_t>(item.end - item.begin));
      char first = token.front();
      // A sign may stand apart from its number ('- 1 day'): it signs it all the same.
      std::string closed;
      if (item.kind == DateTimeToken::Signed && token.size() > 1 && isSpace(token[1])) {
         size_t digits = 1;
         while (digits < token.size() && isSpace(token[digits])) ++digits;
         closed = first + std::string(token.substr(digits));
         token = closed;
      }
      if (item.kind == DateTimeToken::Word) {
         std::string word(token);
         for (char& ch : word) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
         if (word == "@") continue;
         if (word == "ago") {
            ago = true;
            continue;
         }
         if (!findUnit(word, unit)) return false;
         continue;
      }
      if ((item.kind == DateTimeToken::Time || item.kind == DateTimeToken::Signed) && token.find(':') != std::string_view::npos) {
         bool sign = first == '+' || first == '-';
         int64_t micros = 0;
         uint32_t bits = 0;
         if (!readClock(sign ? token.substr(1) : token, micros, bits)) return false;
         if (mask & bits) return false;
         mask |= bits;
         r.microseconds += first == '-' ? -micros : micros;
         unit = Unit::Day;
         continue;
      }
      if (!applyNumber(token, unit, mask, r)) return false;
   }
   if (mask == 0) return false;
   // Each negation turns all three parts; "ago" applies after the leading sign.
   for (bool negate : {negateAll, ago})
      if (negate) {
         if (r.months == std::numeric_limits<int32_t>::min() || r.days == std::numeric_limits<int32_t>::min() ||
             r.microseconds == std::numeric_limits<int64_t>::min())
            return false;
         r.months = -r.months;
         r.days = -r.days;
         r.microseconds = -r.microseconds;
      }
   return true;
}

// One number of the ISO 8601 form: an optional "-", digits and a decimal fraction.
bool readIsoNumber(std::string_view& text, int64_t& whole, double& fraction, size_t& digitCount) {
   bool negative = !text.empty() && text.front() == '-';
   if (negative) text.remove_prefix(1);
   size_t i = 0;
   uint64_t value = 0;
   for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
      if (i >= 19) return false;
      value = value * 10 + static_cast<uint64_t>(text[i] - '0');
   }
   if (value > 2147483648ull || (!negative && value > 2147483647ull)) return false;
   digitCount = i;
   text.remove_prefix(i);
   fraction = 0;
   if (!text.empty() && text.front() == '.') {
      size_t j = 1;
      while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
      if (j == 1) throw RuntimeException(makeSqlstate("22P02"), LocalizedString(modulePath, "invalid character in input string"));
      const std::string digits = std::string("0").append(text.substr(0, j));
      std::from_chars(digits.data(), digits.data() + digits.size(), fraction);
      text.remove_prefix(j);
   }
   whole = negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
   if (negative) fraction = -fraction;
   return true;
}

bool parseISO8601(std::string_view text, IntervalParts& r) {
   text.remove_prefix(1);
   bool timePart = false, seen = false;
   // A part that leaves its 32 or 64 bits fails the form, as the other form refuses it, rather than wrapping.
   bool fits = true;
   auto setMonths = [&](double total) {
      const double whole = std::trunc(total);
      if (whole >= std::numeric_limits<int32_t>::min() && whole <= std::numeric_limits<int32_t>::max())
         r.months = static_cast<int32_t>(whole);
      else
         fits = false;
   };
   auto addMonths = [&](int64_t n) { setMonths(static_cast<double>(r.months) + static_cast<double>(n)); };
   auto addDays = [&](int64_t n) {
      const int64_t total = r.days + n;
      if (total >= std::numeric_limits<int32_t>::min() && total <= std::numeric_limits<int32_t>::max())
         r.days = static_cast<int32_t>(total);
      else
         fits = false;
   };
   auto addMicroseconds = [&](__int128 n) {
      const __int128 total = r.microseconds + n;
      if (total >= std::numeric_limits<int64_t>::min() && total <= std::numeric_limits<int64_t>::max())
         r.microseconds = static_cast<int64_t>(total);
      else
         fits = false;
   };
   auto fractionOf = [](double f, int64_t microsecondsPerUnit) { return fractionToMicroseconds(f, static_cast<double>(microsecondsPerUnit)); };
   auto days = [&](double f, double daysPerUnit) {
      const DaysAndMicroseconds carried = fractionToDays(f, daysPerUnit);
      addDays(carried.days);
      addMicroseconds(carried.microseconds);
   };
   auto years = [&](int64_t w, double f) { setMonths(r.months + static_cast<double>(w) * 12 + static_cast<double>(fractionToMonths(f, 12))); };
   while (!text.empty()) {
      if (text.front() == 'T') {
         while (!text.empty() && text.front() == 'T') text.remove_prefix(1);
         timePart = true;
         seen = false;
         continue;
      }
      int64_t w = 0;
      double f = 0;
      size_t digitCount = 0;
      if (!readIsoNumber(text, w, f, digitCount)) return false;
      char designator = text.empty() ? '\0' : text.front();
      if (!text.empty()) text.remove_prefix(1);
      if (!timePart) {
         switch (designator) {
            case 'Y': years(w, f); seen = true; continue;
            case 'M': addMonths(w); days(f, 30); seen = true; continue;
            case 'W': addDays(w * 7); days(f, 7); seen = true; continue;
            case 'D': addDays(w); addMicroseconds(fractionOf(f, usPerDay)); seen = true; continue;
            case '\0':
            case 'T':
               if (seen) return false;
               if (digitCount == 8) {
                  addMonths((w / 10000) * 12 + (w / 100) % 100);
                  addDays(w % 100);
                  addMicroseconds(fractionOf(f, usPerDay));
                  if (designator == 'T') timePart = true;
                  continue;
               }
               [[fallthrough]];
            case '-': {
               if (seen) return false;
               years(w, f);
               if (designator == '\0') return fits;
               if (designator == 'T') {
                  timePart = true;
                  continue;
               }
               if (!readIsoNumber(text, w, f, digitCount)) return false;
               addMonths(w);
               days(f, 30);
               if (text.empty()) return fits;
               if (text.front() == 'T') continue;
               if (text.front() != '-') return false;
               text.remove_prefix(1);
               if (!readIsoNumber(text, w, f, digitCount)) return false;
               addDays(w);
               addMicroseconds(fractionOf(f, usPerDay));
               if (text.empty()) return fits;
               if (text.front() == 'T') continue;
               return false;
            }
            default: return false;
         }
      }
      switch (designator) {
         case 'H': addMicroseconds(__int128{w} * usPerHour + fractionOf(f, usPerHour)); seen = true; continue;
         case 'M': addMicroseconds(__int128{w} * usPerMinute + fractionOf(f, usPerMinute)); seen = true; continue;
         case 'S': addMicroseconds(__int128{w} * usPerSecond + fractionOf(f, usPerSecond)); seen = true; continue;
         case '\0':
            if (seen) return false;
            if (digitCount == 6) {
               addMicroseconds((w / 10000) * usPerHour + ((w / 100) % 100) * usPerMinute + (w % 100) * usPerSecond + fractionOf(f, usPerSecond));
               return fits;
            }
            [[fallthrough]];
         case ':':
            if (seen) return false;
            addMicroseconds(__int128{w} * usPerHour + fractionOf(f, usPerHour));
            if (designator == '\0') return fits;
            if (!readIsoNumber(text, w, f, digitCount)) return false;
            addMicroseconds(__int128{w} * usPerMinute + fractionOf(f, usPerMinute));
            if (text.empty()) return fits;
            if (text.front() != ':') return false;
            text.remove_prefix(1);
            if (!readIsoNumber(text, w, f, digitCount)) return false;
            addMicroseconds(__int128{w} * usPerSecond + fractionOf(f, usPerSecond));
            return fits && text.empty();
         default: return false;
      }
   }
   return fits;
}

[[noreturn]] void throwInvalidFormat() { throw RuntimeException(makeSqlstate("22P02"), LocalizedString(modulePath, "invalid interval format")); }

// A whole text that is one signed decimal number.
bool isBareNumber(std::string_view text) {
   if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
   if (text.empty()) return false;
   bool digit = false, point = false;
   for (char c : text) {
      if (std::isdigit(static_cast<unsigned char>(c)))
         digit = true;
      else if (c == '.' && !point)
         point = true;
      else
         return false;
   }
   return digit;
}


// 'D H' under DAY TO HOUR: the last number counts hours and the one before it days, each with its own sign ('-3 4'
// is minus three days and four hours, as '-3 4:00' is).
bool readDaysAndHours(std::string_view text, IntervalParts& parts) {
   size_t gap = 0;
   while (gap < text.size() && !isSpace(text[gap])) ++gap;
   std::string_view days = text.substr(0, gap), hours = trim(text.substr(gap));
   auto whole = [](std::string_view number) { return isBareNumber(number) && number.find('.') == std::string_view::npos; };
   if (!whole(days) || !whole(hours)) return false;
   // Under the SQL standard's signs a minus before the days and none before the hours negates both.
   const bool negateHours = days.front() == '-' && hours.front() != '+' && hours.front() != '-' && sqlStandardSigns(Session::tryGetCurrent());
   int64_t d = 0, h = 0;
   if (!readWhole(days, d) || !days.empty() || !readWhole(hours, h) || !hours.empty()) return false;
   if (negateHours) h = -h;
   parts.days = static_cast<int32_t>(d);
   parts.microseconds = h * usPerHour;
   return true;
}

}

IntervalText::Style IntervalText::sessionStyle() {
   Session* session = Session::tryGetCurrent();
   return session ? static_cast<Style>(session->getIntervalStyle()) : Style::SQLStandard;
}

size_t IntervalText::format(char* buffer, data128_t value, Style style) {
   IntervalParts parts = IntervalParts::of(value);
   switch (style) {
      case Style::SQLStandard: return formatSQLStandard(buffer, parts);
      case Style::Postgres: return formatPostgres(buffer, parts);
      case Style::PostgresVerbose: return formatPostgresVerbose(buffer, parts);
      case Style::ISO8601: return formatISO8601(buffer, parts);
   }
   return 0;
}

bool IntervalText::parseFields(std::string_view text, IntervalParts& result) {
   text = trim(text);
   if (text.size() >= 2 && text.front() == 'P') {
      result = {};
      if (parseISO8601(text, result)) return true;
   }
   result = {};
   return parseOrdinary(text, result);
}

data128_t IntervalText::parse(std::string_view text, bool mask, bool& error) {
   IntervalParts parts;
   // A number without a unit counts seconds, whole ('5') or not ('5.0'), as in PostgreSQL.
   if (parseFields(trim(text), parts)) return parts.data();
   if (mask) {
      error = true;
      return {};
   }
   throw RuntimeException(makeSqlstate("22P02"), LocalizedString(modulePath, "invalid interval literal '{0}'", text));
}

data128_t IntervalText::castWithQualifier(std::string_view text, Qualifier qualifier) {
   std::string_view trimmed = trim(text);
   IntervalParts parts;
   if (isBareNumber(trimmed)) {
      // The number is the qualifier's last field.
      static constexpr Unit lastUnit[] = {Unit::Year, Unit::Month, Unit::Month, Unit::Day, Unit::Hour, Unit::Minute, Unit::Second,
                                          Unit::Hour, Unit::Minute, Unit::Second, Unit::Minute, Unit::Second, Unit::Second};
      Unit unit = lastUnit[static_cast<unsigned>(qualifier)];
      uint32_t mask = 0;
      if (!applyNumber(trimmed, unit, mask, parts)) throwInvalidFormat();
   } else if (qualifier == Qualifier::MinuteToSecond && trimmed.find(':') != std::string_view::npos &&
              trimmed.find(':') == trimmed.rfind(':') && trimmed.find(' ') == std::string_view::npos) {
      // mm:ss[.f] under MINUTE TO SECOND.
      bool negative = trimmed.front() == '-';
      std::string_view clock = negative || trimmed.front() == '+' ? trimmed.substr(1) : trimmed;
      std::string withHours = "0:" + std::string(clock);
      int64_t micros = 0;
      uint32_t bits = 0;
      if (!readClock(withHours, micros, bits)) throwInvalidFormat();
      parts.microseconds = negative ? -micros : micros;
   } else if (qualifier == Qualifier::DayToHour && readDaysAndHours(trimmed, parts)) {
   } else if (!parseFields(trimmed, parts)) {
      throwInvalidFormat();
   }
   auto cut = [&](int64_t unit) { parts.microseconds = parts.microseconds / unit * unit; };
   switch (qualifier) {
      case Qualifier::Year:
         parts.months = parts.months / 12 * 12;
         parts.days = 0;
         parts.microseconds = 0;
         break;
      case Qualifier::YearToMonth:
      case Qualifier::Month:
         parts.days = 0;
         parts.microseconds = 0;
         break;
      case Qualifier::Day: parts.microseconds = 0; break;
      case Qualifier::DayToHour:
      case Qualifier::Hour: cut(usPerHour); break;
      case Qualifier::DayToMinute:
      case Qualifier::HourToMinute:
      case Qualifier::Minute: cut(usPerMinute); break;
      default: break;
   }
   return parts.data();
}

data128_t IntervalText::roundToPrecision(data128_t value, uint32_t precision) {
   if (precision >= 6) return value;
   int64_t unit = 1;
   for (uint32_t i = precision; i < 6; ++i) unit *= 10;
   IntervalParts parts = IntervalParts::of(value);
   // Rounded on the magnitude, so that the sign does not pull toward zero; at the very ends of the range,
   // where rounding up would not fit, the value rounds toward zero.
   const bool negative = parts.microseconds < 0;
   const uint64_t step = static_cast<uint64_t>(unit);
   const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(parts.microseconds) : static_cast<uint64_t>(parts.microseconds);
   const uint64_t limit = static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + (negative ? 1 : 0);
   uint64_t rounded = magnitude / step * step;
   if (magnitude - rounded >= step / 2 && rounded <= limit - step) rounded += step;
   parts.microseconds = negative ? static_cast<int64_t>(0 - rounded) : static_cast<int64_t>(rounded);
   return parts.data();
}

}
