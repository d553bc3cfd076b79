// to_timestamp and to_date: the pattern of to_char read back. Each pattern element consumes input from the left and
// fills a field (a copied pattern byte skips one input byte, whatever it is); the fields are then checked, combined
// into a local date and time and, for to_timestamp, turned into UTC with the transaction's zone or the offset read
// by "OF" or by "TZH" and "TZM".
#include "rts/runtime/datetime/DateTimeFormatting.hpp"

#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/datetime/FormatPattern.hpp"
#include "rts/runtime/datetime/TransactionTimeZone.hpp"

#include <cctype>
#include <cstdlib>
#include <limits>
#include <string>

namespace norda {

namespace {

using namespace formatpattern;

constexpr const char* modulePath = "norda/rts/runtime/DateTimeRuntime";
constexpr int32_t unset = std::numeric_limits<int32_t>::max();
constexpr uint64_t maxTimestamp = 9435184819199999999ull;

[[noreturn]] void fail(Sqlstate state, LocalizedString&& message) { throw RuntimeException(state, std::move(message)); }

template <typename... Args>
[[noreturn]] void invalid(const char* text, const Args&... args) {
   fail(makeSqlstate("22007"), LocalizedString(modulePath, text, args...));
}

// A field out of its range: 22008, as PostgreSQL reports it.
template <typename... Args>
[[noreturn]] void outOfRange(const char* text, const Args&... args) {
   fail(makeSqlstate("22008"), LocalizedString(modulePath, text, args...));
}

// The name a message shows for a token.
std::string tokenName(Token token) {
   for (const Form& form : forms)
      if (form.token == token) return std::string(form.text);
   return {};
}

enum class Convention : uint8_t { None, Gregorian, Iso };

Convention conventionOf(Token token) {
   switch (token) {
      case Token::IsoYear1:
      case Token::IsoDayOfWeek:
      case Token::IsoDayOfYear:
      case Token::IsoWeek:
      case Token::IsoYear2:
      case Token::IsoYear3:
      case Token::IsoYear4: return Convention::Iso;
      case Token::DayOfWeek:
      case Token::Day:
      case Token::DayOfYear:
      case Token::Month:
      case Token::MonthShortUpper:
      case Token::MonthShortCapital:
      case Token::MonthShortLower:
      case Token::MonthUpper:
      case Token::MonthCapital:
      case Token::MonthLower:
      case Token::RomanUpper:
      case Token::RomanLower:
      case Token::WeekOfMonth:
      case Token::WeekOfYear:
      case Token::Year1:
      case Token::Year2:
      case Token::Year3:
      case Token::Year4:
      case Token::YearWithComma: return Convention::Gregorian;
      default: return Convention::None;
   }
}

bool isNumericToken(Token token) {
   switch (token) {
      case Token::Century:
      case Token::DayOfWeek:
      case Token::Day:
      case Token::DayOfYear:
      case Token::Hour12:
      case Token::Hour24:
      case Token::IsoYear1:
      case Token::IsoDayOfWeek:
      case Token::IsoDayOfYear:
      case Token::IsoWeek:
      case Token::IsoYear2:
      case Token::IsoYear3:
      case Token::IsoYear4:
      case Token::Julian:
      case Token::Minute:
      case Token::Month:
      case Token::Millisecond:
      case Token::Offset:
      case Token::Quarter:
      case Token::Second:
      case Token::SecondOfDay:
      case Token::Microsecond:
      case Token::ZoneMinutes:
      case Token::Fraction1:
      case Token::Fraction2:
      case Token::Fraction3:
      case Token::Fraction4:
      case Token::Fraction5:
      case Token::Fraction6:
      case Token::WeekOfMonth:
      case Token::WeekOfYear:
      case Token::Year1:
      case Token::Year2:
      case Token::Year3:
      case Token::Year4:
      case Token::YearWithComma: return true;
      default: return false;
   }
}

// One element of the scanned pattern.
struct Element {
   enum class Kind : uint8_t { End, Literal, Modifier, Token } kind = Kind::End;
   char byte = 0;
   Token token = Token::Year1;
   // A literal byte from quoted text, which takes one byte of the text whatever it is.
   bool quoted = false;
};

class Parser {
   public:
   explicit Parser(std::string_view text) : cursor(text.data()), begin(text.data()), end(text.data() + text.size()) {}

   // Processes the pending element, the incoming one as lookahead, then makes the incoming one pending.
   void consume(const Element& incoming) {
      if (havePending) process(pending, incoming);
      pending = incoming;
      havePending = true;
   }

   // The local date and time of the fields.
   void combine(int64_t& dayNumber, int64_t& timeOfDay);
   int precision() const { return fractionPrecision; }
   bool hasOffset() const { return offset != unset || zoneSign != unset; }
   // The offset east of UTC in minutes: TZH and TZM where they were read, else OF's hours and minutes.
   int64_t offsetMinutes() const {
      if (zoneSign == unset) {
         int64_t a = std::llabs(int64_t{offset});
         return (offset < 0 ? -1 : 1) * ((a / 100) * 60 + a % 100);
      }
      int64_t hours = zoneHours == unset ? 0 : zoneHours, minutes = zoneMinutes == unset ? 0 : zoneMinutes;
      // The sign of the hours carries to the minutes.
      return zoneSign * (hours * 60 + (hours < 0 ? -minutes : minutes));
   }

   private:
   void process(const Element& element, const Element& incoming) {
      // Only the element right after a separator may take the minus the separator took.
      bool tookMinus = separatorTookMinus;
      separatorTookMinus = false;
      switch (element.kind) {
         case Element::Kind::End: return;
         case Element::Kind::Literal:
            fillMode = false;
            // Outside fixed format a space or punctuation of the pattern matches one such byte of the text after
            // any blanks, or nothing where the text goes on with a letter or a digit (' YYYY' reads all of '2021',
            // 'month:HH12' reads the blanks that pad 'march    :12').
            if (!element.quoted && !fixedFormat && !std::isalnum(static_cast<unsigned char>(element.byte)) &&
                static_cast<unsigned char>(element.byte) < 0x80) {
               skipWhitespace();
               if (cursor < end && !std::isalnum(static_cast<unsigned char>(*cursor))) {
                  separatorTookMinus = *cursor == '-' && element.byte != '-';
                  ++cursor;
               }
            } else if (cursor < end) {
               ++cursor;
            }
            if (element.byte == ' ' && !fixedFormat) skipWhitespace();
            return;
         case Element::Kind::Modifier:
            fillMode = false;
            switch (element.token) {
               case Token::FixedFormat: fixedFormat = true; break;
               case Token::FillMode: fillMode = true; break;
               case Token::Translation: fail(makeSqlstate("0A000"), LocalizedString(modulePath, "The translation mode option (`TM`) is not supported."));
               case Token::SuffixUpper:
               case Token::SuffixLower:
                  for (int i = 0; i < 2 && cursor < end; ++i) ++cursor;
                  break;
               default: break;
            }
            return;
         case Element::Kind::Token: token(element.token, incoming, tookMinus); return;
      }
   }

   void skipWhitespace() {
      while (cursor < end) {
         auto c = static_cast<unsigned char>(*cursor);
         if (c == 9 || c == 10 || c == 11 || c == 13 || c == 32) {
            ++cursor;
            continue;
         }
         // U+00A0 and the spaces of U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000, U+1680, U+180E.
         size_t left = static_cast<size_t>(end - cursor);
         auto b = [&](size_t i) { return static_cast<unsigned char>(cursor[i]); };
         if (c == 0xC2 && left >= 2 && b(1) == 0xA0) {
            cursor += 2;
            continue;
         }
         if (left >= 3 && c == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF)) {
            cursor += 3;
            continue;
         }
         if (left >= 3 && ((c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) || (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) ||
                            (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) || (c == 0xE1 && b(1) == 0xA0 && b(2) == 0x8E))) {
            cursor += 3;
            continue;
         }
         return;
      }
   }

   void store(int32_t& field, int32_t value, Token token) {
      if (field != unset && field != value)
         invalid("conflicting values for '{0}' field in formatting string. The value '{1}' contradicts the previous value of '{2}' for the same field "
                 "type.",
            tokenName(token), static_cast<int64_t>(value), static_cast<int64_t>(field));
      field = value;
   }

   // A sign before a number; the position after it.
   bool readSign() {
      skipWhitespace();
      if (cursor < end && *cursor == '+') {
         ++cursor;
         return false;
      }
      if (cursor < end && *cursor == '-') {
         ++cursor;
         return true;
      }
      if (cursor < end && *cursor == '(' && end[-1] == ')' && end - 1 > cursor) {
         ++cursor;
         --end;
         return true;
      }
      return false;
   }

   [[noreturn]] void notAnInstance(const char* start, Token token, const char* problem) {
      invalid("The substring '{0}' is not a valid instance for the pattern {1}: {2}", std::string(start, end), tokenName(token), std::string(problem));
   }

   // A number too large for any field is a field out of range (22008), as PostgreSQL reports it.
   [[noreturn]] void tooLarge(const char* start, Token token) {
      outOfRange("The substring '{0}' is not a valid instance for the pattern {1}: {2}", std::string(start, end), tokenName(token),
         std::string("numeric overflow"));
   }

   int32_t readNumber(Token token, int width, const Element& incoming, int* digitsRead = nullptr) {
      bool fixed = !fillMode && ((incoming.kind == Element::Kind::Literal && std::isdigit(static_cast<unsigned char>(incoming.byte))) ||
                                 (incoming.kind == Element::Kind::Modifier && incoming.token != Token::SuffixUpper && incoming.token != Token::SuffixLower) ||
                                 (incoming.kind == Element::Kind::Token && isNumericToken(incoming.token)));
      if (fixed) {
         if (digitsRead) *digitsRead = width;
         return readFixedNumber(token, width);
      }
      bool negative = readSign();
      const char* start = cursor;
      int64_t value = 0;
      while (cursor < end && std::isdigit(static_cast<unsigned char>(*cursor))) {
         value = value * 10 + (*cursor - '0');
         ++cursor;
         if (value > std::numeric_limits<int32_t>::max()) tooLarge(start, token);
      }
      if (cursor == start) notAnInstance(start, token, "invalid character in input string");
      if (digitsRead) *digitsRead = static_cast<int>(cursor - start);
      return static_cast<int32_t>(negative ? -value : value);
   }

   int32_t readFixedNumber(Token token, int width) {
      bool negative = readSign();
      const char* start = cursor;
      if (end - cursor < width)
         invalid("'{0}' field requires {1} characters, but only {2} could be parsed", tokenName(token), static_cast<int64_t>(width),
            static_cast<int64_t>(end - cursor));
      int64_t value = 0;
      for (int i = 0; i < width; ++i, ++cursor) {
         if (!std::isdigit(static_cast<unsigned char>(*cursor))) notAnInstance(start, token, "invalid character in input string");
         value = value * 10 + (*cursor - '0');
      }
      return static_cast<int32_t>(negative ? -value : value);
   }

   int32_t readFraction(Token token, int width, const Element& incoming) {
      int digits = 0;
      int32_t value = readNumber(token, width, incoming, &digits);
      for (int i = digits; i < width; ++i) value *= 10;
      return value;
   }

   // FF1 to FF6: the fraction in that many digits where a number follows, else in all its digits, as
   // microseconds; the timestamp is rounded to that many digits in the end.
   int32_t readFractionDigits(Token token, const Element& incoming) {
      int digits = 0;
      int32_t value = readNumber(token, fractionDigits(token), incoming, &digits);
      for (int i = digits; i < 6; ++i) value *= 10;
      fractionPrecision = fractionDigits(token);
      return value;
   }

   // TZH: a sign (a blank counts as +) and the hours of the offset; without a sign, a minus a separator of the
   // pattern took right before them is theirs ('HH24:MI TZH' reads '12:30 -05'). TZM: the minutes.
   void readZoneField(Token token, const Element& incoming, bool tookMinus) {
      if (token == Token::ZoneHours) {
         int32_t sign = tookMinus && cursor[-1] == '-' ? -1 : 1;
         if (cursor < end && (*cursor == '+' || *cursor == '-' || *cursor == ' ')) sign = *cursor++ == '-' ? -1 : 1;
         store(zoneSign, sign, token);
         store(zoneHours, readNumber(token, 2, incoming), token);
      } else {
         if (zoneSign == unset) zoneSign = 1;
         store(zoneMinutes, readNumber(token, 2, incoming), token);
      }
      if ((zoneHours != unset && (zoneHours < -15 || zoneHours > 15)) || (zoneMinutes != unset && (zoneMinutes < 0 || zoneMinutes > 59)))
         fail(makeSqlstate("22009"), LocalizedString(modulePath, "time zone displacement out of range: \"{0}\"", std::string(begin, end)));
   }

   // A name from the list at the cursor, in any case, the longest that matches; its index, or the error.
   int matchName(const char* const* names, int count, size_t length, Token token) {
      skipWhitespace();
      int best = -1;
      size_t bestLength = 0;
      for (int i = 0; i < count; ++i) {
         std::string_view name(names[i]);
         if (length) name = name.substr(0, length);
         if (static_cast<size_t>(end - cursor) < name.size() || name.size() <= bestLength) continue;
         bool same = true;
         for (size_t j = 0; j < name.size() && same; ++j)
            same = std::tolower(static_cast<unsigned char>(cursor[j])) == std::tolower(static_cast<unsigned char>(name[j]));
         if (same) best = i, bestLength = name.size();
      }
      if (best < 0) invalid("Invalid value '{1}' for '{0}' field", tokenName(token), std::string(cursor, end));
      cursor += bestLength;
      return best;
   }

   // An era or meridiem marker of two letters, or of four with dots.
   int32_t readMarker(Token token, bool dotted, char first, char second, const char* allowed) {
      // Blanks before the marker are skipped as before a number or a name ('I   p.m.' under 'RMa.m.').
      if (!fixedFormat) skipWhitespace();
      size_t need = dotted ? 4 : 2;
      if (static_cast<size_t>(end - cursor) < need) {
         bool era = token == Token::EraDots || token == Token::Era || token == Token::EraDotsLower || token == Token::EraLower;
         if (era && !dotted) invalid("Invalid value '{1}' for '{0}' field", tokenName(token), std::string(begin, end));
         invalid("source string too short for formatting field '{0}'.", std::string(era ? tokenName(token) : dotted ? "a.m./p.m." : "am/pm"));
      }
      auto lower = [&](size_t i) { return static_cast<char>(std::tolower(static_cast<unsigned char>(cursor[i]))); };
      char a = lower(0), b = dotted ? lower(2) : lower(1);
      bool dots = !dotted || (cursor[1] == '.' && cursor[3] == '.');
      int32_t result = -1;
      if (dots && a == first && b == second) result = 0;
      char otherFirst = first == 'b' ? 'a' : 'p', otherSecond = first == 'b' ? 'd' : 'm';
      if (dots && a == otherFirst && b == otherSecond) result = 1;
      if (result < 0)
         invalid("The given value '{0}' did not match any of the allowed values ({1}) for field '{2}'.", std::string(cursor, need),
            std::string(allowed), tokenName(token));
      cursor += need;
      return result;
   }

   // Y, YY and YYY place a short year near 2000 (Y 7 is 2007, YY 70 is 1970, YYY 100 is 1100); a year written
   // in full, with four or more digits, is taken as it stands (YY on 1999 is 1999).
   void storePartialYear(Token t, int width, const Element& incoming) {
      int digits = 0;
      int32_t v = readNumber(t, width, incoming, &digits);
      if (digits >= 4) {
         yearDigits = 4;
         store(year, v, t);
         return;
      }
      yearDigits = width;
      if (width == 1)
         v += 2000;
      else if (width == 2)
         v += v < 70 ? 2000 : 1900;
      else
         v += v < 100 ? 2000 : 1000;
      store(year, v, t);
   }

   void token(Token t, const Element& incoming, bool tookMinus) {
      Convention c = conventionOf(t);
      if (c != Convention::None) {
         if (convention != Convention::None && convention != c)
            invalid("Invalid mix of Gregorian and ISO week date conventions in a formatting string.");
         convention = c;
      }
      if (t == Token::ZoneUpper || t == Token::ZoneLower) {
         if (cursor < end) fail(makeSqlstate("0A000"), LocalizedString(modulePath, "`TZ`/`tz` format patterns are not supported in `to_timestamp()`."));
         return;
      }
      if (cursor >= end) return;
      switch (t) {
         case Token::EraDots:
         case Token::EraDotsLower: store(era, readMarker(t, true, 'b', 'c', "b.c., a.d., B.C., A.D."), t); break;
         case Token::Era:
         case Token::EraLower: store(era, readMarker(t, false, 'b', 'c', "bc, ad, BC, AD"), t); break;
         case Token::MeridiemDots:
         case Token::MeridiemDotsLower: store(meridiem, readMarker(t, true, 'a', 'm', "a.m., p.m., A.M., P.M."), t); break;
         case Token::Meridiem:
         case Token::MeridiemLower: store(meridiem, readMarker(t, false, 'a', 'm', "am, pm, AM, PM"), t); break;
         case Token::Century: store(century, readNumber(t, 2, incoming), t); break;
         case Token::DayOfWeek: store(dayOfWeek, readNumber(t, 1, incoming), t); break;
         case Token::Day: store(day, readNumber(t, 2, incoming), t); break;
         case Token::DayOfYear:
         case Token::IsoDayOfYear: store(dayOfYear, readNumber(t, 3, incoming), t); break;
         case Token::DayUpper:
         case Token::DayCapital:
         case Token::DayLower:
         case Token::DayShortUpper:
         case Token::DayShortCapital:
         case Token::DayShortLower: {
            bool shortForm = t == Token::DayShortUpper || t == Token::DayShortCapital || t == Token::DayShortLower;
            // Sunday is 0 in the name table: ISO 7, and 1 in the Sunday-first count.
            int w = matchName(weekdays, 7, shortForm ? 3 : 0, t);
            isoDayOfWeek = w == 0 ? 7 : w;
            store(dayOfWeek, w + 1, t);
            break;
         }
         case Token::Hour12:
            twelveHour = true;
            store(hour, readNumber(t, 2, incoming), t);
            break;
         case Token::Hour24: store(hour, readNumber(t, 2, incoming), t); break;
         case Token::IsoYear1:
         case Token::Year1: storePartialYear(t, 1, incoming); break;
         case Token::IsoDayOfWeek: store(isoDayOfWeek, readNumber(t, 1, incoming), t); break;
         case Token::IsoWeek:
         case Token::WeekOfYear: store(weekOfYear, readNumber(t, 2, incoming), t); break;
         case Token::IsoYear2:
         case Token::Year2: storePartialYear(t, 2, incoming); break;
         case Token::IsoYear3:
         case Token::Year3: storePartialYear(t, 3, incoming); break;
         case Token::IsoYear4:
         case Token::Year4:
            yearDigits = 4;
            store(year, readNumber(t, 4, incoming), t);
            break;
         case Token::Julian: store(julianDay, readNumber(t, 1, incoming), t); break;
         case Token::Minute: store(minute, readNumber(t, 2, incoming), t); break;
         case Token::Month: store(month, readNumber(t, 2, incoming), t); break;
         case Token::MonthShortUpper:
         case Token::MonthShortCapital:
         case Token::MonthShortLower: store(month, matchName(months, 12, 3, t) + 1, t); break;
         case Token::MonthUpper:
         case Token::MonthCapital:
         case Token::MonthLower: store(month, matchName(months, 12, 0, t) + 1, t); break;
         case Token::Millisecond: store(millisecond, readFraction(t, 3, incoming), t); break;
         case Token::Microsecond: store(microsecond, readFraction(t, 6, incoming), t); break;
         case Token::Offset: store(offset, readFixedNumber(t, 4), t); break;
         case Token::ZoneHours:
         case Token::ZoneMinutes: readZoneField(t, incoming, tookMinus); break;
         case Token::Fraction1:
         case Token::Fraction2:
         case Token::Fraction3:
         case Token::Fraction4:
         case Token::Fraction5:
         case Token::Fraction6: store(microsecond, readFractionDigits(t, incoming), t); break;
         case Token::Quarter: store(quarter, readNumber(t, 1, incoming), t); break;
         case Token::RomanUpper:
         case Token::RomanLower: month = matchName(romans, 12, 0, t) + 1; break;
         case Token::Second: store(second, readNumber(t, 2, incoming), t); break;
         case Token::SecondOfDay: store(secondsOfDay, readNumber(t, 4, incoming), t); break;
         case Token::WeekOfMonth: store(weekOfMonth, readNumber(t, 1, incoming), t); break;
         case Token::YearWithComma: {
            int32_t thousands = readNumber(t, 1, incoming);
            if (end - cursor < 4 || *cursor != ',') invalid("invalid input for formatting field '{0}'.", std::string("Y,YYY"));
            ++cursor;
            int32_t rest = readFixedNumber(t, 3);
            yearDigits = 4;
            store(year, thousands * 1000 + rest, t);
            break;
         }
         default: break;
      }
      fillMode = false;
   }

   const char* cursor;
   const char* begin;
   const char* end;
   Element pending;
   bool havePending = false;
   bool fixedFormat = false, fillMode = false, twelveHour = false, separatorTookMinus = false;
   // The digits of the fraction FF1 to FF6 asked for; the timestamp is rounded to them.
   int fractionPrecision = 0;
   Convention convention = Convention::None;
   int32_t offset = unset, year = unset, month = unset, day = unset, hour = unset, minute = unset, second = unset;
   int32_t millisecond = unset, microsecond = unset, secondsOfDay = unset, julianDay = unset, isoDayOfWeek = unset, dayOfWeek = unset;
   int32_t dayOfYear = unset, weekOfMonth = unset, weekOfYear = unset, quarter = unset, century = unset;
   int32_t era = unset, meridiem = unset, zoneSign = unset, zoneHours = unset, zoneMinutes = unset;
   int yearDigits = 0;
};

int64_t dateToDay(int64_t year, int64_t month, int64_t day) {
   return DateTimeRuntime::dateToDay(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
}

void Parser::combine(int64_t& dayNumber, int64_t& timeOfDay) {
   // Time of day.
   if (secondsOfDay != unset) {
      if (hour == unset) hour = secondsOfDay / 3600;
      int32_t s = secondsOfDay % 3600;
      if (minute == unset) minute = s / 60;
      if (second == unset) second = s % 60;
   }
   if (twelveHour) {
      if (hour < 1 || hour > 12)
         invalid("hour {0} is invalid for the 12-hour clock. Use the 24-hour clock, or give an hour between 1 and 12.", static_cast<int64_t>(hour));
      if (meridiem == 1 && hour < 12) hour += 12;
      else if (meridiem != 1 && hour == 12) hour = 0;
   } else {
      if (meridiem != unset)
         invalid("Specifying an AM/PM marker in 24h-clock mode does not make sense. Either omit the marker or read the hour with a 12h-clock pattern.");
      if (hour == unset) hour = 0;
   }
   if (minute == unset) minute = 0;
   if (second == unset) second = 0;
   int64_t usec = (microsecond == unset ? 0 : microsecond) + int64_t(millisecond == unset ? 0 : millisecond) * 1000;
   if (static_cast<uint32_t>(hour) > 23) outOfRange("hour {0} is invalid. Give an hour between 0 and 23.", static_cast<int64_t>(hour));
   if (static_cast<uint32_t>(minute) > 59) outOfRange("minute {0} is invalid. Give a minute between 0 and 59.", static_cast<int64_t>(minute));
   if (static_cast<uint32_t>(second) > 59) outOfRange("second {0} is invalid. Give a second between 0 and 59.", static_cast<int64_t>(second));
   if (usec < 0 || usec > 999999) outOfRange("usec {0} is invalid. Give a usec between 0 and 999999.", usec);
   timeOfDay = hour * 3600000000ll + minute * 60000000ll + second * 1000000ll + usec;

   // Date.
   int64_t y = year;
   if (century != unset && century != 0 && (year == unset || yearDigits <= 2)) {
      // A century places a year of at most two digits within it (or, without a year, gives its first year). BC
      // turns the century round, and the years of a century before Christ count backwards: its year 44 is 44
      // BC when the century is -1. The result is an astronomical year; century 0 is no century.
      const int64_t c = era == 0 ? -static_cast<int64_t>(century) : century;
      const int64_t low = year == unset ? 0 : year % 100;
      if (year == unset) y = c > 0 ? 100 * (c - 1) + 1 : 100 * c + 1;
      else if (low == 0) y = c > 0 ? 100 * c : 100 * c + 1;
      else y = c > 0 ? 100 * (c - 1) + low : 100 * (c + 1) - low + 1;
   } else if (era == 0) {
      if (y == unset || y < 1) invalid("inconsistent use of year {0} and BC.", static_cast<int64_t>(y == unset ? 0 : y));
      y = 1 - y;
   }
   int64_t m = month, d = day;
   auto setDate = [&](int64_t number) {
      DateTimeRuntime::CivilDate date = DateTimeRuntime::dayToDate(number);
      y = date.year, m = date.month, d = date.day;
   };
   if (julianDay != unset) {
      if (julianDay < 38 || julianDay > 109203527)
         invalid("julian day {0} is invalid. Give a value between {1} and {2}.", static_cast<int64_t>(julianDay), int64_t{38}, int64_t{109203527});
      setDate(julianDay);
   }
   if (quarter != unset) {
      if (quarter < 1 || quarter > 4) invalid("quarter {0} is invalid. Give a value between 1 and 4.", static_cast<int64_t>(quarter));
      if (m == unset) m = 3 * quarter - 2;
      else if ((m - 1) / 3 + 1 != quarter)
         invalid("inconsistent use of quarter {0} and month {1}. This month is not in this quarter", static_cast<int64_t>(quarter), m);
   }
   // The day number of the Monday of ISO week 1, and of 1 January, of the year.
   auto weekOneMonday = [&] {
      int64_t january4 = dateToDay(y, 1, 4);
      return january4 - (january4 % 7);
   };
   int64_t dayOfYearValue = dayOfYear;
   if (weekOfYear == unset) {
      if ((isoDayOfWeek != unset || dayOfWeek != unset) && d == unset) invalid("cannot use day of week without a week of year being set.");
   } else {
      if (day != unset || month != unset) invalid("cannot use week of year when day or month are specified as well.");
      if (y == unset) invalid("cannot calculate week of year without year information.");
      if (weekOfYear < 1 || weekOfYear > 53) invalid("week of year {0} is invalid. Give a value between 1 and 53.", static_cast<int64_t>(weekOfYear));
      int64_t w = weekOfYear;
      if (convention == Convention::Iso) {
         int64_t dow = isoDayOfWeek == unset ? 1 : isoDayOfWeek;
         if (dow < 1 || dow > 7) invalid("day of week {0} is invalid. Give a value between 1 and 7.", dow);
         setDate(weekOneMonday() + 7 * (w - 1) + (dow - 1));
      } else if (dayOfWeek != unset) {
         if (dayOfWeek < 1 || dayOfWeek > 7) invalid("day of week {0} is invalid. Give a value between 1 and 7.", static_cast<int64_t>(dayOfWeek));
         int64_t first = dateToDay(y, 1, 1) + 7 * w - 7;
         // Days of week count from Sunday as 1; the day number's own count gives (n + 1) mod 7 for Sunday 0.
         while ((first + 1) % 7 + 1 != dayOfWeek) ++first;
         setDate(first);
      } else {
         dayOfYearValue = 7 * w - 6;
      }
   }
   if (weekOfMonth != unset) d = 7 * int64_t(weekOfMonth) - 6;
   if (dayOfYearValue != unset && (m == unset || d == unset)) {
      if (y == unset) invalid("cannot calculate day of year without year information.");
      if (convention == Convention::Iso) {
         setDate(weekOneMonday() + dayOfYearValue - 1);
      } else {
         // A day beyond the year's last (or before its first) would roll into a neighbouring year.
         int64_t daysInYear = DateTimeRuntime::isLeapYear(y) ? 366 : 365;
         if (dayOfYearValue < 1 || dayOfYearValue > daysInYear)
            outOfRange("day of year {0} is invalid. Give a value between 1 and {1}.", dayOfYearValue, daysInYear);
         setDate(dateToDay(y, 1, 1) + dayOfYearValue - 1);
      }
   } else if (dayOfYearValue == unset) {
      if (m == unset) m = 1;
      if (d == unset) d = 1;
   }
   if (y == unset) y = 0;
   if (y < -4712 || y > 294276) outOfRange("year {0} is invalid. Give a year between {1} and {2}.", y, int64_t{-4712}, int64_t{294276});
   if (m < 1 || m > 12) outOfRange("month {0} is invalid. Give a month between 1 and 12.", m);
   static constexpr int lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
   int64_t length = lengths[m - 1] + (m == 2 && DateTimeRuntime::isLeapYear(y) ? 1 : 0);
   if (d < 1 || d > length) outOfRange("day {0} is invalid. Give a day between 1 and {1}.", d, length);
   dayNumber = dateToDay(y, m, d);
}

// Runs the pattern over the text.
Parser parse(std::string_view text, std::string_view pattern) {
   Parser parser(text);
   for (size_t i = 0; i < pattern.size();) {
      char c = pattern[i];
      auto literal = [&](char byte, bool quoted = false) {
         Element element;
         element.kind = Element::Kind::Literal;
         element.byte = byte;
         element.quoted = quoted;
         parser.consume(element);
      };
      if (c == '"') {
         for (++i; i < pattern.size() && pattern[i] != '"'; ++i) {
            if (pattern[i] == '\\' && i + 1 < pattern.size()) ++i;
            literal(pattern[i], true);
         }
         ++i;
         continue;
      }
      if (c == '\\') {
         if (i + 1 < pattern.size() && pattern[i + 1] == '"') ++i;
         literal(pattern[i++]);
         continue;
      }
      const Form* found = matchForm(pattern.substr(i));
      if (!found) {
         literal(pattern[i++]);
         continue;
      }
      Element element;
      element.kind = isModifier(found->token) ? Element::Kind::Modifier : Element::Kind::Token;
      element.token = found->token;
      parser.consume(element);
      i += found->text.size();
   }
   parser.consume(Element{});
   return parser;
}

std::string_view bytesOf(const RuntimeString& value) { return {value.data(), value.length()}; }

[[noreturn]] void overflow() { fail(makeSqlstate("22003"), LocalizedString(modulePath, "numeric overflow")); }

// The instant rounded to digits places of the second, halves away from 2000-01-01 as the timestamp
// precision rounds them; 128 bits wide, as the last years of the range lie beyond the signed 64-bit microseconds.
uint64_t roundToDigits(uint64_t value, int digits) {
   constexpr __int128 millennium = __int128{2451545} * 86400000000ll;
   __int128 scale = 1;
   for (int i = digits; i < 6; ++i) scale *= 10;
   __int128 t = static_cast<__int128>(value) - millennium;
   t = t >= 0 ? (t + scale / 2) / scale * scale : -((-t + scale / 2) / scale * scale);
   __int128 rounded = t + millennium;
   if (rounded < 0 || rounded > maxTimestamp) overflow();
   return static_cast<uint64_t>(rounded);
}

}

uint64_t DateTimeFormatting::textToTimestamp(RuntimeString text, RuntimeString pattern) {
   Parser parser = parse(bytesOf(text), bytesOf(pattern));
   int64_t dayNumber = 0, timeOfDay = 0;
   parser.combine(dayNumber, timeOfDay);
   // 128 bits, as the last years of the range lie beyond the signed 64-bit microseconds.
   __int128 local = static_cast<__int128>(dayNumber) * 86400000000ll + timeOfDay;
   uint64_t result = 0;
   if (parser.hasOffset()) {
      __int128 utc = local - static_cast<__int128>(parser.offsetMinutes()) * 60000000ll;
      if (utc < 0 || utc > maxTimestamp) overflow();
      result = static_cast<uint64_t>(utc);
   } else {
      if (local < 0 || local > maxTimestamp) overflow();
      result = localToUtc(static_cast<uint64_t>(local));
   }
   return parser.precision() ? roundToDigits(result, parser.precision()) : result;
}

uint32_t DateTimeFormatting::textToDate(RuntimeString text, RuntimeString pattern) {
   Parser parser = parse(bytesOf(text), bytesOf(pattern));
   int64_t dayNumber = 0, timeOfDay = 0;
   parser.combine(dayNumber, timeOfDay);
   if (dayNumber < 0) overflow();
   return static_cast<uint32_t>(dayNumber);
}

}
