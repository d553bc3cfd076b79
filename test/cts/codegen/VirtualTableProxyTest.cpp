// Tests of the system-table scan's proxies: their signatures and class types, and generated code that
// produces a table's rows in room of its own, reads them and releases them.
#include "cts/codegen/proxy/VirtualTableProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "cts/infra/Schema.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "rts/transaction/Transaction.hpp"
#include "test/ir/VMBackendTestSupport.hpp"
#include "test/rts/transaction/TransactionTestSupport.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::VirtualTable;
constexpr uint8_t I32 = ir::Type::Int32, I64 = ir::Type::Int64, PTR = ir::Type::Ptr;

// Rows of one 32-bit key each, 10, 20, ... up to the row count.
class KeysTable final : public VirtualTableBase {
   public:
   using VirtualTableBase::VirtualTableBase;

   // The three lists run in parallel, one entry per column. The single Integer column must agree
   // with the one value that produce writes in each row.
   void describeColumns(std::vector<std::string>& names, std::vector<Type>& types, std::vector<bool>& hidden,
                        bool& isView) const override {
      names = {"key"};
      types = {Type(TypeTag::Integer, false)};
      hidden = {false};
      isView = false;
   }
   // beginRow comes before the row's values, so that they are written as part of that row. The
   // contents depend on none of the first three arguments: i from 1 to 4 gives 10, 20, 30 and 40.
   void produce(Transaction&, Schema&, const Configuration&, VirtualTableRowData& rows, VirtualTableRowOffsets& offsets) const override {
      for (int32_t i = 1; i <= 4; ++i) {
         beginRow(rows, offsets);
         virtualtable::writeInteger(rows, 10 * i);
      }
   }
};

// Generated code receives only this object's id, so the object has to exist before a scan is
// started.
KeysTable keys("test_proxy_keys", VirtualTableBase::AccessScope::None);

TEST(VirtualTableProxyTest, ScanFunctionsTakeTheTableFirst) {
   const char* table = "norda::VirtualTable*";
   // Every function takes the scan object first. The row count and the row index are both 64 bits
   // wide, so any count can be walked with an index of the same type.
   const test::ProxyRow rows[] = {
      {P::Cinit::object(), P::Cinit::binding(), "void",
       {table, "norda::QueryResources*", "norda::Transaction*", "norda::Schema*", "norda::VirtualTableBase::Configuration*", "int32"},
       {{PTR, 0}, {PTR, 0}, {PTR, 0}, {PTR, 0}, {PTR, 0}, {I32, 0}}},
      {P::Cdestroy::object(), P::Cdestroy::binding(), "void", {table}, {{PTR, 0}}},
      {P::CgetSize::object(), P::CgetSize::binding(), "int64", {table}, {{PTR, 0}}, 1},
      {P::CgetRow::object(), P::CgetRow::binding(), "int8*", {table, "int64"}, {{PTR, 0}, {I64, 0}}, 1},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

TEST(VirtualTableProxyTest, ClassTypesDescribeTheScanAndTheQueryObjects) {
   // The alignment is the exponent of a power of two: 3 stands for 8 bytes.
   struct Case {
      ir::Type type;
      const char* name;
      uint64_t size;
      int alignment;
   };
   // The sizes 88 and 32 are literal, so a change in either layout must be made here too. Those of
   // Transaction and Schema follow sizeof. For Schema the exponent is computed as well: an alignof
   // of 8 has three trailing zero bits and gives 3.
   const Case cases[] = {
      {P::getType(), "norda::VirtualTable", 88, 3},
      {proxy::VirtualTableBase::Configuration::getType(), "norda::VirtualTableBase::Configuration", 32, 3},
      {proxy::Transaction::getType(), "norda::Transaction", sizeof(Transaction), 3},
      {proxy::Schema::getType(), "norda::Schema", sizeof(Schema), std::countr_zero(alignof(Schema))},
   };
   for (const Case& c : cases) {
      EXPECT_STREQ(c.type.getClassName(), c.name);
      EXPECT_EQ(c.type.getSizeAndAlignment().size, c.size) << c.name;
      EXPECT_EQ(c.type.getSizeAndAlignment().alignment, c.alignment) << c.name;
      // Each class is opaque to generated code, one array of as many bytes as its size. The count
      // is asserted first because the next line indexes the list.
      ASSERT_EQ(c.type.getMembers().size(), 1u) << c.name;
      EXPECT_EQ(c.type.getMembers()[0], ir::Type(ir::Type::Int8).arrayOf(static_cast<uint32_t>(c.size))) << c.name;
   }
}

TEST(VirtualTableProxyTest, GeneratedCodeScansATableInRoomOfItsOwn) {
   // f(room, resources, transaction, schema, configuration, id) = init ...; getSize
   ir::test::UnitBuilder unit({{"room", PTR, 0}, {"resources", PTR, 0}, {"transaction", PTR, 0}, {"schema", PTR, 0},
                               {"configuration", PTR, 0}, {"id", I32, 0}},
                              true, I64);
   CodeGen codegen(unit.ir);
   // Reads the parameters of the function being built, so its results must not be carried over a
   // call of define.
   auto argument = [&](uint32_t i) { return values::RawValue{&codegen, unit.argument(i)}; };
   // The scan must be set up in the room before getSize is asked about it, so both calls sit in
   // this order in one function.
   P::Cinit::call(argument(0), argument(1), argument(2), argument(3), argument(4), argument(5));
   unit.ir.ret(P::CgetSize::call(argument(0)).value);
   // Moves the current block to the new function; the previous body must already have its return.
   auto define = [&](const char* name, uint8_t resultKind, std::vector<ir::ParameterInfo> parameters) {
      ir::IRFunction function = unit.ir.defineFunction(name, resultKind, parameters);
      unit.ir.currentBlock = unit.ir.createBlock("entry", function);
      return function;
   };
   ir::IRFunction row = define("row", PTR, {{"room", PTR, 0}, {"index", I64, 0}});
   unit.ir.ret(P::CgetRow::call(argument(0), argument(1)).value);
   ir::IRFunction release = define("release", ir::Type::Void, {{"room", PTR, 0}});
   P::Cdestroy::call(argument(0));
   unit.ir.retVoid();
   VMBackend backend{Backend::nullResolver};
   backend.compile(unit.ir, {unit.function, row, release}, nullptr);

   norda::test::TransactionEnvironment environment;
   // From here on most objects are built on an earlier one: globals on the environment, the
   // session on globals, base on the session and resources on base. Keep the order, which also
   // makes destruction run backwards.
   norda::test::TestGlobals globals{environment};
   Session session{globals, SessionId{9}};
   TransactionBase base{&session};
   QueryResourcesWithBuffer<shortEvaluationBufferSize> resources{base};
   std::unique_ptr<Database> database = environment.makeDatabase();
   Schema schema{"proxy_scan_schema"};
   Transaction sql(session);
   VirtualTableBase::Configuration configuration({0});
   // Raw bytes with the size and alignment of the run-time class. No constructor or destructor
   // runs for them on the C++ side; the generated init and destroy calls mark the scan's lifetime.
   alignas(norda::VirtualTable) unsigned char room[sizeof(norda::VirtualTable)];
   std::vector<int32_t> keysRead;
   test::runOnVMThread([&] {
      // Converted to the base class here, because generated code passes the address on as a plain
      // pointer and can't adjust it.
      QueryResources* queryResources = &resources;
      uint64_t size = test::callLambda<uint64_t>(backend, unit.function, static_cast<void*>(room), queryResources,
                                                 static_cast<Transaction*>(&sql), &schema, &configuration, keys.getId());
      for (uint64_t i = 0; i < size; ++i) {
         int32_t key;
         // The row comes back as a byte pointer, so the key is copied out without assuming that it
         // is aligned for int32_t.
         std::memcpy(&key, test::callLambda<const uint8_t*>(backend, row, static_cast<void*>(room), i), sizeof key);
         keysRead.push_back(key);
      }
      // Called once, after the last row was read. keysRead holds copies, so it can be checked
      // after the scan is gone.
      test::callLambda<uint8_t>(backend, release, static_cast<void*>(room));
   });
   // Comparing whole vectors checks the row count and the order along with the values.
   EXPECT_EQ(keysRead, (std::vector<int32_t>{10, 20, 30, 40}));
}

}
}
