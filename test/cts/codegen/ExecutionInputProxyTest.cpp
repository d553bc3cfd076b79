// Tests of the proxies of the execution input and of the ordered tuple-number set: their table, and generated code
// (VM and machine code) that reads tagged values, the parameter block and a stored address of an execution input
// and fills, probes, sizes and empties a set through them.
#include "cts/codegen/proxy/MatchCollectorProxy.hpp"
#include "cts/codegen/builder/QueryContextProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "GeneratedCallsTestSupport.hpp"
#include "rts/statement/ExecutionInputInfo.hpp"
#include "test/infra/util/UnlimitedMemoryRegion.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using E = proxy::ExecutionInputInfo;
using M = proxy::MatchCollector;
constexpr uint8_t I32 = ir::Type::Int32, I64 = ir::Type::Int64, PTR = ir::Type::Ptr;

TEST(ExecutionInputProxyTest, EveryMemberHasItsProxyAndOnlyTheParameterBlockDependsOnItsObjectAlone) {
   // Operand types are compared by their spelling, with the class name fully qualified. Both names
   // serve as the first operand of their rows, the object itself.
   const char* input = "norda::ExecutionInputInfo*";
   const char* set = "norda::MatchCollector*";
   // Only the first row spells out the trailing flag. The other functions depend on a tag or on
   // contents that can change between two calls, so they are expected without it.
   const test::ProxyRow rows[] = {
      {E::CgetParameters::object(), E::CgetParameters::binding(), "int8*", {input}, {{PTR, 0}}, 1, 0, ir::FunctionFlags::Pure},
      {E::Ccontains::object(), E::Ccontains::binding(), "int1", {input, "int32"}, {{PTR, 0}, {I32, 0}}, 1},
      {E::CloadUInt64::object(), E::CloadUInt64::binding(), "int64", {input, "int32"}, {{PTR, 0}, {I32, 0}}, 1},
      {E::CloadPointer::object(), E::CloadPointer::binding(), "int8*", {input, "int32"}, {{PTR, 0}, {I32, 0}}, 1},
      {M::Cclear::object(), M::Cclear::binding(), "void", {set}, {{PTR, 0}}, 1},
      {M::Cinsert::object(), M::Cinsert::binding(), "void", {set, "int64"}, {{PTR, 0}, {I64, 0}}, 1},
      {M::Ccount::object(), M::Ccount::binding(), "int1", {set, "int64"}, {{PTR, 0}, {I64, 0}}, 1},
      {M::CwrittenSize::object(), M::CwrittenSize::binding(), "int64", {set}, {{PTR, 0}}, 1},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

// What the generated functions read: the objects, a tag and a tuple number.
struct Input {
   // The generated code loads these four members from the fixed offsets 0, 8, 16 and 24.
   // Reordering them, or changing a width, breaks every function below without a compile error.
   ExecutionInputInfo* input;
   norda::MatchCollector* set;
   // Held in 64 bits to keep the offsets regular, although the proxies take a 32-bit tag.
   uint64_t tag;
   uint64_t value;
};

TEST(ExecutionInputProxyTest, GeneratedCodeReadsTaggedValuesAndFillsASet) {
   test::GeneratedCalls calls;
   using V = values::RawValue;
   // body(codegen, input, set, tag, value), every operand loaded from the Input block.
   auto define = [&](ir::IRValue (*body)(CodeGen&, V, V, V, V)) {
      // The body is a plain function pointer, so the lambdas passed to it cannot capture anything
      // and get all they need as parameters. The four loads are emitted for every function,
      // whether its body uses them or not.
      return calls.define([&] {
         // Cuts the 64-bit member down to the Int32 that the proxies declare for a tag.
         const V tag = calls.value(calls.ir.trunc(calls.load(16, ir::Type::Int64).value, I32));
         return body(calls.codegen, calls.load(0, ir::Type::Ptr), calls.load(8, ir::Type::Ptr), tag, calls.load(24, ir::Type::Int64));
      });
   };
   const ir::IRFunction has = define([](CodeGen& c, V input, V, V tag, V) {
      // The proxy answers a single bit, which is widened so that the run, which answers 64 bits,
      // gives exactly 0 or 1.
      return c.getIRBuilder().zext(E::Ccontains::call(input, tag).value, I64);
   });
   const ir::IRFunction load = define([](CodeGen&, V input, V, V tag, V) { return E::CloadUInt64::call(input, tag).value; });
   const ir::IRFunction address = define([](CodeGen& c, V input, V, V tag, V) {
      // A pointer is turned into an integer so that it can be returned and compared like the other
      // answers.
      return c.getIRBuilder().ptr2int(E::CloadPointer::call(input, tag).value);
   });
   const ir::IRFunction parameters = define([](CodeGen& c, V input, V, V, V) {
      return c.getIRBuilder().ptr2int(E::CgetParameters::call(input).value);
   });
   // Inserts value and value + 1, answers the set's written size.
   const ir::IRFunction insertTwo = define([](CodeGen& c, V, V set, V, V value) {
      M::Cinsert::call(set, value);
      // The successor is computed in the generated code, so the second insert gets an operand that
      // is the result of an instruction and not of a load.
      M::Cinsert::call(set, V{&c, c.getIRBuilder().add(value.value, c.getIRBuilder().constInt64(1))});
      return M::CwrittenSize::call(set).value;
   });
   const ir::IRFunction member = define([](CodeGen& c, V, V set, V, V value) {
      return c.getIRBuilder().zext(M::Ccount::call(set, value).value, I64);
   });
   const ir::IRFunction clear = define([](CodeGen& c, V, V set, V, V) {
      M::Cclear::call(set);
      // The clear itself answers nothing; the constant only gives the function a 64-bit result
      // like its siblings.
      return c.getIRBuilder().constInt64(0);
   });

   ExecutionInputInfo input;
   // Tag 7 holds a number and tag 9 an address, while tag 8 is deliberately left unset for the
   // probes of a missing value.
   input.storeUInt64(7, 42);
   int target = 0;
   input.storeUInt64(9, reinterpret_cast<uintptr_t>(&target));
   // Only the address of this block is compared, so its contents do not matter.
   const char parameterBlock[8] = {};
   input.setParameters(parameterBlock);
   norda::test::UnlimitedMemoryRegion region;
   // The reference: the same class, filled by direct calls. It is shared by all backends while the
   // other set is new for each, so every pass must leave it empty.
   norda::MatchCollector naive(region);

   calls.forEachBackend([&](const test::GeneratedCalls::Run& call) {
      // Takes the block by value, so the address handed to the generated code is that of a copy
      // which lives until the call returns.
      auto run = [&](ir::IRFunction function, Input block) { return call(function, &block); };
      norda::MatchCollector set(region);
      EXPECT_EQ(run(has, {&input, &set, 7, 0}), 1u);
      EXPECT_EQ(run(has, {&input, &set, 8, 0}), 0u);
      EXPECT_EQ(run(load, {&input, &set, 7, 0}), 42u);
      // Reading a missing tag raises an error instead of answering zero, for numbers here and for
      // addresses below.
      EXPECT_EQ(ir::test::sqlstateOf([&] { run(load, {&input, &set, 8, 0}); }), "XX000");
      EXPECT_EQ(run(address, {&input, &set, 9, 0}), reinterpret_cast<uintptr_t>(&target));
      EXPECT_EQ(ir::test::sqlstateOf([&] { run(address, {&input, &set, 8, 0}); }), "XX000");
      EXPECT_EQ(run(parameters, {&input, &set, 0, 0}), reinterpret_cast<uintptr_t>(parameterBlock));

      // Runs of tuple numbers, apart and adjacent, against a set filled directly.
      for (uint64_t value : {10u, 12u, 20u, 11u}) {
         // With value + 1 inserted as well, 10 gives 10 and 11, 12 extends the run to 13, 20
         // starts a second run, and 11 inserts only numbers already present.
         naive.insert(value);
         naive.insert(value + 1);
         EXPECT_EQ(run(insertTwo, {&input, &set, 0, value}), naive.writtenSize()) << value;
      }
      // The set now holds 10 to 13 and 20 to 21. The probes 9, 14 and 22 lie just outside these
      // runs and catch a bound that is off by one.
      for (uint64_t value : {9u, 10u, 13u, 14u, 20u, 21u, 22u}) EXPECT_EQ(run(member, {&input, &set, 0, value}), naive.count(value) ? 1u : 0u) << value;
      run(clear, {&input, &set, 0, 0});
      naive.clear();
      EXPECT_EQ(set.size(), 0u);
      EXPECT_EQ(run(member, {&input, &set, 0, 10}), 0u);
      // The comma expression fills the reference and then yields its size. The two arguments may
      // be evaluated in either order, because they work on separate sets.
      EXPECT_EQ(run(insertTwo, {&input, &set, 0, 5}), (naive.insert(5), naive.insert(6), naive.writtenSize()));
      // Leaves the reference empty for the next backend, which starts with an empty set of its
      // own.
      naive.clear();
   });
}

}
}
