// Tests of the generated hash-table code: a find-or-insert keyed by a nullable bigint counts the tuples of every key
// in its entry's payload, across the growth of the directory, and a walk over the table reads every entry's key and
// payload back; NULL keys share one entry; a lookup walks a slot's chain only when the slot holds the key's tag bit.
#include "cts/codegen/querycompilation/HashTable.hpp"

#include "cts/codegen/HashTableProxy.hpp"
#include "test/ir/IRTestSupport.hpp"
#include "test/ir/VMBackendTestSupport.hpp"
#include "test/rts/operator/SpoolingTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace norda::codegen {
namespace {

constexpr uint8_t I1 = ir::Type::Int1, I64 = ir::Type::Int64, PTR = ir::Type::Ptr;

// A found key's count goes up by one.
class CountUp final : public HashTable::ProbeCallback {
   public:
   void onFound(CodeGen& codegen, const HashTable::Found& found) override {
      ir::IRCodegen& ir = codegen.getIRBuilder();
      const ir::Type word(ir::Type::Int64);
      ir.store(word, found.payload, ir.add(ir.load(word, found.payload, {}), ir.constInt64(1)), {});
      ir.br(found.done);
   }
};

// A new key's count starts at one.
class StartCount final : public HashTable::InsertCallback {
   public:
   ir::IRValue getPayloadSize(CodeGen& codegen) const override { return codegen.getIRBuilder().constInt32(8); }
   void initializePayload(CodeGen& codegen, ir::IRValue payload) const override {
      codegen.getIRBuilder().store(ir::Type(ir::Type::Int64), payload, codegen.getIRBuilder().constInt64(1), {});
   }
};

// Adds up, into the four words at out: the entries, the counts, the count of the NULL key and key times count.
class Tally final : public HashTable::EnumerateCallback {
   public:
   explicit Tally(ir::IRValue out) : out(out) {}
   void onEntry(CodeGen& codegen, ir::IRValue, std::span<const SqlValue> keys, ir::IRValue payload) override {
      ir::IRCodegen& ir = codegen.getIRBuilder();
      const ir::Type word(ir::Type::Int64);
      ir::IRValue count = ir.load(word, payload, {});
      ir::IRValue isNull = keys[0].nullIndicator.value;
      ir::IRValue nullCount = ir.select(isNull, count, ir.constInt64(0));
      ir::IRValue weighted = ir.select(isNull, ir.constInt64(0), ir.mul(keys[0].data.value, count));
      ir::IRValue terms[] = {ir.constInt64(1), count, nullCount, weighted};
      for (int64_t i = 0; i < 4; ++i) {
         const ir::IRValue index = ir.constInt64(i);
         ir::IRValue at = ir.gep(word, out, {&index, 1});
         ir.store(word, at, ir.add(ir.load(word, at, {}), terms[i]), {});
      }
   }

   private:
   ir::IRValue out;
};

TEST(HashTableTest, FindOrInsertCountsEveryKeyOnceAndTheWalkReadsThemBack) {
   const Type key(TypeTag::BigInt, true);
   HashTable table({{key, nullptr}});
   ir::test::UnitBuilder unit{{{"table", PTR, 0}, {"key", I64, 1}, {"isNull", I1, 0}}, true, ir::Type::Void};
   CodeGen codegen{unit.ir};
   SqlValue value{{&codegen, unit.argument(1)}, {&codegen, unit.argument(2)}, key};
   CountUp probe;
   StartCount insert;
   table.findOrInsert(codegen, unit.argument(0), {&value, 1}, probe, &insert);
   unit.ir.retVoid();

   ir::IRFunction walk = unit.ir.defineFunction("walk", ir::Type::Void, std::vector<ir::ParameterInfo>{{"table", PTR, 0}, {"out", PTR, 0}});
   unit.ir.currentBlock = unit.ir.createBlock("entry", walk);
   Tally tally(unit.ir.getArgument(1));
   table.enumerate(codegen, unit.ir.getArgument(0), tally);
   unit.ir.retVoid();
   VMBackend backend{Backend::nullResolver};
   backend.compile(unit.ir, {unit.function, walk}, nullptr);

   norda::test::SpoolingQuery query{87};
   alignas(norda::HashTable) unsigned char bytes[sizeof(norda::HashTable)];
   auto& runTime = *reinterpret_cast<norda::HashTable*>(bytes);
   test::runOnVMThread([&] {
      norda::HashTable::init(runTime, query.resources, 0);
      runTime.reset();
      // 3000 keys outgrow the first directory; every third key comes three times, and NULL (whatever its data) twice.
      int64_t expectedWeighted = 0, expectedCount = 0;
      for (int64_t k = 0; k < 3000; ++k)
         for (int64_t repeat = 0; repeat < (k % 3 == 0 ? 3 : 1); ++repeat) {
            test::callLambda<uint8_t>(backend, unit.function, static_cast<void*>(bytes), k, uint8_t{0});
            expectedWeighted += k;
            ++expectedCount;
         }
      test::callLambda<uint8_t>(backend, unit.function, static_cast<void*>(bytes), int64_t{17}, uint8_t{1});
      test::callLambda<uint8_t>(backend, unit.function, static_cast<void*>(bytes), int64_t{-4}, uint8_t{1});
      int64_t out[4] = {};
      test::callLambda<uint8_t>(backend, walk, static_cast<void*>(bytes), static_cast<void*>(out));
      EXPECT_EQ(out[0], 3001);
      EXPECT_EQ(out[1], expectedCount + 2);
      EXPECT_EQ(out[2], 2);
      EXPECT_EQ(out[3], expectedWeighted);
      EXPECT_GT(runTime.directorySize, 256u);
      norda::HashTable::destroy(runTime);
   });
}

TEST(HashTableTest, ALookupWalksASlotOnlyWithTheKeysTagBit) {
   const Type key(TypeTag::BigInt, false);
   HashTable table({{key, nullptr}});
   ir::test::UnitBuilder unit{{{"table", PTR, 0}, {"key", I64, 1}}, true, ir::Type::Void};
   CodeGen codegen{unit.ir};
   SqlValue value{{&codegen, unit.argument(1)}, {}, key};
   CountUp probe;
   StartCount insert;
   table.findOrInsert(codegen, unit.argument(0), {&value, 1}, probe, &insert);
   unit.ir.retVoid();
   VMBackend backend{Backend::nullResolver};
   backend.compile(unit.ir, {unit.function}, nullptr);

   norda::test::SpoolingQuery query{88};
   alignas(norda::HashTable) unsigned char bytes[sizeof(norda::HashTable)];
   auto& runTime = *reinterpret_cast<norda::HashTable*>(bytes);
   test::runOnVMThread([&] {
      norda::HashTable::init(runTime, query.resources, 0);
      runTime.reset();
      test::callLambda<uint8_t>(backend, unit.function, static_cast<void*>(bytes), int64_t{5});
      ASSERT_EQ(runTime.entryCount, 1u);
      uint64_t* slot = std::find_if(runTime.directory, runTime.directory + runTime.directorySize, [](uint64_t word) { return word != 0; });
      ASSERT_NE(slot, runTime.directory + runTime.directorySize);
      ASSERT_NE(*slot & norda::HashTable::markerBits, 0u);
      // Without its tag bit the slot's entry of key 5 is not looked at: the key goes in a second time, now tagged.
      *slot &= norda::HashTable::markerMask;
      test::callLambda<uint8_t>(backend, unit.function, static_cast<void*>(bytes), int64_t{5});
      EXPECT_EQ(runTime.entryCount, 2u);
      test::callLambda<uint8_t>(backend, unit.function, static_cast<void*>(bytes), int64_t{5});
      EXPECT_EQ(runTime.entryCount, 2u);
      auto* newest = reinterpret_cast<norda::HashTable::Entry*>(*slot & norda::HashTable::markerMask);
      uint64_t count;
      std::memcpy(&count, newest->payload() + sizeof(int64_t), sizeof(count));
      EXPECT_EQ(count, 2u);
      norda::HashTable::destroy(runTime);
   });
}

}
}
