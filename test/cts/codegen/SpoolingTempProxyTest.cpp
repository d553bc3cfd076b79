// Tests of the spooling temporary result's proxies: their signatures, class type and callback signature,
// and generated code that fills a temp and scans it with a generated consumer.
#include "cts/codegen/proxy/SpoolingTempProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "rts/runtime/query/ThreadStateContainer.hpp"
#include "rts/segment/DatabasePartition.hpp"
#include "test/ir/VMBackendTestSupport.hpp"
#include "test/rts/operator/SpoolingTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::SpoolingTemp;
// Checks the SpoolingTemp proxies twice over: a table compares each listed proxy with its expected
// C++ type names and IR parameter kinds, and a VM run then calls them from generated code. That
// run builds four functions in one unit: the unit's own function fills the temp, scan walks it,
// consume is the callback handed to scan, and finish tears the temp down. They work on the same
// raw storage, and the query state is just a 64-bit total. The fill has to run before a scan, and
// finish comes last.
constexpr uint8_t I1 = ir::Type::Int1, I32 = ir::Type::Int32, I64 = ir::Type::Int64, PTR = ir::Type::Ptr;

TEST(SpoolingTempProxyTest, SignaturesFollowTheRunTimeFunctions) {
   const char* temp = "norda::SpoolingTemp*";
   const test::ProxyRow rows[] = {
      {P::Cinitialize::object(), P::Cinitialize::binding(), "void", {temp, "norda::QueryResources*"}, {{PTR, 0}, {PTR, 0}}},
      {P::Cdestroy::object(), P::Cdestroy::binding(), "void", {temp}, {{PTR, 0}}},
      {P::CstoreInputTuple::object(), P::CstoreInputTuple::binding(), "int8*", {temp, "int32"}, {{PTR, 0}, {I32, 0}}, 1},
      {P::CstartAcceptingData::object(), P::CstartAcceptingData::binding(), "void", {temp}, {{PTR, 0}}, 1},
      {P::CfinishAcceptingData::object(), P::CfinishAcceptingData::binding(), "void", {temp}, {{PTR, 0}}, 1},
      {P::CproduceSpooledResults::object(), P::CproduceSpooledResults::binding(), "void",
       {"norda::QueryResources*", "int8*", "norda::ThreadStateContainer*", temp, "int1", "int8*"},
       {{PTR, 0}, {PTR, 0}, {PTR, 0}, {PTR, 0}, {I1, 0}, {PTR, 0}}},
      {P::Creset::object(), P::Creset::binding(), "void", {temp}, {{PTR, 0}}, 1},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

TEST(SpoolingTempProxyTest, TheClassTypeAndTheCallbackSignature) {
   ir::Type type = P::getType();
   EXPECT_STREQ(type.getClassName(), "norda::SpoolingTemp");
   EXPECT_EQ(type.getSizeAndAlignment().size, 32u);
   EXPECT_EQ(type.getSizeAndAlignment().alignment, 3);
   // The one member is a byte array as long as the whole class, so the IR type tells generated
   // code nothing about the fields inside. A change of the class size changes both this array and
   // the size above.
   ASSERT_EQ(type.getMembers().size(), 1u);
   EXPECT_EQ(type.getMembers()[0], ir::Type(ir::Type::Int8).arrayOf(32));
   EXPECT_EQ(P::getType(), type);
   values::ProxySignature callback = P::CproduceSpooledResults::getCallbackSignature();
   EXPECT_EQ(callback.result.toString(), "int1");
   // The loop below is bounded by the count, so the count is asserted first. Three pointers and an
   // int1 result are also the shape of the consume function in the next test.
   ASSERT_EQ(callback.count, 3u);
   for (uint64_t i = 0; i < callback.count; ++i) EXPECT_EQ(callback.arguments[i].toString(), "int8*");
   EXPECT_EQ(P::CproduceSpooledResults::getCallbackSignature().arguments, callback.arguments);
}

// Generated code fills a temp with a number and its double, then scans it with a consumer that adds
// each tuple into the query state and stops after the tuple that makes the sum pass 100.
TEST(SpoolingTempProxyTest, GeneratedCodeFillsAndScansATemp) {
   const ir::Type i64(ir::Type::Int64);
   ir::test::UnitBuilder unit{{{"temp", PTR, 0}, {"resources", PTR, 0}, {"value", I64, 1}}, true, ir::Type::Void};
   CodeGen codegen{unit.ir};
   // The index is looked up in the function being built at the time of the call: argument(4) works
   // in scan although the unit's first function has three parameters.
   auto argument = [&](uint32_t i) { return values::RawValue{&codegen, unit.argument(i)}; };
   // Moves the current block into the new function, so the previous body must have its return
   // before the next define.
   auto define = [&](const char* name, uint8_t resultKind, std::vector<ir::ParameterInfo> parameters) {
      ir::IRFunction function = unit.ir.defineFunction(name, resultKind, parameters);
      unit.ir.currentBlock = unit.ir.createBlock("entry", function);
      return function;
   };
   // The temp hands out room for eight bytes and the generated code writes the number there
   // itself; the call does not receive the value.
   auto storeNumber = [&](ir::IRValue number) {
      values::RawValue room = P::CstoreInputTuple::call(argument(0), values::RawValue{&codegen, unit.ir.constInt32(8)});
      unit.ir.store(i64, room.value, number, {});
   };
   P::Cinitialize::call(argument(0), argument(1));
   P::CstartAcceptingData::call(argument(0));
   storeNumber(unit.argument(2));
   storeNumber(unit.ir.add(unit.argument(2), unit.argument(2)));
   storeNumber(unit.ir.constInt64(1000));
   P::CfinishAcceptingData::call(argument(0));
   unit.ir.retVoid();
   ir::IRFunction scan = define("scan", ir::Type::Void,
      {{"resources", PTR, 0}, {"queryState", PTR, 0}, {"container", PTR, 0}, {"temp", PTR, 0}, {"consumer", PTR, 0}});
   P::CproduceSpooledResults::call(argument(0), argument(1), argument(2), argument(3),
      values::RawValue{&codegen, unit.ir.constInt1(true)}, argument(4));
   unit.ir.retVoid();
   ir::IRFunction consume = define("consume", I1, {{"queryState", PTR, 0}, {"threadState", PTR, 0}, {"tuple", PTR, 0}});
   // The sum is stored before the limit is tested, so the tuple that passes 100 still counts. From
   // 0 the sums are 30, 90 and 1090, and the callback returns true, true, false.
   ir::IRValue sum = unit.ir.add(unit.ir.load(i64, unit.argument(0), {}), unit.ir.load(i64, unit.argument(2), {}));
   unit.ir.store(i64, unit.argument(0), sum, {});
   unit.ir.ret(unit.ir.sle(sum, unit.ir.constInt64(100)));
   ir::IRFunction finish = define("finish", ir::Type::Void, {{"temp", PTR, 0}});
   P::Creset::call(argument(0));
   P::Cdestroy::call(argument(0));
   unit.ir.retVoid();
   VMBackend backend{Backend::nullResolver};
   backend.compile(unit.ir, {unit.function, scan, consume, finish}, nullptr);

   norda::test::SpoolingQuery query{80};
   norda::test::OperatorStorage<norda::SpoolingTemp> temp;
   ThreadStateContainer* container = ThreadStateContainer::create(query.resources, 8, false, {});
   test::runOnVMThread([&] {
      QueryResources* resources = &query.resources;
      // The generated scan receives its callback as a pointer parameter, so the compiled
      // function's holder is fetched here and passed at run time.
      LambdaHolder* consumer = backend.getFunction(consume).getHolder();
      int64_t total = 0;
      test::callLambda<uint8_t>(backend, unit.function, static_cast<void*>(temp.bytes), resources, int64_t{30});
      test::callLambda<uint8_t>(backend, scan, resources, &total, container, static_cast<void*>(temp.bytes), consumer);
      EXPECT_EQ(total, 30 + 60 + 1000);
      // 1000 makes the sum pass 100 at once: the scan stops after the first tuple.
      total = 90;
      test::callLambda<uint8_t>(backend, scan, resources, &total, container, static_cast<void*>(temp.bytes), consumer);
      // 90 + 30 = 120 is above 100, so consume returns false and 60 and 1000 are not added; a scan
      // that ignored the result would end at 1180. This also shows that the first scan left the
      // tuples in place.
      EXPECT_EQ(total, 120);
      test::callLambda<uint8_t>(backend, finish, static_cast<void*>(temp.bytes));
      EXPECT_EQ(query.resources.getSpoolingPartition().getSegmentCount(), 0);
   });
   ThreadStateContainer::destroy(query.resources, container);
}

}
}
