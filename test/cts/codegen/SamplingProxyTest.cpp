// Tests of the sampling proxies: their signatures, the sampler's class type and the per-range function's
// signature, and generated code that samples a table through the run-time entry with a generated per-range
// function drawing its ids with the sampler it is handed.
#include "cts/codegen/proxy/SamplingProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "cts/infra/Schema.hpp"
#include "test/ir/VMBackendTestSupport.hpp"
#include "test/rts/runtime/SampledTableSupport.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

namespace norda::codegen {

// Where the generated per-range function leaves its ids: it samples into the buffer at the start of the query
// state and hands the written ones over.
struct [[gnu::visibility("default")]] SampleSink {
   // The query state is the sink itself, passed untyped through the run time. The sampler's ids
   // are relative to the partition, and the prefix is or-ed in to make them unique across
   // partitions, which needs the prefix's bits to be clear of the ids. The result becomes the
   // generated per-range function's own result.
   static bool take(void* queryState, uint64_t tidPrefix, uint64_t written) {
      auto& sink = *static_cast<SampleSink*>(queryState);
      for (uint64_t i = 0; i < written; ++i) sink.ids.push_back(tidPrefix | sink.buffer[i]);
      ++sink.calls;
      return true;
   }
   // Must stay the first member: the generated function passes the query state's address unchanged
   // as the sampler's output array. A call may write at most 1024 ids, and the next call
   // overwrites them, so take copies them out at once.
   uint64_t buffer[1024];
   // Collects the ids of all ranges and partitions of one run, in the order the ranges were
   // handled.
   std::vector<uint64_t> ids;
   uint64_t calls = 0;
};

namespace {

NORDA_RUNTIME_FUNCTION_PROXY(Ctake, &SampleSink::take, 0);
// Constructed at namespace scope, so the binding of Ctake is handed over before a test body
// compiles code that calls it.
const proxy::RuntimeFunctionUnitBinding startupBinding{&Ctake::binding};

using Sample = proxy::Sample;
using Sampler = proxy::Sampler;
constexpr uint8_t I1 = ir::Type::Int1, I8 = ir::Type::Int8, I32 = ir::Type::Int32, I64 = ir::Type::Int64, PTR = ir::Type::Ptr;

TEST(SamplingProxyTest, ProxiesHaveTheRunTimeSignatures) {
   const char* sampler = "norda::Sampling::Sampler*";
   const test::ProxyRow rows[] = {
      {Sampler::CsampleDirectRaw::object(), Sampler::CsampleDirectRaw::binding(), "int64", {sampler, "int64*", "int64", "int64", "int64"},
       {{PTR, 0}, {PTR, 0}, {I64, 0}, {I64, 0}, {I64, 0}}, 1},
      {Sample::CtableSample::object(), Sample::CtableSample::binding(), "void",
       {"norda::QueryResources*", "int8*", "norda::ThreadStateContainer*", "norda::Schema*", "int32", "int64", "int64", "int64",
        "int8", "int1", "int8*"},
       {{PTR, 0}, {PTR, 0}, {PTR, 0}, {PTR, 0}, {I32, 0}, {I64, 0}, {I64, 0}, {I64, 0}, {I8, 0}, {I1, 0}, {PTR, 0}}},
      {Sample::CcreateRandomSeed::object(), Sample::CcreateRandomSeed::binding(), "int64", {}, {}},
   };
   for (const test::ProxyRow& row : rows) test::expectProxyRow(row);
}

TEST(SamplingProxyTest, TheSamplerIsFortyOpaqueBytesAndThePerRangeFunctionTakesIt) {
   ir::Type type = Sampler::getType();
   EXPECT_STREQ(type.getClassName(), "norda::Sampling::Sampler");
   EXPECT_EQ(type.getSizeAndAlignment().size, 40u);
   EXPECT_EQ(type.getSizeAndAlignment().alignment, 3);
   ASSERT_EQ(type.getMembers().size(), 1u);
   EXPECT_EQ(type.getMembers()[0], ir::Type(ir::Type::Int8).arrayOf(40));
   EXPECT_EQ(Sampler::getType(), type);

   // The order checked here is what the generated range function below relies on when it picks its
   // arguments by index: 3 is the prefix, 4 and 5 the range's bounds, 6 the count and 7 the
   // sampler.
   values::ProxySignature callback = Sample::CtableSample::getCallbackSignature();
   EXPECT_EQ(callback.result.toString(), "int1");
   const char* expected[] = {"int8*", "int8*", "norda::Partition*", "int64", "int64", "int64", "int64", "norda::Sampling::Sampler*"};
   ASSERT_EQ(callback.count, 8u);
   for (uint64_t i = 0; i < callback.count; ++i) EXPECT_EQ(callback.arguments[i].toString(), expected[i]) << i;
   // The proxy's type describes a C++ object, so a member added to Partition without a change to
   // the proxy shows up as a size difference.
   EXPECT_EQ(proxy::Partition::getType().getSizeAndAlignment().size, sizeof(norda::Partition));
}

TEST(SamplingProxyTest, TheSchemaPointerIsItsCatalog) {
   // What generated code passes as the schema is what the run time reads as the catalog.
   alignas(Schema) unsigned char storage[sizeof(Schema)];
   // No Schema is constructed; only addresses are compared, so the bytes are never read.
   auto* schema = reinterpret_cast<Schema*>(storage);
   // The cast to the base would shift the address if RoleCatalog were not at offset 0, and
   // generated code, which passes the pointer without any adjustment, would then hand over a wrong
   // catalog.
   EXPECT_EQ(static_cast<void*>(static_cast<RoleCatalog*>(schema)), static_cast<void*>(storage));
}

// sample(resources, sink, catalog, k, n, seed, method, range) runs tableSample serially with the generated
// range(queryState, threadState, partition, tidPrefix, begin, end, count, sampler), which samples with the
// sampler into the sink; seed() returns a random seed.
class GeneratedTableSample : public testing::Test, protected norda::test::SampledTable {
   protected:
   // Builds three functions in one unit and compiles them together. The unit opens with the
   // sampling function, which must be finished with its return before define moves on to the next.
   GeneratedTableSample() {
      // Looks the argument up when called, not when the lambda is made, so the same lambda serves
      // the sampling function and later the range function.
      auto argument = [&](uint32_t i) { return values::RawValue{&codegen, unit.argument(i)}; };
      auto constant = [&](ir::IRValue value) { return values::RawValue{&codegen, value}; };
      Sample::CtableSample::call(argument(0), argument(1), constant(unit.ir.constPtr(nullptr)), argument(2),
                                 constant(unit.ir.constInt32(tableId)), argument(3), argument(4), argument(5), argument(6),
                                 constant(unit.ir.constInt1(true)), argument(7));
      unit.ir.retVoid();

      range = define("range", I1,
                     {{"queryState", PTR, 0}, {"threadState", PTR, 0}, {"partition", PTR, 0}, {"tidPrefix", I64, 0},
                      {"begin", I64, 0}, {"end", I64, 0}, {"count", I64, 0}, {"sampler", PTR, 0}});
      // The sampler gets the range's length and its first id separately: a range from 100 to 1000
      // is passed as length 900 and start 100. The query state doubles as the output buffer, and
      // the result is the number of ids written there.
      values::RawValue written = Sampler::CsampleDirectRaw::call(
         argument(7), argument(0), argument(6), constant(unit.ir.sub(unit.argument(5), unit.argument(4))), argument(4));
      unit.ir.ret(Ctake::call(argument(0), argument(3), written).value);

      seed = define("seed", I64, {});
      // With no argument value to carry the code generator, the call is given it directly.
      unit.ir.ret(Sample::CcreateRandomSeed::call(codegen).value);
      backend.compile(unit.ir, {unit.function, range, seed}, nullptr);
   }

   // Adds a function to the unit and makes its entry block current, so that whatever is emitted
   // next, and each unit.argument after it, belongs to this function.
   ir::IRFunction define(const char* name, uint8_t resultKind, std::vector<ir::ParameterInfo> parameters) {
      ir::IRFunction function = unit.ir.defineFunction(name, resultKind, parameters);
      unit.ir.currentBlock = unit.ir.createBlock("entry", function);
      return function;
   }

   // Runs one sample into a fresh sink, so runs don't mix. Sorting makes two results comparable
   // with == and puts duplicates next to each other.
   std::vector<uint64_t> sample(uint64_t k, uint64_t n, uint64_t seedValue, Sampling::SamplingMethod method) {
      SampleSink sink;
      test::runOnVMThread([&] {
         QueryResources* queryResources = &resources;
         // Passed where the run time's signature names a schema; the test above shows that the two
         // addresses are the same.
         const RoleCatalog* catalog = &database->getCatalog();
         // The range function goes in as the address of its compiled code, which the run time
         // calls back for the ranges it samples.
         test::callLambda<uint8_t>(backend, unit.function, queryResources, static_cast<void*>(&sink), catalog, k, n, seedValue,
                                   static_cast<uint8_t>(method), backend.getFunction(range).getHolder());
      });
      std::sort(sink.ids.begin(), sink.ids.end());
      return sink.ids;
   }

   // Declared before codegen, which is built on unit.ir: members are initialised in the order of
   // their declaration.
   ir::test::UnitBuilder unit{{{"resources", PTR, 0}, {"queryState", PTR, 0}, {"catalog", PTR, 0}, {"k", I64, 0},
                               {"n", I64, 0}, {"seed", I64, 0}, {"method", I8, 0}, {"range", PTR, 0}},
                              true, ir::Type::Void};
   CodeGen codegen{unit.ir};
   ir::IRFunction range, seed;
   VMBackend backend{Backend::nullResolver};
};

TEST_F(GeneratedTableSample, GeneratedCodeSamplesATableWithTheSamplerItIsHanded) {
   addPartition(0, 200000);
   DataPartition& second = addPartition(1, 1000);
   erase(second, 0, 99);
   // Counts the deleted tuples too: 200000 + 1000, although the 100 erased ones, 0 to 99 of the
   // second partition, can't be drawn.
   const uint64_t n = 201000;
   for (auto method : {Sampling::SamplingMethod::bernoulli, Sampling::SamplingMethod::system}) {
      SCOPED_TRACE(static_cast<int>(method));
      std::vector<uint64_t> ids = sample(5000, n, 42, method);
      // The sample has exactly the size asked for, so draws that fall on deleted tuples must not
      // shorten it.
      ASSERT_EQ(ids.size(), 5000u);
      EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end()) << "duplicates";
      for (uint64_t id : ids) {
         // The second partition's prefix lies above the first one's ids, so one comparison tells
         // the partitions apart, and subtracting the prefix gives back the id within the
         // partition.
         if (id >= prefixOf(1)) {
            ASSERT_GE(id - prefixOf(1), 100u) << "a deleted tuple";
            ASSERT_LT(id - prefixOf(1), 1000u);
         } else {
            ASSERT_LT(id, 200000u);
         }
      }
      // The seed alone decides the sample: 42 repeats it, 43 changes it. This also shows that the
      // generated code passes the seed through.
      EXPECT_EQ(sample(5000, n, 42, method), ids);
      EXPECT_NE(sample(5000, n, 43, method), ids);
   }
   EXPECT_TRUE(sample(0, n, 42, Sampling::SamplingMethod::bernoulli).empty());
}

TEST_F(GeneratedTableSample, GeneratedCodeTakesRandomSeedsOfThirtyTwoBits) {
   std::set<uint64_t> seeds;
   test::runOnVMThread([&] {
      // The set merges equal draws, so a size of 1 means that all four agreed; a chance pair among
      // them is tolerated.
      for (int i = 0; i < 4; ++i) seeds.insert(test::callLambda<uint64_t>(backend, seed));
   });
   // The function answers an int64, but the value must fit the lower half, below 4294967296.
   for (uint64_t value : seeds) EXPECT_LT(value, uint64_t{1} << 32);
   EXPECT_GT(seeds.size(), 1u) << "four random seeds were all equal";
}

}
}
