// Rows per second and core of the partition scan's refine kernels, per value class: a selection of every row of a
// column of 2^20 values (stored at the class's width) narrowed by a range keeping about half of them, without and
// with a null bit (every eighth row NULL), and the first-restriction scan over the same column.
#include "rts/runtime/kernel/PartitionScanKernels.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/types/RuntimeString.hpp"
#include "rts/types/Type.hpp"
#include "infra/util/Data128.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <deque>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace norda {
namespace {

// Builds one synthetic column per type class and runs the partition scan kernels over it. A class
// number from 0 to 14 picks the column in columnOf and its label in classNames; rangeOf and
// attributeOf then turn the column into the restriction and attribute the kernels take. BM_Refine
// narrows a full selection vector in place, while BM_FirstRestriction makes the scan produce
// offsets piece by piece. String columns share the process-wide store returned by texts(), which
// has to outlive them.
constexpr uint32_t rowCount = 1u << 20;

// A column of one class: its values, the restriction's bounds and the collation.
struct Column {
   Type type;
   // Bytes per value, which is also the stride in values: row i starts at i * width.
   uint32_t width;
   std::vector<uint8_t> values;
   // One byte per row, 1 for NULL. It is filled for each class, but only the nullable run of
   // BM_Refine hands it to a kernel.
   std::vector<uint8_t> nulls;
   // Sixteen bytes hold the widest class; a narrower bound fills the first bytes and leaves the
   // rest zero.
   uint8_t low[16] = {}, high[16] = {};
   const Collator* collator = nullptr;
};

// Draws numbers from 0 to 999 and lets value map each to the class's type. Most callers pass the
// images of 250 and 750 as bounds, so with both ends included 501 of the 1000 possible numbers
// fall inside.
template <class T>
Column fixedColumn(Type type, T (*value)(uint32_t), T low, T high) {
   Column c{type, sizeof(T), std::vector<uint8_t>(uint64_t{rowCount} * sizeof(T)), std::vector<uint8_t>(rowCount)};
   // The fixed seed repeats the same rows in each run, so timings and kept counts stay comparable.
   std::mt19937 random(7);
   for (uint32_t i = 0; i < rowCount; ++i) {
      const T v = value(random() % 1000);
      std::memcpy(c.values.data() + uint64_t{i} * sizeof(T), &v, sizeof v);
      // Marks rows 3, 11, 19 and so on. The value beneath is still written, so a run without null
      // bytes tests these rows like the others.
      c.nulls[i] = i % 8 == 3;
   }
   std::memcpy(c.low, &low, sizeof low);
   std::memcpy(c.high, &high, sizeof high);
   return c;
}

// The texts the string columns point to.
std::deque<std::string>& texts() {
   // A deque leaves its elements in place when it grows at the end. A vector would move the
   // strings, and the characters of short ones lie inside the string object, so views to them
   // would dangle.
   static std::deque<std::string> held;
   return held;
}

// Copies the text into the store before taking the view, so a temporary may be passed.
RuntimeString stringOf(const std::string& text) {
   const std::string& held = texts().emplace_back(text);
   return RuntimeString::view(held.data(), static_cast<uint32_t>(held.size()));
}

Column stringColumn(Type type, const char* collation) {
   std::vector<RuntimeString> pool;
   // Two thirds are 10-byte texts such as "Value 1001", one third 26-byte texts such as "a longer
   // value number 1002", so that both lengths occur at random in the column.
   for (uint32_t i = 0; i < 1000; ++i) pool.push_back(stringOf((i % 3 ? "Value " : "a longer value number ") + std::to_string(1000 + i)));
   Column c{type, 16, std::vector<uint8_t>(uint64_t{rowCount} * 16), std::vector<uint8_t>(rowCount)};
   std::mt19937 random(7);
   for (uint32_t i = 0; i < rowCount; ++i) {
      std::memcpy(c.values.data() + uint64_t{i} * 16, &pool[random() % pool.size()], 16);
      c.nulls[i] = i % 8 == 3;
   }
   // Upper case before lower case by bytes, the other way round under the collation.
   const RuntimeString low = stringOf(collation ? "a longer value number 1200" : "Value 1200"),
                       high = stringOf(collation ? "Value 1700" : "a longer value number 1700");
   // By bytes the range keeps "Value" texts from 1200 up (533) and longer ones up to 1700 (234),
   // 767 of the 1000. Under the collation it keeps 267 longer and 467 "Value" texts, 734 in all.
   std::memcpy(c.low, &low, 16);
   std::memcpy(c.high, &high, 16);
   if (collation) c.collator = StringRuntime::getCollationInfo(collation);
   return c;
}

// 16 bytes ordered by v in memory order (uuid, aclitem); an interval of v / 40 days and v hours.
data128_t bytesOf(uint32_t v) { return data128_t{__builtin_bswap64(v), v * 2654435761u}; }
// Both halves grow with v, so the order follows v however days and time are weighed: 250 gives 6
// days and 250 hours, 750 gives 18 days and 750 hours.
data128_t intervalOf(uint32_t v) { return data128_t{uint64_t{v} * 3600000000, v / 40}; }

// The case numbers must stay in step with classNames. The default branch serves 14 and would also
// take a number out of range.
Column columnOf(int which) {
   switch (which) {
      case 0: return fixedColumn<int16_t>(Type(TypeTag::SmallInt, true), [](uint32_t v) { return static_cast<int16_t>(v - 500); }, -250, 250);
      // The subtraction wraps in unsigned arithmetic and the cast brings the sign back: v = 250
      // gives -250000, the lower bound.
      case 1: return fixedColumn<int32_t>(Type(TypeTag::Integer, true), [](uint32_t v) { return static_cast<int32_t>(v * 1000 - 500000); }, -250000, 250000);
      case 2: return fixedColumn<int64_t>(Type(TypeTag::BigInt, true), [](uint32_t v) { return int64_t{v} - 500; }, -250, 250);
      case 3: return fixedColumn<uint32_t>(Type(TypeTag::Date, true), [](uint32_t v) { return v; }, 250u, 750u);
      case 4: return fixedColumn<uint64_t>(Type(TypeTag::Timestamp, true), [](uint32_t v) { return uint64_t{v} << 20; }, uint64_t{250} << 20, uint64_t{750} << 20);
      case 5: return fixedColumn<uint8_t>(Type(TypeTag::Bool, true), [](uint32_t v) { return static_cast<uint8_t>(v & 1); }, 1, 1);
      // Both bounds are 1, so the range is an equality that the odd half of the numbers meets.
      case 6: return fixedColumn<double>(Type(TypeTag::Double, true), [](uint32_t v) { return v * 0.5 - 250; }, -125.0, 125.0);
      case 7: return fixedColumn<uint32_t>(Type(TypeTag::Char1, true), [](uint32_t v) { return 'a' + v % 26; }, uint32_t{'f'}, uint32_t{'s'});
      // The letters f to s are 14 of 26, which 539 of the 1000 numbers map to.
      case 8: {
         // Odd numbers give lower case and even ones upper case. By code point the range is empty,
         // as 'f' (102) lies above 'S' (83), so rows can pass only when the collation is applied.
         Column c = fixedColumn<uint32_t>(Type(TypeTag::Char1, true), [](uint32_t v) { return (v % 2 ? 'a' : 'A') + v % 26; }, uint32_t{'f'}, uint32_t{'S'});
         c.collator = StringRuntime::getCollationInfo("en_ci");
         return c;
      }
      // bytesOf swaps v's bytes so that the most significant comes first in little-endian memory;
      // the first eight bytes then already order two different values.
      case 9: return fixedColumn<data128_t>(Type(TypeTag::UUID, true), bytesOf, bytesOf(250), bytesOf(750));
      case 10: return fixedColumn<data128_t>(Type(TypeTag::AclItem, true), bytesOf, bytesOf(250), bytesOf(750));
      case 11: return fixedColumn<data128_t>(Type(TypeTag::Interval, true), intervalOf, intervalOf(250), intervalOf(750));
      case 12: return stringColumn(Type(TypeTag::Varchar, true), nullptr);
      case 13: return stringColumn(Type(TypeTag::Varchar, true), "en_ci");
      default: return stringColumn(Type(TypeTag::Bytea, true), nullptr);
   }
}

const char* const classNames[] = {"smallint", "integer", "bigint",   "date", "timestamp", "boolean", "double", "char1",
                                  "char1_ci", "uuid",    "aclitem", "interval", "text", "text_ci", "bytea"};

// Copies all 16 bytes whatever the width, which the zeroed tails of the bounds permit.
ScanRestriction rangeOf(const Column& c) {
   ScanRestriction r{};
   r.kind = ScanRestriction::BetweenClosed;
   r.collator = c.collator;
   std::memcpy(r.value1, c.low, 16);
   std::memcpy(r.value2, c.high, 16);
   return r;
}

PartitionAttributeEntry attributeOf(const Column& c) {
   PartitionAttributeEntry a{};
   a.width = c.width;
   a.type = c.type;
   // Matches the value 1 that the null bytes carry.
   a.nullMask = 1;
   return a;
}

void BM_Refine(benchmark::State& state) {
   const Column c = columnOf(static_cast<int>(state.range(0)));
   const bool nullable = state.range(1) != 0;
   const ScanRestriction r = rangeOf(c);
   const PartitionAttributeEntry a = attributeOf(c);
   std::vector<uint32_t> all(rowCount), selection(rowCount);
   std::iota(all.begin(), all.end(), 0u);
   uint64_t kept = 0;
   for (auto _ : state) {
      state.PauseTiming();
      // The kernel writes its result over its input, so the full selection has to be restored each
      // time. This copy of 4 MB is kept out of the timing.
      selection = all;
      state.ResumeTiming();
      uint32_t* end = nullable ? PartitionScanKernels::refineNullable(a, r, selection.data(), selection.data(), selection.data() + rowCount,
                                                                      c.values.data(), c.nulls.data(), 1, 1, nullptr, nullptr)
                               : PartitionScanKernels::refine(a, r, selection.data(), selection.data(), selection.data() + rowCount,
                                                              c.values.data(), nullptr, nullptr);
      // The kernel returns the end of the surviving offsets, so the distance from the start is
      // their number.
      kept = static_cast<uint64_t>(end - selection.data());
      benchmark::DoNotOptimize(end);
   }
   // Counts the rows tested, not those kept, so classes of different selectivity compare directly.
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * rowCount);
   state.SetLabel(std::string(classNames[state.range(0)]) + (nullable ? " nullable" : "") + ", kept " + std::to_string(kept));
}

// The first restriction over the whole column with room for 1024 offsets, the scan consuming each call's output.
void BM_FirstRestriction(benchmark::State& state) {
   const Column c = columnOf(static_cast<int>(state.range(0)));
   const ScanRestriction r = rangeOf(c);
   const PartitionAttributeEntry a = attributeOf(c);
   std::vector<uint32_t> buffer(1024);
   for (auto _ : state) {
      uint64_t position = 0, kept = 0;
      // Ends only because each call moves position forward; the buffer is reused from its start,
      // so just the count of earlier output survives.
      while (position < rowCount) {
         uint32_t* end = PartitionScanKernels::scanFirstRestriction(a, r, buffer.data(), buffer.data() + 512, buffer.data() + 1024, 0, position,
                                                                    rowCount, c.values.data(), nullptr, nullptr);
         kept += static_cast<uint64_t>(end - buffer.data());
      }
      benchmark::DoNotOptimize(kept);
   }
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * rowCount);
   state.SetLabel(classNames[state.range(0)]);
}

// Fifteen classes, each without and with nulls, make 30 runs. A new class needs a case in
// columnOf, a name in classNames and a higher end in both registrations.
BENCHMARK(BM_Refine)->ArgsProduct({benchmark::CreateDenseRange(0, 14, 1), {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstRestriction)->DenseRange(0, 14, 1)->Unit(benchmark::kMillisecond);

}
}
