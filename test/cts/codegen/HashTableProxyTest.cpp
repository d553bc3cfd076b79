// Tests of the run-time hash table's proxies: their signatures, the class types whose named members
// lie where the run-time object keeps them, the scan callback signature, and generated code that
// fills a table, reads its counters and scans it with a generated scan step.
#include "cts/codegen/proxy/HashTableProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "rts/runtime/query/ThreadStateContainer.hpp"
#include "test/ir/VMBackendTestSupport.hpp"
#include "test/rts/operator/SpoolingTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace norda::codegen {
namespace {

using P = proxy::HashTable;
// Each row pairs a printed type with its kind. All pointers share the kind Ptr whatever they point
// to, so only the printed type tells a table from an int8*.
constexpr uint8_t I1 = ir::Type::Int1, I32 = ir::Type::Int32, I64 = ir::Type::Int64, PTR = ir::Type::Ptr;

TEST(HashTableProxyTest, SignaturesFollowTheRunTimeFunctions) {
   const std::string table = "norda::HashTable*", resources = "norda::QueryResources*",
                     states = "norda::ThreadStateContainer*";
   // The three scan entry points share this signature. Unlike the other calls they do not take the
   // table first: it stands fourth, before a flag, and the generated scan step comes last as an
   // int8*.
   const std::vector<std::string> scan = {resources, "int8*", states, table, "int1", "int8*"};
   const test::ValueIOSignatures::Kinds scanKinds = {{PTR, 0}, {PTR, 0}, {PTR, 0}, {PTR, 0}, {I1, 0}, {PTR, 0}};
   const test::ValueIOSignatures::Kinds onlyObject = {{PTR, 0}};
   const test::ValueIOSignatures::Kinds setMerge = {{PTR, 0}, {PTR, 0}, {I1, 0}};
   // Rows that leave out the trailing 1 (the scans, init, initMT and destroy) take the default of
   // that member of ProxyRow, so a new row has to decide whether it belongs with them.
   const test::ProxyRow rows[] = {
      {P::CreleaseMem::object(), P::CreleaseMem::binding(), "void", {table}, onlyObject, 1},
      {P::CgetQueryResourcesPtr::object(), P::CgetQueryResourcesPtr::binding(), resources, {table}, onlyObject, 1},
      {P::Creset::object(), P::Creset::binding(), "void", {table}, onlyObject, 1},
      {P::CstoreInputTuple::object(), P::CstoreInputTuple::binding(), "int8*", {table, "int64", "int32"},
       {{PTR, 0}, {I64, 0}, {I32, 0}}, 1},
      {P::CstoreInputTupleLazy::object(), P::CstoreInputTupleLazy::binding(), "int8*", {table, "int64", "int32", "int32"},
       {{PTR, 0}, {I64, 0}, {I32, 0}, {I32, 0}}, 1},
      {P::CbuildLazy::object(), P::CbuildLazy::binding(), "void", {table}, onlyObject, 1},
      {P::CreserveLazy::object(), P::CreserveLazy::binding(), "void", {table, states, "int64", "int64"},
       {{PTR, 0}, {PTR, 0}, {I64, 0}, {I64, 0}}, 1},
      {P::Creserve::object(), P::Creserve::binding(), "void", {table, "int64"}, {{PTR, 0}, {I64, 0}}, 1},
      {P::Cgrow::object(), P::Cgrow::binding(), "void", {table}, onlyObject, 1},
      {P::CdonateDataChunks::object(), P::CdonateDataChunks::binding(), "void", {table, table}, {{PTR, 0}, {PTR, 0}}, 1},
      {P::CmergeLazy::object(), P::CmergeLazy::binding(), "void", {table, table}, {{PTR, 0}, {PTR, 0}}, 1},
      {P::CflushPartitions::object(), P::CflushPartitions::binding(), "void", {table}, onlyObject, 1},
      {P::CexchangePartitions::object(), P::CexchangePartitions::binding(), "void", {table, states, "int64", "int64", "int8*"},
       {{PTR, 0}, {PTR, 0}, {I64, 0}, {I64, 0}, {PTR, 0}}, 1},
      {P::CfinishPartitions::object(), P::CfinishPartitions::binding(), "void", {table, "int8*", "int1", "int1"},
       {{PTR, 0}, {PTR, 0}, {I1, 0}, {I1, 0}}, 1},
      {P::CexecuteHashTableScan::object(), P::CexecuteHashTableScan::binding(), "void", scan, scanKinds},
      {P::CexecutePartitionedHashTableScan::object(), P::CexecutePartitionedHashTableScan::binding(), "void", scan, scanKinds},
      {P::CexecutePartitionedSerialScan::object(), P::CexecutePartitionedSerialScan::binding(), "void", scan, scanKinds},
      {P::CgetOrBuildPartitionedHashTable::object(), P::CgetOrBuildPartitionedHashTable::binding(), table,
       {table, "int8*", "int32"}, {{PTR, 0}, {PTR, 0}, {I32, 0}}, 1},
      {P::CstoreInputTuplePartitioned::object(), P::CstoreInputTuplePartitioned::binding(), "int8*", {table, "int64", "int32"},
       {{PTR, 0}, {I64, 0}, {I32, 0}}, 1},
      {P::Crepartition::object(), P::Crepartition::binding(), "void", {table, "int8*", "int8*"},
       {{PTR, 0}, {PTR, 0}, {PTR, 0}}, 1},
      {P::CmergeExcept::object(), P::CmergeExcept::binding(), "void", {table, "int8*", "int1"}, setMerge, 1},
      {P::CmergeExceptAll::object(), P::CmergeExceptAll::binding(), "void", {table, "int8*", "int1"}, setMerge, 1},
      {P::CmergeIntersect::object(), P::CmergeIntersect::binding(), "void", {table, "int8*", "int1"}, setMerge, 1},
      {P::CmergeIntersectAll::object(), P::CmergeIntersectAll::binding(), "void", {table, "int8*", "int1"}, setMerge, 1},
      {P::CmergePartitionsPairwise::object(), P::CmergePartitionsPairwise::binding(), "void", {table, "int8*", table, "int8*"},
       {{PTR, 0}, {PTR, 0}, {PTR, 0}, {PTR, 0}}, 1},
      {P::CgetMemoryConsumption::object(), P::CgetMemoryConsumption::binding(), "int64", {table}, onlyObject, 1},
      {P::Cinit::object(), P::Cinit::binding(), "void", {table, resources, "int32"}, {{PTR, 0}, {PTR, 0}, {I32, 0}}},
      {P::CinitMT::object(), P::CinitMT::binding(), "void", {table, resources, "int32"}, {{PTR, 0}, {PTR, 0}, {I32, 0}}},
      {P::Cdestroy::object(), P::Cdestroy::binding(), "void", {table}, onlyObject},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

TEST(HashTableProxyTest, TheClassTypesPlaceTheNamedMembersWhereTheRunTimeObjectHasThem) {
   ir::Type type = P::getType();
   EXPECT_STREQ(type.getClassName(), "norda::HashTable");
   EXPECT_EQ(type.getSizeAndAlignment().size, sizeof(norda::HashTable));
   EXPECT_EQ(type.getSizeAndAlignment().alignment, 3);
   // A repeated call must give an equal type; the check of the entry's link below counts on the
   // same for Entry.
   EXPECT_EQ(P::getType(), type);
   struct Case {
      proxy::NamedField field;
      uint64_t offset;
      const char* type;
   };
   // Apart from entryCount the proxy's names differ from the object's: hashTable is directory,
   // hashTableShift is shift, fillLimit is capacity, and so on. Because offsetof takes the
   // expected place from the real object, moving a member there without adapting the class type
   // fails here.
   for (Case c : {Case{P::hashTable, offsetof(norda::HashTable, directory), "int64*"},
           Case{P::hashTableSize, offsetof(norda::HashTable, directorySize), "int64"},
           Case{P::hashTableShift, offsetof(norda::HashTable, shift), "int64"},
           Case{P::entryCount, offsetof(norda::HashTable, entryCount), "int64"},
           Case{P::fillLimit, offsetof(norda::HashTable, capacity), "int64"},
           Case{P::headPartitionPtrs, offsetof(norda::HashTable, partitionHeads), "int64*"},
           Case{P::tailPartitionPtrs, offsetof(norda::HashTable, partitionTails), "int64*"}}) {
      EXPECT_EQ(type.getMemberOffset(c.field.index), c.offset) << c.field.name;
      EXPECT_EQ(type.getMemberType(c.field.index).toString(), c.type) << c.field.name;
   }
   // The last opaque stretch ends with the object.
   uint32_t last = static_cast<uint32_t>(type.getMembers().size() - 1);
   EXPECT_EQ(type.getMemberOffset(last) + type.getMemberType(last).getSizeAndAlignment().size, sizeof(norda::HashTable));

   ir::Type entry = P::Entry::getType();
   EXPECT_STREQ(entry.getClassName(), "norda::HashTable::Entry");
   EXPECT_EQ(entry.getSizeAndAlignment().size, sizeof(norda::HashTable::Entry));
   EXPECT_EQ(entry.getSizeAndAlignment().alignment, 1);
   EXPECT_EQ(entry.getMemberOffset(P::Entry::hash.index), offsetof(norda::HashTable::Entry, hash));
   EXPECT_EQ(entry.getMemberOffset(P::Entry::next.index), offsetof(norda::HashTable::Entry, next));
   // The link points at the very type the getter returns.
   EXPECT_EQ(entry.getMemberType(P::Entry::next.index), P::Entry::getType().pointerTo());

   // The generated step further down is declared with these same five parameters: query state,
   // thread state, table, and the first and end slot of a range. A change of the callback has to
   // be carried over to it.
   values::ProxySignature callback = P::getScanCallbackSignature();
   EXPECT_EQ(callback.result.toString(), "int1");
   // This has to stop the test on a mismatch, as the lines below index the arguments up to 4.
   ASSERT_EQ(callback.count, 5u);
   EXPECT_EQ(callback.arguments[0].toString(), "int8*");
   EXPECT_EQ(callback.arguments[1].toString(), "int8*");
   EXPECT_EQ(callback.arguments[2].toString(), "norda::HashTable*");
   EXPECT_EQ(callback.arguments[3].toString(), "int64");
   EXPECT_EQ(callback.arguments[4].toString(), "int64");
   EXPECT_EQ(P::getScanCallbackSignature().arguments, callback.arguments);
}

// fill(table, resources, hash) initialises and resets a table, stores three tuples of hash, hash + 1
// and hash + 2 (each tuple its hash) and returns the entry count it reads from the table plus a
// thousandth of the memory the table reports; scan(resources, state, container, table, step) scans
// it with the generated step, which adds its slot count and the table's entry count times 1000 into
// the state; finish(table) releases and destroys it.
TEST(HashTableProxyTest, GeneratedCodeFillsReadsAndScansATable) {
   const ir::Type i64(ir::Type::Int64);
   // The builder already opens the first function, fill, so the code up to its ret goes there
   // without a call of define.
   ir::test::UnitBuilder unit{{{"table", PTR, 0}, {"resources", PTR, 0}, {"hash", I64, 0}}, true, ir::Type::Int64};
   CodeGen codegen{unit.ir};
   // The index counts the parameters of the function being built, not those of fill: step reads
   // argument 4 although fill has only three.
   auto argument = [&](uint32_t i) { return values::RawValue{&codegen, unit.argument(i)}; };
   auto raw = [&](ir::IRValue value) { return values::RawValue{&codegen, value}; };
   // Making the new entry block current sends all later instructions into the new function, so the
   // previous function must have its return before this is called.
   auto define = [&](const char* name, uint8_t resultKind, std::vector<ir::ParameterInfo> parameters) {
      ir::IRFunction function = unit.ir.defineFunction(name, resultKind, parameters);
      unit.ir.currentBlock = unit.ir.createBlock("entry", function);
      return function;
   };
   // The word of a member of the table's class type.
   auto member = [&](ir::IRValue table, proxy::NamedField field) {
      // The gep steps in int64 units, so the byte offset is divided by 8. This fits only members
      // whose offset is a multiple of 8; another offset would be rounded down to the wrong word.
      const ir::IRValue word = unit.ir.constInt64(static_cast<int64_t>(P::getType().getMemberOffset(field.index) / 8));
      return unit.ir.load(i64, unit.ir.gep(i64, table, std::span<const ir::IRValue>(&word, 1)), {});
   };
   // The table's memory is raw bytes until init has run, so no other call on it may come earlier.
   P::Cinit::call(argument(0), argument(1), raw(unit.ir.constInt32(0)));
   P::Creset::call(argument(0));
   for (int64_t i = 0; i < 3; ++i) {
      ir::IRValue hash = unit.ir.add(unit.argument(2), unit.ir.constInt64(i));
      // The call hands back the room for the tuple's 8 bytes and the generated code fills it
      // itself. Writing the hash there lets the test compare each payload with the hash kept in
      // its entry.
      values::RawValue room = P::CstoreInputTuple::call(argument(0), raw(hash), raw(unit.ir.constInt32(8)));
      unit.ir.store(i64, room.value, hash, {});
   }
   values::RawValue memory = P::CgetMemoryConsumption::call(argument(0));
   // One result carries two checks: 3 for the stored tuples plus the memory divided by 1000,
   // rounded down. The test works out the same sum from the table afterwards, so no memory size is
   // fixed here.
   unit.ir.ret(unit.ir.add(member(unit.argument(0), P::entryCount), unit.ir.udiv(memory.value, unit.ir.constInt64(1000))));

   ir::IRFunction scan = define("scan", ir::Type::Void,
      {{"resources", PTR, 0}, {"queryState", PTR, 0}, {"container", PTR, 0}, {"table", PTR, 0}, {"step", PTR, 0}});
   P::CexecuteHashTableScan::call(argument(0), argument(1), argument(2), argument(3), raw(unit.ir.constInt1(true)), argument(4));
   unit.ir.retVoid();
   ir::IRFunction step = define("step", I1,
      {{"queryState", PTR, 0}, {"threadState", PTR, 0}, {"table", PTR, 0}, {"first", I64, 1}, {"end", I64, 1}});
   // The slot counts of all ranges add up to the directory size however the scan cuts it, but the
   // entry part is added once per call. With 256 slots and 3 entries one call gives 256 + 3 * 1000
   // = 3256, while two calls would give 6256, so the total also shows how often the step ran.
   ir::IRValue slots = unit.ir.sub(unit.argument(4), unit.argument(3));
   ir::IRValue entries = unit.ir.mul(member(unit.argument(2), P::entryCount), unit.ir.constInt64(1000));
   unit.ir.store(i64, unit.argument(0), unit.ir.add(unit.ir.load(i64, unit.argument(0), {}), unit.ir.add(slots, entries)), {});
   unit.ir.ret(unit.ir.constInt1(true));
   ir::IRFunction finish = define("finish", ir::Type::Void, {{"table", PTR, 0}});
   // The memory is released while the table still exists; destroy ends the object and so comes
   // last.
   P::CreleaseMem::call(argument(0));
   P::Cdestroy::call(argument(0));
   unit.ir.retVoid();
   VMBackend backend{Backend::nullResolver};
   backend.compile(unit.ir, {unit.function, scan, step, finish}, nullptr);

   norda::test::SpoolingQuery query{86};
   // Generated code sets up and destroys the table inside this storage, and C++ runs no
   // constructor or destructor for it. The reference below may therefore be read only between the
   // calls of fill and finish.
   alignas(norda::HashTable) unsigned char bytes[sizeof(norda::HashTable)];
   auto& table = *reinterpret_cast<norda::HashTable*>(bytes);
   ThreadStateContainer* container = ThreadStateContainer::create(query.resources, 8, false, {});
   test::runOnVMThread([&] {
      QueryResources* resources = &query.resources;
      // The top byte 7 picks slot 7 of the 256 slots. Adding 1 or 2 changes only the low bits, so
      // all three tuples land in that slot and form one chain.
      const uint64_t hash = uint64_t{7} << 56;
      int64_t filled = test::callLambda<int64_t>(backend, unit.function, static_cast<void*>(bytes), resources, hash);
      EXPECT_EQ(filled, static_cast<int64_t>(3 + table.getMemoryConsumption() / 1000));
      EXPECT_EQ(table.directorySize, 256u);
      // A directory word holds more than the entry's address; the mask leaves the pointer.
      uint64_t word = table.directory[7];
      auto* entry = reinterpret_cast<norda::HashTable::Entry*>(word & norda::HashTable::markerMask);
      // A failed ASSERT leaves only this lambda, so the container is still destroyed after it.
      ASSERT_NE(entry, nullptr);
      // Newest first, each tuple its hash.
      for (uint64_t i = 3; i-- > 0; entry = entry->next) {
         ASSERT_NE(entry, nullptr);
         // The loop lowers i before its body, so i is 2, 1 and 0 here: the head of the chain holds
         // hash + 2, the tuple stored last.
         EXPECT_EQ(entry->hash, hash + i);
         uint64_t tuple;
         std::memcpy(&tuple, entry->payload(), sizeof(tuple));
         EXPECT_EQ(tuple, hash + i);
      }
      // After three steps the link must be null, so the chain holds no further entry.
      EXPECT_EQ(entry, nullptr);
      int64_t total = 0;
      LambdaHolder* scanStep = backend.getFunction(step).getHolder();
      test::callLambda<uint8_t>(backend, scan, resources, &total, container, static_cast<void*>(bytes), scanStep);
      EXPECT_EQ(total, 256 + 3000);
      test::callLambda<uint8_t>(backend, finish, static_cast<void*>(bytes));
   });
   // The container was made from the query's resources and the scan uses it, so it goes only after
   // the work on the VM thread is done, while the query still exists.
   ThreadStateContainer::destroy(query.resources, container);
}

}
}
