// The two readings of korvane date texts, the choice between them and the log of where they disagree.
#include "rts/runtime/datetime/KorvaneDates.hpp"

#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/datetime/DateTimeLiteral.hpp"
#include "rts/runtime/locale/Locale.hpp"
#include "rts/runtime/locale/MachineLocale.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/runtime/datetime/ValueText.hpp"
#include "rts/rvx/data/DateText.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

namespace norda {

// Turns korvane date texts into engine day numbers and microsecond timestamps, and does the
// arithmetic behind make_date, make_time and date_diff. A text is read by TimestampLiteral or by
// the rvx path, as the settings choose. The rvx path tries the rvx conversions first, then a
// fallback of three fields that takes month names from the machine locale and the field order from
// the session. Its days and ticks stay in the rvx count until engineDate converts them, so they
// must not be returned or compared with engine values before that step.
Setting<bool> logRvxDateDifferences(SettingOptions::Public | SettingOptions::Mutable, "log_norda_rvx_date_differences",
   "If turned on, logs differences between Norda and RVX date time parsing functions. Only if RVX semantics is not used.", false);
// When on, kvDate returns the rvx reading at once and no difference is logged. kvIsDate takes the
// rvx reading whatever this setting says.
Setting<bool> useRvxDate(SettingOptions::Mutable, "use_rvx_date",
   "If true, Korvane.Date() function uses original RVX implementation; otherwise we use the CAST(expr AS DATE OR NULL)", false);
Setting<bool> useRvxDateTime(SettingOptions::Mutable, "use_rvx_datetime",
   "If true, Korvane.DateTime() function uses original RVX implementation; otherwise we use the CAST(expr AS TIMESTAMP OR NULL)",
   false);

namespace {

using Mode = TimestampLiteral::Mode;

constexpr uint32_t nullDate = 2415021; // 1900-01-01
constexpr uint64_t microsecondsPerDay = 86400000000ull;
// The days the engine's dates and timestamps cover: 4713-01-01 BC to 294276-12-31.
constexpr int64_t firstDay = 38, lastDay = 109203527;
// The Julian Day Numbers of the Julian calendar's 29 February in the years 100, 200, 300, 500, ... 1500, which
// the Gregorian calendar does not have, and of the calendar reform (15 October 1582).
constexpr int64_t reformThresholds[] = {1757642, 1794167, 1830692, 1903742, 1940267, 1976792, 2049842,
                                        2086367, 2122892, 2195942, 2232467, 2268992, 2299161};

std::string_view textOf(const RuntimeString& text) { return {text.data(), text.length()}; }

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The engine's date of an extract-engine day: the same calendar year, month and day, read in the proleptic
// Gregorian calendar; none outside the engine's range.
std::optional<int64_t> engineDate(int64_t rvxDay) {
   // The rvx count runs one below the Julian Day Number: rvx day 2415020 is 2415021, 1900-01-01.
   int64_t julianDayNumber = rvxDay + 1;
   int64_t date = julianDayNumber;
   // Up to 4 October 1582 the day belongs to the Julian calendar, so its number must change for
   // year, month and day to stay the same. From 15 October 1582 on both calendars agree and the
   // number stands.
   if (julianDayNumber <= 2299160) {
      auto passed = std::upper_bound(std::begin(reformThresholds), std::end(reformThresholds), julianDayNumber) - std::begin(reformThresholds);
      // Each leap day that only the Julian calendar has brings the two counts one day closer to,
      // then past, each other. For 4 October 1582, rvx day 2299159, twelve have passed: 2299159 -
      // 12 + 3 = 2299150. A threshold day itself counts as passed, so 29 February 1500 gives the
      // same date as 28 February.
      date = rvxDay - passed + 3;
   }
   if (date < firstDay || date > lastDay) return std::nullopt;
   return date;
}

// Numbers of the fallback: white space, then digits; none past nine digits, so that sums stay exact.
bool readNumber(const char*& position, const char* end, int64_t& value) {
   // Works on a copy, so that position stays put on failure and parseLocaleDate can try a month
   // name at the same place.
   const char* p = position;
   while (p < end && isSpace(*p)) ++p;
   if (p == end || !isDigit(*p)) return false;
   value = 0;
   int significant = 0;
   for (; p < end && isDigit(*p); ++p) {
      // Leading zeros do not use up the nine digits: 0000000012 is read as 12.
      if (value == 0 && *p == '0') continue;
      if (++significant > 9) return false;
      value = value * 10 + (*p - '0');
   }
   position = p;
   return true;
}

// The numbers returned are those of the Order enum in resolveDateFields and index its candidate
// array, so the two must change together. Without a session, or with any other style, the order is
// MDY.
int32_t sessionDateOrder() {
   Session* session = Session::tryGetCurrent();
   if (!session) return 2;
   switch (session->getDateStyle()) {
      case std::time_base::dmy: return 1;
      case std::time_base::ymd: return 3;
      case std::time_base::ydm: return 4;
      default: return 2;
   }
}

// The day of three fields read in the order they admit: with several, the session's order if it is one of
// them, else YMD, else MDY. A month name fixes the month's place.
int64_t resolveDateFields(int64_t a, int64_t b, int64_t c, int monthPosition) {
   enum Order { DMY = 1, MDY = 2, YMD = 3, YDM = 4 };
   // Only upper bounds are tested, on the two fields that would be day and month. 13/2/2020 fits
   // DMY alone, while 3/4/2020 fits both DMY and MDY. Slot 0 is unused because the orders count
   // from 1.
   bool candidate[5] = {false, a < 32 && b < 13, a < 13 && b < 32, b < 13 && c < 32, b < 32 && c < 13};
   if (monthPosition == 0) candidate[DMY] = candidate[YMD] = candidate[YDM] = false;
   if (monthPosition == 1) candidate[MDY] = candidate[YDM] = false;
   if (monthPosition == 2) candidate[DMY] = candidate[MDY] = candidate[YMD] = false;
   // If no order fits, only keeps its initial YMD, and the fields go to rvx::makeDay in that
   // order.
   int count = 0, only = YMD;
   for (int order = DMY; order <= YDM; ++order)
      if (candidate[order]) ++count, only = order;
   int order = only;
   if (count > 1) {
      int sessionOrder = sessionDateOrder();
      // MDY is sure to be a candidate when it is reached: DMY and YDM together require b < 13 and
      // c < 13, which makes YMD one as well. So two candidates without YMD always include MDY.
      order = candidate[sessionOrder] ? sessionOrder : candidate[YMD] ? YMD : MDY;
   }
   int64_t year, month, day;
   switch (order) {
      case DMY: day = a, month = b, year = c; break;
      case MDY: month = a, day = b, year = c; break;
      case YDM: year = a, day = b, month = c; break;
      default: year = a, month = b, day = c; break;
   }
   // Two-digit years pivot at 40: 39 becomes 2039 and 40 becomes 1940. Years from 100 on are taken
   // as written.
   if (year < 40) year += 2000;
   else if (year < 100) year += 1900;
   return rvx::makeDay(year, month, day);
}

// Three fields, each followed by one separator unless the text ends: numbers, or one month name of the machine
// locale. The day, or none.
std::optional<int64_t> parseLocaleDate(const char*& position, const char* end, const MachineLocale::State& locale) {
   int64_t values[3];
   int monthPosition = -1;
   for (int i = 0; i < 3; ++i) {
      if (!readNumber(position, end, values[i])) {
         const char* name = position;
         while (name < end && isSpace(*name)) ++name;
         // A second month name is not looked up, so a text with two of them has no date.
         int month = monthPosition < 0 ? MachineLocale::readMonthName(locale, name, end) : 0;
         if (month == 0) return std::nullopt;
         position = name;
         values[i] = month;
         monthPosition = i;
      }
      // The separator may be any character and is not checked. "5 March 2020" gives 5, 3, 2020
      // with the month at index 1. After the third field this step also takes the blank before a
      // time, leaving position at the time or at the end.
      if (position < end) ++position;
   }
   return resolveDateFields(values[0], values[1], values[2], monthPosition);
}

// A time after the fallback's date: hours, then optionally minutes, seconds and a fraction, then optionally
// the locale's AM or PM designator. Hours, minutes and seconds are added as written (25:00 is the next day's
// 01:00). Its ticks, or none.
std::optional<int64_t> parseLocaleTime(const char* position, const char* end, const MachineLocale::State& locale) {
   int64_t hours, minutes = 0, seconds = 0, fraction = 0;
   if (!readNumber(position, end, hours)) return std::nullopt;
   // Each further part is read only after its own separator, and a colon must be followed by a
   // number: "10" is a time, "10:" is not.
   if (position < end && *position == ':') {
      ++position;
      if (!readNumber(position, end, minutes)) return std::nullopt;
      if (position < end && *position == ':') {
         ++position;
         if (!readNumber(position, end, seconds)) return std::nullopt;
         if (position < end && *position == '.') {
            ++position;
            // The fraction rounded half up to ticks; digits past the fourteenth cannot change that.
            int64_t value = 0, scale = 1;
            for (int digits = 0; position < end && isDigit(*position); ++position)
               if (digits++ < 14) value = value * 10 + (*position - '0'), scale *= 10;
            // Adding half of the divisor before dividing rounds half up. For .00005 the value is 5
            // and the scale 100000, which gives exactly one tick of 100 microseconds. With at most
            // 14 digits the product fits 64 bits. A fraction that rounds up to a full second
            // simply carries in the sum below.
            fraction = (value * 2 * rvx::ticksPerSecond + scale) / (2 * scale);
         }
      }
   }
   while (position < end && isSpace(*position)) ++position;
   const char* word = position;
   while (position < end && !isSpace(*position)) ++position;
   std::string_view designator(word, position - word);
   // The test for an empty word matters in locales without designators, where a plain 12:30 would
   // otherwise match and become 0:30. The comparison is exact, and a word that matches neither
   // designator is ignored.
   if (!designator.empty() && designator == locale.am) {
      if (hours == 12) hours = 0;
   } else if (!designator.empty() && designator == locale.pm) {
      // 12 PM stays 12, and hours already past 12 are not moved again.
      if (hours < 12) hours += 12;
   }
   return ((hours * 60 + minutes) * 60 + seconds) * rvx::ticksPerSecond + fraction;
}

std::optional<int64_t> rvxDay(std::string_view text) {
   const char* begin = text.data();
   const char* end = begin + text.size();
   const rvx::ConversionOptions& options = rvx::defaultConversionOptions();
   uint32_t day;
   int64_t ticks;
   if (rvx::textToDate(begin, end, options, day)) {
      // A conversion that succeeds with the null value settles the matter: the later forms are not
      // tried.
      if (day == rvx::nullDay) return std::nullopt;
      return day;
   }
   if (rvx::textToTimestamp(begin, end, options, ticks)) {
      if (ticks == rvx::nullTicks) return std::nullopt;
      return ticks / rvx::ticksPerDay;
   }
   // The fallback's position is not looked at afterwards, so text behind the third field does not
   // affect the day.
   return parseLocaleDate(begin, end, *MachineLocale::current());
}

std::optional<int64_t> rvxTicks(std::string_view text) {
   const char* begin = text.data();
   const char* end = begin + text.size();
   const rvx::ConversionOptions& options = rvx::defaultConversionOptions();
   uint32_t day;
   int64_t ticks;
   // The timestamp form comes first here, unlike in rvxDay, so that a time of day is picked up
   // before the date form is tried.
   if (rvx::textToTimestamp(begin, end, options, ticks)) {
      if (ticks == rvx::nullTicks) return std::nullopt;
      return ticks;
   }
   if (rvx::textToDate(begin, end, options, day)) {
      if (day == rvx::nullDay) return std::nullopt;
      return int64_t{day} * rvx::ticksPerDay;
   }
   if (rvx::textToTime(begin, end, options, ticks)) {
      if (ticks == rvx::nullTicks) return std::nullopt;
      // A time alone lies on 1900-01-01.
      return ticks + int64_t{2415020} * rvx::ticksPerDay;
   }
   // Held in a variable so that the state stays alive, and stays the same one, for both the date
   // and the time.
   std::shared_ptr<const MachineLocale::State> locale = MachineLocale::current();
   std::optional<int64_t> fallbackDay = parseLocaleDate(begin, end, *locale);
   if (!fallbackDay) return std::nullopt;
   int64_t dayTicks = *fallbackDay * rvx::ticksPerDay;
   // A text that ends with its date means midnight. Anything left over must begin with a time, or
   // the whole text has no value.
   if (begin == end) return dayTicks;
   std::optional<int64_t> time = parseLocaleTime(begin, end, *locale);
   if (!time) return std::nullopt;
   return dayTicks + *time;
}

std::string textOfValue(uint64_t value, TypeTag tag) {
   // The slot is zeroed because the value fills only its first eight bytes. A date widened to 64
   // bits has its four bytes at the front on little-endian machines.
   unsigned char bytes[16] = {};
   std::memcpy(bytes, &value, sizeof(value));
   return ValueText::format(bytes, Type(tag, false));
}

// One record where exactly one reading gave NULL or both gave different values.
void logDifference(const char* key, std::string_view input, bool engineNull, uint64_t engineValue, bool rvxNull, uint64_t rvxValue,
                   TypeTag tag) {
   // Values are compared only when both readings gave one. Two NULLs carry different placeholders,
   // 0 and 1900-01-01, and must not count as a difference.
   if (engineNull == rvxNull && (engineNull || engineValue == rvxValue)) return;
   logging::Log log(logging::Level::info, key);
   if (!log.active) return;
   log.writer().objectEntry("input");
   log.writer().stringValue(input);
   log.writer().objectEntry("norda-result");
   log.writer().stringValue(engineNull ? std::string("INVALID!") : textOfValue(engineValue, tag));
   log.writer().objectEntry("rvx-result");
   log.writer().stringValue(rvxNull ? std::string("INVALID!") : textOfValue(rvxValue, tag));
}

}

uint32_t KorvaneDates::rvxDate(std::string_view text, bool& isNull) {
   std::optional<int64_t> day = rvxDay(text);
   std::optional<int64_t> date = day ? engineDate(*day) : std::nullopt;
   isNull = !date;
   // The cast cannot lose anything, since engineDate lets through only days from 38 to 109203527.
   return date ? static_cast<uint32_t>(*date) : nullDate;
}

uint64_t KorvaneDates::rvxDateTime(std::string_view text, bool& isNull) {
   std::optional<int64_t> ticks = rvxTicks(text);
   std::optional<int64_t> date = ticks ? engineDate(*ticks / rvx::ticksPerDay) : std::nullopt;
   isNull = !date;
   if (!date) return nullDate * microsecondsPerDay;
   // Only the day goes through the calendar change; the time of day is kept. Ticks of 100
   // microseconds become microseconds, so 36000000 ticks past midnight are 3600000000, one hour.
   return static_cast<uint64_t>(*date) * microsecondsPerDay + static_cast<uint64_t>(*ticks % rvx::ticksPerDay) * 100;
}

bool KorvaneDates::kvIsDate(RuntimeString text) {
   bool isNull;
   rvxDate(textOf(text), isNull);
   return !isNull;
}

uint32_t KorvaneDates::kvDate(StringAllocator&, RuntimeString text, bool& isNull) {
   std::string_view input = textOf(text);
   if (useRvxDate.get()) return rvxDate(input, isNull);
   bool error = false;
   uint32_t date = TimestampLiteral::readDate(input, Mode::Mask, error);
   isNull = error;
   if (error) date = 0;
   // The second reading is made only for the log and leaves the result and isNull untouched.
   if (logRvxDateDifferences.get()) {
      bool rvxNull;
      uint32_t rvxValue = rvxDate(input, rvxNull);
      logDifference("korvane-date-parse-difference", input, isNull, date, rvxNull, rvxValue, TypeTag::Date);
   }
   return date;
}

uint64_t KorvaneDates::kvDateTime(StringAllocator&, RuntimeString text, bool& isNull) {
   std::string_view input = textOf(text);
   if (useRvxDateTime.get()) return rvxDateTime(input, isNull);
   bool error = false;
   uint64_t timestamp = TimestampLiteral::readTimestamp(input, false, Mode::Mask, error);
   isNull = error;
   // NULL carries 0 here, but 1900-01-01 when rvxDateTime did the reading.
   if (error) timestamp = 0;
   if (logRvxDateDifferences.get()) {
      bool rvxNull;
      uint64_t rvxValue = rvxDateTime(input, rvxNull);
      logDifference("korvane-date-time-parse-difference", input, isNull, timestamp, rvxNull, rvxValue, TypeTag::Timestamp);
   }
   return timestamp;
}

uint32_t KorvaneDates::addDateIntervalMask(uint32_t date, data128_t interval, bool* error) {
   auto months = static_cast<int32_t>(interval.high >> 32);
   // The cast brings back the sign: -1 day is stored as 0xFFFFFFFF in the low half.
   auto days = static_cast<int32_t>(interval.high & 0xFFFFFFFFu);
   int64_t result = date;
   if (months != 0) {
      DateTimeRuntime::CivilDate civil = DateTimeRuntime::dayToDate(date);
      int64_t year = civil.year + months / 12;
      // Quotient and remainder both take the sign of months, so month lies between -10 and 23 and
      // one correction is enough. January 2024 less 14 months gives year 2023, month -1, and then
      // November 2022.
      int64_t month = static_cast<int64_t>(civil.month) + months % 12;
      if (month > 12) month -= 12, ++year;
      if (month < 1) month += 12, --year;
      if (year < -4712 || year > 294276) {
         *error = true;
         return 0;
      }
      static constexpr unsigned monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      // The day is clamped before the days are added: 31 January 2024 plus one month and one day
      // is 29 February, then 1 March.
      unsigned length = month == 2 && DateTimeRuntime::isLeapYear(year) ? 29 : monthDays[month - 1];
      result = DateTimeRuntime::dateToDay(year, static_cast<unsigned>(month), std::min(civil.day, length));
   }
   result += days;
   // Only the end that the days move toward is tested, and nothing is tested for 0 days. A start
   // past the last day can therefore still be past it after moving back, which is why kvMakeDate
   // checks its final day itself.
   if ((days > 0 && result > lastDay) || (days < 0 && result < firstDay)) {
      *error = true;
      return 0;
   }
   return static_cast<uint32_t>(result);
}

uint32_t KorvaneDates::kvMakeDate(int32_t year, int32_t month, int32_t day, bool& error) {
   error = false;
   int64_t january = DateTimeRuntime::dateToDay(year, 1, 1);
   // Widened first, because INT32_MIN - 1 does not fit 32 bits. Only the lower end can be
   // exceeded, since 1 is subtracted.
   int64_t months = int64_t{month} - 1, days = int64_t{day} - 1;
   // Counts past 32 bits, and a year whose first day has no day number, are out of range before any arithmetic.
   if (january < 0 || january > 0xFFFFFFFF || months < INT32_MIN || days < INT32_MIN) {
      error = true;
      return 0;
   }
   auto moved = static_cast<uint32_t>(january);
   // Starting on the first of a month, the move never clamps the day. For (2024, 14, 40), 13
   // months lead to 2025-02-01 and 39 days on to 2025-03-12.
   moved = addDateIntervalMask(moved, data128_t{0, static_cast<uint64_t>(static_cast<uint32_t>(months)) << 32}, &error);
   // The days pass through uint32_t so that a negative count does not spread its sign bits into
   // the months half.
   if (!error) moved = addDateIntervalMask(moved, data128_t{0, static_cast<uint32_t>(days)}, &error);
   // 0000-01-02 is the first day the calculation language has.
   if (error || moved < 1721061 || moved > lastDay) {
      error = true;
      return 0;
   }
   return moved;
}

uint64_t KorvaneDates::kvMakeTime(int32_t hour, int32_t minute, int32_t second, bool& error) {
   error = false;
   if (hour < 0 || minute < 0 || second < 0) {
      error = true;
      return 0;
   }
   // Even three parts of INT32_MAX add up to about 7.9e18, which fits 64 bits.
   uint64_t t = uint64_t(hour) * 3600000000ull + uint64_t(minute) * 60000000ull + uint64_t(second) * 1000000ull;
   // Splitting the total again does the carrying: 25:61:61 is 26 hours, 2 minutes and 1 second,
   // and the hour wraps to 2.
   return (t / 3600000000ull % 24) * 3600000000ull + (t / 60000000ull % 60) * 60000000ull + (t / 1000000ull % 60) * 1000000ull;
}

int64_t KorvaneDates::dateDiff(RuntimeString unit, uint64_t t1, uint64_t t2, uint16_t code) {
   unsigned kind = code >> 8, number = code & 0xFF;
   if (code == datetimetoken::none) {
      Session* session = Session::tryGetCurrent();
      const Locale& locale = session && session->getLcTime() ? *session->getLcTime() : Locale::getDefaultLocale();
      uint16_t match = locale.matchInterval(unit.data(), unit.data() + unit.length()).code;
      // matchInterval packs its code the other way round from the parameter: the kind in the low
      // byte, the number in the high one.
      kind = match & 0xFF, number = match >> 8;
   }
   const auto day1 = static_cast<int64_t>(t1 / microsecondsPerDay), day2 = static_cast<int64_t>(t2 / microsecondsPerDay);
   // Both sides are divided before subtracting, so boundaries are counted and not elapsed time:
   // 10:59 to 11:01 is one hour. The casts to signed keep the result right when t1 is the earlier
   // one.
   auto boundaries = [&](uint64_t length) { return static_cast<int64_t>(t1 / length) - static_cast<int64_t>(t2 / length); };
   if (kind == datetimetoken::WeekFrom && number <= 6) {
      // The last day N of the week at or before each day, N counted from Sunday; day number 0 is a Monday.
      auto weekStart = [&](int64_t day) { return day - ((day + 1) % 7 - static_cast<int64_t>(number) + 7) % 7; };
      // Both starts fall on the same weekday, so the division is exact. With N = 1, Monday 2415021
      // is its own start and the Sunday before it starts at 2415014, which makes one week between
      // them.
      return (weekStart(day1) - weekStart(day2)) / 7;
   }
   if (kind == datetimetoken::Unit) {
      DateTimeRuntime::CivilDate first = DateTimeRuntime::dayToDate(day1), second = DateTimeRuntime::dayToDate(day2);
      switch (number) {
         case 1:
         case 21:
         case 22: return day1 - day2;
         // Counts full spans of seven days, truncated toward zero, whatever the weekdays: six days
         // give 0, even across a Sunday.
         case 24: return (day1 - day2) / 7;
         // The day of the month plays no part: 31 January to 1 February is one month.
         case 8: return (first.year - second.year) * 12 + static_cast<int64_t>(first.month) - static_cast<int64_t>(second.month);
         case 15:
            return (first.year - second.year) * 4 + static_cast<int64_t>((first.month + 2) / 3) - static_cast<int64_t>((second.month + 2) / 3);
         case 6: return first.year - second.year;
         case 2: return boundaries(3600000000ull);
         case 3: return boundaries(60000000ull);
         case 4: return boundaries(1000000ull);
         case 10: return boundaries(1000ull);
         default: break;
      }
   }
   // Reached for an unknown kind, a week start above 6 or a unit number without a case. The
   // message shows the number, not the unit's text.
   throw RuntimeException(makeSqlstate("22023"),
      LocalizedString("norda/rts/runtime/DateTimeRuntime", "timestamp units '{0}' not recognized", static_cast<uint32_t>(number)));
}

}
