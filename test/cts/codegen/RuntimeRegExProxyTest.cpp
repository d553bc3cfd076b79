// Tests of the run-time regular expression's proxies: signatures, the class type, and generated code that
// builds expressions in storage it provides and releases them.
#include "cts/codegen/builder/RuntimeRegExProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "test/ir/VMBackendTestSupport.hpp"
#include "test/rts/runtime/RoleSessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace norda::codegen {
namespace {

using P = proxy::RuntimeRegEx;
constexpr uint8_t I1 = ir::Type::Int1, D128 = ir::Type::Data128, PTR = ir::Type::Ptr;

// Each row sets a proxy's function object and binding beside the result type, the argument type
// names and the parameter kinds expected of it. A changed run-time signature fails here, before
// generated code passes mismatched arguments.
TEST(RuntimeRegExProxyTest, ExpressionsAreBuiltAndReleasedInPlace) {
   const char* allocator = "norda::StringAllocator*";
   const char* regex = "norda::RuntimeRegEx*";
   const test::ProxyRow rows[] = {
      {P::Ccreate::object(), P::Ccreate::binding(), "void", {allocator, regex, "data128", "int1", "int1"},
       {{PTR, 0}, {PTR, 0}, {D128, 0}, {I1, 0}, {I1, 0}}},
      {P::CcreateEmpty::object(), P::CcreateEmpty::binding(), "void", {allocator, regex}, {{PTR, 0}, {PTR, 0}}},
      {P::Cdestroy::object(), P::Cdestroy::binding(), "void", {regex}, {{PTR, 0}}},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
   ir::Type type = P::getType();
   EXPECT_STREQ(type.getClassName(), "norda::RuntimeRegEx");
   EXPECT_EQ(type.getSizeAndAlignment().size, 72u);
   // The alignment is kept as a power of two: 3 stands for 1 << 3 = 8 bytes, which the storage in
   // the next test is aligned to.
   EXPECT_EQ(type.getSizeAndAlignment().alignment, 3);
   ASSERT_EQ(type.getMembers().size(), 1u);
   // A single byte array is the whole type, so generated code knows the size to reserve but no
   // fields, and works on an expression only through the proxies.
   EXPECT_EQ(type.getMembers()[0], ir::Type(ir::Type::Int8).arrayOf(72));
   EXPECT_EQ(P::getType(), type);
}

TEST(RuntimeRegExProxyTest, GeneratedCodeBuildsExpressionsInItsOwnStorage) {
   // f(allocator, place, pattern) = create(allocator, place, pattern, case-insensitive, RE2 only)
   ir::test::UnitBuilder unit({{"allocator", PTR, 0}, {"place", PTR, 0}, {"pattern", D128, 0}}, true, ir::Type::Void);
   CodeGen codegen(unit.ir);
   auto value = [&](ir::IRValue v) { return values::RawValue{&codegen, v}; };
   P::Ccreate::call(value(unit.argument(0)), value(unit.argument(1)), value(unit.argument(2)), value(unit.ir.constInt1(true)),
      value(unit.ir.constInt1(false)));
   unit.ir.retVoid();
   // Opening a function moves the insertion point to its entry block, so the function before it
   // must already have its return. From then on unit.argument(i) means the new function's
   // parameters.
   auto define = [&](const char* name, std::vector<ir::ParameterInfo> parameters) {
      ir::IRFunction function = unit.ir.defineFunction(name, ir::Type::Void, parameters);
      unit.ir.currentBlock = unit.ir.createBlock("entry", function);
      return function;
   };
   ir::IRFunction empty = define("empty", {{"allocator", PTR, 0}, {"place", PTR, 0}});
   P::CcreateEmpty::call(value(unit.argument(0)), value(unit.argument(1)));
   unit.ir.retVoid();
   ir::IRFunction release = define("release", {{"place", PTR, 0}});
   P::Cdestroy::call(value(unit.argument(0)));
   unit.ir.retVoid();
   VMBackend backend{Backend::nullResolver};
   backend.compile(unit.ir, {unit.function, empty, release}, nullptr);

   norda::test::RoleSession query{{"postgres"}};
   test::runOnVMThread([&] {
      StringAllocator* allocator = &query.resources.stringAllocator;
      // Raw bytes, since the generated create calls construct the objects. The second slot starts
      // at byte 72, a multiple of 8, so both are aligned.
      alignas(8) unsigned char storage[2][72];
      auto* compiled = reinterpret_cast<RuntimeRegEx*>(storage[0]);
      auto* blank = reinterpret_cast<RuntimeRegEx*>(storage[1]);
      const std::string pattern = "^ab+c$";
      test::callLambda<uint8_t>(backend, unit.function, allocator, static_cast<void*>(compiled),
         RuntimeString::view(pattern.data(), static_cast<uint32_t>(pattern.size())));
      test::callLambda<uint8_t>(backend, empty, allocator, static_cast<void*>(blank));
      EXPECT_NE(compiled->getRe2(), nullptr);
      // The pattern is lower case, so "ABBC" matches only if the case-insensitive flag arrived as
      // true; "abd" lacks the final c in either case.
      EXPECT_TRUE(compiled->match("ABBC", 4));
      EXPECT_FALSE(compiled->match("abd", 3));
      EXPECT_TRUE(blank->isEmpty());
      // An expression made empty must still accept a pattern later. "b" has no anchors, so it is
      // found in the middle of "abc".
      blank->updateIfNecessary(RuntimeString("b", 1), false, false);
      EXPECT_TRUE(blank->match("abc", 3));
      // No C++ destructor runs for objects in raw storage, so the generated release must end both,
      // after their last match.
      test::callLambda<uint8_t>(backend, release, static_cast<void*>(compiled));
      test::callLambda<uint8_t>(backend, release, static_cast<void*>(blank));
   });
}

}
}
