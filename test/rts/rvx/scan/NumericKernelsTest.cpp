// Tests of the numeric kernel family against a naive per-row reading of the same stored bytes: every
// form (source, width, delivered type including the oid family, plain / in-place heap / heap lookup, token width, nullable) in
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

// Stored values of a form: ordinary ones, the extremes of the width, the sentinel, and for reals -0,
// infinities and a NaN that is not the sentinel.
std::vector<uint64_t> storedValues(const NumericForm& form) {
   std::vector<uint64_t> values;
   if (form.source == S::Real) {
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
   static const char* sources[] = {"signed", "unsigned", "real", "boolean"};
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
