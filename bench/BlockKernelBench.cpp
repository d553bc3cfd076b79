// Rows per second and core of the restriction kernels on compressed blocks, per access path: dictionary codes of
// 1 to 32 bits, plain values of 8 to 128 bits (uncompressed columns), hash-key probes of a join's table (on plain
// values, on dictionary codes and on strings) and collated comparisons of strings, each through the range scan of
// prepared restrictions in calls of 1024 rows, over enough blocks that their data does not fit the caches; beside it
// the read bandwidth of one core over a buffer of the same size, measured in the same run. A plain path at its
// memory bound reaches bandwidth / width rows per second.
#include "rts/types/Type.hpp"
#include "rts/operator/HashTable.hpp"
#include "rts/runtime/kernel/HashTableKeyProbe.hpp"
#include "rts/runtime/kernel/TupleHash.hpp"
#include "rts/datablock/BlockKernelFrame.hpp"
#include "rts/datablock/Compressor.hpp"
#include "rts/datablock/DataBlock.hpp"
#include "rts/datablock/DataBlockHandle.hpp"
#include "rts/datablock/DataBlockScan.hpp"
#include "rts/datablock/InternalStringFormats.hpp"
#include "rts/datablock/StorageTypes.hpp"
#include "rts/datablock/ScanRestrictionState.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "infra/util/Data128.hpp"
#include "infra/util/MemoryRegion.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include "bench/MemoryBandwidth.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace norda {
namespace {

constexpr uint32_t rowsPerBlock = 65536;
// The data the scans walk: beyond the last-level cache of one core.
constexpr uint64_t workingBytes = uint64_t{256} << 20;

struct Block {
   std::vector<DataBlock::Buffer> buffers;
   std::vector<DataBlockHandle::Buffer> records;
   DataBlockHandle handle;
};

// Blocks of one column of type under the compression kind, their values from value(row).
template <class T, class F>
std::vector<std::unique_ptr<Block>> packBlocks(Type type, CompressionKind kind, uint64_t storedBytes, F value) {
   const uint64_t count = std::max<uint64_t>(1, workingBytes / (uint64_t{rowsPerBlock} * storedBytes));
   std::vector<std::unique_ptr<Block>> blocks;
   std::vector<T> values(rowsPerBlock);
   for (uint64_t b = 0; b < count; ++b) {
      for (uint32_t r = 0; r < rowsPerBlock; ++r) values[r] = value(r);
      auto block = std::make_unique<Block>();
      const void* columnValues = values.data();
      int32_t nullBit = -1;
      DataBlock::pack(b, block->buffers, rowsPerBlock, 1, &columnValues, nullptr, &type, nullptr, &nullBit, 0, true, DataBlock::TupleOrder::Keep,
                      1, [kind](const DataBlock::CompressorBase* const* candidates, const uint64_t* costs, uint32_t n) {
                         for (uint32_t j = 0; j < n; ++j)
                            if (candidates[j]->getKind() == kind) return j;
                         return DataBlock::chooseCheapestCompressor(candidates, costs, n);
                      });
      for (const auto& buffer : block->buffers) block->records.push_back({buffer.data(), buffer.size()});
      block->handle = {block->records.data(), separateBuffersPackMode, 1};
      if (DataBlock::readColumn(block->handle, 0).kind != kind) return {};
      blocks.push_back(std::move(block));
   }
   return blocks;
}

// Prepares the restriction for each block and finds its rows in calls of 1024.
void scanBlocks(benchmark::State& state, const std::vector<std::unique_ptr<Block>>& blocks, const Type& type, const ScanRestriction& restriction,
                const std::string& label) {
   if (blocks.empty()) {
      state.SkipWithError("the column is not stored under the kind asked for");
      return;
   }
   std::vector<uint64_t> words(RestrictionScanState::bytes(1) / 8);
   auto& scan = *reinterpret_cast<RestrictionScanState*>(words.data());
   scan.databaseVersion = 1;
   MovableMemoryRegion region{AllocationContext(1, std::make_unique<LimitingTracker>("transaction", 0, nullptr),
                                                std::make_unique<LimitingTracker>("disk_transaction", 0, nullptr), nullptr, 0, "transaction")};
   std::vector<uint32_t> output(1024);
   uint64_t found = 0;
   const Collator* collation = nullptr;
   for (auto _ : state) {
      for (const auto& block : blocks) {
         DataBlock::scanRestrictions(block->handle, region, &type, &collation, &restriction, 1, scan, {}, {});
         uint32_t position = scan.rowBegin;
         while (position < scan.rowEnd)
            found += DataBlockScan::findMatches(block->handle, &type, &restriction, 1, scan, output.data(), 1024, &position);
      }
      benchmark::DoNotOptimize(output.data());
   }
   state.SetLabel(label);
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * blocks.size() * rowsPerBlock));
   state.counters["kept"] = static_cast<double>(found) / static_cast<double>(state.iterations() * blocks.size() * rowsPerBlock);
}

template <class T>
ScanRestriction lessThan(T bound) {
   ScanRestriction r{};
   r.kind = ScanRestriction::Less;
   std::memcpy(r.value1, &bound, sizeof bound);
   return r;
}

// Dictionary codes of range(0) bits (1, 2, 4: packed; 8, 16, 32: whole), the restriction keeping half the codes.
void BM_CodeRange(benchmark::State& state) {
   const auto bits = static_cast<uint32_t>(state.range(0));
   const CompressionKind kind = bits == 1 ? 24 : bits == 2 ? 25 : bits == 4 ? 26 : bits == 8 ? 1 : bits == 16 ? 2 : 3;
   // Enough values that the codes need the width: 2^bits values for the packed widths, more than the width below.
   const uint32_t distinct = bits <= 8 ? (1u << bits) : bits == 16 ? 4096 : 70000;
   std::mt19937_64 random(bits);
   const Type type(TypeTag::Integer, false);
   // Every value once first, so that each block holds all of them.
   const auto blocks = packBlocks<int32_t>(type, kind, bits < 8 ? 1 : bits / 8, [&](uint32_t r) {
      return static_cast<int32_t>(r < distinct ? r : random() % distinct);
   });
   scanBlocks(state, blocks, type, lessThan(static_cast<int32_t>(distinct / 2)), std::to_string(bits) + "-bit codes");
}

// Plain values of range(0) bits under the uncompressed kind, the restriction keeping about half the rows.
void BM_PlainRange(benchmark::State& state) {
   const auto bits = static_cast<uint32_t>(state.range(0));
   std::mt19937_64 random(bits);
   const std::string label = std::to_string(bits) + "-bit plain values";
   switch (bits) {
      case 8: {
         const Type type(TypeTag::Bool, false);
         const auto blocks = packBlocks<uint8_t>(type, 10, 1, [&](uint32_t) { return static_cast<uint8_t>(random() & 1); });
         return scanBlocks(state, blocks, type, lessThan(uint8_t{1}), label + " (bool)");
      }
      case 16: {
         const Type type(TypeTag::SmallInt, false);
         const auto blocks = packBlocks<int16_t>(type, 10, 2, [&](uint32_t) { return static_cast<int16_t>(random()); });
         return scanBlocks(state, blocks, type, lessThan(int16_t{0}), label + " (smallint)");
      }
      case 32: {
         const Type type(TypeTag::Integer, false);
         const auto blocks = packBlocks<int32_t>(type, 10, 4, [&](uint32_t) { return static_cast<int32_t>(random()); });
         return scanBlocks(state, blocks, type, lessThan(int32_t{0}), label + " (integer)");
      }
      case 64: {
         const Type type(TypeTag::BigInt, false);
         const auto blocks = packBlocks<int64_t>(type, 10, 8, [&](uint32_t) { return static_cast<int64_t>(random()); });
         return scanBlocks(state, blocks, type, lessThan(int64_t{0}), label + " (bigint)");
      }
      case 65: {
         const Type type(TypeTag::Double, false);
         const auto blocks = packBlocks<double>(type, 10, 8, [&](uint32_t) { return static_cast<double>(random() >> 11) * 0x1p-53 - 0.5; });
         return scanBlocks(state, blocks, type, lessThan(0.0), "64-bit plain values (double)");
      }
      default: {
         const Type type(TypeTag::UUID, false);
         const auto blocks = packBlocks<data128_t>(type, 10, 16, [&](uint32_t) { return data128_t{random(), random()}; });
         return scanBlocks(state, blocks, type, lessThan(data128_t{0x80, 0}), label + " (uuid)");
      }
   }
}

// Integer rows probed against a join's table of 4096 keys, the even numbers below 8192, the rows' values the numbers
// below 8192 (half of them keys): range(0) 0 plain values (each row probed), 16 dictionary codes of 16 bits (each
// entry probed once per block, its rows decided by the entry's verdict).
void BM_ProbeRange(benchmark::State& state) {
   const auto layout = static_cast<uint32_t>(state.range(0));
   test::QueryEnvironment environment;
   test::SmallQueryResources resources{environment.transaction};
   HashTable table(resources, 0);
   table.reset();
   const Type type(TypeTag::Integer, false);
   for (uint64_t key = 0; key < 8192; key += 2) {
      // As a join's build stores a key that is never NULL: hashed from its word, the entry holding its bytes.
      const auto value = static_cast<uint32_t>(key);
      std::memcpy(table.storeInputTupleLazy(TupleHash::finish(TupleHash::ofWords(&key, 1)), sizeof value, 0), &value, sizeof value);
   }
   table.buildLazy();
   std::mt19937_64 random(layout);
   // Every value once first, so that each dictionary holds all of them.
   const auto blocks = packBlocks<int32_t>(type, layout == 0 ? 10 : 2, layout == 0 ? 4 : 2, [&](uint32_t r) {
      return static_cast<int32_t>(r < 8192 ? r : random() % 8192);
   });
   ScanRestriction probe{};
   probe.kind = ScanRestriction::HashProbe;
   const HashTable* probed = &table;
   const void* noKeyBits = nullptr;
   const Type* keyType = &type;
   std::memcpy(probe.value1, &probed, sizeof probed);
   std::memcpy(probe.value1 + sizeof probed, &noKeyBits, sizeof noKeyBits);
   std::memcpy(probe.value2, &keyType, sizeof keyType);
   scanBlocks(state, blocks, type, probe, layout == 0 ? "hash-key probes of plain values" : "hash-key probes of 16-bit codes");
}

// String rows probed against a join's table of 65536 string keys of 11 bytes (the even numbers below 131072, a
// directory beyond a core's caches), the rows' values the numbers below 131072 (half of them keys): range(0) 0 rows
// of 8-byte slots probed a group at a time by the range scan; 1 the same rows each asked of the table on its own,
// the loop the scan ran before; 2 dictionary codes of 16 bits over 8-byte entries (each entry probed once per block,
// its rows kept by the entries' verdicts).
void BM_StringProbeRange(benchmark::State& state) {
   const auto path = static_cast<uint32_t>(state.range(0));
   constexpr uint32_t numbers = 131072;
   std::vector<std::string> words(numbers);
   for (uint32_t i = 0; i < numbers; ++i) {
      char text[16];
      std::snprintf(text, sizeof text, "key-%07u", i);
      words[i] = text;
   }
   auto stringOf = [&](uint32_t i) { return RuntimeString::view(words[i].data(), static_cast<uint32_t>(words[i].size())); };
   test::QueryEnvironment environment;
   test::SmallQueryResources resources{environment.transaction};
   HashTable table(resources, 0);
   table.reset();
   const Type type(TypeTag::Varchar, false);
   {
      const HashTableKeyProbe hasher(table, &type, nullptr);
      // As a join's build stores a key that is never NULL: its 16-byte value, the short keys inline.
      for (uint32_t key = 0; key < numbers; key += 2) {
         const RuntimeString s = stringOf(key);
         std::memcpy(table.storeInputTupleLazy(hasher.hashKey(s), sizeof s, 0), &s, sizeof s);
      }
   }
   table.buildLazy();
   std::mt19937_64 random(path);
   const bool dictionary = path == 2;
   // Every value once first when the codes need 16 bits, so that each dictionary holds many of them.
   const auto blocks = packBlocks<RuntimeString>(type, dictionary ? 2 : 10, 16, [&](uint32_t r) {
      return stringOf(dictionary ? (r < 4096 ? r * 32 : static_cast<uint32_t>(random() % 4096) * 32 + static_cast<uint32_t>(random() % 2))
                                 : static_cast<uint32_t>(random() % numbers));
   });
   ScanRestriction probe{};
   probe.kind = ScanRestriction::HashProbe;
   const HashTable* probed = &table;
   const void* noKeyBits = nullptr;
   const Type* keyType = &type;
   std::memcpy(probe.value1, &probed, sizeof probed);
   std::memcpy(probe.value1 + sizeof probed, &noKeyBits, sizeof noKeyBits);
   std::memcpy(probe.value2, &keyType, sizeof keyType);
   if (path != 1) return scanBlocks(state, blocks, type, probe, dictionary ? "string probes of 16-bit codes" : "string probes of 8-byte slots");
   // The loop before: each row's slot decoded and its key asked alone.
   const HashTableKeyProbe single(table, &type, nullptr);
   uint64_t found = 0;
   for (auto _ : state) {
      for (const auto& block : blocks) {
         const DataBlock::ColumnView column = DataBlock::readColumn(block->handle, 0);
         for (uint32_t r = 0; r < rowsPerBlock; ++r) {
            const std::string_view v = TypeInfo<RuntimeString>::StandardFormat::decode(column.data.start + uint64_t{r} * 8, column.stringData.start,
                                                                                        column.stringData.size, false);
            found += single.contains(RuntimeString::view(v.data(), static_cast<uint32_t>(v.size())));
         }
      }
      benchmark::DoNotOptimize(found);
   }
   state.SetLabel("string probes of 8-byte slots, one key at a time");
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * blocks.size() * rowsPerBlock));
   state.counters["kept"] = static_cast<double>(found) / static_cast<double>(state.iterations() * blocks.size() * rowsPerBlock);
}

// Words of 2 to 13 letters in mixed case, a new one every row, in 8-byte slots, tested by a BETWEEN 'K' AND 't' under a
// linguistic collation: range(0) 0 the range scan, whose bounds keep their ranks; 1 the loop before, each row's value
// decoded and compared with both bounds in full.
void BM_CollatedRange(benchmark::State& state) {
   const bool plainLoop = state.range(0) == 1;
   std::mt19937_64 random(11);
   std::vector<std::string> words(rowsPerBlock);
   for (std::string& word : words)
      for (uint64_t c = 0, length = 2 + random() % 12; c < length; ++c) word += static_cast<char>((random() % 2 ? 'a' : 'A') + random() % 26);
   const Type type(TypeTag::Varchar, false);
   const auto blocks = packBlocks<RuntimeString>(type, 10, 16, [&](uint32_t r) {
      return RuntimeString::view(words[r].data(), static_cast<uint32_t>(words[r].size()));
   });
   const Collator* linguistic = StringRuntime::getCollationInfo("en_US");
   const std::string low = "K", high = "t";
   const RuntimeString bounds[2] = {RuntimeString::view(low.data(), 1), RuntimeString::view(high.data(), 1)};
   ScanRestriction between{};
   between.kind = ScanRestriction::BetweenClosed;
   between.collator = linguistic;
   std::memcpy(between.value1, &bounds[0], sizeof bounds[0]);
   std::memcpy(between.value2, &bounds[1], sizeof bounds[1]);
   if (!plainLoop) return scanBlocks(state, blocks, type, between, "collated BETWEEN on 8-byte slots");
   uint64_t found = 0;
   for (auto _ : state) {
      for (const auto& block : blocks) {
         const DataBlock::ColumnView column = DataBlock::readColumn(block->handle, 0);
         for (uint32_t r = 0; r < rowsPerBlock; ++r) {
            const std::string_view v = TypeInfo<RuntimeString>::StandardFormat::decode(column.data.start + uint64_t{r} * 8, column.stringData.start,
                                                                                        column.stringData.size, false);
            const RuntimeString value = RuntimeString::view(v.data(), static_cast<uint32_t>(v.size()));
            found += StringRuntime::cmpStringWithCollation(value, bounds[0], linguistic) >= 0 &&
                     StringRuntime::cmpStringWithCollation(value, bounds[1], linguistic) <= 0;
         }
      }
      benchmark::DoNotOptimize(found);
   }
   state.SetLabel("collated BETWEEN on 8-byte slots, each row compared in full");
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * blocks.size() * rowsPerBlock));
   state.counters["kept"] = static_cast<double>(found) / static_cast<double>(state.iterations() * blocks.size() * rowsPerBlock);
}

BENCHMARK(bench::BM_MemoryBandwidth)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CodeRange)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Arg(16)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRange)->Arg(8)->Arg(16)->Arg(32)->Arg(64)->Arg(65)->Arg(128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProbeRange)->Arg(0)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StringProbeRange)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CollatedRange)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}
}
