// Tests of the generated hash-table code: a find-or-insert keyed by a nullable bigint counts the tuples of every key
// in its entry's payload, across the growth of the directory, and a walk over the table reads every entry's key and
// payload back; NULL keys share one entry; a lookup walks a slot's chain only when the slot holds the key's tag bit;
// a lookup without probe callback stores every time and a given hash is used as it is; a walk hands its callback the
// entry's header or what follows the keys, and a break ends the whole walk; the life of a lazily built table with
// special slots, whose walks visit the hashed slots, the first special slots or one of them as asked; lookups of many
// threads at once under the lock bit or the spin lock of the slots (and readers past the lock bit) on the VM and as
// machine code count as a plain reference does, the merge of a table into another under either lock empties the
// source's slots, and an error raised while a lock is held gives the slot back; an entry cached under a collation
// takes the probe's keys when asked and when they fit; a reservation and the memory consumption read by generated code
// match the run-time table's.
#include "cts/codegen/querycompilation/HashTable.hpp"

#include "cts/codegen/proxy/HashTableProxy.hpp"
#include "cts/codegen/backend/LLVMBackend.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/types/RuntimeString.hpp"
#include "test/ir/IRTestSupport.hpp"
#include "test/ir/VMBackendTestSupport.hpp"
#include "test/rts/operator/SpoolingTestSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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

// A table of one bigint key, whose generated function "count" (table, key) counts the key's lookups in its entry
// through the emitted lookup, and the run-time table it is run on.
class CountingTable {
   public:
   using Lookup = std::function<void(CodeGen&, const HashTable&, ir::IRValue table, const SqlValue& key, CountUp& probe, StartCount& insert)>;

   explicit CountingTable(const Lookup& lookup) {
      SqlValue value{{&codegen, unit.argument(1)}, {}, key};
      CountUp probe;
      StartCount insert;
      lookup(codegen, table, unit.argument(0), value, probe, insert);
      unit.ir.retVoid();
   }
   // Defines a function (table, out) whose body the emitter writes.
   ir::IRFunction defineWalk(const char* name, const std::function<void(ir::IRValue table, ir::IRValue out)>& emit) {
      ir::IRFunction walk = unit.ir.defineFunction(name, ir::Type::Void, std::vector<ir::ParameterInfo>{{"table", PTR, 0}, {"out", PTR, 0}});
      unit.ir.currentBlock = unit.ir.createBlock("entry", walk);
      emit(unit.ir.getArgument(0), unit.ir.getArgument(1));
      unit.ir.retVoid();
      walks.push_back(walk);
      return walk;
   }
   // Compiles the functions and runs the test on a VM thread with the run-time table set up and destroyed.
   void run(const std::function<void(norda::HashTable& runTime)>& test) {
      std::vector<ir::IRFunction> functions{unit.function};
      functions.insert(functions.end(), walks.begin(), walks.end());
      backend.compile(unit.ir, functions, nullptr);
      norda::test::SpoolingQuery query{89};
      alignas(norda::HashTable) unsigned char bytes[sizeof(norda::HashTable)];
      auto& runTime = *reinterpret_cast<norda::HashTable*>(bytes);
      test::runOnVMThread([&] {
         norda::HashTable::init(runTime, query.resources, 0);
         runTime.reset();
         test(runTime);
         norda::HashTable::destroy(runTime);
      });
   }
   void count(norda::HashTable& runTime, int64_t value) { test::callLambda<uint8_t>(backend, unit.function, static_cast<void*>(&runTime), value); }
   void call(ir::IRFunction walk, norda::HashTable& runTime, void* out) { test::callLambda<uint8_t>(backend, walk, static_cast<void*>(&runTime), out); }

   const Type key{TypeTag::BigInt, false};
   HashTable table{{{key, nullptr}}};
   ir::test::UnitBuilder unit{{{"table", PTR, 0}, {"key", I64, 1}}, true, ir::Type::Void};
   CodeGen codegen{unit.ir};

   private:
   VMBackend backend{Backend::nullResolver};
   std::vector<ir::IRFunction> walks;
};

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
      CountingTable counting([&](CodeGen& codegen, const HashTable& table, ir::IRValue runTime, const SqlValue& value, CountUp& probe, StartCount& insert) {
         values::RawValue given = c.hashGiven ? values::RawValue{&codegen, codegen.getIRBuilder().constInt64(static_cast<int64_t>(givenHash))} : values::RawValue{};
         values::RawValue used = table.emitLookupOrInsert(codegen, runTime, {&value, 1}, c.probe ? &probe : nullptr, &insert, false, given);
         EXPECT_NE(used.value, ir::IRValue::None);
         if (c.hashGiven) {
            EXPECT_EQ(used.value, given.value);
         }
      });
      counting.run([&](norda::HashTable& runTime) {
         for (int repeat = 0; repeat < 3; ++repeat) counting.count(runTime, 5);
         EXPECT_EQ(runTime.entryCount, c.entries);
         std::vector<uint64_t> hashes = entryHashes(runTime);
         EXPECT_EQ(hashes.size(), c.entries);
         for (uint64_t hash : hashes) EXPECT_EQ(hash == givenHash, c.hashGiven);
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
      CountingTable counting([](CodeGen& codegen, const HashTable& table, ir::IRValue runTime, const SqlValue& value, CountUp& probe, StartCount& insert) {
         table.emitLookupOrInsert(codegen, runTime, {&value, 1}, &probe, &insert);
      });
      ir::IRFunction walk = counting.defineWalk("walk", [&](ir::IRValue table, ir::IRValue out) {
         CountEntries count(out, c.header, c.stop);
         counting.table.emitEnumerate(counting.codegen, table, count);
      });
      counting.run([&](norda::HashTable& runTime) {
         for (int64_t k = 0; k < 10; ++k) counting.count(runTime, k);
         int64_t out[2] = {};
         counting.call(walk, runTime, out);
         EXPECT_EQ(out[0], c.visited);
         EXPECT_EQ(out[1], c.visited);
      });
   }
}

TEST(HashTableTest, ALazilyBuiltTableIsWalkedOverItsHashedSlotsAndTheSpecialSlotsAsked) {
   const Type key(TypeTag::BigInt, false);
   HashTable table({{key, nullptr}}, 2);
   ir::test::UnitBuilder unit{{{"table", PTR, 0}, {"resources", PTR, 0}}, true, ir::Type::Void};
   CodeGen codegen{unit.ir};
   table.emitInit(codegen, unit.argument(0), unit.argument(1));
   table.emitReset(codegen, unit.argument(0));
   unit.ir.retVoid();
   auto define = [&](const char* name, std::vector<ir::ParameterInfo> parameters) {
      ir::IRFunction function = unit.ir.defineFunction(name, ir::Type::Void, parameters);
      unit.ir.currentBlock = unit.ir.createBlock("entry", function);
      return function;
   };
   ir::IRFunction store = define("store", {{"table", PTR, 0}, {"key", I64, 1}, {"slot", ir::Type::Int32, 0}});
   SqlValue value{{&codegen, unit.ir.getArgument(1)}, {}, key};
   StartCount insert;
   table.emitInsertLazy(codegen, unit.ir.getArgument(0), {&value, 1}, insert, unit.ir.getArgument(2));
   unit.ir.retVoid();
   ir::IRFunction build = define("build", {{"table", PTR, 0}});
   table.emitBuildLazy(codegen, unit.ir.getArgument(0));
   unit.ir.retVoid();
   ir::IRFunction tearDown = define("tearDown", {{"table", PTR, 0}});
   table.emitDestroy(codegen, unit.ir.getArgument(0));
   unit.ir.retVoid();
   // The walks: all slots, the hashed ones, the hashed ones and special slot 1, special slot 2 alone.
   struct Walk {
      const char* name;
      std::function<void(ir::IRValue, HashTable::EnumerateCallback&)> emit;
      int64_t entries;
      ir::IRFunction function = ir::IRFunction::None;
   };
   std::vector<Walk> walks{{"all", [&](ir::IRValue t, HashTable::EnumerateCallback& c) { table.emitEnumerate(codegen, t, c); }, 10},
                           {"hashed", [&](ir::IRValue t, HashTable::EnumerateCallback& c) { table.emitEnumerateWithSpecialSlots(codegen, t, c, 0); }, 5},
                           {"first", [&](ir::IRValue t, HashTable::EnumerateCallback& c) { table.emitEnumerateWithSpecialSlots(codegen, t, c, 1); }, 7},
                           {"second", [&](ir::IRValue t, HashTable::EnumerateCallback& c) { table.emitEnumerateSpecialSlot(codegen, t, c, 2); }, 3}};
   for (Walk& walk : walks) {
      walk.function = define(walk.name, {{"table", PTR, 0}, {"out", PTR, 0}});
      CountEntries count(unit.ir.getArgument(1), false, false);
      walk.emit(unit.ir.getArgument(0), count);
      unit.ir.retVoid();
   }
   std::vector<ir::IRFunction> functions{unit.function, store, build, tearDown};
   for (const Walk& walk : walks) functions.push_back(walk.function);
   VMBackend backend{Backend::nullResolver};
   backend.compile(unit.ir, functions, nullptr);

   norda::test::SpoolingQuery query{91};
   alignas(norda::HashTable) unsigned char bytes[sizeof(norda::HashTable)];
   test::runOnVMThread([&] {
      test::callLambda<uint8_t>(backend, unit.function, static_cast<void*>(bytes), static_cast<void*>(&query.resources));
      // Five keys in the hashed slots, two in special slot 1, three in special slot 2.
      for (int64_t k = 1; k <= 5; ++k) test::callLambda<uint8_t>(backend, store, static_cast<void*>(bytes), k, int32_t{0});
      for (int64_t k = 10; k <= 11; ++k) test::callLambda<uint8_t>(backend, store, static_cast<void*>(bytes), k, int32_t{1});
      for (int64_t k = 20; k <= 22; ++k) test::callLambda<uint8_t>(backend, store, static_cast<void*>(bytes), k, int32_t{2});
      test::callLambda<uint8_t>(backend, build, static_cast<void*>(bytes));
      for (const Walk& walk : walks) {
         SCOPED_TRACE(walk.name);
         int64_t out[2] = {};
         test::callLambda<uint8_t>(backend, walk.function, static_cast<void*>(bytes), static_cast<void*>(out));
         EXPECT_EQ(out[0], walk.entries);
         EXPECT_EQ(out[1], walk.entries);
      }
      test::callLambda<uint8_t>(backend, tearDown, static_cast<void*>(bytes));
   });
}

// Generated code that reserves room for a count of entries and reads the table's memory consumption sees what the
// run-time table, reserved alike, reports; a count beyond the largest table is refused with 53200.
TEST(HashTableTest, AReservedTableReportsTheMemoryTheRunTimeTableReservedAlikeHolds) {
   HashTable table({{Type(TypeTag::BigInt, false), nullptr}}, 0);
   ir::test::UnitBuilder unit{{{"table", PTR, 0}, {"resources", PTR, 0}, {"count", I64, 0}}, true, ir::Type::Int64};
   CodeGen codegen{unit.ir};
   table.emitInit(codegen, unit.argument(0), unit.argument(1));
   table.emitReset(codegen, unit.argument(0));
   table.emitReserve(codegen, unit.argument(0), unit.argument(2));
   unit.ir.ret(table.emitGetMemoryConsumption(codegen, unit.argument(0)));
   const std::vector<ir::ParameterInfo> tableOnly{{"table", PTR, 0}};
   ir::IRFunction tearDown = unit.ir.defineFunction("tearDown", ir::Type::Void, tableOnly);
   unit.ir.currentBlock = unit.ir.createBlock("entry", tearDown);
   table.emitDestroy(codegen, unit.ir.getArgument(0));
   unit.ir.retVoid();
   VMBackend backend{Backend::nullResolver};
   backend.compile(unit.ir, {unit.function, tearDown}, nullptr);

   for (uint64_t count : {uint64_t{0}, uint64_t{100}, uint64_t{100000}, norda::HashTable::maxReservedEntries + 1}) {
      SCOPED_TRACE(count);
      norda::test::SpoolingQuery query{92};
      // The reference: the run-time table reserved directly.
      alignas(norda::HashTable) unsigned char direct[sizeof(norda::HashTable)];
      auto& reference = *reinterpret_cast<norda::HashTable*>(direct);
      norda::HashTable::init(reference, query.resources, 0);
      std::optional<uint64_t> expected;
      try {
         reference.reset();
         reference.reserve(count);
         expected = reference.getMemoryConsumption();
      } catch (const RuntimeException& error) {
         EXPECT_EQ(error.state, makeSqlstate("53200"));
      }
      norda::HashTable::destroy(reference);
      alignas(norda::HashTable) unsigned char bytes[sizeof(norda::HashTable)];
      test::runOnVMThread([&] {
         std::optional<uint64_t> generated;
         try {
            generated = test::callLambda<uint64_t>(backend, unit.function, static_cast<void*>(bytes), static_cast<void*>(&query.resources), count);
         } catch (const RuntimeException& error) {
            EXPECT_EQ(error.state, makeSqlstate("53200"));
         }
         test::callLambda<uint8_t>(backend, tearDown, static_cast<void*>(bytes));
         EXPECT_EQ(generated, expected);
      });
      if (count == 100000) {
         EXPECT_GT(expected.value_or(0), 100000u);
      }
   }
}

// A found key adds one to the word at out.
class CountFound final : public HashTable::ProbeCallback {
   public:
   explicit CountFound(ir::IRValue out) : out(out) {}
   void processEntry(CodeGen& codegen, std::vector<SqlValue>&, values::RawValue) override {
      ir::IRCodegen& ir = codegen.getIRBuilder();
      const ir::Type word(ir::Type::Int64);
      ir.store(word, out, ir.add(ir.load(word, out, {}), ir.constInt64(1)), {});
      ir.br(breakBlock.getId());
   }

   private:
   ir::IRValue out;
};

// A found key raises numeric overflow while its slot is locked.
class FailFound final : public HashTable::ProbeCallback {
   public:
   void processEntry(CodeGen& codegen, std::vector<SqlValue>&, values::RawValue) override { codegen.getIRBuilder().br(codegen.getOverflowBlock().getId()); }
};

// The source entry's count adds into the target's.
class AddCounts final : public HashTable::MergeCallback {
   public:
   void mergeEntries(CodeGen& codegen, std::vector<SqlValue>&, values::RawValue targetRest, values::RawValue sourceRest) override {
      ir::IRCodegen& ir = codegen.getIRBuilder();
      const ir::Type word(ir::Type::Int64);
      ir.store(word, targetRest.value, ir.add(ir.load(word, targetRest.value, {}), ir.load(word, sourceRest.value, {})), {});
   }
};

// Every key's count, read from the entries of the table's hashed slots.
std::map<int64_t, int64_t> countsOf(const norda::HashTable& table) {
   std::map<int64_t, int64_t> counts;
   for (uint64_t slot = 0; slot < table.directorySize; ++slot)
      for (auto* entry = reinterpret_cast<norda::HashTable::Entry*>(table.directory[slot] & norda::HashTable::markerMask & ~uint64_t{1}); entry;
           entry = entry->next) {
         int64_t data[2];
         std::memcpy(data, entry->payload(), sizeof(data));
         counts[data[0]] += data[1];
      }
   return counts;
}

bool anySlotLocked(const norda::HashTable& table) {
   return std::any_of(table.directory, table.directory + table.directorySize, [](uint64_t word) { return (word & 1) != 0; });
}

// Runs the body on count threads (each on a stack for generated code) and waits for them until the deadline; threads
// that are still running then are stuck on a lock, and the process ends rather than hang.
void runThreads(unsigned count, const std::function<void(unsigned thread)>& body) {
   std::mutex mutex;
   std::condition_variable changed;
   unsigned finished = 0;
   std::vector<std::thread> threads;
   for (unsigned t = 0; t < count; ++t)
      threads.emplace_back([&, t] {
         test::runOnVMThread([&] { body(t); });
         std::lock_guard lock(mutex);
         ++finished;
         changed.notify_all();
      });
   std::unique_lock lock(mutex);
   if (!changed.wait_for(lock, std::chrono::seconds(60), [&] { return finished == count; })) {
      ADD_FAILURE() << "threads are stuck on a lock";
      std::abort();
   }
   lock.unlock();
   for (std::thread& thread : threads) thread.join();
}

// A table of one bigint key with a count behind it, and the generated functions (table, key) that insert a key
// (count 1), count it under the slot lock, raise an error under that lock, count it into out[0] when a reader past the
// lock bit finds it (table, key, out), and merge a table into another under the lock (target, source); compiled for
// the VM and as machine code. The lock is LockBit or SpinLock.
class LockedTable {
   public:
   enum class Form { VM, MachineCode };

   explicit LockedTable(HashTable::Locking lock) {
      SqlValue value{{&codegen, unit.argument(1)}, {}, key};
      CountUp probe;
      StartCount insert;
      table.emitLookupOrInsert(codegen, unit.argument(0), {&value, 1}, &probe, &insert);
      unit.ir.retVoid();
      lockedCount = define("lockedCount", [&](ir::IRValue runTime, const SqlValue& k, ir::IRValue) {
         // A found key's count goes up by a plain load and store, which only the slot's lock keeps exact when
         // threads count at once.
         CountUp locked;
         table.emitLookupOrInsert(codegen, runTime, {&k, 1}, &locked, nullptr, false, {}, lock);
      });
      failLocked = define("failLocked", [&](ir::IRValue runTime, const SqlValue& k, ir::IRValue) {
         FailFound fail;
         table.emitLookupOrInsert(codegen, runTime, {&k, 1}, &fail, nullptr, false, {}, lock);
      });
      findPastLock = define("findPastLock", [&](ir::IRValue runTime, const SqlValue& k, ir::IRValue out) {
         CountFound found(out);
         table.emitLookupOrInsert(codegen, runTime, {&k, 1}, &found, nullptr, false, {}, HashTable::Locking::IgnoreLockBit);
      });
      ir::IRFunction merge = unit.ir.defineFunction("mergeLocked", ir::Type::Void, std::vector<ir::ParameterInfo>{{"target", PTR, 0}, {"source", PTR, 0}});
      unit.ir.currentBlock = unit.ir.createBlock("entry", merge);
      AddCounts add;
      table.emitMergeInto(codegen, unit.ir.getArgument(0), unit.ir.getArgument(1), add, lock, {});
      unit.ir.retVoid();
      mergeLocked = merge;
      std::vector<ir::IRFunction> functions{unit.function, lockedCount, failLocked, findPastLock, mergeLocked};
      vm.compile(unit.ir, functions, nullptr);
      llvm.compile(unit.ir, functions, nullptr);
   }

   void call(Form form, ir::IRFunction function, norda::HashTable& runTime, int64_t k, int64_t* out = nullptr) {
      void* address = &runTime;
      if (form == Form::VM) {
         test::callLambda<uint8_t>(vm, function, address, k, static_cast<void*>(out));
      } else {
         TypedLambda<void(void*, int64_t, void*)>(llvm.getFunction(function))(address, k, out);
      }
   }
   void merge(Form form, norda::HashTable& target, norda::HashTable& source) {
      if (form == Form::VM) {
         test::callLambda<uint8_t>(vm, mergeLocked, static_cast<void*>(&target), static_cast<void*>(&source));
      } else {
         TypedLambda<void(void*, void*)>(llvm.getFunction(mergeLocked))(&target, &source);
      }
   }

   ir::IRFunction lockedCount = ir::IRFunction::None, failLocked = ir::IRFunction::None,
                  findPastLock = ir::IRFunction::None, mergeLocked = ir::IRFunction::None;

   private:
   using Body = std::function<void(ir::IRValue table, const SqlValue& key, ir::IRValue out)>;
   ir::IRFunction define(const char* name, const Body& body) {
      ir::IRFunction function =
         unit.ir.defineFunction(name, ir::Type::Void, std::vector<ir::ParameterInfo>{{"table", PTR, 0}, {"key", I64, 1}, {"out", PTR, 0}});
      unit.ir.currentBlock = unit.ir.createBlock("entry", function);
      SqlValue value{{&codegen, unit.ir.getArgument(1)}, {}, key};
      body(unit.ir.getArgument(0), value, unit.ir.getArgument(2));
      unit.ir.retVoid();
      return function;
   }

   const Type key{TypeTag::BigInt, false};
   HashTable table{{{key, nullptr}}};
   ir::test::UnitBuilder unit{{{"table", PTR, 0}, {"key", I64, 1}, {"out", PTR, 0}}, true, ir::Type::Void};
   CodeGen codegen{unit.ir};
   VMBackend vm{Backend::nullResolver};
   LLVMBackend llvm{Backend::nullResolver, true};

   public:
   // The plain insertion, the unit's own function.
   ir::IRFunction insertion() const { return unit.function; }
};

// A table of the keys 0 to keyCount - 1, each counted once, set up and destroyed around the test.
void withFilledTable(LockedTable& locked, LockedTable::Form form, int64_t keyCount,
                     const std::function<void(norda::HashTable&, QueryResources&)>& test) {
   norda::test::SpoolingQuery query{92};
   alignas(norda::HashTable) unsigned char bytes[sizeof(norda::HashTable)];
   auto& runTime = *reinterpret_cast<norda::HashTable*>(bytes);
   test::runOnVMThread([&] {
      norda::HashTable::init(runTime, query.resources, 0);
      runTime.reset();
      for (int64_t k = 0; k < keyCount; ++k) locked.call(form, locked.insertion(), runTime, k);
   });
   test(runTime, query.resources);
   test::runOnVMThread([&] { norda::HashTable::destroy(runTime); });
}

const char* nameOf(HashTable::Locking lock) { return lock == HashTable::Locking::SpinLock ? "spinLock" : "lockBit"; }

constexpr HashTable::Locking slotLocks[] = {HashTable::Locking::LockBit, HashTable::Locking::SpinLock};

TEST(HashTableTest, LockedLookupsOfManyThreadsCountAsAPlainReferenceDoes) {
   struct Case {
      const char* name;
      LockedTable::Form form;
      // Few keys make the threads meet on the same slots all the time, so that
      // most locks are contended; many keys outgrow the first directory.
      int64_t keys;
   };
   const Case cases[] = {{"vmFewKeys", LockedTable::Form::VM, 3},
                         {"vmManyKeys", LockedTable::Form::VM, 1000},
                         {"machineCodeFewKeys", LockedTable::Form::MachineCode, 3},
                         {"machineCodeManyKeys", LockedTable::Form::MachineCode, 1000}};
   constexpr unsigned threads = 8;
   constexpr int64_t lookups = 20000;
   for (HashTable::Locking lock : slotLocks) {
      LockedTable locked(lock);
      // A slot under a spin lock holds no chain, so readers past the lock come
      // only with the lock bit.
      const bool readers = lock == HashTable::Locking::LockBit;
      for (const Case& c : cases) {
         SCOPED_TRACE(std::string(nameOf(lock)) + " " + c.name);
         withFilledTable(locked, c.form, c.keys, [&](norda::HashTable& runTime, QueryResources&) {
            std::vector<int64_t> found(threads, 0);
            runThreads(threads, [&](unsigned t) {
               for (int64_t i = 0; i < lookups; ++i) {
                  int64_t k = (i * 7 + t) % c.keys;
                  locked.call(c.form, locked.lockedCount, runTime, k);
                  // A reader meets the keys whatever lock bit another
                  // thread holds on their slots.
                  if (readers) locked.call(c.form, locked.findPastLock, runTime, k, &found[t]);
               }
            });
            std::map<int64_t, int64_t> expected;
            for (int64_t k = 0; k < c.keys; ++k) expected[k] = 1;
            for (unsigned t = 0; t < threads; ++t)
               for (int64_t i = 0; i < lookups; ++i) ++expected[(i * 7 + t) % c.keys];
            EXPECT_EQ(countsOf(runTime), expected);
            for (unsigned t = 0; t < threads; ++t) EXPECT_EQ(found[t], readers ? lookups : 0) << "thread " << t;
            EXPECT_FALSE(anySlotLocked(runTime));
         });
      }
   }
}

TEST(HashTableTest, TablesMergedAtOnceUnderTheLockAddUpAndEmptyTheirSlots) {
   for (HashTable::Locking lock : slotLocks) {
      LockedTable locked(lock);
      for (LockedTable::Form form : {LockedTable::Form::VM, LockedTable::Form::MachineCode}) {
         SCOPED_TRACE(std::string(nameOf(lock)) + (form == LockedTable::Form::VM ? " vm" : " machineCode"));
         constexpr unsigned threads = 6;
         constexpr int64_t keys = 50;
         constexpr int rounds = 40;
         withFilledTable(locked, form, keys, [&](norda::HashTable& target, QueryResources& resources) {
            // Each thread fills a table of its own with some of the keys and
            // merges it into the target, round after round.
            std::vector<std::unique_ptr<unsigned char[]>> sources;
            for (unsigned t = 0; t < threads; ++t)
               sources.push_back(std::make_unique<unsigned char[]>(sizeof(norda::HashTable) + alignof(norda::HashTable)));
            auto sourceOf = [&](unsigned t) -> norda::HashTable& {
               void* memory = sources[t].get();
               size_t space = sizeof(norda::HashTable) + alignof(norda::HashTable);
               return *static_cast<norda::HashTable*>(std::align(alignof(norda::HashTable), sizeof(norda::HashTable), memory, space));
            };
            std::vector<std::string> failures(threads);
            runThreads(threads, [&](unsigned t) {
               norda::HashTable& source = sourceOf(t);
               norda::HashTable::initMT(source, resources, 0);
               source.reset();
               for (int round = 0; round < rounds; ++round) {
                  for (int64_t k = t; k < keys; k += 2) locked.call(form, locked.insertion(), source, k);
                  locked.merge(form, target, source);
                  source.entryCount = 0;
                  if (std::any_of(source.directory, source.directory + source.directorySize, [](uint64_t word) { return word != 0; }))
                     failures[t] = "a merged slot was not emptied";
               }
               norda::HashTable::destroy(source);
            });
            for (unsigned t = 0; t < threads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
            std::map<int64_t, int64_t> expected;
            for (int64_t k = 0; k < keys; ++k) expected[k] = 1;
            for (unsigned t = 0; t < threads; ++t)
               for (int64_t k = t; k < keys; k += 2) expected[k] += rounds;
            EXPECT_EQ(countsOf(target), expected);
            EXPECT_FALSE(anySlotLocked(target));
         });
      }
   }
}

TEST(HashTableTest, AnErrorRaisedUnderTheLockGivesTheSlotBack) {
   for (HashTable::Locking lock : slotLocks) {
      LockedTable locked(lock);
      for (LockedTable::Form form : {LockedTable::Form::VM, LockedTable::Form::MachineCode}) {
         SCOPED_TRACE(std::string(nameOf(lock)) + (form == LockedTable::Form::VM ? " vm" : " machineCode"));
         withFilledTable(locked, form, 4, [&](norda::HashTable& runTime, QueryResources&) {
            std::string state;
            test::runOnVMThread([&] {
               try {
                  locked.call(form, locked.failLocked, runTime, 2);
               } catch (const RuntimeException& error) {
                  state = toString(error.state);
               }
            });
            EXPECT_EQ(state, "22003");
            EXPECT_FALSE(anySlotLocked(runTime));
            // Another thread takes the same lock afterwards.
            runThreads(1, [&](unsigned) { locked.call(form, locked.lockedCount, runTime, 2); });
            EXPECT_EQ(countsOf(runTime)[2], 2);
         });
      }
   }
}

// A found key's count goes up by one; then it branches to end the search, or falls through.
class CountUpThenLeave final : public HashTable::ProbeCallback {
   public:
   explicit CountUpThenLeave(bool branch) : branch(branch) {}
   void processEntry(CodeGen& codegen, std::vector<SqlValue>&, values::RawValue rest) override {
      ir::IRCodegen& ir = codegen.getIRBuilder();
      const ir::Type word(ir::Type::Int64);
      ir.store(word, rest.value, ir.add(ir.load(word, rest.value, {}), ir.constInt64(1)), {});
      if (branch) ir.br(breakBlock.getId());
   }

   private:
   bool branch;
};

TEST(HashTableTest, LookupsThroughTheEntryCacheCountAsAPlainReferenceDoes) {
   const Type key(TypeTag::BigInt, false);
   HashTable table({{key, nullptr}});
   // (table, key, cell): counts the key, remembering the last entry in the cell; once with a callback that ends
   // the search, once with one that falls through.
   ir::test::UnitBuilder unit{{{"table", PTR, 0}, {"key", I64, 1}, {"cell", PTR, 0}}, true, ir::Type::Void};
   CodeGen codegen{unit.ir};
   StartCount insert;
   const std::vector<ir::ParameterInfo> parameters{{"table", PTR, 0}, {"key", I64, 1}, {"cell", PTR, 0}};
   auto body = [&](bool branch) {
      SqlValue value{{&codegen, unit.ir.getArgument(1)}, {}, key};
      CountUpThenLeave probe(branch);
      probe.entryCache = {&codegen, unit.ir.getArgument(2)};
      table.emitLookupOrInsert(codegen, unit.ir.getArgument(0), {&value, 1}, &probe, &insert);
      unit.ir.retVoid();
   };
   body(true);
   ir::IRFunction fallThrough = unit.ir.defineFunction("fallThrough", ir::Type::Void, parameters);
   unit.ir.currentBlock = unit.ir.createBlock("entry", fallThrough);
   body(false);
   // The cache serves no caller that brings its hash, nor locked slots.
   {
      ir::IRFunction refused = unit.ir.defineFunction("refused", ir::Type::Void, parameters);
      unit.ir.currentBlock = unit.ir.createBlock("entry", refused);
      SqlValue value{{&codegen, unit.ir.getArgument(1)}, {}, key};
      CountUpThenLeave probe(true);
      probe.entryCache = {&codegen, unit.ir.getArgument(2)};
      EXPECT_THROW(table.emitLookupOrInsert(codegen, unit.ir.getArgument(0), {&value, 1}, &probe, nullptr, false, {&codegen, unit.ir.constInt64(7)}),
                   RuntimeException);
      EXPECT_THROW(table.emitLookupOrInsert(codegen, unit.ir.getArgument(0), {&value, 1}, &probe, nullptr, false, {}, HashTable::Locking::LockBit),
                   RuntimeException);
      unit.ir.retVoid();
   }
   VMBackend vm{Backend::nullResolver};
   LLVMBackend llvm{Backend::nullResolver, true};
   const std::vector<ir::IRFunction> functions{unit.function, fallThrough};
   vm.compile(unit.ir, functions, nullptr);
   llvm.compile(unit.ir, functions, nullptr);

   struct Case {
      const char* name;
      std::vector<int64_t> keys;
   };
   // Runs of one key hit the cache, a change of key misses it; many keys outgrow the first directory, whose growth
   // leaves the entries where they are.
   std::vector<int64_t> many;
   for (int64_t k = 0; k < 3000; ++k)
      for (int64_t repeat = 0; repeat < 1 + k % 3; ++repeat) many.push_back((k * 7919) % 1000);
   const Case cases[] = {{"one key", {4, 4, 4, 4}}, {"runs", {1, 1, 2, 2, 2, 1, 3, 3, 1}}, {"alternating", {5, 6, 5, 6, 5, 6}}, {"many", many}};
   for (bool machineCode : {false, true})
      for (bool branch : {true, false})
         for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (machineCode ? " machineCode" : " vm") + (branch ? " break" : " fall through"));
            const ir::IRFunction function = branch ? unit.function : fallThrough;
            norda::test::SpoolingQuery query{93};
            alignas(norda::HashTable) unsigned char bytes[sizeof(norda::HashTable)];
            auto& runTime = *reinterpret_cast<norda::HashTable*>(bytes);
            void* cell = nullptr;
            auto lookup = [&](int64_t k) {
               if (machineCode)
                  TypedLambda<void(void*, int64_t, void*)>(llvm.getFunction(function))(&runTime, k, &cell);
               else
                  test::callLambda<uint8_t>(vm, function, static_cast<void*>(bytes), k, static_cast<void*>(&cell));
            };
            test::runOnVMThread([&] {
               norda::HashTable::init(runTime, query.resources, 0);
               runTime.reset();
               std::map<int64_t, int64_t> expected;
               for (int64_t k : c.keys) {
                  lookup(k);
                  ++expected[k];
                  // The cell holds the entry of the key just counted.
                  ASSERT_NE(cell, nullptr);
                  int64_t stored[2];
                  std::memcpy(stored, cell, sizeof(stored));
                  EXPECT_EQ(stored[0], k);
                  EXPECT_EQ(stored[1], expected[k]);
               }
               EXPECT_EQ(countsOf(runTime), expected);
               // A cached entry of the keys is taken as it is, without a walk: one that is not in the table counts.
               int64_t outside[2] = {c.keys.back(), 100};
               cell = outside;
               lookup(c.keys.back());
               EXPECT_EQ(outside[1], 101);
               EXPECT_EQ(countsOf(runTime), expected);
               // A cached entry of other keys is passed by: the walk finds the key's entry and caches it.
               int64_t other[2] = {c.keys.back() + 1000000, 0};
               cell = other;
               lookup(c.keys.back());
               ++expected[c.keys.back()];
               EXPECT_EQ(other[1], 0);
               EXPECT_EQ(countsOf(runTime), expected);
               EXPECT_NE(cell, static_cast<void*>(other));
               norda::HashTable::destroy(runTime);
            });
         }
}

// The key an entry holds as its first, not nullable, string: inline, or its bytes at the offset its second word gives.
std::string storedString(const void* entry) {
   RuntimeString value;
   std::memcpy(&value, entry, sizeof(value));
   if (value.isInline()) return std::string(value.data(), value.length());
   return std::string(static_cast<const char*>(entry) + value.words[1], value.length());
}

TEST(HashTableTest, ACachedEntryFoundUnderItsCollationTakesTheProbesKeysWhereTheyFit) {
   const Type key(TypeTag::Varchar, false);
   const Collator* caseless = StringRuntime::getCollationInfo("de_CI");
   ASSERT_NE(caseless, nullptr);
   HashTable table({{key, caseless}});
   // (table, key, cell) for each setting of the refresh; the key is read from 16 bytes at the pointer.
   const std::vector<ir::ParameterInfo> parameters{{"table", PTR, 0}, {"key", PTR, 0}, {"cell", PTR, 0}};
   ir::test::UnitBuilder unit{parameters, true, ir::Type::Void};
   CodeGen codegen{unit.ir};
   StartCount insert;
   auto body = [&](bool refresh) {
      SqlValue value{{&codegen, unit.ir.load(ir::Type(ir::Type::Data128), unit.ir.getArgument(1), {})}, {}, key};
      CountUpThenLeave probe(true);
      probe.entryCache = {&codegen, unit.ir.getArgument(2)};
      probe.refreshCachedKeys = refresh;
      table.emitLookupOrInsert(codegen, unit.ir.getArgument(0), {&value, 1}, &probe, &insert);
      unit.ir.retVoid();
   };
   body(true);
   const ir::IRFunction keep = unit.ir.defineFunction("keep", ir::Type::Void, parameters);
   unit.ir.currentBlock = unit.ir.createBlock("entry", keep);
   body(false);
   VMBackend vm{Backend::nullResolver};
   LLVMBackend llvm{Backend::nullResolver, true};
   const std::vector<ir::IRFunction> functions{unit.function, keep};
   vm.compile(unit.ir, functions, nullptr);
   llvm.compile(unit.ir, functions, nullptr);

   struct Case {
      const char* name;
      std::string first, second;
      // What the entry holds after the second lookup with the refresh; without it, always the first.
      bool refreshed;
   };
   const std::string longLower = std::string(30, 'k') + "\xC3\xA4", longUpper = std::string(30, 'K') + "\xC3\x84";
   const Case cases[] = {
      {"inline", "stra\xC3\x9F" "e", "STRA\xC3\x9F" "E", true},
      {"out of line", longLower, longUpper, true},
      // Equal under the collation (a precomposed and a combined umlaut), but of other sizes: the entry keeps its keys.
      {"longer", std::string(20, 'a') + "\xC3\xA4", std::string(20, 'A') + "a\xCC\x88", false},
      {"shorter, inline", std::string(10, 'x') + "a\xCC\x88", std::string(10, 'X') + "\xC3\xA4", false},
   };
   for (bool machineCode : {false, true})
      for (bool refresh : {true, false})
         for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (machineCode ? " machineCode" : " vm") + (refresh ? " refresh" : " keep"));
            const RuntimeString first = RuntimeString::view(c.first.data(), static_cast<uint32_t>(c.first.size()));
            const RuntimeString second = RuntimeString::view(c.second.data(), static_cast<uint32_t>(c.second.size()));
            const bool equal = StringRuntime::cmpStringWithCollation(first, second, caseless) == 0;
            const ir::IRFunction function = refresh ? unit.function : keep;
            norda::test::SpoolingQuery query{94};
            alignas(norda::HashTable) unsigned char bytes[sizeof(norda::HashTable)];
            auto& runTime = *reinterpret_cast<norda::HashTable*>(bytes);
            void* cell = nullptr;
            auto lookup = [&](RuntimeString k) {
               alignas(16) RuntimeString value = k;
               if (machineCode)
                  TypedLambda<void(void*, void*, void*)>(llvm.getFunction(function))(&runTime, &value, &cell);
               else
                  test::callLambda<uint8_t>(vm, function, static_cast<void*>(bytes), static_cast<void*>(&value), static_cast<void*>(&cell));
            };
            test::runOnVMThread([&] {
               norda::HashTable::init(runTime, query.resources, 0);
               runTime.reset();
               lookup(first);
               ASSERT_NE(cell, nullptr);
               void* entry = cell;
               lookup(second);
               // Keys that differ under the collation are two entries; the cases are chosen equal.
               ASSERT_TRUE(equal);
               EXPECT_EQ(cell, entry);
               const std::string expected = refresh && c.refreshed ? c.second : c.first;
               EXPECT_EQ(storedString(entry), expected);
               // The count behind the keys stays where it was and holds both lookups, and a third through either spelling.
               lookup(second);
               lookup(first);
               // Refreshed, the entry holds the first spelling again.
               EXPECT_EQ(storedString(entry), c.first);
               ASSERT_EQ(runTime.entryCount, 1u);
               int64_t count;
               const size_t keyBytes = sizeof(RuntimeString) + (c.first.size() > RuntimeString::maxInlineLength ? c.first.size() : 0);
               std::memcpy(&count, static_cast<const char*>(entry) + keyBytes, sizeof(count));
               EXPECT_EQ(count, 4);
               norda::HashTable::destroy(runTime);
            });
         }
}
}
}
