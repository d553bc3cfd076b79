// Tests of the aclitem run time's proxies: their table, and generated code that compares items, reads text
// through the failure-flag input and writes an item through an output sink.
#include "cts/codegen/proxy/AclRuntimeProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "test/ir/VMBackendTestSupport.hpp"
#include "test/rts/runtime/RoleSessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::AclRuntime;
// Checks the proxies through which generated code calls the aclitem run time, first as a table of
// signatures and then by running them. The fixture builds one IR unit with three functions, for
// comparing, reading and writing items, and compiles it with the VM backend. The tests call these
// functions through callLambda, with the fixture's roles as the names an item may mention. An item
// travels between them as a 128-bit value, so what the input function returns can go straight to
// the output function.
constexpr uint8_t I1 = ir::Type::Int1, I32 = ir::Type::Int32, D128 = ir::Type::Data128, PTR = ir::Type::Ptr;

TEST(AclRuntimeProxyTest, EveryFormHasItsStaticFunction) {
   const char* allocator = "norda::StringAllocator*";
   const char* type = "norda::Type*";
   // The lists of C++ names and the lists of IR kinds describe the same parameters in the same
   // order, so a changed signature needs both. For example, "int8*" and "int32" at the end of
   // fromBytes match PTR and I32 at the end of bytesKinds.
   const std::vector<std::string> fromValue{allocator, type, "data128"};
   const std::vector<std::string> fromBytes{allocator, type, "int8*", "int32"};
   const std::vector<std::string> toSink{allocator, "int8*", "int8*", type, "data128"};
   const std::vector<std::pair<uint8_t, uint8_t>> valueKinds{{PTR, 0}, {PTR, 0}, {D128, 0}};
   const std::vector<std::pair<uint8_t, uint8_t>> bytesKinds{{PTR, 0}, {PTR, 0}, {PTR, 0}, {I32, 0}};
   const std::vector<std::pair<uint8_t, uint8_t>> sinkKinds{{PTR, 0}, {PTR, 0}, {PTR, 0}, {PTR, 0}, {D128, 0}};
   const test::ProxyRow rows[] = {
      {P::CinputAclItem::object(), P::CinputAclItem::binding(), "data128", fromValue, valueKinds},
      {P::CinputAclItemMask::object(), P::CinputAclItemMask::binding(), "data128", {allocator, type, "data128", "int1*"},
       {{PTR, 0}, {PTR, 0}, {D128, 0}, {PTR, 0}}},
      {P::CinputAclItemKnownSafe::object(), P::CinputAclItemKnownSafe::binding(), "data128", fromValue, valueKinds},
      {P::CinputAclItemRaw::object(), P::CinputAclItemRaw::binding(), "data128", fromBytes, bytesKinds},
      {P::CoutputAclItem::object(), P::CoutputAclItem::binding(), "void", toSink, sinkKinds},
      {P::CinputBinaryAclItem::object(), P::CinputBinaryAclItem::binding(), "data128", fromValue, valueKinds},
      {P::CinputBinaryAclItemRaw::object(), P::CinputBinaryAclItemRaw::binding(), "data128", fromBytes, bytesKinds},
      {P::CoutputBinaryAclItem::object(), P::CoutputBinaryAclItem::binding(), "void", toSink, sinkKinds},
      {P::CinputPGBinaryAclItem::object(), P::CinputPGBinaryAclItem::binding(), "data128", fromValue, valueKinds},
      {P::CinputPGBinaryAclItemRaw::object(), P::CinputPGBinaryAclItemRaw::binding(), "data128", fromBytes, bytesKinds},
      {P::CoutputPGBinaryAclItem::object(), P::CoutputPGBinaryAclItem::binding(), "void", toSink, sinkKinds},
      {P::CinputHiveBinaryAclItem::object(), P::CinputHiveBinaryAclItem::binding(), "data128", fromValue, valueKinds},
      {P::CinputHiveBinaryAclItemRaw::object(), P::CinputHiveBinaryAclItemRaw::binding(), "data128", fromBytes, bytesKinds},
      {P::CoutputHiveBinaryAclItem::object(), P::CoutputHiveBinaryAclItem::binding(), "void", toSink, sinkKinds},
      // The only signed result; no attributes, so an unused comparison stays.
      {P::CcompareAclItem::object(), P::CcompareAclItem::binding(), "int32", {"data128", "data128"}, {{D128, 0}, {D128, 0}}, 0, 1},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

TEST(AclRuntimeProxyTest, ThePlainAndTheKnownSafeInputAreTwoFunctions) {
   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   // Both proxies have equal rows in the table above, so only their function handles can tell them
   // apart. Both are declared in the same CodeGen, which makes the handles comparable.
   EXPECT_NE(P::CinputAclItem::object().declare(codegen), P::CinputAclItemKnownSafe::object().declare(codegen));
}

class GeneratedAclItems : public testing::Test {
   protected:
   // Instructions go to the current block, so each body has to be complete, return included,
   // before define() moves on to the next function. The comparison comes first because UnitBuilder
   // has already opened its function.
   GeneratedAclItems() {
      // The parameter is looked up at each call, so after define() the same index means a
      // parameter of the new function.
      auto argument = [&](uint32_t i) { return values::RawValue{&codegen, unit.argument(i)}; };
      // f(left, right) = compareAclItem(left, right)
      unit.ir.ret(P::CcompareAclItem::call(argument(0), argument(1)).value);
      // input(allocator, type, text, flag) = inputAclItemMask(...), its "failure" slot copied to *flag.
      input = define("input", D128, {{"allocator", PTR, 0}, {"type", PTR, 0}, {"text", D128, 0}, {"flag", PTR, 0}});
      ir::Type flag(ir::Type::Int1);
      ir::IRValue failure = unit.ir.createAlloca(flag, "failure");
      // The slot starts as false, so the load after the call reads a defined value whether or not
      // the run time wrote to it.
      unit.ir.store(flag, failure, unit.ir.constInt1(false), {});
      std::vector<values::RawValue> arguments{argument(0), argument(1), argument(2), values::RawValue{&codegen, failure}};
      ir::IRValue item = codegen.callRuntime(P::CinputAclItemMask::object().declare(codegen), arguments).value;
      // The slot is local to the generated function. Its value must be copied to the caller's flag
      // after the call and before the return.
      unit.ir.store(flag, unit.argument(3), unit.ir.load(flag, failure, {}), {});
      unit.ir.ret(item);
      // output(allocator, sink, state, type, item) = outputAclItem(...)
      output = define("output", ir::Type::Void,
         {{"allocator", PTR, 0}, {"sink", PTR, 0}, {"state", PTR, 0}, {"type", PTR, 0}, {"item", D128, 0}});
      arguments = {argument(0), argument(1), argument(2), argument(3), argument(4)};
      codegen.callRuntime(P::CoutputAclItem::object().declare(codegen), arguments);
      unit.ir.retVoid();
      // Compilation comes last, when all three functions have their bodies. A function missing
      // from this list couldn't be called by the tests.
      backend.compile(unit.ir, {unit.function, input, output}, nullptr);
   }

   // Adds a function to the unit and makes its entry block current, so that whatever is emitted
   // next becomes its body.
   ir::IRFunction define(const char* name, uint8_t resultKind, std::vector<ir::ParameterInfo> parameters) {
      ir::IRFunction function = unit.ir.defineFunction(name, resultKind, parameters);
      unit.ir.currentBlock = unit.ir.createBlock("entry", function);
      return function;
   }

   // Members are initialized in the order of declaration, and codegen refers to unit.ir, so unit
   // has to stay ahead of it. The two parameters and the I32 result belong to the comparison.
   ir::test::UnitBuilder unit{{{"left", D128, 0}, {"right", D128, 0}}, true, I32};
   CodeGen codegen{unit.ir};
   ir::IRFunction input, output;
   VMBackend backend{Backend::nullResolver};
   // Names outside this list are unknown to the session, which the failing "carol=r" case relies
   // on.
   norda::test::RoleSession roles{{"postgres", "alice", "a b"}};
   Type type{TypeTag::AclItem, false};
};

TEST_F(GeneratedAclItems, GeneratedCodeComparesByTheStoredBytes) {
   test::runOnVMThread([&] {
      // In little-endian memory 0x0001 starts with byte 01 and 0x0100 with byte 00. By bytes, high
      // therefore comes before low and gives -1, while a comparison as integers, 256 against 1,
      // would give the opposite sign.
      data128_t low{0x0001, 0}, high{0x0100, 0};
      EXPECT_EQ(test::callLambda<int32_t>(backend, unit.function, high, low), -1);
      EXPECT_EQ(test::callLambda<int32_t>(backend, unit.function, low, high), 1);
      EXPECT_EQ(test::callLambda<int32_t>(backend, unit.function, low, low), 0);
   });
}

TEST_F(GeneratedAclItems, GeneratedCodeReadsTextThroughTheFailureFlagAndWritesThroughTheSink) {
   test::runOnVMThread([&] {
      norda::test::CurrentTransactionScope current{&roles.environment.transaction};
      StringAllocator* allocator = &roles.resources.stringAllocator;
      const Type* itemType = &type;
      struct Case {
         const char* text;
         bool failed;
         const char* written;
      };
      // Without a grantor the item gets postgres, as "=X" shows. An unknown privilege letter (z)
      // or an unknown role (carol) raises no error: it sets the flag and yields an item without
      // grantee and privileges, which is written as "=/postgres".
      const Case cases[] = {
         {"\"a b\"=r*w/alice", false, "\"a b\"=r*w/alice"},
         {"=X", false, "=X/postgres"},
         {"alice=z", true, "=/postgres"},
         {"carol=r", true, "=/postgres"},
      };
      for (const Case& c : cases) {
         SCOPED_TRACE(c.text);
         bool failed = false;
         RuntimeString text = RuntimeString::view(c.text, static_cast<uint32_t>(std::strlen(c.text)));
         auto item = test::callLambda<data128_t>(backend, input, allocator, itemType, text, &failed);
         EXPECT_EQ(failed, c.failed);
         norda::test::RecordingSink sink;
         OutputCallback write = &norda::test::RecordingSink::write;
         // The generated function takes the callback and its state as plain pointers, hence the
         // casts. It returns nothing, so the uint8_t result has no meaning and is dropped.
         test::callLambda<uint8_t>(backend, output, allocator, reinterpret_cast<void*>(write), static_cast<void*>(&sink), itemType, item);
         EXPECT_EQ(sink.text, c.written);
         // The sink is asked for space exactly once, for the whole text: 11 bytes for
         // "=X/postgres".
         EXPECT_EQ(sink.reserved, std::vector<uint64_t>{sink.text.size()});
      }
   });
}

}
}
