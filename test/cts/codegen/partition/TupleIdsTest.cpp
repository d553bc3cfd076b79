// Tests of tuple ids in generated code: the partition number in the top bits, the row in the others.
#include "cts/codegen/partition/TupleIds.hpp"

#include "cts/codegen/builder/CodeContainer.hpp"
#include "cts/codegen/builder/FunctionHelper.hpp"
#include "ir/IRCodegen.hpp"
#include "ir/VMBackend.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "test/cts/codegen/GeneratedFunctionTestSupport.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace norda::codegen {
namespace {

// encode(partition, row) and the decoded partition and row of a tuple id, generated for a bit count.
struct Coder {
   explicit Coder(uint32_t bits) {
      CodeGen codegen(container);
      ir::IRCodegen& builder = container.getModule();
      values::RawValue partition, row, tupleId;
      const FunctionArgument encodeParameters[] = {{ir::Type::Int32, "partition", &partition}, {ir::Type::Int64, "row", &row}};
      {
         FunctionHelper helper(codegen, "encode", ir::Type::Int64, encodeParameters);
         helper.createReturnBlock(encodeTupleId(codegen, bits, partition, row));
         encode.finishFrom(helper);
      }
      const FunctionArgument decodeParameters[] = {{ir::Type::Int64, "tid", &tupleId}};
      FunctionHelper helper(codegen, "decode", ir::Type::Int64, decodeParameters);
      auto [number, decodedRow] = decodeTupleId(codegen, bits, tupleId);
      // The partition number in the top 16 bits of the answer, the row (below 2^48 here) under it.
      ir::IRValue packed = builder.bitOr(builder.shl(builder.zext(number.value, ir::Type::Int64), builder.constInt64(48)), decodedRow.value);
      helper.createReturnBlock({&codegen, packed});
      decode.finishFrom(helper);
      container.compile(std::make_unique<VMBackend>(Backend::nullResolver));
   }

   template <class... Arguments>
   static uint64_t run(const GeneratedFunction& function, Arguments... arguments) {
      return test::runGenerated<uint64_t>(function, arguments...);
   }

   CodeContainer container;
   GeneratedFunction encode, decode;
};

TEST(TupleIdsTest, ThePartitionNumberTakesTheTopBits) {
   struct Case {
      uint32_t bits, partition;
      uint64_t row, tupleId;
   };
   const Case cases[] = {
      {0, 0, 7, 7},
      {0, 0, (uint64_t{1} << 47) + 3, (uint64_t{1} << 47) + 3},
      {3, 5, 7, (uint64_t{5} << 61) + 7},
      {3, 7, (uint64_t{1} << 47) + 1, (uint64_t{7} << 61) + (uint64_t{1} << 47) + 1},
   };
   for (const Case& c : cases) {
      Coder coder(c.bits);
      EXPECT_EQ(coder.run(coder.encode, c.partition, c.row), c.tupleId) << c.bits;
      uint64_t decoded = coder.run(coder.decode, c.tupleId);
      EXPECT_EQ(decoded >> 48, c.partition) << c.bits;
      EXPECT_EQ(decoded & ((uint64_t{1} << 48) - 1), c.row) << c.bits;
   }
}

TEST(TupleIdsTest, WithoutPartitionBitsNothingIsEmitted) {
   CodeContainer container;
   CodeGen codegen(container);
   values::RawValue partition, row;
   const FunctionArgument parameters[] = {{ir::Type::Int32, "partition", &partition}, {ir::Type::Int64, "row", &row}};
   FunctionHelper helper(codegen, "f", ir::Type::Int64, parameters);
   size_t before = container.getModule().block(codegen.getCurrentBlock()).instructions.size();
   EXPECT_EQ(encodeTupleId(codegen, 0, partition, row).value, row.value);
   auto [number, decodedRow] = decodeTupleId(codegen, 0, row);
   EXPECT_EQ(decodedRow.value, row.value);
   EXPECT_EQ(number.value, container.getModule().constInt32(0));
   EXPECT_EQ(container.getModule().block(codegen.getCurrentBlock()).instructions.size(), before);
   container.getModule().ret(row.value);
}

}
}
