// Rows per second of the extract scan's fixed-width kernels (numbers, dates, times, timestamps) and of its heap text kernels
// (tokens into a string heap read in place) on one core, materialising and filtering blocks
// of 8192 rows over stored values beyond the last-level cache, next to the read bandwidth of one core
// over a buffer of the same size measured in the same run: a kernel at its memory bound reaches
// bandwidth / stored bytes per row.
#include "rts/rvx/data/MemoryDataStream.hpp"
#include "rts/rvx/data/ValueHeap.hpp"
#include "rts/rvx/scan/HeapStringKernels.hpp"
#include "rts/rvx/scan/NumericKernels.hpp"

#include "bench/MemoryBandwidth.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace norda::rvx {
namespace {

constexpr uint32_t blockRows = 8192;
constexpr uint64_t workingBytes = uint64_t{256} << 20;

struct Case {
   const char* label;
   NumericForm form;
};
const Case cases[] = {
   {"4-byte integers as integer, nullable", {NumericSource::Signed, 4, BasicType::Int32, AccessPath::Direct, 0, true}},
   {"1-byte integers as bigint, not null", {NumericSource::Signed, 1, BasicType::Int64, AccessPath::Direct, 0, false}},
   {"8-byte doubles, nullable", {NumericSource::Real, 8, BasicType::Double, AccessPath::Direct, 0, true}},
   {"4-byte integers as smallint, nullable", {NumericSource::Signed, 4, BasicType::Int16, AccessPath::Direct, 0, true}},
   {"2-byte tokens of 8-byte integers in place, nullable", {NumericSource::Signed, 8, BasicType::Int64, AccessPath::FastHeap, 2, true}},
   {"4-byte days as date, nullable", {NumericSource::Date, 4, BasicType::UInt32, AccessPath::Direct, 0, true}},
   {"8-byte datetimes as timestamp, nullable", {NumericSource::Timestamp, 8, BasicType::UInt64, AccessPath::Direct, 0, true}},
   {"4-byte durations as time, not null", {NumericSource::Time, 4, BasicType::UInt64, AccessPath::Direct, 0, false}},
   {"2-byte tokens of days in place, nullable", {NumericSource::Date, 4, BasicType::UInt32, AccessPath::FastHeap, 2, true}},
};
constexpr int caseCount = sizeof cases / sizeof cases[0];

// The stored elements of a case (values in -1000..1000, days and datetimes of the years around 2000 and
// durations below an hour made from them, or tokens over 1000 entries) and its heap.
struct Column {
   std::vector<uint8_t> elements;
   std::shared_ptr<ValueHeap> heap;
   uint32_t width;

   explicit Column(const NumericForm& form) : width(form.path == AccessPath::Direct ? form.valueWidth : form.tokenWidth) {
      std::mt19937_64 random(42);
      const uint64_t rows = workingBytes / width;
      elements.resize(rows * width);
      auto valueBits = [&](int64_t v) {
         if (form.source == NumericSource::Real) {
            double d = static_cast<double>(v) / 7;
            uint64_t bits;
            std::memcpy(&bits, &d, 8);
            return bits;
         }
         if (form.source == NumericSource::Date) return static_cast<uint64_t>(2451545 + v);
         if (form.source == NumericSource::Timestamp) return static_cast<uint64_t>((2451545 + v) * 864000000 + (v + 1000) * 7919);
         if (form.source == NumericSource::Time) return static_cast<uint64_t>((v + 1000) * 17977);
         return static_cast<uint64_t>(v);
      };
      if (form.path == AccessPath::Direct) {
         for (uint64_t r = 0; r < rows; ++r) {
            const uint64_t bits = valueBits(static_cast<int64_t>(random() % 2001) - 1000);
            std::memcpy(&elements[r * width], &bits, width);
         }
         return;
      }
      std::vector<uint8_t> heapBytes(form.valueWidth, 0);
      for (int64_t v = -500; v < 500; ++v) {
         const uint64_t bits = valueBits(v);
         heapBytes.insert(heapBytes.end(), reinterpret_cast<const uint8_t*>(&bits), reinterpret_cast<const uint8_t*>(&bits) + form.valueWidth);
      }
      heap = std::make_shared<ValueHeap>(std::make_shared<MemoryDataStream>(heapBytes), true, form.valueWidth);
      for (uint64_t r = 0; r < rows; ++r) {
         const uint64_t token = random() % 1000;
         std::memcpy(&elements[r * width], &token, width);
      }
   }

   uint64_t blocks() const { return elements.size() / width / blockRows; }
   KernelInput block(uint64_t b) const {
      KernelInput input;
      input.window = {elements.data() + b * blockRows * width, heap.get(), width, blockRows, 0};
      input.sentinel = 1ull << 63;
      input.hasSentinel = true;
      return input;
   }
};

// Materialises every block of a column (numeric or text) with a kernel set, each pass over all of them.
template <class Stored>
void materializeBlocks(benchmark::State& state, const Stored& column, const KernelSet& set, const char* label) {
   std::vector<data128_t> words(blockRows);
   std::vector<uint8_t> nulls(blockRows);
   for (auto _ : state) {
      for (uint64_t b = 0; b < column.blocks(); ++b) set.materializeAll(column.block(b), blockRows, nullptr, blockRows, {words.data(), nulls.data()});
      benchmark::DoNotOptimize(words.data());
   }
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * column.blocks() * blockRows));
   state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * column.blocks() * blockRows * column.width));
   state.SetLabel(label);
}

// Filters every block of a column with a kernel set and a restriction, each pass over all of them.
template <class Stored>
void filterBlocks(benchmark::State& state, const Stored& column, const KernelSet& set, const FilterCall& call, const char* label) {
   std::vector<uint32_t> selection(blockRows);
   uint64_t kept = 0;
   for (auto _ : state) {
      for (uint64_t b = 0; b < column.blocks(); ++b) {
         uint32_t count = 0;
         set.filterAll(column.block(b), blockRows, selection.data(), count, call);
         kept += count;
      }
   }
   benchmark::DoNotOptimize(kept);
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * column.blocks() * blockRows));
   state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * column.blocks() * blockRows * column.width));
   state.SetLabel(label);
}

void BM_Materialize(benchmark::State& state) {
   const Case& c = cases[state.range(0)];
   materializeBlocks(state, Column(c.form), *numericKernelSet(c.form), c.label);
}

// Keeps the negative values, and the odd ones of the unsigned temporal types: about half the rows.
bool negative(void*, void*, bool null, const void* value, const LambdaHolder* holder) {
   if (null) return false;
   const auto output = static_cast<BasicType>(reinterpret_cast<uintptr_t>(holder->context.load(std::memory_order_relaxed)));
   const auto* word = static_cast<const data128_t*>(value);
   if (output == BasicType::Double) {
      double v;
      std::memcpy(&v, &word->low, 8);
      return v < 0;
   }
   if (output == BasicType::UInt32 || output == BasicType::UInt64) return (word->low & 1) != 0;
   return static_cast<int64_t>(word->low) < 0;
}

void BM_Filter(benchmark::State& state) {
   const Case& c = cases[state.range(0)];
   const Column column(c.form);
   LambdaHolder holder;
   holder.entry.store(reinterpret_cast<const void*>(&negative));
   holder.context.store(reinterpret_cast<const void*>(static_cast<uintptr_t>(c.form.output)));
   std::vector<uint8_t> cache(column.heap ? 1002 : 0);
   FilterCall call;
   call.restriction = ScanRestriction(Lambda(&holder));
   call.cache = {cache.data(), cache.size()};
   filterBlocks(state, column, *numericKernelSet(c.form), call, c.label);
}

// Text: tokens into a heap of 1000 entries of 6 to 40 bytes, some with trailing spaces, read in place.
struct TextCase {
   const char* label;
   HeapStringForm form;
};
const TextCase textCases[] = {
   {"4-byte tokens of text in place, nullable", {HeapConversion::InPlace, AccessPath::FastHeap, 1, 4, true}},
   {"2-byte tokens of character(n) in place, not null", {HeapConversion::InPlaceTrimmed, AccessPath::FastHeap, 1, 2, false}},
};
constexpr int textCaseCount = sizeof textCases / sizeof textCases[0];

struct TextColumn {
   std::vector<uint8_t> tokens;
   std::shared_ptr<ValueHeap> heap;
   uint32_t width;

   explicit TextColumn(const HeapStringForm& form) : width(form.tokenWidth) {
      std::mt19937_64 random(42);
      std::vector<uint8_t> heapBytes;
      std::vector<uint64_t> offsets;
      for (int entry = 0; entry < 1000; ++entry) {
         const std::string text = "value-" + std::string(entry % 30, static_cast<char>('a' + entry % 26)) + std::string(entry % 5 == 0 ? 4 : 0, ' ');
         offsets.push_back(heapBytes.size());
         heapBytes.push_back(static_cast<uint8_t>(text.size()));
         heapBytes.insert(heapBytes.end(), text.begin(), text.end());
      }
      heap = std::make_shared<ValueHeap>(std::make_shared<MemoryDataStream>(heapBytes), false, 255);
      const uint64_t rows = workingBytes / width;
      tokens.resize(rows * width);
      for (uint64_t r = 0; r < rows; ++r) {
         const uint64_t token = offsets[random() % offsets.size()];
         std::memcpy(&tokens[r * width], &token, width);
      }
   }

   uint64_t blocks() const { return tokens.size() / width / blockRows; }
   KernelInput block(uint64_t b) const {
      KernelInput input;
      input.window = {tokens.data() + b * blockRows * width, heap.get(), width, blockRows, 0};
      return input;
   }
};

void BM_TextMaterialize(benchmark::State& state) {
   const TextCase& c = textCases[state.range(0)];
   materializeBlocks(state, TextColumn(c.form), *heapStringKernelSet(c.form), c.label);
}

// Keeps the strings of odd length: about half the entries, each asked once through the cache.
bool oddLength(void*, void*, bool null, const void* value, const LambdaHolder*) {
   if (null) return false;
   return (static_cast<const data128_t*>(value)->low & 1) != 0;
}

void BM_TextFilter(benchmark::State& state) {
   const TextCase& c = textCases[state.range(0)];
   const TextColumn column(c.form);
   LambdaHolder holder;
   holder.entry.store(reinterpret_cast<const void*>(&oddLength));
   std::vector<uint8_t> cache(column.heap->GetCount() + 1);
   FilterCall call;
   call.restriction = ScanRestriction(Lambda(&holder));
   call.cache = {cache.data(), column.heap->GetCount() + (c.form.nullable ? 1 : 0)};
   filterBlocks(state, column, *heapStringKernelSet(c.form), call, c.label);
}

BENCHMARK(bench::BM_MemoryBandwidth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Materialize)->DenseRange(0, caseCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Filter)->DenseRange(0, caseCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextMaterialize)->DenseRange(0, textCaseCount - 1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextFilter)->DenseRange(0, textCaseCount - 1)->Unit(benchmark::kMillisecond);

}
}
