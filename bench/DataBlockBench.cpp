// Packing and decoding one block of 131072 rows of columns shaped like the order lines of the
// TPC-H benchmark (quantity, extended price, ship date, comment): throughput, compressed size and
// the kind chosen per column, a restricted scan of a packed column against the same scan of
// the plain column, the rows of a column of one bit per row listed from its codes and from its bits, the rows
// a range scan of prepared restrictions finds on codes of 2 to 32 bits, and string ranges per slot format, in byte
// order and under a collation, with and without the verdicts per dictionary code, and function filters and NOT NULL
// on string slots and dictionaries.
#include "rts/types/Type.hpp"
#include "rts/datablock/Compressor.hpp"
#include "rts/datablock/DataBlock.hpp"
#include "rts/datablock/DataBlockScan.hpp"
#include "rts/datablock/ScanRestrictionState.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/datablock/DataBlockHandle.hpp"
#include "rts/types/RuntimeString.hpp"
#include "infra/util/MemoryRegion.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "rts/runtime/string/StringRuntime.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace norda {
namespace {

constexpr uint32_t rows = 131072;

// One column of the block in its storage type, with the bytes its long strings point to.
struct Column {
   Type type;
   std::vector<uint8_t> values;
   std::vector<std::string> texts;
   uint32_t width;
};

Column makeColumn(int which) {
   std::mt19937_64 random(42 + which);
   Column column{Type(TypeTag::BigInt, false), {}, {}, 8};
   auto fill = [&](auto generate) {
      using T = decltype(generate());
      column.values.resize(uint64_t{rows} * sizeof(T));
      for (uint32_t i = 0; i < rows; ++i) {
         T value = generate();
         std::memcpy(column.values.data() + uint64_t{i} * sizeof(T), &value, sizeof(T));
      }
   };
   switch (which) {
      case 0:  // l_quantity: 1 to 50, scaled by 100
         fill([&] { return static_cast<int64_t>(random() % 50 + 1) * 100; });
         break;
      case 1:  // l_extendedprice: up to about 100000.00, scaled by 100
         fill([&] { return static_cast<int64_t>(random() % 10000000 + 90000); });
         break;
      case 2:  // l_shipdate: days within seven years
         column.type = Type(TypeTag::Date, false);
         column.width = 4;
         fill([&] { return static_cast<uint32_t>(8035 + random() % 2526); });
         break;
      case 4:  // l_discount: 0.00 to 0.10, scaled by 100
         fill([&] { return static_cast<int64_t>(random() % 11); });
         break;
      case 5:  // l_returnflag's three codes
         column.type = Type(TypeTag::Integer, false);
         column.width = 4;
         fill([&] { return static_cast<int32_t>(random() % 3); });
         break;
      case 6:  // l_linestatus's two codes
         column.type = Type(TypeTag::Integer, false);
         column.width = 4;
         fill([&] { return static_cast<int32_t>(random() % 2); });
         break;
      default: {  // l_comment: 10 to 43 characters of words
         static const char* const words[] = {"furiously", "carefully", "quick", "ironic", "deposits", "requests", "packages",
                                             "accounts", "blithely", "final", "express", "pending", "regular", "slyly"};
         column.type = Type(TypeTag::Varchar, false);
         column.width = 16;
         column.texts.resize(rows);
         for (std::string& text : column.texts) {
            uint32_t length = 10 + random() % 34;
            while (text.size() < length) text += std::string(words[random() % 14]) + " ";
            text.resize(length);
         }
         fill([&, i = 0u]() mutable {
            const std::string& text = column.texts[i++];
            return RuntimeString::view(text.data(), static_cast<uint32_t>(text.size()));
         });
      }
   }
   return column;
}

uint64_t rawBytes(const Column& column) {
   if (column.texts.empty()) return column.values.size();
   uint64_t bytes = 0;
   for (const std::string& text : column.texts) bytes += text.size() + 4;
   return bytes;
}

struct Packed {
   std::vector<DataBlock::Buffer> buffers;
   std::vector<DataBlockHandle::Buffer> records;
   DataBlockHandle handle;
};

Packed pack(const Column& column) {
   Packed packed;
   const void* values = column.values.data();
   int32_t nullBit = -1;
   DataBlock::pack(0, packed.buffers, rows, 1, &values, nullptr, &column.type, nullptr, &nullBit, 0, true,
                   DataBlock::TupleOrder::Keep, 1, DataBlock::chooseCheapestCompressor);
   for (const auto& buffer : packed.buffers) packed.records.push_back({buffer.data(), buffer.size()});
   packed.handle = {packed.records.data(), separateBuffersPackMode, 1};
   return packed;
}

const char* const names[] = {"l_quantity", "l_extendedprice", "l_shipdate", "l_comment", "l_discount", "l_returnflag", "l_linestatus"};

void BM_Pack(benchmark::State& state) {
   Column column = makeColumn(static_cast<int>(state.range(0)));
   uint64_t stored = 0;
   uint32_t kind = 0;
   for (auto _ : state) {
      Packed packed = pack(column);
      stored = packed.buffers[1].size();
      std::memcpy(&kind, packed.buffers[1].data() + 24, 4);
      benchmark::DoNotOptimize(packed.buffers.data());
   }
   state.SetLabel(names[state.range(0)]);
   state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rawBytes(column)));
   state.counters["raw_bytes"] = static_cast<double>(rawBytes(column));
   state.counters["stored_bytes"] = static_cast<double>(stored);
   state.counters["kind"] = kind;
}

void BM_Unpack(benchmark::State& state) {
   Column column = makeColumn(static_cast<int>(state.range(0)));
   Packed packed = pack(column);
   std::vector<uint8_t> out(uint64_t{rows} * column.width);
   uint8_t* columns[] = {out.data()};
   uint32_t attribute = 0;
   const uint32_t range[2] = {0, rows};
   for (auto _ : state) {
      DataBlock::uncompressRange(packed.handle, range, columns, 0, nullptr, nullptr, 0, &column.type, &attribute, 1);
      benchmark::DoNotOptimize(out.data());
   }
   state.SetLabel(names[state.range(0)]);
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
   state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * rawBytes(column)));
}

// Decoding the rows a restriction kept, in stretches of 1024 rows as the scan of a compressed block lists them: every
// row but each 67th, about what Q01's bound on the ship date leaves.
void BM_UnpackThinned(benchmark::State& state) {
   Column column = makeColumn(static_cast<int>(state.range(0)));
   Packed packed = pack(column);
   std::vector<uint8_t> out(1024 * uint64_t{column.width});
   uint8_t* columns[] = {out.data()};
   uint32_t attribute = 0;
   std::vector<std::vector<uint32_t>> lists(rows / 1024);
   for (uint32_t row = 0; row < rows; ++row)
      if (row % 67 != 0) lists[row / 1024].push_back(row);
   uint64_t decoded = 0;
   for (auto _ : state) {
      for (const std::vector<uint32_t>& listed : lists) {
         const DataBlock::RowList list{listed.data(), listed.data() + listed.size()};
         DataBlock::gatherSelected(packed.handle, &list, columns, 0, nullptr, nullptr, 0, &column.type, &attribute, 1);
         decoded += listed.size();
      }
      benchmark::DoNotOptimize(out.data());
   }
   state.SetLabel(names[state.range(0)]);
   state.SetItemsProcessed(static_cast<int64_t>(decoded));
}

// Counting the ship dates of one year: over the plain column, and over the packed column decoded
// in stretches of 1024 rows as the scan of a compressed block does.
void BM_ScanShipDates(benchmark::State& state) {
   Column column = makeColumn(2);
   Packed packed = pack(column);
   const auto* dates = reinterpret_cast<const uint32_t*>(column.values.data());
   std::vector<uint32_t> stretch(1024);
   uint8_t* columns[] = {reinterpret_cast<uint8_t*>(stretch.data())};
   uint32_t attribute = 0;
   bool compressed = state.range(0) != 0;
   for (auto _ : state) {
      uint64_t hits = 0;
      for (uint32_t first = 0; first < rows; first += 1024) {
         const uint32_t* values = dates + first;
         if (compressed) {
            const uint32_t range[2] = {first, first + 1024};
            DataBlock::uncompressRange(packed.handle, range, columns, 0, nullptr, nullptr, 0, &column.type, &attribute, 1);
            values = stretch.data();
         }
         for (uint32_t i = 0; i < 1024; ++i) hits += values[i] >= 9131 && values[i] < 9496;
      }
      benchmark::DoNotOptimize(hits);
   }
   state.SetLabel(compressed ? "compressed" : "uncompressed");
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
}

// Listing the rows of the packed two-code column (one bit per row) that hold code 1, in stretches of 1024 rows as the
// scan of a compressed block lists them: from the codes read into words and tested one by one, and from the bits.
void BM_ListOneBitRows(benchmark::State& state) {
   Column column = makeColumn(6);
   Packed packed = pack(column);
   const DataBlockScan::ResolvedColumn resolved = DataBlockScan::resolve(packed.handle, 0, column.type);
   uint32_t rowBits = 0, codeCount = 0;
   const uint8_t* bits = DataBlockScan::storedBitRange(resolved, 0, rows, rowBits, codeCount);
   if (!bits || rowBits != 1) {
      state.SkipWithError("the column is not stored one bit per row");
      return;
   }
   const bool fromBits = state.range(0) != 0;
   std::vector<uint32_t> listed(1024), codes(1024);
   uint64_t found = 0;
   for (auto _ : state) {
      for (uint32_t first = 0; first < rows; first += 1024) {
         uint32_t kept = 0;
         if (fromBits) {
            kept = DataBlockScan::bitsToRowIds({bits, 0}, false, listed.data(), first, first + 1024);
         } else {
            DataBlockScan::readCodeRange(resolved, first, 1024, codes.data());
            for (uint32_t i = 0; i < 1024; ++i) {
               listed[kept] = first + i;
               kept += codes[i] == 1;
            }
         }
         found += kept;
      }
      benchmark::DoNotOptimize(listed.data());
   }
   state.SetLabel(fromBits ? "bits" : "codes");
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
   state.counters["found_per_pass"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

// The range scan of prepared restrictions over a block of dictionary codes of 2, 8, 16 or 32 bits (range 0), in calls
// of 1024 rows as the scan of a compressed block makes them: one restriction keeping the codes below half the
// dictionary, or a second one on the same column keeping the upper half of those (range 1).
void BM_FindMatches(benchmark::State& state) {
   const auto bits = static_cast<uint32_t>(state.range(0));
   const uint32_t restrictions = static_cast<uint32_t>(state.range(1));
   const CompressionKind kind = bits == 2 ? 25 : bits == 8 ? 1 : bits == 16 ? 2 : 3;
   const uint32_t distinct = bits == 2 ? 4 : 200;
   const uint32_t layout = bits == 2 ? Codes2Bit : bits == 8 ? Codes8Bit : bits == 16 ? Codes16Bit : Codes32Bit;
   std::mt19937_64 random(7);
   std::vector<int32_t> values(rows);
   for (int32_t& value : values) value = static_cast<int32_t>(random() % distinct);
   const Type type(TypeTag::Integer, false);
   Packed packed;
   const void* columnValues = values.data();
   int32_t nullBit = -1;
   DataBlock::pack(0, packed.buffers, rows, 1, &columnValues, nullptr, &type, nullptr, &nullBit, 0, true, DataBlock::TupleOrder::Keep, 1,
                   [kind](const DataBlock::CompressorBase* const* candidates, const uint64_t* costs, uint32_t count) {
                      for (uint32_t j = 0; j < count; ++j)
                         if (candidates[j]->getKind() == kind) return j;
                      return DataBlock::chooseCheapestCompressor(candidates, costs, count);
                   });
   for (const auto& buffer : packed.buffers) packed.records.push_back({buffer.data(), buffer.size()});
   packed.handle = {packed.records.data(), separateBuffersPackMode, 1};
   if (DataBlock::readColumn(packed.handle, 0).kind != kind) {
      state.SkipWithError("the column is not stored under the kind asked for");
      return;
   }
   std::vector<uint64_t> words(RestrictionScanState::bytes(restrictions) / 8);
   auto& scan = *reinterpret_cast<RestrictionScanState*>(words.data());
   scan.rowBegin = 0;
   scan.rowEnd = rows;
   std::vector<ScanRestriction> restricted(restrictions);
   // Dictionary codes are the values' ranks, here the values themselves.
   const uint32_t half = distinct / 2, quarter = distinct / 4;
   scan.restrictionStates()[0].opcode = RestrictionOpcode::Less + layout;
   std::memcpy(scan.restrictionStates()[0].operand1, &half, 4);
   if (restrictions > 1) {
      scan.restrictionStates()[1].opcode = RestrictionOpcode::GreaterEqual + layout;
      std::memcpy(scan.restrictionStates()[1].operand1, &quarter, 4);
   }
   std::vector<uint32_t> output(1024);
   uint64_t found = 0;
   for (auto _ : state) {
      uint32_t position = 0;
      while (position < rows)
         found += DataBlockScan::findMatches(packed.handle, &type, restricted.data(), restrictions, scan, output.data(), 1024, &position);
      benchmark::DoNotOptimize(output.data());
   }
   state.SetLabel(std::to_string(bits) + "-bit codes, " + std::to_string(restrictions) + (restrictions > 1 ? " restrictions" : " restriction"));
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
   state.counters["found_per_pass"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

// The range scan of a comparison of plain values (layout 0) over an uncompressed BigInt column, the matchers decoding
// the rows: one restriction keeping about half the rows, in calls of 1024 rows.
void BM_FindMatchesPlainValues(benchmark::State& state) {
   std::mt19937_64 random(11);
   std::vector<int64_t> values(rows);
   for (int64_t& value : values) value = static_cast<int64_t>(random() >> 1);
   const Type type(TypeTag::BigInt, false);
   Packed packed;
   const void* columnValues = values.data();
   int32_t nullBit = -1;
   DataBlock::pack(0, packed.buffers, rows, 1, &columnValues, nullptr, &type, nullptr, &nullBit, 0, true, DataBlock::TupleOrder::Keep, 1,
                   DataBlock::chooseCheapestCompressor);
   for (const auto& buffer : packed.buffers) packed.records.push_back({buffer.data(), buffer.size()});
   packed.handle = {packed.records.data(), separateBuffersPackMode, 1};
   std::vector<uint64_t> words(RestrictionScanState::bytes(1) / 8);
   auto& scan = *reinterpret_cast<RestrictionScanState*>(words.data());
   scan.rowBegin = 0;
   scan.rowEnd = rows;
   ScanRestriction restriction{};
   const int64_t half = INT64_MAX / 2;
   scan.restrictionStates()[0].opcode = RestrictionOpcode::Less;
   std::memcpy(scan.restrictionStates()[0].operand1, &half, 8);
   std::vector<uint32_t> output(1024);
   uint64_t found = 0;
   for (auto _ : state) {
      uint32_t position = 0;
      while (position < rows) found += DataBlockScan::findMatches(packed.handle, &type, &restriction, 1, scan, output.data(), 1024, &position);
      benchmark::DoNotOptimize(output.data());
   }
   state.SetLabel("kind " + std::to_string(DataBlock::readColumn(packed.handle, 0).kind));
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
   state.counters["found_per_pass"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

// The range scan of a string BETWEEN over one column stored under the kind (range 0: uncompressed with 4-, 8- or
// 16-byte slots, 39, 10, 11; 8-bit dictionary codes with those entries, 36, 1, 4; 16- and 32-bit codes of 8-byte
// entries, 2, 3), in calls of 1024 rows. Range 1:
// 0 byte order on a byte-ordered block; 1 under a linguistic collation on a byte-ordered block, each row compared
// as the value matchers did before verdicts per code (the entry byte map withheld); 2 the same with the verdicts;
// 3 under the collation the block is ordered by (a code range).
void BM_FindMatchesStrings(benchmark::State& state) {
   const auto kind = static_cast<CompressionKind>(state.range(0));
   const auto order = static_cast<uint32_t>(state.range(1));
   const bool dictionary = kind == 36 || kind == 1 || kind == 4 || kind == 2 || kind == 3;
   const Collator* linguistic = StringRuntime::getCollationInfo("en_US");
   const Collator* blockOrder = order == 3 ? linguistic : nullptr;
   const Collator* restrictionOrder = order == 0 ? nullptr : linguistic;
   // Words of 2 to 13 bytes in mixed case: a few hundred for dictionaries, a new one every row otherwise.
   std::mt19937_64 random(5);
   const uint32_t distinct = dictionary ? 200 : rows;
   std::vector<std::string> words(distinct);
   for (uint32_t i = 0; i < distinct; ++i) {
      const uint32_t length = 2 + static_cast<uint32_t>(random() % 12);
      for (uint32_t c = 0; c < length; ++c) words[i] += static_cast<char>((random() % 2 ? 'a' : 'A') + random() % 26);
   }
   std::vector<RuntimeString> values(rows);
   for (uint32_t row = 0; row < rows; ++row) {
      const std::string& word = words[dictionary ? random() % distinct : row];
      values[row] = RuntimeString::view(word.data(), static_cast<uint32_t>(word.size()));
   }
   const Type type(TypeTag::Varchar, false);
   Packed packed;
   const void* columnValues = values.data();
   int32_t nullBit = -1;
   DataBlock::pack(0, packed.buffers, rows, 1, &columnValues, nullptr, &type, &blockOrder, &nullBit, 0, true, DataBlock::TupleOrder::Keep, 1,
                   [kind](const DataBlock::CompressorBase* const* candidates, const uint64_t* costs, uint32_t count) {
                      for (uint32_t j = 0; j < count; ++j)
                         if (candidates[j]->getKind() == kind) return j;
                      return DataBlock::chooseCheapestCompressor(candidates, costs, count);
                   });
   for (const auto& buffer : packed.buffers) packed.records.push_back({buffer.data(), buffer.size()});
   packed.handle = {packed.records.data(), separateBuffersPackMode, 1};
   if (DataBlock::readColumn(packed.handle, 0).kind != kind) {
      state.SkipWithError("the column is not stored under the kind asked for");
      return;
   }
   const std::string low = "K", high = "t";
   ScanRestriction restriction;
   std::memset(static_cast<void*>(&restriction), 0, sizeof restriction);
   restriction.kind = ScanRestriction::BetweenClosed;
   restriction.collator = restrictionOrder;
   const RuntimeString bounds[2] = {RuntimeString::view(low.data(), 1), RuntimeString::view(high.data(), 1)};
   std::memcpy(restriction.value1, &bounds[0], 16);
   std::memcpy(restriction.value2, &bounds[1], 16);
   MovableMemoryRegion region(AllocationContext(1, std::make_unique<LimitingTracker>("transaction", 0, nullptr),
                                                std::make_unique<LimitingTracker>("disk_transaction", 0, nullptr), nullptr, 0, "transaction"));
   std::vector<uint64_t> words64(RestrictionScanState::bytes(1) / 8);
   auto& scan = *reinterpret_cast<RestrictionScanState*>(words64.data());
   scan.databaseVersion = 1;
   ScanRestrictionState& prepared = scan.restrictionStates()[0];
   prepared.entryByteMap = nullptr;
   prepared.entryByteMapCapacity = 0;
   const Collator* columnCollators[] = {blockOrder};
   std::vector<uint32_t> output(1024);
   uint64_t found = 0;
   for (auto _ : state) {
      // Prepared per pass, as the scan prepares every block: the verdicts start empty.
      DataBlock::scanRestrictions(packed.handle, region, &type, columnCollators, &restriction, 1, scan, {}, {});
      uint8_t* verdicts = prepared.entryByteMap;
      if (order == 1) prepared.entryByteMap = nullptr;
      uint32_t position = scan.rowBegin;
      while (position < scan.rowEnd)
         found += DataBlockScan::findMatches(packed.handle, &type, &restriction, 1, scan, output.data(), 1024, &position);
      prepared.entryByteMap = verdicts;
      benchmark::DoNotOptimize(output.data());
   }
   if (prepared.entryByteMap) region.deallocateLocked(prepared.entryByteMap, prepared.entryByteMapCapacity);
   static const char* const orders[] = {"bytes", "collated, per row", "collated, verdicts per code", "block's collation, code range"};
   state.SetLabel("kind " + std::to_string(kind) + ", " + orders[order]);
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
   state.counters["found_per_pass"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

// A function filter's generated function: the strings whose first byte sorts before 'n' pass, NULL fails.
bool firstByteBeforeN(void*, void*, bool isNull, const void* value, const void*) {
   RuntimeString s;
   std::memcpy(&s, value, sizeof s);
   return !isNull && s.length() && static_cast<unsigned char>(s.data()[0]) < 'n';
}

// The range scan of a string column stored under the kind (10 and 22: 8-byte slots without and with NULLs; 1 and
// 13: 8-bit dictionary codes of 8-byte entries without and with NULLs, 2 and 3 of 16 and 32 bits without; every
// tenth row NULL in the nullable kinds) by a restriction that reads the value, not its order: range 1 0 a function
// filter (the verdicts per code on the dictionaries), 1 NOT NULL (a range whose bound no row passes below, on the
// nullable slots), in calls of 1024 rows; 2 the function filter refining a selection of every other row, 1024 rows
// a call.
void BM_FindMatchesStringFilters(benchmark::State& state) {
   const auto kind = static_cast<CompressionKind>(state.range(0));
   const bool notNull = state.range(1) == 1, refining = state.range(1) == 2;
   const bool nullable = kind == 22 || kind == 13;
   const bool dictionary = kind == 1 || kind == 13 || kind == 2 || kind == 3;
   std::mt19937_64 random(7);
   const uint32_t distinct = dictionary ? 200 : rows;
   std::vector<std::string> words(distinct);
   for (uint32_t i = 0; i < distinct; ++i) {
      const uint32_t length = 2 + static_cast<uint32_t>(random() % 12);
      for (uint32_t c = 0; c < length; ++c) words[i] += static_cast<char>('a' + random() % 26);
   }
   std::vector<RuntimeString> values(rows);
   std::vector<uint8_t> nulls(rows);
   for (uint32_t row = 0; row < rows; ++row) {
      const std::string& word = words[dictionary ? random() % distinct : row];
      values[row] = RuntimeString::view(word.data(), static_cast<uint32_t>(word.size()));
      nulls[row] = nullable && row % 10 == 3;
   }
   const Type type(TypeTag::Varchar, nullable);
   Packed packed;
   const void* columnValues = values.data();
   int32_t nullBit = nullable ? 0 : -1;
   const Collator* blockOrder = nullptr;
   DataBlock::pack(0, packed.buffers, rows, 1, &columnValues, nulls.data(), &type, &blockOrder, &nullBit, 1, true, DataBlock::TupleOrder::Keep, 1,
                   [kind](const DataBlock::CompressorBase* const* candidates, const uint64_t* costs, uint32_t count) {
                      for (uint32_t j = 0; j < count; ++j)
                         if (candidates[j]->getKind() == kind) return j;
                      return DataBlock::chooseCheapestCompressor(candidates, costs, count);
                   });
   for (const auto& buffer : packed.buffers) packed.records.push_back({buffer.data(), buffer.size()});
   packed.handle = {packed.records.data(), separateBuffersPackMode, 1};
   if (DataBlock::readColumn(packed.handle, 0).kind != kind) {
      state.SkipWithError("the column is not stored under the kind asked for");
      return;
   }
   LambdaHolder holder;
   holder.entry.store(reinterpret_cast<const void*>(&firstByteBeforeN));
   ScanRestriction restriction;
   std::memset(static_cast<void*>(&restriction), 0, sizeof restriction);
   if (notNull) {
      // Every string is at least the empty one: the bound drops and the NULL slots are what the test reads.
      restriction.kind = ScanRestriction::GreaterEqual;
   } else {
      restriction.kind = ScanRestriction::Lambda;
      restriction.predicate = &holder;
   }
   MovableMemoryRegion region(AllocationContext(1, std::make_unique<LimitingTracker>("transaction", 0, nullptr),
                                                std::make_unique<LimitingTracker>("disk_transaction", 0, nullptr), nullptr, 0, "transaction"));
   std::vector<uint64_t> words64(RestrictionScanState::bytes(1) / 8);
   auto& scan = *reinterpret_cast<RestrictionScanState*>(words64.data());
   scan.databaseVersion = 1;
   ScanRestrictionState& prepared = scan.restrictionStates()[0];
   prepared.entryByteMap = nullptr;
   prepared.entryByteMapCapacity = 0;
   const Collator* columnCollators[] = {blockOrder};
   std::vector<uint32_t> output(1024);
   uint64_t found = 0;
   for (auto _ : state) {
      DataBlock::scanRestrictions(packed.handle, region, &type, columnCollators, &restriction, 1, scan, {}, {});
      if (refining) {
         for (uint32_t first = 0; first < rows; first += 2048) {
            for (uint32_t i = 0; i < 1024; ++i) output[i] = first + 2 * i;
            found += DataBlockScan::refineMatches(packed.handle, &type, &restriction, 0, 1, scan, output.data(), 1024);
         }
      } else {
         uint32_t position = scan.rowBegin;
         while (position < scan.rowEnd)
            found += DataBlockScan::findMatches(packed.handle, &type, &restriction, 1, scan, output.data(), 1024, &position);
      }
      benchmark::DoNotOptimize(output.data());
   }
   if (prepared.entryByteMap) region.deallocateLocked(prepared.entryByteMap, prepared.entryByteMapCapacity);
   state.SetLabel("kind " + std::to_string(kind) + (notNull ? ", not null" : refining ? ", function filter refining" : ", function filter"));
   state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * (refining ? rows / 2 : rows)));
   state.counters["found_per_pass"] = static_cast<double>(found) / static_cast<double>(state.iterations());
}

BENCHMARK(BM_Pack)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Unpack)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UnpackThinned)->Arg(0)->Arg(1)->Arg(4)->Arg(5)->Arg(6)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScanShipDates)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ListOneBitRows)->DenseRange(0, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindMatches)->ArgsProduct({{2, 8, 16, 32}, {1, 2}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindMatchesPlainValues)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindMatchesStrings)->ArgsProduct({{39, 10, 11}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindMatchesStrings)->ArgsProduct({{36, 1, 4}, {0, 1, 2, 3}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindMatchesStrings)->ArgsProduct({{2, 3}, {2}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindMatchesStringFilters)->ArgsProduct({{10, 22, 1, 13}, {0}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindMatchesStringFilters)->Args({22, 1})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindMatchesStringFilters)->ArgsProduct({{2, 3}, {0}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindMatchesStringFilters)->ArgsProduct({{1, 2, 3}, {2}})->Unit(benchmark::kMicrosecond);

}
}
