// The to_char formatter: one left-to-right scan of the pattern that copies literal bytes and quoted text, takes the
// longest token or modifier form at each place and writes the token's field of the value.
#include "rts/runtime/datetime/DateTimeFormatting.hpp"

#include "rts/runtime/datetime/FormatPattern.hpp"

#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/runtime/datetime/TransactionTimeZone.hpp"
#include "rts/runtime/zone/ZoneInfo.hpp"

#include <cctype>
#include <cstdlib>

namespace norda {

namespace {

using namespace formatpattern;

constexpr const char* modulePath = "norda/rts/runtime/DateTimeRuntime";
// Splits a timestamp in two: the quotient is the day number, the remainder the microseconds since
// midnight.
constexpr int64_t usPerDay = 86400000000;

// What the last step of the scan left behind. It decides two things: Fill keeps the next number or
// word from being padded, and an ordinal suffix is taken only after AfterText, AfterNumber or
// Fixed. Writing a field or a literal byte replaces Fill, so fill mode reaches no further than the
// next thing written.
enum class Mode : uint8_t { AfterText, AfterNumber, AfterSuffix, Fill, Fixed, AfterLiteral };

// Raised for tokens that formatInterval has no case for, such as eras, weekday and month names,
// and zone fields. The hint gives the reason: an interval has no calendar date to take them from.
[[noreturn]] void throwIntervalToken() {
   RuntimeException error(makeSqlstate("22007"), LocalizedString(modulePath, "invalid format pattern for an interval value"));
   error.hint = LocalizedString(modulePath, "Intervals are not tied to specific calendar dates.");
   throw error;
}

// Monday is 1 and Sunday 7 for day numbers from 0 up, since day 0 of the Julian days is a Monday.
// Day 2440588 (1970-01-01) leaves 3 and gives 4, a Thursday.
int64_t isoDayOfWeek(int64_t day) { return (day % 7) + 1; }

// The astronomical ISO week-numbering year of a day, and the day number of the Monday of its week 1.
int64_t isoYearOf(int64_t day, int64_t& weekOneMonday) {
   // A week belongs to the year that holds its Thursday, so the year is read from there and not
   // from the day itself. Friday 2021-01-01 has its Thursday on 2020-12-31 and so counts to 2020.
   int64_t thursday = day - isoDayOfWeek(day) + 4;
   int64_t year = DateTimeRuntime::dayToDate(thursday).year;
   // January 4 is in week 1 of its year whatever its weekday, so going back from it to a Monday
   // finds the start of that week. For 2020 it is a Saturday, which gives 2019-12-30; 2021-01-01
   // is 368 days later and falls in week 368 / 7 + 1 = 53.
   int64_t january4 = DateTimeRuntime::dateToDay(year, 1, 4);
   weekOneMonday = january4 - isoDayOfWeek(january4) + 1;
   return year;
}

// The state of one call: the mode, the last number written and the output.
class Formatter {
   public:
   std::string out;

   // Ends a pending fill mode, and makes a suffix form that follows plain text: it is refused and
   // copied.
   void literal(char c) {
      out += c;
      mode = Mode::AfterLiteral;
   }
   // Writes a number with zeros up to width, where the width includes the minus sign: -5 in width
   // 3 becomes "-05". Width 0 means no padding, and a number with more digits than the width is
   // written whole.
   void number(int64_t value, int width) {
      bool fill = mode == Mode::Fill;
      // Negating in unsigned arithmetic also holds for the smallest int64_t, whose magnitude has
      // no signed form.
      uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
      if (value < 0) {
         out += '-';
         if (width > 0) --width;
      }
      std::string digits = std::to_string(magnitude);
      if (!fill && static_cast<int>(digits.size()) < width) out.append(static_cast<size_t>(width) - digits.size(), '0');
      out += digits;
      mode = Mode::AfterNumber;
      // Kept without the sign, since the choice of the ordinal suffix looks at the last digits
      // only.
      lastNumber = magnitude;
   }
   // A name in the case of the token, filled with spaces to width unless in fill mode.
   void word(std::string_view name, int caseForm, size_t width) {
      // The width is measured from here, because out already holds the text of earlier tokens.
      size_t start = out.size();
      for (size_t i = 0; i < name.size(); ++i) {
         char c = name[i];
         // Form 0 is upper case, 1 keeps the first letter as stored and lowers the rest, 2 is
         // lower case. Another value, such as the 3 passed for upper-case Roman numerals, leaves
         // the name as stored.
         if (caseForm == 0 || (caseForm == 1 && i > 0)) c = static_cast<char>(caseForm == 0 ? std::toupper(c) : std::tolower(c));
         if (caseForm == 2) c = static_cast<char>(std::tolower(c));
         out += c;
      }
      if (mode != Mode::Fill && out.size() - start < width) out.append(width - (out.size() - start), ' ');
      mode = Mode::AfterText;
   }
   // Copies without padding, so fill mode makes no difference here, but it is used up all the
   // same.
   void text(std::string_view text) {
      out += text;
      mode = Mode::AfterText;
   }
   // The modifiers; false when the modifier is not taken here.
   bool modifier(Token token) {
      switch (token) {
         // Replaces a pending fill mode, so the next field is padded as usual. A suffix directly
         // after it is taken but writes nothing, as no number precedes it.
         case Token::FixedFormat: mode = Mode::Fixed; return true;
         case Token::FillMode: mode = Mode::Fill; return true;
         case Token::Spell:
            // Taken where a suffix could stand, and then dropped without output: numbers are not
            // spelled out.
            if (mode != Mode::AfterText && mode != Mode::AfterNumber && mode != Mode::Fixed) return false;
            mode = Mode::AfterSuffix;
            return true;
         case Token::SuffixUpper:
         case Token::SuffixLower: {
            if (mode != Mode::AfterText && mode != Mode::AfterNumber && mode != Mode::Fixed) return false;
            // After a name or other text the suffix is swallowed silently; only a number gets its
            // ordinal ending.
            if (mode == Mode::AfterNumber) {
               uint64_t n = lastNumber;
               // 11, 12 and 13 take "th" in every hundred, so the last two digits are tested as
               // well: 21 gives "st", but 11 and 111 give "th".
               const char* suffix = n % 10 == 1 && n % 100 != 11 ? "st" : n % 10 == 2 && n % 100 != 12 ? "nd" : n % 10 == 3 && n % 100 != 13 ? "rd" : "th";
               for (const char* c = suffix; *c; ++c) out += token == Token::SuffixUpper ? static_cast<char>(std::toupper(*c)) : *c;
            }
            // A second suffix in a row is refused by the test above and ends up as literal text.
            mode = Mode::AfterSuffix;
            return true;
         }
         default: return false;
      }
   }

   // Starting as if after a literal makes a suffix form at the very start of the pattern plain
   // text.
   Mode mode = Mode::AfterLiteral;
   uint64_t lastNumber = 0;
};

// Scans the pattern; write(token) writes one token.
template <typename Write>
std::string scan(std::string_view pattern, Write&& write) {
   Formatter formatter;
   // No step in the loop header: each branch moves i past what it consumed.
   for (size_t i = 0; i < pattern.size();) {
      char c = pattern[i];
      if (c == '"') {
         // Quoted text is copied byte by byte and never matched against tokens. An unclosed quote
         // runs to the end of the pattern, and empty quotes leave the mode as it was, a pending
         // fill mode included.
         for (++i; i < pattern.size() && pattern[i] != '"'; ++i) {
            // Within quotes a backslash makes the next byte literal, a quote too; as the last byte
            // of the pattern it stands for itself.
            if (pattern[i] == '\\' && i + 1 < pattern.size()) ++i;
            formatter.literal(pattern[i]);
         }
         // Steps over the closing quote. Without one, i ends up one past the size, which the loop
         // condition still stops.
         ++i;
         continue;
      }
      if (c == '\\') {
         // Outside quotes a backslash escapes a double quote only. Before anything else it is
         // copied itself, and the byte after it is scanned as usual.
         if (i + 1 < pattern.size() && pattern[i + 1] == '"') ++i;
         formatter.literal(pattern[i++]);
         continue;
      }
      const Form* found = matchForm(pattern.substr(i));
      if (!found) {
         formatter.literal(pattern[i++]);
         continue;
      }
      if (found->token == Token::Translation)
         throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "The translation mode option (`TM`) is not supported."));
      if (isModifier(found->token)) {
         if (!formatter.modifier(found->token)) {
            // Only one byte of a refused modifier is copied. The scan resumes at its second byte,
            // where another token may begin.
            formatter.literal(pattern[i++]);
            continue;
         }
      } else {
         write(formatter, found->token);
      }
      i += found->text.size();
      // Tested after each token and each modifier taken, so a pattern with many fields stops soon
      // after it passes the limit.
      if (formatter.out.size() > RuntimeString::maxLength)
         throw RuntimeException(makeSqlstate("54S01"), LocalizedString(modulePath, "string value too large"));
   }
   // out is a member, which a plain return would copy; the formatter ends here, so its buffer can
   // be given away.
   return std::move(formatter.out);
}

// The first digits of the microseconds (with their sign), as many as the pattern asks for, in that width whatever
// the fill mode.
void writeFraction(Formatter& f, int64_t microsecond, int digits) {
   // Cuts, never rounds: with two digits the divisor is 10000, and 129999 microseconds give 12.
   int64_t divisor = 1;
   for (int i = digits; i < 6; ++i) divisor *= 10;
   // Leaves fill mode before writing, because leading zeros carry the value here: 5000
   // microseconds in three digits must read "005", not "5".
   f.mode = Mode::AfterNumber;
   f.number(microsecond / divisor, digits);
}

int caseOf(Token token, Token upper) { return static_cast<int>(token) - static_cast<int>(upper); }

RuntimeString make(StringAllocator& allocator, const std::string& text, bool temporary) {
   return allocator.createString(text.data(), static_cast<uint32_t>(text.size()), temporary ? StringLifetime::Temporary : StringLifetime::Query);
}

// The view owns no bytes, so the string must outlive it; the callers keep their pattern parameter
// until formatting is done.
std::string_view bytesOf(const RuntimeString& value) { return {value.data(), value.length()}; }

}

// Works out the fields that most tokens share once, then lets scan pick from them. With a time
// zone the value is UTC and is shown in the current zone; otherwise it is taken as local already.
std::string DateTimeFormatting::formatTimestamp(uint64_t value, std::string_view pattern, bool withTimeZone) {
   uint64_t local = value;
   const ZoneInfo* zone = withTimeZone ? &getCurrentTimeZone() : nullptr;
   // value stays untouched, since the offset is the difference of the two and the abbreviation is
   // looked up by the UTC instant.
   if (zone) local = zone->utcToLocal(value);
   int64_t day = static_cast<int64_t>(local / usPerDay);
   DateTimeRuntime::CivilDate date = DateTimeRuntime::dayToDate(day);
   int64_t year = date.year, month = date.month, dayOfMonth = date.day;
   int64_t r = static_cast<int64_t>(local % usPerDay);
   // 13:05:09.25 is 47109250000: hour 13, minute 785 % 60 = 5, second 47109 % 60 = 9, microsecond
   // 250000.
   int64_t hour = r / 3600000000, minute = (r / 60000000) % 60, second = (r / 1000000) % 60, microsecond = r % 1000000;
   // Years are counted astronomically, with 0 for 1 BC, so BC years move by one and lose their
   // sign: -43 shows as 44. The era tokens tell the two apart.
   int64_t shown = std::llabs(year > 0 ? year : year - 1);
   int64_t dayOfYear = day - DateTimeRuntime::dateToDay(year, 1, 1) + 1;
   // Counts from Sunday as 0, unlike isoDayOfWeek, and serves as the index into weekdays.
   int64_t weekday = (day + 1) % 7;
   // Capturing by reference is sound because scan calls the lambda only before it returns.
   return scan(pattern, [&](Formatter& f, Token token) {
      switch (token) {
         case Token::EraDots: f.text(year < 1 ? "B.C." : "A.D."); break;
         case Token::Era: f.text(year < 1 ? "BC" : "AD"); break;
         case Token::EraDotsLower: f.text(year < 1 ? "b.c." : "a.d."); break;
         case Token::EraLower: f.text(year < 1 ? "bc" : "ad"); break;
         case Token::MeridiemDots: f.text(hour > 11 ? "P.M." : "A.M."); break;
         case Token::Meridiem: f.text(hour > 11 ? "PM" : "AM"); break;
         case Token::MeridiemDotsLower: f.text(hour > 11 ? "p.m." : "a.m."); break;
         case Token::MeridiemLower: f.text(hour > 11 ? "pm" : "am"); break;
         case Token::Century:
            if (year >= 1) {
               // A century ends with its hundredth year: 2000 gives 20, 2001 gives 21.
               f.number((year + 99) / 100, 2);
            } else {
               // The sign is written apart so that two digits follow it: year 0 (1 BC) gives "-01"
               // and year -100 (101 BC) "-02".
               f.out += '-';
               f.number(1 - year / 100, 2);
            }
            break;
         case Token::DayOfWeek: f.number(weekday + 1, 1); break;
         case Token::Day: f.number(dayOfMonth, 2); break;
         case Token::DayOfYear: f.number(dayOfYear, 3); break;
         case Token::DayUpper:
         case Token::DayCapital:
         // Nine is the length of the longest English names, Wednesday and September, so columns
         // line up unless fill mode is on.
         case Token::DayLower: f.word(weekdays[weekday], caseOf(token, Token::DayUpper), 9); break;
         case Token::DayShortUpper:
         case Token::DayShortCapital:
         case Token::DayShortLower: f.word(std::string_view(weekdays[weekday]).substr(0, 3), caseOf(token, Token::DayShortUpper), 0); break;
         // Midnight and noon both show as 12, and 13 as 1.
         case Token::Hour12: f.number(hour % 12 == 0 ? 12 : hour % 12, 2); break;
         case Token::Hour24: f.number(hour, 2); break;
         case Token::IsoDayOfWeek: f.number(isoDayOfWeek(day), 1); break;
         case Token::IsoYear1:
         case Token::IsoYear2:
         case Token::IsoYear3:
         case Token::IsoYear4:
         case Token::IsoDayOfYear:
         case Token::IsoWeek: {
            int64_t monday = 0;
            // The year of the week can differ from the calendar year around New Year, so it is
            // derived anew, with the same shift for BC years as shown.
            int64_t isoYear = isoYearOf(day, monday);
            int64_t isoShown = std::llabs(isoYear > 0 ? isoYear : isoYear - 1);
            if (token == Token::IsoDayOfYear) f.number(day - monday + 1, 3);
            else if (token == Token::IsoWeek) f.number((day - monday) / 7 + 1, 2);
            else if (token == Token::IsoYear1) f.number(isoShown % 10, 1);
            else if (token == Token::IsoYear2) f.number(isoShown % 100, 2);
            else if (token == Token::IsoYear3) f.number(isoShown % 1000, 3);
            else f.number(isoShown, 4);
            break;
         }
         case Token::Julian: f.number(day, 0); break;
         case Token::Minute: f.number(minute, 2); break;
         case Token::Month: f.number(month, 2); break;
         case Token::MonthShortUpper:
         case Token::MonthShortCapital:
         case Token::MonthShortLower:
            f.word(std::string_view(months[month - 1]).substr(0, 3), caseOf(token, Token::MonthShortUpper), 0);
            break;
         case Token::MonthUpper:
         case Token::MonthCapital:
         case Token::MonthLower: f.word(months[month - 1], caseOf(token, Token::MonthUpper), 9); break;
         case Token::Millisecond: f.mode = Mode::AfterNumber, f.number(microsecond / 1000, 3); break;
         case Token::Microsecond: f.mode = Mode::AfterNumber, f.number(microsecond, 6); break;
         case Token::Offset: {
            // The unsigned difference wraps for zones west of UTC, and the cast to signed turns it
            // back into a negative offset.
            int64_t seconds = zone ? static_cast<int64_t>(local - value) / 1000000 : 0;
            f.out += seconds < 0 ? '-' : '+';
            int64_t a = std::llabs(seconds);
            f.number(a / 3600, 2);
            // Restricts fill mode to the hours, so minutes and seconds keep two digits. -12600
            // seconds give "-03:30"; a whole number of hours ends after the hours.
            f.mode = Mode::AfterText;
            if (a % 3600 != 0) f.out += ':', f.number((a / 60) % 60, 2);
            if (a % 60 != 0) f.out += ':', f.number(a % 60, 2);
            f.mode = Mode::AfterText;
            break;
         }
         case Token::ZoneHours:
         case Token::ZoneMinutes: {
            int64_t seconds = zone ? static_cast<int64_t>(local - value) / 1000000 : 0;
            int64_t a = std::llabs(seconds);
            // Only the hours carry the sign; the minutes are a bare magnitude.
            if (token == Token::ZoneHours) f.out += seconds < 0 ? '-' : '+';
            // Always two digits, fill mode or not, and never a number an ordinal suffix follows.
            f.mode = Mode::AfterNumber;
            f.number(token == Token::ZoneHours ? a / 3600 : (a % 3600) / 60, 2);
            f.mode = Mode::AfterText;
            break;
         }
         case Token::Fraction1:
         case Token::Fraction2:
         case Token::Fraction3:
         case Token::Fraction4:
         case Token::Fraction5:
         case Token::Fraction6: writeFraction(f, microsecond, fractionDigits(token)); break;
         case Token::Quarter: f.number((month + 2) / 3, 1); break;
         case Token::RomanUpper:
         // Width 4 fits the longest numeral, VIII.
         case Token::RomanLower: f.word(romans[month - 1], token == Token::RomanUpper ? 3 : 2, 4); break;
         case Token::Second: f.number(second, 2); break;
         case Token::SecondOfDay: f.number(r / 1000000, 0); break;
         case Token::ZoneUpper:
         case Token::ZoneLower: {
            // Counts seconds from 1970 at the UTC instant, not at local time. Both sides are made
            // signed before subtracting, so that earlier instants come out negative.
            std::string name = zone ? zone->getAbbreviation(static_cast<int64_t>(value / 1000000) - static_cast<int64_t>(DateTimeRuntime::unixEpoch / 1000000)) : "";
            for (char& c : name) c = static_cast<char>(token == Token::ZoneUpper ? std::toupper(c) : std::tolower(c));
            f.text(name);
            break;
         }
         // Weeks here are blocks of seven days from the 1st, whatever the weekday: day 7 is in
         // week 1, day 8 in week 2.
         case Token::WeekOfMonth: f.number((dayOfMonth - 1) / 7 + 1, 1); break;
         case Token::WeekOfYear: f.number((dayOfYear - 1) / 7 + 1, 2); break;
         case Token::Year1: f.number(shown % 10, 1); break;
         case Token::Year2: f.number(shown % 100, 2); break;
         case Token::Year3: f.number(shown % 1000, 3); break;
         case Token::Year4: f.number(shown, 4); break;
         case Token::YearWithComma:
            f.number(shown / 1000, 1);
            // Writing the comma also ends fill mode, so the last three digits keep their zeros:
            // 2005 gives "2,005".
            f.text(",");
            f.number(shown % 1000, 3);
            break;
         default: break;
      }
   });
}

// Unpacks microseconds from the low half, months and days from the high half. Nothing carries
// between these three parts, so 36 hours stay 36 hours and never become a day.
std::string DateTimeFormatting::formatInterval(data128_t interval, std::string_view pattern) {
   auto microseconds = static_cast<int64_t>(interval.low);
   auto months = static_cast<int32_t>(interval.high >> 32), days = static_cast<int32_t>(interval.high & 0xFFFFFFFF);
   // Division rounds toward zero, so each part keeps the sign of the whole: -14 months are -1 year
   // and -2 months.
   int64_t years = months / 12, monthOfYear = months % 12;
   // The hours have no upper bound. -90 minutes give -1 hour and -90 + 60 = -30 minutes.
   int64_t hours = microseconds / 3600000000, minutes = microseconds / 60000000 - hours * 60;
   int64_t seconds = microseconds / 1000000 - (microseconds / 60000000) * 60, microsecond = microseconds % 1000000;
   // The day of the year and the weeks counted from it are 32-bit numbers, which wrap for the largest intervals.
   auto wrapped = [](int64_t value) -> int64_t { return static_cast<int32_t>(static_cast<uint32_t>(value)); };
   // Months count 30 days and years 360: 1 year, 2 months and 3 days give 60 + 3 + 360 = 423.
   int64_t dayOfYear = wrapped(monthOfYear * 30 + days + years * 360);
   // The day of the date whose fields are the interval's, for the tokens that read a calendar day. The days
   // may be any number, negative too, and the sum is taken in 32 bits without a range check.
   auto dayNumber = [&]() -> int64_t {
      // Zero or negative months borrow from the year before, which keeps the month within 1 to 12
      // for the unsigned cast. One whole year reads as December of year 0, and -14 months as
      // October of year -2.
      int64_t first = monthOfYear > 0 ? DateTimeRuntime::dateToDay(years, static_cast<unsigned>(monthOfYear), 1)
                                       : DateTimeRuntime::dateToDay(years - 1, static_cast<unsigned>(monthOfYear + 12), 1);
      return static_cast<int32_t>(static_cast<uint32_t>(first + days - 1));
   };
   return scan(pattern, [&](Formatter& f, Token token) {
      switch (token) {
         // Whole days are taken off the hours for the half of the day only: 36 hours leave 12 and
         // give P.M.
         case Token::MeridiemDots: f.text(hours % 24 > 11 ? "P.M." : "A.M."); break;
         case Token::Meridiem: f.text(hours % 24 > 11 ? "PM" : "AM"); break;
         case Token::MeridiemDotsLower: f.text(hours % 24 > 11 ? "p.m." : "a.m."); break;
         case Token::MeridiemLower: f.text(hours % 24 > 11 ? "pm" : "am"); break;
         // Completed hundreds of years, not the calendar's count: 150 years give 01.
         case Token::Century: f.number(years / 100, 2); break;
         case Token::Day: f.number(days, 2); break;
         case Token::DayOfYear: f.number(dayOfYear, 3); break;
         case Token::Hour12: f.number(hours % 12 == 0 ? 12 : hours % 12, hours < 0 ? 3 : 2); break;
         // The extra place for negative hours makes room for the sign, so -3 is "-03" and not
         // "-3". Minutes, months, seconds and years do the same.
         case Token::Hour24: f.number(hours, hours < 0 ? 3 : 2); break;
         case Token::IsoYear1:
         case Token::IsoYear2:
         case Token::IsoYear3:
         case Token::IsoYear4:
         case Token::IsoDayOfYear:
         case Token::IsoWeek: {
            int64_t day = dayNumber(), monday = 0;
            int64_t isoYear = isoYearOf(day, monday);
            if (token == Token::IsoDayOfYear) f.number(day - monday + 1, 3);
            else if (token == Token::IsoWeek) f.number((day - monday) / 7 + 1, 2);
            else if (token == Token::IsoYear1) f.number(isoYear % 10, 1);
            // As for the years: a negative interval year keeps the digits beside the sign.
            else if (token == Token::IsoYear2) f.number(isoYear % 100, years < 0 ? 3 : 2);
            else if (token == Token::IsoYear3) f.number(isoYear % 1000, years < 0 ? 4 : 3);
            else f.number(isoYear, years < 0 ? 5 : 4);
            break;
         }
         case Token::Julian: f.number(dayNumber(), 0); break;
         case Token::Minute: f.number(minutes, minutes < 0 ? 3 : 2); break;
         case Token::Month: f.number(monthOfYear, monthOfYear < 0 ? 3 : 2); break;
         case Token::Millisecond: f.mode = Mode::AfterNumber, f.number(microsecond / 1000, 3); break;
         case Token::Microsecond: f.mode = Mode::AfterNumber, f.number(microsecond, 6); break;
         case Token::Fraction1:
         case Token::Fraction2:
         case Token::Fraction3:
         case Token::Fraction4:
         case Token::Fraction5:
         case Token::Fraction6: writeFraction(f, microsecond, fractionDigits(token)); break;
         // A quarter or month an interval does not have writes nothing, and a suffix after it nothing either.
         case Token::Quarter:
            if (monthOfYear != 0) f.number((monthOfYear - 1) / 3 + 1, 0);
            else f.mode = Mode::AfterText;
            break;
         case Token::RomanUpper:
         case Token::RomanLower:
            // Negative months count back from December (-1 is XII); whole years show as XII, or as I when negative.
            if (int64_t roman = monthOfYear > 0 ? monthOfYear : monthOfYear < 0 ? 13 + monthOfYear : years > 0 ? 12 : years < 0 ? 1 : 0)
               f.word(romans[roman - 1], token == Token::RomanUpper ? 3 : 2, 4);
            else f.mode = Mode::AfterText;
            break;
         case Token::Second: f.number(seconds, seconds < 0 ? 3 : 2); break;
         // All the seconds of the time part, also beyond a day: 25 hours give 90000.
         case Token::SecondOfDay: f.number(hours * 3600 + minutes * 60 + seconds, 0); break;
         // Widening days before subtracting avoids signed overflow at the smallest 32-bit value;
         // the wrap is then applied on purpose.
         case Token::WeekOfMonth: f.number(wrapped(int64_t{days} - 1) / 7 + 1, 0); break;
         case Token::WeekOfYear: f.number(wrapped(dayOfYear - 1) / 7 + 1, 2); break;
         // A negative year keeps its digits beside the sign.
         case Token::Year1: f.number(years % 10, 1); break;
         case Token::Year2: f.number(years % 100, years < 0 ? 3 : 2); break;
         case Token::Year3: f.number(years % 1000, years < 0 ? 4 : 3); break;
         case Token::Year4: f.number(years, years < 0 ? 5 : 4); break;
         case Token::YearWithComma:
            f.number(years / 1000, 1);
            f.text(",");
            f.number(years % 1000, 3);
            break;
         // Fails the whole call, where formatTimestamp writes nothing for a token it has no case
         // for.
         default: throwIntervalToken();
      }
   });
}

RuntimeString DateTimeFormatting::timestampToChar(StringAllocator& allocator, uint64_t value, RuntimeString pattern, bool withTimeZone, bool temporary) {
   // An empty pattern gives null here, while formatTimestamp itself would return an empty string.
   // A pattern that merely writes nothing, such as the zone name without a time zone, still gives
   // an empty string.
   if (pattern.length() == 0) return RuntimeString::nullMarker();
   return make(allocator, formatTimestamp(value, bytesOf(pattern), withTimeZone), temporary);
}

RuntimeString DateTimeFormatting::intervalToChar(StringAllocator& allocator, data128_t interval, RuntimeString pattern, bool temporary) {
   // Same rule as timestampToChar, decided before the interval is looked at.
   if (pattern.length() == 0) return RuntimeString::nullMarker();
   return make(allocator, formatInterval(interval, bytesOf(pattern)), temporary);
}

}
