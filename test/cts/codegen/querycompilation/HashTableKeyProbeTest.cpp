// Tests of the key probe over hash tables that the join's generated code built (its lazy insert, the run time's
// build): for every key representation, NULL keys, -0.0 and +0.0, NaN, strings that differ only in trailing zero
// bytes or case, under a byte-wise collation, the probe answers what the join's own generated lookup answers,
// so that a row the probe drops is a row the join would not match; the scan kernels' probing restriction.
#include "cts/codegen/querycompilation/HashTable.hpp"

#include "cts/codegen/proxy/HashTableProxy.hpp"
#include "infra/osdep/ThreadPool.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/operator/HashTable.hpp"
#include "rts/runtime/locale/Collator.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/runtime/kernel/HashTableKeyProbe.hpp"
#include "rts/runtime/kernel/PartitionScanKernels.hpp"
#include "rts/runtime/kernel/ScanRestriction.hpp"
#include "test/infra/util/UnlimitedMemoryRegion.hpp"
#include "test/ir/IRTestSupport.hpp"
#include "test/ir/VMBackendTestSupport.hpp"
#include "test/rts/operator/SpoolingTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

constexpr uint8_t I1 = ir::Type::Int1, PTR = ir::Type::Ptr;

// A key: NULL, its bits in the low bytes of a 16-byte value, or a string's bytes.
struct Key {
   bool isNull = false;
   data128_t bits{};
   std::string text;
};
Key null() { return {true, {}, {}}; }
Key bits(uint64_t low, uint64_t high = 0) { return {false, {low, high}, {}}; }
Key real(double value) { return bits(std::bit_cast<uint64_t>(value)); }
Key text(std::string value) { return {false, {}, std::move(value)}; }

class StoreNothing final : public HashTable::InsertCallback {
   public:
   values::RawValue payloadSize(CodeGen& codegen) const override { return {&codegen, codegen.getIRBuilder().constInt32(8)}; }
   void initializePayload(CodeGen& codegen, values::RawValue rest) const override {
      ir::IRValue payload = rest.value;
      codegen.getIRBuilder().store(ir::Type(ir::Type::Int64), payload, codegen.getIRBuilder().constInt64(-1), {});
   }
};

// Sets the flag at the pointer when an entry is found.
class MarkFound final : public HashTable::ProbeCallback {
   public:
   explicit MarkFound(ir::IRValue flag) : flag(flag) {}
   void processEntry(CodeGen& codegen, std::vector<SqlValue>&, values::RawValue) override {
      codegen.getIRBuilder().store(ir::Type(ir::Type::Int8), flag, codegen.getIRBuilder().constInt8(1), {});
      codegen.getIRBuilder().br(breakBlock.getId());
   }

   private:
   ir::IRValue flag;
};

// The generated code of a join over one key column: "store" (table, key, isNull), the build side's insert of the
// key, and "find" (table, key, isNull, flag), its lookup of the key; the key is read from 16 bytes at the pointer.
class JoinTable {
   public:
   JoinTable(Type keyType, const Collator* collator) : keyType(keyType), table({{keyType, collator}}) {
      store = define(unit.function, [&](CodeGen& codegen, ir::IRValue runTime, const SqlValue& key, ir::IRValue) {
         StoreNothing insert;
         table.emitInsertLazy(codegen, runTime, {&key, 1}, insert, ir::IRValue::None);
      });
      find = define(unit.ir.defineFunction("find", ir::Type::Void, parameters), [&](CodeGen& codegen, ir::IRValue runTime, const SqlValue& key, ir::IRValue flag) {
         MarkFound probe(flag);
         table.emitLookupOrInsert(codegen, runTime, {&key, 1}, &probe, nullptr);
      });
      backend.compile(unit.ir, {store, find}, nullptr);
   }

   // Runs on a VM thread: the run-time table filled with the keys and built.
   void build(const std::vector<Key>& keys) {
      norda::HashTable::init(runTime(), query.resources, 0);
      initialized = true;
      runTime().reset();
      for (const Key& key : keys) call(store, key, nullptr);
      runTime().buildLazy();
   }
   bool joinFinds(const Key& key) {
      uint8_t flag = 0;
      call(find, key, &flag);
      return flag != 0;
   }
   // The probe's answer for the key, in the representation of the key type's storage class.
   bool probeFinds(const Key& key, const Collator* collator) {
      HashTableKeyProbe probe(runTime(), &keyType, collator);
      if (key.isNull) return probe.containsNull();
      const uint64_t low = key.bits.low;
      switch (keyType.getBasicType()) {
         case BasicType::Bool: return probe.contains(static_cast<int8_t>(low));
         case BasicType::Int16: return probe.contains(static_cast<int16_t>(low));
         case BasicType::Int32: return probe.contains(static_cast<int32_t>(low));
         case BasicType::UInt32: return probe.contains(static_cast<uint32_t>(low));
         case BasicType::Int64: return probe.contains(static_cast<int64_t>(low));
         case BasicType::UInt64: return probe.contains(low);
         case BasicType::Double: return probe.contains(std::bit_cast<double>(low));
         case BasicType::Fixed128: return probe.contains(key.bits);
         default: return probe.contains(runtimeString(key));
      }
   }
   norda::HashTable& runTime() { return *reinterpret_cast<norda::HashTable*>(bytes); }
   ~JoinTable() {
      if (initialized) test::runOnVMThread([&] { norda::HashTable::destroy(runTime()); });
   }

   private:
   using Body = std::function<void(CodeGen&, ir::IRValue table, const SqlValue& key, ir::IRValue flag)>;
   // Emits the body of the function, whose parameters are the four above.
   ir::IRFunction define(ir::IRFunction function, const Body& body) {
      unit.ir.currentBlock = function == unit.function ? unit.entry : unit.ir.createBlock("entry", function);
      CodeGen codegen{unit.ir};
      uint8_t kind = SqlValue::getIRKind(keyType);
      ir::IRValue data = kind == ir::Type::Int1 ? unit.ir.isNotZero(unit.ir.load(ir::Type(ir::Type::Int8), unit.ir.getArgument(1), {}))
                                                : unit.ir.load(ir::Type(static_cast<ir::Type::Kind>(kind)), unit.ir.getArgument(1), {});
      SqlValue key{{&codegen, data}, {}, keyType};
      if (keyType.isNullable()) key.nullIndicator = {&codegen, unit.ir.getArgument(2)};
      body(codegen, unit.ir.getArgument(0), key, unit.ir.getArgument(3));
      unit.ir.retVoid();
      return function;
   }
   RuntimeString runtimeString(const Key& key) const { return RuntimeString::view(key.text.data(), static_cast<uint32_t>(key.text.size())); }
   void call(ir::IRFunction function, const Key& key, uint8_t* flag) {
      alignas(16) uint8_t value[16] = {};
      if (keyType.getBasicType() == BasicType::Varlen) {
         RuntimeString string = runtimeString(key);
         std::memcpy(value, &string, 16);
      } else {
         std::memcpy(value, &key.bits, 16);
      }
      test::callLambda<uint8_t>(backend, function, static_cast<void*>(bytes), static_cast<void*>(value), uint8_t{key.isNull},
                                static_cast<void*>(flag));
   }

   Type keyType;
   HashTable table;
   const std::vector<ir::ParameterInfo> parameters{{"table", PTR, 0}, {"key", PTR, 0}, {"isNull", I1, 0}, {"flag", PTR, 0}};
   ir::test::UnitBuilder unit{parameters, true, ir::Type::Void};
   VMBackend backend{Backend::nullResolver};
   ir::IRFunction store{}, find{};
   // One at a time: the query's infrastructure is the process's.
   norda::test::SpoolingQuery query{91};
   alignas(norda::HashTable) unsigned char bytes[sizeof(norda::HashTable)] = {};
   bool initialized = false;
};

const double nan = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

struct Case {
   const char* name;
   Type type;
   std::vector<Key> stored;
   std::vector<Key> probed;
};

// Every stored key is probed too, beside keys that are absent.
const Case cases[] = {
   {"nullable integer", Type(TypeTag::Integer, true), {bits(0), bits(1), bits(0xFFFFFFFF), bits(7), bits(1000000), null()},
    {bits(2), bits(0xFFFFFFFE), bits(1000001), bits(0x80000000)}},
   {"integer", Type(TypeTag::Integer, false), {bits(0), bits(5), bits(0xFFFFFFFF)}, {bits(1), bits(6), bits(0x7FFFFFFF)}},
   // Zero-extended, never sign-extended: -1 is the word 0xFFFF.
   {"nullable smallint", Type(TypeTag::SmallInt, true), {bits(0xFFFF), bits(3), null()}, {bits(0), bits(0xFFFE), bits(4)}},
   {"smallint", Type(TypeTag::SmallInt, false), {bits(0xFFFF), bits(0x8000)}, {bits(0x7FFF), bits(1)}},
   {"nullable bigint", Type(TypeTag::BigInt, true), {bits(0), bits(~uint64_t{0}), bits(uint64_t{1} << 40), null()}, {bits(1), bits(uint64_t{1} << 41)}},
   {"bigint", Type(TypeTag::BigInt, false), {bits(0), bits(42)}, {bits(43), bits(~uint64_t{0})}},
   {"numeric", Type(TypeTag::Numeric, true, 10, 2), {bits(12345), null()}, {bits(12346)}},
   {"date", Type(TypeTag::Date, true), {bits(8000), bits(0)}, {bits(8001)}},
   {"timestamp", Type(TypeTag::Timestamp, false), {bits(uint64_t{1} << 50), bits(1)}, {bits(2)}},
   // -0.0 and +0.0 are one key, and so are all NaNs, whatever their bits.
   {"nullable double", Type(TypeTag::Double, true), {real(0.0), real(1.5), real(nan), real(-infinity), null()},
    {real(-0.0), real(-1.5), real(infinity), bits(0xFFF8000000000001), bits(0x7FF0000000000001), real(2.5)}},
   {"double", Type(TypeTag::Double, false), {real(-0.0), real(3.25)}, {real(0.0), real(nan), real(-3.25)}},
   {"nullable bool", Type(TypeTag::Bool, true), {bits(1), null()}, {bits(0)}},
   {"bool", Type(TypeTag::Bool, false), {bits(0)}, {bits(1)}},
   {"uuid", Type(TypeTag::UUID, true), {bits(1, 2), bits(0, 0), null()}, {bits(2, 1), bits(1, 3), bits(0, 1)}},
   {"interval", Type(TypeTag::Interval, false), {bits(86400000000, 0), bits(0, 1)}, {bits(0, 86400000000), bits(1, 0)}},
   // Inline and out-of-line strings; trailing zero bytes hash alike and are told apart by the comparison.
   {"nullable varchar", Type(TypeTag::Varchar, true, 100),
    {text(""), text("a"), text("twelve bytes"), text("thirteen byte"), text(std::string("twelve bytes") + '\0'), text(std::string(200, 'x')), null()},
    {text("A"), text("twelve byte"), text(std::string("a") + '\0'), text(std::string(199, 'x')), text(std::string(201, 'x')), text("b")}},
   {"text", Type(TypeTag::Varchar, false), {text("k1"), text(std::string(40, 'k'))}, {text("k2"), text(""), text(std::string(40, 'K'))}},
};

TEST(HashTableKeyProbeTest, TheProbeFindsWhatTheJoinsLookupFinds) {
   Collator byteWise{"bytewise", Collator::byteWiseStrength};
   for (const Case& c : cases)
      for (const Collator* collator : {static_cast<const Collator*>(nullptr), static_cast<const Collator*>(&byteWise)}) {
         if (collator && c.type.getBasicType() != BasicType::Varlen) continue;
         SCOPED_TRACE(testing::Message() << c.name << (collator ? " under a byte-wise collation" : ""));
         JoinTable join(c.type, collator);
         test::runOnVMThread([&] {
            join.build(c.stored);
            for (const Key& key : c.stored) {
               EXPECT_TRUE(join.joinFinds(key)) << key.bits.low << " " << key.text;
               EXPECT_TRUE(join.probeFinds(key, collator)) << key.bits.low << " " << key.text;
            }
            for (const Key& key : c.probed) EXPECT_EQ(join.probeFinds(key, collator), join.joinFinds(key)) << key.bits.low << " " << key.text;
            // The absent keys are absent for both; a NULL key is sought only where one was stored.
            bool storedNull = false;
            for (const Key& key : c.stored) storedNull = storedNull || key.isNull;
            if (!storedNull) {
               EXPECT_FALSE(join.probeFinds(null(), collator));
            }
         });
      }
}

// The batch over a column of rows keeps, in order, the rows whose value the join finds, and the NULL rows when the
// table holds the NULL key; groups of rows end inside the column, and the rows kept are written over the input. The
// batch by the table's key bits keeps the same rows where the keys' range has them (not for keys at both ends of
// the width).
TEST(HashTableKeyProbeTest, TheBatchKeepsTheRowsTheJoinFinds) {
   for (const Case& c : cases) {
      const BasicType basic = c.type.getBasicType();
      const uint64_t width = basic == BasicType::Int16 ? 2 : basic == BasicType::Int32 || basic == BasicType::UInt32 ? 4 : 8;
      if (basic != BasicType::Int16 && basic != BasicType::Int32 && basic != BasicType::UInt32 && basic != BasicType::Int64 &&
          basic != BasicType::UInt64)
         continue;
      SCOPED_TRACE(c.name);
      JoinTable join(c.type, nullptr);
      test::runOnVMThread([&] {
         join.build(c.stored);
         HashTableKeyProbe probe(join.runTime(), &c.type, nullptr);
         ASSERT_TRUE(probe.keepsByBatch());
         // Every stored and probed key three times, with a NULL row after each value; the rows in reverse order.
         std::vector<Key> rows;
         for (int round = 0; round < 3; ++round) {
            for (const std::vector<Key>* keys : {&c.stored, &c.probed})
               for (const Key& key : *keys) {
                  rows.push_back(key);
                  rows.push_back(null());
               }
         }
         std::vector<uint8_t> column(rows.size() * width), nulls(rows.size() * 3);
         std::vector<uint32_t> selection, expected;
         for (size_t i = 0; i < rows.size(); ++i) {
            std::memcpy(column.data() + i * width, &rows[i].bits.low, width);
            nulls[i * 3 + 1] = rows[i].isNull ? 0x04 : 0x01;
         }
         for (size_t i = rows.size(); i-- > 0;) {
            selection.push_back(static_cast<uint32_t>(i));
            if (rows[i].isNull ? probe.containsNull() : join.joinFinds(rows[i])) expected.push_back(static_cast<uint32_t>(i));
         }
         std::vector<uint32_t> hashed = selection;
         uint32_t* end = probe.keepContained(hashed.data(), hashed.data() + hashed.size(), hashed.data(), column.data(), width,
                                             nulls.data() + 1, 3, 0x04, probe.containsNull());
         EXPECT_EQ(std::vector<uint32_t>(hashed.data(), end), expected);
         norda::test::UnlimitedMemoryRegion region;
         HashTableKeyBits keyBits = probe.makeKeyBits(uint64_t{1} << 20, ~uint64_t{0}, region);
         if (!keyBits.words) return;
         const HashTableKeyBits* range = &keyBits;
         end = probe.keepContained(selection.data(), selection.data() + selection.size(), selection.data(), column.data(), width,
                                   nulls.data() + 1, 3, 0x04, probe.containsNull(), range);
         EXPECT_EQ(std::vector<uint32_t>(selection.data(), end), expected) << "by the key bits";
         // The rows that hold values, with no NULL bytes given: groups of eight values and a rest.
         std::vector<uint32_t> values, kept;
         for (size_t i = rows.size(); i-- > 0;) {
            if (rows[i].isNull) continue;
            values.push_back(static_cast<uint32_t>(i));
            if (join.joinFinds(rows[i])) kept.push_back(static_cast<uint32_t>(i));
         }
         end = probe.keepContained(values.data(), values.data() + values.size(), values.data(), column.data(), width, nullptr, 0, 0, false,
                                   range);
         EXPECT_EQ(std::vector<uint32_t>(values.data(), end), kept) << "by the key bits, without NULL bytes";
         HashTableKeyProbe::releaseScanBits(keyBits, region);
      });
   }
}

// The key bits cover the range of the non-NULL keys, and are refused when walking the table twice and setting the bits
// would take more steps than the budget allows, for an empty table and for key types the batch does not serve.
TEST(HashTableKeyProbeTest, TheKeyBitsCoverTheKeysRangeWithinTheBudget) {
   // The budget's steps beyond the two walks over the directory's slots and the entries.
   struct RangeCase {
      const char* name;
      Type type;
      std::vector<Key> stored;
      uint64_t budgetBeyondWalks;
      std::optional<std::pair<uint64_t, uint64_t>> range;  // low, span
   };
   const Type integer(TypeTag::Integer, true), bigint(TypeTag::BigInt, false), smallint(TypeTag::SmallInt, false);
   const RangeCase cases[] = {
      {"keys and a NULL", integer, {bits(7), bits(100), bits(20), null()}, 2, {{7, 94}}},
      {"negative integers are their unsigned bits", integer, {bits(0xFFFFFFF0), bits(0xFFFFFFFF)}, 1, {{0xFFFFFFF0, 16}}},
      {"one key", smallint, {bits(0x8000)}, 1, {{0x8000, 1}}},
      {"the bits just within the budget", bigint, {bits(0), bits(uint64_t{1} << 20)}, 16385, {{0, (uint64_t{1} << 20) + 1}}},
      {"the bits one word beyond the budget", bigint, {bits(0), bits(uint64_t{1} << 20)}, 16384, std::nullopt},
      {"every 64-bit value", bigint, {bits(0), bits(~uint64_t{0})}, uint64_t{1} << 40, std::nullopt},
      // Negative and positive 64-bit keys: a span within 63 of every value, whose count of words rounded up wraps.
      {"every 64-bit value but 49", bigint, {bits(0), bits(~uint64_t{0} - 49)}, uint64_t{1} << 40, std::nullopt},
      {"only a NULL key", integer, {null()}, 100, std::nullopt},
      {"no key", integer, {}, 100, std::nullopt},
      {"doubles", Type(TypeTag::Double, false), {real(1.0)}, 100, std::nullopt},
   };
   for (const RangeCase& c : cases) {
      SCOPED_TRACE(c.name);
      JoinTable join(c.type, nullptr);
      test::runOnVMThread([&] {
         join.build(c.stored);
         HashTableKeyProbe probe(join.runTime(), &c.type, nullptr);
         const uint64_t walk = join.runTime().directorySize + c.stored.size();
         norda::test::UnlimitedMemoryRegion region;
         HashTableKeyBits range = probe.makeKeyBits(2 * walk + c.budgetBeyondWalks, ~uint64_t{0}, region);
         ASSERT_EQ(range.words != nullptr, c.range.has_value());
         if (!range.words) return;
         // A walk beyond the budget stops early, or does not start when the directory alone passes it; bits of more
         // words than allowed are not made.
         const uint64_t words = HashTableKeyBits::wordCount(range.span);
         for (auto [budget, maxWords] : {std::pair{2 * walk - 1, ~uint64_t{0}}, std::pair{join.runTime().directorySize, ~uint64_t{0}},
                                         std::pair{2 * walk + c.budgetBeyondWalks, words - 1}}) {
            HashTableKeyBits refused = probe.makeKeyBits(budget, maxWords, region);
            EXPECT_EQ(refused.words, nullptr) << budget << " steps, " << maxWords << " words";
            EXPECT_EQ(refused.span, 0u);
         }
         EXPECT_EQ(range.low, c.range->first);
         EXPECT_EQ(range.span, c.range->second);
         uint64_t set = 0;
         for (uint64_t w = 0; w < words; ++w) set += std::popcount(range.words[w]);
         uint64_t values = 0;
         for (const Key& key : c.stored) values += key.isNull ? 0 : 1;
         EXPECT_EQ(set, values);
         for (const Key& key : c.stored) {
            if (key.isNull) continue;
            const uint64_t offset = key.bits.low - range.low;
            EXPECT_TRUE(range.words[offset / 64] >> (offset % 64) & 1) << key.bits.low;
         }
         HashTableKeyProbe::releaseScanBits(range, region);
      });
   }
}

// The key bits of 32-bit keys over selections of consecutive rows, rows in another order and runs consecutive only in
// part, of lengths around multiples of eight, in place and into another buffer: the rows kept are those whose value a
// naive filter of the keys keeps, values below and beyond the keys' range and negative values (large as unsigned,
// whose offsets from the range wrap) included; the hashed probe keeps the same rows.
TEST(HashTableKeyProbeTest, TheKeyBitsOfIntegerKeysKeepWhatANaiveFilterKeeps) {
   const Type integer(TypeTag::Integer, false);
   std::vector<Key> stored;
   std::vector<uint32_t> keys;
   for (uint32_t k = 1000; k < 1700; k += 1 + k % 7) keys.push_back(k);
   for (uint32_t k : keys) stored.push_back(bits(k));
   // Values around and within the range of the keys, and negative ones.
   std::vector<uint32_t> column;
   for (uint32_t v = 990; v < 1710; ++v) column.push_back(v);
   for (uint32_t v = 0xFFFFFFF0u; v != 0; ++v) column.push_back(v);
   for (uint32_t v : {0u, 1u, 999u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) column.push_back(v);
   const auto naive = [&](const std::vector<uint32_t>& rows) {
      std::vector<uint32_t> kept;
      for (uint32_t row : rows)
         if (std::find(keys.begin(), keys.end(), column[row]) != keys.end()) kept.push_back(row);
      return kept;
   };
   struct SelectionCase {
      const char* name;
      std::vector<uint32_t> rows;
   };
   std::vector<SelectionCase> selections;
   const auto count = static_cast<uint32_t>(column.size());
   for (uint32_t length : {0u, 7u, 8u, 9u, 15u, 16u, 23u}) {
      std::vector<uint32_t> rows;
      for (uint32_t r = 0; r < length; ++r) rows.push_back(10 + r);
      selections.push_back({"consecutive rows of a few groups", rows});
   }
   std::vector<uint32_t> all, everyThird, reversed, brokenRuns;
   for (uint32_t r = 0; r < count; ++r) all.push_back(r);
   for (uint32_t r = 1; r < count; r += 3) everyThird.push_back(r);
   for (uint32_t r = count; r-- > 0;) reversed.push_back(r);
   // Runs of eight that hold the first row and seven later ones out of order, or a gap in the middle.
   for (uint32_t base = 0; base + 16 <= count; base += 16)
      for (uint32_t r : {0u, 7u, 1u, 2u, 3u, 4u, 5u, 6u, 8u, 9u, 10u, 11u, 13u, 14u, 15u, 12u}) brokenRuns.push_back(base + r);
   selections.push_back({"every row", all});
   selections.push_back({"every third row", everyThird});
   selections.push_back({"every row in reverse", reversed});
   selections.push_back({"runs of eight out of order", brokenRuns});
   JoinTable join(integer, nullptr);
   test::runOnVMThread([&] {
      join.build(stored);
      HashTableKeyProbe probe(join.runTime(), &integer, nullptr);
      norda::test::UnlimitedMemoryRegion region;
      const HashTableKeyBits made = probe.makeKeyBits(uint64_t{1} << 20, ~uint64_t{0}, region);
      ASSERT_TRUE(made.words);
      const HashTableKeyBits* range = &made;
      const auto* values = reinterpret_cast<const uint8_t*>(column.data());
      for (const SelectionCase& c : selections) {
         SCOPED_TRACE(testing::Message() << c.name << ", " << c.rows.size() << " rows");
         std::vector<uint32_t> inPlace = c.rows, other(c.rows.size());
         uint32_t* end = probe.keepContained(inPlace.data(), inPlace.data() + inPlace.size(), inPlace.data(), values, 4, nullptr, 0, 0, false, range);
         EXPECT_EQ(std::vector<uint32_t>(inPlace.data(), end), naive(c.rows)) << "in place";
         end = probe.keepContained(c.rows.data(), c.rows.data() + c.rows.size(), other.data(), values, 4, nullptr, 0, 0, false, range);
         EXPECT_EQ(std::vector<uint32_t>(other.data(), end), naive(c.rows)) << "into another buffer";
         // The hashed probe of the same rows, without the bits.
         inPlace = c.rows;
         end = probe.keepContained(inPlace.data(), inPlace.data() + inPlace.size(), inPlace.data(), values, 4, nullptr, 0, 0, false);
         EXPECT_EQ(std::vector<uint32_t>(inPlace.data(), end), naive(c.rows)) << "by the hashes";
      }
   });
}

// The scan's key bits: within the scan's rows as the budget, and for a table that outgrows a core's caches only while
// its keys fill at most half of their range and the bits take no more words than the join's probe reads of the
// table, a word per directory slot and two per entry; what they keep is what the join finds.
TEST(HashTableKeyProbeTest, TheScansKeyBitsOfALargeTableTakeNoMoreThanItsDirectoryAndEntryHeaders) {
   struct BitsCase {
      const char* name;
      uint64_t keys, step;
      // The last key ends a span of as many words as the directory has slots and the entries two each (0), of one
      // more (1), of one more than the slots alone (2); none (-1).
      int farLast;
      bool outgrowsCaches;
      bool made;
      // The scan's rows, the budget of the walks.
      uint64_t rows = uint64_t{1} << 30;
   };
   // The two walks over the directory's slots and the entries, and the words of the sparse keys' range.
   const auto walksOf = [](uint64_t keys, uint64_t step, uint64_t slots) { return 2 * (slots + keys) + HashTableKeyBits::wordCount(step * (keys - 1) + 1); };
   // The directory of a table of so many keys: one of 10000 keys is walked on the scan's thread, those of 40000 and
   // 300000 keys by the query's workers in pieces.
   const auto slotsOf = [](uint64_t keys) {
      uint64_t slots = 0;
      JoinTable sizing(Type(TypeTag::BigInt, false), nullptr);
      test::runOnVMThread([&] {
         std::vector<Key> stored;
         for (uint64_t i = 0; i < keys; ++i) stored.push_back(bits(i));
         sizing.build(stored);
         slots = sizing.runTime().directorySize;
      });
      return slots;
   };
   const uint64_t slotsOfFew = slotsOf(10000), slotsOfMany = slotsOf(40000), slotsOfPieces = slotsOf(300000);
   const BitsCase cases[] = {
      {"a small table's wide range", 100, 100000, -1, false, true},
      {"a large table's sparse keys", 40000, 3, -1, true, true},
      {"a large table's keys that fill their range", 40000, 1, -1, true, false},
      {"the same keys of a table within the caches", 40000, 1, -1, false, true},
      {"a large table's range of as many words as slots and entry headers", 40000, 3, 0, true, true},
      {"a large table's range of more words than slots but fewer than with entry headers", 40000, 3, 2, true, true},
      {"a large table's range of more words than slots and entry headers", 40000, 3, 1, true, false},
      {"the same range of a table within the caches", 40000, 3, 1, false, true},
      // The sample's estimate of the walks may lie a little above their steps.
      {"a large table walked in less than half the scan's rows", 40000, 3, -1, true, true, 2 * walksOf(40000, 3, slotsOfMany) * 11 / 10},
      {"a large table walked in more than half the scan's rows", 40000, 3, -1, true, false, 2 * walksOf(40000, 3, slotsOfMany) - 2},
      {"a table within the caches walked in the scan's rows", 40000, 3, -1, false, true, walksOf(40000, 3, slotsOfMany)},
      // Walked on the scan's thread: fewer slots than the workers' pieces pay for.
      {"a smaller table's sparse keys", 10000, 3, -1, true, true},
      {"a smaller table's range of more words than slots and entry headers", 10000, 3, 1, true, false},
      {"a smaller table walked in less than half the scan's rows", 10000, 3, -1, true, true, 2 * walksOf(10000, 3, slotsOfFew) * 11 / 10},
      {"a smaller table walked in more than half the scan's rows", 10000, 3, -1, true, false, 2 * walksOf(10000, 3, slotsOfFew) - 2},
      // Walked by the query's workers in pieces of slots, whose keys share words of the bits.
      {"a table of many pieces of slots", 300000, 5, -1, true, true},
      {"a table of many pieces whose range takes as many words as slots and entry headers", 300000, 5, 0, true, true},
      {"a table of many pieces whose range takes more words than slots and entry headers", 300000, 5, 1, true, false},
      {"a table of many pieces walked in less than half the scan's rows", 300000, 5, -1, true, true, 2 * walksOf(300000, 5, slotsOfPieces) * 11 / 10},
      {"a table of many pieces walked in more than half the scan's rows", 300000, 5, -1, true, false, 2 * walksOf(300000, 5, slotsOfPieces) - 2},
   };
   const Type type(TypeTag::BigInt, false);
   for (const BitsCase& c : cases) {
      SCOPED_TRACE(c.name);
      JoinTable join(type, nullptr);
      test::runOnVMThread([&] {
         // The walks of a large directory run as tasks of the query, which the scan's thread joins as a job worker does.
         scheduler::ThreadHandle handle(scheduler::ThreadInformation::Type::Job, 0);
         scheduler::CurrentThreadHandleGuard guard(handle);
         std::vector<Key> stored;
         for (uint64_t i = 0; i < c.keys; ++i) stored.push_back(bits(i * c.step));
         const uint64_t slots = c.keys == 300000 ? slotsOfPieces : c.keys == 10000 ? slotsOfFew : slotsOfMany;
         const uint64_t lastWords = c.farLast == 2 ? slots + 1 : slots + 2 * c.keys + static_cast<uint64_t>(c.farLast);
         if (c.farLast >= 0) stored.back() = bits(64 * lastWords - 1);
         join.build(stored);
         if (c.farLast >= 0) {
            ASSERT_EQ(join.runTime().directorySize, slots);
         }
         norda::test::UnlimitedMemoryRegion region;
         HashTableKeyBits scanBits;
         HashTableKeyProbe::prepareScanBits(scanBits, join.runTime(), &type, nullptr, c.rows, c.outgrowsCaches, region);
         ASSERT_EQ(scanBits.words != nullptr, c.made);
         if (c.made) {
            HashTableKeyProbe probe(join.runTime(), &type, nullptr);
            // Values spread over the range and past its end, and each key with its successor.
            std::vector<uint64_t> column;
            for (uint64_t v = 0; v < scanBits.low + scanBits.span + 70; v += 1 + v / 64) column.push_back(v);
            for (const Key& key : stored) {
               column.push_back(key.bits.low);
               column.push_back(key.bits.low + 1);
            }
            std::vector<uint32_t> selection, expected;
            for (uint64_t v : column) {
               selection.push_back(static_cast<uint32_t>(selection.size()));
               if (join.joinFinds(bits(v))) expected.push_back(selection.back());
            }
            ASSERT_GE(expected.size(), stored.size());
            uint32_t* end = probe.keepContained(selection.data(), selection.data() + selection.size(), selection.data(),
                                                reinterpret_cast<const uint8_t*>(column.data()), 8, nullptr, 0, 0, false, &scanBits);
            EXPECT_EQ(std::vector<uint32_t>(selection.data(), end), expected);
         }
         HashTableKeyProbe::releaseScanBits(scanBits, region);
         EXPECT_EQ(scanBits.words, nullptr);
      });
   }
}

// A slot whose lock bit a worker holds, while it combines into the slot's entries, still gives its chain to the
// probe, by its hashes and by the walks that make the key bits.
TEST(HashTableKeyProbeTest, ALockedSlotStillHoldsItsKeys) {
   const Type type(TypeTag::Integer, false);
   JoinTable join(type, nullptr);
   test::runOnVMThread([&] {
      std::vector<Key> stored;
      for (uint64_t i = 0; i < 3000; ++i) stored.push_back(bits(7 * i + 1));
      join.build(stored);
      norda::HashTable& table = join.runTime();
      for (uint64_t slot = 0; slot < table.directorySize; ++slot)
         if (table.directory[slot]) table.directory[slot] |= 1;
      HashTableKeyProbe probe(table, &type, nullptr);
      norda::test::UnlimitedMemoryRegion region;
      const HashTableKeyBits made = probe.makeKeyBits(uint64_t{1} << 20, ~uint64_t{0}, region);
      ASSERT_TRUE(made.words);
      const HashTableKeyBits* range = &made;
      EXPECT_EQ(range->low, 1u);
      EXPECT_EQ(range->span, 7u * 2999 + 1);
      std::vector<uint32_t> column, selection, expected;
      for (uint32_t v = 0; v < 7 * 3000 + 20; ++v) {
         column.push_back(v);
         selection.push_back(v);
         if (v % 7 == 1 && v < 7 * 3000) expected.push_back(v);
      }
      std::vector<uint32_t> hashed = selection;
      uint32_t* end = probe.keepContained(hashed.data(), hashed.data() + hashed.size(), hashed.data(),
                                          reinterpret_cast<const uint8_t*>(column.data()), 4, nullptr, 0, 0, false);
      EXPECT_EQ(std::vector<uint32_t>(hashed.data(), end), expected) << "by the hashes";
      end = probe.keepContained(selection.data(), selection.data() + selection.size(), selection.data(),
                                reinterpret_cast<const uint8_t*>(column.data()), 4, nullptr, 0, 0, false, range);
      EXPECT_EQ(std::vector<uint32_t>(selection.data(), end), expected) << "by the key bits";
      EXPECT_TRUE(probe.contains(int32_t{8}));
      EXPECT_FALSE(probe.contains(int32_t{9}));
      for (uint64_t slot = 0; slot < table.directorySize; ++slot) table.directory[slot] &= ~uint64_t{1};
   });
}

// A table whose directory outgrows a core's caches is read ahead for groups of rows: the batch keeps what the rule
// says, every third value.
TEST(HashTableKeyProbeTest, TheBatchOverALargeTableKeepsItsKeys) {
   const Type type(TypeTag::BigInt, true);
   JoinTable join(type, nullptr);
   test::runOnVMThread([&] {
      std::vector<Key> stored;
      for (uint64_t i = 0; i < 40000; ++i) stored.push_back(bits(3 * i));
      join.build(stored);
      HashTableKeyProbe probe(join.runTime(), &type, nullptr);
      std::vector<uint64_t> column(130000);
      std::vector<uint32_t> selection, expected;
      for (uint32_t i = 0; i < column.size(); ++i) {
         column[i] = i;
         selection.push_back(i);
         if (i % 3 == 0 && i < 120000) expected.push_back(i);
      }
      uint32_t* end = probe.keepContained(selection.data(), selection.data() + selection.size(), selection.data(),
                                          reinterpret_cast<const uint8_t*>(column.data()), 8, nullptr, 0, 0, false);
      EXPECT_EQ(std::vector<uint32_t>(selection.data(), end), expected);
   });
}

// Keys whose answers follow from the rules rather than from the join: present, or absent.
TEST(HashTableKeyProbeTest, NullEntriesNeverMatchAValueAndEmptyTablesHoldNothing) {
   const Type nullable(TypeTag::Integer, true);
   {
      JoinTable onlyNull(nullable, nullptr);
      test::runOnVMThread([&] {
         onlyNull.build({null()});
         HashTableKeyProbe probe(onlyNull.runTime(), &nullable, nullptr);
         EXPECT_TRUE(probe.containsNull());
         // The NULL key's entry holds no value: 0, which a NULL hashes as, is not found.
         EXPECT_FALSE(probe.contains(int32_t{0}));
      });
   }
   for (Type type : {Type(TypeTag::Integer, true), Type(TypeTag::Double, true), Type(TypeTag::Varchar, true, 10), Type(TypeTag::UUID, true)}) {
      JoinTable empty(type, nullptr);
      test::runOnVMThread([&] {
         empty.build({});
         EXPECT_FALSE(empty.probeFinds(null(), nullptr));
         EXPECT_FALSE(empty.probeFinds(bits(0), nullptr));
      });
   }
   // A key type that is not nullable holds no NULL key.
   const Type plain(TypeTag::BigInt, false);
   JoinTable keys(plain, nullptr);
   test::runOnVMThread([&] {
      keys.build({bits(0), bits(1)});
      EXPECT_FALSE(HashTableKeyProbe(keys.runTime(), &plain, nullptr).containsNull());
   });
}

// Every NaN is one key for the join and the probe alike, whatever its bits; -0.0 is the key 0.0.
TEST(HashTableKeyProbeTest, AllNaNsAreOneKeyAndBothZerosAnother) {
   const Type type(TypeTag::Double, true);
   JoinTable join(type, nullptr);
   test::runOnVMThread([&] {
      join.build({real(nan), real(-0.0)});
      for (const Key& key : {bits(0xFFF8000000000000), bits(0x7FF0000000000001), bits(0xFFFFFFFFFFFFFFFF), real(0.0), real(-0.0)}) {
         EXPECT_TRUE(join.joinFinds(key)) << key.bits.low;
         EXPECT_TRUE(join.probeFinds(key, nullptr)) << key.bits.low;
      }
   });
}

// Under a case-insensitive collation the join's code and the probe hash alike: both find the keys in any case,
// and neither finds what differs in more than case.
TEST(HashTableKeyProbeTest, CollatedKeysAreFoundAsTheJoinFindsThem) {
   const Type type(TypeTag::Varchar, true, 100);
   const Collator* german = StringRuntime::getCollationInfo("de_CI");
   JoinTable join(type, german);
   test::runOnVMThread([&] {
      join.build({text("stra\xC3\x9F" "e"), text("a"), text(std::string(30, 'k') + "\xC3\xA4")});
      for (const Key& key : {text("STRA\xC3\x9F" "E"), text("A"), text(std::string(30, 'K') + "\xC3\x84")}) {
         EXPECT_TRUE(join.joinFinds(key)) << key.text;
         EXPECT_TRUE(join.probeFinds(key, german)) << key.text;
      }
      for (const Key& key : {text("\xC3\xA4"), text("strasse"), text(std::string(30, 'k') + "a")}) {
         EXPECT_FALSE(join.joinFinds(key)) << key.text;
         EXPECT_FALSE(join.probeFinds(key, german)) << key.text;
      }
   });
}

// A group of string keys is found as the join finds each key: under the byte order and a case-insensitive
// collation, inline and long keys, present, absent and present only in another case, in groups of every size up to
// the largest, over a table whose directory is beyond a core's caches (its slots fetched ahead).
TEST(HashTableKeyProbeTest, AGroupOfStringKeysIsFoundAsTheJoinFindsEach) {
   const Type type(TypeTag::Varchar, true, 100);
   auto word = [](uint32_t i) { return (i % 4 == 1 ? std::string(20, 'k') : std::string()) + "key" + std::to_string(i); };
   for (const Collator* collator : {static_cast<const Collator*>(nullptr), StringRuntime::getCollationInfo("de_CI")}) {
      SCOPED_TRACE(collator ? "de_CI" : "bytes");
      JoinTable join(type, collator);
      test::runOnVMThread([&] {
         std::vector<Key> stored;
         for (uint32_t i = 0; i < 100000; i += 2) stored.push_back(text(word(i)));
         stored.push_back(null());
         join.build(stored);
         std::vector<std::string> texts;
         for (uint32_t i = 0; i < 200; ++i) {
            texts.push_back(word(i));
            std::string upper = word(i);
            for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            texts.push_back(upper);
         }
         std::vector<RuntimeString> keys;
         std::vector<bool> joined;
         for (const std::string& t : texts) {
            keys.push_back(RuntimeString::view(t.data(), static_cast<uint32_t>(t.size())));
            joined.push_back(join.joinFinds(text(t)));
         }
         const HashTableKeyProbe probe(join.runTime(), &type, collator);
         for (uint32_t group : {1u, 5u, HashTableKeyProbe::stringGroup}) {
            std::vector<bool> found;
            for (size_t at = 0; at < keys.size(); at += group) {
               const auto n = static_cast<uint32_t>(std::min<size_t>(group, keys.size() - at));
               bool answers[HashTableKeyProbe::stringGroup];
               probe.containStrings(keys.data() + at, n, answers);
               found.insert(found.end(), answers, answers + n);
            }
            EXPECT_EQ(found, joined) << "groups of " << group;
         }
         EXPECT_TRUE(joined[0]);
         EXPECT_FALSE(joined[2]);
         EXPECT_EQ(joined[1], collator != nullptr);
      });
   }
}

// The restriction of kind 12 that probes the table for keys of the type.
ScanRestriction probing(const norda::HashTable& table, const Type& type) {
   ScanRestriction restriction{};
   restriction.kind = ScanRestriction::HashProbe;
   const norda::HashTable* probed = &table;
   const Type* keyType = &type;
   std::memcpy(restriction.value1, &probed, sizeof probed);
   std::memcpy(restriction.value2, &keyType, sizeof keyType);
   return restriction;
}

// The scan kernels' probing restriction: the rows whose value the table holds pass, NULLs when it holds a NULL key.
TEST(HashTableKeyProbeTest, AProbingRestrictionKeepsTheRowsWhoseKeyTheTableHolds) {
   const Type type(TypeTag::Integer, true);
   {
   JoinTable join(type, nullptr);
   test::runOnVMThread([&] {
      join.build({bits(3), bits(0xFFFFFFF9), bits(40), null()});
      ScanRestriction restriction = probing(join.runTime(), type);
      const int32_t column[] = {1, 3, -7, 40, 41, 3, 0, -3};
      PartitionAttributeEntry attribute{};
      attribute.width = 4;
      attribute.type = type;
      uint32_t rows[] = {0, 1, 2, 3, 4, 5, 6, 7};
      uint32_t* end = PartitionScanKernels::refine(attribute, restriction, rows, rows, rows + 8, reinterpret_cast<const uint8_t*>(column), nullptr,
                                                   nullptr);
      EXPECT_EQ(std::vector<uint32_t>(rows, end), (std::vector<uint32_t>{1, 2, 3, 5}));
      EXPECT_TRUE(PartitionScanKernels::matches(restriction, type, reinterpret_cast<const uint8_t*>(&column[3]), nullptr, nullptr));
      EXPECT_FALSE(PartitionScanKernels::matches(restriction, type, reinterpret_cast<const uint8_t*>(&column[4]), nullptr, nullptr));
      EXPECT_TRUE(PartitionScanKernels::matchesNull(restriction, nullptr, nullptr));
   });
   }
   // By the table's key bits, of a narrow range of negative keys: the rows the hashes keep, and a NULL row of a nullable
   // column as the NULL key has it.
   {
   JoinTable join(type, nullptr);
   test::runOnVMThread([&] {
      join.build({bits(0xFFFFFFF9), bits(0xFFFFFFFD), bits(0xFFFFFFFF), null()});
      ScanRestriction restriction = probing(join.runTime(), type);
      const int32_t column[] = {1, 3, -7, 40, -1, 3, 0, -3};
      PartitionAttributeEntry attribute{};
      attribute.width = 4;
      attribute.type = type;
      HashTableKeyProbe probe(join.runTime(), &type, nullptr);
      norda::test::UnlimitedMemoryRegion region;
      const HashTableKeyBits made = probe.makeKeyBits(4096, ~uint64_t{0}, region);
      ASSERT_TRUE(made.words);
      const HashTableKeyBits* byBits = &made;
      for (const HashTableKeyBits* keyBits : {static_cast<const HashTableKeyBits*>(nullptr), byBits}) {
         SCOPED_TRACE(keyBits ? "by the key bits" : "by the hashes");
         uint32_t rows[] = {0, 1, 2, 3, 4, 5, 6, 7};
         uint32_t* end = PartitionScanKernels::refine(attribute, restriction, rows, rows, rows + 8, reinterpret_cast<const uint8_t*>(column),
                                                      nullptr, nullptr, keyBits);
         EXPECT_EQ(std::vector<uint32_t>(rows, end), (std::vector<uint32_t>{2, 4, 7}));
         const uint8_t nulls[] = {0, 0, 0, 0, 1, 0, 1, 0};
         PartitionAttributeEntry nullable = attribute;
         nullable.nullMask = 1;
         uint32_t all[] = {0, 1, 2, 3, 4, 5, 6, 7};
         end = PartitionScanKernels::refineNullable(nullable, restriction, all, all, all + 8, reinterpret_cast<const uint8_t*>(column), nulls, 1, 1,
                                                    nullptr, nullptr, keyBits);
         EXPECT_EQ(std::vector<uint32_t>(all, end), (std::vector<uint32_t>{2, 4, 6, 7}));
      }
   });
   }
   // Without a NULL key a NULL row is dropped.
   JoinTable noNull(type, nullptr);
   test::runOnVMThread([&] {
      noNull.build({bits(3)});
      ScanRestriction restriction = probing(noNull.runTime(), type);
      EXPECT_FALSE(PartitionScanKernels::matchesNull(restriction, nullptr, nullptr));
   });
}

}
}
