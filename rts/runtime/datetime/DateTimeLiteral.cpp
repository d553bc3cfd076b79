// The literal reader of dates, times and timestamps: the tokens of the shared date/time tokenizer (numbers, dates,
// times of day, words, signed numbers), their numbers assigned to the date fields by the session's date order, the
// keywords of the session's locale (AM/PM, eras, month names, special words, unit words such as y2024 or h10), zone
// offsets, zone names and abbreviations; then the finishers that check the fields and compute the value.
#include "rts/runtime/datetime/DateTimeLiteral.hpp"

#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/session/DateOrderName.hpp"
#include "rts/runtime/datetime/DateTimeCalls.hpp"
#include "rts/runtime/datetime/DateTimeTokens.hpp"
#include "rts/runtime/locale/Locale.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/runtime/datetime/TransactionTimeZone.hpp"
#include "rts/runtime/zone/ZoneAbbreviations.hpp"
#include "rts/runtime/zone/ZoneInfo.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <utility>

namespace norda {

namespace {

thread_local uint64_t clockReadingsOfThread = 0;

constexpr const char* modulePath = "norda/rts/runtime/DateTimeRuntime";
using F = TimestampLiteral;
using Mode = TimestampLiteral::Mode;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Bytes of multi-byte characters count as letters, so that a word in another script is one token.
bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80; }

// A word in lower case, on the stack. A word longer than every zone abbreviation and keyword it is compared with
// is kept empty, which matches none of them.
class LowerWord {
   public:
   explicit LowerWord(std::string_view text) {
      if (text.size() > sizeof(bytes)) return;
      length = text.size();
      for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
   }
   std::string_view view() const { return {bytes, length}; }

   private:
   char bytes[16];
   size_t length = 0;
};

int32_t dateOrderOf(std::time_base::dateorder order) {
   switch (order) {
      case std::time_base::dmy: return 1;
      case std::time_base::ymd: return 3;
      case std::time_base::ydm: return 4;
      default: return 2;
   }
}

// One reading of one literal: the text, the position, the record and the way failures are reported.
class Reader {
   public:
   Reader(std::string_view literal, Mode mode, bool& error, bool timeOnly = false) : text(literal), mode(mode), error(error), timeOnly(timeOnly) {}

   // Records a failure: Raise throws, Mask sets the flag, KnownSafe ignores it. True when reading goes on.
   template <class... Args>
   bool fail(const char* message, const Args&... args) {
      if (mode == Mode::KnownSafe) return true;
      if (mode == Mode::Mask) {
         error = true;
         return false;
      }
      throw RuntimeException(makeSqlstate("22P02"), LocalizedString(modulePath, message, args...));
   }
   // A value the grammar reads but the range does not hold: 22008 where a failure raises.
   template <class... Args>
   bool failOutOfRange(const char* message, const Args&... args) {
      if (mode == Mode::Raise) throw RuntimeException(makeSqlstate("22008"), LocalizedString(modulePath, message, args...));
      return fail(message, args...);
   }
   bool failed() const { return mode == Mode::Mask && error; }

   // The fast reading of a leading ISO date, then the tokens of the shared tokenizer in text order: each token's
   // kind chooses its reading, which may take the token's parts one by one (a date's numbers and month word, an
   // hour with its zone's offset) and, for the words that name a number's meaning, the number after it.
   void read() {
      Session* session = Session::tryGetCurrent();
      if (session) {
         fields.dateOrder = dateOrderOf(session->getDateStyle());
         fields.lenientDateOrder = session->getDateStyleLenient();
      }
      const F initial = fields;
      if (readIsoDate()) {
         F date = fields;
         size_t afterDate = position;
         if (readIsoRest()) {
            readInOnePass = true;
            return;
         }
         fields = date;
         position = afterDate;
      } else if (readIsoTime(true)) {
         readInOnePass = true;
         return;
      } else {
         fields = initial;
         position = 0;
      }
      locale = session && session->getLcTime() ? session->getLcTime() : &Locale::getDefaultLocale();
      size_t from = 0;
      while (readTokensFrom(from)) {
      }
   }

   F fields;
   // The whole text was a complete ISO date or timestamp, read without its tokens.
   bool readInOnePass = false;

   private:
   // Reads the tokens of [from, end); true, with from moved on, when the text goes on with an offset joined to the
   // digits before it ('2024-03-15+05', '040506+0730'), which starts a new run of tokens as a sign at the start
   // does.
   bool readTokensFrom(size_t& from) {
      DateTimeTokens list;
      const bool split = tokenizeDateTime(list, text.data() + from, text.data() + text.size(), *locale);
      size_t stop = list.count ? static_cast<size_t>(list.tokens[list.count - 1].end - text.data()) : from;
      while (stop < text.size() && isSpace(text[stop])) ++stop;
      size_t last = text.size();
      while (last > stop && isSpace(text[last - 1])) --last;
      const bool joinedOffset = !split && list.count && stop < last && text[stop] == '+' && stop > 0 && isDigit(text[stop - 1]);
      // A sign that ends the text is an offset with nothing in it where an offset may stand ('12:00 +'), which its
      // own message names, once the tokens before it are read.
      const bool endingSign = !split && last == stop + 1 && (text[stop] == '+' || text[stop] == '-');
      // Unchecked reading takes the tokens found before the text stopped fitting them.
      if (!split && !joinedOffset && !endingSign && !fail("cannot tokenize timestamp literal due to invalid format: '{0}'", text)) return false;
      for (uint32_t i = 0; i < list.count && !failed(); ++i) {
         const DateTimeToken& token = list.tokens[i];
         const auto tokenEnd = static_cast<size_t>(token.end - text.data());
         // Read already: by the fast reading, or as the number of the word before it.
         if (tokenEnd <= position) continue;
         position = std::max(position, static_cast<size_t>(token.begin - text.data()));
         // A unit word or the ISO 8601 marker speaks for the next token only.
         uint8_t unit = std::exchange(pendingUnit, 0);
         bool afterMarker = std::exchange(isoMarker, false);
         readToken(token.kind, unit, afterMarker, tokenEnd);
         while (position < tokenEnd && !failed()) readPart();
      }
      if (failed()) return false;
      if (joinedOffset) {
         from = std::max(position, stop);
         return true;
      }
      if (endingSign) {
         position = std::max(position, stop);
         if (position == stop) readPart();
         if (!failed()) fail("cannot tokenize timestamp literal due to invalid format: '{0}'", text);
      }
      return false;
   }

   void readToken(uint32_t kind, uint8_t unit, bool afterMarker, size_t tokenEnd) {
      // A zone whose name holds digits or signs ('PST8PDT', 'Etc/GMT+5') is the whole word, not an abbreviation
      // and the numbers after it; 'GMT-3' is the zone of that name under Etc, three hours east as POSIX counts.
      if (kind == DateTimeToken::Word) {
         std::string_view word = text.substr(position, tokenEnd - position);
         if (std::any_of(word.begin(), word.end(), [](char c) { return isDigit(c) || c == '+' || c == '-'; })) {
            // No zone's name is as long as the buffer.
            char underEtc[64] = "Etc/";
            const size_t etcLength = word.size() + 4 < sizeof(underEtc) ? word.size() + 4 : 0;
            std::copy_n(word.data(), etcLength ? word.size() : 0, underEtc + 4);
            for (std::string_view name : {word, std::string_view(underEtc, etcLength)}) {
               if (name.empty() || !ZoneInfo::lookup(name.data(), static_cast<uint32_t>(name.size()))) continue;
               readZone({}, name, true);
               position = tokenEnd;
               return;
            }
         }
      }
      bool number = kind == DateTimeToken::Number || kind == DateTimeToken::Date || kind == DateTimeToken::Time;
      if (number && isDigit(text[position]) && unit) {
         readUnitValue(unit);
      } else if (number && isDigit(text[position]) && afterMarker) {
         readMarkedTime();
      } else {
         readPart();
      }
   }

   // One part of a token: a number (with its time, fraction or offset), a word, a signed offset or number, or a
   // separator between parts.
   void readPart() {
      char c = text[position];
      bool standsFree = position == 0 || isSpace(text[position - 1]);
      if (isDigit(c) || (c == '-' && standsFree && digitAt(position + 1) && !fields.hasTime() && !fields.hasCompleteDate())) {
         readNumber();
      } else if (isLetter(c)) {
         readWord();
      } else if (c == '+' || (c == '-' && (fields.hasTime() || (fields.hasCompleteDate() && standsFree)))) {
         readOffset();
      } else {
         ++position;
      }
   }


   // A literal that starts with year-month-day, the year written with three or more digits, is read so under
   // every date order, as ISO 8601 asks; the rest of the text is read as usual. Blanks before the year do not
   // make a short year long: ' 96-01-13' follows the date order as '96-01-13' does.
   bool readIsoDate() {
      size_t at = 0;
      while (at < text.size() && isSpace(text[at])) ++at;
      auto run = [&](size_t& from) {
         size_t begin = from;
         while (from < text.size() && isDigit(text[from])) ++from;
         return text.substr(begin, from - begin);
      };
      std::string_view year = run(at);
      if (year.size() < 3 || at >= text.size() || text[at] != '-') return false;
      ++at;
      while (at < text.size() && isSpace(text[at])) ++at;
      std::string_view month = run(at);
      if (month.empty() || at >= text.size() || text[at] != '-') return false;
      ++at;
      std::string_view day = run(at);
      uint64_t y = 0, m = 0, d = 0;
      if (day.empty() || !valueOf(year, 2147483647ull, y) || !valueOf(month, 2147483647ull, m) || !valueOf(day, 2147483647ull, d)) return false;
      // A digit or a letter straight after the day is some other form.
      if (at < text.size() && (isDigit(text[at]) || (isLetter(text[at]) && text[at] != 'T' && text[at] != 't'))) return false;
      fields.fieldMask |= F::dateBits;
      fields.year = static_cast<int32_t>(y);
      fields.month = static_cast<int32_t>(m);
      fields.day = static_cast<int32_t>(d);
      fields.twoDigitYear = false;
      position = at;
      return true;
   }

   // The rest of a complete ISO 8601 timestamp after its date, in the same pass: [T] and a time of day.
   bool readIsoRest() {
      if (position == text.size()) return true;
      if (at('T') || at('t')) ++position;
      return readIsoTime(false);
   }

   // An ISO 8601 time of day to the end of the text: h[h][:mm[:ss[.ffffff]]] (with the minutes when the text is
   // nothing but the time) and a zone Z, +hh, +hh:mm, +hh:mm:ss, +hhmm or +hmm (or '-'). False for anything else,
   // whose tokens are then read; so is a text that the tokens read otherwise (hhmm, seven fraction digits, which
   // are rounded there, m:s.f).
   bool readIsoTime(bool alone) {
      while (position < text.size() && isSpace(text[position])) ++position;
      auto part = [&](uint32_t bit, uint32_t& field) {
         std::string_view run = digits();
         if (run.empty() || run.size() > 2) return false;
         fields.fieldMask |= bit;
         field = static_cast<uint32_t>(run.size() == 1 ? run[0] - '0' : (run[0] - '0') * 10 + (run[1] - '0'));
         return true;
      };
      if (!part(F::FieldHour, fields.hour) || (alone && !at(':'))) return false;
      if (at(':')) {
         ++position;
         if (!part(F::FieldMinute, fields.minute)) return false;
         if (at(':')) {
            ++position;
            if (!part(F::FieldSecond, fields.second)) return false;
            if (at('.')) {
               ++position;
               std::string_view run = digits();
               if (run.empty() || run.size() > 6) return false;
               uint32_t micros = 0;
               for (size_t i = 0; i < 6; ++i) micros = micros * 10 + (i < run.size() ? static_cast<uint32_t>(run[i] - '0') : 0);
               fields.fieldMask |= F::FieldMillisecond | F::FieldMicrosecond;
               fields.microsecond = micros;
               fields.twoDigitFraction = run.size() == 2;
            }
         }
      }
      if (position == text.size()) return true;
      if (at('Z') || at('z')) {
         ++position;
         fields.fieldMask |= F::FieldZone;
         fields.zoneOffset = 0;
         return position == text.size();
      }
      if (!at('+') && !at('-')) return false;
      bool negative = at('-');
      ++position;
      std::string_view hours = digits();
      uint64_t h = 0, m = 0, s = 0;
      if (hours.size() == 3 || hours.size() == 4) {
         valueOf(hours, 9999, h);
         m = h % 100;
         h /= 100;
      } else if (hours.empty() || hours.size() > 2 || !valueOf(hours, 99, h)) {
         return false;
      } else if (at(':')) {
         ++position;
         std::string_view minutes = digits();
         if (minutes.size() != 2 || !valueOf(minutes, 59, m)) return false;
         if (at(':')) {
            ++position;
            std::string_view seconds = digits();
            if (seconds.size() != 2 || !valueOf(seconds, 59, s)) return false;
         }
      }
      // The offsets the tokens accept; the tokens name what is wrong with any other.
      if (position != text.size() || h > 15 || m > 59) return false;
      auto offset = static_cast<int32_t>(h * 3600 + m * 60 + s);
      fields.fieldMask |= F::FieldZone;
      fields.zoneOffset = negative ? -offset : offset;
      return true;
   }

   static bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

   // Digits from the position; none read when there are none.
   std::string_view digits() {
      size_t start = position;
      while (position < text.size() && isDigit(text[position])) ++position;
      return text.substr(start, position - start);
   }
   bool at(char c) const { return position < text.size() && text[position] == c; }
   bool digitAt(size_t at) const { return at < text.size() && isDigit(text[at]); }

   // A run of digits as an unsigned value; false when it exceeds limit.
   static bool valueOf(std::string_view run, uint64_t limit, uint64_t& value) {
      value = 0;
      for (char d : run) {
         value = value * 10 + static_cast<uint64_t>(d - '0');
         if (value > limit) return false;
      }
      return true;
   }

   void setField(uint32_t bit, uint32_t& field, uint32_t value) {
      if ((fields.fieldMask & bit) && !fail("invalid timestamp literal: Duplicate timestamp field")) return;
      fields.fieldMask |= bit;
      field = value;
   }

   // Digits after a decimal point (or a third colon) as microseconds.
   void readFraction() {
      std::string_view run = digits();
      if (run.empty()) {
         fail("unexpected EOF during usec parsing in timestamp literal '{0}'", text);
         return;
      }
      // Rounded as the decimal fraction's nearest double scaled to microseconds, ties to even, which is how
      // PostgreSQL rounds ('.1234565' is 123456 microseconds, '.1234575' 123458).
      char written[32] = {'.'};
      size_t length = std::min(run.size(), sizeof(written) - 1);
      std::copy_n(run.data(), length, written + 1);
      double fraction = 0;
      std::from_chars(written, written + 1 + length, fraction);
      auto micros = static_cast<uint64_t>(std::nearbyint(fraction * 1000000.0));
      if ((fields.fieldMask & F::FieldMillisecond) && !fail("invalid timestamp literal: Duplicate timestamp field")) return;
      fields.fieldMask |= F::FieldMillisecond | F::FieldMicrosecond;
      fields.twoDigitFraction = run.size() == 2;
      // A fraction rounded up to a whole second stays 1,000,000 microseconds, which the finisher carries into
      // the next second (23:59:59.9999999 is 24:00:00) after the fields passed their range checks.
      fields.microsecond = static_cast<uint32_t>(micros);
   }

   // h:m, h:m:s with a fraction after a '.' or a third ':', and m:s.f, the first number already read. Parts may be
   // empty ('12:34::' is 12:34); the ranges are the finisher's to check.
   void readTime(std::string_view firstDigits) {
      constexpr uint64_t limit = 4294967295ull;
      uint64_t first = 0, second = 0, third = 0;
      if (!valueOf(firstDigits, limit, first) && !fail("unexpected EOF during hour parsing in timestamp literal '{0}'", text)) return;
      ++position;  // ':'
      std::string_view secondDigits = digits();
      if (!valueOf(secondDigits, limit, second) && !fail("invalid minute in timestamp literal '{0}'", text)) return;
      if (at('.') && digitAt(position + 1)) {
         setField(F::FieldMinute, fields.minute, static_cast<uint32_t>(first));
         setField(F::FieldSecond, fields.second, static_cast<uint32_t>(second));
         ++position;
         readFraction();
         return;
      }
      setField(F::FieldHour, fields.hour, static_cast<uint32_t>(first));
      if (!secondDigits.empty()) setField(F::FieldMinute, fields.minute, static_cast<uint32_t>(second));
      if (!at(':')) return;
      ++position;
      std::string_view thirdDigits = digits();
      if (!valueOf(thirdDigits, limit, third) && !fail("invalid second in timestamp literal '{0}'", text)) return;
      if (!thirdDigits.empty()) setField(F::FieldSecond, fields.second, static_cast<uint32_t>(third));
      if ((at('.') || at(':')) && digitAt(position + 1)) {
         ++position;
         readFraction();
      } else if (at(':')) {
         ++position;
      }
   }

   void readNumber() {
      size_t start = position;
      bool negative = text[position] == '-';
      if (negative) ++position;
      std::string_view run = digits();
      if (at(':') && negative) {
         // A time of day has no sign: '-1:00' is no time one hour before midnight.
         while (position < text.size() && (isDigit(text[position]) || text[position] == ':' || text[position] == '.')) ++position;
         fail("Unexpected time token in timestamp literal '{0}'", text.substr(start, position - start));
         return;
      }
      if (at(':')) {
         readTime(run);
         return;
      }
      // After a complete date, hh-zz is an hour and its zone's offset ('2024-03-15 16-05').
      if (fields.hasCompleteDate() && (at('-') || at('/')) && digitAt(position + 1)) {
         size_t end = position;
         while (end < text.size() && (isDigit(text[end]) || text[end] == '-' || text[end] == '/')) ++end;
         std::string_view token = text.substr(start, end - start);
         if ((fields.fieldMask & F::timeBits) == F::timeBits) {
            fail("Encountered timezone without time in timestamp literal '{0}'", token);
            return;
         }
         if (token.find('-') == std::string_view::npos) {
            fail("Missing '-' in timestamp literal '{0}'", token);
            return;
         }
      }
      // hhmmss.ffffff and ss.ff after a complete date; a fraction elsewhere is not part of a date.
      if (fields.hasCompleteDate() && at('.') && digitAt(position + 1)) {
         // ss.f; hhmm.f and hhmmss.f as written without the fraction.
         uint64_t seconds = 0;
         if (run.size() <= 2 && valueOf(run, 99, seconds))
            setField(F::FieldSecond, fields.second, static_cast<uint32_t>(seconds));
         else
            compactTime(run);
         ++position;
         readFraction();
         return;
      }
      // A time of day has no date: four digits there are hhmm, six hhmmss ('040506-08', '040506.5').
      if (timeOnly && !negative && (run.size() == 4 || run.size() == 6) && (fields.fieldMask & (F::dateBits | F::timeBits)) == 0) {
         compactTime(run);
         if (at('.') && digitAt(position + 1)) {
            ++position;
            readFraction();
         }
         return;
      }
      // A whole date as one run, the year first whatever the date order (yymmdd, yyyymmdd); a year of two digits
      // is widened.
      if (!negative && run.size() >= 6 && (fields.fieldMask & F::dateBits) == 0 && !at('.')) {
         uint64_t value = 0;
         if (run.size() > 10 || !valueOf(run, 9999999999ull, value)) {
            fail("Cannot interpret token '{0}' in timestamp literal", run);
            return;
         }
         fields.year = static_cast<int32_t>(value / 10000);
         fields.month = static_cast<int32_t>(value / 100 % 100);
         fields.day = static_cast<int32_t>(value % 100);
         fields.twoDigitYear = run.size() == 6;
         fields.fieldMask |= F::dateBits;
         return;
      }
      uint64_t magnitude = 0;
      if (!valueOf(run, negative ? 2147483648ull : 2147483647ull, magnitude)) {
         fail("invalid integer in timestamp literal '{0}'", text.substr(start, position - start));
         return;
      }
      auto value = static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude));
      datePart(value, position - start, text.substr(start, position - start));
   }

   // A number after a complete date: hh, hhmm or hhmmss (with a fraction read before: ss, mmss).
   void compactTime(std::string_view run) {
      uint64_t value = 0;
      valueOf(run.substr(0, 9), 999999999, value);
      auto v = static_cast<uint32_t>(value);
      bool fractionSeen = fields.fieldMask & F::FieldMillisecond;
      switch (run.size()) {
         case 1:
         case 2:
            if (fractionSeen)
               setField(F::FieldSecond, fields.second, v);
            else
               setField(F::FieldHour, fields.hour, v);
            return;
         case 4:
            if (fractionSeen) {
               setField(F::FieldMinute, fields.minute, v / 100);
               setField(F::FieldSecond, fields.second, v % 100);
            } else {
               setField(F::FieldHour, fields.hour, v / 100);
               setField(F::FieldMinute, fields.minute, v % 100);
            }
            return;
         case 6:
            setField(F::FieldHour, fields.hour, v / 10000);
            setField(F::FieldMinute, fields.minute, v / 100 % 100);
            setField(F::FieldSecond, fields.second, v % 100);
            return;
         default: fail("Cannot interpret token '{0}' in timestamp literal", run);
      }
   }

   bool setDate(uint32_t bit, int32_t& field, int32_t value) {
      if ((fields.fieldMask & bit) && !fail("invalid timestamp literal: Duplicate timestamp field")) return false;
      fields.fieldMask |= bit;
      field = value;
      return true;
   }

   // The field a number of the date takes.
   void datePart(int32_t value, size_t length, std::string_view token) {
      uint32_t set = fields.fieldMask;
      if (fields.hasCompleteDate()) {
         compactTime(token);
         return;
      }
      if ((set & F::FieldYear) && !(set & (F::FieldDay | F::FieldMonth)) && length == 3 && value >= 1 && value <= 366) {
         fields.dayOfYear = static_cast<uint32_t>(value);
         fields.fieldMask |= F::FieldDayOfYear | F::FieldMonth | F::FieldDay;
         return;
      }
      int32_t order = fields.dateOrder;
      if (!fields.lenientDateOrder) {
         static constexpr uint32_t positions[4][3] = {
            {F::FieldDay, F::FieldMonth, F::FieldYear}, {F::FieldMonth, F::FieldDay, F::FieldYear}, {F::FieldYear, F::FieldMonth, F::FieldDay}, {F::FieldYear, F::FieldDay, F::FieldMonth}};
         unsigned count = static_cast<unsigned>(__builtin_popcount(set));
         if (count > 2 || order < 1 || order > 4) {
            fail("invalid timestamp literal: Duplicate timestamp field");
            return;
         }
         uint32_t bit = positions[order - 1][count];
         if (bit == F::FieldYear) {
            if (setDate(bit, fields.year, value)) fields.twoDigitYear = length <= 2 && value >= 0;
         } else {
            setDate(bit, bit == F::FieldMonth ? fields.month : fields.day, value);
         }
         return;
      }
      int32_t magnitude = value < 0 ? -value : value;
      if (length <= 2) {
         bool y = set & F::FieldYear, m = set & F::FieldMonth, d = set & F::FieldDay;
         uint32_t bit;
         if (m && d)
            bit = F::FieldYear;
         else if (y && m)
            bit = F::FieldDay;
         else if (m)
            bit = (order == 1 || order == 2) ? F::FieldDay : F::FieldYear;
         else if (d)
            bit = F::FieldMonth;
         else if (y)
            // A year written first is followed by the month under day-first orders too ('2003/01/02' is
            // 2 January 2003 under DMY); only the year-day-month order puts the day next.
            bit = order == 4 ? F::FieldDay : F::FieldMonth;
         else
            bit = order == 1 ? F::FieldDay : order == 2 ? F::FieldMonth : F::FieldYear;
         if (bit == F::FieldYear) {
            if (setDate(F::FieldYear, fields.year, value)) fields.twoDigitYear = value >= 0;
         } else {
            setDate(bit, bit == F::FieldMonth ? fields.month : fields.day, magnitude);
         }
         return;
      }
      if (!(set & F::FieldYear)) {
         fields.fieldMask |= F::FieldYear;
         fields.year = value;
         fields.twoDigitYear = false;
         return;
      }
      if (!fields.twoDigitYear || fields.year < 0) {
         fail("Encountered 2 years in timestamp literal '{0}'", token);
         return;
      }
      // The short year read before was a day or month.
      int32_t earlier = fields.year;
      fields.year = value;
      fields.twoDigitYear = false;
      // Beside a month name it was the day, whatever the order ('Jan 8 1999' and '8 Jan 1999' under YMD).
      if (fields.monthIsText && !(set & F::FieldDay)) {
         setDate(F::FieldDay, fields.day, earlier);
         return;
      }
      switch (order) {
         case 1:
            if (!(set & F::FieldDay))
               setDate(F::FieldDay, fields.day, earlier);
            else
               setDate(F::FieldMonth, fields.month, earlier);
            return;
         case 2:
            if (!(set & F::FieldMonth))
               setDate(F::FieldMonth, fields.month, earlier);
            else
               setDate(F::FieldDay, fields.day, earlier);
            return;
         case 3:
            if (set & F::FieldMonth) setDate(F::FieldDay, fields.day, fields.month);
            fields.month = earlier;
            fields.fieldMask |= F::FieldMonth;
            return;
         default:
            if (set & F::FieldDay) setDate(F::FieldMonth, fields.month, fields.day);
            fields.day = earlier;
            fields.fieldMask |= F::FieldDay;
            return;
      }
   }

   void placeMonth(int32_t month) {
      if (mode != Mode::KnownSafe) {
         if (fields.hasCompleteDate()) {
            fail("encountered text month in timestamp literal when date has already been completely set");
            return;
         }
         if (fields.monthIsText) {
            fail("encountered two text months in timestamp literal");
            return;
         }
      }
      fields.monthIsText = true;
      uint32_t set = fields.fieldMask;
      if (!(set & F::FieldMonth)) {
         fields.fieldMask |= F::FieldMonth;
         fields.month = month;
         return;
      }
      int32_t earlier = fields.month;
      fields.month = month;
      if (fields.dateOrder == 3 || (fields.dateOrder == 2 && !(set & F::FieldDay))) {
         setDate(F::FieldDay, fields.day, earlier);
      } else if (fields.dateOrder == 2) {
         int32_t earlierDay = fields.day;
         fields.day = earlier;
         if (setDate(F::FieldYear, fields.year, earlierDay)) fields.twoDigitYear = true;
      } else {
         if (setDate(F::FieldYear, fields.year, earlier)) fields.twoDigitYear = true;
      }
   }

   // +hh, +hhmm, +hh:mm, +hh:mm:ss after a time; up to 15:59:59 either way.
   void readOffset() {
      size_t start = position;
      bool negative = text[position] == '-';
      ++position;
      while (position < text.size() && isSpace(text[position])) ++position;
      std::string_view hours = digits();
      std::string_view shown = text.substr(start);
      if (hours.empty()) {
         fail("empty timezone in timestamp literal '{0}'", shown);
         return;
      }
      uint64_t h = 0, m = 0, s = 0;
      if (hours.size() == 3 || hours.size() == 4) {
         // hmm and hhmm.
         valueOf(hours, 9999, h);
         m = h % 100;
         h /= 100;
         if (at(':')) {
            fail("invalid timezone in timestamp literal '{0}'", shown);
            return;
         }
      } else if (hours.size() > 2 || !valueOf(hours, 99, h)) {
         fail("invalid timezone in timestamp literal '{0}'", shown);
         return;
      }
      if (at(':')) {
         ++position;
         std::string_view minutes = digits();
         if ((minutes.size() != 2 || !valueOf(minutes, 59, m)) && !fail("invalid minutes in timezone in timestamp literal '{0}'", shown)) return;
         if (at(':')) {
            ++position;
            std::string_view seconds = digits();
            if ((seconds.size() != 2 || !valueOf(seconds, 59, s)) && !fail("invalid seconds in timezone in timestamp literal '{0}'", shown)) return;
         }
      }
      if ((h > 15 || m > 59) && !fail("invalid timezone in timestamp literal '{0}'", shown)) return;
      auto offset = static_cast<int32_t>(h * 3600 + m * 60 + s);
      setOffset(negative ? -offset : offset);
   }

   // A Julian day number after its unit word, with a fraction of the day as the time of day ('J2451545.5' is
   // 2000-01-01 12:00).
   void readJulianDay() {
      while (position < text.size() && isSpace(text[position])) ++position;
      size_t start = position;
      std::string_view run = digits();
      uint64_t day = 0;
      // Any 32-bit day number is a date; the date check refuses those beyond the calendar with their year.
      if ((run.empty() || !valueOf(run, 4294967295ull, day)) && !fail("Invalid integer in timestamp literal '{0}'", text.substr(start, position - start)))
         return;
      uint64_t micros = 0;
      bool withTime = at('.') && digitAt(position + 1);
      if (withTime) {
         ++position;
         std::string_view fraction = digits();
         double part = 0, scale = 0.1;
         for (char d : fraction.substr(0, 15)) part += (d - '0') * scale, scale /= 10;
         micros = static_cast<uint64_t>(part * static_cast<double>(DateTimeRuntime::microsecondsPerDay) + 0.5);
         if (micros >= DateTimeRuntime::microsecondsPerDay) micros = DateTimeRuntime::microsecondsPerDay - 1;
      }
      setDayAndTime(day, micros, withTime);
   }

   // The date (and with the time, the time of day) of a moment that a word names; false after a field the
   // word would set again.
   bool setMoment(uint64_t timestamp, bool withTime) {
      return setDayAndTime(timestamp / DateTimeRuntime::microsecondsPerDay, timestamp % DateTimeRuntime::microsecondsPerDay, withTime);
   }

   // The same by day number and microseconds of the day, for day numbers whose moment would not fit 64 bits.
   bool setDayAndTime(uint64_t day, uint64_t micros, bool withTime) {
      uint32_t named = F::dateBits | (withTime ? F::timeBits : 0);
      if ((fields.fieldMask & named) && !fail("invalid timestamp literal: Duplicate timestamp field")) return false;
      DateTimeRuntime::CivilDate date = DateTimeRuntime::dayToDate(static_cast<int64_t>(day));
      fields.fieldMask |= named;
      fields.year = static_cast<int32_t>(date.year);
      fields.month = static_cast<int32_t>(date.month);
      fields.day = static_cast<int32_t>(date.day);
      fields.twoDigitYear = false;
      fields.bc = false;
      if (withTime) {
         fields.hour = static_cast<uint32_t>(micros / 3600000000ull);
         fields.minute = static_cast<uint32_t>(micros / 60000000ull % 60);
         fields.second = static_cast<uint32_t>(micros / 1000000ull % 60);
         fields.microsecond = static_cast<uint32_t>(micros % 1000000ull);
      }
      return true;
   }

   void setOffset(int32_t offset) {
      if ((fields.fieldMask & F::FieldZone || fields.zone) && !fail("invalid timestamp literal: Duplicate timestamp field")) return;
      fields.fieldMask |= F::FieldZone;
      fields.zoneOffset = offset;
   }

   void readWord() {
      size_t start = position;
      bool zonePath = false;
      while (position < text.size()) {
         char c = text[position];
         if (isLetter(c) || c == '_') {
            ++position;
         } else if (c == '/' && position + 1 < text.size() && isLetter(text[position + 1])) {
            zonePath = true;
            ++position;
         } else if (c == '.' && position + 1 < text.size() && isLetter(text[position + 1]) && !zonePath) {
            // "a.m" and "p.m".
            ++position;
         } else if (zonePath && (isDigit(c) || c == '+' || c == '-')) {
            ++position;
         } else {
            break;
         }
      }
      std::string_view original = text.substr(start, position - start);
      const LowerWord lowered(original);
      const std::string_view word = lowered.view();
      // The ISO 8601 separator of date and time, also standing free after a complete date ('2024-03-15 T 12:34').
      // Only a time of day may begin with it ('T12:34'); in a timestamp it follows the whole date, so 'T12:34'
      // and 'March 15T12:34 2024' are refused rather than read with a date of their own.
      if (word == "t") {
         size_t next = position;
         while (next < text.size() && isSpace(text[next])) ++next;
         const bool timeFollows = digitAt(position) || digitAt(next);
         if (timeFollows && (fields.hasCompleteDate() || (timeOnly && (fields.fieldMask & F::dateBits) == 0))) {
            isoMarker = true;
            return;
         }
         fail("Error while parsing iso-time in timestamp literal '{0}'", text);
         return;
      }
      uint16_t code = zonePath ? datetimetoken::none : locale->matchTimestamp(original.data(), original.data() + original.size()).code;
      auto value = static_cast<uint8_t>(code >> 8);
      // A word joined to a number by '-' or '/' ('15-Mar-2024') is a part of a date, which only a month can be.
      auto joins = [&](size_t separator, size_t neighbour) {
         return (text[separator] == '-' || text[separator] == '/') && digitAt(neighbour);
      };
      bool datePart = (start >= 2 && joins(start - 1, start - 2)) || (position + 1 < text.size() && joins(position, position + 1));
      if (datePart && !zonePath && (code == datetimetoken::none || (code & 0xFF) != datetimetoken::Month)) {
         fail("Invalid month in timestamp literal '{0}'", original);
         return;
      }
      switch (code == datetimetoken::none ? 0xFF : code & 0xFF) {
         case datetimetoken::Special: readSpecialWord(value, start); return;
         case datetimetoken::Era:
            if (eraSeen && !fail("invalid timestamp literal: Duplicate timestamp field")) return;
            eraSeen = true;
            fields.bc = value == static_cast<uint8_t>(Locale::DateAdBc::BC);
            return;
         case datetimetoken::AmPm:
            if (fields.amPm != 2 && !fail("invalid timestamp literal: Duplicate timestamp field")) return;
            fields.amPm = value == static_cast<uint8_t>(Locale::DateAmPm::PM) ? 1 : 0;
            return;
         case datetimetoken::Month: placeMonth(value); return;
         case datetimetoken::Weekday:
         case datetimetoken::Weekday + 1: fail("Week day name '{0}' not supported in timestamp literal '{1}'", original, text); return;
         // Words that only join the others ('March 15 2024 at 10:00'), and the dow:N and week:N forms.
         case datetimetoken::DowFrom:
         case datetimetoken::DowFrom + 1:
         case datetimetoken::WeekFrom:
         case datetimetoken::Noise: return;
         case datetimetoken::Unit:
            if (code == datetimetoken::timezone) break;
            if (value == julianUnit) {
               readJulianDay();
               return;
            }
            pendingUnit = value;
            return;
         default: break;
      }
      readZone(word, original, zonePath);
   }

   // The special words, by their value in the keyword table.
   enum Special : uint8_t { MinusInfinity, Allballs, Current, Dst, Epoch, Infinity, Invalid, Now, Today, Tomorrow, Yesterday };

   void readSpecialWord(uint8_t value, size_t start) {
      switch (value) {
         case MinusInfinity:
         case Infinity: {
            // The ends of the range ("-infinity" the first), as instants whatever the session's zone, so that they
            // compare beyond every other value.
            bool negative = value == MinusInfinity || (start > 0 && text[start - 1] == '-');
            if (setMoment(negative ? DateTimeRuntime::minTimestamp : DateTimeRuntime::maxTimestamp, true)) setOffset(0);
            return;
         }
         case Allballs:
            // Midnight UTC.
            setField(F::FieldHour, fields.hour, 0);
            setField(F::FieldMinute, fields.minute, 0);
            setField(F::FieldSecond, fields.second, 0);
            setOffset(0);
            return;
         case Current:
         case Now: {
            ++clockReadingsOfThread;
            // The transaction's time, as now() gives it: the wall clock of the session's zone with that zone's offset,
            // so that a plain timestamp shows local time and a timestamptz the same instant.
            uint64_t instant = DateTimeCalls::transactionTimestamp(), local = utcToLocal(instant);
            if (setMoment(local, true)) setOffset(static_cast<int32_t>((static_cast<int64_t>(local) - static_cast<int64_t>(instant)) / 1000000));
            return;
         }
         case Dst:
            // Daylight time of the abbreviation before it: one hour later than its standard offset.
            if (!(fields.fieldMask & F::FieldZone) && !fail("Invalid string token in timestamp literal '{0}'", text.substr(start, position - start))) return;
            fields.zoneOffset += 3600;
            return;
         case Epoch:
            // 1970-01-01 00:00:00 UTC.
            if (setMoment(DateTimeRuntime::dateToDay(1970, 1, 1) * DateTimeRuntime::microsecondsPerDay, true)) setOffset(0);
            return;
         case Today:
         case Tomorrow:
         case Yesterday: {
            ++clockReadingsOfThread;
            int64_t day = static_cast<int64_t>(utcToLocal(DateTimeCalls::transactionTimestamp()) / DateTimeRuntime::microsecondsPerDay) +
               (value == Tomorrow) - (value == Yesterday);
            setMoment(static_cast<uint64_t>(day) * DateTimeRuntime::microsecondsPerDay, false);
            return;
         }
         default: fail("Encountered unknown special date token in timestamp literal '{0}'", text.substr(start, position - start));
      }
   }

   // A zone abbreviation or name.
   void readZone(std::string_view word, std::string_view original, bool zonePath) {
      const ZoneAbbreviation* abbreviation = zonePath ? nullptr : findZoneAbbreviation(word);
      if (abbreviation && !abbreviation->zone) {
         setOffset(abbreviation->offset);
         return;
      }
      // An abbreviation whose zone's offset has changed over time reads as that zone.
      std::string_view zoneName = abbreviation ? std::string_view(abbreviation->zone) : original;
      if (const ZoneInfo* zone = ZoneInfo::lookup(zoneName.data(), static_cast<uint32_t>(zoneName.size()))) {
         if ((fields.zone || (fields.fieldMask & F::FieldZone)) && !fail("invalid timestamp literal: Duplicate timestamp field")) return;
         fields.zone = zone;
         fields.zoneByName = !abbreviation;
         return;
      }
      fail(zonePath || word == "timezone" ? "Invalid timezone name in timestamp literal '{0}'" : "Invalid string token in timestamp literal '{0}'", original);
   }

   // The number after a unit word ('y2024 m3 d15 h10 mm30 s45.5').
   void readUnitValue(uint8_t unit) {
      size_t start = position;
      std::string_view run = digits();
      if (at(':')) {
         while (position < text.size() && (isDigit(text[position]) || text[position] == ':' || text[position] == '.')) ++position;
         fail("Unexpected time token in timestamp literal '{0}'", text.substr(start, position - start));
         return;
      }
      uint64_t value = 0;
      if (!valueOf(run, 4294967295ull, value) && !fail("Invalid integer in timestamp literal '{0}'", run)) return;
      auto v = static_cast<uint32_t>(value);
      bool withFraction = at('.') && digitAt(position + 1);
      if (withFraction && unit != secondUnit) {
         fail("Unexpected dateunit in timestamp literal '{0}'", text.substr(start));
         return;
      }
      switch (unit) {
         case 1: setDate(F::FieldDay, fields.day, static_cast<int32_t>(v)); break;
         case 2: setField(F::FieldHour, fields.hour, v); break;
         case 3: setField(F::FieldMinute, fields.minute, v); break;
         case secondUnit:
            setField(F::FieldSecond, fields.second, v);
            if (withFraction) {
               ++position;
               readFraction();
            }
            break;
         case 6:
            if (setDate(F::FieldYear, fields.year, static_cast<int32_t>(v))) fields.twoDigitYear = false;
            break;
         case 8: setDate(F::FieldMonth, fields.month, static_cast<int32_t>(v)); break;
         default: fail("Unexpected dateunit in timestamp literal '{0}'", text.substr(start, position - start)); return;
      }
      // 'd15-03': the number of a unit is a number, not a date.
      if ((at('-') || at('/')) && digitAt(position + 1)) fail("Invalid tail string in timestamp literal '{0}'", text.substr(position));
   }

   // A number after the ISO 8601 marker: a time of day, or hh, hhmm or hhmmss written without colons.
   void readMarkedTime() {
      std::string_view run = digits();
      if (at(':')) {
         readTime(run);
         return;
      }
      if (run.empty() || run.size() == 3 || run.size() == 5 || run.size() > 6) {
         fail("Failed to parse time in timestamp literal '{0}'", text);
         return;
      }
      compactTime(run);
      if (at('.') && digitAt(position + 1)) {
         ++position;
         readFraction();
      }
   }

   static constexpr uint8_t secondUnit = 4, julianUnit = 7;

   uint8_t pendingUnit = 0;
   bool isoMarker = false;
   // The session's locale, whose words the tokenizer and the word reading know.
   const Locale* locale = nullptr;
   bool eraSeen = false;
   std::string_view text;
   size_t position = 0;
   Mode mode;
   bool& error;
   // Reading the text of a time of day, not a date or timestamp.
   bool timeOnly;
};

}

namespace {

constexpr int monthLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

bool isValidDay(int64_t year, int64_t month, int64_t day) {
   return month >= 1 && month <= 12 && day >= 1 && day <= monthLengths[month - 1] + (month == 2 && DateTimeRuntime::isLeapYear(year) ? 1 : 0);
}

// The form YYYY-MM-DD of a valid date of a year from 1 on, which is how nearly every loaded date is written: the
// ISO reading and the check find the same day for it in every mode and date order, without building their
// records. Anything else (other widths, spaces, an invalid day) is left to them and their messages.
std::optional<uint32_t> readPlainIsoDate(std::string_view text) {
   if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
   auto digit = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(text[i])) - unsigned{'0'}; };
   const unsigned y0 = digit(0), y1 = digit(1), y2 = digit(2), y3 = digit(3), m0 = digit(5), m1 = digit(6), d0 = digit(8), d1 = digit(9);
   // A byte below '0' wraps to a large value; the tests are combined without a branch each.
   if ((y0 > 9) | (y1 > 9) | (y2 > 9) | (y3 > 9) | (m0 > 9) | (m1 > 9) | (d0 > 9) | (d1 > 9)) return std::nullopt;
   const unsigned year = y0 * 1000 + y1 * 100 + y2 * 10 + y3;
   const unsigned month = m0 * 10 + m1;
   const unsigned day = d0 * 10 + d1;
   if (year == 0 || !isValidDay(year, month, day)) return std::nullopt;
   // The Julian day of 0001-01-01 is 1721426; from a year of 1 on every quotient is of positive numbers.
   static constexpr unsigned daysBeforeMonth[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
   const unsigned before = year - 1;
   return 1721425 + 365 * before + before / 4 - before / 100 + before / 400 + daysBeforeMonth[month - 1] +
      (month > 2 && DateTimeRuntime::isLeapYear(year) ? 1 : 0) + day;
}

// The reading of one mode: the record is left as the initialisation left it when the text fails.
void readLiteral(TimestampLiteral& out, const char*& position, const char* end, Mode mode, bool& error, bool timeOfDay) {
   out = TimestampLiteral{};
   Reader reader(std::string_view(position, static_cast<size_t>(end - position)), mode, error, timeOfDay);
   reader.read();
   if (reader.failed()) return;
   out = reader.fields;
   if (reader.readInOnePass) position = end;
}

// The date check of every mode; fields is the record checked, literal the whole text named in the messages, of a
// timestamp or of a date.
uint32_t checkDate(TimestampLiteral& fields, std::string_view literal, Mode mode, bool& error, bool ofTimestamp) {
   Reader reader(literal, mode, error);
   if (reader.failed()) return 0;
   if (!fields.hasCompleteDate()) {
      reader.fail("invalid timestamp literal '{0}': Found no date fields", literal);
      return 0;
   }
   int64_t year = fields.year;
   // A year of the era before Christ is taken as written ('Jan 8 99 BC' is 99 BC).
   if (fields.twoDigitYear && !fields.bc) {
      if (year > 99 && !reader.fail("invalid timestamp literal '{0}': A 2-digit-year must have 2 digits", literal)) return 0;
      unsigned threshold = 70;
      if (Session* session = Session::tryGetCurrent()) threshold = session->getTwoDigitYearThreshold();
      year += year < threshold ? 2000 : 1900;
   }
   if (fields.bc) {
      if (year < 0 && !reader.fail("invalid timestamp literal '{0}': Year BC must not be negative.", literal)) return 0;
      year = 1 - (year == 0 ? 1 : year);
   }
   int64_t month = fields.month, day = fields.day;
   if (fields.fieldMask & F::FieldDayOfYear) {
      if (year >= -4712 && year <= 294276) {
         int64_t number = DateTimeRuntime::dateToDay(year, 1, 1) + fields.dayOfYear - 1;
         // Day 366 of a common year is 1 January of the next.
         DateTimeRuntime::CivilDate date = DateTimeRuntime::dayToDate(number);
         year = date.year;
         month = date.month;
         day = date.day;
      }
   }
   if (mode == Mode::KnownSafe) {
      if (month < 1 || month > 12) month = 1;
      if (day < 1 || day > 31) day = 1;
      return static_cast<uint32_t>(DateTimeRuntime::dateToDay(year, static_cast<unsigned>(month), static_cast<unsigned>(day)));
   }
   // A year the calendar does not reach is out of range as for PostgreSQL, whose message names the literal.
   if (year < -4712 || year > 294276) {
      reader.failOutOfRange(ofTimestamp ? "timestamp out of range: \"{0}\"" : "date out of range: \"{0}\"", literal);
      return 0;
   }
   if (!isValidDay(year, month, day)) {
      reader.fail("invalid timestamp literal '{0}': Overflowing Date Unit. Parsed with {1} date style {2}.", literal,
                  fields.lenientDateOrder ? "lenient" : "strict", dateOrderToString(static_cast<std::time_base::dateorder>(fields.dateOrder)));
      return 0;
   }
   return static_cast<uint32_t>(DateTimeRuntime::dateToDay(year, static_cast<unsigned>(month), static_cast<unsigned>(day)));
}

}

void TimestampLiteral::parse(TimestampLiteral& out, const char*& position, const char* end, bool timeOfDay) {
   bool unused = false;
   readLiteral(out, position, end, Mode::Raise, unused, timeOfDay);
}

void TimestampLiteral::parseMask(TimestampLiteral& out, const char*& position, const char* end, bool& error, bool timeOfDay) {
   readLiteral(out, position, end, Mode::Mask, error, timeOfDay);
}

TimestampLiteral& TimestampLiteral::parseKnownSafe(TimestampLiteral& out, const char*& position, const char* end, bool timeOfDay) {
   bool unused = false;
   readLiteral(out, position, end, Mode::KnownSafe, unused, timeOfDay);
   return out;
}

uint32_t TimestampLiteral::toDate(const char* text, uint32_t length) {
   bool unused = false;
   return checkDate(*this, std::string_view(text, length), Mode::Raise, unused, false);
}

uint32_t TimestampLiteral::toDateMask(const char* text, uint32_t length, bool& error) {
   return checkDate(*this, std::string_view(text, length), Mode::Mask, error, false);
}

uint32_t TimestampLiteral::toDateKnownSafe(const char* text, uint32_t length) {
   bool unused = false;
   return checkDate(*this, std::string_view(text, length), Mode::KnownSafe, unused, false);
}

uint64_t TimestampLiteral::toTime(Mode mode, bool& error) {
   TimestampLiteral& fields = *this;
   Reader reader({}, mode, error);
   if (reader.failed()) return 0;
   if (!fields.hasTime()) {
      reader.fail("invalid timestamp literal: Found no time fields");
      return 0;
   }
   uint64_t hour = fields.hour;
   if (fields.amPm < 2) {
      if ((hour < 1 || hour > 12) && !reader.fail("invalid timestamp literal: Hour with am/pm overflow.")) return 0;
      hour = hour % 12 + (fields.amPm == 1 ? 12 : 0);
      fields.amPm = 2;
      fields.hour = static_cast<uint32_t>(hour);
   } else if (mode != Mode::KnownSafe && hour >= 24) {
      if (hour == 24 && fields.minute == 0 && fields.second == 0 && fields.microsecond == 0) return DateTimeRuntime::microsecondsPerDay;
      reader.fail("invalid timestamp literal: Overflow of time component");
      return 0;
   }
   if (mode != Mode::KnownSafe && (fields.minute >= 60 || fields.second >= 60 || fields.microsecond > 1000000)) {
      reader.fail("invalid timestamp literal: Overflow of time component");
      return 0;
   }
   return hour * 3600000000ull + uint64_t(fields.minute) * 60000000ull + uint64_t(fields.second) * 1000000ull + fields.microsecond;
}

uint64_t TimestampLiteral::toTimestamp(bool withTimeZone, const char* text, uint32_t length, Mode mode, bool& error) {
   TimestampLiteral& fields = *this;
   std::string_view literal(text, length);
   Reader reader(literal, mode, error);
   if (reader.failed()) return 0;
   uint64_t value;
   // Only a time without any date field takes the default day: a year or month without the rest of the date
   // ('March 2024 12:34', '2024-03 12:34') fails the date check rather than being dropped for 1900-01-01.
   const bool partOfADate = (fields.fieldMask & F::dateBits) != 0 && mode != Mode::KnownSafe;
   if (fields.hasCompleteDate() || partOfADate) {
      uint64_t day = checkDate(fields, literal, mode, error, true);
      if (reader.failed()) return 0;
      value = day * DateTimeRuntime::microsecondsPerDay;
      if (fields.hasTime()) value += toTime(mode, error);
   } else if (!fields.hasTime()) {
      reader.fail("invalid timestamp literal: Found neither date nor time fields");
      return 0;
   } else {
      value = toTime(mode, error) + DateTimeRuntime::timeOfDayDay * DateTimeRuntime::microsecondsPerDay;
   }
   if (reader.failed()) return 0;
   // Out of range is an error of its own state; with an error flag it only sets the flag.
   auto outOfRange = [&]() -> uint64_t {
      if (mode == Mode::Mask) {
         error = true;
         return 0;
      }
      throw RuntimeException(makeSqlstate("22008"), LocalizedString(modulePath, "timestamp out of range"));
   };
   // A fraction rounded up at the last microsecond of the range leaves it.
   if (mode != Mode::KnownSafe && value > DateTimeRuntime::maxTimestamp) return outOfRange();
   if (!withTimeZone) return value;
   if (fields.zone) return fields.zone->localToUtc(value);
   if (fields.fieldMask & F::FieldZone) {
      // In 128 bits: the last years of the range lie beyond the signed 64-bit values.
      __int128 utc = static_cast<__int128>(value) - __int128{fields.zoneOffset} * 1000000;
      if (mode != Mode::KnownSafe && (utc < DateTimeRuntime::minTimestamp || utc > DateTimeRuntime::maxTimestamp)) return outOfRange();
      return static_cast<uint64_t>(utc);
   }
   return localToUtc(value);
}

namespace {

// The reader of a mode over a whole text.
TimestampLiteral readWhole(std::string_view text, Mode mode, bool& error, bool timeOfDay) {
   TimestampLiteral fields;
   const char* position = text.data();
   readLiteral(fields, position, text.data() + text.size(), mode, error, timeOfDay);
   return fields;
}

}

uint64_t TimestampLiteral::clockReadings() noexcept { return clockReadingsOfThread; }

uint32_t TimestampLiteral::readDate(std::string_view text, Mode mode, bool& error) {
   // A masked reading that failed before reads nothing.
   if (mode != Mode::Mask || !error)
      if (std::optional<uint32_t> day = readPlainIsoDate(text)) return *day;
   TimestampLiteral fields = readWhole(text, mode, error, false);
   return checkDate(fields, text, mode, error, false);
}

uint64_t TimestampLiteral::readTime(std::string_view text, Mode mode, bool& error) {
   TimestampLiteral fields = readWhole(text, mode, error, true);
   // A zone whose offset changes over the years says nothing of a time of day without the date it falls on.
   if (fields.zone && fields.zoneByName && !fields.hasCompleteDate() && !fields.zone->hasFixedOffset()) {
      Reader reader(text, mode, error);
      reader.fail("invalid time literal '{0}': the time zone's offset depends on a date", std::string(text));
      return 0;
   }
   return fields.toTime(mode, error);
}

uint64_t TimestampLiteral::readTimestamp(std::string_view text, bool withTimeZone, Mode mode, bool& error) {
   return readWhole(text, mode, error, false).toTimestamp(withTimeZone, text.data(), static_cast<uint32_t>(text.size()), mode, error);
}

}
