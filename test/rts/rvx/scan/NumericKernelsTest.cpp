// Tests of the numeric kernel family against a naive per-row reading of the same stored bytes: every
// form (source including the temporal ones, width, delivered type including the oid family, plain / in-place heap /
// heap lookup, token width, nullable) in
// each role (materialise all or selected rows, filter all or selected rows), the errors of values
// that do not fit and of tokens past the heap, damaged heap streams, and the shared restriction cache.
#include "infra/util/RuntimeException.hpp"
#include "rts/rvx/data/MemoryDataStream.hpp"
#include "rts/rvx/data/ValueHeap.hpp"
#include "rts/rvx/scan/FastHeapView.hpp"
#include "rts/rvx/scan/NumericKernels.hpp"
#include "test/rts/rvx/NonResidentStream.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace norda::rvx {
namespace {

using S = NumericSource;
using P = AccessPath;

uint64_t sentinelOf(const NumericForm& form) {
   switch (form.source) {
      case S::Real: return form.valueWidth == 4 ? 0x7fc10000ull : 0x7FF9000000000000ull;
      case S::Boolean: return 0x80;
      default: return 1ull << (8 * form.valueWidth - 1);
   }
}

uint64_t truncated(uint64_t bits, uint32_t width) { return width == 8 ? bits : bits & ((1ull << (8 * width)) - 1); }

uint64_t doubleBits(double value) {
   uint64_t bits;
   std::memcpy(&bits, &value, 8);
   return bits;
}
uint64_t floatBits(float value) {
   uint32_t bits;
   std::memcpy(&bits, &value, 4);
   return bits;
}

bool isTemporal(S source) { return source == S::Date || source == S::Time || source == S::Timestamp; }

// The calendars by their usual day-number formulas, for a reading of stored days that knows nothing of the
// kernels' table: the Julian calendar date of a Julian day number, and the Julian day numbers of dates.
struct CalendarDate {
   int64_t year, month, day;
};
CalendarDate julianCalendarDate(int64_t jdn) {
   const int64_t c = jdn + 32082, d = (4 * c + 3) / 1461, e = c - 1461 * d / 4, m = (5 * e + 2) / 153;
   return {d - 4800 + m / 10, m + 3 - 12 * (m / 10), e - (153 * m + 2) / 5 + 1};
}
int64_t julianDayNumber(const CalendarDate& date) {
   const int64_t a = (14 - date.month) / 12, y = date.year + 4800 - a, m = date.month + 12 * a - 3;
   return date.day + (153 * m + 2) / 5 + 365 * y + y / 4 - 32083;
}
int64_t gregorianDayNumber(const CalendarDate& date) {
   const int64_t a = (14 - date.month) / 12, y = date.year + 4800 - a, m = date.month + 12 * a - 3;
   return date.day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
}
bool gregorianLeapYear(int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

// The engine's day (a Julian day number, proleptic Gregorian) of a valid stored day: the day after it from
// 1582-10-15 on; before, the Gregorian day named as the stored Julian date, a Julian leap day the Gregorian
// calendar lacks as the day before it, and days before 1 March 101 BC two days on, as the first days after it.
uint64_t engineDay(int64_t stored) {
   const int64_t jdn = stored + 1;
   if (jdn >= 2299161) return static_cast<uint64_t>(jdn);
   if (jdn < julianDayNumber({-100, 3, 1})) return static_cast<uint64_t>(jdn + 2);
   CalendarDate date = julianCalendarDate(jdn);
   if (date.month == 2 && date.day == 29 && !gregorianLeapYear(date.year)) date.day = 28;
   return static_cast<uint64_t>(gregorianDayNumber(date));
}

constexpr int64_t ticksPerDay = 864000000;

// Stored temporal values: the ends of the valid range and the values next to them, the reform, the Julian leap
// days that the Gregorian calendar lacks with their neighbours, days spread over the whole range, and values of
// all bits set.
std::vector<uint64_t> temporalValues(const NumericForm& form) {
   std::vector<uint64_t> days{0, 1, 34, 35, 36, 37, 100, 255, 1000, 65535, 1721423, 2299158, 2299159, 2299160, 2299161, 2415020, 2451544, 2460000,
      109203525, 109203526, 109203527, 0x7FFFFFFF, 0xFFFFFFFF};
   for (int64_t year : {-100, -99, 100, 200, 300, 400, 500, 600, 700, 900, 1000, 1100, 1300, 1400, 1500, 1582}) {
      const int64_t leapDay = julianDayNumber({year, 2, 28}) - 1;
      for (int64_t delta = -1; delta <= 2; ++delta) days.push_back(static_cast<uint64_t>(leapDay + delta));
   }
   for (int64_t day = 35; day <= 109203526; day += 1212247) days.push_back(static_cast<uint64_t>(day));
   std::vector<uint64_t> values;
   if (form.source == S::Time) {
      values = {0, 1, 7, 255, 65535, 863999999, 864000000, 0x80000000, 0xFFFFFFFF, 1ull << 63, ~0ull, 12345678};
   } else if (form.source == S::Timestamp) {
      // The first and last tick of a day and one between, by turns: few enough values for 1-byte tokens.
      const uint64_t ticks[] = {0, 7, ticksPerDay - 1};
      for (size_t i = 0; i < days.size(); ++i) values.push_back(days[i] * ticksPerDay + ticks[i % 3]);
      values.push_back(~0ull);
      values.push_back(1ull << 63);
   } else {
      values = days;
      values.push_back(~0ull);
   }
   std::vector<uint64_t> fitting;
   for (uint64_t v : values) fitting.push_back(truncated(v, form.valueWidth));
   return fitting;
}

// The naive reading of a stored temporal value: the engine's date, time or timestamp, or none out of range.
std::optional<uint64_t> temporalValue(const NumericForm& form, uint64_t bits) {
   if (form.source == S::Time) return bits <= 863999999 ? std::optional<uint64_t>(bits * 100) : std::nullopt;
   if (form.source == S::Date) {
      // 1- and 2-byte days are unsigned, wider ones signed.
      const int64_t day = form.valueWidth <= 2 ? static_cast<int64_t>(bits)
         : form.valueWidth == 4                 ? int64_t{static_cast<int32_t>(bits)}
                                                : static_cast<int64_t>(bits);
      if (day < 35 || day > 109203526) return std::nullopt;
      return engineDay(day);
   }
   const uint64_t day = bits / ticksPerDay;
   if (day < 35 || day > 109203526) return std::nullopt;
   return engineDay(static_cast<int64_t>(day)) * 86400000000ull + bits % ticksPerDay * 100;
}

// Stored values of a form: ordinary ones, the extremes of the width, the sentinel, and for reals -0,
// infinities and a NaN that is not the sentinel.
std::vector<uint64_t> storedValues(const NumericForm& form) {
   std::vector<uint64_t> values;
   if (isTemporal(form.source)) {
      values = temporalValues(form);
   } else if (form.source == S::Real) {
      for (double v : {1.5, -0.0, 0.0, -2.25, double(INFINITY), -double(INFINITY), 1e30})
         values.push_back(form.valueWidth == 4 ? floatBits(static_cast<float>(v)) : doubleBits(v));
      values.push_back(form.valueWidth == 4 ? 0x7fc00000ull : 0x7ff8000000000000ull);
      if (form.valueWidth == 8) values.push_back(doubleBits(1e300));
   } else if (form.source == S::Boolean) {
      values = {0, 1, 2, 0xff};
   } else {
      for (int64_t v : {int64_t{0}, int64_t{1}, int64_t{-1}, int64_t{127}, int64_t{-127}, int64_t{32767}, int64_t{-32768}, int64_t{70000},
              int64_t{-70000}, int64_t{INT32_MAX}, int64_t{INT32_MIN}, int64_t{1} << 40, INT64_MAX})
         values.push_back(truncated(static_cast<uint64_t>(v), form.valueWidth));
   }
   values.push_back(sentinelOf(form));
   return values;
}

// The naive reading of one row: NULL, the storage word's low half, or the SQL state of its error.
struct Expected {
   bool null = false;
   uint64_t low = 0;
   std::string error;
};

Expected naive(const NumericForm& form, std::optional<uint64_t> bits) {
   Expected out;
   if (!bits) {
      if (form.nullable) out.null = true;
      else out.error = "XX001";
      return out;
   }
   if (form.nullable && *bits == sentinelOf(form)) {
      out.null = true;
      return out;
   }
   // Out of range: NULL where the column may hold nulls, else 1900-01-01 or midnight.
   if (isTemporal(form.source)) {
      const std::optional<uint64_t> value = temporalValue(form, *bits);
      out.null = !value && form.nullable;
      out.low = value ? *value : form.source == S::Date ? 2415021 : form.source == S::Timestamp ? 2415021 * 86400000000ull : 0;
      if (out.null) out.low = 0;
      return out;
   }
   if (form.source == S::Real) {
      double value;
      if (form.valueWidth == 4) {
         float narrow;
         uint32_t b = static_cast<uint32_t>(*bits);
         std::memcpy(&narrow, &b, 4);
         value = narrow;
      } else {
         std::memcpy(&value, &*bits, 8);
      }
      out.low = doubleBits(value);
      return out;
   }
   if (form.source == S::Boolean) {
      out.low = *bits != 0;
      return out;
   }
   // Integers as exact 128-bit numbers, compared with the delivered type's range.
   __int128 value;
   if (form.source == S::Unsigned) value = static_cast<__int128>(*bits);
   else {
      const uint32_t shift = 64 - 8 * form.valueWidth;
      value = static_cast<int64_t>(*bits << shift) >> shift;
   }
   // An oid takes a narrower signed value's 32 bits as unsigned, and other values within its range.
   if (form.output == BasicType::UInt32 && form.source == S::Signed && form.valueWidth < 8) value = static_cast<uint32_t>(value);
   const __int128 low = form.output == BasicType::UInt32 ? 0 : form.output == BasicType::Int16 ? -32768 : form.output == BasicType::Int32 ? INT32_MIN : INT64_MIN;
   const __int128 high = form.output == BasicType::UInt32 ? UINT32_MAX : form.output == BasicType::Int16 ? 32767 : form.output == BasicType::Int32 ? INT32_MAX : INT64_MAX;
   if (value > high || value < low) {
      out.error = "22003";
      return out;
   }
   out.low = static_cast<uint64_t>(static_cast<int64_t>(value));
   return out;
}

// The restriction of the tests: keeps NULLs and the values whose low bit or sign is set; counts its
// calls per storage word.
struct Restriction {
   LambdaHolder holder;
   BasicType output;
   std::mutex guard;
   std::map<std::string, int> calls;

   explicit Restriction(BasicType output) : output(output) { holder.entry.store(reinterpret_cast<const void*>(&call)); }

   static bool call(void* queryState, void*, bool null, const void* value, const LambdaHolder*) {
      auto* self = static_cast<Restriction*>(queryState);
      data128_t word;
      std::memcpy(&word, value, sizeof word);
      const uint64_t low = word.low;
      EXPECT_EQ(word.high, 0u);
      {
         std::lock_guard lock(self->guard);
         ++self->calls[std::to_string(null) + "/" + std::to_string(low)];
      }
      if (null) return true;
      return keeps(self->output, low);
   }
   static bool keeps(BasicType output, uint64_t low) {
      switch (output) {
         case BasicType::Double: {
            double v;
            std::memcpy(&v, &low, 8);
            return std::signbit(v) || std::isnan(v);
         }
         case BasicType::Bool: return low != 0;
         default: return (low & 1) != 0 || static_cast<int64_t>(low) < 0;
      }
   }
   FilterCall filterCall(PredicateCache cache = {}) {
      FilterCall c;
      c.queryState = this;
      c.restriction = ScanRestriction(Lambda(&holder));
      c.cache = cache;
      return c;
   }
};

// A column of one form over stored values: the window's bytes and, on the heap paths, the heap.
struct Column {
   NumericForm form;
   std::vector<uint8_t> elements;
   std::shared_ptr<ValueHeap> heap;
   std::vector<std::optional<uint64_t>> rows;

   Column(const NumericForm& form, const std::vector<uint64_t>& values, bool withPastTokens) : form(form) {
      const uint32_t w = form.valueWidth;
      if (form.path == P::Direct) {
         for (uint64_t v : values) append(elements, v, w), rows.push_back(v);
         return;
      }
      // Entry 0 holds the null value, token t the entry at (t + 1) x w; every value twice, reversed the second time.
      std::vector<uint8_t> heapBytes;
      append(heapBytes, sentinelOf(form), w);
      for (uint64_t v : values) append(heapBytes, v, w);
      heap = std::make_shared<ValueHeap>(std::make_shared<MemoryDataStream>(heapBytes), true, w);
      std::vector<uint64_t> tokens;
      for (size_t t = 0; t < values.size(); ++t) tokens.push_back(t);
      for (size_t t = values.size(); t-- > 0;) tokens.push_back(t);
      if (withPastTokens) {
         tokens.push_back(values.size());
         tokens.push_back(truncated(~0ull, form.tokenWidth));
      }
      for (uint64_t t : tokens) {
         if (truncated(t, form.tokenWidth) != t) continue;
         append(elements, t, form.tokenWidth);
         rows.push_back(t < values.size() ? std::optional<uint64_t>(values[t]) : std::nullopt);
      }
   }

   static void append(std::vector<uint8_t>& out, uint64_t bits, uint32_t width) {
      const uint8_t* at = reinterpret_cast<const uint8_t*>(&bits);
      out.insert(out.end(), at, at + width);
   }

   KernelInput input() const {
      KernelInput in;
      in.window.data = elements.data();
      in.window.heap = heap.get();
      in.window.width = form.path == P::Direct ? form.valueWidth : form.tokenWidth;
      in.window.count = static_cast<uint32_t>(rows.size());
      in.sentinel = sentinelOf(form);
      in.hasSentinel = true;
      in.file = "test.rvx";
      in.column = "c";
      return in;
   }
};

std::string describe(const NumericForm& f) {
   static const char* sources[] = {"signed", "unsigned", "real", "boolean", "date", "time", "timestamp"};
   static const char* paths[] = {"plain", "lookup", "in-place"};
   return std::string(sources[static_cast<int>(f.source)]) + " " + std::to_string(f.valueWidth) + " bytes as basic type " +
      std::to_string(static_cast<int>(f.output)) + ", " + paths[static_cast<int>(f.path)] + " tokens of " + std::to_string(f.tokenWidth) +
      (f.nullable ? ", nullable" : ", not null");
}

std::vector<NumericForm> allForms() {
   std::vector<NumericForm> forms;
   struct Family {
      S source;
      std::vector<uint32_t> widths;
      std::vector<BasicType> outputs;
      bool heaps;
   };
   const Family families[] = {
      {S::Signed, {1, 2, 4, 8}, {BasicType::Int16, BasicType::Int32, BasicType::Int64, BasicType::UInt32}, true},
      {S::Unsigned, {1, 2, 4, 8}, {BasicType::Int16, BasicType::Int32, BasicType::Int64, BasicType::UInt32}, true},
      {S::Real, {4, 8}, {BasicType::Double}, true},
      {S::Boolean, {1}, {BasicType::Bool}, false},
      {S::Date, {1, 2, 4, 8}, {BasicType::UInt32}, true},
      {S::Time, {1, 2, 4, 8}, {BasicType::UInt64}, true},
      {S::Timestamp, {8}, {BasicType::UInt64}, true},
   };
   for (const Family& family : families)
      for (uint32_t width : family.widths)
         for (BasicType output : family.outputs)
            for (P path : {P::Direct, P::FastHeap, P::SlowHeap}) {
               if (path != P::Direct && !family.heaps) continue;
               for (uint32_t token : path == P::Direct ? std::vector<uint32_t>{0} : std::vector<uint32_t>{1, 2, 4, 8})
                  for (bool nullable : {false, true}) forms.push_back({family.source, width, output, path, token, nullable});
            }
   return forms;
}

std::string errorOf(const std::function<void()>& run) {
   try {
      run();
   } catch (const RuntimeException& error) {
      return toString(error.state);
   }
   return "";
}

// Runs the four roles over rows whose naive outcome has no error and compares every result.
void checkRoles(const NumericForm& form, const KernelSet& set, const Column& column, const std::vector<Expected>& expected) {
   const KernelInput input = column.input();
   const uint32_t n = static_cast<uint32_t>(expected.size());
   std::vector<data128_t> data(n, data128_t{7, 7});
   std::vector<uint8_t> nulls(n, 0xAA);
   const KernelOutput output{data.data(), nulls.data()};
   // Every row, then the odd rows.
   set.materializeAll(input, n, nullptr, n, output);
   for (uint32_t i = 0; i < n; ++i) {
      EXPECT_EQ(data[i].low, expected[i].null ? 0 : expected[i].low) << "row " << i;
      EXPECT_EQ(data[i].high, 0u);
      if (form.nullable) {
         EXPECT_EQ(nulls[i], expected[i].null) << "row " << i;
      } else {
         EXPECT_EQ(nulls[i], 0xAA) << "row " << i;
      }
   }
   std::vector<uint32_t> odd;
   for (uint32_t i = 1; i < n; i += 2) odd.push_back(i);
   set.materializeSelected(input, n, odd.data(), static_cast<uint32_t>(odd.size()), output);
   for (size_t j = 0; j < odd.size(); ++j) {
      EXPECT_EQ(data[j].low, expected[odd[j]].null ? 0 : expected[odd[j]].low) << "selected " << j;
      if (form.nullable) {
         EXPECT_EQ(nulls[j], expected[odd[j]].null);
      }
   }
   // Filters: all rows, then the even rows narrowed in place.
   Restriction restriction(form.output);
   auto keeps = [&](uint32_t row) { return expected[row].null || Restriction::keeps(form.output, expected[row].low); };
   std::vector<uint32_t> selection(n, 0xFFFFFFFF);
   uint32_t count = 12345;
   set.filterAll(input, n, selection.data(), count, restriction.filterCall());
   std::vector<uint32_t> wanted;
   for (uint32_t i = 0; i < n; ++i)
      if (keeps(i)) wanted.push_back(i);
   EXPECT_EQ(std::vector<uint32_t>(selection.begin(), selection.begin() + count), wanted);
   std::vector<uint32_t> even;
   wanted.clear();
   for (uint32_t i = 0; i < n; i += 2) {
      even.push_back(i);
      if (keeps(i)) wanted.push_back(i);
   }
   count = static_cast<uint32_t>(even.size());
   set.filterSelected(input, 0, even.data(), count, restriction.filterCall());
   EXPECT_EQ(std::vector<uint32_t>(even.begin(), even.begin() + count), wanted);
}

// The levels this processor runs.
std::vector<NumericKernelLevel> levels() {
   if (bestNumericKernelLevel() == NumericKernelLevel::Avx2) return {NumericKernelLevel::Baseline, NumericKernelLevel::Avx2};
   return {NumericKernelLevel::Baseline};
}

// One form at one level: a batch of the values that read without error in the four roles, each failing value
// in a batch of its own, and tokens past the heap.
void checkForm(NumericKernelLevel level, const NumericForm& form) {
   SCOPED_TRACE(describe(form) + (level == NumericKernelLevel::Avx2 ? " (AVX2)" : " (baseline)"));
   const KernelSet* set = numericKernelSet(form, level);
   ASSERT_NE(set, nullptr);
   // The rows that read without error, in one batch.
   std::vector<uint64_t> clean;
   std::vector<uint64_t> failing;
   for (uint64_t v : storedValues(form)) (naive(form, v).error.empty() ? clean : failing).push_back(v);
   const Column good(form, clean, form.nullable);
   std::vector<Expected> expected;
   for (const auto& row : good.rows) expected.push_back(naive(form, row));
   checkRoles(form, *set, good, expected);
   // Each failing value behind the clean ones fails every role with the naive reading's error.
   for (uint64_t v : failing) {
      std::vector<uint64_t> values = clean;
      values.push_back(v);
      const Column bad(form, values, false);
      const KernelInput input = bad.input();
      const uint32_t n = static_cast<uint32_t>(bad.rows.size());
      std::vector<data128_t> data(n);
      std::vector<uint8_t> nulls(n);
      std::vector<uint32_t> selection(n);
      uint32_t count = 0;
      Restriction restriction(form.output);
      const std::string state = naive(form, v).error;
      EXPECT_EQ(errorOf([&] { set->materializeAll(input, n, nullptr, n, {data.data(), nulls.data()}); }), state) << v;
      EXPECT_EQ(errorOf([&] { set->filterAll(input, n, selection.data(), count, restriction.filterCall()); }), state) << v;
   }
   // A token past the heap: NULL where the column may hold nulls, damage where it may not.
   if (form.path != P::Direct && !form.nullable) {
      Column past(form, clean, true);
      const uint32_t n = static_cast<uint32_t>(past.rows.size());
      std::vector<data128_t> data(n);
      std::vector<uint8_t> nulls(n);
      EXPECT_EQ(errorOf([&] { set->materializeAll(past.input(), n, nullptr, n, {data.data(), nulls.data()}); }), "XX001");
   }
}

TEST(NumericKernels, EveryFormInEveryRoleMatchesTheNaiveReading) {
   for (NumericKernelLevel level : levels())
      for (const NumericForm& form : allForms()) checkForm(level, form);
}

// Stored temporal values at the edges of the range and of the calendars, with the engine's values written out.
TEST(NumericKernels, TemporalValuesAtTheEdgesOfTheirRangeAndCalendars) {
   struct Case {
      S source;
      uint32_t width;
      bool nullable;
      uint64_t stored;
      std::optional<uint64_t> value;
   };
   constexpr uint64_t usPerDay = 86400000000, maxTicks = 30240000000 + 94351817087999999;
   const std::optional<uint64_t> null;
   const Case cases[] = {
      {S::Date, 4, true, 35, 38},  // 1 January 4713 BC
      {S::Date, 4, true, 34, null},
      {S::Date, 4, true, 109203526, 109203527},  // 31 December 294276
      {S::Date, 4, true, 109203527, null},
      {S::Date, 4, true, 0, null},
      {S::Date, 4, true, 0xFFFFFFFF, null},
      {S::Date, 4, false, 0xFFFFFFFF, 2415021},
      {S::Date, 4, false, 0, 2415021},
      {S::Date, 4, true, 2299160, 2299161},  // 15 October 1582
      {S::Date, 4, true, 2299159, 2299150},  // 4 October 1582
      {S::Date, 4, true, 1757640, 1757643},  // Julian 100-02-28
      {S::Date, 4, true, 1757641, 1757643},  // Julian 100-02-29
      {S::Date, 4, true, 1757642, 1757644},  // Julian 100-03-01
      {S::Date, 4, true, 2451544, 2451545},  // 1 January 2000
      {S::Date, 1, true, 255, 258},
      {S::Date, 2, true, 65535, 65538},
      {S::Timestamp, 8, true, 30240000000, 38 * usPerDay},
      {S::Timestamp, 8, true, 30239999999, null},
      {S::Timestamp, 8, true, maxTicks, 109203527 * usPerDay + 86399999900},
      {S::Timestamp, 8, true, maxTicks + 1, null},
      {S::Timestamp, 8, true, ~0ull, null},
      {S::Timestamp, 8, false, 0, 2415021 * usPerDay},
      {S::Timestamp, 8, true, 2415020ull * 864000000 + 7, 2415021 * usPerDay + 700},
      {S::Time, 4, true, 863999999, 86399999900},
      {S::Time, 4, true, 864000000, null},
      {S::Time, 4, false, 864000000, 0},
      {S::Time, 8, true, 1ull << 63, null},
      {S::Time, 1, true, 0, 0},
   };
   for (const Case& c : cases) {
      const NumericForm form{c.source, c.width, c.source == S::Date ? BasicType::UInt32 : BasicType::UInt64, P::Direct, 0, c.nullable};
      SCOPED_TRACE(describe(form) + ", stored " + std::to_string(c.stored));
      KernelInput input;
      input.window = {reinterpret_cast<const uint8_t*>(&c.stored), nullptr, c.width, 1, 0};
      data128_t word{9, 9};
      uint8_t null = 0xAA;
      numericKernelSet(form)->materializeAll(input, 1, nullptr, 1, {&word, &null});
      EXPECT_EQ(word.low, c.value.value_or(0));
      EXPECT_EQ(null, c.nullable ? !c.value : 0xAA);
   }
}

TEST(NumericKernels, FormsOutsideTheFamilyHaveNoKernels) {
   const NumericForm cases[] = {
      {S::Real, 2, BasicType::Double, P::Direct, 0, true},
      {S::Real, 8, BasicType::Int64, P::Direct, 0, true},
      {S::Signed, 4, BasicType::Double, P::Direct, 0, true},
      {S::Signed, 3, BasicType::Int32, P::Direct, 0, true},
      {S::Signed, 4, BasicType::Int32, P::FastHeap, 3, true},
      {S::Signed, 4, BasicType::Int32, P::Direct, 4, true},
      {S::Boolean, 1, BasicType::Bool, P::FastHeap, 1, true},
      {S::Signed, 4, BasicType::Varlen, P::Direct, 0, true},
      {S::Timestamp, 4, BasicType::UInt64, P::Direct, 0, true},
      {S::Date, 4, BasicType::UInt64, P::Direct, 0, true},
      {S::Time, 8, BasicType::UInt32, P::FastHeap, 2, true},
   };
   for (NumericKernelLevel level : levels())
      for (const NumericForm& form : cases) EXPECT_EQ(numericKernelSet(form, level), nullptr) << describe(form);
}

// The mends of stored values that lie: a stored 70000 read as smallint, and a heap stream whose size is
// not a multiple of its entries, whose partial last entry no token reaches.
TEST(NumericKernels, DamagedValuesAreRefusedOrNull) {
   const NumericForm smallint{S::Signed, 4, BasicType::Int16, P::Direct, 0, true};
   Column column(smallint, {70000}, false);
   data128_t word;
   uint8_t null;
   EXPECT_EQ(errorOf([&] { numericKernelSet(smallint)->materializeAll(column.input(), 1, nullptr, 1, {&word, &null}); }), "22003");

   for (P path : {P::FastHeap, P::SlowHeap}) {
      const NumericForm form{S::Signed, 4, BasicType::Int64, path, 1, true};
      // Entry 0 (the null value), the entry of token 0 (5), then two bytes of a cut entry for token 1.
      std::vector<uint8_t> heapBytes{0, 0, 0, 0x80, 5, 0, 0, 0, 9, 9};
      auto heap = std::make_shared<ValueHeap>(std::make_shared<MemoryDataStream>(heapBytes), true, 4);
      const uint8_t tokens[] = {0, 1, 200};
      KernelInput input;
      input.window = {tokens, heap.get(), 1, 3, 0};
      input.sentinel = 0x80000000;
      input.hasSentinel = true;
      data128_t words[3];
      uint8_t nulls[3];
      numericKernelSet(form)->materializeAll(input, 3, nullptr, 3, {words, nulls});
      EXPECT_EQ(words[0].low, 5u);
      EXPECT_EQ(std::vector<uint8_t>(nulls, nulls + 3), (std::vector<uint8_t>{0, 1, 1})) << static_cast<int>(path);
   }
}

// Integers read as numeric(3, 0): the numbers below 1000 in magnitude are themselves, the others a numeric
// overflow (not a bigint one), on every path and in every role; NULLs are never out of range.
TEST(NumericKernels, IntegersReadAsNumericFitItsPrecision) {
   for (const NumericForm& form : allForms()) {
      if ((form.source != S::Signed && form.source != S::Unsigned) || form.output != BasicType::Int64 || form.valueWidth < 2) continue;
      SCOPED_TRACE(describe(form));
      const KernelSet& set = *numericKernelSet(form);
      const bool signedNegative = form.source == S::Signed;
      const uint64_t low = signedNegative ? truncated(static_cast<uint64_t>(-999), form.valueWidth) : 998;
      Column fitting(form, {999, low, 0, sentinelOf(form)}, false);
      KernelInput input = fitting.input();
      input.decimalBound = 1000;
      const uint32_t n = static_cast<uint32_t>(fitting.rows.size());
      std::vector<data128_t> data(n);
      std::vector<uint8_t> nulls(n);
      std::vector<uint32_t> selection(n);
      uint32_t count = 0;
      Restriction restriction(form.output);
      if (!form.nullable) {
         // The sentinel is a number then, beyond the precision.
         EXPECT_EQ(errorOf([&] { set.materializeAll(input, n, nullptr, n, {data.data(), nulls.data()}); }), "22003");
         continue;
      }
      set.materializeAll(input, n, nullptr, n, {data.data(), nulls.data()});
      EXPECT_EQ(data[0].low, 999u);
      EXPECT_EQ(static_cast<int64_t>(data[1].low), signedNegative ? -999 : 998);
      set.filterAll(input, n, selection.data(), count, restriction.filterCall());
      for (uint64_t beyond : {uint64_t{1000}, truncated(static_cast<uint64_t>(-1000), form.valueWidth)}) {
         Column wide(form, {5, beyond}, false);
         KernelInput wideInput = wide.input();
         wideInput.decimalBound = 1000;
         const uint32_t m = static_cast<uint32_t>(wide.rows.size());
         try {
            set.materializeAll(wideInput, m, nullptr, m, {data.data(), nulls.data()});
            ADD_FAILURE() << beyond << " was read";
         } catch (const RuntimeException& error) {
            EXPECT_EQ(toString(error.state), "22003");
            EXPECT_STREQ(error.message.localized(), "numeric overflow");
         }
         EXPECT_EQ(errorOf([&] { set.filterAll(wideInput, m, selection.data(), count, restriction.filterCall()); }), "22003");
      }
   }
}

TEST(NumericKernels, InPlaceHeapsMustBeResident) {
   const NumericForm form{S::Signed, 2, BasicType::Int32, P::FastHeap, 1, true};
   const uint8_t tokens[] = {0};
   data128_t word;
   uint8_t null = 0;
   uint32_t count = 0;
   uint32_t selection[1];
   Restriction restriction(form.output);
   {
      ValueHeap heap(std::make_shared<test::NonResidentStream>(std::vector<uint8_t>{0, 0x80, 3, 0}), true, 2);
      KernelInput input;
      input.window = {tokens, &heap, 1, 1, 0};
      EXPECT_EQ(errorOf([&] { FastHeapView view(heap); }), "XX000");
      EXPECT_EQ(errorOf([&] { numericKernelSet(form)->materializeAll(input, 1, nullptr, 1, {&word, &null}); }), "XX000");
      EXPECT_EQ(errorOf([&] { numericKernelSet(form)->filterAll(input, 1, selection, count, restriction.filterCall()); }), "XX000");
   }
   // An empty heap needs no residency: every token is past its end.
   ValueHeap empty(std::make_shared<test::NonResidentStream>(std::vector<uint8_t>{}), true, 2);
   KernelInput input;
   input.window = {tokens, &empty, 1, 1, 0};
   numericKernelSet(form)->materializeAll(input, 1, nullptr, 1, {&word, &null});
   EXPECT_EQ(null, 1);
}

// The in-place heap filters ask the restriction once per token (per racing thread) and share the
// outcome through the cache; past-end tokens share entry 0; a cache too small is bypassed, not overrun.
TEST(NumericKernels, InPlaceFiltersShareOneOutcomePerToken) {
   const NumericForm form{S::Signed, 8, BasicType::Int64, P::FastHeap, 2, true};
   std::vector<uint64_t> values{3, 4, 5, static_cast<uint64_t>(-7)};
   Column column(form, values, true);
   // Many rows over the few tokens.
   std::vector<uint8_t> elements;
   for (int repeat = 0; repeat < 50; ++repeat) elements.insert(elements.end(), column.elements.begin(), column.elements.end());
   KernelInput input = column.input();
   input.window.data = elements.data();
   const uint32_t n = static_cast<uint32_t>(elements.size() / 2);
   const KernelSet& set = *numericKernelSet(form);

   std::vector<uint32_t> uncached(n);
   uint32_t uncachedCount = 0;
   Restriction plain(form.output);
   set.filterAll(input, n, uncached.data(), uncachedCount, plain.filterCall());

   for (uint64_t cacheSize : {uint64_t{0}, uint64_t{2}, uint64_t{values.size() + 1}}) {
      SCOPED_TRACE(cacheSize);
      std::vector<uint8_t> cache(cacheSize + 1, 0);
      const uint8_t guard = 0x5A;
      cache[cacheSize] = guard;
      Restriction restriction(form.output);
      std::vector<std::thread> threads;
      std::vector<std::vector<uint32_t>> results(4, std::vector<uint32_t>(n));
      std::vector<uint32_t> counts(4);
      // One thread first, so that the calls counted below are those of a warm cache.
      set.filterAll(input, n, results[0].data(), counts[0], restriction.filterCall({cache.data(), cacheSize}));
      const int callsAfterFirst = [&] {
         int calls = 0;
         for (auto& [slot, c] : restriction.calls) calls += c;
         return calls;
      }();
      if (cacheSize == values.size() + 1) EXPECT_EQ(callsAfterFirst, static_cast<int>(values.size() + 1));
      else EXPECT_GT(callsAfterFirst, static_cast<int>(values.size() + 1));
      EXPECT_EQ(cache[cacheSize], guard);
      EXPECT_EQ(counts[0], uncachedCount);
      EXPECT_EQ(results[0], uncached);
      // The rest share the cache the first one filled; the counting restriction is only asked on a miss.
      if (cacheSize == values.size() + 1) {
         for (int t = 1; t < 4; ++t)
            threads.emplace_back([&, t] { set.filterAll(input, n, results[t].data(), counts[t], restriction.filterCall({cache.data(), cacheSize})); });
         for (std::thread& thread : threads) thread.join();
         for (int t = 1; t < 4; ++t) {
            EXPECT_EQ(counts[t], uncachedCount);
            EXPECT_EQ(results[t], uncached);
         }
      }
   }
}

}
}
