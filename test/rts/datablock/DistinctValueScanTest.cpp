// Tests of the distinct-value path of compressed blocks: the code range folded from prepared restrictions, the gate,
// and for a column of every value type packed by every compression kind the packer offers for it, the values the
// path hands on for the whole block and for parts of it, against the distinct values of the decoded rows that pass
// the restrictions one by one.
#include "rts/datablock/DataBlock.hpp"
#include "rts/datablock/DistinctValueScan.hpp"
#include "rts/datablock/ScanRestrictionState.hpp"
#include "rts/runtime/kernel/PartitionScanKernels.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "test/infra/util/UnlimitedMemoryRegion.hpp"
#include "test/rts/datablock/DataBlockTestSupport.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace norda {
namespace {

using K = ScanRestriction;
// Every column built here has this many rows. expectedValues sizes its buffers by it and decodes
// that many rows, so a column of another length would need changes there too.
constexpr uint32_t rowCount = 3000;

// Builds the prepared form of one restriction by hand, so that the folding can be tested without a
// block. The operands fill the first four bytes of each operand field and the rest stays zero;
// tests with one operand leave e at 0.
ScanRestrictionState codeTest(uint32_t opcode, uint32_t d, uint32_t e = 0) {
   ScanRestrictionState state{};
   state.opcode = opcode;
   std::memcpy(state.operand1, &d, 4);
   std::memcpy(state.operand2, &e, 4);
   return state;
}

// Feeds hand-made states to computeCodeRange and compares the folded bounds. Both bounds are
// inclusive: the open range 3 to 9 becomes 4 to 8, and Equal 7 becomes 7 to 7.
TEST(DistinctValueScanTest, CodeRangesFoldInSixtyFourBits) {
   // L is added to an opcode to get its form that compares codes, as opposed to the PlainValues
   // form, which leaves the range open and asks for a value check. all is the largest 32-bit
   // operand.
   constexpr uint32_t L = Codes16Bit, all = 0xFFFFFFFFu;
   // The upper bound while nothing limits the codes from above. It is 64 bits wide so that a bound
   // one past the largest 32-bit code still has a place below it.
   constexpr uint64_t none = ~uint64_t{0};
   struct Case {
      const char* name;
      std::vector<ScanRestrictionState> states;
      bool empty, needsValueCheck;
      uint64_t low, high;
   };
   // The edges matter most here. Less than 0 has no inclusive upper bound, as 0 - 1 would wrap, so
   // it must set empty. Greater than 0xFFFFFFFF gives a low of 0x100000000, which no 32-bit code
   // reaches, without setting empty. LessEqual 2 with GreaterEqual 5 crosses the bounds, low 5
   // above high 2, and must set empty as well.
   const Case cases[] = {
      {"nothing", {}, false, false, 0, none},
      {"equal", {codeTest(RestrictionOpcode::Equal + L, 7)}, false, false, 7, 7},
      {"code < 0 selects nothing", {codeTest(RestrictionOpcode::Less + L, 0)}, true, false, 0, none},
      {"code > all ones does not wrap", {codeTest(RestrictionOpcode::Greater + L, all)}, false, false, uint64_t{all} + 1, none},
      {"closed range", {codeTest(RestrictionOpcode::ClosedRange + L, 3, 9)}, false, false, 3, 9},
      {"open range", {codeTest(RestrictionOpcode::OpenRange + L, 3, 9)}, false, false, 4, 8},
      {"right-open range to 0", {codeTest(RestrictionOpcode::RightOpenRange + L, 0, 0)}, true, false, 0, none},
      {"disjoint", {codeTest(RestrictionOpcode::LessEqual + L, 2), codeTest(RestrictionOpcode::GreaterEqual + L, 5)}, true, false, 5, 2},
      {"value comparison", {codeTest(RestrictionOpcode::Less + PlainValues, 4)}, false, true, 0, none},
      {"whole-block verdicts", {codeTest(RestrictionOpcode::AllRows, 4), codeTest(RestrictionOpcode::NotNull, 4)}, false, false, 0, none},
      {"probe and function", {codeTest(RestrictionOpcode::JoinKeyFilter, 0), codeTest(RestrictionOpcode::FunctionFilter, 0)}, false, true, 0,
       none},
   };
   for (const Case& c : cases) {
      const CodeRange range = computeCodeRange(c.states.data(), static_cast<uint32_t>(c.states.size()));
      EXPECT_EQ(range.empty, c.empty) << c.name;
      EXPECT_EQ(range.needsValueCheck, c.needsValueCheck) << c.name;
      // The bounds of an empty range are left unchecked, so the low and high that the table gives
      // for such cases are not a promise of computeCodeRange.
      if (!c.empty) {
         EXPECT_EQ(range.low, c.low) << c.name;
         EXPECT_EQ(range.high, c.high) << c.name;
      }
   }
}

// A column in its storage type T: the rows and the constants its restrictions compare with.
struct ColumnCase {
   const char* name;
   test::TestColumn column;
   // Two constants in the column's value form, the first below the second.
   std::vector<uint8_t> low, high;
   // Null except for the text column. It goes into each restriction made for the column.
   const Collator* collator = nullptr;
};

// Widens a constant to the 16 bytes that restrictionSets copies from it whatever the type. T must
// be trivially copyable and no larger than 16 bytes.
template <class T>
std::vector<uint8_t> bytesOf(const T& value) {
   // The vector starts zeroed, so the bytes after a narrower value are 0 and not stray memory.
   std::vector<uint8_t> bytes(16);
   std::memcpy(bytes.data(), &value, sizeof(T));
   return bytes;
}

// Calls row once for each index from 0 to rowCount - 1, where nullopt stands for NULL. T has to be
// the storage type that belongs to the given type, since the column and both constants are laid
// out with it.
template <class T>
ColumnCase fixedCase(const char* name, Type type, std::function<std::optional<T>(uint32_t)> row, T low, T high) {
   std::vector<std::optional<T>> rows;
   for (uint32_t i = 0; i < rowCount; ++i) rows.push_back(row(i));
   return {name, test::makeColumn<T>(type, rows), bytesOf(low), bytesOf(high)};
}

// Puts a 128-bit value together with the low half in the first eight bytes and the high half in
// the last eight.
data128_t wide(uint64_t high, uint64_t low) {
   data128_t value;
   std::memcpy(reinterpret_cast<uint8_t*>(&value), &low, 8);
   std::memcpy(reinterpret_cast<uint8_t*>(&value) + 8, &high, 8);
   return value;
}

const Collator* caseInsensitive() { return StringRuntime::getCollationInfo("en_CI"); }

// Most columns repeat a short cycle of values, so that there are far fewer distinct values than
// rows. Where possible the two constants are values of the column, which makes open and closed
// bounds give different results.
std::vector<ColumnCase> columnCases() {
   std::vector<ColumnCase> cases;
   // Row 0 is NULL for any n. The divisors used below share no factor with the cycles of the
   // values, so the NULLs fall on different values in turn and do not wipe out one of them.
   auto nullEvery = [](uint32_t i, uint32_t n) { return i % n == 0; };
   cases.push_back(fixedCase<uint8_t>("bool", Type(TypeTag::Bool, true), [&](uint32_t i) {
      return nullEvery(i, 7) ? std::nullopt : std::optional<uint8_t>(i % 3 == 0);
   }, 0, 1));
   // Twelve values from -4000 to 3700 in steps of 700. The constants are two of them: -2600 at i %
   // 12 = 2 and 3000 at i % 12 = 10.
   cases.push_back(fixedCase<int16_t>("smallint", Type(TypeTag::SmallInt, true), [&](uint32_t i) {
      return nullEvery(i, 11) ? std::nullopt : std::optional<int16_t>(static_cast<int16_t>(i % 12 * 700 - 4000));
   }, -2600, 3000));
   // The values run from -100 to 99, so the constants -10 and 50 lie inside the range and both
   // occur.
   cases.push_back(fixedCase<int32_t>("integer of a small range", Type(TypeTag::Integer, true), [&](uint32_t i) {
      return nullEvery(i, 13) ? std::nullopt : std::optional<int32_t>(static_cast<int32_t>(i % 200) - 100);
   }, -10, 50));
   cases.push_back(fixedCase<int32_t>("integer of a wide range", Type(TypeTag::Integer, false), [&](uint32_t i) {
      return std::optional<int32_t>(static_cast<int32_t>(i % 30) * 100000000 - 1500000000);
   }, -200000000, 900000000));
   // The constants 0 and 100 enclose the single value 42, so a restriction on them takes either
   // all the non-NULL rows or none.
   cases.push_back(fixedCase<int32_t>("integer of one value", Type(TypeTag::Integer, true), [&](uint32_t) { return std::optional<int32_t>(42); },
                                      0, 100));
   // Without any value, a block has only NULL to hand on, and only where the restrictions let NULL
   // pass.
   cases.push_back(fixedCase<int32_t>("integer all NULL", Type(TypeTag::Integer, true), [&](uint32_t) { return std::optional<int32_t>(); }, 0,
                                      100));
   // Odd rows hold 0xFFFFFFF0 to 0xFFFFFFF8 and even rows 8000 to 8048. The first group has the
   // top bit set, so code that took the storage for signed would sort it below the second and get
   // the ranges wrong.
   cases.push_back(fixedCase<uint32_t>("date", Type(TypeTag::Date, true), [&](uint32_t i) {
      return nullEvery(i, 17) ? std::nullopt : std::optional<uint32_t>(i % 2 ? 0xFFFFFFF0u + i % 9 : 8000 + i % 50);
   }, 8010, 0xFFFFFFF4u));
   // The shift binds tighter than the or, and the largest addend, 59000000, stays far below bit
   // 62, so the or acts as an addition. The values are large but lie close together.
   cases.push_back(fixedCase<uint64_t>("timestamp", Type(TypeTag::Timestamp, true), [&](uint32_t i) {
      return nullEvery(i, 19) ? std::nullopt : std::optional<uint64_t>(uint64_t{1} << 62 | (i % 60) * 1000000);
   }, uint64_t{1} << 62 | 5000000, uint64_t{1} << 62 | 40000000));
   // Multiples of 1000000000007 from -35 to 34 times, too far apart for 32-bit differences. The
   // constants are the multiples by -5 and by 20, and both occur.
   cases.push_back(fixedCase<int64_t>("bigint", Type(TypeTag::BigInt, true), [&](uint32_t i) {
      return nullEvery(i, 23) ? std::nullopt : std::optional<int64_t>((static_cast<int64_t>(i % 70) - 35) * 1000000000007);
   }, -5000000000035, 20000000000140));
   const double nan = std::numeric_limits<double>::quiet_NaN();
   // Quarters, zeros and infinity convert to float and back without loss. Since keyOf goes by
   // bytes, -0.0 and 0.0 count as two values. Neither constant occurs: -1.0 would need i % 40 =
   // 12, which case 2 turns into infinity, and 3.5 would need 30, which case 0 makes NULL. Equal
   // therefore selects nothing here.
   cases.push_back(fixedCase<double>("double of float values", Type(TypeTag::Double, true), [&](uint32_t i) {
      switch (i % 10) {
         case 0: return std::optional<double>();
         case 1: return std::optional<double>(-0.0);
         case 2: return std::optional<double>(std::numeric_limits<double>::infinity());
         case 3: return std::optional<double>(0.0);
         default: return std::optional<double>(static_cast<double>(i % 40) * 0.25 - 4);
      }
   }, -1.0, 3.5));
   // Multiples of 0.1 lose bits as floats, unlike the quarters above. NaN is a value of the column
   // and also the upper constant, so the range restrictions depend on how the comparison orders
   // NaN. All NaNs are copies of one constant and so give one key.
   cases.push_back(fixedCase<double>("double of double values", Type(TypeTag::Double, false), [&](uint32_t i) {
      return std::optional<double>(i % 5 == 1 ? nan : static_cast<double>(i % 60) * 0.1 - 2);
   }, 0.1, nan));
   // The high half is small in even rows and close to the maximum in odd ones, and rows with the
   // same high half differ in the low half, i % 3. Both halves are therefore needed to tell the
   // values apart.
   cases.push_back(fixedCase<data128_t>("uuid", Type(TypeTag::UUID, true), [&](uint32_t i) {
      return nullEvery(i, 29) ? std::nullopt : std::optional<data128_t>(wide(i % 2 ? ~uint64_t{0} - i % 5 : i % 40, i % 3));
   }, wide(10, 0), wide(~uint64_t{0} - 2, 1)));
   std::vector<std::optional<std::string>> strings;
   // Several words differ only in case, and the suffix added below gives 24 strings, some short
   // and some over twenty bytes. The suffix also means that the empty word becomes "0", "1" or
   // "2". Spellings that the collation may treat as equal remain separate keys, because keyOf goes
   // by bytes.
   const std::vector<std::string> words = {"", "ab", "Ab", "apple", "APPLE", "a string of many bytes", "A STRING OF MANY BYTES", "zebra"};
   for (uint32_t i = 0; i < rowCount; ++i)
      strings.push_back(i % 31 == 0 ? std::nullopt : std::optional<std::string>(words[i % words.size()] + std::to_string(i % 3)));
   // Static because the case that is returned keeps only the 16 bytes of each string view. Text a
   // view refers to has to outlive this function.
   static const std::string low = "apple1", high = "b";
   ColumnCase text{"text", test::makeStringColumn(Type(TypeTag::Varchar, true), strings), {}, {}, caseInsensitive()};
   text.low = bytesOf(RuntimeString::view(low.data(), static_cast<uint32_t>(low.size())));
   text.high = bytesOf(RuntimeString::view(high.data(), static_cast<uint32_t>(high.size())));
   cases.push_back(text);
   return cases;
}

// The restrictions each column is tested with, on column 0.
std::vector<std::vector<ScanRestriction>> restrictionSets(const ColumnCase& c) {
   // Zeroing first leaves the attribute at 0, the tested column, and the fields not set below
   // empty. Both constants are filled in for every kind; the one-sided comparisons work with
   // value1, the lower one.
   auto make = [&](uint8_t kind, bool isNull = false) {
      ScanRestriction r;
      std::memset(static_cast<void*>(&r), 0, sizeof r);
      r.kind = kind;
      r.value1IsNull = isNull;
      std::memcpy(r.value1, c.low.data(), 16);
      std::memcpy(r.value2, c.high.data(), 16);
      r.collator = c.collator;
      return r;
   };
   // The pair Greater and LessEqual compares with the same constant, so no value passes both
   // although each alone may select rows; the contradiction shows only when the two are combined.
   // BetweenClosed with Equal narrows a range down to the lower constant. EqualOrIsNull is the one
   // set made with a NULL constant.
   return {{},
           {make(K::EqualOrIsNull, true)},
           {make(K::Equal)},
           {make(K::Less)},
           {make(K::GreaterEqual)},
           {make(K::BetweenRightOpen)},
           {make(K::Greater), make(K::LessEqual)},
           {make(K::BetweenClosed), make(K::Equal)}};
}

// A value as the key of a set: its bytes (a string's own), or none for NULL.
using Key = std::optional<std::string>;
Key keyOf(BasicType basic, const uint8_t* value, uint8_t isNull) {
   // The value bytes are not looked at for a NULL, so whatever a decoder leaves there cannot make
   // two NULLs differ.
   if (isNull) return std::nullopt;
   if (basic == BasicType::Varlen) {
      // The slot is copied out since the byte buffer promises no alignment. The key takes the text
      // itself, because two slots with equal text may refer to different places.
      RuntimeString s;
      std::memcpy(&s, value, sizeof s);
      return std::string(s.data(), s.length());
   }
   // The length is passed explicitly, as the bytes of a fixed-width value may contain zeros.
   return std::string(reinterpret_cast<const char*>(value), datablock::dispatchStorageType(basic, []<class T>(datablock::StorageTag<T>) {
                         return sizeof(T);
                      }));
}

// The distance in bytes between two values of the type in an output buffer, where values lie
// without gaps.
uint32_t widthOf(BasicType basic) {
   return datablock::dispatchStorageType(basic, []<class T>(datablock::StorageTag<T>) { return static_cast<uint32_t>(sizeof(T)); });
}

// The distinct values of the rows [first, end) that pass every restriction, each tested alone on its decoded value.
std::set<Key> expectedValues(const test::PackedBlock& block, const Type& type, const std::vector<ScanRestriction>& restrictions,
                             uint32_t first, uint32_t end) {
   // The block is decoded whole even when only a part is asked for, so that a row number is
   // directly the index into both buffers. Sixteen bytes per row is enough for the widest storage
   // type; narrower values use just the front.
   std::vector<uint8_t> values(uint64_t{rowCount} * 16), nulls(rowCount);
   uint8_t* outputs[] = {values.data()};
   // Each row has one null byte, and the column's NULL flag is bit 0 of it, which the loop below
   // reads with & 1.
   const uint32_t range[2] = {0, rowCount}, nullBits[] = {0}, columns[] = {0};
   DataBlock::uncompressRange(block.handle, range, outputs, 0, nulls.data(), nullBits, 1, &type, columns, 1);
   const BasicType basic = type.getBasicType();
   const uint32_t width = widthOf(basic);
   std::set<Key> expected;
   for (uint32_t row = first; row < end; ++row) {
      const uint8_t* value = values.data() + uint64_t{row} * width;
      const bool isNull = nulls[row] & 1;
      bool passes = true;
      // NULL rows take the kernel for NULLs and others the one for values. With no restrictions
      // the row passes, and after the first failure the remaining ones are not evaluated.
      for (const ScanRestriction& r : restrictions)
         passes = passes && (isNull ? PartitionScanKernels::matchesNull(r, nullptr, nullptr) : PartitionScanKernels::matches(r, type, value, nullptr, nullptr));
      if (passes) expected.insert(keyOf(basic, value, isNull));
   }
   return expected;
}

// Storage for a RestrictionScanState, whose size depends on the number of restrictions. The 64-bit
// words give it alignment and start it zeroed. The reference from get points into the vector, so
// this object has to outlive the DistinctScanRestrictions that hold its address.
struct Prepared {
   std::vector<uint64_t> words;
   explicit Prepared(uint32_t count) : words(RestrictionScanState::bytes(count) / 8) {}
   RestrictionScanState& get() { return *reinterpret_cast<RestrictionScanState*>(words.data()); }
};

// Every value the path hands on for the rows [first, end), a few at a time; the number of values it wrote.
uint32_t scanned(const test::PackedBlock& block, const Type& type, const DistinctScanRestrictions& restrictions, uint32_t first, uint32_t end,
                 uint32_t capacity, std::multiset<Key>& values) {
   const BasicType basic = type.getBasicType();
   const uint32_t width = widthOf(basic);
   // The null bytes start as 0xAB so that the checks below notice a path that sets the NULL bit
   // but fails to clear the other bits of a row.
   std::vector<uint8_t> output(uint64_t{capacity} * 16), nullBytes(capacity * 2, 0xAB);
   DistinctScanRange range{first, end, 0};
   uint32_t written = 0;
   // Each call hands on at least one value or finishes; the bound keeps a fault from looping.
   for (uint32_t call = 0; call <= rowCount; ++call) {
      // Two null bytes per row with the flag at bit 9, which is bit 1 of the second byte. The
      // first byte must then come out as 0 and the second as 0 or 2.
      const DistinctScanOutput out{output.data(), nullBytes.data(), 9, 2};
      // Odd calls pretend that one value is already in the output, so the path has to append at
      // index 1 and has one place less. With a capacity of 3 the calls yield up to 3, 2, 3, 2
      // values and so on. The capacity must be at least 2, or odd calls would have no room.
      const uint32_t produced = call % 2;
      const DistinctScanProgress progress = scanDistinctValues(block.handle, range, restrictions, type, 0, out, produced, capacity);
      for (uint32_t i = produced; i < produced + progress.produced; ++i) {
         const uint8_t isNull = nullBytes[i * 2 + 1] >> 1 & 1;
         EXPECT_EQ(nullBytes[i * 2], 0);
         EXPECT_EQ(nullBytes[i * 2 + 1] & ~2, 0);
         // Taken over before the next call writes over the buffer. The multiset keeps repeats,
         // though the callers compare it as a set and judge repeats by the returned count.
         values.insert(keyOf(basic, output.data() + uint64_t{i} * width, isNull));
      }
      written += progress.produced;
      if (progress.done) return written;
      // A call may stop early only because the output is full; an unfinished call with room left
      // is an error.
      EXPECT_EQ(progress.produced, capacity - produced);
      // The position is either a dictionary entry or a row, and atEntry tells which. Each goes
      // back into its own field, so that the next call resumes where this one stopped; mixing them
      // up would skip values or repeat them.
      if (progress.atEntry)
         range.entry = progress.position;
      else
         range.rowBegin = progress.position;
   }
   ADD_FAILURE() << "the scan did not finish";
   return written;
}

// The kinds the packer offers for the column.
std::vector<CompressionKind> offeredKinds(const test::TestColumn& column) {
   // Packs the column once with a chooser that records the candidates. It still returns the
   // cheapest, so the packing runs as usual, and the block itself is dropped.
   std::vector<CompressionKind> kinds;
   test::packColumns({column}, true, rowCount, DataBlock::TupleOrder::Keep, 1, 0,
                     [&](const DataBlock::CompressorBase* const* candidates, const uint64_t* costs, uint32_t count) {
                        for (uint32_t j = 0; j < count; ++j) kinds.push_back(candidates[j]->getKind());
                        return DataBlock::chooseCheapestCompressor(candidates, costs, count);
                     });
   return kinds;
}

// For each column, kind and restriction set, the block is packed with that kind, the restrictions
// are prepared, the gate is asked, and what scanned collects is compared with expectedValues on
// the same block.
TEST(DistinctValueScanTest, EveryLayoutHandsOnTheDistinctValuesOfItsRowsThatPass) {
   test::UnlimitedMemoryRegion region;
   for (const ColumnCase& c : columnCases()) {
      const Type& type = c.column.type;
      const std::vector<CompressionKind> kinds = offeredKinds(c.column);
      ASSERT_FALSE(kinds.empty()) << c.name;
      // Guards against a test that passes without testing: kinds the gate turns away are skipped,
      // so at least one kind per column has to reach the scan.
      bool anyDistinct = false;
      for (CompressionKind kind : kinds) {
         const test::PackedBlock block = test::packColumns({c.column}, true, rowCount, DataBlock::TupleOrder::Keep, 1, 0,
            [kind](const DataBlock::CompressorBase* const* candidates, const uint64_t*, uint32_t count) {
               for (uint32_t j = 0; j < count; ++j)
                  if (candidates[j]->getKind() == kind) return j;
               // Reached only if the kind is not offered. Candidate 0 is then packed, and the
               // check of the kind after this call reports the mismatch.
               return 0u;
            });
         ASSERT_EQ(block.column(0).kind, kind) << c.name;
         const DataBlock::CompressorBase* compressor = CompressorRegistry::instance().getCompressor(kind, type.getBasicType());
         const Collator* collators[] = {c.column.collator};
         for (const std::vector<ScanRestriction>& restrictions : restrictionSets(c)) {
            SCOPED_TRACE(testing::Message() << c.name << ", kind " << kind << ", " << restrictions.size() << " restrictions, first kind "
                                            << (restrictions.empty() ? -1 : restrictions[0].kind));
            const auto count = static_cast<uint32_t>(restrictions.size());
            // Declared anew for each set, because its size follows the number of restrictions. It
            // has to be filled by scanRestrictions before the gate or the scan reads it through
            // scan.
            Prepared prepared(count);
            DataBlock::scanRestrictions(block.handle, region, &type, collators, restrictions.data(), count, prepared.get(), {}, {});
            const DistinctScanRestrictions scan{restrictions.data(), &prepared.get(), count, nullptr};
            uint32_t loads = 0;
            // The callback stands in for loading a column and counts its calls. The gate may ask
            // for column 0 alone, and exactly once if rows remain, even when it then refuses
            // because of the compression kind.
            const bool gate = canScanDistinctValues(block.handle, scan, type, 0, [&](uint32_t column) {
               EXPECT_EQ(column, 0u);
               ++loads;
            });
            // Preparation alone has ruled out all rows. The gate must then refuse, and the decoded
            // rows have to agree that none passes, so that a wrongly emptied block does not go
            // unnoticed.
            if (prepared.get().rowBegin >= prepared.get().rowEnd) {
               EXPECT_FALSE(gate);
               EXPECT_TRUE(expectedValues(block, type, restrictions, 0, rowCount).empty());
               continue;
            }
            // Once rows remain, these single-column restrictions must not influence the gate; the
            // compressor alone decides.
            EXPECT_EQ(gate, compressor->supportsDistinctScan());
            EXPECT_EQ(loads, 1u);
            if (!gate) continue;
            anyDistinct = true;
            // The whole block, in batches of three values and of plenty; a dictionary walk never repeats a value.
            const std::set<Key> expected = expectedValues(block, type, restrictions, 0, rowCount);
            for (uint32_t capacity : {3u, 4096u}) {
               std::multiset<Key> values;
               const uint32_t written = scanned(block, type, scan, 0, rowCount, capacity, values);
               EXPECT_EQ(std::set<Key>(values.begin(), values.end()), expected) << capacity;
               // Blocks of the truncation scheme may hand on a value more than once, so for them
               // just the set is compared. For the others the number written has to equal the
               // number of distinct values, also across resumed calls.
               if (compressor->getScheme() != static_cast<int>(CompressionScheme::Truncation)) {
                  EXPECT_EQ(written, expected.size()) << capacity;
               }
            }
            // Two parts of the block, as two morsels see it: each hands on the values of its own rows.
            for (auto [first, end] : {std::pair{0u, 1234u}, std::pair{1234u, rowCount}}) {
               // The dictionary belongs to the whole block, so a part must not hand on entries
               // that occur only in the other part. The count is not compared here.
               std::multiset<Key> values;
               scanned(block, type, scan, first, end, 5, values);
               EXPECT_EQ(std::set<Key>(values.begin(), values.end()), expectedValues(block, type, restrictions, first, end)) << first;
            }
         }
      }
      EXPECT_TRUE(anyDistinct) << c.name;
   }
}


// Writes the constant as eight bytes. For a 32-bit column the first four count, which on a
// little-endian machine hold the same number if it fits, negative ones included.
ScanRestriction restrictionOn(uint32_t attribute, uint8_t kind, int64_t value) {
   ScanRestriction r;
   std::memset(static_cast<void*>(&r), 0, sizeof r);
   r.attribute = attribute;
   r.kind = kind;
   std::memcpy(r.value1, &value, sizeof value);
   return r;
}

// The gate: restrictions on another column may only hold for every row without narrowing the block's rows, a
// comparison of two columns and a restriction no row satisfies send the block down the row path, and so does a
// probe the scan took over on another column.
TEST(DistinctValueScanTest, TheGateLetsOnlyRestrictionsThatKeepTheValuesMeaning) {
   test::UnlimitedMemoryRegion region;
   std::vector<std::optional<int32_t>> numbers;
   std::vector<std::optional<int64_t>> keys;
   // The keys equal the row numbers, and the block keeps the order, so a restriction on the second
   // column selects a known run of rows: Less 100 the first 100 and GreaterEqual 2000 the last
   // 1,000. The numbers run from 0 to 19, so Equal 1000 finds nothing.
   for (uint32_t i = 0; i < rowCount; ++i) {
      numbers.push_back(static_cast<int32_t>(i % 20));
      keys.push_back(static_cast<int64_t>(i));
   }
   const std::vector<test::TestColumn> columns = {test::makeColumn<int32_t>(Type(TypeTag::Integer, false), numbers),
                                                  test::makeColumn<int64_t>(Type(TypeTag::BigInt, false), keys)};
   const test::PackedBlock block = test::packColumns(columns, true, rowCount, DataBlock::TupleOrder::Keep, 1);
   const Type types[] = {columns[0].type, columns[1].type};
   const Collator* collators[] = {nullptr, nullptr};
   struct Case {
      const char* name;
      std::vector<ScanRestriction> restrictions;
      bool probedOther;
      bool gate;
   };
   // The third and the last case have the same restriction, which holds for every row; the probe
   // flag alone turns the answer from true to false.
   const Case cases[] = {
      {"none", {}, false, true},
      {"on the column", {restrictionOn(0, K::Less, 5)}, false, true},
      {"another column, every row", {restrictionOn(1, K::GreaterEqual, -1)}, false, true},
      {"another column, part of the rows", {restrictionOn(1, K::Less, 100)}, false, false},
      {"the column, then another column's rows", {restrictionOn(0, K::Less, 5), restrictionOn(1, K::GreaterEqual, 2000)}, false, false},
      {"no row", {restrictionOn(0, K::Equal, 1000)}, false, false},
      {"two columns compared", {restrictionOn(0, K::ColumnComparison, 1)}, false, false},
      {"another column's probe taken over", {restrictionOn(1, K::GreaterEqual, -1)}, true, false},
   };
   for (const Case& c : cases) {
      const auto count = static_cast<uint32_t>(c.restrictions.size());
      Prepared prepared(count);
      DataBlock::scanRestrictions(block.handle, region, types, collators, c.restrictions.data(), count, prepared.get(), {}, {});
      // One flag per restriction, all with the same setting. Bytes are used because
      // std::vector<bool> packs its elements and has no array of bool to point to.
      const std::vector<uint8_t> probed(count, c.probedOther);
      const DistinctScanRestrictions scan{c.restrictions.data(), &prepared.get(), count, reinterpret_cast<const bool*>(probed.data())};
      EXPECT_EQ(canScanDistinctValues(block.handle, scan, types[0], 0, {}), c.gate) << c.name;
   }
}

// The function filter of the raising test: 1,000 and NULL raise with states of their own, odd values fail, even
// ones pass.
bool raisingFilter(void*, void*, bool isNull, const void* value, const void*) {
   // Has to come before the value is read, as a NULL row has no meaningful value.
   if (isNull) throw RuntimeException(makeSqlstate("22004"), LocalizedString("test", "a NULL"));
   int32_t v;
   std::memcpy(&v, value, sizeof v);
   if (v == 1000) throw RuntimeException(makeSqlstate("22012"), LocalizedString("test", "division by zero"));
   return v % 2 == 0;
}

// A restriction that raises on some values raises for the first row whose value raises, as a scan of the rows one
// by one does, although a dictionary holds the raising values in another order: the NULLs, whose code comes first,
// lie only after the first row of 1,000 and before the second. Rows that the filter drops come before that row and after it, the whole
// block and a part of it are asked for, a few values at a time and plenty, and a code comparison before the filter
// leaves the order alone. Without a raising row among the rows asked for, their values come out.
TEST(DistinctValueScanTest, ARaisingRestrictionRaisesForTheFirstRowThatRaises) {
   test::UnlimitedMemoryRegion region;
   const Type type(TypeTag::Integer, true);
   std::vector<std::optional<int32_t>> rows;
   // Row 1500 is the first to hold 1000 and row 2500 the second. The NULLs start at row 2007, the
   // first multiple of 9 from 2000 on. All other rows hold 0 to 39.
   for (uint32_t i = 0; i < rowCount; ++i) {
      if (i >= 2000 && i % 9 == 0) rows.push_back(std::nullopt);
      else if (i == 1500 || i == 2500) rows.push_back(1000);
      else rows.push_back(static_cast<int32_t>(i % 40));
   }
   const test::TestColumn column = test::makeColumn<int32_t>(type, rows);
   LambdaHolder holder;
   // The filter restriction stores a pointer to this holder, so the holder must live until the
   // last scan is done.
   holder.entry.store(reinterpret_cast<const void*>(&raisingFilter));
   ScanRestriction filter;
   std::memset(static_cast<void*>(&filter), 0, sizeof filter);
   filter.kind = K::Lambda;
   filter.predicate = &holder;
   // Lets 1000 pass on to the filter, so the rows of 1000 still raise, but stops the NULLs before
   // they get there.
   const ScanRestriction below = restrictionOn(0, K::Less, 2000);
   struct RestrictionSet {
      std::vector<ScanRestriction> restrictions;
      // The state raised for the rows from 1,600 on: a comparison keeps the NULLs from the filter.
      Sqlstate laterState;
   };
   // From row 1600 on, the filter alone meets the NULL of row 2007 first and raises 22004. With
   // the comparison ahead of it that NULL is dropped, and row 2500 raises 22012.
   const RestrictionSet restrictionSets[] = {{{filter}, makeSqlstate("22004")}, {{below, filter}, makeSqlstate("22012")}};
   bool anyDistinct = false;
   for (CompressionKind kind : offeredKinds(column)) {
      const test::PackedBlock block = test::packColumns({column}, true, rowCount, DataBlock::TupleOrder::Keep, 1, 0,
         [kind](const DataBlock::CompressorBase* const* candidates, const uint64_t*, uint32_t count) {
            for (uint32_t j = 0; j < count; ++j)
               if (candidates[j]->getKind() == kind) return j;
            return 0u;
         });
      if (!CompressorRegistry::instance().getCompressor(kind, type.getBasicType())->supportsDistinctScan()) continue;
      anyDistinct = true;
      const Collator* collators[] = {nullptr};
      for (const auto& [restrictions, laterState] : restrictionSets) {
         const auto count = static_cast<uint32_t>(restrictions.size());
         Prepared prepared(count);
         DataBlock::scanRestrictions(block.handle, region, &type, collators, restrictions.data(), count, prepared.get(), {}, {});
         const DistinctScanRestrictions scan{restrictions.data(), &prepared.get(), count, nullptr};
         ASSERT_TRUE(canScanDistinctValues(block.handle, scan, type, 0, {})) << kind;
         struct Case {
            uint32_t first, end;
            bool raises;
            Sqlstate state;
         };
         // The whole block raises 22012 for row 1500 under both sets. The part up to row 1400 has
         // no raising row, although the dictionary of the block contains NULL and 1000; testing
         // entries that do not occur in the part would raise wrongly.
         for (const Case& c : {Case{0, rowCount, true, makeSqlstate("22012")}, Case{1600, rowCount, true, laterState}, Case{0, 1400, false, {}}}) {
            for (uint32_t capacity : {3u, 4096u}) {
               SCOPED_TRACE(testing::Message() << "kind " << kind << ", " << count << " restrictions, rows " << c.first << " to " << c.end
                                               << ", capacity " << capacity);
               std::multiset<Key> values;
               try {
                  scanned(block, type, scan, c.first, c.end, capacity, values);
                  // Reached only when the scan returns normally, so it fails the cases that should
                  // have raised.
                  EXPECT_FALSE(c.raises) << "no error";
               } catch (const RuntimeException& e) {
                  ASSERT_TRUE(c.raises) << e.getDebugStringRepresentation();
                  EXPECT_EQ(e.state, c.state);
               }
               if (!c.raises) {
                  std::set<Key> expected;
                  // The filter keeps the even ones of the values 0 to 39, which makes 20 keys, and
                  // the comparison with 2000 removes none of them.
                  for (int32_t v = 0; v < 40; v += 2) expected.insert(keyOf(BasicType::Int32, reinterpret_cast<const uint8_t*>(&v), 0));
                  EXPECT_EQ(std::set<Key>(values.begin(), values.end()), expected);
               }
            }
         }
      }
   }
   EXPECT_TRUE(anyDistinct);
}

// A damaged dictionary is reported, not read beyond: a long string's slot pointing past the string data and an entry
// count larger than the dictionary raise XX001.
TEST(DistinctValueScanTest, ADamagedDictionaryRaisesThePhysicalCorruptionError) {
   // At 34 bytes its length differs from that of "x", which lets the loop below find its
   // dictionary slot by length.
   const std::string longText = "a string of more than twelve bytes";
   std::vector<std::optional<std::string>> strings;
   for (uint32_t i = 0; i < rowCount; ++i) strings.push_back(i % 2 ? longText : std::string("x"));
   const test::TestColumn column = test::makeStringColumn(Type(TypeTag::Varchar, false), strings);
   // The dictionary of 64-bit slots with 8-bit codes.
   const CompressionKind kind = 1;
   const auto pick = [kind](const DataBlock::CompressorBase* const* candidates, const uint64_t*, uint32_t count) {
      for (uint32_t j = 0; j < count; ++j)
         if (candidates[j]->getKind() == kind) return j;
      return 0u;
   };
   const Type type = column.type;
   std::vector<uint8_t> output(16 * 16);
   // The column is not nullable, so no null bytes are passed. The output has room for the 16
   // values that expectCorrupt asks for.
   const DistinctScanOutput out{output.data(), nullptr, 0, 0};
   Prepared prepared(0);
   const DistinctScanRestrictions none{nullptr, &prepared.get(), 0, nullptr};
   // Calls the scan directly without asking the gate, so the error has to come from the scan's own
   // checks. Both an ordinary return and another error state fail the test.
   auto expectCorrupt = [&](const test::PackedBlock& block, const char* what) {
      try {
         scanDistinctValues(block.handle, DistinctScanRange{0, rowCount, 0}, none, type, 0, out, 0, 16);
         ADD_FAILURE() << what << ": no error";
      } catch (const RuntimeException& e) {
         EXPECT_EQ(e.state, makeSqlstate("XX001")) << what;
      }
   };
   {
      test::PackedBlock block = test::packColumns({column}, true, rowCount, DataBlock::TupleOrder::Keep, 1, 0, pick);
      const DataBlock::ColumnView view = block.column(0);
      ASSERT_EQ(view.kind, kind);
      // The view is read-only, but the block belongs to this scope and may be changed in place.
      // The second half packs a block of its own, so the two kinds of damage do not mix.
      auto* slots = const_cast<uint8_t*>(view.dictionary.start);
      bool damaged = false;
      for (uint64_t at = 0; at + 8 <= view.dictionary.size; at += 8) {
         uint64_t slot;
         std::memcpy(&slot, slots + at, 8);
         // The lower half of a slot is the length and the upper half the position in the string
         // data. Slots of "x" have length 1 and are left as they are.
         if (static_cast<uint32_t>(slot) != longText.size()) continue;
         // The length stays right and the position moves to the end of the string data, so all 34
         // bytes would lie beyond it.
         slot = (view.stringData.size << 32) | longText.size();
         std::memcpy(slots + at, &slot, 8);
         damaged = true;
      }
      // Makes sure that a slot was really changed; otherwise the check after it would run on an
      // intact block.
      ASSERT_TRUE(damaged);
      expectCorrupt(block, "slot past the string data");
   }
   {
      test::PackedBlock block = test::packColumns({column}, true, rowCount, DataBlock::TupleOrder::Keep, 1, 0, pick);
      const DataBlock::ColumnView view = block.column(0);
      // This is 2 to the power of 30. Times the 8 bytes of a slot it gives 2 to the power of 33,
      // which becomes 0 in 32 bits, so a size check in 32-bit arithmetic would let it through.
      const uint32_t entries = 0x40000000;
      // Overwrites the count of distinct values in the column's summary and leaves the dictionary
      // itself intact, so the error has to come from comparing the two.
      std::memcpy(const_cast<uint8_t*>(view.summary.start) + TypeInfo<RuntimeString>::valueCountOffset, &entries, 4);
      expectCorrupt(block, "entry count beyond the dictionary");
   }
}
}
}
