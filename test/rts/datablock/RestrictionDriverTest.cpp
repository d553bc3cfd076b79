// Tests of the preparation of a scan's restrictions for a packed block: the hooks and the stop at the first
// restriction that leaves no candidate row, the kinds the row code keeps for itself, the block's collations hidden
// before version 1, and the rows the prepared restrictions keep against each row's decoded value tested alone.
#include "rts/datablock/DataBlock.hpp"
#include "rts/datablock/DataBlockScan.hpp"
#include "rts/datablock/ScanRestrictionState.hpp"
#include "rts/runtime/locale/Collator.hpp"
#include "rts/runtime/locale/CollationVersion.hpp"
#include "rts/runtime/kernel/PartitionScanKernels.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"
#include "test/infra/util/UnlimitedMemoryRegion.hpp"
#include "test/rts/datablock/DataBlockTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace norda {
namespace {

using K = ScanRestriction;

constexpr uint32_t rowCount = 3000;

// The mixed case makes byte order and collation order differ: by bytes "Banana" and "Elderberry
// trees" come before "apple", under the root collation "apple" is first.
const std::vector<std::string>& words() {
   static const std::vector<std::string> list{"apple", "Banana", "cherry", "date", "Elderberry trees", "fig"};
   return list;
}

// Column 0 a nullable integer, 1 a collated nullable string, 2 a double, 3 an ascending big integer.
std::vector<test::TestColumn> columns() {
   // The numbers run through all of 0 to 99 in every 100 rows, because 7 and 100 share no factor;
   // 21, for example, falls on rows 3, 103, 203 and so on. Rows divisible by 13 are NULL instead.
   std::vector<std::optional<int32_t>> numbers;
   std::vector<std::optional<std::string>> strings;
   std::vector<std::optional<double>> doubles;
   std::vector<std::optional<int64_t>> ids;
   for (uint32_t i = 0; i < rowCount; ++i) {
      numbers.push_back(i % 13 == 0 ? std::nullopt : std::optional<int32_t>(static_cast<int32_t>(i * 7 % 100)));
      strings.push_back(i % 17 == 0 ? std::nullopt : std::optional<std::string>(words()[i % words().size()]));
      // The doubles repeat every 40 rows and go from -3.0 to 16.5 in steps of 0.5, which a double
      // holds exactly, so comparisons with the tests' constants involve no rounding.
      doubles.push_back(static_cast<double>(i % 40) * 0.5 - 3.0);
      ids.push_back(static_cast<int64_t>(i));
   }
   return {test::makeColumn<int32_t>(Type(TypeTag::Integer, true), numbers),
           test::makeStringColumn(Type(TypeTag::Varchar, true), strings, &icu72Collations.root()),
           test::makeColumn<double>(Type(TypeTag::Double, false), doubles), test::makeColumn<int64_t>(Type(TypeTag::BigInt, false), ids)};
}

// Bundles a packed block with the per-column types and collators that a scan is handed. Both
// vectors are indexed by the attribute number of a restriction, so they have to keep the order of
// source.
struct Block {
   std::vector<test::TestColumn> source = columns();
   test::PackedBlock packed;
   std::vector<Type> types;
   std::vector<const Collator*> collators;

   // The version given here should also go to the ScanState used with the block, as the order of
   // the string dictionary depends on it.
   explicit Block(uint16_t version, bool separate = true) {
      packed = test::packColumns(source, separate, rowCount, DataBlock::TupleOrder::Keep, version);
      for (const auto& column : source) {
         types.push_back(column.type);
         collators.push_back(column.collator);
      }
   }
};

ScanRestriction restriction(uint32_t attribute, uint8_t kind) {
   ScanRestriction r;
   // Zeroing the whole object first gives every field the helpers leave alone a defined value: no
   // null constant and no collator.
   std::memset(static_cast<void*>(&r), 0, sizeof r);
   r.attribute = attribute;
   r.kind = kind;
   return r;
}
// Copies the constants bytewise into the operand buffers, so T must be the type the attribute's
// values are stored as; nothing here checks that. A smaller T leaves the rest of each buffer zero.
template <class T>
ScanRestriction restriction(uint32_t attribute, uint8_t kind, T value, T value2 = T{}, const Collator* collator = nullptr) {
   ScanRestriction r = restriction(attribute, kind);
   static_assert(sizeof(T) <= sizeof r.value1);
   std::memcpy(r.value1, &value, sizeof value);
   std::memcpy(r.value2, &value2, sizeof value2);
   r.collator = collator;
   return r;
}
// The attribute is fixed to 1, the string column. The constant is a view of value, so the caller
// keeps that string alive for as long as the restriction is in use.
ScanRestriction stringRestriction(uint8_t kind, const std::string& value, const Collator* collator) {
   return restriction<RuntimeString>(1, kind, RuntimeString::view(value.data(), static_cast<uint32_t>(value.size())), RuntimeString{},
                                     collator);
}

// A scan state with room for count restrictions, their tests and operands filled with a marker byte and no entry
// byte maps, as a scan starts.
struct ScanState {
   // Storage of 64-bit words gives the state, which get() reads in place, an alignment of eight
   // bytes.
   std::vector<uint64_t> words;
   const uint32_t count;
   explicit ScanState(uint32_t count, uint16_t version) : words(RestrictionScanState::bytes(count) / 8), count(count) {
      // The marker makes any later write visible. The fields set below are the exceptions;
      // rowBegin and rowEnd keep the marker until scanRestrictions stores the candidate range, so
      // nothing may read them earlier.
      std::memset(words.data(), 0xEE, words.size() * 8);
      get().queryState = get().threadState = nullptr;
      get().databaseVersion = version;
      // The map pointer needs a real null in place of the marker, because release would otherwise
      // hand a made-up address back to the region.
      for (uint32_t k = 0; k < count; ++k) {
         get().restrictionStates()[k].entryByteMap = nullptr;
         get().restrictionStates()[k].entryByteMapCapacity = 0;
      }
   }
   RestrictionScanState& get() { return *reinterpret_cast<RestrictionScanState*>(words.data()); }
   bool untouched(uint32_t k) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(get().restrictionStates() + k);
      // Only the bytes before entryByteMap are compared, as the constructor itself has overwritten
      // the map fields behind them.
      for (size_t i = 0; i < offsetof(ScanRestrictionState, entryByteMap); ++i)
         if (bytes[i] != 0xEE) return false;
      return true;
   }
   // Gives back the entry byte maps the preparations attached, as the scan's teardown does.
   void release(MemoryRegion& region) {
      for (uint32_t k = 0; k < count; ++k) {
         ScanRestrictionState& s = get().restrictionStates()[k];
         // The region has to be the one the preparation was given, and the size returned is the
         // recorded capacity. Clearing the pointer afterwards makes a second release do nothing.
         if (s.entryByteMap) region.deallocateLocked(s.entryByteMap, s.entryByteMapCapacity);
         s.entryByteMap = nullptr;
      }
   }
};

TEST(RestrictionDriverTest, HooksSeeTheRestrictionsUpToTheFirstThatLeavesNoRow) {
   Block block(1);
   test::UnlimitedMemoryRegion region;
   struct Case {
      const char* name;
      std::vector<ScanRestriction> restrictions;
      // The columns the column hook sees, the opcodes of the states prepared (the others keep their bytes), and
      // whether candidate rows remain.
      std::vector<uint32_t> loaded;
      std::vector<uint32_t> opcodes;
      bool rowsLeft;
   };
   // The stop shows in the two lists. In the third case the column comparison stays AllRows, since
   // the row code tests it later, and the unknown kind becomes NoRows; that ends the work, so the
   // third restriction's state keeps its marker bytes. In the second case 1000 lies above the
   // column's maximum of 99, which already rules out the block.
   const Case cases[] = {
      {"none", {}, {}, {}, true},
      {"false first", {restriction(1, K::False), restriction<int32_t>(0, K::Equal, 21)}, {1}, {RestrictionOpcode::NoRows}, false},
      {"above the maximum first", {restriction<int32_t>(0, K::Equal, 1000), restriction<int64_t>(3, K::Equal, 5)}, {0},
       {RestrictionOpcode::NoRows}, false},
      {"comparison kept, unknown kind none",
       {restriction<uint32_t>(0, K::ColumnComparison, 3), restriction(2, K::ColumnComparison + 1), restriction<int32_t>(0, K::Equal, 1)},
       {0, 2}, {RestrictionOpcode::AllRows, RestrictionOpcode::NoRows}, false},
      {"all prepared", {restriction<uint32_t>(2, K::ColumnComparison, 0), restriction<uint32_t>(3, K::ColumnComparison, 0)}, {2, 3},
       {RestrictionOpcode::AllRows, RestrictionOpcode::AllRows}, true},
   };
   for (const Case& c : cases) {
      const auto count = static_cast<uint32_t>(c.restrictions.size());
      ScanState state(count, 1);
      // The two hooks differ in reach: loaded gets the columns up to and including the restriction
      // that stops the preparation, while prepared gets the column of every restriction, even
      // those after the stop.
      std::vector<uint32_t> prepared, loaded;
      DataBlock::scanRestrictions(block.packed.handle, region, block.types.data(), block.collators.data(), c.restrictions.data(), count,
                                  state.get(), [&](uint32_t column) { loaded.push_back(column); },
                                  [&](uint32_t column) { prepared.push_back(column); });
      // Repeated attributes are kept, in the order of the restrictions: the third case expects 0,
      // 2, 0.
      std::vector<uint32_t> every;
      for (const ScanRestriction& r : c.restrictions) every.push_back(r.attribute);
      EXPECT_EQ(prepared, every) << c.name;
      EXPECT_EQ(loaded, c.loaded) << c.name;
      // States past the listed opcodes belong to restrictions after the stop and must not have
      // been written at all.
      for (uint32_t k = 0; k < count; ++k) {
         if (k < c.opcodes.size())
            EXPECT_EQ(state.get().restrictionStates()[k].opcode, c.opcodes[k]) << c.name << " " << k;
         else
            EXPECT_TRUE(state.untouched(k)) << c.name << " " << k;
      }
      // When no candidate is left the range has to be an explicit 0 to 0, because matchedRows and
      // other readers of the state rely on rowBegin and rowEnd alone.
      if (c.rowsLeft) {
         EXPECT_EQ(state.get().rowBegin, 0u) << c.name;
         EXPECT_EQ(state.get().rowEnd, rowCount) << c.name;
      } else {
         EXPECT_EQ(state.get().rowBegin, 0u) << c.name;
         EXPECT_EQ(state.get().rowEnd, 0u) << c.name;
      }
      state.release(region);
   }
   // Empty hooks are skipped.
   ScanRestriction one = restriction<int32_t>(0, K::Less, 50);
   // Values on both sides of 50 occur throughout the block, so the restriction leaves the
   // candidate range at its full length.
   ScanState state(1, 1);
   DataBlock::scanRestrictions(block.packed.handle, region, block.types.data(), block.collators.data(), &one, 1, state.get(), {}, {});
   EXPECT_EQ(state.get().rowEnd, rowCount);
   state.release(region);
}

// Every row of the block that the prepared restrictions keep, by findMatches asked for a few rows at a time.
std::vector<uint32_t> matchedRows(Block& block, const std::vector<ScanRestriction>& restrictions, RestrictionScanState& state) {
   std::vector<uint32_t> rows;
   // An empty candidate range ends the search before findMatches is called, as the states after a
   // stop were never prepared.
   if (state.rowBegin >= state.rowEnd) return rows;
   uint32_t position = state.rowBegin;
   // A buffer of 97 entries is far smaller than the block, so a restriction with many matches
   // fills it and the search has to resume from position in the middle of the block.
   uint32_t output[97];
   // Each call examines at least one row; the bound keeps a fault from looping.
   for (uint32_t call = 0; position < state.rowEnd && call <= rowCount; ++call) {
      const uint32_t n = DataBlockScan::findMatches(block.packed.handle, block.types.data(), restrictions.data(),
                                                    static_cast<uint32_t>(restrictions.size()), state, output, 97, &position);
      rows.insert(rows.end(), output, output + n);
   }
   // Fails if the call limit ended the loop before the whole range was examined, which would
   // otherwise look like missing rows.
   EXPECT_GE(position, state.rowEnd);
   return rows;
}

// The rows whose decoded values satisfy every restriction, each tested alone.
std::vector<uint32_t> expectedRows(Block& block, const std::vector<ScanRestriction>& restrictions) {
   const uint32_t count = static_cast<uint32_t>(block.source.size());
   // Every column gets 16 bytes a row, the width of a string value and the largest of the four;
   // narrower values fill only the front of their buffer.
   std::vector<std::vector<uint8_t>> values(count, std::vector<uint8_t>(uint64_t{rowCount} * 16));
   std::vector<uint8_t*> outputs;
   for (auto& v : values) outputs.push_back(v.data());
   std::vector<uint8_t> nulls(rowCount);
   // Each row has one null byte, and bit c of it belongs to column c. That is why the test below
   // shifts by the attribute.
   std::vector<uint32_t> nullBits{0, 1, 2, 3}, attributes{0, 1, 2, 3};
   const uint32_t range[2] = {0, rowCount};
   DataBlock::uncompressRange(block.packed.handle, range, outputs.data(), 0, nulls.data(), nullBits.data(), 1, block.types.data(),
      attributes.data(), count);
   std::vector<uint32_t> rows;
   for (uint32_t row = 0; row < rowCount; ++row) {
      bool passes = true;
      for (const ScanRestriction& r : restrictions) {
         const Type type = block.types[r.attribute];
         // Values lie packed at their own width, so the row's offset is a multiple of 4 for the
         // integer, 16 for the string and 8 for the other two.
         const uint64_t width = r.attribute == 0 ? 4 : r.attribute == 1 ? 16 : 8;
         // A NULL row is decided by matchesNull and its value bytes are not looked at. For the
         // equality with 21, row 403 would hold 21 but is divisible by 13, hence NULL.
         passes = passes && (nulls[row] >> r.attribute & 1 ? PartitionScanKernels::matchesNull(r, nullptr, nullptr)
                                                            : PartitionScanKernels::matches(r, type, values[r.attribute].data() + row * width,
                                                                                            nullptr, nullptr));
      }
      if (passes) rows.push_back(row);
   }
   return rows;
}

TEST(RestrictionDriverTest, PreparedRestrictionsKeepTheRowsTheirValuesSatisfy) {
   const Collator* root = &icu72Collations.root();
   const std::string cherry = "cherry", banana = "Banana", elder = "Elderberry trees", none = "kiwi";
   struct Case {
      const char* name;
      std::vector<ScanRestriction> restrictions;
   };
   // The constants are chosen against the fixture. Ids from 500 up to but excluding 700 together
   // with the number 3 leave just the rows 529 and 629, and the open range from -1.5 to 1.0 keeps
   // the four doubles -1.0, -0.5, 0.0 and 0.5.
   const Case cases[] = {
      {"equal", {restriction<int32_t>(0, K::Equal, 21)}},
      {"between", {restriction<int32_t>(0, K::BetweenClosed, 10, 30)}},
      {"below and from", {restriction<int32_t>(0, K::Less, 5), restriction<int64_t>(3, K::GreaterEqual, 1000)}},
      {"ids then number", {restriction<int64_t>(3, K::BetweenRightOpen, 500, 700), restriction<int32_t>(0, K::Equal, 3)}},
      {"is null", [] {
          // Built in a lambda called on the spot, because the null flag of the constant has no
          // parameter in the helpers. Column 0 has NULLs in the rows 0, 13, 26 and so on, so the
          // result is not empty.
          ScanRestriction r = restriction(0, K::EqualOrIsNull);
          r.value1IsNull = true;
          return std::vector<ScanRestriction>{r};
       }()},
      {"above every value", {restriction<int32_t>(0, K::Greater, 99)}},
      {"string collated", {stringRestriction(K::Equal, cherry, root)}},
      {"string plain", {stringRestriction(K::Equal, cherry, nullptr)}},
      {"long string", {stringRestriction(K::Equal, elder, root)}},
      {"string absent", {stringRestriction(K::Equal, none, root)}},
      {"string range", {stringRestriction(K::Greater, banana, root), restriction<double>(2, K::LessEqual, 4.0)}},
      {"double", {restriction<double>(2, K::GreaterEqual, 2.0)}},
      {"double open", {restriction<double>(2, K::BetweenOpen, -1.5, 1.0)}},
   };
   for (uint16_t version : {0, 1})
      for (bool separate : {true, false}) {
         // One block serves all cases of a combination, while each case gets a fresh state, since
         // preparation writes into it.
         Block block(version, separate);
         test::UnlimitedMemoryRegion region;
         for (const Case& c : cases) {
            const auto count = static_cast<uint32_t>(c.restrictions.size());
            ScanState state(count, version);
            DataBlock::scanRestrictions(block.packed.handle, region, block.types.data(), block.collators.data(), c.restrictions.data(),
                                        count, state.get(), {}, {});
            // The expected rows come from decoding the same block and testing value by value, so
            // they do not depend on the prepared states or the candidate range.
            const std::vector<uint32_t> expected = expectedRows(block, c.restrictions);
            // The fixture's constants lie inside the values but for the two cases meant to match nothing.
            EXPECT_EQ(expected.empty(), c.name == std::string("above every value") || c.name == std::string("string absent")) << c.name;
            EXPECT_EQ(matchedRows(block, c.restrictions, state.get()), expected)
               << c.name << " version " << version << (separate ? " separate" : " single");
            state.release(region);
         }
      }
}

TEST(RestrictionDriverTest, VersionZeroHidesTheColumnCollations) {
   // The same collation on the constant and the column: from version 1 the block's dictionary is in the collation's
   // order and the equality is a range of its codes; before, the values are compared one by one under it.
   const std::string cherry = "cherry";
   const ScanRestriction equal = stringRestriction(K::Equal, cherry, &icu72Collations.root());
   for (uint16_t version : {0, 1}) {
      Block block(version);
      test::UnlimitedMemoryRegion region;
      ScanState state(1, version);
      // The column collators are passed for both versions alike, so the difference in opcode comes
      // from the version alone.
      DataBlock::scanRestrictions(block.packed.handle, region, block.types.data(), block.collators.data(), &equal, 1, state.get(), {}, {});
      const uint32_t opcode = state.get().restrictionStates()[0].opcode;
      if (version == 0)
         EXPECT_EQ(opcode, RestrictionOpcode::Equal + PlainValues);
      else
         EXPECT_NE(opcode, RestrictionOpcode::Equal + PlainValues);
      // The version changes how the equality is evaluated, and the rows kept must agree with the
      // decoded values either way.
      EXPECT_EQ(matchedRows(block, {equal}, state.get()), expectedRows(block, {equal})) << version;
      state.release(region);
   }
}

}
}
