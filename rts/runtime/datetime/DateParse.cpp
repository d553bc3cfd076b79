// The pattern reader of dateparse: one pass over the pattern that reads fields and literals from the text,
// adjacent numeric fields held back until their run can be split, then the resolution of the fields read into
// a date and a time of day. Every failure ends the parse with NULL.
#include "rts/runtime/datetime/DateParse.hpp"

#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/Utf8.hpp"
#include "rts/runtime/locale/Locale.hpp"
#include "rts/runtime/session/Session.hpp"

#include <boost/container/small_vector.hpp>

#include <bit>
#include <cstring>
#include <optional>
#include <string_view>

namespace norda {

namespace {

using Slot = std::optional<int64_t>;

// What a pattern letter reads.
enum class Kind : uint8_t { Era, Year, TwoDigitYearAt2, Quarter, Month, Week, Day, DayOfYear, DayNumber, Weekday, AmPm, Hour12, Hour24, Minute, Second, Fraction, MillisecondsInDay, Zone, Unsupported };
// The kind of year and week a field belongs to. readField merges the classes of the fields it
// reads, and resolve treats the date as a week date only when the outcome is WeekBased; a mixture
// counts as Mixed and follows the calendar path.
enum class Class : uint8_t { None, Calendar, WeekBased, Mixed };

// How a pattern letter behaves at each repeat count. letterOf fills the members by position, so
// their order must not change without changing its table.
struct Letter {
   Kind kind = Kind::Unsupported;
   // Counts above are clamped to it; 0: the letter fails the parse as soon as the pattern names it.
   int max = 0;
   // Counts at which the field is a number that may stand in a run of adjacent numbers.
   int numericFrom = 0, numericTo = 0;
   // Counts at which such a field has as many digits as its count inside a run (fixedTo 0: never).
   int fixedFrom = 0, fixedTo = 0;
   // Counts from which the field is a name (quarters, months and weekdays); 0: by kind.
   int nameFrom = 0;
   Class fieldClass = Class::None;
};

// The cap for letters that may be repeated freely; longer repeats are treated as this count.
constexpr int any = 20;

// Classifies a letter without touching the parse state, which is why run, fixedInRun and readField
// can each look it up again.
Letter letterOf(char c) {
   switch (c) {
      case 'G': return {Kind::Era, 5};
      // A year has a fixed width only from four letters on. In "yyyyMMdd" all three fields are
      // fixed, while in "yyMMdd" the year is the variable one and takes the digits that month and
      // day leave.
      case 'y': return {Kind::TwoDigitYearAt2, any, 1, any, 4, any, 0, Class::Calendar};
      case 'Y': return {Kind::TwoDigitYearAt2, any, 1, any, 4, any, 0, Class::WeekBased};
      case 'u': return {Kind::Year, any, 1, any, 4, any};
      case 'r': return {Kind::Year, any, 1, any, 4, any, 0, Class::Calendar};
      case 'Q':
      case 'q': return {Kind::Quarter, 5, 1, 2, 1, 2, 3};
      case 'M':
      // A single M may be one or two digits, so only MM is fixed in a run; from three letters on
      // the month is a name.
      case 'L': return {Kind::Month, 5, 1, 2, 2, 2, 3, Class::Calendar};
      case 'w': return {Kind::Week, 2, 1, 2, 2, 2, 0, Class::WeekBased};
      case 'd': return {Kind::Day, 2, 1, 2, 2, 2, 0, Class::Calendar};
      case 'D': return {Kind::DayOfYear, 3, 1, 3, 3, 3, 0, Class::Calendar};
      case 'g': return {Kind::DayNumber, any, 1, any};
      // The zero numeric range keeps this letter out of runs of numbers: it is a name at every
      // count.
      case 'E': return {Kind::Weekday, 6, 0, 0, 0, 0, 1};
      case 'e':
      case 'c': return {Kind::Weekday, 6, 1, 2, 1, 2, 3};
      case 'a': return {Kind::AmPm, 5};
      case 'h': return {Kind::Hour12, 2, 1, 2, 2, 2};
      case 'H': return {Kind::Hour24, 2, 1, 2, 2, 2};
      case 'm': return {Kind::Minute, 2, 1, 2, 2, 2};
      case 's': return {Kind::Second, 2, 1, 2, 2, 2};
      case 'S': return {Kind::Fraction, any, 1, any, 1, any};
      // With no fixed counts this number is the variable one wherever it stands in a run.
      case 'A': return {Kind::MillisecondsInDay, any, 1, any};
      case 'z':
      case 'O':
      case 'V': return {Kind::Zone, 4};
      case 'Z':
      case 'X':
      case 'x': return {Kind::Zone, 5};
      // Accepted by the scan; the parse fails when such a field is read.
      case 'U':
      case 'b':
      case 'B': return {Kind::Unsupported, 5};
      case 'v': return {Kind::Unsupported, 4};
      case 'W':
      case 'F': return {Kind::Unsupported, 1};
      case 'K':
      case 'k':
      case 'J': return {Kind::Unsupported, 2};
      case 'j':
      case 'C': return {Kind::Unsupported, 6};
      // The default max of 0 makes run reject the pattern at this letter.
      default: return {};
   }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The length of the whitespace character at p, or 0.
unsigned whitespaceAt(const char* p, const char* end) {
   if (p >= end) return 0;
   auto lead = static_cast<unsigned char>(*p);
   // A form feed is not whitespace here.
   if (lead < 0x80) return lead == '\t' || lead == '\n' || lead == '\v' || lead == '\r' || lead == ' ' ? 1 : 0;
   // The leading one bits of a UTF-8 lead byte give the sequence length. A stray continuation byte
   // has just one and is refused, and a sequence cut off by the end is refused before its bytes
   // are decoded.
   unsigned length = static_cast<unsigned>(std::countl_one(lead));
   if (length < 2 || length > 4 || p + length > end) return 0;
   uint32_t code = utf8::decodeSequence(reinterpret_cast<const unsigned char*>(p), lead, length);
   bool space = code == 0xA0 || code == 0x1680 || code == 0x180E || (code >= 0x2000 && code <= 0x200A) || code == 0x2028 || code == 0x2029 ||
                code == 0x202F || code == 0x205F || code == 0x3000;
   return space ? length : 0;
}

// A numeric field that waits in the queue until flush knows which numbers adjoin it; count is
// already clamped to the letter's max.
struct Pending {
   char letter;
   int count;
};

// The state of one parse: run moves the cursor through the text and fills the slots, then resolve,
// which rewrites those slots, turns them into a timestamp. An object therefore serves one text and
// one call of each, in that order.
class Parse {
   public:
   // The text is not copied, so its bytes must outlive the object.
   Parse(std::string_view text, const Locale* locale) : cursor(text.data()), end(text.data() + text.size()), locale(locale) {}

   bool run(std::string_view pattern) {
      const char* p = pattern.data();
      const char* patternEnd = p + pattern.size();
      while (p < patternEnd) {
         char c = *p;
         // Tab, line feed, carriage return, space and the whitespace beyond ASCII start a run of whitespace, which
         // needs whitespace in the text; the other ASCII controls are literals.
         bool run = c == '\t' || c == '\n' || c == '\r' || c == ' ' || (static_cast<unsigned char>(c) >= 0x80 && whitespaceAt(p, patternEnd));
         if (run) {
            while (unsigned space = whitespaceAt(p, patternEnd)) p += space;
            // The numbers held back must be read first, because they stand before this whitespace
            // in the text.
            if (!flush() || !whitespaceInText()) return false;
            continue;
         }
         if (c == '\'') {
            // Two quotes outside a quoted section stand for one quote character in the text.
            if (p + 1 < patternEnd && p[1] == '\'') {
               if (!literal('\'')) return false;
               p += 2;
               continue;
            }
            // Inside quotes every byte is a literal, letters and spaces included, and a doubled
            // quote is one quote. A section left open runs to the end of the pattern.
            for (++p; p < patternEnd; ++p) {
               if (*p == '\'') {
                  if (p + 1 < patternEnd && p[1] == '\'') {
                     if (!literal('\'')) return false;
                     ++p;
                     continue;
                  }
                  break;
               }
               if (!literal(*p)) return false;
            }
            if (p < patternEnd) ++p;
            continue;
         }
         if (isAsciiLetter(c)) {
            Letter letter = letterOf(c);
            // A letter without a meaning fails the parse even if the text would match it
            // literally.
            if (letter.max == 0) return false;
            int count = 0;
            while (p < patternEnd && *p == c) ++p, ++count;
            count = std::min(count, letter.max);
            // A number may adjoin another one, so it waits; other fields first release the waiting
            // numbers and are then read at once, which keeps the text in pattern order.
            if (count >= letter.numericFrom && count <= letter.numericTo && letter.numericFrom > 0) {
               pending.push_back({c, count});
            } else if (!flush() || !readField(c, count, 0)) {
               return false;
            }
            continue;
         }
         if (!literal(c)) return false;
         ++p;
      }
      // Numbers at the end of the pattern have nothing after them to trigger their reading.
      if (!flush()) return false;
      while (unsigned space = whitespaceAt(cursor, end)) cursor += space;
      // Whitespace left over in the text is accepted, anything else left over is not.
      return cursor == end;
   }

   // The timestamp of the fields read, or none.
   std::optional<uint64_t> resolve();

   private:
   bool whitespaceInText() {
      unsigned space = whitespaceAt(cursor, end);
      if (!space) return false;
      while (space) {
         cursor += space;
         space = whitespaceAt(cursor, end);
      }
      return true;
   }

   // Matches one byte, so a character beyond ASCII in the pattern takes one call per byte. The
   // byte is compared before whitespace is skipped; otherwise a quoted space could never match.
   bool literal(char c) {
      if (!flush()) return false;
      while (cursor < end) {
         if (*cursor == c) {
            ++cursor;
            return true;
         }
         if (unsigned space = whitespaceAt(cursor, end)) {
            cursor += space;
            continue;
         }
         // A "." that ended the name just read stands for this one.
         return c == '.' && dotPosition && cursor == dotPosition + 1;
      }
      return false;
   }

   // Tells whether the field's count is also its number of digits when other numbers adjoin it.
   static bool fixedInRun(const Pending& field) {
      Letter letter = letterOf(field.letter);
      return letter.fixedTo > 0 && field.count >= letter.fixedFrom && field.count <= letter.fixedTo;
   }

   // The held-back adjacent numbers: fixed ones by their widths; one variable one takes the digits the fixed
   // ones after it leave; two variable ones cannot be split.
   bool flush() {
      if (pending.empty()) return true;
      boost::container::small_vector<Pending, 4> fields;
      // Swapping empties the queue before anything is read, so the next run starts afresh on every
      // path out of here.
      fields.swap(pending);
      // A number on its own takes as many digits as the text has, whatever its count: "d" reads 15
      // and "dd" reads 5.
      if (fields.size() == 1) return readField(fields[0].letter, fields[0].count, 0);
      int variable = -1;
      for (size_t i = 0; i < fields.size(); ++i) {
         if (fixedInRun(fields[i])) continue;
         // "yMMd" fails here, since neither y nor d says where its digits end.
         if (variable >= 0) return false;
         variable = static_cast<int>(i);
      }
      if (variable < 0) {
         for (const Pending& field : fields)
            if (!readField(field.letter, field.count, field.count)) return false;
         return true;
      }
      // Fixed fields before the variable one are read from the left, in order.
      for (int i = 0; i < variable; ++i)
         if (!readField(fields[i].letter, fields[i].count, fields[i].count)) return false;
      if (static_cast<size_t>(variable) + 1 == fields.size()) return readField(fields[variable].letter, fields[variable].count, 0);
      // The fields after the variable one are cut from the right end of the digits. For "yMMdd"
      // and "20240315", dd takes 15, then MM takes 03, and 2024 remains for y.
      const char* runEnd = cursor;
      while (runEnd < end && isDigit(*runEnd)) ++runEnd;
      const char* limit = runEnd;
      for (size_t i = fields.size() - 1; i > static_cast<size_t>(variable); --i) {
         if (limit - cursor < fields[i].count) return false;
         limit -= fields[i].count;
         const char* savedCursor = cursor;
         const char* savedEnd = end;
         // The field sees only its own slice while it is read; cursor and end are put back before
         // the result is looked at.
         cursor = limit;
         end = limit + fields[i].count;
         bool read = readField(fields[i].letter, fields[i].count, fields[i].count);
         cursor = savedCursor;
         end = savedEnd;
         if (!read) return false;
      }
      // The variable field needs at least one digit of its own.
      if (limit == cursor) return false;
      const char* savedEnd = end;
      // With end at the limit the variable field cannot run into digits already given away, and it
      // has to use up all of those before them.
      end = limit;
      bool read = readField(fields[variable].letter, fields[variable].count, 0);
      end = savedEnd;
      if (!read || cursor != limit) return false;
      // The digits to the right of the limit were read already, so the cursor jumps over the whole
      // run.
      cursor = runEnd;
      return true;
   }

   void skipWhitespace() {
      while (unsigned space = whitespaceAt(cursor, end)) cursor += space;
   }

   // "+", "-", or "(" where the text ends with ")", which then leaves the text; true for negative.
   bool sign() {
      if (cursor >= end) return false;
      if (*cursor == '+') return ++cursor, false;
      if (*cursor == '-') return ++cursor, true;
      // The closing parenthesis is sought at the end of the text, not behind the number, and taken
      // off there so that it does not count as left over.
      if (*cursor == '(' && end[-1] == ')' && end - cursor >= 2) {
         ++cursor;
         --end;
         return true;
      }
      return false;
   }

   // A number of any width (width 0) or of exactly width digits; below 2^31.
   bool number(int width, int64_t& value) {
      skipWhitespace();
      bool negative = sign();
      value = 0;
      // A sign comes before the width is counted, so it does not use up one of the digits.
      if (width > 0) {
         if (end - cursor < width) return false;
         for (int i = 0; i < width; ++i) {
            if (!isDigit(cursor[i])) return false;
            value = value * 10 + (cursor[i] - '0');
         }
         cursor += width;
      } else {
         const char* start = cursor;
         while (cursor < end && *cursor == '0') ++cursor;
         for (; cursor < end && isDigit(*cursor); ++cursor) {
            value = value * 10 + (*cursor - '0');
            // Testing after each digit keeps the next multiplication by ten far inside 64 bits.
            if (value >= 2147483648) return false;
         }
         // Leading zeros have moved the cursor, so "000" is a valid 0 and only a missing digit
         // fails.
         if (cursor == start) return false;
      }
      if (negative) value = -value;
      return true;
   }

   // The fraction of a second in microseconds; the count of S letters does not limit the digits.
   bool fraction(int64_t& microseconds) {
      skipWhitespace();
      bool negative = sign();
      const char* start = cursor;
      // Leading zeros count as digits because they set the scale: "0012" has four digits and means
      // 1200 microseconds.
      int digits = 0;
      while (cursor < end && *cursor == '0') ++cursor, ++digits;
      int64_t value = 0;
      int significant = 0;
      for (; cursor < end && isDigit(*cursor); ++cursor)
         if (significant < 19) value = value * 10 + (*cursor - '0'), ++significant, ++digits;
      if (cursor == start) return false;
      static constexpr int64_t powers[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
      if (digits <= 6) {
         // Short fractions are scaled up: "5" becomes 5 * 100000, half a second.
         microseconds = value * powers[6 - digits];
      } else {
         // Longer fractions are cut, not rounded: 1234567 becomes 123456.
         for (int i = 6; i < digits; ++i) value /= 10;
         microseconds = value;
      }
      if (negative) microseconds = -microseconds;
      return true;
   }

   // The locale is looked up when first needed and then kept, so purely numeric patterns never ask
   // the session. A locale given by the caller wins over the session's LC_TIME, and that over the
   // default.
   const Locale& names() {
      if (!locale) {
         Session* session = Session::tryGetCurrent();
         locale = session && session->getLcTime() ? session->getLcTime() : &Locale::getDefaultLocale();
      }
      return *locale;
   }

   template <class Match>
   bool name(Match match, int64_t& value) {
      skipWhitespace();
      // The match gets the cursor by reference and moves it past the name, which the look at the
      // last character read below depends on.
      auto [found, result] = match(names(), cursor, end);
      if (!found) return false;
      if (cursor[-1] == '.') dotPosition = cursor - 1;
      value = static_cast<int64_t>(result);
      return true;
   }

   // A field that occurs twice must have the same value both times: "HH HH" accepts "10 10" but
   // not "10 11".
   static bool store(Slot& slot, int64_t value) {
      if (slot && *slot != value) return false;
      slot = value;
      return true;
   }

   // Reads forms such as +5, +05:30, +05:30:15, +0530 and +053015. The sign is required, and
   // "-0330" gives -(3 * 3600 + 30 * 60) = -12600 seconds.
   bool offset(int64_t& seconds) {
      if (cursor >= end || (*cursor != '+' && *cursor != '-')) return false;
      int64_t direction = *cursor == '-' ? -1 : 1;
      ++cursor;
      const char* start = cursor;
      while (cursor < end && isDigit(*cursor)) ++cursor;
      auto digitsAt = [](const char* p, int count) {
         int64_t v = 0;
         for (int i = 0; i < count; ++i) v = v * 10 + (p[i] - '0');
         return v;
      };
      int64_t length = cursor - start, hours = 0, minutes = 0, secs = 0;
      if (length == 1 || length == 2) {
         hours = digitsAt(start, static_cast<int>(length));
         // Separators are accepted only after one or two hour digits, as the longer forms already
         // contain the minutes.
         for (int part = 0; part < 2 && cursor < end && (*cursor == ':' || *cursor == '.'); ++part) {
            const char* digits = ++cursor;
            while (cursor < end && isDigit(*cursor)) ++cursor;
            int64_t count = cursor - digits;
            if (count < 1 || count > 2) return false;
            (part == 0 ? minutes : secs) = digitsAt(digits, static_cast<int>(count));
         }
      } else if (length == 4) {
         hours = digitsAt(start, 2), minutes = digitsAt(start + 2, 2);
      } else if (length == 6) {
         hours = digitsAt(start, 2), minutes = digitsAt(start + 2, 2), secs = digitsAt(start + 4, 2);
      } else {
         return false;
      }
      if (hours >= 15 || minutes >= 60) return false;
      seconds = direction * (hours * 3600 + minutes * 60 + secs);
      return true;
   }

   // A zone: a GMT or UTC designator with an optional offset, a zone name of the locale, or an offset. The zone
   // is checked against one read before but does not change the result.
   bool zone() {
      skipWhitespace();
      int64_t seconds = 0;
      const Locale::TimeZoneEntry* entry = nullptr;
      // A designator is tried first, then a name, and last a bare offset. A sign after the
      // designator makes the offset mandatory, so "GMT+" fails.
      if (names().prefixMatchGMT(cursor, end)) {
         if (cursor < end && (*cursor == '+' || *cursor == '-') && !offset(seconds)) return false;
      } else if (auto [found, matched] = names().prefixMatchTimeZone(cursor, end); found) {
         entry = matched;
      } else if (!offset(seconds)) {
         return false;
      }
      // Both offset and entry have to agree: GMT and +00 do, each being 0 seconds without an
      // entry.
      if (zoneSeen && (zoneOffset != seconds || zoneEntry != entry)) return false;
      zoneSeen = true;
      zoneOffset = seconds;
      zoneEntry = entry;
      return true;
   }

   bool readField(char c, int count, int width) {
      Letter letter = letterOf(c);
      if (letter.fieldClass != Class::None) {
         // The first classed field sets the class and a different one turns it into Mixed, which
         // no later field undoes.
         if (calendarClass == Class::None) calendarClass = letter.fieldClass;
         else if (calendarClass != letter.fieldClass) calendarClass = Class::Mixed;
      }
      if (cursor >= end) return false;
      // Quarters are names at counts 3 and 4 only.
      bool isName = letter.nameFrom > 0 && count >= letter.nameFrom && !(letter.kind == Kind::Quarter && count == 5);
      int64_t value = 0;
      switch (letter.kind) {
         case Kind::Era:
            return name([](const Locale& l, const char*& p, const char* e) { return l.prefixMatchEraAll(p, e); }, value) && store(era, value);
         case Kind::AmPm:
            // The last of a, h and H in the pattern decides the clock: "HH:mm a" ends up on the
            // 12-hour clock, "a HH" on the 24-hour one.
            twelveHour = true;
            return name([](const Locale& l, const char*& p, const char* e) { return l.prefixMatchAmPm(p, e); }, value) && store(amPm, value);
         case Kind::Quarter:
            if (isName) return name([](const Locale& l, const char*& p, const char* e) { return l.prefixMatchQuarterAll(p, e); }, value) && store(quarter, value);
            return number(width, value) && store(quarter, value);
         case Kind::Month:
            if (isName) return name([](const Locale& l, const char*& p, const char* e) { return l.prefixMatchMonthAll(p, e); }, value) && store(month, value);
            return number(width, value) && store(month, value);
         case Kind::Weekday:
            if (isName) return name([](const Locale& l, const char*& p, const char* e) { return l.prefixMatchWeekdayAll(p, e); }, value) && store(weekday, value);
            return number(width, value) && store(weekday, value);
         case Kind::TwoDigitYearAt2: {
            const char* start = cursor;
            if (!number(width, value)) return false;
            // Only "yy" with two characters read gets a century: 69 becomes 2069, 70 becomes 1970
            // and 00 becomes 2000. "5" and "2024" stay as they are. The two characters include a
            // space or plus sign, so "+5" becomes 2005.
            if (count == 2 && cursor - start == 2 && (value >= 1 || (value == 0 && start[0] == '0'))) value += value < 70 ? 2000 : 1900;
            return store(year, value);
         }
         case Kind::Year: return number(width, value) && store(year, value);
         case Kind::Week: return number(width, value) && store(week, value);
         case Kind::Day: return number(width, value) && store(day, value);
         case Kind::DayOfYear: return number(width, value) && store(dayOfYear, value);
         case Kind::DayNumber: return number(width, value) && store(dayNumber, value);
         case Kind::Hour12: twelveHour = true; return number(width, value) && store(hour, value);
         case Kind::Hour24: twelveHour = false; return number(width, value) && store(hour, value);
         case Kind::Minute: return number(width, value) && store(minute, value);
         case Kind::Second: return number(width, value) && store(second, value);
         case Kind::MillisecondsInDay: return number(width, value) && store(millisecondsInDay, value);
         case Kind::Fraction: return fraction(value) && store(microsecond, value);
         case Kind::Zone: return zone();
         case Kind::Unsupported: return false;
      }
      return false;
   }

   std::optional<int64_t> weekDate();

   const char* cursor;
   // Moves inwards when a closing parenthesis is taken off, and temporarily while flush reads a
   // slice.
   const char* end;
   const char* dotPosition = nullptr;
   Class calendarClass = Class::None;
   bool zoneSeen = false;
   int64_t zoneOffset = 0;
   const Locale::TimeZoneEntry* zoneEntry = nullptr;
   // An empty slot means the field was not read, which resolve keeps apart from a value of 0. The
   // millisecond slot is filled by resolve alone.
   Slot year, month, day, hour, minute, second, millisecond, microsecond, millisecondsInDay, dayNumber, weekday, dayOfYear, week, quarter;
   Slot era, amPm;
   bool twelveHour = false;
   const Locale* locale;
   boost::container::small_vector<Pending, 4> pending;
};

// The second modulo keeps days before day 0 in range: -1 gives 0, Sunday, and -2 gives 6,
// Saturday.
int64_t weekdayOf(int64_t dayNumber) {
   // Day number 0 is a Monday; 0 Sunday to 6 Saturday.
   return ((dayNumber + 1) % 7 + 7) % 7;
}

// The day a week date names; none when the fields do not make one.
std::optional<int64_t> Parse::weekDate() {
   // Year and week are both needed, and a month or day of the month alongside them contradicts a
   // week date.
   if (day || month || !year || !week || *week < 1 || *week > 53) return std::nullopt;
   int64_t january1 = DateTimeRuntime::dateToDay(*year, 1, 1);
   if (!weekday) {
      const Locale& rules = names();
      // This day of January is sure to lie in week 1, so stepping back to the locale's first
      // weekday finds its start. In 2024, with 4 minimal days and weeks from Monday, it is
      // Thursday the 4th, and three days back is January 1st.
      int64_t last = january1 + rules.getMinimalDaysInFirstWeek() - 1;
      int64_t start = last - (weekdayOf(last) - rules.getFirstDayOfWeek() + 7) % 7;
      return start + 7 * (*week - 1);
   }
   if (*weekday < 1 || *weekday > 7) return std::nullopt;
   // ISO 8601: week 1 holds 4 January and starts on a Monday.
   int64_t fourth = january1 + 3;
   // Steps back from January 4th to its Monday. In 2020 that day is a Saturday, so week 1 starts
   // five days earlier, on 2019-12-30.
   int64_t monday = fourth - (weekdayOf(fourth) + 6) % 7;
   return monday + 7 * (*week - 1) + (*weekday - 1);
}

std::optional<uint64_t> Parse::resolve() {
   // Fills only the parts not read on their own, and does so before the clock rules so that they
   // see the hour: 3661001 gives 1:01:01 and 1 millisecond.
   if (millisecondsInDay) {
      millisecond = *millisecondsInDay % 1000;
      int64_t seconds = *millisecondsInDay / 1000;
      if (!hour) hour = seconds / 3600;
      if (!minute) minute = seconds % 3600 / 60;
      if (!second) second = seconds % 60;
   }
   if (twelveHour) {
      // Without an AM or PM marker an hour outside 1 to 12 is left to the range check below, so 15
      // stays 15; with a marker it fails.
      if (!hour || *hour < 1 || *hour > 12) {
         if (amPm) return std::nullopt;
         if (!hour) hour = 0;
      } else if (amPm && *amPm == 1 && *hour < 12) {
         hour = *hour + 12;
      } else if (amPm && *amPm == 0 && *hour == 12) {
         hour = 0;
      }
   } else {
      // A marker makes no sense on the 24-hour clock and fails the parse.
      if (amPm) return std::nullopt;
      if (!hour) hour = 0;
   }
   int64_t subSecond = microsecond.value_or(0) + 1000 * millisecond.value_or(0);
   int64_t minutes = minute.value_or(0), seconds = second.value_or(0);
   // Signed numbers can be negative up to here, so both ends of each range are tested.
   if (*hour < 0 || *hour >= 24 || minutes < 0 || minutes >= 60 || seconds < 0 || seconds >= 60 || subSecond < 0 || subSecond >= 1000000)
      return std::nullopt;
   if (era && *era == 0) {
      if (!year || *year < 1) return std::nullopt;
      // The calendar has a year 0, which is 1 BC, so 44 BC becomes -43.
      year = 1 - *year;
   }
   // A day number replaces the year, month and day read, and comes before the quarter so that the
   // quarter is checked against its month.
   if (dayNumber) {
      if (*dayNumber < 38 || *dayNumber > 109203527) return std::nullopt;
      DateTimeRuntime::CivilDate date = DateTimeRuntime::dayToDate(*dayNumber);
      year = date.year, month = date.month, day = date.day;
   }
   if (quarter) {
      if (*quarter < 1 || *quarter > 4) return std::nullopt;
      // Quarter 3 alone means July, 3 * 3 - 2; together with a month it must contain that month.
      if (!month) month = 3 * *quarter - 2;
      else if ((*month - 1) / 3 + 1 != *quarter) return std::nullopt;
   }
   bool weekBasedOnly = calendarClass == Class::WeekBased;
   // A week-based year alone means the first day of its week 1.
   if (weekBasedOnly && !week && !month && !day) week = 1;
   if (weekBasedOnly && week) {
      std::optional<int64_t> date = weekDate();
      if (!date) return std::nullopt;
      DateTimeRuntime::CivilDate civil = DateTimeRuntime::dayToDate(*date);
      // The year is replaced too, because a week date near New Year can fall into the neighbouring
      // one.
      year = civil.year, month = civil.month, day = civil.day;
   } else if (!week) {
      // A weekday cannot fix a date by itself; next to a day of the month it is accepted without
      // being compared with the date.
      if (weekday && !day) return std::nullopt;
   } else {
      if (day || month || !year || *week < 1 || *week > 53) return std::nullopt;
      // Outside pure week dates, weeks are counted in sevens from January 1st, so week 2 starts on
      // day 8 of the year.
      dayOfYear = 7 * *week - 6;
   }
   // Month and day together take precedence over the day of the year. Day 60 of 2024 is February
   // 29th, 59 days after January 1st.
   if (dayOfYear && (!month || !day)) {
      if (!year) year = 1900;
      DateTimeRuntime::CivilDate civil = DateTimeRuntime::dayToDate(DateTimeRuntime::dateToDay(*year, 1, 1) + *dayOfYear - 1);
      year = civil.year, month = civil.month, day = civil.day;
   }
   // Parts still absent default to 1900-01-01, so a pattern with only a time gives that time on
   // this day.
   if (!month) month = 1;
   if (!day) day = 1;
   if (!year) year = 1900;
   // The month must be checked before it indexes the table of month lengths.
   if (*year < -4712 || *year > 294276 || *month < 1 || *month > 12) return std::nullopt;
   static constexpr int64_t monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
   int64_t length = *month == 2 && DateTimeRuntime::isLeapYear(*year) ? 29 : monthDays[*month - 1];
   if (*day < 1 || *day > length) return std::nullopt;
   int64_t dayNumberOfDate = DateTimeRuntime::dateToDay(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
   // A negative day would wrap to a huge value in the unsigned arithmetic below.
   if (dayNumberOfDate < 0) return std::nullopt;
   // Timestamps count microseconds from the start of day number 0, so the day and the time of day
   // simply add up.
   return static_cast<uint64_t>(dayNumberOfDate) * DateTimeRuntime::microsecondsPerDay +
          static_cast<uint64_t>(((*hour * 60 + minutes) * 60 + seconds) * 1000000 + subSecond);
}

}

uint64_t DateParse::dateParse(RuntimeString pattern, RuntimeString text, const Locale* locale, bool& isNull) {
   isNull = false;
   Parse parse({text.data(), text.length()}, locale);
   std::optional<uint64_t> timestamp;
   // The fields are resolved only after the whole pattern and text have matched. On failure the 0
   // returned has no meaning of its own, and callers must look at isNull.
   if (parse.run({pattern.data(), pattern.length()})) timestamp = parse.resolve();
   if (!timestamp) {
      isNull = true;
      return 0;
   }
   return *timestamp;
}

}
