// Tests of the JSON writer's proxies: their member signatures and class types, and generated code writing
// values through them.
#include "cts/codegen/proxy/JSONWriterProxy.hpp"

#include "ProxyTestSupport.hpp"

#include "infra/util/LeanStringStream.hpp"
#include "test/ir/IRTestSupport.hpp"
#include "test/ir/VMBackendTestSupport.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace norda::codegen {
namespace {

using P = proxy::JSONWriter;

// Each row pairs a proxy's object and binding with the C++ type names of its parameters and their
// IR kinds. The names matter because the writer and its state both lower to Ptr, so kinds alone
// would not show a swap.
TEST(JSONWriterProxyTest, MembersTakeTheWriterFirstAndReturnNothing) {
   constexpr uint8_t I1 = ir::Type::Int1, I64 = ir::Type::Int64, F64 = ir::Type::Float64, PTR = ir::Type::Ptr;
   const test::ProxyRow rows[] = {
      {P::CendArray::object(), P::CendArray::binding(), "void", {"norda::JSONWriter*", "norda::JSONWriter::State*"}, {{PTR, 0}, {PTR, 0}}, 1},
      {P::CintValue::object(), P::CintValue::binding(), "void", {"norda::JSONWriter*", "int64"}, {{PTR, 0}, {I64, 1}}, 1},
      {P::CdoubleValue::object(), P::CdoubleValue::binding(), "void", {"norda::JSONWriter*", "float64"}, {{PTR, 0}, {F64, 0}}, 1},
      {P::CboolValue::object(), P::CboolValue::binding(), "void", {"norda::JSONWriter*", "int1"}, {{PTR, 0}, {I1, 0}}, 1},
      {P::CnullValue::object(), P::CnullValue::binding(), "void", {"norda::JSONWriter*"}, {{PTR, 0}}, 1},
   };
   for (const test::ProxyRow& row : rows) {
      test::expectProxyRow(row);
      // A fresh unit for each row keeps the declarations apart, and the result kind is read back
      // from the function that declare entered in it.
      ir::test::UnitBuilder unit;
      CodeGen codegen(unit.ir);
      EXPECT_EQ(unit.ir.function(row.proxy.declare(codegen)).resultKind, ir::Type::Void);
   }
}

TEST(JSONWriterProxyTest, ClassTypesDescribeTheWriterAndItsState) {
   ir::Type writer = P::getType();
   ir::Type state = P::State::getType();
   EXPECT_STREQ(writer.getClassName(), "norda::JSONWriter");
   EXPECT_STREQ(state.getClassName(), "norda::JSONWriter::State");
   EXPECT_EQ(writer.getSizeAndAlignment().size, 24u);
   // The alignment is a power of two: 3 stands for 8 bytes, and the 1 of the state below for 2
   // bytes. Both sizes are multiples of theirs, 24 of 8 and 6 of 2.
   EXPECT_EQ(writer.getSizeAndAlignment().alignment, 3);
   EXPECT_EQ(state.getSizeAndAlignment().size, 6u);
   EXPECT_EQ(state.getSizeAndAlignment().alignment, 1);
   // A second call has to give an equal type, so code may compare class types obtained at
   // different times.
   EXPECT_EQ(P::getType(), writer);
}

TEST(JSONWriterProxyTest, GeneratedCodeWritesValuesAndClosesTheArray) {
   // f(writer, state, integer, number, flag) writes the three values and null, then closes the array.
   ir::test::UnitBuilder unit({{"writer", ir::Type::Ptr, 0}, {"state", ir::Type::Ptr, 0}, {"integer", ir::Type::Int64, 1},
                               {"number", ir::Type::Float64, 0}, {"flag", ir::Type::Int1, 0}},
                              true, ir::Type::Void);
   CodeGen codegen(unit.ir);
   auto argument = [&](uint32_t i) { return values::RawValue{&codegen, unit.argument(i)}; };
   P::CintValue::call(argument(0), argument(2));
   P::CdoubleValue::call(argument(0), argument(3));
   P::CboolValue::call(argument(0), argument(4));
   P::CnullValue::call(argument(0));
   P::CendArray::call(argument(0), argument(1));
   unit.ir.retVoid();
   VMBackend backend{Backend::nullResolver};
   backend.compile(unit.ir, {unit.function}, nullptr);

   LeanStringStream<64> out;
   norda::JSONWriter writer(out, norda::JSONWriter::AllowOverride::Yes, norda::JSONWriter::Style::SingleLine);
   // The opening bracket is written here, outside the generated code, because endArray needs the
   // state that beginArray returns.
   norda::JSONWriter::State state = writer.beginArray(norda::JSONWriter::Style::SingleLine);
   // callLambda takes the argument types from the values, so -5 must be spelled as int64_t to
   // match the Int64 parameter. The function is void and the uint8_t result is ignored.
   test::runOnVMThread([&] { test::callLambda<uint8_t>(backend, unit.function, &writer, &state, int64_t{-5}, 2.5, true); });
   EXPECT_EQ(out.str(), "[-5, 2.5, true, null]");
}

}
}
