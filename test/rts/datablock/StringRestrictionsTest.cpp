// Tests of the per-block preparation of restrictions on string columns: over blocks of every kind a string
// column can be packed as (4-, 8- and 16-byte slots, inline and out-of-line values, empty strings, NULLs, binary
// and case-insensitive orders), the rows a prepared test keeps are exactly those the scan's per-value test keeps;
// and the exact opcodes and operands of the cases where the preparation's choice matters on its own.
#include "rts/datablock/StringRestrictions.hpp"

#include "infra/util/MemoryRegion.hpp"
#include "rts/datablock/InternalStringFormats.hpp"
#include "rts/datablock/SingleValueCompression.hpp"
#include "rts/datablock/CodeVerdictLoops.hpp"
#include "rts/operator/HashTable.hpp"
#include "rts/runtime/kernel/HashTableKeyProbe.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/runtime/kernel/PartitionScanKernels.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "test/infra/util/ErrorTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/infra/util/UnlimitedMemoryRegion.hpp"
#include "test/rts/datablock/DataBlockTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace norda {
namespace {

using datablock::StringStorage;
using Rows = std::vector<std::optional<std::string>>;

// Packs small string columns into blocks of a chosen compression kind, prepares one restriction
// against a block, and checks the opcode, operands, row range and entry byte map that result. Rows
// go through packAs or mustPack to a column view, constants through restrictionOf to a
// ScanRestriction, and PreparedState runs the preparation over both. The broad test then decodes
// the column and compares preparedKeeps with naiveKeeps row by row; the others pin exact results.
// Long constants are views into a vector named keep, which has to outlive the restriction, and a
// PreparedState has to be destroyed before its memory region.
const Type text(TypeTag::Varchar, true);
// The second order of these tests; a null collator stands for comparison by bytes. Columns and
// restrictions choose between the two independently, which gives both agreeing and differing
// orders.
const Collator* caseInsensitive() { return StringRuntime::getCollationInfo("en_CI"); }

// The lengths matter: 12 bytes still fit beside a four-byte length in a 16-byte string, 13 do not.
// long1 and long2 both have 18 bytes and share the first 17, so telling them apart takes the last
// byte.
const std::string long1 = "abcdefghijklmnopqr", long2 = "abcdefghijklmnopqs", thirteen = "abcdefghijklm", twelve = "abcdefghijkl";

// Packs the rows as a block whose one column has the kind; nullopt when the packer does not offer the kind for
// these rows.
std::optional<test::PackedBlock> packAs(const Rows& rows, CompressionKind kind, const Collator* collator, uint16_t version) {
   // Set by the chooser when the wanted kind is among the candidates. The chooser must return some
   // index in either case, so its result alone could not tell a match at index 0 from the
   // fallback.
   bool offered = false;
   auto chooser = [&](const DataBlock::CompressorBase* const* candidates, const uint64_t*, uint32_t count) {
      // Takes the first candidate of the wanted kind; without one, index 0 lets the packing finish
      // and the block is discarded below.
      for (uint32_t j = 0; j < count; ++j)
         if (candidates[j]->getKind() == kind) {
            offered = true;
            return j;
         }
      return uint32_t{0};
   };
   // Single values and all-NULL columns go without summary (50, 51) only where the setting allows it.
   test::ScopedSetting<bool> withoutSummary(datablockEnableSingleWithoutSma, kind == 50 || kind == 51);
   // The row order is kept, so row i of the block is rows[i].
   test::PackedBlock block = test::packColumns({test::makeStringColumn(text, rows, collator)}, false, static_cast<uint32_t>(rows.size()),
                                               DataBlock::TupleOrder::Keep, version, 0, chooser);
   // The finished block's kind is checked as well, so a caller does not get a block of another
   // kind even if the wanted one was offered.
   if (!offered || block.column(0).kind != kind) return std::nullopt;
   return block;
}

// One restriction's scan state and record, giving back the entry byte map it may get.
struct PreparedState {
   // Raw storage for the scan state followed by one restriction state. The zeroing matters: the
   // destructor and the first preparation both look at entryByteMap, which has to start as null.
   alignas(8) uint8_t bytes[RestrictionScanState::bytes(1)] = {};
   MemoryRegion& region;

   explicit PreparedState(MemoryRegion& region) : region(region) {}
   // Hands the map back with the capacity recorded beside it, so that field must describe the
   // allocation and not the dictionary prepared last.
   ~PreparedState() {
      if (state().entryByteMap) region.deallocateLocked(state().entryByteMap, state().entryByteMapCapacity);
   }
   RestrictionScanState& scan() { return *reinterpret_cast<RestrictionScanState*>(bytes); }
   ScanRestrictionState& state() { return scan().restrictionStates()[0]; }

   // Resets the row range to the whole block before each call but leaves the rest of the state, so
   // a second call on the same object sees the map of the first. Tests that need a narrower
   // starting range, a direct lookup or an explicit type build the context themselves.
   void prepare(const DataBlock::ColumnView& column, const ScanRestriction& restriction, const Collator* columnCollation) {
      scan().rowBegin = 0;
      scan().rowEnd = column.tupleCount;
      RestrictionContext context{&column, &scan(), &restriction, &state(), columnCollation, nullptr};
      datablock::prepareVariableSizeRestriction(context, region);
   }
};

// Builds a restriction of the given mode. An absent value sets its NULL flag and leaves its 16
// bytes zero; a present one is copied into keep and stored as a string view of that copy.
ScanRestriction restrictionOf(uint8_t mode, const std::optional<std::string>& value, const std::optional<std::string>& value2,
                              const Collator* collator, std::vector<std::string>& keep) {
   ScanRestriction r{};
   r.kind = mode;
   r.collator = collator;
   r.value1IsNull = !value;
   r.value2IsNull = !value2;
   // The constants' bytes live in keep, whose strings do not move (reserved by the caller).
   auto put = [&](uint8_t(&to)[16], const std::optional<std::string>& from) {
      if (!from) return;
      // The copy comes before the view, because a long string's view has to point at bytes in keep
      // and not at the caller's argument, which may be a temporary.
      keep.push_back(*from);
      RuntimeString s = RuntimeString::view(keep.back().data(), static_cast<uint32_t>(keep.back().size()));
      std::memcpy(to, &s, 16);
   };
   put(r.value1, value);
   put(r.value2, value2);
   return r;
}

RuntimeString stringOf(const std::string& s) { return RuntimeString::view(s.data(), static_cast<uint32_t>(s.size())); }
// Reads a string from operand or constant bytes by copying, which asks no alignment of the source.
// A long result still refers to bytes held elsewhere, such as in keep.
RuntimeString operandString(const uint8_t* operand) {
   RuntimeString s;
   std::memcpy(&s, operand, 16);
   return s;
}
// Code operands take the first four bytes of the 16-byte operand, whatever width the codes have in
// the block.
uint32_t operandCode(const uint8_t* operand) {
   uint32_t code;
   std::memcpy(&code, operand, 4);
   return code;
}

// The function of the mode 11 restrictions: values longer than three bytes; NULL fails.
bool longerThanThree(void*, void*, bool isNull, const void* value, const void*) {
   // The NULL flag is tested before the value is read, since a NULL row has no meaningful string.
   if (isNull) return false;
   RuntimeString s;
   std::memcpy(&s, value, 16);
   // The length counts bytes: "abc" with 3 fails, "abcd" with 4 passes.
   return s.length() > 3;
}
// Has the signature of a restriction function and throws for any argument, NULL included, so it
// also works on all-NULL blocks.
bool raises(void*, void*, bool, const void*, const void*) { RuntimeException::throwDatabasePhysicallyCorrupted("Test.Raised"); }

// The decoded rows of a block's column, with their codes where the kind keeps a dictionary.
struct DecodedColumn {
   // The entry of a NULL row is not to be interpreted; look at nulls for the same row first.
   std::vector<RuntimeString> values;
   std::vector<uint8_t> nulls;
   // Stays empty for kinds without a dictionary. preparedKeeps relies on that to report a code
   // test that was prepared for such a kind.
   std::vector<uint32_t> codes;
};
// Looks up the kind's own compressor and decodes the whole column in one call. Both sides of the
// row comparison read this result, so they judge the same values.
DecodedColumn decode(const DataBlock::ColumnView& column) {
   const auto* compressor =
      static_cast<const BlockCompressor<RuntimeString>*>(CompressorRegistry::instance().getCompressor(column.kind, BasicType::Varlen));
   DecodedColumn decoded;
   // The vectors get their full size first, because the decoder writes through raw pointers.
   decoded.values.resize(column.tupleCount);
   decoded.nulls.resize(column.tupleCount);
   compressor->decodeRange(column, 0, column.tupleCount, decoded.values.data(), decoded.nulls.data());
   if (datablock::stringKindInfo(column.kind).storage == StringStorage::Dictionary) {
      decoded.codes.resize(column.tupleCount);
      compressor->readCodeRange(column, 0, column.tupleCount, decoded.codes.data());
   }
   return decoded;
}

// Whether the prepared test keeps a row: the opcode's operator and layout, read the way the matchers read them
// (codes unsigned, plain values under the restriction's collation, a NULL row failing every plain test but the
// null-matching equality).
bool preparedKeeps(const ScanRestrictionState& state, const RestrictionScanState& scan, const ScanRestriction& r, const DecodedColumn& column,
                   uint32_t row) {
   // The range comes before the opcode: a preparation may drop rows by narrowing the range while
   // its opcode still compares values.
   if (row < scan.rowBegin || row >= scan.rowEnd) return false;
   const bool isNull = column.nulls[row];
   const RuntimeString& value = column.values[row];
   // These opcodes need no operands and do not follow the operator and layout scheme decoded
   // further down, so they have to be handled first.
   switch (state.opcode) {
      case RestrictionOpcode::NoRows: return false;
      case RestrictionOpcode::AllRows: return true;
      case RestrictionOpcode::NotNull: return !isNull;
      // Calls the function directly, since longerThanThree is the function of the lambda
      // restrictions that reach this helper.
      case RestrictionOpcode::FunctionFilter: return longerThanThree(nullptr, nullptr, isNull, &value, nullptr);
      default: break;
   }
   // What remains must lie in the block of comparison opcodes; outside it the division below would
   // give a meaningless operator.
   EXPECT_GE(state.opcode, RestrictionOpcode::Equal);
   EXPECT_LT(state.opcode, RestrictionOpcode::NotNull);
   // Comparison opcodes are numbered from 2 in groups of seven, one group per operator and one
   // member per layout. Operator 5 with layout 4 is 2 + 5 * 7 + 4 = 41, and back: 39 / 7 = 5, 39 %
   // 7 = 4.
   const uint32_t op = (state.opcode - 2) / 7, layout = (state.opcode - 2) % 7;
   int low, high;
   if (layout == PlainValues) {
      // A NULL row passes a plain test just in the equality that carries nullMatch; ranges and
      // ordinary equalities reject it.
      if (isNull) return op == 0 && state.nullMatch;
      // With nullMatch set the equality looks for NULL, so a row with a value fails whatever
      // operand1 holds.
      if (op == 0) return !state.nullMatch && StringRuntime::eqStringWithCollation(value, operandString(state.operand1), r.collator);
      low = StringRuntime::cmpStringWithCollation(value, operandString(state.operand1), r.collator);
      // Operators below 5 have one bound, so operand2 is left unread for them.
      high = op >= 5 ? StringRuntime::cmpStringWithCollation(value, operandString(state.operand2), r.collator) : 0;
   } else {
      // A NULL row needs no special case here: in a nullable dictionary NULL has a code of its
      // own, and the chosen code range has to include or exclude it.
      EXPECT_FALSE(column.codes.empty()) << "a code test on a kind without codes";
      const uint32_t code = column.codes.at(row), c1 = operandCode(state.operand1), c2 = operandCode(state.operand2);
      // A three-way comparison on unsigned values: -1 below, 0 equal, 1 above. Subtracting the
      // codes instead could wrap around.
      low = code < c1 ? -1 : code > c1;
      high = code < c2 ? -1 : code > c2;
   }
   // Operators 0 to 4 are =, <, <=, > and >=. 5 to 8 are ranges: closed, open on the left, open on
   // the right, open on both sides. The two half-open ones are easily swapped when this is edited.
   switch (op) {
      case 0: return low == 0;
      case 1: return low < 0;
      case 2: return low <= 0;
      case 3: return low > 0;
      case 4: return low >= 0;
      case 5: return low >= 0 && high <= 0;
      case 6: return low > 0 && high <= 0;
      case 7: return low >= 0 && high < 0;
      default: return low > 0 && high < 0;
   }
}

// The scan's own per-value test; a NULL constant of a comparison selects nothing.
bool naiveKeeps(const ScanRestriction& r, const DecodedColumn& column, uint32_t row) {
   // The null-matching equality is left out on purpose, as a NULL constant selects the NULL rows
   // there. Functions and probes have no constant to be NULL.
   const bool comparison = r.kind == ScanRestriction::Equal || (r.kind >= ScanRestriction::Less && r.kind <= ScanRestriction::BetweenOpen);
   // A two-sided range is empty if either bound is NULL, even when the other bound alone would
   // exclude rows.
   if (comparison && (r.value1IsNull || (r.kind >= ScanRestriction::BetweenClosed && r.value2IsNull))) return false;
   if (column.nulls[row]) return PartitionScanKernels::matchesNull(r, nullptr, nullptr);
   return PartitionScanKernels::matches(r, text, reinterpret_cast<const uint8_t*>(&column.values[row]), nullptr, nullptr);
}

// Lists the kinds that can store strings in ascending order. The coverage check of the first test
// compares this list with a sorted set and depends on that order.
std::vector<CompressionKind> stringKinds() {
   std::vector<CompressionKind> kinds;
   for (CompressionKind kind = 0; kind < compressionKindCount; ++kind)
      if (datablock::stringKindInfo(kind).storage != StringStorage::None) kinds.push_back(kind);
   return kinds;
}

// Rows of the distinct values in a scrambled, repeated order.
Rows spread(const Rows& distinct, uint32_t count) {
   Rows rows;
   // The i / 3 term shifts the cycle every three rows, so neighbours vary: three distinct values
   // give the indexes 0, 1, 2, 1, 2, 0. An empty list of values is not allowed, because its size
   // is the divisor.
   for (uint32_t i = 0; i < count; ++i) rows.push_back(distinct[(i * 7 + i / 3) % distinct.size()]);
   return rows;
}

// Runs each row set in each column order through each string kind the packer offers, and applies
// the same list of restrictions to every block. The two predicates must agree for each row,
// whichever opcode the preparation picked, so a new opcode choice passes as long as it keeps the
// same rows.
TEST(StringRestrictionsTest, PreparedTestsKeepTheRowsThePerValueTestKeeps) {
   test::UnlimitedMemoryRegion region;
   const Collator* ci = caseInsensitive();
   const std::optional<std::string> null;
   // The values mix case pairs, a shared prefix, lengths 12 and 13 and two long strings that
   // differ at the end. The accented literal is split because a hex escape takes as many hex
   // digits as follow, and the c of "clair" is one.
   const Rows wide = {"", "a", "abc", "abd", "B", "b", thirteen, long1, long2, "zz", "Zeta", "\xc3\xa9" "clair", twelve};
   Rows wideWithNull = wide;
   wideWithNull.push_back(null);
   // The sets differ in shape because the packer offers kinds by shape: many or few distinct
   // values, with and without NULL, one repeated value, and NULL alone. Removing a set can leave a
   // kind unpacked and fail the coverage check at the end.
   const std::vector<Rows> rowSets = {
      spread(wide, 37),
      spread(wideWithNull, 41),
      spread({"abc", "B", long1, null}, 23),
      spread({"b", "B", long1}, 19),
      spread({"abc", long1}, 17),
      spread({long1, null}, 13),
      spread({"B", null}, 11),
      Rows(9, long1),
      Rows(9, std::string("b")),
      Rows(9, std::string("")),
      Rows(7, null),
   };
   // Holds values that occur in the rows, values that fall between them, such as "abcd", values
   // outside the range of some sets, and "ABC", which equals a row value just when case is
   // ignored. NULL is one of the constants.
   const std::vector<std::optional<std::string>> constants = {"",   "0",      "a",  "abc",  "abcd", "ABC",  "b",   "B",     thirteen,
                                                              long1, long2 + "z", "zz", "zzz", "\xc3\xa9", twelve, null};
   // Used in all ordered pairs, so equal, reversed and NULL bounds occur as well as proper ranges.
   const std::vector<std::optional<std::string>> bounds = {"", "a", "ABC", "b", long1, "zz", "\xc3\xa9", null};
   LambdaHolder function;
   function.entry = reinterpret_cast<const void*>(&longerThanThree);
   struct Order {
      const Collator* column;
      uint16_t version;
   };
   // The third order packs with a collator under version 0. For that block the preparation is told
   // of no column collation, see columnCollation below.
   const Order orders[] = {{nullptr, 0}, {ci, 1}, {ci, 0}};

   std::set<CompressionKind> covered;
   for (const Rows& rows : rowSets)
      for (const Order& order : orders)
         for (CompressionKind kind : stringKinds()) {
            std::optional<test::PackedBlock> block = packAs(rows, kind, order.column, order.version);
            // Not every kind suits every row set; the check after the loops makes sure that no
            // kind is skipped throughout.
            if (!block) continue;
            covered.insert(kind);
            const DataBlock::ColumnView column = block->column(0);
            const DecodedColumn decoded = decode(column);
            // Decides what the preparation learns about the block's order: the collator counts
            // from version 1 on.
            const Collator* columnCollation = order.version >= 1 ? order.column : nullptr;
            std::vector<ScanRestriction> restrictions;
            std::vector<std::string> keep;
            // Views of short-buffer strings would break if keep reallocated. Per collator the list
            // stores 15 * 6 = 90 single constants and 112 * 4 = 448 bounds, so 1076 strings in all
            // fit into 4096.
            keep.reserve(4096);
            // Both restriction collations meet both kinds of column order, so the preparation has
            // to handle matching orders, where codes can be compared, and differing ones.
            for (const Collator* collator : {static_cast<const Collator*>(nullptr), ci}) {
               for (const auto& c : constants)
                  for (uint8_t mode = 1; mode <= 6; ++mode) restrictions.push_back(restrictionOf(mode, c, null, collator, keep));
               for (const auto& a : bounds)
                  for (const auto& b : bounds)
                     for (uint8_t mode = 7; mode <= 10; ++mode) restrictions.push_back(restrictionOf(mode, a, b, collator, keep));
               ScanRestriction lambda = restrictionOf(ScanRestriction::Lambda, null, null, collator, keep);
               lambda.predicate = &function;
               restrictions.push_back(lambda);
            }
            for (const ScanRestriction& r : restrictions) {
               // A fresh state per restriction keeps a byte map or operand of the previous one
               // from hiding an omission.
               PreparedState prepared(region);
               prepared.prepare(column, r, columnCollation);
               for (uint32_t row = 0; row < column.tupleCount; ++row) {
                  if (preparedKeeps(prepared.state(), prepared.scan(), r, decoded, row) == naiveKeeps(r, decoded, row)) continue;
                  ADD_FAILURE() << "kind " << kind << " column collation " << (order.column ? "ci" : "none") << " version " << order.version
                                << " mode " << int(r.kind) << (r.collator ? " ci" : " binary") << " value "
                                << (r.value1IsNull ? "NULL" : "'" + std::string(operandString(r.value1).data(), operandString(r.value1).length()) + "'")
                                << " value2 "
                                << (r.value2IsNull ? "NULL" : "'" + std::string(operandString(r.value2).data(), operandString(r.value2).length()) + "'")
                                << ": row " << row << " opcode " << prepared.state().opcode << " rows [" << prepared.scan().rowBegin << ", "
                                << prepared.scan().rowEnd << ")";
                  // Ends the whole test at the first mismatch, so the coverage check is not
                  // reached in that case.
                  return;
               }
            }
         }
   // Equal just when each string kind was packed from at least one row set; without this check a
   // kind that is no longer offered would go untested unnoticed.
   EXPECT_EQ(std::vector<CompressionKind>(covered.begin(), covered.end()), stringKinds());
}

// A block of the kind over the rows, which the packer must offer.
test::PackedBlock mustPack(const Rows& rows, CompressionKind kind, const Collator* collator = nullptr, uint16_t version = 0) {
   std::optional<test::PackedBlock> block = packAs(rows, kind, collator, version);
   // The expectation records which kind is missing, and the exception then leaves the test, since
   // there is no block to return.
   EXPECT_TRUE(block) << "kind " << kind << " not offered";
   if (!block) throw std::runtime_error("kind not offered");
   return std::move(*block);
}

// Covers "equal or both NULL" with a NULL constant. The outcome depends on how the kind stores
// NULL: as an entry of the dictionary, as a property of the whole block, beside plain values, or
// not at all.
TEST(StringRestrictionsTest, NullSafeEqualityWithNullByKind) {
   test::UnlimitedMemoryRegion region;
   // Paired by position with layouts below: kind 41 at index 3 expects Equal + 5. Both lists must
   // stay equally long and in step.
   const std::vector<CompressionKind> nullableDictionaries = {40, 13, 16, 41, 14, 17, 42, 15, 18, 47, 30, 33, 48, 31, 34, 49, 32, 35};
   const std::vector<uint32_t> layouts = {4, 4, 4, 5, 5, 5, 6, 6, 6, 1, 1, 1, 2, 2, 2, 3, 3, 3};
   for (CompressionKind kind : stringKinds()) {
      const auto info = datablock::stringKindInfo(kind);
      // Picks rows by what the kind can hold, so that mustPack succeeds: NULL alone, one repeated
      // value, values mixed with NULL, or values without NULL.
      Rows rows = info.storage == StringStorage::AllNull ? Rows(5, std::nullopt)
                  : info.storage == StringStorage::SingleInSummary || info.storage == StringStorage::SingleInData ? Rows(5, long1)
                  : info.nullable ? Rows{long1, std::nullopt, long1, std::nullopt} : Rows{"b", long1, "b"};
      test::PackedBlock block = mustPack(rows, kind);
      std::vector<std::string> keep;
      ScanRestriction r = restrictionOf(ScanRestriction::EqualOrIsNull, std::nullopt, std::nullopt, nullptr, keep);
      PreparedState prepared(region);
      prepared.prepare(block.column(0), r, nullptr);
      const ScanRestrictionState& state = prepared.state();
      auto dictionary = std::find(nullableDictionaries.begin(), nullableDictionaries.end(), kind);
      SCOPED_TRACE(kind);
      if (dictionary != nullableDictionaries.end()) {
         EXPECT_EQ(state.opcode, RestrictionOpcode::Equal + layouts[dictionary - nullableDictionaries.begin()]);
         // Code 0 is the NULL entry in these dictionaries, so the search for NULL becomes an
         // ordinary code equality and real values start at code 1.
         EXPECT_EQ(operandCode(state.operand1), 0u);
      } else if (kind == 12 || kind == 51) {
         // All rows are NULL and match, so no row has to be looked at.
         EXPECT_EQ(state.opcode, RestrictionOpcode::AllRows);
      } else if (kind == 22 || kind == 23 || kind == 43) {
         EXPECT_EQ(state.opcode, RestrictionOpcode::Equal);
         // The values are stored plainly here, so nullMatch has to turn the equality into a test
         // for NULL; the opcode alone does not show it.
         EXPECT_EQ(state.nullMatch, 1);
      } else {
         // A block that cannot hold NULL has no match, and its row range is emptied along with the
         // opcode.
         EXPECT_EQ(state.opcode, RestrictionOpcode::NoRows);
         EXPECT_EQ(prepared.scan().rowEnd, 0u);
      }
   }
}

// Calls the lookup itself and not the full preparation, to see its status, layout and code. Status
// 2 comes with a code, status 0 means that the constant has no entry.
TEST(StringRestrictionsTest, DictionaryLookupFindsTheConstantsCode) {
   test::UnlimitedMemoryRegion region;
   struct Case {
      CompressionKind kind;
      Rows rows;
      std::string constant;
      uint32_t status;
      uint32_t layout;
      uint32_t code;
   };
   // Codes follow the sorted entries, not the row order. "abc", long1, "b", "zz" get 0 to 3, so
   // "b" is 2 and long1 is 1; with a NULL entry, as in kind 13, long1 moves to 2. "bb" falls
   // between entries and "zzz" after the last. In a dictionary of NULL alone, the empty string
   // must not match the NULL entry.
   const Case cases[] = {
      {1, {"abc", "b", long1, "zz"}, "b", 2, 4, 2},
      {1, {"abc", "b", long1, "zz"}, long1, 2, 4, 1},
      {1, {"abc", "b", long1, "zz"}, "bb", 0, 0, 0},
      {1, {"abc", "b", long1, "zz"}, "zzz", 0, 0, 0},
      {13, {"abc", std::nullopt, long1}, long1, 2, 4, 2},
      {36, {"abc", "b"}, "b", 2, 4, 1},
      {4, {"abc", "b", thirteen}, thirteen, 2, 4, 1},
      {38, {"abc", "b"}, "abc", 2, 6, 0},
      {27, {"abc", long1}, long1, 2, 1, 1},
      {34, {"abc", std::nullopt, "b", long1}, "abc", 2, 2, 1},
      // A dictionary of the NULL entry alone.
      {40, {std::nullopt, std::nullopt}, "", 0, 0, 0},
      {47, {std::nullopt, std::nullopt}, "b", 0, 0, 0},
   };
   for (const Case& c : cases) {
      test::PackedBlock block = mustPack(c.rows, c.kind);
      const DataBlock::ColumnView column = block.column(0);
      std::vector<std::string> keep;
      ScanRestriction r = restrictionOf(ScanRestriction::Equal, c.constant, std::nullopt, nullptr, keep);
      PreparedState prepared(region);
      RestrictionContext context{&column, &prepared.scan(), &r, &prepared.state(), nullptr, nullptr};
      EqualityLookupResult result;
      datablock::prepareStringEqualityRestriction(result, c.kind, {region, context, stringOf(c.constant)});
      SCOPED_TRACE(std::to_string(c.kind) + " " + c.constant);
      EXPECT_EQ(result.status, c.status);
      EXPECT_EQ(result.layout, c.layout);
      EXPECT_EQ(operandCode(result.operand), c.code);
   }
}

// With one order on both sides, the summary variant answers 1 without reading the value and leaves
// the decision to the bounds test; with differing orders it must read the value. The slot variant
// reads it in both cases.
TEST(StringRestrictionsTest, SingleValueEqualityReadsTheValueOnlyWhenOrdersDiffer) {
   test::UnlimitedMemoryRegion region;
   const Collator* ci = caseInsensitive();
   for (CompressionKind kind : {0u, 50u}) {
      test::PackedBlock block = mustPack(Rows(4, long1), kind);
      DataBlock::ColumnView column = block.column(0);
      std::vector<std::string> keep;
      ScanRestriction r = restrictionOf(ScanRestriction::Equal, long1, std::nullopt, nullptr, keep);
      PreparedState prepared(region);
      // The context points at r, so changing r.collator further down affects the later calls of
      // equals.
      RestrictionContext context{&column, &prepared.scan(), &r, &prepared.state(), nullptr, nullptr};
      EqualityLookupResult result;
      auto equals = [&](const std::string& constant) {
         return (kind == 0 ? datablock::summarySingleValueEquals(result, context, stringOf(constant))
                           : datablock::slotSingleValueEquals(result, context, stringOf(constant))).status;
      };
      EXPECT_EQ(equals(long1), 1u);
      EXPECT_EQ(equals(long2), kind == 0 ? 1u : 0u) << "kind 0 under one order takes the driver's bounds test";
      // Restriction and column now have different orders, so both kinds compare the value itself:
      // a changed first letter case still matches, long2 does not.
      r.collator = ci;
      std::string upper = long1;
      upper[0] = 'A';
      EXPECT_EQ(equals(upper), 1u);
      EXPECT_EQ(equals(long2), 0u);
      r.collator = nullptr;
      // A slot pointing past the string data: kind 0 under one order does not read it, kind 50 raises.
      uint8_t* slot = const_cast<uint8_t*>(kind == 0 ? column.summary.start : column.data.start);
      uint64_t far = 1 << 20;
      // The second word of a long string's slot is its offset into the string data; 1 << 20 is far
      // past the 18 bytes stored here.
      std::memcpy(slot + 8, &far, 8);
      // Success for kind 0 shows that its value was not read; for kind 50 the same damaged slot
      // has to raise the error.
      if (kind == 0)
         EXPECT_EQ(equals(long1), 1u);
      else
         test::expectRuntimeError([&] { equals(long1); }, "XX001",
                                  "The Norda database is physically corrupted: Norda detected an invalid "
                                  "`ObjectStore.BlockPartition.DataBlock.StringData.InternalFormatHuge` record.");
   }
}

// Follows one state through dictionaries of 5, 3 and 7 entries. The map is kept while it is large
// enough and replaced when it is too small, and the part in use must be zero after each
// preparation, or verdicts on one block's entries would be applied to the next.
TEST(StringRestrictionsTest, EntryByteMapIsZeroedReusedAndReplaced) {
   test::UnlimitedMemoryRegion region;
   const Collator* ci = caseInsensitive();
   Rows three = {"abc", "b", long1}, five = {"abc", "b", long1, "c", "d"};
   test::PackedBlock small = mustPack(three, 1), large = mustPack(five, 1);
   std::vector<std::string> keep;
   // The restriction ignores case while the column is in byte order. The constant's code cannot
   // answer it, so the preparation compares values and keeps verdicts per entry.
   ScanRestriction r = restrictionOf(ScanRestriction::Equal, std::string("B"), std::nullopt, ci, keep);
   PreparedState prepared(region);
   prepared.prepare(large.column(0), r, nullptr);
   EXPECT_EQ(prepared.state().opcode, RestrictionOpcode::Equal + PlainValues);
   EXPECT_EQ(operandString(prepared.state().operand1).length(), 1u);
   ASSERT_NE(prepared.state().entryByteMap, nullptr);
   // A byte per entry and the slack the vector loops read past the last one.
   constexpr uint32_t slack = datablock::entryByteMapSlack;
   EXPECT_EQ(prepared.state().entryByteMapCapacity, 5u + slack);
   uint8_t* map = prepared.state().entryByteMap;
   // Fills the map with a value other than zero, so that the bytes the next preparation clears can
   // be told from those it leaves.
   std::memset(map, 2, 5 + slack);
   // A smaller dictionary keeps the map and its capacity, with its entries' bytes and the slack after them zeroed.
   prepared.prepare(small.column(0), r, nullptr);
   // The same address shows reuse. The capacity stays at that of five entries, which the later
   // release depends on.
   EXPECT_EQ(prepared.state().entryByteMap, map);
   EXPECT_EQ(prepared.state().entryByteMapCapacity, 5u + slack);
   std::vector<uint8_t> zeroed(3 + slack, 0);
   // With three entries, 3 + slack bytes are cleared and the last two of the 5 + slack keep their
   // 2. This pins that the clearing follows the current dictionary and not the capacity.
   zeroed.resize(5 + slack, 2);
   EXPECT_EQ(std::vector<uint8_t>(map, map + 5 + slack), zeroed);
   // A larger one gets a map of its size.
   test::PackedBlock larger = mustPack({"abc", "b", long1, "c", "d", "e", "f"}, 1);
   prepared.prepare(larger.column(0), r, nullptr);
   EXPECT_EQ(prepared.state().entryByteMapCapacity, 7u + slack);
   // Reads through the state and not through map, which refers to the replaced allocation.
   EXPECT_EQ(std::vector<uint8_t>(prepared.state().entryByteMap, prepared.state().entryByteMap + 7 + slack), std::vector<uint8_t>(7 + slack, 0));

   // Without a collation against a collated column the rows compare bytes, with no map.
   test::PackedBlock collated = mustPack(three, 1, ci, 1);
   ScanRestriction binary = restrictionOf(ScanRestriction::Equal, std::string("b"), std::nullopt, nullptr, keep);
   // Needs its own state: the first one already has a map, and a leftover would defeat the check
   // for null.
   PreparedState other(region);
   other.prepare(collated.column(0), binary, ci);
   EXPECT_EQ(other.state().opcode, RestrictionOpcode::Equal + PlainValues);
   EXPECT_EQ(other.state().entryByteMap, nullptr);
}

// Checks equality on both sides of the inline limit of 12 bytes, with and without a collation.
TEST(StringRestrictionsTest, StringEqualityByWordsAndBytes) {
   const Collator* ci = caseInsensitive();
   std::string a12 = twelve, b12 = twelve;
   b12.back() = 'z';
   // a13 and b13 are separate strings with the same content, so they compare equal through their
   // bytes and not through their addresses.
   std::string a13 = thirteen, b13 = thirteen, c13 = thirteen;
   c13.back() = 'z';
   struct Case {
      // Pointers keep each case tied to one of the string objects above; copies in the table would
      // lose the distinction between a13 and b13.
      const std::string* left;
      const std::string* right;
      const Collator* collator;
      bool equal;
   };
   std::string upper = "ABC", lower = "abc";
   const Case cases[] = {
      {&a12, &b12, nullptr, false}, {&a12, &a12, nullptr, true}, {&a13, &b13, nullptr, true},
      {&a13, &c13, nullptr, false}, {&upper, &lower, nullptr, false}, {&upper, &lower, ci, true},
   };
   for (const Case& c : cases)
      EXPECT_EQ(datablock::stringsEqualUnder(stringOf(*c.left), stringOf(*c.right), c.collator), c.equal) << *c.left << " " << *c.right;
}

// Runs the same searches over one dictionary in three encodings and expects the same positions.
// The slots are written by hand, which also fixes their layout.
TEST(StringRestrictionsTest, DictionarySearchesOverEverySlotWidth) {
   // Three entries "abc" (inline in every width), "abcd" and long1 (out of line in the 4-byte slot).
   const std::string area = "abcd" + long1;
   // "abcd" lies at offset 0 and long1 at offset 4, 22 bytes in total. The slots below refer to
   // these offsets.
   DataBlock::Area strings{reinterpret_cast<const uint8_t*>(area.data()), area.size()};
   // The low byte is the length; the upper three hold up to three characters or an offset. So 4u
   // is length 4 at offset 0, and 18 | (4 << 8) is length 18 at offset 4.
   uint32_t small[3] = {3u | (uint32_t{'a'} << 8) | (uint32_t{'b'} << 16) | (uint32_t{'c'} << 24), 4u, 18u | (4u << 8)};
   // The low half is the length and the high half holds up to four characters or an offset. "abcd"
   // is therefore inline here, though not in the 4-byte slot, and its bytes appear reversed
   // because the words are little-endian.
   uint64_t standard[3] = {3u | (uint64_t{0x636261} << 32), 4u | (uint64_t{0x64636261} << 32), 18u | (uint64_t{4} << 32)};
   uint8_t huge[48] = {};
   InternalFormatHuge::write(stringOf("abc"), huge, 0);
   InternalFormatHuge::write(stringOf("abcd"), huge + 16, 0);
   InternalFormatHuge::write(stringOf(long1), huge + 32, 4);
   struct Search {
      std::string key;
      // The lower bound is the first entry not below the key, the upper bound the first above it.
      // They differ by one for a key that has an entry, as 1 and 2 for "abcd", and are equal
      // otherwise: "abcc" gives 1 and 1, between "abc" and "abcd".
      uint32_t lower, upper;
   };
   const Search searches[] = {{"", 0, 0}, {"abc", 0, 1}, {"abcc", 1, 1}, {"abcd", 1, 2}, {long1, 2, 3}, {"b", 3, 3}};
   for (const Search& s : searches) {
      // Turns the returned slot address into an index by dividing the byte distance by the slot
      // size. The 16-byte slots are a plain byte array, so they are divided by 16 directly.
      auto at = [&](const auto* slots, const uint8_t* found) { return static_cast<uint32_t>((found - reinterpret_cast<const uint8_t*>(slots)) / sizeof(slots[0])); };
      const auto* s4 = reinterpret_cast<const uint8_t*>(small);
      const auto* s8 = reinterpret_cast<const uint8_t*>(standard);
      EXPECT_EQ(at(small, datablock::dictionaryLowerBound<4>(s4, s4 + 12, stringOf(s.key), nullptr, strings, true)), s.lower) << s.key;
      EXPECT_EQ(at(small, datablock::dictionaryUpperBound<4>(s4, s4 + 12, stringOf(s.key), nullptr, strings, true)), s.upper) << s.key;
      EXPECT_EQ(at(standard, datablock::dictionaryLowerBound<8>(s8, s8 + 24, stringOf(s.key), nullptr, strings, true)), s.lower) << s.key;
      EXPECT_EQ(at(standard, datablock::dictionaryUpperBound<8>(s8, s8 + 24, stringOf(s.key), nullptr, strings, true)), s.upper) << s.key;
      EXPECT_EQ((datablock::dictionaryLowerBound<16>(huge, huge + 48, stringOf(s.key), nullptr, strings, true) - huge) / 16, s.lower) << s.key;
      EXPECT_EQ((datablock::dictionaryUpperBound<16>(huge, huge + 48, stringOf(s.key), nullptr, strings, true) - huge) / 16, s.upper) << s.key;
   }
   // A probed slot past the string data raises the error of its width.
   const std::string prefix = "The Norda database is physically corrupted: Norda detected an invalid `ObjectStore.BlockPartition.DataBlock.StringData.";
   // Length 18 at offset 20 would end at 38, past the 22 bytes of the area. The damage is in the
   // middle entry, which the search for "abcd" has to read.
   small[1] = 18u | (20u << 8);
   test::expectRuntimeError([&] { datablock::dictionaryLowerBound<4>(reinterpret_cast<const uint8_t*>(small), reinterpret_cast<const uint8_t*>(small) + 12, stringOf("abcd"), nullptr, strings, true); },
                            "XX001", prefix + "VariableSizeInternalFormat` record.");
   // The same range in the wide slot, searched with the upper bound, so both directions and both
   // error names are covered.
   InternalFormatHuge::write(stringOf(long1), huge + 16, 20);
   test::expectRuntimeError([&] { datablock::dictionaryUpperBound<16>(huge, huge + 48, stringOf("abcd"), nullptr, strings, true); }, "XX001",
                            prefix + "InternalFormatHuge` record.");
}

// Kind 39 keeps its values sorted by row, so an equality can cut the scan to the rows that share
// the constant's first byte. The remaining rows still have to be compared.
TEST(StringRestrictionsTest, EqualityNarrowsToTheFirstByteRows) {
   test::UnlimitedMemoryRegion region;
   struct Case {
      std::string constant;
      uint32_t begin, end;
   };
   // Rows "", "", "b", "b", "d": a first byte without rows falls back to the rows of the empty string.
   const Case cases[] = {{"b", 2, 4}, {"d", 4, 5}, {"c", 0, 2}, {"", 0, 2}};
   test::PackedBlock block = mustPack({"", "", "b", "b", "d"}, 39);
   for (const Case& c : cases) {
      std::vector<std::string> keep;
      ScanRestriction r = restrictionOf(ScanRestriction::Equal, c.constant, std::nullopt, nullptr, keep);
      PreparedState prepared(region);
      prepared.prepare(block.column(0), r, nullptr);
      EXPECT_EQ(prepared.scan().rowBegin, c.begin) << c.constant;
      EXPECT_EQ(prepared.scan().rowEnd, c.end) << c.constant;
      // The opcode stays a value comparison because the first byte proves no match. It also makes
      // the fallback right: "c" is left with the two empty rows, and both fail the comparison.
      EXPECT_EQ(prepared.state().opcode, RestrictionOpcode::Equal + PlainValues) << c.constant;
   }
   // Rows an earlier restriction left that the constant's rows miss: the range is empty, [0, 0).
   std::vector<std::string> keep;
   ScanRestriction r = restrictionOf(ScanRestriction::Equal, std::string("d"), std::nullopt, nullptr, keep);
   PreparedState prepared(region);
   // Set by hand because PreparedState::prepare would reset the range. Rows [1, 3) and the [4, 5)
   // of "d" have nothing in common.
   prepared.scan().rowBegin = 1;
   prepared.scan().rowEnd = 3;
   const DataBlock::ColumnView column = block.column(0);
   RestrictionContext context{&column, &prepared.scan(), &r, &prepared.state(), nullptr, nullptr};
   datablock::prepareVariableSizeRestriction(context, region);
   EXPECT_EQ(prepared.scan().rowBegin, 0u);
   EXPECT_EQ(prepared.scan().rowEnd, 0u);
}

// Pins how a range is simplified. It may be decided for the whole block, become a code range,
// shrink to an equality when one code is left, or stay a comparison of values when the orders
// differ.
TEST(StringRestrictionsTest, RangesBecomeCodeRangesEqualitiesOrVerdicts) {
   test::UnlimitedMemoryRegion region;
   const Collator* ci = caseInsensitive();
   const std::optional<std::string> none;
   const Rows values = {"b", "c", "d", "e"}, withNull = {"b", std::nullopt, "c", "d", "e"};
   struct Case {
      CompressionKind kind;
      const Rows* rows;
      const Collator* columnCollation;
      uint8_t mode;
      std::optional<std::string> a, b;
      const Collator* collator;
      // For code tests this is the operator's first opcode plus the layout: Equal + 4 is an
      // equality in layout 4. Without an addend, the test is on plain values.
      uint32_t opcode;
      // A code, or with plain set the string, of operand 1; operand 2's code where the opcode has two.
      std::optional<uint32_t> code1, code2;
      std::optional<std::string> plain;
   };
   // In kind 1, "b" to "e" have codes 0 to 3. Between "c" and "d" exclusively there is no code, so
   // no rows; including "c" leaves code 1, an equality. "cc" has no entry, so "at most" becomes
   // code <= 1. In kind 13 code 0 is NULL, so a range around all values still needs code >= 1 to
   // drop the NULL rows.
   const Case cases[] = {
      // Wholly below or inside the block.
      {1, &values, nullptr, 3, "b", none, nullptr, RestrictionOpcode::NoRows, {}, {}, {}},
      {1, &values, nullptr, 7, "a", "f", nullptr, RestrictionOpcode::AllRows, {}, {}, {}},
      {39, &values, nullptr, 7, "a", "f", nullptr, RestrictionOpcode::AllRows, {}, {}, {}},
      {22, &withNull, nullptr, 7, "a", "f", nullptr, RestrictionOpcode::NotNull, {}, {}, {}},
      {13, &withNull, nullptr, 7, "a", "f", nullptr, RestrictionOpcode::GreaterEqual + 4, 1u, {}, {}},
      {22, &withNull, nullptr, 6, "a", none, nullptr, RestrictionOpcode::NotNull, {}, {}, {}},
      {10, &values, nullptr, 6, "a", none, nullptr, RestrictionOpcode::AllRows, {}, {}, {}},
      // One code, neighbouring entries, the minimum as an exclusive bound.
      {1, &values, nullptr, 7, "c", "c", nullptr, RestrictionOpcode::Equal + 4, 1u, {}, {}},
      {1, &values, nullptr, 10, "c", "d", nullptr, RestrictionOpcode::NoRows, {}, {}, {}},
      {1, &values, nullptr, 9, "c", "d", nullptr, RestrictionOpcode::Equal + 4, 1u, {}, {}},
      {1, &values, nullptr, 5, "b", none, nullptr, RestrictionOpcode::GreaterEqual + 4, 1u, {}, {}},
      {25, &values, nullptr, 8, "b", "d", nullptr, RestrictionOpcode::ClosedRange + 2, 1u, 2u, {}},
      {1, &values, nullptr, 4, "cc", none, nullptr, RestrictionOpcode::LessEqual + 4, 1u, {}, {}},
      // A case-insensitive column and restriction: an equality is a range, whose lower bound the minimum drops.
      {1, &values, ci, 1, "B", none, ci, RestrictionOpcode::LessEqual + 4, 0u, {}, {}},
      // The restriction's order is not the block's: plain values under the restriction's collation.
      {1, &values, nullptr, 5, "C", none, ci, RestrictionOpcode::Greater, {}, {}, "C"},
      {39, &values, nullptr, 7, "B", "d", ci, RestrictionOpcode::ClosedRange, {}, {}, "B"},
      // Equal bounds under the collation, different in bytes.
      {39, &values, ci, 7, "C", "c", ci, RestrictionOpcode::Equal, {}, {}, "C"},
      // All-NULL blocks.
      {12, nullptr, nullptr, 6, "a", none, nullptr, RestrictionOpcode::NoRows, {}, {}, {}},
      {51, nullptr, nullptr, 3, "z", none, nullptr, RestrictionOpcode::NoRows, {}, {}, {}},
   };
   const Rows allNull(4, std::nullopt);
   for (const Case& c : cases) {
      SCOPED_TRACE("kind " + std::to_string(c.kind) + " mode " + std::to_string(c.mode) + " " + c.a.value_or("NULL"));
      // A case without rows takes the all-NULL block. Collated columns are packed as version 1, so
      // that the block's order matches the collation passed to the preparation.
      test::PackedBlock block = mustPack(c.rows ? *c.rows : allNull, c.kind, c.columnCollation, c.columnCollation ? 1 : 0);
      std::vector<std::string> keep;
      ScanRestriction r = restrictionOf(c.mode, c.a, c.b, c.collator, keep);
      PreparedState prepared(region);
      prepared.prepare(block.column(0), r, c.columnCollation);
      const ScanRestrictionState& state = prepared.state();
      EXPECT_EQ(state.opcode, c.opcode);
      // A block without matches must also have an empty range, not just the opcode.
      if (c.opcode == RestrictionOpcode::NoRows) {
         EXPECT_EQ(prepared.scan().rowEnd, 0u);
      }
      if (c.code1) {
         EXPECT_EQ(operandCode(state.operand1), *c.code1);
      }
      if (c.code2) {
         EXPECT_EQ(operandCode(state.operand2), *c.code2);
      }
      if (c.plain) {
         RuntimeString operand = operandString(state.operand1);
         // Compares bytes, so the operand has to be the constant as given: "C" stays "C" and is
         // not replaced by the block's "c".
         EXPECT_EQ(std::string(operand.data(), operand.length()), *c.plain);
      }
   }

   // Equal under a case-insensitive order: the codes of both "B" and "b".
   test::PackedBlock cased = mustPack({"a", "B", "b", "c"}, 1, ci, 1);
   std::vector<std::string> keep;
   for (const char* constant : {"b", "B"}) {
      ScanRestriction r = restrictionOf(ScanRestriction::Equal, std::string(constant), none, ci, keep);
      PreparedState prepared(region);
      prepared.prepare(cased.column(0), r, ci);
      EXPECT_EQ(prepared.state().opcode, RestrictionOpcode::ClosedRange + 4) << constant;
      EXPECT_EQ(operandCode(prepared.state().operand1), 1u);
      EXPECT_EQ(operandCode(prepared.state().operand2), 2u);
   }
}

// A block with one value needs no test per row: the comparison is made once during the preparation
// and becomes all rows or none. The column is in byte order throughout, so cases with a collation
// also check that the restriction's order wins. [C, C] holds "c" when case is ignored but not in
// bytes, where "c" sorts above "C".
TEST(StringRestrictionsTest, SingleValueBlocksAreDecidedOnTheirValue) {
   test::UnlimitedMemoryRegion region;
   const Collator* ci = caseInsensitive();
   struct Case {
      uint8_t mode;
      // For modes with one bound, b is an empty string that is still passed as a value, so the
      // preparation has to ignore it.
      std::string a, b;
      const Collator* collator;
      uint32_t opcode;
   };
   // The block's value is "c".
   const Case cases[] = {
      {5, "B", "", ci, RestrictionOpcode::AllRows},   {3, "B", "", ci, RestrictionOpcode::NoRows},
      {5, "B", "", nullptr, RestrictionOpcode::AllRows}, {3, "d", "", nullptr, RestrictionOpcode::AllRows},
      {7, "C", "C", ci, RestrictionOpcode::AllRows},  {7, "C", "C", nullptr, RestrictionOpcode::NoRows},
      {10, "b", "c", nullptr, RestrictionOpcode::NoRows}, {1, "C", "", ci, RestrictionOpcode::AllRows},
   };
   for (CompressionKind kind : {0u, 50u}) {
      test::PackedBlock block = mustPack(Rows(3, std::string("c")), kind);
      for (const Case& c : cases) {
         std::vector<std::string> keep;
         ScanRestriction r = restrictionOf(c.mode, c.a, c.b, c.collator, keep);
         PreparedState prepared(region);
         prepared.prepare(block.column(0), r, nullptr);
         EXPECT_EQ(prepared.state().opcode, c.opcode) << kind << " mode " << int(c.mode) << " " << c.a;
      }
   }
}

// Covers the modes that do not compare with constants, and mode numbers outside the defined ones.
TEST(StringRestrictionsTest, FunctionsAndJoinFiltersAndOtherModes) {
   test::UnlimitedMemoryRegion region;
   LambdaHolder raising;
   raising.entry = reinterpret_cast<const void*>(&raises);
   LambdaHolder longer;
   longer.entry = reinterpret_cast<const void*>(&longerThanThree);
   std::vector<std::string> keep;
   // A function that raises on a block's one value leaves the block to its rows, which raise where one reaches it.
   for (CompressionKind kind : {0u, 50u, 12u, 51u}) {
      test::PackedBlock block = mustPack(kind == 12 || kind == 51 ? Rows(3, std::nullopt) : Rows(3, long1), kind);
      ScanRestriction r = restrictionOf(ScanRestriction::Lambda, std::nullopt, std::nullopt, nullptr, keep);
      r.predicate = &raising;
      PreparedState prepared(region);
      prepared.prepare(block.column(0), r, nullptr);
      // The exception must not escape the preparation: the block keeps its full range of three
      // rows and the function is called again by the scan, if a row gets that far.
      EXPECT_EQ(prepared.state().opcode, RestrictionOpcode::FunctionFilter) << kind;
      EXPECT_EQ(prepared.scan().rowEnd, 3u) << kind;
   }
   // Dictionary kinds get an entry byte map for either filter; mode 11 and 12 leave the operands alone.
   test::PackedBlock dictionary = mustPack({"abc", "b", long1}, 4);
   test::PackedBlock plain = mustPack({"abc", "b", long1}, 11);
   for (uint8_t mode : {uint8_t{ScanRestriction::Lambda}, uint8_t{ScanRestriction::HashProbe}}) {
      // For the probe mode, value1 and value2 stay zero and name no table. Preparing a block with
      // several values therefore has to leave the table alone.
      ScanRestriction r = restrictionOf(mode, std::nullopt, std::nullopt, nullptr, keep);
      r.predicate = &longer;
      PreparedState prepared(region);
      // A marker in the operand; its last byte is checked after the preparation to show that these
      // modes write no operand.
      std::memset(prepared.state().operand1, 7, 16);
      prepared.prepare(dictionary.column(0), r, nullptr);
      const uint32_t opcode = mode == ScanRestriction::Lambda ? RestrictionOpcode::FunctionFilter : RestrictionOpcode::JoinKeyFilter;
      EXPECT_EQ(prepared.state().opcode, opcode);
      EXPECT_EQ(prepared.state().entryByteMapCapacity, 3u + datablock::entryByteMapSlack);
      EXPECT_EQ(prepared.state().operand1[15], 7);
      PreparedState rows(region);
      rows.prepare(plain.column(0), r, nullptr);
      EXPECT_EQ(rows.state().opcode, opcode);
      // Without a dictionary there are no entries to keep verdicts for, so no map is allocated.
      EXPECT_EQ(rows.state().entryByteMap, nullptr);
   }
   struct Other {
      uint8_t mode;
      uint32_t opcode;
   };
   // Modes 0 and 14 select nothing, while 13 keeps all rows; an unknown mode must not end up as a
   // comparison.
   for (Other other : {Other{0, RestrictionOpcode::NoRows}, Other{13, RestrictionOpcode::AllRows}, Other{14, RestrictionOpcode::NoRows}}) {
      ScanRestriction r = restrictionOf(other.mode, std::string("b"), std::nullopt, nullptr, keep);
      PreparedState prepared(region);
      prepared.prepare(plain.column(0), r, nullptr);
      EXPECT_EQ(prepared.state().opcode, other.opcode) << int(other.mode);
   }
}

// Passes the type to the preparation explicitly, while the block is packed as text in each case.
// Where byte order says nothing about the type's order, block bounds must not decide a range:
// "greater than zz" keeps its comparison for the integer type but selects nothing for Bytea, whose
// order is that of its bytes.
TEST(StringRestrictionsTest, TypesNotOrderedByTheirBytesCompareTheRows) {
   test::UnlimitedMemoryRegion region;
   const Type integers(static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::Integer) | 1), true);
   const Type doubles(static_cast<TypeTag>(static_cast<uint8_t>(TypeTag::Double) | 1), true);
   const Type record(TypeTag::Struct, true);
   const Type bytes(TypeTag::Bytea, true);
   struct Case {
      const Type* type;
      CompressionKind kind;
      uint8_t mode;
      std::optional<std::string> a, b;
      uint32_t opcode;
      // Whether the preparation could rule out the block. A missing integer constant does so
      // through equality, since the bytes decide that; for doubles the equality stays open. NULL
      // constants and all-NULL blocks rule it out for any of the types used.
      bool narrowed;
   };
   // The block holds "b", "c", "d" as bytes; "zz" lies above them and "a" below.
   const Case cases[] = {
      {&integers, 1, 5, "zz", {}, RestrictionOpcode::Greater, false},
      {&integers, 39, 9, "a", "b", RestrictionOpcode::RightOpenRange, false},
      {&record, 1, 3, "a", {}, RestrictionOpcode::Less, false},
      {&integers, 1, 1, "zz", {}, RestrictionOpcode::NoRows, true},
      {&doubles, 1, 1, "zz", {}, RestrictionOpcode::Equal, false},
      {&doubles, 1, 2, std::nullopt, {}, RestrictionOpcode::NoRows, true},
      {&doubles, 12, 1, "b", {}, RestrictionOpcode::NoRows, true},
      {&record, 51, 6, "b", {}, RestrictionOpcode::NoRows, true},
      {&integers, 1, 7, "b", std::nullopt, RestrictionOpcode::NoRows, true},
      {&bytes, 1, 5, "zz", {}, RestrictionOpcode::NoRows, true},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE("kind " + std::to_string(c.kind) + " mode " + std::to_string(c.mode) + " " + c.a.value_or("NULL"));
      test::PackedBlock block = mustPack(c.kind == 12 || c.kind == 51 ? Rows(3, std::nullopt) : Rows{"b", "c", "d"}, c.kind);
      const DataBlock::ColumnView column = block.column(0);
      std::vector<std::string> keep;
      ScanRestriction r = restrictionOf(c.mode, c.a, c.b, nullptr, keep);
      PreparedState prepared(region);
      prepared.scan().rowBegin = 0;
      prepared.scan().rowEnd = column.tupleCount;
      RestrictionContext context{&column, &prepared.scan(), &r, &prepared.state(), nullptr, nullptr};
      datablock::prepareVariableSizeRestriction(context, region, *c.type);
      EXPECT_EQ(prepared.state().opcode, c.opcode);
      // The block has three rows, so an undecided restriction leaves 3.
      EXPECT_EQ(prepared.scan().rowEnd, c.narrowed ? 0u : 3u);
      if (!c.narrowed) {
         // Without a decision the constant must arrive unchanged, byte for byte, for the
         // comparison of the rows.
         EXPECT_EQ(std::memcmp(prepared.state().operand1, r.value1, 16), 0);
      }
   }
}

// Builds a real join table and probes it with a block's single value, once for the block. A hit
// keeps all rows, a miss none.
TEST(StringRestrictionsTest, JoinFiltersOnSingleValueBlocksProbeTheTable) {
   test::UnlimitedMemoryRegion region;
   test::FakeGlobalInfrastructure globals{2, 2};
   test::FakeSession session{globals};
   TransactionBase transaction{&session};
   test::SmallQueryResources resources{transaction};
   const Type keyType(TypeTag::Varchar, true);
   // The keys as a join's build stores a nullable string key: the NULL flag, then the string, whose long bytes
   // follow in the entry at the offset its second word holds.
   auto build = [&](HashTable& table, const std::vector<std::string>& keys) {
      table.reset();
      // Hashes with the same key type that the restriction later passes, so that build and probe
      // agree on the hash.
      HashTableKeyProbe hasher(table, &keyType, nullptr);
      for (const std::string& key : keys) {
         // One byte for the NULL flag and 16 for the string. The zero in the flag marks the key as
         // present.
         std::vector<uint8_t> payload(17);
         RuntimeString s = stringOf(key);
         // Must come before the offset is written below: the hash reads the characters through the
         // string, which afterwards no longer points at them.
         const uint64_t hash = hasher.hashKey(s);
         if (!s.isInline()) {
            // The bytes are appended right after the fixed part, so the offset is the size before
            // the insert: 17 for long1, giving an entry of 35 bytes.
            s.words[1] = payload.size();
            payload.insert(payload.end(), key.begin(), key.end());
         }
         std::memcpy(payload.data() + 1, &s, 16);
         std::memcpy(table.storeInputTupleLazy(hash, static_cast<uint32_t>(payload.size()), 0), payload.data(), payload.size());
      }
      // Links the stored entries into the table, so it has to follow the last insert and precede
      // the first probe.
      table.buildLazy();
   };
   struct Case {
      CompressionKind kind;
      std::vector<std::string> keys;
      uint32_t opcode;
   };
   // long2 differs from the block's long1 in the last byte alone, so the probe has to compare the
   // full out-of-line strings to miss.
   const Case cases[] = {
      {0, {"b", long1}, RestrictionOpcode::AllRows},  {0, {"b", long2}, RestrictionOpcode::NoRows},
      {50, {long1}, RestrictionOpcode::AllRows},      {50, {"b"}, RestrictionOpcode::NoRows},
   };
   for (const Case& c : cases) {
      HashTable table(resources, 0);
      build(table, c.keys);
      test::PackedBlock block = mustPack(Rows(3, long1), c.kind);
      std::vector<std::string> keep;
      ScanRestriction r = restrictionOf(ScanRestriction::HashProbe, std::nullopt, std::nullopt, nullptr, keep);
      const HashTable* probed = &table;
      const Type* key = &keyType;
      // In this mode the constants carry pointers, the table in value1 and the key type in value2.
      // Both have to stay alive through the preparation.
      std::memcpy(r.value1, &probed, sizeof probed);
      std::memcpy(r.value2, &key, sizeof key);
      PreparedState prepared(region);
      prepared.prepare(block.column(0), r, nullptr);
      EXPECT_EQ(prepared.state().opcode, c.opcode) << c.kind;
      EXPECT_EQ(prepared.scan().rowEnd, c.opcode == RestrictionOpcode::NoRows ? 0u : 3u) << c.kind;
   }
}

}
}
