// Reading the extract engine's date, timestamp and time texts with a cursor over the trimmed text.
#include "rts/rvx/data/DateText.hpp"

namespace norda::rvx {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool before(int64_t year, int64_t month, int64_t day, int64_t y, int64_t m, int64_t d) {
   return year != y ? year < y : month != m ? month < m : day < d;
}

// The calendar in force: Julian up to 4 October 1582, Gregorian from 15 October; the days between never were.
unsigned daysInMonth(int64_t year, int64_t month) {
   static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
   if (month != 2) return days[month - 1];
   // Under the Julian rule 1500 is a leap year; under the Gregorian one 1900 is not and 2000 is.
   // Switching at 1583 is enough, as 1582 is no leap year in either.
   bool leap = year < 1583 ? year % 4 == 0 : (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
   return leap ? 29 : 28;
}

// Trims the text once, then consumes it from the front. A failed number, date or time may leave
// the cursor partway, so callers give up on the first false instead of trying another form.
class Reader {
   public:
   Reader(const char* begin, const char* end, const ConversionOptions& options) : position(begin), end(end) {
      // Without the unsigned cast, bytes from 0x80 up could be negative and be trimmed as blanks.
      auto blank = [&](char c) { return static_cast<unsigned char>(c) <= options.blankLimit; };
      while (position < this->end && blank(*position)) ++position;
      while (this->end > position && blank(this->end[-1])) --this->end;
   }

   bool isNullWord() const {
      if (end - position != 4) return false;
      const char* word = "null";
      // Setting bit 0x20 lowers ASCII letters, so NULL and Null match too.
      for (int i = 0; i < 4; ++i)
         if ((position[i] | 0x20) != word[i]) return false;
      return true;
   }
   bool atEnd() const { return position == end; }
   bool take(char c) {
      if (position == end || *position != c) return false;
      ++position;
      return true;
   }
   // Between least and most digits; their value.
   bool number(int least, int most, int64_t& value) {
      value = 0;
      int count = 0;
      while (position < end && isDigit(*position) && count < most) {
         value = value * 10 + (*position++ - '0');
         ++count;
      }
      // A digit left over after the maximum is a failure: the year 12345 is refused, not read as
      // 1234.
      return count >= least && !(position < end && isDigit(*position));
   }

   bool date(int64_t& day) {
      int64_t year, month, dayOfMonth;
      if (!number(1, 4, year) || !take('-') || !number(1, 2, month) || !take('-') || !number(1, 2, dayOfMonth)) return false;
      // The month range is tested before daysInMonth, which uses the month as an array index.
      if (year < 1 || month < 1 || month > 12 || dayOfMonth < 1 || dayOfMonth > daysInMonth(year, month)) return false;
      // Refuses 5 to 14 October 1582, which the day count has no room for: the 4th and the 15th
      // get consecutive numbers.
      if (!before(year, month, dayOfMonth, 1582, 10, 5) && before(year, month, dayOfMonth, 1582, 10, 15)) return false;
      day = makeDay(year, month, dayOfMonth);
      return true;
   }

   bool time(int64_t& ticks) {
      // Seconds and fraction may be missing and then count as 0, so 12:30 is a full time.
      int64_t hours, minutes, seconds = 0, fraction = 0;
      if (!number(1, 2, hours) || !take(':') || !number(2, 2, minutes)) return false;
      if (take(':')) {
         if (!number(2, 2, seconds)) return false;
         if (take('.')) {
            int digits = 0;
            while (position < end && isDigit(*position)) {
               // Digits past the fourth are read but dropped without rounding: .123456 gives 1234.
               if (digits < 4) fraction = fraction * 10 + (*position - '0');
               ++digits;
               ++position;
            }
            if (digits == 0) return false;
            // Scales short fractions to four digits: .5 gives 5000, not 5.
            for (; digits < 4; ++digits) fraction *= 10;
         }
      }
      if (hours > 23 || minutes > 59 || seconds > 59) return false;
      ticks = ((hours * 60 + minutes) * 60 + seconds) * ticksPerSecond + fraction;
      return true;
   }

   private:
   const char* position;
   const char* end;
};

}

const ConversionOptions& defaultConversionOptions() {
   static const ConversionOptions options;
   return options;
}

int64_t makeDay(int64_t year, int64_t month, int64_t day) {
   // The Julian Day Number by the month shifted to start in March; one less is the day.
   int64_t a = (14 - month) / 12;
   // With March as month 0, the leap day falls at the end of the shifted year; January and
   // February belong to the year before.
   int64_t y = year + 4800 - a;
   int64_t m = month + 12 * a - 3;
   // (153 * m + 2) / 5 is the number of days before month m: 0 for March, 31 for April, 61 for
   // May.
   int64_t base = day + (153 * m + 2) / 5 + 365 * y + y / 4;
   // For 1 January 2000, y is 6799, m is 10 and base is 2483641; less 67, plus 16, less 32045
   // gives 2451545, so 2451544 is returned.
   int64_t julianDayNumber = before(year, month, day, 1582, 10, 15) ? base - 32083 : base - y / 100 + y / 400 - 32045;
   return julianDayNumber - 1;
}

bool textToDate(const char* begin, const char* end, const ConversionOptions& options, uint32_t& day) {
   Reader reader(begin, end, options);
   if (reader.isNullWord()) {
      day = nullDay;
      return true;
   }
   int64_t value;
   // Text left after the date is a failure, and day is then not written.
   if (!reader.date(value) || !reader.atEnd()) return false;
   day = static_cast<uint32_t>(value);
   return true;
}

bool textToTimestamp(const char* begin, const char* end, const ConversionOptions& options, int64_t& ticks) {
   Reader reader(begin, end, options);
   if (reader.isNullWord()) {
      ticks = nullTicks;
      return true;
   }
   int64_t day, time;
   // The time part is required: a date alone is refused here. T is accepted whatever separator the
   // options name.
   if (!reader.date(day) || !(reader.take(options.dateTimeSeparator) || reader.take('T')) || !reader.time(time)) return false;
   // A trailing Z is optional and shifts nothing; the ticks are the same with and without it.
   reader.take('Z');
   if (!reader.atEnd()) return false;
   ticks = day * ticksPerDay + time;
   return true;
}

// The null word yields the same nullTicks as for timestamps; otherwise the result counts from
// midnight and stays below one day.
bool textToTime(const char* begin, const char* end, const ConversionOptions& options, int64_t& ticks) {
   Reader reader(begin, end, options);
   if (reader.isNullWord()) {
      ticks = nullTicks;
      return true;
   }
   int64_t time;
   if (!reader.time(time) || !reader.atEnd()) return false;
   ticks = time;
   return true;
}

}
