// Tests of the record-columnar and sequence file scan's proxy: the scan's signature, the class types with their
// named fields, the callback signature, and generated code that launches the scan and reads the rows in a
// generated consumer.
#include "cts/codegen/proxy/RCFileScanProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "test/ir/VMBackendTestSupport.hpp"
#include "test/rts/operator/RCFileTestSupport.hpp"
#include "test/rts/runtime/QueryTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::RCFileScan;
constexpr uint8_t I1 = ir::Type::Int1, I32 = ir::Type::Int32, I64 = ir::Type::Int64, PTR = ir::Type::Ptr;

std::vector<std::string> memberNames(const ir::Type& type) {
   std::vector<std::string> names;
   for (const ir::Type& member : type.getMembers()) names.push_back(member.toString());
   return names;
}

TEST(RCFileScanProxyTest, TheScanIsAPipelineLaunchOverTheSource) {
   test::expectProxyRow({P::Cscan::object(), P::Cscan::binding(), "void",
                         {"norda::QueryResources*", "int8*", "norda::ThreadStateContainer*", "norda::ExternalFormatSource*",
                          "int32", "int1*", "int1", "int8*"},
                         {{PTR, 0}, {PTR, 0}, {PTR, 0}, {PTR, 0}, {I32, 0}, {PTR, 0}, {I1, 0}, {PTR, 0}}});
}

TEST(RCFileScanProxyTest, TheConsumerTakesStateThreadStateAndTheScan) {
   values::ProxySignature signature = P::Cscan::getCallbackSignature();
   EXPECT_EQ(signature.result.toString(), "int1");
   ASSERT_EQ(signature.count, 3u);
   EXPECT_EQ(signature.arguments[0].toString(), "int8*");
   EXPECT_EQ(signature.arguments[1].toString(), "int8*");
   EXPECT_EQ(signature.arguments[2].toString(), "norda::RCFileScan*");
}

TEST(RCFileScanProxyTest, ClassTypesShowTheColumnsAndTheCurrentValue) {
   ir::Type scan = P::getType();
   EXPECT_STREQ(scan.getClassName(), "norda::RCFileScan");
   EXPECT_EQ(scan.getSizeAndAlignment().size, 80u);
   EXPECT_EQ(scan.getSizeAndAlignment().alignment, 3);
   EXPECT_EQ(memberNames(scan), (std::vector<std::string>{"int8[24]", "norda::RCFileScan::Column*", "int8[48]"}));
   EXPECT_EQ(P::output.index, 1u);
   EXPECT_EQ(P::output.name, "output");

   ir::Type column = P::Column::getType();
   EXPECT_STREQ(column.getClassName(), "norda::RCFileScan::Column");
   EXPECT_EQ(column.getSizeAndAlignment().size, 88u);
   EXPECT_EQ(column.getSizeAndAlignment().alignment, 3);
   EXPECT_EQ(memberNames(column), (std::vector<std::string>{"int32", "int8[4]", "int8*", "int8[72]"}));
   EXPECT_EQ(P::Column::length.index, 0u);
   EXPECT_EQ(P::Column::length.name, "length");
   EXPECT_EQ(P::Column::data.index, 2u);
   EXPECT_EQ(P::Column::data.name, "data");
   EXPECT_EQ(P::getType(), scan);
}

// launch(resources, state, source, requested, consumer) scans two columns; the generated consumer adds
// length0 * 1000 + length1 to state[0] and the first byte of column 0 to state[1].
class GeneratedRCFileScan : public testing::Test {
   protected:
   GeneratedRCFileScan() {
      auto argument = [&](uint32_t i) { return values::RawValue{&codegen, unit.argument(i)}; };
      auto constant = [&](ir::IRValue value) { return values::RawValue{&codegen, value}; };
      P::Cscan::call(argument(0), argument(1), constant(unit.ir.constPtr(nullptr)), argument(2),
                     constant(unit.ir.constInt32(2)), argument(3), constant(unit.ir.constInt1(false)), argument(4));
      unit.ir.retVoid();

      const std::vector<ir::ParameterInfo> consumerParameters{{"state", PTR, 0}, {"threadState", PTR, 0}, {"scan", PTR, 0}};
      consumer = unit.ir.defineFunction("serialWorker", I1, consumerParameters);
      unit.ir.currentBlock = unit.ir.createBlock("entry", consumer);
      ir::Type scanType = P::getType(), columnType = P::Column::getType(), int64(ir::Type::Int64);
      auto field = [&](const ir::Type& type, ir::IRValue base, int64_t element, const proxy::NamedField& named) {
         std::vector<ir::IRValue> path{unit.ir.constInt64(element), unit.ir.constInt32(static_cast<int32_t>(named.index))};
         return unit.ir.load(type, base, path, named.name);
      };
      ir::IRValue output = field(scanType, unit.argument(2), 0, P::output);
      ir::IRValue length0 = unit.ir.sext(field(columnType, output, 0, P::Column::length), I64);
      ir::IRValue length1 = unit.ir.sext(field(columnType, output, 1, P::Column::length), I64);
      ir::IRValue data0 = field(columnType, output, 0, P::Column::data);
      std::vector<ir::IRValue> first{unit.ir.constInt64(0)}, second{unit.ir.constInt64(1)};
      ir::IRValue byte = unit.ir.zext(unit.ir.load(ir::Type(ir::Type::Int8), data0, first), I64);
      ir::IRValue lengths = unit.ir.add(unit.ir.mul(length0, unit.ir.constInt64(1000)), length1);
      unit.ir.store(int64, unit.argument(0), unit.ir.add(unit.ir.load(int64, unit.argument(0), first), lengths), first);
      unit.ir.store(int64, unit.argument(0), unit.ir.add(unit.ir.load(int64, unit.argument(0), second), byte), second);
      unit.ir.ret(unit.ir.constInt1(true));
      backend.compile(unit.ir, {unit.function, consumer}, nullptr);
   }

   ir::test::UnitBuilder unit{
      {{"resources", PTR, 0}, {"state", PTR, 0}, {"source", PTR, 0}, {"requested", PTR, 0}, {"consumer", PTR, 0}}, true,
      ir::Type::Void};
   CodeGen codegen{unit.ir};
   ir::IRFunction consumer;
   VMBackend backend{Backend::nullResolver};
   norda::test::QueryEnvironment environment{4, 3};
   norda::test::LargeQueryResources resources{environment.transaction};
};

TEST_F(GeneratedRCFileScan, GeneratedConsumersReadEveryRowThroughTheNamedFields) {
   std::string sync = norda::test::syncOf('s');
   norda::test::FileImage image = norda::test::recordColumnarHeader(2, sync);
   norda::test::appendGroup(image, 2, {{{"ab", "cde"}}, {{"x", "yz"}}}, nullptr);
   norda::test::MemorySource source({image.data});
   const bool requested[] = {true, true};
   int64_t state[2] = {0, 0};
   test::runOnVMThread([&] {
      QueryResources* queryResources = &resources;
      ExternalFormatSource* scanSource = &source;
      const bool* flags = requested;
      LambdaHolder* holder = backend.getFunction(consumer).getHolder();
      test::callLambda<uint8_t>(backend, unit.function, queryResources, static_cast<int64_t*>(state), scanSource, flags, holder);
   });
   EXPECT_EQ(state[0], 2 * 1000 + 1 + 3 * 1000 + 2);
   EXPECT_EQ(state[1], 'a' + 'c');
}

TEST_F(GeneratedRCFileScan, FormatErrorsReachTheCallerThroughGeneratedCode) {
   norda::test::MemorySource source({"RCF"});
   const bool requested[] = {true, true};
   int64_t state[2] = {0, 0};
   std::string message;
   test::runOnVMThread([&] {
      QueryResources* queryResources = &resources;
      ExternalFormatSource* scanSource = &source;
      const bool* flags = requested;
      LambdaHolder* holder = backend.getFunction(consumer).getHolder();
      try {
         test::callLambda<uint8_t>(backend, unit.function, queryResources, static_cast<int64_t*>(state), scanSource, flags,
                                   holder);
      } catch (const RuntimeException& e) {
         message = e.message.original();
      }
   });
   EXPECT_EQ(message, "cannot read version header file:'test.data'");
}

}
}
