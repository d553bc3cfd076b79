// Tests of the iteration over array elements in generated code: the element type a reader derives, and
// generated loops run through the VM over fixed-size and variable-size elements with NULLs.
#include "cts/codegen/typelogic/ArrayElementIteration.hpp"

#include "cts/codegen/proxy/RuntimeArrayProxy.hpp"
#include "cts/codegen/builder/StringRuntimeProxy.hpp"
#include "ProxyTestSupport.hpp"

#include "test/ir/VMBackendTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

constexpr uint8_t D128 = ir::Type::Data128, I64 = ir::Type::Int64, PTR = ir::Type::Ptr;

// Sets the lowest bit of the element's tag to get the array's tag. The modifier describes the
// elements, such as 20 for a Varchar of at most 20 characters, while the nullability is that of
// the array as a whole.
Type arrayOf(TypeTag element, bool nullable, uint32_t modifier = 0) {
   return Type(static_cast<TypeTag>(static_cast<uint8_t>(element) | 1), nullable, modifier);
}

// Appends the value in the byte order of the machine.
void appendU32(std::string& bytes, uint32_t value) { bytes.append(reinterpret_cast<const char*>(&value), sizeof value); }

// A one-dimensional array value: header, element slots, NULL bitmap and, for variable-size elements, their bytes.
// Fixed-size elements are given as the little-endian slot bytes of their value.
std::string makeArray(const std::vector<std::optional<std::string>>& elements, bool variableSize, uint32_t slotSize) {
   // The header takes 12 bytes: one dimension, lower bound 1 and the number of elements. An empty
   // list still gets this header, with length 0, and has neither slots nor bitmap.
   std::string bytes;
   appendU32(bytes, 1);
   appendU32(bytes, 1);
   appendU32(bytes, static_cast<uint32_t>(elements.size()));
   std::string payload;
   // Slots of variable-size elements hold offsets from the start of the array, so the place of the
   // payload must be known before the first slot is written. Five elements with 4-byte slots give
   // 12 + 20 + 1 = 33.
   uint32_t payloadStart = static_cast<uint32_t>(bytes.size() + elements.size() * slotSize + (elements.size() + 7) / 8);
   for (const auto& element : elements) {
      if (variableSize) {
         if (element) payload += *element;
         // The slot holds the end of the element, so the payload has to grow first. "a", NULL, a
         // text of 35 bytes, "" and "bc" end at 34, 34, 69, 69 and 71. A NULL and an empty text
         // both repeat the previous end, and the bitmap alone tells them apart.
         appendU32(bytes, payloadStart + static_cast<uint32_t>(payload.size()));
      } else {
         // A NULL leaves its slot zeroed. For other elements the copy takes slotSize bytes, so the
         // given string must have at least that many.
         std::string slot(slotSize, '\0');
         if (element) std::memcpy(slot.data(), element->data(), slotSize);
         bytes += slot;
      }
   }
   // One bit per element, set for NULL, rounded up to whole bytes: nine elements need two bytes
   // and no elements need none.
   std::string bitmap((elements.size() + 7) / 8, '\0');
   for (size_t e = 0; e < elements.size(); ++e)
      if (!elements[e]) bitmap[e / 8] = static_cast<char>(bitmap[e / 8] | (1 << (e % 8)));
   return bytes + bitmap + payload;
}

// Returns an optional so that a caller can choose between a slot and std::nullopt in one
// conditional expression.
template <class T>
std::optional<std::string> slotOf(T value) {
   return std::string(reinterpret_cast<const char*>(&value), sizeof value);
}

// f(array, values, nulls) -> iterations: the loop stores each element's value into values[i] and its NULL
// flag into nulls[i].
struct GeneratedIteration {
   // Builds and compiles the loop once for a given array type. The number of elements is not known
   // here, so the generated code must take it from the array value, and one object can run arrays
   // of different lengths.
   explicit GeneratedIteration(Type arrayType) {
      CodeGen codegen(unit.ir);
      ir::IRCodegen& builder = unit.ir;
      // The counter lives in memory and not in an IR value, as it changes from one iteration to
      // the next and is read again after the loop.
      ir::IRValue counter = builder.createAlloca(ir::Type(ir::Type::Int64), "counter");
      const ir::IRValue here[] = {builder.constInt64(0)};
      builder.store(ir::Type(ir::Type::Int64), counter, builder.constInt64(0), here);
      SqlValue array{{&codegen, unit.argument(0)}, {}, arrayType};
      ArrayElementReader reader(codegen, array);
      elementType = reader.getElementType();
      {
         ArrayElementLoop loop(reader);
         SqlValue element = loop.cursor().load();
         // The same index addresses both output buffers. It has to count from 0, although the
         // arrays of these tests have lower bound 1.
         const ir::IRValue at[] = {loop.cursor().getIndex()};
         // The width of the store follows from the element type, so the buffer passed to run must
         // match it: int16_t for SmallInt, RuntimeString for Varchar.
         ir::Type valueType(static_cast<ir::Type::Kind>(SqlValue::getIRKind(element.type)));
         builder.store(valueType, unit.argument(1), element.data.value, at);
         // The NULL indicator is widened to a whole byte, which lets the test read the flags from
         // a vector of uint8_t.
         builder.store(ir::Type(ir::Type::Int8), unit.argument(2), builder.zext(element.nullIndicator.value, ir::Type::Int8), at);
         // The counter rises for NULL elements as well, so the result is the length of the array
         // and not the number of its values.
         ir::IRValue count = builder.load(ir::Type(ir::Type::Int64), counter, here);
         builder.store(ir::Type(ir::Type::Int64), counter, builder.add(count, builder.constInt64(1)), here);
         loop.next();
      }
      builder.ret(builder.load(ir::Type(ir::Type::Int64), counter, here));
      backend.compile(unit.ir, {unit.function}, nullptr);
   }

   // Both buffers need room for at least as many entries as the array has elements, since the loop
   // stores without knowing their size. The bytes must outlive the values, because long texts
   // refer to them.
   template <class Value>
   uint64_t run(const std::string& bytes, std::vector<Value>& values, std::vector<uint8_t>& nulls) {
      RuntimeString array = RuntimeString::view(bytes.data(), static_cast<uint32_t>(bytes.size()));
      uint64_t iterations = 0;
      test::runOnVMThread([&] { iterations = test::callLambda<uint64_t>(backend, unit.function, array, values.data(), nulls.data()); });
      return iterations;
   }

   ir::test::UnitBuilder unit{{{"array", D128, 0}, {"values", PTR, 0}, {"nulls", PTR, 0}}, true, I64};
   VMBackend backend{Backend::nullResolver};
   Type elementType;
};

// The cases mix nullable and non-nullable arrays, and the element is nullable in both, since a
// NULL element does not depend on whether the array may be NULL. The modifier must carry over to
// the element type.
TEST(ArrayElementIterationTest, ElementsAreTheScalarTypeAlwaysNullable) {
   struct Case {
      Type array;
      Type element;
      bool variableSize;
      std::string slot;
   };
   // Variable-size elements have 32-bit end offsets as slots.
   const Case cases[] = {{arrayOf(TypeTag::SmallInt, false), Type(TypeTag::SmallInt, true), false, "int16"},
                         {arrayOf(TypeTag::Varchar, true, 20), Type(TypeTag::Varchar, true, 20), true, "int32"},
                         {arrayOf(TypeTag::Numeric, false, 18), Type(TypeTag::Numeric, true, 18), false, "int64"},
                         {arrayOf(TypeTag::Interval, false), Type(TypeTag::Interval, true), false, "data128"}};
   for (const Case& c : cases) {
      ir::test::UnitBuilder unit({{"array", D128, 0}}, true, ir::Type::Void);
      CodeGen codegen(unit.ir);
      ArrayElementReader reader(codegen, SqlValue{{&codegen, unit.argument(0)}, {}, c.array});
      // The tag is converted to unsigned so that a failure prints it as a number and not as a
      // character.
      SCOPED_TRACE(unsigned{c.array.getTagCode()});
      EXPECT_EQ(reader.getElementType(), c.element);
      // Compares addresses: the reader must use the very logic object registered for the scalar
      // type.
      EXPECT_EQ(&reader.getElementLogic(), &TypeLogic::get(c.element.getTag()));
      EXPECT_EQ(reader.hasVariableSizeElements(), c.variableSize);
      EXPECT_EQ(reader.getElementIRType().toString(), c.slot);
   }
}

TEST(ArrayElementIterationTest, FixedSizeElementsWithTheirNullFlags) {
   struct Case {
      const char* name;
      std::vector<std::optional<int16_t>> elements;
   };
   // Nine elements: the NULL of element 8 is bit 0 of the second bitmap byte.
   const Case cases[] = {{"three", {7, -8, std::nullopt}},
                         {"empty", {}},
                         {"second bitmap byte", {1, 2, 3, 4, 5, 6, 7, 8, std::nullopt}},
                         {"only the first bitmap byte", {std::nullopt, 2, 3, 4, 5, 6, 7, 8, 9}}};
   GeneratedIteration generated(arrayOf(TypeTag::SmallInt, false));
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<std::optional<std::string>> slots;
      for (auto element : c.elements) slots.push_back(element ? slotOf(*element) : std::nullopt);
      // One more entry than elements, filled with 99, reveals a store past the end. It also gives
      // the empty array a buffer to point to.
      std::vector<int16_t> values(c.elements.size() + 1, 99);
      std::vector<uint8_t> nulls(c.elements.size() + 1, 99);
      ASSERT_EQ(generated.run(makeArray(slots, false, 2), values, nulls), c.elements.size());
      for (size_t i = 0; i < c.elements.size(); ++i) {
         EXPECT_EQ(nulls[i], c.elements[i] ? 0 : 1) << i;
         // The stored value of a NULL element is not checked; readers have to go by the flag.
         if (c.elements[i]) {
            EXPECT_EQ(values[i], *c.elements[i]) << i;
         }
      }
      // Nothing beyond the elements is written.
      EXPECT_EQ(values.back(), 99);
      EXPECT_EQ(nulls.back(), 99);
   }
}

TEST(ArrayElementIterationTest, VariableSizeElementsReferToTheArrayBytes) {
   struct Case {
      const char* name;
      std::vector<std::optional<std::string>> elements;
   };
   // An element begins where the one before it ends, and the first begins right after the bitmap.
   // "long first" covers that special start: its payload starts at 12 + 8 + 1 = 21 and its slots
   // are 46 and 47.
   const Case cases[] = {{"short and long", {"a", std::nullopt, "an element longer than twelve bytes", "", "bc"}},
                         {"long first", {"the first element is long", "x"}},
                         {"all NULL", {std::nullopt, std::nullopt}},
                         {"empty", {}}};
   GeneratedIteration generated(arrayOf(TypeTag::Varchar, true));
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      // The bytes need a name here, unlike in the fixed-size test, because the long values read
      // below still point into them after the run.
      std::string bytes = makeArray(c.elements, true, 4);
      std::vector<RuntimeString> values(c.elements.size() + 1);
      std::vector<uint8_t> nulls(c.elements.size() + 1, 99);
      ASSERT_EQ(generated.run(bytes, values, nulls), c.elements.size());
      for (size_t i = 0; i < c.elements.size(); ++i) {
         EXPECT_EQ(nulls[i], c.elements[i] ? 0 : 1) << i;
         if (!c.elements[i]) continue;
         EXPECT_EQ(std::string(values[i].data(), values[i].length()), *c.elements[i]) << i;
         // Long elements point into the array's own bytes.
         if (!values[i].isInline()) {
            EXPECT_GE(values[i].data(), bytes.data()) << i;
            EXPECT_LE(values[i].data() + values[i].length(), bytes.data() + bytes.size()) << i;
         }
      }
      EXPECT_EQ(nulls.back(), 99);
   }
}

TEST(ArrayElementIterationTest, SubstringProxyRow) {
   using P = proxy::StringRuntime;
   // The row also demands the ReadOnly flag, so a proxy that loses it fails here.
   test::expectProxyRow({P::Csubstr::object(), P::Csubstr::binding(), "data128", {"data128", "int8*", "int32"},
                         {{D128, 0}, {PTR, 0}, {ir::Type::Int32, 0}}, 0, 0, ir::FunctionFlags::ReadOnly});
}

}
}
