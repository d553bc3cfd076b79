// Rows per second of the extract scan's restriction path on one core: a file of 4,194,304 rows written by
// the extract writer, scanned serially with one restriction that passes one row in seven or in eleven, and only
// the passing rows' ids handed on. Beside it, a plain loop testing the same predicate on the same values
// held in vectors, and the memory bandwidth of the same run.
//   range(0) 0: a 2-byte integer column read by the numeric kernels, the predicate asked on every row;
//   range(0) 1: a text column of 4-byte heap tokens over 100,000 names, the predicate asked once per name;
//   range(0) 2: the same under a memory limit below the per-name cache, the predicate asked on every row.
#include "bench/BenchDirectory.hpp"
#include "bench/MemoryBandwidth.hpp"
#include "infra/parallel/Transaction.hpp"
#include "rts/operator/RVXScan.hpp"
#include "rts/runtime/query/ThreadStateContainer.hpp"
#include "rts/types/RuntimeString.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"
#include "tools/rvxwrite/ExtractWriter.hpp"

#include <benchmark/benchmark.h>

#include <bit>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norda {
namespace {

constexpr int64_t rows = int64_t{1} << 22;

int64_t gOf(int64_t i) { return i % 7 - 3; }
// 100,000 names of 11 bytes, held in the string value itself.
std::string nameOf(int64_t i) { return "cust-" + std::to_string(100000 + i % 100000); }
// The integer predicate passes one row in seven, the text one about one row in eleven.
bool integerPasses(int16_t g) { return g == 2; }
bool textPasses(std::string_view name) { return name.back() == '3' && name[name.size() - 2] != '3'; }

// The benchmark's file, written once.
const std::string& extractPath() {
   static bench::BenchDirectory directory("rvx-restriction");
   static const std::string path = [] {
      rvxwrite::IntegerColumn id{u"id", 4, "none", {}};
      rvxwrite::IntegerColumn g{u"g", 2, "none", {}};
      rvxwrite::TextColumn name;
      name.name = u"name";
      for (int64_t i = 1; i <= rows; ++i) {
         id.values.push_back(i);
         g.values.push_back(gOf(i));
         name.values.push_back(nameOf(i));
      }
      rvxwrite::ExtractWriter writer;
      writer.addTable(u"Extract", u"Extract", {id, g}, {name});
      const std::vector<uint8_t> bytes = writer.package().build();
      const std::string written = (directory.path / "bench.rvx").string();
      std::ofstream(written, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      return written;
   }();
   return path;
}

struct Predicate : LambdaHolder {
   explicit Predicate(bool text) { entry.store(reinterpret_cast<const void*>(text ? &testText : &testInteger)); }
   static bool testInteger(void*, void*, bool null, const void* value, const LambdaHolder*) {
      return !null && integerPasses(static_cast<int16_t>(static_cast<const data128_t*>(value)->low));
   }
   static bool testText(void*, void*, bool null, const void* value, const LambdaHolder*) {
      const RuntimeString text = std::bit_cast<RuntimeString>(*static_cast<const data128_t*>(value));
      return !null && textPasses(std::string_view(text.data(), text.length()));
   }
};

struct Consumer : LambdaHolder {
   Consumer() { entry.store(reinterpret_cast<const void*>(&consume)); }
   static bool consume(void* state, void*, RVXScan::ScanData* scanData, const LambdaHolder*) {
      const RVXScan::ScanOutput* block = RVXScan::scanNext(scanData);
      uint64_t& sum = *static_cast<uint64_t*>(state);
      for (uint64_t row = 0; row < block->numTuplesInCurBlock; ++row) sum += block->output[0].data[row].low;
      return true;
   }
};

void BM_RestrictedExtractScan(benchmark::State& state) {
   const int64_t mode = state.range(0);
   const bool text = mode != 0;
   test::QueryEnvironment environment;
   // Without the memory for the cache: the heap's names take some 1.2 MB, the scan needs far less besides.
   if (mode == 2) environment.session.setGlobalSettingOverride(sessionMemoryLimit, "1m");
   test::LargeQueryResources resources{environment.transaction};
   RVXScan::Configuration configuration(extractPath(), RVXScan::Options(), false, false);
   configuration.columns.push_back({"id", Type(TypeTag::Integer, true), {}, {}});
   configuration.columns.push_back(text ? RVXScan::ColumnInfo{"name", Type(TypeTag::Varchar, true), {}, {}}
                                        : RVXScan::ColumnInfo{"g", Type(TypeTag::SmallInt, true), {}, {}});
   configuration.outputColumns = 1;
   configuration.restrictions.push_back({1, {}});
   const std::string encoded = RVXScan::encodeConstants(configuration);
   std::vector<uint64_t> constants((encoded.size() + 7) / 8);
   std::memcpy(constants.data(), encoded.data(), encoded.size());
   Predicate predicate(text);
   void* predicates[] = {static_cast<LambdaHolder*>(&predicate)};
   Consumer consumer;
   uint64_t expected = 0;
   for (int64_t i = 1; i <= rows; ++i)
      if (text ? textPasses(nameOf(i)) : integerPasses(static_cast<int16_t>(gOf(i)))) expected += static_cast<uint64_t>(i);
   for (auto _ : state) {
      uint64_t sum = 0;
      RVXScan::enumerate(resources, &sum, nullptr, reinterpret_cast<const char*>(constants.data()), predicates, true,
         RVXScan::Consumer(Lambda(&consumer)));
      if (sum != expected) state.SkipWithError("the scan passed other rows");
      benchmark::DoNotOptimize(sum);
   }
   state.SetItemsProcessed(state.iterations() * rows);
   state.SetLabel(mode == 0 ? "2-byte integers" : mode == 1 ? "heap text, cached per name" : "heap text, no cache");
}

// The same predicates over the values in vectors, the ids of the passing rows summed.
void BM_PlainLoop(benchmark::State& state) {
   const bool text = state.range(0) != 0;
   std::vector<int32_t> ids(rows);
   std::vector<int16_t> gs(rows);
   std::vector<std::string> names(rows);
   for (int64_t i = 0; i < rows; ++i) {
      ids[i] = static_cast<int32_t>(i + 1);
      gs[i] = static_cast<int16_t>(gOf(i + 1));
      if (text) names[i] = nameOf(i + 1);
   }
   for (auto _ : state) {
      uint64_t sum = 0;
      for (int64_t i = 0; i < rows; ++i)
         if (text ? textPasses(names[i]) : integerPasses(gs[i])) sum += static_cast<uint64_t>(ids[i]);
      benchmark::DoNotOptimize(sum);
   }
   state.SetItemsProcessed(state.iterations() * rows);
   state.SetLabel(text ? "text in std::string" : "2-byte integers");
}

BENCHMARK(bench::BM_MemoryBandwidth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RestrictedExtractScan)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLoop)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}
}
