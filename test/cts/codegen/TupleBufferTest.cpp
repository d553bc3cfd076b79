// Tests of the growable tuple buffer: its record type, and generated code run through the VM that appends
// past the scratch area, reads, removes and releases tuples in the memory of a query.
#include "cts/codegen/layout/TupleBuffer.hpp"

#include "cts/codegen/builder/QueryMemoryProxy.hpp"
#include "ProxyTestSupport.hpp"

#include "test/ir/VMBackendTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

constexpr uint8_t I1 = ir::Type::Int1, I64 = ir::Type::Int64, D128 = ir::Type::Data128, PTR = ir::Type::Ptr;

// Tuples of (bigint NOT NULL, text): column 1 is "text <i>" for even i and NULL for odd i.
std::vector<Type> columnTypes() { return {Type(TypeTag::BigInt, false), Type(TypeTag::Varchar, true)}; }

// The prefix has 25 characters, so even a one-digit number gives 26. That is more than the 16
// bytes of a string value can hold, so these texts test values that refer to bytes elsewhere.
std::string textOf(int64_t i) { return "the text of tuple number " + std::to_string(i); }

// Generated functions over one buffer record that the test owns.
class GeneratedTupleBuffer {
   public:
   // The record's size is known only from the buffer's type, so buffer must be initialised before
   // record, as the order of the members ensures. Dividing by 8 rounds down, and the added word
   // covers the remainder.
   explicit GeneratedTupleBuffer(uint64_t scratchCapacity)
      : buffer(columnTypes(), scratchCapacity), record(new uint64_t[buffer.getRecordType().getSizeAndAlignment().size / 8 + 1]) {
      // Looks up the parameter at the time of the call, so the same index means another value
      // after each define.
      auto argument = [&](uint32_t i) { return unit.argument(i); };
      const ir::Type& tuple = buffer.getLayout().getTupleType();
      // f(record) initialises.
      buffer.initialize(codegen, argument(0));
      unit.ir.ret(unit.ir.constInt64(0));
      append = define("append", ir::Type::Void,
                      {{"record", PTR, 0}, {"resources", PTR, 0}, {"a", I64, 1}, {"aNull", I1, 0}, {"b", D128, 0}, {"bNull", I1, 0}});
      // Each column is passed as a data value, a NULL flag and its SQL type. Parameters 2 and 3
      // form the bigint, 4 and 5 the text.
      const SqlValue values[] = {{{&codegen, argument(2)}, {&codegen, argument(3)}, columnTypes()[0]},
                                 {{&codegen, argument(4)}, {&codegen, argument(5)}, columnTypes()[1]}};
      buffer.append(codegen, argument(0), argument(1), values);
      unit.ir.retVoid();
      remove = define("remove", ir::Type::Void, {{"record", PTR, 0}, {"index", I64, 0}});
      buffer.removeAt(codegen, argument(0), argument(1));
      unit.ir.retVoid();
      release = define("release", ir::Type::Void, {{"record", PTR, 0}, {"resources", PTR, 0}});
      buffer.release(codegen, argument(0), argument(1));
      unit.ir.retVoid();
      size = define("size", I64, {{"record", PTR, 0}});
      unit.ir.ret(buffer.loadSize(codegen, argument(0)));
      // column(record, i, which): column 0's value, column 1's string or column 1's NULL flag.
      auto tupleAt = [&] {
         // The tuple pointer is loaded from the record on each call, so the address stays right
         // after growth has moved the tuples. The index counts whole tuples, as the address is
         // computed over the tuple type.
         const ir::IRValue at[] = {argument(1)};
         return unit.ir.gep(tuple, buffer.loadTuples(codegen, argument(0)), at);
      };
      first = define("first", I64, {{"record", PTR, 0}, {"index", I64, 0}});
      unit.ir.ret(buffer.getLayout().loadColumn(codegen, tupleAt(), 0).data.value);
      second = define("second", D128, {{"record", PTR, 0}, {"index", I64, 0}});
      // Loading a column yields both its data and its NULL flag, but a generated function returns
      // one value, hence the separate functions for the text and its flag.
      unit.ir.ret(buffer.getLayout().loadColumn(codegen, tupleAt(), 1).data.value);
      secondNull = define("secondNull", I1, {{"record", PTR, 0}, {"index", I64, 0}});
      unit.ir.ret(buffer.getLayout().loadColumn(codegen, tupleAt(), 1).nullIndicator.value);
      capacity = define("capacity", I64, {{"record", PTR, 0}});
      // The leading 0 stays at the record the pointer addresses; the second index selects the
      // capacity member in it.
      const ir::IRValue path[] = {unit.ir.constInt32(0), unit.ir.constInt32(TupleBuffer::capacityField)};
      unit.ir.ret(unit.ir.load(buffer.getRecordType(), argument(0), path));
      tuples = define("tuples", PTR, {{"record", PTR, 0}});
      unit.ir.ret(buffer.loadTuples(codegen, argument(0)));
      backend.compile(unit.ir, {unit.function, append, remove, release, size, first, second, secondNull, capacity, tuples}, nullptr);
      // Stale bytes, which appended tuples must not keep.
      std::memset(record.get(), 0xAB, buffer.getRecordType().getSizeAndAlignment().size);
      // Runs after the fill with 0xAB, so the size, the capacity and the tuple pointer get usable
      // values from the generated initialisation alone.
      run([&] { test::callLambda<int64_t>(backend, unit.function, record.get()); });
   }

   // Runs body on a thread that may run generated code.
   static void run(const std::function<void()>& body) { test::runOnVMThread(body); }

   // The number decides the whole tuple: it is the bigint, picks the text and makes the text NULL
   // when odd. With firstNull the bigint is flagged as NULL too, which its column forbids.
   void appendTuple(int64_t i, bool firstNull = false) {
      // The text is kept in the fixture because the string value built from it may still refer to
      // its bytes when expectTuple reads the tuple. Growth of the vector moves the strings, but at
      // 26 characters or more they lie on the heap in the common standard libraries, so their
      // bytes stay in place.
      texts.push_back(textOf(i));
      RuntimeString text = RuntimeString::view(texts.back().data(), static_cast<uint32_t>(texts.back().size()));
      test::callLambda<uint8_t>(backend, append, record.get(), static_cast<QueryResources*>(&resources), i, firstNull, text, i % 2 == 1);
   }
   uint64_t getSize() { return test::callLambda<uint64_t>(backend, size, record.get()); }
   uint64_t getCapacity() { return test::callLambda<uint64_t>(backend, capacity, record.get()); }
   void* getTuples() { return test::callLambda<void*>(backend, tuples, record.get()); }
   // The i-th tuple is the one appended as number `number`.
   void expectTuple(uint64_t i, int64_t number) {
      // Checks go through generated code as well, so layout and addressing are tested together
      // with the append. For example, number 4 must give 4 and a text, number 3 gives 3 and NULL.
      EXPECT_EQ(test::callLambda<int64_t>(backend, first, record.get(), i), number) << i;
      bool isNull = test::callLambda<bool>(backend, secondNull, record.get(), i);
      EXPECT_EQ(isNull, number % 2 == 1) << i;
      // The data of a NULL text has no defined meaning here and is not compared.
      if (!isNull) {
         auto text = test::callLambda<RuntimeString>(backend, second, record.get(), i);
         EXPECT_EQ(std::string(text.data(), text.length()), textOf(number)) << i;
      }
   }
   void removeAt(uint64_t i) { test::callLambda<uint8_t>(backend, remove, record.get(), i); }
   void releaseStorage() { test::callLambda<uint8_t>(backend, release, record.get(), static_cast<QueryResources*>(&resources)); }
   // True as long as the tuple pointer in the record addresses the record's own scratch member,
   // that is, before the first growth.
   bool onScratch() { return getTuples() == scratchSpace(); }
   void* scratchSpace() { return reinterpret_cast<char*>(record.get()) + buffer.getRecordType().getMemberOffset(TupleBuffer::scratchField); }
   MemoryRegion& memory() { return resources.memory; }
   uint64_t tupleSize() const { return buffer.getLayout().getTupleSize(); }
   // End of the columns and NULL bits within a tuple; the bytes from here to tupleSize are
   // padding.
   uint64_t storedEnd() const { return buffer.getLayout().getStoredEnd(); }

   private:
   ir::IRFunction define(const char* name, uint8_t resultKind, std::vector<ir::ParameterInfo> parameters) {
      ir::IRFunction function = unit.ir.defineFunction(name, resultKind, parameters);
      unit.ir.currentBlock = unit.ir.createBlock("entry", function);
      return function;
   }

   // Declaration order is initialisation order: codegen needs unit, record needs buffer, and
   // resources needs environment. Reordering these members would use some before they exist.
   ir::test::UnitBuilder unit{{{"record", PTR, 0}}, true, I64};
   CodeGen codegen{unit.ir};
   VMBackend backend{Backend::nullResolver};
   TupleBuffer buffer;
   std::unique_ptr<uint64_t[]> record;
   norda::test::QueryEnvironment environment{4, 3};
   norda::test::SmallQueryResources resources{environment.transaction};
   std::vector<std::string> texts;
   ir::IRFunction append, remove, release, size, first, second, secondNull, capacity, tuples;
};

TEST(TupleBufferTest, RecordHoldsSizeCapacityStorageAndScratchTuples) {
   TupleBuffer buffer(columnTypes(), 20);
   const ir::Type& record = buffer.getRecordType();
   ASSERT_EQ(record.getMembers().size(), 4u);
   EXPECT_EQ(record.getMemberType(TupleBuffer::sizeField), ir::Type(ir::Type::Int64));
   EXPECT_EQ(record.getMemberType(TupleBuffer::capacityField), ir::Type(ir::Type::Int64));
   EXPECT_EQ(record.getMemberType(TupleBuffer::tuplesField), buffer.getLayout().getTupleType().pointerTo());
   // The scratch tuples lie inside the record, so the capacity given to the constructor is part of
   // the record type.
   EXPECT_EQ(record.getMemberType(TupleBuffer::scratchField), buffer.getLayout().getTupleType().arrayOf(20));
   // A string, a bigint and one byte of NULL bits, padded to the string's alignment.
   EXPECT_EQ(buffer.getLayout().getStoredEnd(), 25u);
   EXPECT_EQ(buffer.getLayout().getTupleSize(), 32u);
   // A default-constructed buffer has a layout without columns.
   EXPECT_TRUE(TupleBuffer().getLayout().getColumnTypes().empty());
}

// With the region at offset 0, a pointer to the resources can also serve as the pointer to the
// memory region that the allocation functions take.
TEST(TupleBufferTest, QueryMemoryIsTheFirstMemberOfTheResources) {
   norda::test::QueryEnvironment environment{4, 3};
   norda::test::SmallQueryResources resources{environment.transaction};
   QueryResources& base = resources;
   EXPECT_EQ(static_cast<void*>(&base.memory), static_cast<void*>(&base));
}

TEST(TupleBufferTest, AppendsGrowPastTheScratchArea) {
   struct Case {
      uint64_t scratch;
      int64_t appends;
      uint64_t capacity;
   };
   // Growth: the larger of 128 more tuples and a quarter more.
   const Case cases[] = {{20, 20, 20}, {20, 21, 148}, {20, 149, 276}, {0, 1, 128}, {1024, 1025, 1280}};
   // With 20 full tuples, the 21st append compares 20 + 128 = 148 with 20 + 5 = 25 and takes 148;
   // the 149th goes on to 148 + 128 = 276. From 1024, a quarter is 256 and exceeds 128, giving
   // 1280. An empty scratch area grows at the first append, to 128.
   for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.scratch << " scratch tuples, " << c.appends << " appends");
      GeneratedTupleBuffer generated(c.scratch);
      GeneratedTupleBuffer::run([&] {
         for (int64_t i = 0; i < c.appends; ++i) generated.appendTuple(i);
         EXPECT_EQ(generated.getSize(), static_cast<uint64_t>(c.appends));
         EXPECT_EQ(generated.getCapacity(), c.capacity);
         // An unchanged capacity means that no growth took place, so the tuples must still be in
         // the record; after growth they must be elsewhere.
         EXPECT_EQ(generated.onScratch(), c.capacity == c.scratch);
         // Reading back starts only after the last append, so the early tuples have been through
         // each growth and show that it carried them over.
         for (int64_t i = 0; i < c.appends; ++i) generated.expectTuple(i, i);
         generated.releaseStorage();
      });
   }
}

TEST(TupleBufferTest, AppendedTuplesKeepNoStaleBytes) {
   GeneratedTupleBuffer generated(20);
   GeneratedTupleBuffer::run([&] {
      generated.appendTuple(0);
      generated.appendTuple(1);
   });
   // From here the bytes are read directly from the record, without generated code. Two tuples fit
   // in the 20 scratch tuples, so both are found there.
   const uint64_t storedEnd = generated.storedEnd(), size = generated.tupleSize();
   for (uint64_t i = 0; i < 2; ++i) {
      SCOPED_TRACE(i);
      const auto* tuple = static_cast<const uint8_t*>(generated.scratchSpace()) + i * size;
      // The NULL bits follow the columns: only tuple 1's text is NULL.
      EXPECT_EQ(tuple[storedEnd - 1], i);
      // These are bytes 25 to 31 of each 32-byte tuple. The fixture filled them with 0xAB, so a 0
      // shows that the append cleared them.
      for (uint64_t at = storedEnd; at < size; ++at) EXPECT_EQ(tuple[at], 0) << at;
   }
}

TEST(TupleBufferTest, RemovalMovesTheLastTupleIntoTheGap) {
   GeneratedTupleBuffer generated(20);
   GeneratedTupleBuffer::run([&] {
      for (int64_t i = 0; i < 5; ++i) generated.appendTuple(i);
      generated.removeAt(1);
      ASSERT_EQ(generated.getSize(), 4u);
      // Tuple 4 was last and now fills index 1, while the others keep their places. It has a text
      // where the removed tuple 1 had NULL, so the check also shows that the NULL bits moved
      // along.
      const int64_t afterFirst[] = {0, 4, 2, 3};
      for (uint64_t i = 0; i < 4; ++i) generated.expectTuple(i, afterFirst[i]);
      // Removing the last tuple only shortens the buffer.
      generated.removeAt(3);
      ASSERT_EQ(generated.getSize(), 3u);
      // The first three expectations still hold, as index 3 was the end and nothing had to move.
      for (uint64_t i = 0; i < 3; ++i) generated.expectTuple(i, afterFirst[i]);
   });
}

// SQLSTATE 23502 is the not-null violation. The check must come before the size changes, so that a
// failed append leaves the buffer as it was.
TEST(TupleBufferTest, NullIntoANonNullableColumnRaisesBeforeStoring) {
   GeneratedTupleBuffer generated(20);
   GeneratedTupleBuffer::run([&] {
      generated.appendTuple(0);
      // Number 7 is odd, so its text is NULL too, but that column is nullable; the error comes
      // from the bigint.
      EXPECT_EQ(ir::test::sqlstateOf([&] { generated.appendTuple(7, true); }), "23502");
      EXPECT_EQ(generated.getSize(), 1u);
      // This tuple must land at index 1, right behind tuple 0, which shows that the failed append
      // left no gap.
      generated.appendTuple(2);
      generated.expectTuple(0, 0);
      generated.expectTuple(1, 2);
   });
}

TEST(TupleBufferTest, ReleaseFreesOnlyStorageOutsideTheScratchArea) {
   // Storage given back to the region is the first to be handed out again for its size.
   struct Case {
      int64_t appends;
      uint64_t capacity;
   };
   // The cases cover no growth, one growth and two growths from 20 scratch tuples.
   const Case cases[] = {{3, 20}, {21, 148}, {149, 276}};
   for (const Case& c : cases) {
      SCOPED_TRACE(c.appends);
      GeneratedTupleBuffer generated(20);
      GeneratedTupleBuffer::run([&] {
         for (int64_t i = 0; i < c.appends; ++i) generated.appendTuple(i);
         ASSERT_EQ(generated.getCapacity(), c.capacity);
         // The pointer is taken before the release, for comparison with the next allocation.
         void* storage = generated.getTuples();
         generated.releaseStorage();
         // The request must have the same size as the released storage to get it back: for a
         // capacity of 148 that is 148 * 32 = 4736 bytes.
         uint64_t bytes = c.capacity * generated.tupleSize();
         void* again = generated.memory().allocateAligned(bytes, 16, false, false);
         // The comparison works in both directions. After 21 appends the region must hand out the
         // released storage again; after 3 the tuples were in the record, which must not have been
         // given to the region.
         EXPECT_EQ(again == storage, storage != generated.scratchSpace());
         // Returns the test's own allocation with the size it was requested with.
         generated.memory().deallocateAligned(again, bytes);
      });
   }
}

TEST(TupleBufferTest, QueryMemoryProxyRows) {
   using M = proxy::MemoryRegion;
   using E = proxy::RuntimeException;
   // Besides the types, the last row expects the NoReturn flag, which tells that control does not
   // come back from throwNullException.
   const test::ProxyRow rows[] = {
      {M::CallocateAligned::object(), M::CallocateAligned::binding(), "int8*", {"norda::MemoryRegion*", "int64", "int32", "int1", "int1"},
       {{PTR, 0}, {I64, 0}, {ir::Type::Int32, 0}, {I1, 0}, {I1, 0}}, 1},
      {M::CdeallocateAligned::object(), M::CdeallocateAligned::binding(), "void", {"norda::MemoryRegion*", "int8*", "int64"},
       {{PTR, 0}, {PTR, 0}, {I64, 0}}, 1},
      {E::CthrowNullException::object(), E::CthrowNullException::binding(), "void", {}, {}, 0, 0, ir::FunctionFlags::NoReturn},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

}
}
