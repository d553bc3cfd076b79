// The argument block of user-defined function calls: which fields a result and each argument take, in which
// order and at which offsets, for nullable and strict functions, void results and string values.
#include "cts/codegen/layout/UDFArgumentBlock.hpp"

#include "cts/infra/UDFFunctionInterface.hpp"
#include "ir/Type.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace norda;
using norda::codegen::QueryStateLayout;
using norda::codegen::UDFArgumentBlock;

namespace {

// f(a integer, b text) returning integer, every type nullable.
UDFFunctionInterface twoArguments(bool strict) {
   UDFFunctionInterface interface;
   interface.functionName = "f";
   interface.resultType.type = Type(TypeTag::Integer, true);
   interface.arguments.push_back({"a", Type(TypeTag::Integer, true), "", {}});
   interface.arguments.push_back({"b", Type(TypeTag::Varchar, true), "", {}});
   interface.strict = strict;
   return interface;
}

struct Field {
   uint8_t kind;
   uint32_t offset;
   bool operator==(const Field&) const = default;
};

// Every field of the block in block order: the result's, then each argument's.
std::vector<Field> fieldsOf(const UDFArgumentBlock& block) {
   const QueryStateLayout& layout = block.getLayout();
   std::vector<Field> fields;
   auto add = [&](const UDFArgumentBlock::Field& field) {
      fields.push_back({layout.getKind(field.value), layout.getOffset(field.value)});
      if (field.null) fields.push_back({layout.getKind(*field.null), layout.getOffset(*field.null)});
   };
   if (block.getResult()) add(*block.getResult());
   for (const UDFArgumentBlock::Field& field : block.getArguments()) add(field);
   return fields;
}

using K = codegen::ir::Type;

}

TEST(UDFArgumentBlockTest, NullableValuesAreFollowedByTheirNullFlags) {
   UDFArgumentBlock block(twoArguments(false));
   EXPECT_EQ(fieldsOf(block), (std::vector<Field>{{K::Int32, 0}, {K::Int1, 4}, {K::Int32, 8}, {K::Int1, 12}, {K::Data128, 16}, {K::Int1, 32}}));
   EXPECT_EQ(block.getLayout().getSize(), 33u);
}

TEST(UDFArgumentBlockTest, AStrictFunctionsArgumentsHaveNoNullFlags) {
   UDFArgumentBlock block(twoArguments(true));
   // The result keeps its flag: a strict function may still return NULL.
   EXPECT_EQ(fieldsOf(block), (std::vector<Field>{{K::Int32, 0}, {K::Int1, 4}, {K::Int32, 8}, {K::Data128, 16}}));
   for (const UDFArgumentBlock::Field& field : block.getArguments()) EXPECT_FALSE(field.type.isNullable());
}

TEST(UDFArgumentBlockTest, AVoidFunctionHasNoResultFields) {
   UDFFunctionInterface interface = twoArguments(false);
   interface.resultType.type = Type(TypeTag::Void, true);
   interface.arguments[0].type = Type(TypeTag::BigInt, false);
   UDFArgumentBlock block(interface);
   EXPECT_FALSE(block.getResult());
   EXPECT_EQ(fieldsOf(block), (std::vector<Field>{{K::Int64, 0}, {K::Data128, 8}, {K::Int1, 24}}));
}

TEST(UDFArgumentBlockTest, ALibraryFunctionTakesAStringResultThroughTheAddressOfAString) {
   struct Case {
      TypeTag result;
      UDFArgumentBlock::Convention convention;
      std::vector<Field> fields;
      bool scriptString;
   };
   using C = UDFArgumentBlock::Convention;
   // f(a integer, b text) as above, the result's type varied.
   const std::vector<Case> cases = {
      {TypeTag::Varchar, C::Library, {{K::Ptr, 0}, {K::Int1, 8}, {K::Int32, 12}, {K::Int1, 16}, {K::Data128, 24}, {K::Int1, 40}}, true},
      {TypeTag::Bytea, C::Library, {{K::Ptr, 0}, {K::Int1, 8}, {K::Int32, 12}, {K::Int1, 16}, {K::Data128, 24}, {K::Int1, 40}}, true},
      // Compiled code writes the string value itself.
      {TypeTag::Varchar, C::Compiled, {{K::Data128, 0}, {K::Int1, 16}, {K::Int32, 20}, {K::Int1, 24}, {K::Data128, 32}, {K::Int1, 48}}, false},
      // A 16-byte value that is no string stays a value in both.
      {TypeTag::Interval, C::Library, {{K::Data128, 0}, {K::Int1, 16}, {K::Int32, 20}, {K::Int1, 24}, {K::Data128, 32}, {K::Int1, 48}}, false},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(static_cast<int>(c.result));
      UDFFunctionInterface interface = twoArguments(false);
      interface.resultType.type = Type(c.result, true);
      UDFArgumentBlock block(interface, c.convention);
      EXPECT_EQ(fieldsOf(block), c.fields);
      EXPECT_EQ(block.getResult()->scriptString, c.scriptString);
   }
   EXPECT_EQ(UDFArgumentBlock::conventionOf("norda_c"), C::Library);
   EXPECT_EQ(UDFArgumentBlock::conventionOf("nordascript"), C::Compiled);
   EXPECT_EQ(UDFArgumentBlock::conventionOf("sql"), C::Compiled);
}
