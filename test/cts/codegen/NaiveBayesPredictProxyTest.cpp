// Tests of the naive Bayes model store's proxies: their signatures, the class type with its published range at the
// run-time object's place, and generated code that fills a store through them, publishes it, reads the range and
// empties the store again.
#include "cts/codegen/proxy/NaiveBayesPredictProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "ir/IRCodegen.hpp"
#include "rts/runtime/query/QueryResources.hpp"
#include "test/ir/VMBackendTestSupport.hpp"
#include "test/rts/operator/SpoolingTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::NaiveBayesPredict;
constexpr uint8_t I32 = ir::Type::Int32, I64 = ir::Type::Int64, PTR = ir::Type::Ptr;

TEST(NaiveBayesPredictProxyTest, SignaturesFollowTheRunTimeFunctions) {
   const char* model = "norda::NaiveBayesPredict*";
   // The closing 1 marks the member functions. init and destroy lack it: they take the model as an
   // ordinary first argument, although the parameter looks the same in the IR.
   const test::ProxyRow rows[] = {
      {P::CreleaseMem::object(), P::CreleaseMem::binding(), "void", {model}, {{PTR, 0}}, 1},
      {P::Creset::object(), P::Creset::binding(), "void", {model}, {{PTR, 0}}, 1},
      {P::CstoreModelTuple::object(), P::CstoreModelTuple::binding(), "int8*", {model, "int32"}, {{PTR, 0}, {I32, 0}}, 1},
      {P::Cinit::object(), P::Cinit::binding(), "void", {model, "norda::QueryResources*"}, {{PTR, 0}, {PTR, 0}}},
      {P::Cdestroy::object(), P::Cdestroy::binding(), "void", {model}, {{PTR, 0}}},
      {P::CfinalizeModel::object(), P::CfinalizeModel::binding(), "void", {model}, {{PTR, 0}}, 1},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

TEST(NaiveBayesPredictProxyTest, TheClassTypeHasTheRunTimeObjectsSizeWithThePublishedRangeAtItsPlace) {
   ir::Type type = P::getType();
   EXPECT_STREQ(type.getClassName(), "norda::NaiveBayesPredict");
   EXPECT_EQ(type.getSizeAndAlignment().size, sizeof(norda::NaiveBayesPredict));
   // The IR type keeps the alignment as a power of two, so it is shifted back into bytes before
   // the comparison.
   EXPECT_EQ(uint32_t{1} << type.getSizeAndAlignment().alignment, alignof(norda::NaiveBayesPredict));
   ASSERT_EQ(type.getMembers().size(), 3u);
   // The range runs over pointers to rows, not over the rows themselves, so both bounds have the
   // type int8**.
   const ir::Type rows = ir::Type(ir::Type::Int8).pointerTo().pointerTo();
   EXPECT_EQ(type.getMembers()[P::modelBegin.index], rows);
   EXPECT_EQ(type.getMembers()[P::modelEnd.index], rows);
   EXPECT_EQ(P::modelBegin.name, "modelBegin");
   EXPECT_EQ(P::modelEnd.name, "modelEnd");
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
   // The run time writes the bounds at the C++ offsets and generated code reads them at the
   // offsets of the IR type, so a mismatch would make it load other bytes. The warning about
   // offsetof is off for these two lines only.
   EXPECT_EQ(type.getMemberOffset(P::modelBegin.index), offsetof(norda::NaiveBayesPredict, modelBegin));
   EXPECT_EQ(type.getMemberOffset(P::modelEnd.index), offsetof(norda::NaiveBayesPredict, modelEnd));
#pragma GCC diagnostic pop
   EXPECT_EQ(P::getType(), type);
}

// Generated code over a store of 8-byte rows holding one number: start(model, resources) initialises it, store(model,
// n) stores a row, publish(model) publishes, count(model) is the published range's length read through its bounds,
// first(model) the number of its first row; reset, release and destroy call those.
class GeneratedModelStore : public testing::Test {
   protected:
   // define moves the insertion point to a new function, and argument always refers to the
   // function being built. Each body must therefore be complete, with its return, before the next
   // define.
   GeneratedModelStore() {
      start = define("start", ir::Type::Void, {{"model", PTR, 0}, {"resources", PTR, 0}});
      P::Cinit::call(argument(0), argument(1));
      unit.ir.retVoid();
      store = define("store", ir::Type::Void, {{"model", PTR, 0}, {"n", I64, 1}});
      // The callee returns the address of a new 8-byte row, and the generated code itself writes
      // the number there.
      unit.ir.store(i64, P::CstoreModelTuple::call(argument(0), values::RawValue{&codegen, unit.ir.constInt32(8)}).value, unit.argument(1), {});
      unit.ir.retVoid();
      count = define("count", I64, {{"model", PTR, 0}});
      // Yields the distance of the bounds in bytes, not in rows. With three rows and 8-byte
      // pointers it is 24, which published divides by 8.
      unit.ir.ret(unit.ir.sub(unit.ir.ptr2int(bound(P::modelEnd)), unit.ir.ptr2int(bound(P::modelBegin))));
      first = define("first", I64, {{"model", PTR, 0}});
      // Goes through two levels: modelBegin gives the array of row pointers, its first entry gives
      // the row, and the last load takes the number. It needs a published range of at least one
      // row.
      unit.ir.ret(unit.ir.load(i64, unit.ir.load(ir::Type(ir::Type::Ptr), bound(P::modelBegin), {}), {}));
      auto simple = [&](const char* name, auto emit) {
         ir::IRFunction function = define(name, ir::Type::Void, {{"model", PTR, 0}});
         emit(argument(0));
         unit.ir.retVoid();
         return function;
      };
      publish = simple("publish", [](values::RawValue model) { P::CfinalizeModel::call(model); });
      reset = simple("reset", [](values::RawValue model) { P::Creset::call(model); });
      release = simple("release", [](values::RawValue model) { P::CreleaseMem::call(model); });
      destroy = simple("destroy", [](values::RawValue model) { P::Cdestroy::call(model); });
      // Compiled together once all the bodies are finished, since nothing can be called before
      // this. The function that the unit builder opens by itself is not in the list.
      backend.compile(unit.ir, {start, store, count, first, publish, reset, release, destroy}, nullptr);
   }

   ir::IRFunction define(const char* name, uint8_t resultKind, std::vector<ir::ParameterInfo> parameters) {
      ir::IRFunction function = unit.ir.defineFunction(name, resultKind, parameters);
      unit.ir.currentBlock = unit.ir.createBlock("entry", function);
      return function;
   }
   values::RawValue argument(uint32_t i) { return {&codegen, unit.argument(i)}; }
   ir::IRValue bound(const proxy::NamedField& field) {
      // The leading 0 stays at the object the pointer names, and the second index picks the member
      // in it. The result is the loaded pointer, not the address of the member.
      const ir::IRValue path[] = {unit.ir.constInt32(0), unit.ir.constInt32(static_cast<int32_t>(field.index))};
      return unit.ir.load(P::getType(), unit.argument(0), path, field.name);
   }
   template <class R = uint8_t, class... A>
   R call(ir::IRFunction function, A... arguments) {
      // The storage always goes in as the model. The other arguments keep their C++ types, so a
      // number for an Int64 parameter must be an int64_t; the default result type serves the void
      // functions.
      return test::callLambda<R>(backend, function, static_cast<void*>(storage.bytes), arguments...);
   }
   // The published rows, counted in bytes of their addresses.
   int64_t published() { return call<int64_t>(count) / static_cast<int64_t>(sizeof(void*)); }

   const ir::Type i64{ir::Type::Int64};
   // Must stand before codegen, which is built on its IR, because members are initialised in the
   // order of their declaration.
   ir::test::UnitBuilder unit{{}, true, ir::Type::Void};
   CodeGen codegen{unit.ir};
   ir::IRFunction start, store, count, first, publish, reset, release, destroy;
   VMBackend backend{Backend::nullResolver};
   norda::test::SpoolingQuery query{87};
   norda::test::OperatorStorage<norda::NaiveBayesPredict> storage;
};

TEST_F(GeneratedModelStore, AStoreFilledThroughTheProxiesPublishesItsRows) {
   test::runOnVMThread([&] {
      // Has to come first, since every other function works on the object that it initialises in
      // the storage.
      call(start, &query.resources);
      // Nothing stored: an empty range.
      call(publish);
      EXPECT_EQ(published(), 0);
      // The loop variable is int64_t so that each number matches the parameter of store. The first
      // row read back below is 7, so publishing keeps the order of storing.
      for (int64_t n : {7, -3, 11}) call(store, n);
      call(publish);
      EXPECT_EQ(published(), 3);
      EXPECT_EQ(call<int64_t>(first), 7);
      // A reset store starts again from no rows; so does a released one.
      call(reset);
      // No new start is needed after a reset: the store takes rows again at once, and 42 becomes
      // the first of a range of one.
      call(store, int64_t{42});
      call(publish);
      EXPECT_EQ(published(), 1);
      EXPECT_EQ(call<int64_t>(first), 42);
      // Publishing after a release is allowed too and gives an empty range, as no row was stored
      // in between.
      call(release);
      call(publish);
      EXPECT_EQ(published(), 0);
      call(destroy);
   });
}

}
}
