// Field parsers over a cursor on the trimmed field, and the calendar conversions both ways.
#include "rts/rvx/types/TextFields.hpp"

#include <cmath>
#include <cstring>
#include <istream>
#include <limits>
#include <ostream>
#include <string>

namespace norda::rvx {

namespace {

bool isDigit(char c) {
   return c >= '0' && c <= '9';
}

// The field without its blanks, read left to right.
struct Field {
   const char* text;
   uint32_t at;
   uint32_t end;

   // A range whose first lies beyond last becomes empty. The unsigned comparison keeps bytes from
   // 0x80 up, such as those of UTF-8, from counting as blanks.
   Field(uint32_t first, uint32_t last, const char* bytes, const TextFieldOptions& options)
      : text(bytes), at(first < last ? first : last), end(last) {
      auto blank = [&](char c) { return static_cast<unsigned char>(c) <= options.blankThreshold; };
      while (at < end && blank(text[at])) ++at;
      while (end > at && blank(text[end - 1])) --end;
   }
   bool atEnd() const { return at == end; }
   uint32_t left() const { return end - at; }
   char peek() const { return text[at]; }
   bool take(char c) {
      if (at == end || text[at] != c) return false;
      ++at;
      return true;
   }
   bool isNullWord() const {
      if (left() != 4) return false;
      for (int i = 0; i < 4; ++i)
         if ((text[at + i] | 0x20) != "null"[i]) return false;
      return true;
   }
   // Digits, possibly none, whose value must not exceed limit.
   bool digits(uint64_t limit, uint64_t& value, uint32_t* count = nullptr) {
      value = 0;
      uint32_t n = 0;
      for (; at < end && isDigit(text[at]); ++at, ++n) {
         uint64_t digit = static_cast<uint64_t>(text[at] - '0');
         // Tests before multiplying, so value cannot overflow: with limit 127 and value 12, digit
         // 7 gives 120 / 10 = 12 and passes, digit 8 gives 119 / 10 = 11 and fails.
         if (value > (limit - digit) / 10) return false;
         value = value * 10 + digit;
      }
      if (count) *count = n;
      return true;
   }
};

// A run of digits, optionally grouped: the first group 1 to 3 digits, later ones exactly 3.
// Accumulates into value through add; false on a misplaced separator.
template <typename Add>
bool groupedDigits(Field& field, char separator, uint32_t& digitCount, Add&& add) {
   digitCount = 0;
   uint32_t group = 0;
   bool grouped = false;
   while (!field.atEnd()) {
      char c = field.peek();
      if (isDigit(c)) {
         if (!add(c - '0')) return false;
         ++group;
         ++digitCount;
         ++field.at;
      } else if (c == separator) {
         // A separator needs a proper group before it: 1,234 passes, 1234,567 fails for its
         // four-digit first group and ,5 for its empty one. Without separators the run may have
         // more than three digits.
         if (group == 0 || (grouped ? group != 3 : group > 3)) return false;
         grouped = true;
         group = 0;
         ++field.at;
      } else {
         break;
      }
   }
   // The last group has no separator after it to trigger the check, so 1,23 is caught here.
   if (grouped && group != 3) return false;
   return true;
}

// Fraction digits (at most 9) scaled to 4: padded or truncated.
bool fractionTicks(Field& field, int64_t& ticks) {
   uint64_t value;
   uint32_t count;
   // A tick is a ten-thousandth of a second, so .5 pads to 5000 and .123456 is cut to 1234, not
   // rounded; an empty fraction gives 0.
   if (!field.digits(std::numeric_limits<int32_t>::max(), value, &count) || count > 9) return false;
   while (count < 4) value *= 10, ++count;
   while (count > 4) value /= 10, --count;
   ticks = static_cast<int64_t>(value);
   return true;
}

// The outputs are set only when all three parts pass, and text after the day is left to the
// caller. The day is checked against 31 alone, so 2023-02-30 gets through and dayNumber carries it
// into March.
bool datePart(Field& field, int32_t& year, int8_t& month, int8_t& day, const TextFieldOptions& options) {
   uint64_t y, m, d;
   uint32_t count;
   if (!field.digits(std::numeric_limits<int32_t>::max(), y, &count) || count == 0 || y == 0) return false;
   if (!field.take(options.dateSeparator) || field.atEnd()) return false;
   if (!field.digits(127, m) || m < 1 || m > 12) return false;
   if (!field.take(options.dateSeparator) || field.atEnd()) return false;
   if (!field.digits(127, d) || d < 1 || d > 31) return false;
   year = static_cast<int32_t>(y);
   month = static_cast<int8_t>(m);
   day = static_cast<int8_t>(d);
   return true;
}

struct TimeOfDay {
   uint64_t hours = 0, minutes = 0, seconds = 0;
   int64_t fraction = 0;
};

// Seconds and fraction may be left off, as in 12:30, and then keep their default of 0. Other text
// after the seconds is left unread, and the callers reject it through atEnd.
bool timePart(Field& field, TimeOfDay& time, const TextFieldOptions& options) {
   if (!field.digits(127, time.hours) || time.hours > 23) return false;
   if (!field.take(options.timeSeparator)) return false;
   if (!field.digits(127, time.minutes) || time.minutes >= 60) return false;
   if (field.atEnd()) return true;
   if (!field.take(options.timeSeparator)) return false;
   if (!field.digits(127, time.seconds) || time.seconds >= 60) return false;
   if (field.atEnd()) return true;
   if (field.take(options.decimalPoint)) return fractionTicks(field, time.fraction);
   return true;
}

int64_t ticksOf(const TimeOfDay& time) {
   return durationTicks(0, static_cast<int64_t>(time.hours), static_cast<int64_t>(time.minutes),
      static_cast<int64_t>(time.seconds), time.fraction);
}

// Drops a sign, or parentheses around the whole field; true when they make it negative.
bool takeSign(Field& field, const TextFieldOptions& options) {
   // Both parentheses go at once, so (5) leaves 5 and a negative result. A sign inside them, as in
   // (-5), stays and fails as a non-digit.
   if (field.left() >= 2 && field.peek() == options.openNegative && field.text[field.end - 1] == options.closeNegative) {
      ++field.at;
      --field.end;
      return true;
   }
   if (field.take(options.minusSign)) return true;
   field.take(options.plusSign);
   return false;
}

// The number of a real field; false when the field is not one.
bool realNumber(Field& field, double& number, const TextFieldOptions& options) {
   bool negative = takeSign(field, options);
   double divisor = 1;
   // The percent sign is taken after the sign, so (5%) reads as -0.05, while (5)% fails because
   // its last character is not the closing parenthesis.
   if (!field.atEnd() && field.text[field.end - 1] == options.percentSign) {
      --field.end;
      divisor = 100;
   }
   if (field.atEnd()) return false;
   double integer = 0;
   uint32_t count;
   // The digit count is not tested, so .5 reads as 0.5. The sum is a double, so long numbers round
   // instead of failing.
   if (!groupedDigits(field, options.groupSeparator, count, [&](int digit) {
          integer = integer * 10 + digit;
          return true;
       }))
      return false;
   double fraction = 0;
   if (!field.atEnd()) {
      if (!field.take(options.decimalPoint)) return false;
      uint64_t digits = 0, scale = 1;
      for (uint32_t n = 0; !field.atEnd(); ++field.at, ++n) {
         if (!isDigit(field.peek())) return false;
         // Eighteen digits keep digits and scale within 64 bits; later ones must still be digits
         // but no longer change the value.
         if (n < 18) {
            digits = digits * 10 + static_cast<uint64_t>(field.peek() - '0');
            scale *= 10;
         }
      }
      fraction = static_cast<double>(digits) / static_cast<double>(scale);
   }
   number = (negative ? -1.0 : 1.0) * (integer + fraction) / divisor;
   return true;
}

}

bool parseBoolField(uint8_t& out, uint32_t first, uint32_t end, const char* text, const TextFieldOptions& options) {
   out = 0x80;
   Field field(first, end, text, options);
   if (field.isNullWord()) return false;
   // Only a single letter counts, in either case: T gives 1, while the word true and the digit 1
   // fail.
   if (field.left() != 1) return true;
   char c = static_cast<char>(field.peek() | 0x20);
   if (c == options.falseLetter) out = 0;
   else if (c == options.trueLetter) out = 1;
   else return true;
   return false;
}

template <typename T>
bool parseIntegerField(T& out, uint32_t first, uint32_t end, const char* text, const TextFieldOptions& options) {
   constexpr bool isSigned = std::numeric_limits<T>::is_signed;
   out = isSigned ? std::numeric_limits<T>::min() : std::numeric_limits<T>::max();
   Field field(first, end, text, options);
   if (field.isNullWord()) return false;
   bool negative = false;
   if constexpr (isSigned) negative = takeSign(field, options);
   // The magnitude is bounded by the largest positive number, so int8_t takes -127 but not -128,
   // whose bits are the null sentinel.
   constexpr uint64_t largest = static_cast<uint64_t>(std::numeric_limits<T>::max());
   uint64_t value = 0;
   uint32_t count;
   bool fits = groupedDigits(field, options.groupSeparator, count, [&](int digit) {
      if (value > (largest - static_cast<uint64_t>(digit)) / 10) return false;
      value = value * 10 + static_cast<uint64_t>(digit);
      return true;
   });
   // Text left over after the digits fails the field. Unsigned types never drop a sign, so +5 ends
   // up here for them.
   if (!fits || count == 0 || !field.atEnd()) return true;
   out = static_cast<T>(negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value));
   if constexpr (!isSigned) out = static_cast<T>(value);
   return false;
}

template bool parseIntegerField<int8_t>(int8_t&, uint32_t, uint32_t, const char*, const TextFieldOptions&);
template bool parseIntegerField<int16_t>(int16_t&, uint32_t, uint32_t, const char*, const TextFieldOptions&);
template bool parseIntegerField<int32_t>(int32_t&, uint32_t, uint32_t, const char*, const TextFieldOptions&);
template bool parseIntegerField<int64_t>(int64_t&, uint32_t, uint32_t, const char*, const TextFieldOptions&);
template bool parseIntegerField<uint8_t>(uint8_t&, uint32_t, uint32_t, const char*, const TextFieldOptions&);
template bool parseIntegerField<uint16_t>(uint16_t&, uint32_t, uint32_t, const char*, const TextFieldOptions&);
template bool parseIntegerField<uint32_t>(uint32_t&, uint32_t, uint32_t, const char*, const TextFieldOptions&);
template bool parseIntegerField<uint64_t>(uint64_t&, uint32_t, uint32_t, const char*, const TextFieldOptions&);

bool parseRealField(double& out, uint32_t first, uint32_t end, const char* text, const TextFieldOptions& options) {
   uint64_t sentinel = 0x7FF9000000000000ull;
   // Copying the bits keeps the exact NaN pattern that the scalar type uses as its null.
   std::memcpy(&out, &sentinel, 8);
   Field field(first, end, text, options);
   if (field.isNullWord()) return false;
   double number;
   if (!realNumber(field, number, options)) return true;
   out = number;
   return false;
}

bool parseRealField(float& out, uint32_t first, uint32_t end, const char* text, const TextFieldOptions& options) {
   uint32_t sentinel = 0x7FC10000u;
   std::memcpy(&out, &sentinel, 4);
   Field field(first, end, text, options);
   if (field.isNullWord()) return false;
   double number;
   if (!realNumber(field, number, options)) return true;
   float narrowed = static_cast<float>(number);
   // Passes only when widening gives the same double back: 0.5 does, while 0.1 does not and leaves
   // the sentinel in out.
   if (static_cast<double>(narrowed) != number) return true;
   out = narrowed;
   return false;
}

bool parseDateField(uint32_t& out, uint32_t first, uint32_t end, const char* text, const TextFieldOptions& options) {
   out = 0xFFFFFFFFu;
   Field field(first, end, text, options);
   if (field.isNullWord()) return false;
   int32_t year;
   int8_t month, day;
   if (!datePart(field, year, month, day, options) || !field.atEnd()) return true;
   out = dayNumber(year, month, day);
   return false;
}

bool parseTimeField(int64_t& out, uint32_t first, uint32_t end, const char* text, const TextFieldOptions& options) {
   out = std::numeric_limits<int64_t>::min();
   Field field(first, end, text, options);
   if (field.isNullWord()) return false;
   TimeOfDay time;
   if (!timePart(field, time, options) || !field.atEnd()) return true;
   out = ticksOf(time);
   return false;
}

bool parseDateTimeField(uint64_t& out, uint32_t first, uint32_t end, const char* text, const TextFieldOptions& options) {
   out = ~0ull;
   Field field(first, end, text, options);
   if (field.isNullWord()) return false;
   int32_t year;
   int8_t month, day;
   if (!datePart(field, year, month, day, options)) return true;
   // The field is already trimmed, so a date alone has nothing left here and fails.
   if (!field.take(options.dateTimeSeparator) && !field.take('T')) return true;
   if (field.atEnd()) return true;
   // A closing Z is dropped and shifts nothing.
   if (field.text[field.end - 1] == 'Z') --field.end;
   TimeOfDay time;
   if (!timePart(field, time, options) || !field.atEnd()) return true;
   // Day and time share one count of ticks: 2000-01-01 12:00 is 2451544 * 864000000 + 432000000 =
   // 2118134448000000. The 32-bit cast loses nothing, as a time of day stays below 864000000.
   out = static_cast<uint64_t>(dayNumber(year, month, day)) * ticksPerDayCount + static_cast<uint32_t>(ticksOf(time));
   return false;
}

// Collects up to four parts split by colons, then gives them meaning by their count, since the
// first number can be days, hours or minutes. Unlike numbers, a duration takes no parentheses.
bool parseDurationField(int64_t& out, uint32_t first, uint32_t end, const char* text, const TextFieldOptions& options) {
   out = std::numeric_limits<int64_t>::min();
   Field field(first, end, text, options);
   if (field.isNullWord()) return false;
   bool negative = false;
   if (field.take(options.minusSign)) negative = true;
   else field.take(options.plusSign);
   uint64_t parts[4] = {0, 0, 0, 0};
   int count = 0;
   int64_t fraction = 0;
   bool hasFraction = false;
   for (;;) {
      // count is below 4 here, because a fourth part leaves the loop in one of the branches below.
      // The limit also keeps the ticks in range: 2147483647 * 864000000 is about 1.86e18, under
      // the int64_t maximum.
      if (!field.digits(std::numeric_limits<int32_t>::max(), parts[count])) return true;
      ++count;
      if (field.atEnd()) break;
      if (field.take(options.decimalPoint)) {
         // A fraction needs two parts before it, so 5.5 fails while 1:05.5 passes.
         if (count < 2 || !fractionTicks(field, fraction)) return true;
         hasFraction = true;
         break;
      }
      if (!field.take(options.timeSeparator)) return true;
      if (count == 1 && field.atEnd()) return true;
      if (count == 4) {
         // After a fourth part only a fraction may follow its separator.
         if (!field.take(options.decimalPoint) || !fractionTicks(field, fraction)) return true;
         hasFraction = true;
         break;
      }
      // A trailing separator adds a part of 0: 1:30: counts as three parts and means 1 hour, 30
      // minutes, 0 seconds.
      if (count >= 2 && field.atEnd()) {
         ++count;
         break;
      }
   }
   if (!field.atEnd() || count < 2) return true;
   uint64_t days = 0, hours = 0, minutes, seconds = 0;
   switch (count) {
      case 2:
         // Two parts are hours and minutes unless a fraction marks the last one as seconds: 12:30
         // is 450000000 ticks, 12:30.5 is 7505000.
         if (hasFraction) minutes = parts[0], seconds = parts[1];
         else hours = parts[0], minutes = parts[1];
         break;
      case 3: hours = parts[0], minutes = parts[1], seconds = parts[2]; break;
      default: days = parts[0], hours = parts[1], minutes = parts[2], seconds = parts[3]; break;
   }
   if (hours > 23 || minutes >= 60 || seconds >= 60) return true;
   int64_t ticks = durationTicks(static_cast<int64_t>(days), static_cast<int64_t>(hours), static_cast<int64_t>(minutes),
      static_cast<int64_t>(seconds), fraction);
   out = negative ? -ticks : ticks;
   return false;
}

// Sums whole years, leap days and the days of earlier months in a year that starts in March, so
// the leap day falls at its end. For 2000-01-01, M is 14, Y 1999 and F 9999; base is 729635 + 1 +
// 2499 + 428 + 1718994 = 2451557, and the Gregorian part -99 + 24 + 62 makes it 2451544.
uint32_t dayNumber(int32_t year, int8_t month, int8_t day) {
   int64_t m = month, y = year;
   int64_t M = m < 3 ? m + 13 : m + 1;
   // No year 0 lies between -1 and 1, so year -1 counts as 0 here.
   int64_t Y = y <= 0 ? y + 1 : y;
   if (m < 3) Y -= 1;
   // 8000 is a multiple of 400, so leap years keep their pattern while the truncating divisions
   // work on positive numbers for years down to about -8000.
   int64_t F = Y + 8000;
   int64_t base = 365 * Y + day + F / 4 + static_cast<int64_t>(30.6001 * static_cast<double>(M)) + 1718994;
   // The two calendars join without a gap: 1582-10-04 gives 2299159 and 1582-10-15 gives 2299160.
   bool julian = year < 1582 || (year == 1582 && (month < 10 || (month == 10 && day < 15)));
   if (julian) return static_cast<uint32_t>(base);
   return static_cast<uint32_t>(base + F / -100 + F / 400 + 62);
}

int64_t durationTicks(int64_t days, int64_t hours, int64_t minutes, int64_t seconds, int64_t fraction) {
   auto magnitude = [](int64_t v) { return v < 0 ? -v : v; };
   // One sign is applied to the summed magnitudes, so -1 day with 2 hours is -26 hours, not -22.
   int64_t ticks =
      (((magnitude(days) * 24 + magnitude(hours)) * 60 + magnitude(minutes)) * 60 + magnitude(seconds)) * 10000 + magnitude(fraction);
   bool negative = days < 0 || hours < 0 || minutes < 0 || seconds < 0 || fraction < 0;
   return negative ? -ticks : ticks;
}

std::istream& readDate(std::istream& in, uint32_t& out) {
   int32_t year = 0;
   int16_t month = 0, day = 0;
   char separator;
   in >> year >> separator >> month >> separator >> day;
   // out gets a day number even when the extraction failed, so callers must look at the stream.
   out = dayNumber(year, static_cast<int8_t>(month & 0xFF), static_cast<int8_t>(day & 0xFF));
   return in;
}

std::istream& readDuration(std::istream& in, int64_t& out) {
   bool negative = false;
   // get does not skip blanks, so only a minus at the very start is taken here. The blank before
   // the time in readDateTime is put back and then skipped when the first part is extracted.
   int first = in.get();
   if (first == '-') negative = true;
   else if (first != std::char_traits<char>::eof()) in.unget();
   else in.clear(in.rdstate() & ~std::ios::failbit);
   int32_t parts[4] = {0, 0, 0, 0};
   int count = 0;
   while (count < 4) {
      in >> parts[count++];
      if (count == 4 || !in.good() || in.peek() != ':') break;
      in.get();
   }
   int64_t fraction = 0;
   if (in.good() && in.peek() == '.') {
      double x = 0;
      in >> x;
      // Rounds to the nearest tick where the field parsers cut: .00016 gives trunc(1.6 + 0.5) = 2,
      // while fractionTicks makes it 1.
      if (!in.fail()) fraction = static_cast<int16_t>(static_cast<int64_t>(std::trunc(x * 10000 + 0.5)));
   }
   int64_t days = 0, hours = 0, minutes = 0, seconds = 0;
   // Days keep their 32 bits; the smaller parts are reduced to their low byte, read as signed,
   // with no range check.
   auto low = [](int32_t v) { return static_cast<int64_t>(static_cast<int8_t>(v & 0xFF)); };
   // Parts count from the right, so 12:30 is 12 minutes 30 seconds here but 12 hours 30 minutes in
   // parseDurationField.
   switch (count) {
      case 1: seconds = low(parts[0]); break;
      case 2: minutes = low(parts[0]), seconds = low(parts[1]); break;
      case 3: hours = low(parts[0]), minutes = low(parts[1]), seconds = low(parts[2]); break;
      default: days = parts[0], hours = low(parts[1]), minutes = low(parts[2]), seconds = low(parts[3]); break;
   }
   int64_t ticks = durationTicks(days, hours, minutes, seconds, fraction);
   out = negative ? -ticks : ticks;
   return in;
}

std::istream& readDateTime(std::istream& in, uint64_t& out) {
   uint32_t day = 0xFFFFFFFFu;
   int64_t ticks = std::numeric_limits<int64_t>::min();
   readDate(in, day);
   readDuration(in, ticks);
   out = static_cast<uint64_t>(day) * ticksPerDayCount + static_cast<uint32_t>(ticks);
   return in;
}

std::ostream& writeDate(std::ostream& os, uint32_t day) {
   if (day == 0xFFFFFFFFu) return os << "NULL";
   // The inverse of dayNumber over the Julian Day Number.
   double julianDay = static_cast<double>(day) + 1;
   // For day 2451544, julianDay is 2451545, alpha 15, a 2451558, b 2453082, c 6715, d 2452653 and
   // e 14, which gives day 1, month 1 and year 2000. Days before 2299161, which is 1582-10-15,
   // skip the Gregorian correction.
   double a = julianDay;
   if (julianDay >= 2299161) {
      double alpha = std::floor((julianDay - 1867216.25) / 36524.25);
      a = julianDay + 1 + alpha - std::floor(alpha / 4);
   }
   double b = a + 1524;
   double c = std::floor((b - 122.1) / 365.25);
   double d = std::floor(365.25 * c);
   double e = std::floor((b - d) / 30.6001);
   int64_t dayOfMonth = static_cast<int64_t>(b - d - std::floor(30.6001 * e));
   int64_t month = static_cast<int64_t>(e < 14 ? e - 1 : e - 13);
   int64_t year = static_cast<int64_t>(month > 2 ? c - 4716 : c - 4715);
   // Turns year 0 back into -1, the reverse of the shift in dayNumber.
   if (year <= 0) year -= 1;
   std::string text = std::to_string(year) + (month < 10 ? "-0" : "-") + std::to_string(month) + (dayOfMonth < 10 ? "-0" : "-") +
      std::to_string(dayOfMonth);
   return os << text;
}

std::ostream& writeDuration(std::ostream& os, int64_t ticks) {
   if (ticks == std::numeric_limits<int64_t>::min()) return os << "NULL";
   uint64_t magnitude = ticks < 0 ? 0 - static_cast<uint64_t>(ticks) : static_cast<uint64_t>(ticks);
   auto two = [](uint64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); };
   std::string text = ticks < 0 ? "-" : "";
   uint64_t days = magnitude / ticksPerDayCount;
   // The day part appears only when it is not 0, and so does the fraction, then padded to four
   // digits: 7505000 writes 00:12:30.5000 and -864005000 writes -1:00:00:00.5000.
   if (days) text += std::to_string(days) + ":";
   uint64_t rest = magnitude % ticksPerDayCount;
   text += two(rest / 36000000) + ":" + two(rest / 600000 % 60) + ":" + two(rest / 10000 % 60);
   if (uint64_t fraction = rest % 10000) {
      std::string digits = std::to_string(fraction);
      text += "." + std::string(4 - digits.size(), '0') + digits;
   }
   return os << text;
}

std::ostream& writeDateTime(std::ostream& os, uint64_t value) {
   if (value == ~0ull) return os << "NULL";
   writeDate(os, static_cast<uint32_t>(value / ticksPerDayCount));
   os << ' ';
   // The remainder is below one day, so writeDuration adds neither a sign nor a day part.
   return writeDuration(os, static_cast<int64_t>(value % ticksPerDayCount));
}

}
