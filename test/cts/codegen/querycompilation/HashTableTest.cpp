// Tests of the generated hash-table code: a find-or-insert keyed by a nullable bigint counts the tuples of every key
// in its entry's payload, across the growth of the directory, and a walk over the table reads every entry's key and
// payload back; NULL keys share one entry; a lookup walks a slot's chain only when the slot holds the key's tag bit;
// a lookup without probe callback stores every time and a given hash is used as it is; a walk hands its callback the
// entry's header or what follows the keys, and a break ends the whole walk.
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
   void processEntry(CodeGen& codegen, std::vector<SqlValue>&, values::RawValue rest) override {
      ir::IRCodegen& ir = codegen.getIRBuilder();
      const ir::Type word(ir::Type::Int64);
      ir.store(word, rest.value, ir.add(ir.load(word, rest.value, {}), ir.constInt64(1)), {});
      ir.br(breakBlock.getId());
   }
};

// A new key's count starts at one.
class StartCount final : public HashTable::InsertCallback {
   public:
   values::RawValue payloadSize(CodeGen& codegen) const override { return {&codegen, codegen.getIRBuilder().constInt32(8)}; }
   void initializePayload(CodeGen& codegen, values::RawValue rest) const override {
      ir::IRValue payload = rest.value;
      codegen.getIRBuilder().store(ir::Type(ir::Type::Int64), payload, codegen.getIRBuilder().constInt64(1), {});
   }
};

// Adds up, into the four words at out: the entries, the counts, the count of the NULL key and key times count.
class Tally final : public HashTable::EnumerateCallback {
   public:
   explicit Tally(ir::IRValue out) : out(out) {}
   void processEntry(CodeGen& codegen, std::vector<SqlValue>& keys, values::RawValue rest) override {
      ir::IRValue payload = rest.value;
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
   table.emitLookupOrInsert(codegen, unit.argument(0), {&value, 1}, &probe, &insert);
   unit.ir.retVoid();

   ir::IRFunction walk = unit.ir.defineFunction("walk", ir::Type::Void, std::vector<ir::ParameterInfo>{{"table", PTR, 0}, {"out", PTR, 0}});
   unit.ir.currentBlock = unit.ir.createBlock("entry", walk);
   Tally tally(unit.ir.getArgument(1));
   table.emitEnumerate(codegen, unit.ir.getArgument(0), tally);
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
   table.emitLookupOrInsert(codegen, unit.argument(0), {&value, 1}, &probe, &insert);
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

// Every entry counts in out[0]; out[1] counts the entries whose data lies where it should relative to the payload
// (the header 16 bytes before it, or the address behind the 8 bytes of the key); with stop the first entry ends the walk.
class CountEntries final : public HashTable::EnumerateCallback {
   public:
   CountEntries(ir::IRValue out, bool header, bool stop) : out(out), stop(stop) { passEntryHeader = header; }
   void processEntry(CodeGen& codegen, std::vector<SqlValue>&, values::RawValue data) override {
      ir::IRCodegen& ir = codegen.getIRBuilder();
      const ir::Type word(ir::Type::Int64);
      ir::IRValue delta = ir.constInt64(passEntryHeader ? 16 : -8);
      ir::IRValue placed = ir.zext(ir.eq(ir.add(ir.ptr2int(data.value), delta), ir.ptr2int(payload.value)), ir::Type::Int64);
      ir::IRValue terms[] = {ir.constInt64(1), placed};
      for (int64_t i = 0; i < 2; ++i) {
         const ir::IRValue index = ir.constInt64(i);
         ir::IRValue at = ir.gep(word, out, {&index, 1});
         ir.store(word, at, ir.add(ir.load(word, at, {}), terms[i]), {});
      }
      if (stop) ir.br(breakBlock.getId());
   }

   private:
   ir::IRValue out;
   bool stop;
};

// The hashes of all entries of the table's hashed slots.
std::vector<uint64_t> entryHashes(const norda::HashTable& table) {
   std::vector<uint64_t> hashes;
   for (uint64_t slot = 0; slot < table.directorySize; ++slot)
      for (auto* entry = reinterpret_cast<norda::HashTable::Entry*>(table.directory[slot] & norda::HashTable::markerMask); entry; entry = entry->next)
         hashes.push_back(entry->hash);
   return hashes;
}

TEST(HashTableTest, ALookupWithoutProbeStoresEveryTimeAndAGivenHashIsUsedAsItIs) {
   constexpr uint64_t givenHash = 0x123456789abcdefull;
   struct Case {
      const char* name;
      bool probe;
      bool hashGiven;
      // Entries after three lookups of one key.
      uint64_t entries;
   };
   const Case cases[] = {{"probeAndInsert", true, false, 1}, {"insertOnly", false, false, 3}, {"givenHash", true, true, 1}};
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const Type key(TypeTag::BigInt, false);
      HashTable table({{key, nullptr}});
      ir::test::UnitBuilder unit{{{"table", PTR, 0}, {"key", I64, 1}}, true, ir::Type::Void};
      CodeGen codegen{unit.ir};
      SqlValue value{{&codegen, unit.argument(1)}, {}, key};
      CountUp probe;
      StartCount insert;
      values::RawValue given = c.hashGiven ? values::RawValue{&codegen, unit.ir.constInt64(static_cast<int64_t>(givenHash))} : values::RawValue{};
      values::RawValue used = table.emitLookupOrInsert(codegen, unit.argument(0), {&value, 1}, c.probe ? &probe : nullptr, &insert, false, given);
      EXPECT_NE(used.value, ir::IRValue::None);
      if (c.hashGiven) {
         EXPECT_EQ(used.value, given.value);
      }
      unit.ir.retVoid();
      VMBackend backend{Backend::nullResolver};
      backend.compile(unit.ir, {unit.function}, nullptr);

      norda::test::SpoolingQuery query{89};
      alignas(norda::HashTable) unsigned char bytes[sizeof(norda::HashTable)];
      auto& runTime = *reinterpret_cast<norda::HashTable*>(bytes);
      test::runOnVMThread([&] {
         norda::HashTable::init(runTime, query.resources, 0);
         runTime.reset();
         for (int repeat = 0; repeat < 3; ++repeat) test::callLambda<uint8_t>(backend, unit.function, static_cast<void*>(bytes), int64_t{5});
         EXPECT_EQ(runTime.entryCount, c.entries);
         std::vector<uint64_t> hashes = entryHashes(runTime);
         EXPECT_EQ(hashes.size(), c.entries);
         for (uint64_t hash : hashes) EXPECT_EQ(hash == givenHash, c.hashGiven);
         norda::HashTable::destroy(runTime);
      });
   }
}

TEST(HashTableTest, AWalkHandsOverTheHeaderOrWhatFollowsTheKeysAndABreakEndsIt) {
   struct Case {
      const char* name;
      bool header;
      bool stop;
      int64_t visited;
   };
   const Case cases[] = {{"behindTheKeys", false, false, 10}, {"header", true, false, 10}, {"breakAtTheFirst", false, true, 1}};
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const Type key(TypeTag::BigInt, false);
      HashTable table({{key, nullptr}});
      ir::test::UnitBuilder unit{{{"table", PTR, 0}, {"key", I64, 1}}, true, ir::Type::Void};
      CodeGen codegen{unit.ir};
      SqlValue value{{&codegen, unit.argument(1)}, {}, key};
      CountUp probe;
      StartCount insert;
      table.emitLookupOrInsert(codegen, unit.argument(0), {&value, 1}, &probe, &insert);
      unit.ir.retVoid();
      ir::IRFunction walk = unit.ir.defineFunction("walk", ir::Type::Void, std::vector<ir::ParameterInfo>{{"table", PTR, 0}, {"out", PTR, 0}});
      unit.ir.currentBlock = unit.ir.createBlock("entry", walk);
      CountEntries count(unit.ir.getArgument(1), c.header, c.stop);
      table.emitEnumerate(codegen, unit.ir.getArgument(0), count);
      unit.ir.retVoid();
      VMBackend backend{Backend::nullResolver};
      backend.compile(unit.ir, {unit.function, walk}, nullptr);

      norda::test::SpoolingQuery query{90};
      alignas(norda::HashTable) unsigned char bytes[sizeof(norda::HashTable)];
      auto& runTime = *reinterpret_cast<norda::HashTable*>(bytes);
      test::runOnVMThread([&] {
         norda::HashTable::init(runTime, query.resources, 0);
         runTime.reset();
         for (int64_t k = 0; k < 10; ++k) test::callLambda<uint8_t>(backend, unit.function, static_cast<void*>(bytes), k);
         int64_t out[2] = {};
         test::callLambda<uint8_t>(backend, walk, static_cast<void*>(bytes), static_cast<void*>(out));
         EXPECT_EQ(out[0], c.visited);
         EXPECT_EQ(out[1], c.visited);
         norda::HashTable::destroy(runTime);
      });
   }
}

}
}
