// The oracle harness of block restrictions: a family (a column type, the values its rows draw from, extra
// constants and an independent three-way comparison) is packed into every layout the packer can be made to emit,
// with and without NULLs, and every restriction kind on it is prepared and run through the range scan (output
// capacities 1, 3 and 1024) and the refinement of random selections, against the comparison applied row by row.
// Join-key probes get a hash table of a few of the family's values, now and then the NULL key, under a nullable or
// a non-nullable key type: a row passes when the comparison finds it equal to a key, a NULL row when the key type
// is nullable and the table holds the NULL key. A family is one row of a table; new value types add rows.
#pragma once

#include "rts/datablock/DataBlock.hpp"
#include "rts/datablock/DataBlockScan.hpp"
#include "rts/datablock/ScanRestrictionState.hpp"
#include "rts/datablock/SingleValueCompression.hpp"
#include "rts/operator/HashTable.hpp"
#include "rts/runtime/kernel/HashTableKeyProbe.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"
#include "rts/types/CompactLayout.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/infra/util/UnlimitedMemoryRegion.hpp"
#include "test/rts/datablock/DataBlockTestSupport.hpp"
#include "test/rts/datablock/WideRestrictionTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace norda::test {

using OracleBytes = std::array<uint8_t, 16>;

struct OracleFamily {
   std::string name;
   Type type;
   // The bytes of one value in the column's storage type.
   uint32_t width;
   // The i-th distinct value of the family: wide draws the type's extremes and special values first, narrow
   // values lie close together (so that offsets from the minimum fit 8, 16 or 32 bits by the step).
   std::function<OracleBytes(uint64_t i, bool wide, uint64_t step)> value;
   // Constants beyond the values: the type's ends and their neighbours, special values.
   std::vector<OracleBytes> constants;
   // The three-way comparison of a value with a constant under the restriction's collation, written apart from
   // the engine's comparisons.
   std::function<int(const uint8_t* value, const uint8_t* constant, const Collator* collation)> compare;
   // The collations restrictions are tested under (null: none).
   std::vector<const Collator*> collations{nullptr};
   // The collation the column's blocks are ordered by.
   const Collator* columnCollation = nullptr;
   // At most this many distinct values exist.
   uint64_t maxDistinct = ~uint64_t{0};
};

// The rows of one block: each a value of the family or NULL.
struct OracleShape {
   const char* name;
   uint32_t rows;
   uint64_t distinct;
   bool wide;
   uint64_t step;
   // Every nullEvery-th row NULL (0: none; 1: all).
   uint32_t nullEvery;
   // Restrictions tried per block.
   uint32_t restrictions;
};

inline TestColumn oracleColumn(const OracleFamily& family, const std::vector<std::optional<OracleBytes>>& rows) {
   TestColumn column{family.type, std::vector<uint8_t>(rows.size() * family.width), {}, family.columnCollation, nullptr};
   for (size_t i = 0; i < rows.size(); ++i) {
      column.nulls.push_back(!rows[i]);
      if (rows[i]) std::memcpy(column.values.data() + i * family.width, rows[i]->data(), family.width);
   }
   return column;
}

// A scan state with room for count restrictions, zeroed as a scan starts.
struct OracleScanState {
   std::vector<uint64_t> words;
   explicit OracleScanState(uint32_t count) : words(RestrictionScanState::bytes(count) / 8) { get().databaseVersion = 1; }
   RestrictionScanState& get() { return *reinterpret_cast<RestrictionScanState*>(words.data()); }
   uint32_t count() const { return static_cast<uint32_t>((words.size() * 8 - sizeof(RestrictionScanState)) / sizeof(ScanRestrictionState)); }
   void release(MemoryRegion& region) {
      for (uint32_t k = 0; k < count(); ++k) {
         ScanRestrictionState& s = get().restrictionStates()[k];
         if (s.entryByteMap) region.deallocateLocked(s.entryByteMap, s.entryByteMapCapacity);
         s.entryByteMap = nullptr;
      }
   }
};

// A join's hash table of one key column, its entries stored as the generated build stores them: the NULL flag byte
// when the key type is nullable, then the key (a string as its 16-byte value whose long bytes follow at the offset
// its second word holds), hashed as the builder hashes it.
struct OracleProbeTable {
   Type keyType;
   const Collator* collation;
   std::vector<std::optional<OracleBytes>> keys;
   HashTable table;

   OracleProbeTable(QueryResources& resources, Type keyType, const Collator* collation, std::vector<std::optional<OracleBytes>> keyList)
      : keyType(keyType), collation(collation), keys(std::move(keyList)), table(resources, 0) {
      table.reset();
      const HashTableKeyProbe hasher(table, &this->keyType, collation);
      const bool isString = keyType.getBasicType() == BasicType::Varlen;
      const uint32_t width = isString ? 16 : getCompactWidth(keyType);
      for (const std::optional<OracleBytes>& key : keys) {
         std::vector<uint8_t> payload;
         if (keyType.isNullable()) payload.push_back(key ? 0 : 1);
         const size_t at = payload.size();
         payload.resize(at + width);
         uint64_t hash = 0;
         if (!key) {
            hash = hasher.hashNullKey();
         } else if (isString) {
            RuntimeString s;
            std::memcpy(&s, key->data(), 16);
            hash = hasher.hashKey(s);
            if (!s.isInline()) {
               const char* bytes = s.data();
               s.words[1] = payload.size();
               payload.insert(payload.end(), bytes, bytes + s.length());
            }
            std::memcpy(payload.data() + at, &s, 16);
         } else {
            uint64_t low = 0, high = 0;
            std::memcpy(&low, key->data(), std::min<uint32_t>(width, 8));
            if (width > 8) std::memcpy(&high, key->data() + 8, width - 8);
            if (keyType.getBasicType() == BasicType::Bool) low = (low & 0xFF) != 0;
            if (keyType.getBasicType() == BasicType::Double) {
               // Both zeros hash as 0.0 and every NaN as all ones, as the join's equality has them.
               double d;
               std::memcpy(&d, &low, 8);
               low = std::isnan(d) ? ~uint64_t{0} : d == 0.0 ? 0 : low;
            }
            hash = hasher.hashKeyBits(low, high);
            std::memcpy(payload.data() + at, key->data(), width);
         }
         std::memcpy(table.storeInputTupleLazy(hash, static_cast<uint32_t>(payload.size()), 0), payload.data(), payload.size());
      }
      table.buildLazy();
   }

   ScanRestriction restriction() const {
      ScanRestriction r{};
      r.kind = ScanRestriction::HashProbe;
      r.collator = collation;
      const HashTable* probed = &table;
      const Type* key = &keyType;
      std::memcpy(r.value1, &probed, sizeof probed);
      std::memcpy(r.value2, &key, sizeof key);
      return r;
   }
};

// The tables of one run and the query resources they are built in.
struct OracleProbeTables {
   QueryEnvironment environment{2, 2};
   SmallQueryResources resources{environment.transaction};
   std::vector<std::unique_ptr<OracleProbeTable>> tables;

   // A table of up to five of the candidates and now and then the NULL key, under the family's type, nullable or not.
   const OracleProbeTable& draw(const OracleFamily& family, const std::vector<OracleBytes>& candidates, const Collator* collation,
                                std::mt19937_64& random) {
      const Type keyType = family.type.withNullable(random() % 4 != 0);
      std::vector<std::optional<OracleBytes>> keys;
      for (uint64_t k = random() % 6; k > 0; --k) keys.push_back(candidates[random() % candidates.size()]);
      if (random() % 2) keys.push_back(std::nullopt);
      if (!keyType.isNullable()) std::erase(keys, std::nullopt);
      tables.push_back(std::make_unique<OracleProbeTable>(resources, keyType, collation, std::move(keys)));
      return *tables.back();
   }
   const OracleProbeTable* find(const ScanRestriction& r) const {
      const HashTable* probed;
      std::memcpy(&probed, r.value1, sizeof probed);
      for (const auto& t : tables)
         if (probed == &t->table) return t.get();
      return nullptr;
   }
};

// Whether a probe keeps the row: a value equal to a key under the probe's collation, NULL when the key type is
// nullable and the table holds the NULL key.
inline bool oracleProbeKeeps(const OracleFamily& family, const OracleProbeTable& probe, const std::optional<OracleBytes>& row) {
   for (const std::optional<OracleBytes>& key : probe.keys) {
      if (!key || !row) {
         if (!key && !row && probe.keyType.isNullable()) return true;
         continue;
      }
      if (family.compare(row->data(), key->data(), probe.collation) == 0) return true;
   }
   return false;
}

// What a restriction keeps of one row, from the row as it was generated.
inline bool oraclePasses(const OracleFamily& family, const ScanRestriction& r, const std::optional<OracleBytes>& row,
                         const std::function<bool(bool, const uint8_t*)>& lambda, const OracleProbeTables* probes = nullptr) {
   if (r.kind == ScanRestriction::Lambda) return lambda(!row, row ? row->data() : nullptr);
   if (r.kind == ScanRestriction::HashProbe) return probes && probes->find(r) && oracleProbeKeeps(family, *probes->find(r), row);
   if (r.kind == ScanRestriction::EqualOrIsNull && r.value1IsNull) return !row;
   if (!row || r.value1IsNull || r.kind == ScanRestriction::False) return false;
   const int c1 = family.compare(row->data(), r.value1, r.collator);
   switch (r.kind) {
      case ScanRestriction::Equal:
      case ScanRestriction::EqualOrIsNull: return c1 == 0;
      case ScanRestriction::Less: return c1 < 0;
      case ScanRestriction::LessEqual: return c1 <= 0;
      case ScanRestriction::Greater: return c1 > 0;
      case ScanRestriction::GreaterEqual: return c1 >= 0;
      default: break;
   }
   if (r.value2IsNull) return false;
   const int c2 = family.compare(row->data(), r.value2, r.collator);
   switch (r.kind) {
      case ScanRestriction::BetweenClosed: return c1 >= 0 && c2 <= 0;
      case ScanRestriction::BetweenLeftOpen: return c1 > 0 && c2 <= 0;
      case ScanRestriction::BetweenRightOpen: return c1 >= 0 && c2 < 0;
      case ScanRestriction::BetweenOpen: return c1 > 0 && c2 < 0;
      default: return false;
   }
}

// Every row findMatches gives from the block's candidate rows on, by calls of the given capacity; checks that no
// call writes past its capacity and that each returns rows or ends the range.
inline std::vector<uint32_t> oracleFindAll(const PackedBlock& block, const Type* types, const std::vector<ScanRestriction>& restrictions,
                                           RestrictionScanState& state, uint32_t capacity, const std::string& where) {
   std::vector<uint32_t> rows;
   if (state.rowBegin >= state.rowEnd) return rows;
   constexpr uint32_t guard = 16;
   std::vector<uint32_t> output(capacity + guard, 0xDEADBEEF);
   uint32_t position = state.rowBegin;
   for (uint64_t calls = 0; calls <= uint64_t{state.rowEnd} + 2; ++calls) {
      const uint32_t n = DataBlockScan::findMatches(block.handle, types, restrictions.data(), static_cast<uint32_t>(restrictions.size()),
                                                    state, output.data(), capacity, &position);
      EXPECT_LE(n, capacity) << where;
      for (uint32_t g = capacity; g < capacity + guard; ++g) EXPECT_EQ(output[g], 0xDEADBEEFu) << where << ": written past the capacity";
      rows.insert(rows.end(), output.begin(), output.begin() + n);
      if (n == 0) {
         EXPECT_GE(position, state.rowEnd) << where << ": a call returned nothing before the range ended";
         return rows;
      }
   }
   ADD_FAILURE() << where << ": findMatches did not end the range";
   return rows;
}

// The layouts of a shape: the block packed for every compression kind the packer proposes for its rows, each
// kind once.
inline std::vector<PackedBlock> oracleLayouts(const TestColumn& column, uint32_t rows) {
   std::vector<PackedBlock> blocks;
   std::set<CompressionKind> seen;
   for (bool withoutSummary : {false, true}) {
      ScopedSetting<bool> single(datablockEnableSingleWithoutSma, withoutSummary);
      for (CompressionKind kind = 0; kind < compressionKindCount; ++kind) {
         auto chooser = [kind](const DataBlock::CompressorBase* const* candidates, const uint64_t* costs, uint32_t count) {
            for (uint32_t j = 0; j < count; ++j)
               if (candidates[j]->getKind() == kind) return j;
            return DataBlock::chooseCheapestCompressor(candidates, costs, count);
         };
         PackedBlock block = packColumns({column}, false, rows, DataBlock::TupleOrder::Keep, 1, 0, chooser);
         if (seen.insert(block.column(0).kind).second) blocks.push_back(std::move(block));
      }
   }
   return blocks;
}

// The restriction of a kind with constants drawn from the values and the constants; kind 2 with a NULL constant
// is IS NULL, and now and then a constant is NULL.
inline ScanRestriction oracleRestriction(uint8_t kind, const std::vector<OracleBytes>& candidates, const Collator* collation,
                                         std::mt19937_64& random) {
   ScanRestriction r{};
   r.kind = kind;
   r.collator = collation;
   const OracleBytes& a = candidates[random() % candidates.size()];
   const OracleBytes& b = candidates[random() % candidates.size()];
   std::memcpy(r.value1, a.data(), 16);
   std::memcpy(r.value2, b.data(), 16);
   r.value1IsNull = random() % 16 == 0;
   r.value2IsNull = random() % 16 == 0;
   // A test of one bound reads nothing of the second operand: here a long string's form whose bytes lie nowhere.
   if (kind < ScanRestriction::BetweenClosed) {
      const uint64_t nowhere[2] = {uint64_t{0x61616161} << 32 | 1000, 8};
      std::memcpy(r.value2, nowhere, 16);
   }
   return r;
}

// The selection a refinement starts from: some of the candidate rows, now ascending, now shuffled.
inline std::vector<uint32_t> oracleSelection(uint32_t begin, uint32_t end, std::mt19937_64& random) {
   std::vector<uint32_t> rows;
   const uint32_t keep = 1 + static_cast<uint32_t>(random() % 4);
   for (uint32_t r = begin; r < end; ++r)
      if (random() % 4 < keep) rows.push_back(r);
   if (random() % 2) std::shuffle(rows.begin(), rows.end(), random);
   return rows;
}

// Runs the harness for one family over the shapes.
inline void runOracle(const OracleFamily& family, const std::vector<OracleShape>& shapes, std::mt19937_64& random) {
   UnlimitedMemoryRegion region;
   OracleProbeTables probes;
   for (const OracleShape& shape : shapes) {
      const uint64_t distinct = std::min(shape.distinct, family.maxDistinct);
      std::vector<OracleBytes> pool;
      for (uint64_t i = 0; i < distinct; ++i) pool.push_back(family.value(i, shape.wide, shape.step));
      std::vector<std::optional<OracleBytes>> rows;
      for (uint32_t r = 0; r < shape.rows; ++r) {
         const bool null = shape.nullEvery && (shape.nullEvery == 1 || random() % shape.nullEvery == 0);
         // Every value appears once before any repeats, so that the distinct count decides the layout.
         rows.push_back(null ? std::nullopt : std::optional(pool[r < distinct ? r : random() % distinct]));
      }
      std::vector<OracleBytes> candidates = pool;
      candidates.resize(std::min<size_t>(candidates.size(), 64));
      candidates.insert(candidates.end(), family.constants.begin(), family.constants.end());
      const TestColumn column = oracleColumn(family, rows);
      for (const PackedBlock& block : oracleLayouts(column, shape.rows)) { 
         const CompressionKind kind = block.column(0).kind;
         for (uint32_t k = 0; k < shape.restrictions; ++k) {
            const Collator* collation = family.collations[random() % family.collations.size()];
            const auto restrictionKind = static_cast<uint8_t>(1 + random() % 12);
            std::vector<ScanRestriction> restrictions{oracleRestriction(restrictionKind, candidates, collation, random)};
            if (restrictionKind == ScanRestriction::EqualOrIsNull && random() % 2) restrictions[0].value1IsNull = true;
            // The lambda keeps NULL rows and the values at or below its constant.
            const OracleBytes lambdaBound = candidates[random() % candidates.size()];
            auto lambda = [&](bool isNull, const uint8_t* value) {
               return isNull || family.compare(value, lambdaBound.data(), nullptr) <= 0;
            };
            TestFunction function([&](bool isNull, const void* value) { return lambda(isNull, static_cast<const uint8_t*>(value)); });
            if (restrictionKind == ScanRestriction::Lambda) restrictions[0] = function.restriction();
            if (restrictionKind == ScanRestriction::HashProbe) restrictions[0] = probes.draw(family, candidates, collation, random).restriction();
            // Now and then a second restriction refines the rows the first finds.
            if (random() % 3 == 0)
               restrictions.push_back(oracleRestriction(static_cast<uint8_t>(1 + random() % 10), candidates, collation, random));
            for (ScanRestriction& r : restrictions) r.attribute = 0;

            std::string where = family.name + ", " + shape.name + ", kind " + std::to_string(kind) + ", restriction " +
                                std::to_string(restrictions[0].kind) + (restrictions[0].value1IsNull ? " null" : "");
            if (const OracleProbeTable* probe = restrictionKind == ScanRestriction::HashProbe ? probes.find(restrictions[0]) : nullptr)
               where += std::string(probe->keyType.isNullable() ? " nullable" : " non-nullable") + " keys " + std::to_string(probe->keys.size()) +
                        (std::count(probe->keys.begin(), probe->keys.end(), std::nullopt) ? " with NULL" : "");
            if (restrictions.size() > 1) where += " and " + std::to_string(restrictions[1].kind);
            OracleScanState state(static_cast<uint32_t>(restrictions.size()));
            DataBlock::scanRestrictions(block.handle, region, &family.type, &family.columnCollation, restrictions.data(),
                                        static_cast<uint32_t>(restrictions.size()), state.get(), {}, {});
            std::vector<uint32_t> expected;
            for (uint32_t r = 0; r < shape.rows; ++r) {
               bool passes = true;
               for (const ScanRestriction& restriction : restrictions) passes = passes && oraclePasses(family, restriction, rows[r], lambda, &probes);
               if (passes) expected.push_back(r);
            }
            for (uint32_t capacity : {1u, 3u, 1024u}) {
               ASSERT_EQ(oracleFindAll(block, &family.type, restrictions, state.get(), capacity, where), expected)
                  << where << ", capacity " << capacity;
            }
            // The refinement of rows the range keeps, as the scan hands them on.
            const RestrictionScanState& scan = state.get();
            std::vector<uint32_t> selection = oracleSelection(scan.rowBegin, std::max(scan.rowBegin, scan.rowEnd), random);
            std::vector<uint32_t> kept;
            for (uint32_t r : selection)
               if (std::binary_search(expected.begin(), expected.end(), r)) kept.push_back(r);
            std::vector<uint32_t> refined = selection;
            refined.resize(DataBlockScan::refineMatches(block.handle, &family.type, restrictions.data(), 0,
                                                        static_cast<uint32_t>(restrictions.size()), state.get(), refined.data(),
                                                        static_cast<uint32_t>(refined.size())));
            ASSERT_EQ(refined, kept) << where << ", refined";
            state.release(region);
            probes.tables.clear();
         }
      }
   }
}

}
