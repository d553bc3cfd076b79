// Tests of appending, prepending and concatenating arrays: lower bounds, NULL bits across bitmap
// bytes, text elements with their end offsets, empty operands, operands that are not
// one-dimensional, and last subscripts at the end of the 32-bit range.
#include "rts/runtime/value/ArrayRuntime.hpp"

#include "infra/util/RuntimeException.hpp"
#include "test/rts/runtime/RoleSessionTestSupport.hpp"
#include "test/rts/runtime/SessionTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace norda {
namespace {

// Array literals are parsed with inputArray, changed by appendElement, prependElement or concat,
// and printed back with outputArray, so one expected string covers bounds, NULLs and values
// together. The fixture supplies the session's string allocator and the kept texts that these
// steps share. Where text would hide the layout, the raw bytes are compared, and refused
// operations are recognised by their SQLSTATE. arrayOf adds one to the element's tag, which relies
// on the array tag coming directly after its element tag in TypeTag.
Type arrayOf(TypeTag element) { return Type(static_cast<TypeTag>(static_cast<uint8_t>(element) + 1), true); }

class ArrayConcatenation : public testing::Test {
   protected:
   // Without a bounds prefix a literal starts at subscript 1; a prefix such as [5:6]= sets the
   // lower bound to 5.
   RuntimeString read(TypeTag element, const std::string& text) {
      return ArrayRuntime::inputArray(allocator(), arrayOf(element), kept(text));
   }
   // The text reaches the sink through a write callback whose context is the sink's address.
   // Bounds are printed only when a lower bound differs from 1, so an expected "{1,2,3,4}" also
   // asserts a lower bound of 1.
   std::string written(TypeTag element, RuntimeString array) {
      test::RecordingSink sink;
      ArrayRuntime::outputArray(allocator(), &test::RecordingSink::write, &sink, arrayOf(element), array);
      return sink.text;
   }
   StringAllocator& allocator() { return query.resources.stringAllocator; }

   test::RoleSession query{{"postgres"}};
   test::KeptTexts kept;
};

TEST_F(ArrayConcatenation, ElementsAreAddedAtEitherEnd) {
   const int32_t four = 4, zero = 0;
   const RuntimeString xyz = kept("xyz"), longText = kept("a text longer than twelve bytes"), none = RuntimeString::nullMarker();
   struct Case {
      const char* name;
      TypeTag element;
      std::string array;
      bool prepend, isNull;
      // Points to an int32_t for Integer and to a RuntimeString for Varchar. The integer NULL case
      // still passes &four and expects NULL, so the isNull flag decides and not the value.
      const void* value;
      std::string expected;
   };
   // Prepending to [5:6] keeps 5 and moves the upper bound to 7: the 0 takes subscript 5 and the
   // old elements move up by one. The last case moves a NULL bit across bytes: the eighth
   // element's bit 7 of the first byte becomes bit 0 of the second, while the new NULL takes bit 0
   // of the first.
   const Case cases[] = {
      {"append", TypeTag::Integer, "{1,2,3}", false, false, &four, "{1,2,3,4}"},
      {"append to the empty array", TypeTag::Integer, "{}", false, false, &four, "{4}"},
      {"prepend keeps the lower bound", TypeTag::Integer, "[5:6]={1,2}", true, false, &zero, "[5:7]={0,1,2}"},
      {"append a NULL", TypeTag::Integer, "{1}", false, true, &four, "{1,NULL}"},
      {"append a text", TypeTag::Varchar, "{a,bc}", false, false, &xyz, "{a,bc,xyz}"},
      {"prepend a long text", TypeTag::Varchar, "{a,NULL}", true, false, &longText, "{\"a text longer than twelve bytes\",a,NULL}"},
      {"a NULL text opens a second bitmap byte", TypeTag::Varchar, "{a,b,c,d,e,f,g,h}", false, true, &none, "{a,b,c,d,e,f,g,h,NULL}"},
      {"prepend a NULL text", TypeTag::Varchar, "{a,b,c,d,e,f,g,NULL}", true, true, &none, "{NULL,a,b,c,d,e,f,g,NULL}"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      const bool isText = c.element == TypeTag::Varchar;
      // Both functions have the same signature, so one call serves both directions. The 4 is the
      // width of an Integer slot and also of a text element's end offset.
      auto add = c.prepend ? &ArrayRuntime::prependElement : &ArrayRuntime::appendElement;
      RuntimeString result = add(allocator(), read(c.element, c.array), c.isNull, isText, 4, c.value);
      EXPECT_EQ(written(c.element, result), c.expected);
   }
   // The ninth element's NULL bit is bit 0 of the second bitmap byte.
   RuntimeString nine = ArrayRuntime::appendElement(allocator(), read(TypeTag::Varchar, "{a,b,c,d,e,f,g,h}"), true, true, 4, &none);
   // 12 header bytes, nine end offsets of 4 bytes, 2 bitmap bytes and eight one-letter texts give
   // 58; the NULL has an end offset but no text bytes.
   EXPECT_EQ(nine.length(), 12u + 36 + 2 + 8);
   EXPECT_EQ(nine.data()[12 + 36], 0);
   EXPECT_EQ(nine.data()[12 + 36 + 1], 1);
}

TEST_F(ArrayConcatenation, ArraysAreConcatenatedUnderTheFirstLowerBound) {
   struct Case {
      TypeTag element;
      std::string first, second, expected;
   };
   // The second operand's own bounds are dropped: [-1:1] followed by two elements becomes [-1:3].
   // An empty operand returns the other one even when that has two dimensions. With nine elements
   // in front, the NULL bits of the second operand move from bits 0 and 1 of its only byte to bits
   // 1 and 2 of the result's second byte.
   const Case cases[] = {
      {TypeTag::Integer, "{1,2,3}", "[0:1]={4,5}", "{1,2,3,4,5}"},
      {TypeTag::Integer, "[-1:1]={1,NULL,3}", "{NULL,5}", "[-1:3]={1,NULL,3,NULL,5}"},
      {TypeTag::Integer, "{}", "{{1,2},{3,4}}", "{{1,2},{3,4}}"},
      {TypeTag::Integer, "{{1,2},{3,4}}", "{}", "{{1,2},{3,4}}"},
      {TypeTag::Integer, "{1,2,3,4,5,6,7,8,9}", "{NULL,NULL}", "{1,2,3,4,5,6,7,8,9,NULL,NULL}"},
      {TypeTag::Varchar, "{a,NULL,bc}", "{\"d e\",\"\"}", "{a,NULL,bc,\"d e\",\"\"}"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.first + " || " + c.second);
      // concat has no separate text flag; a slot size of 0 stands for elements of variable size.
      const uint32_t slotSize = c.element == TypeTag::Varchar ? 0 : 4;
      EXPECT_EQ(written(c.element, ArrayRuntime::concat(allocator(), read(c.element, c.first), read(c.element, c.second), slotSize)), c.expected);
   }
}

// A result whose last subscript would pass 2^31 - 1 is refused (54000) rather than wrapped; elements added
// at the end stop one below it, as PostgreSQL's do, one added in front may reach it.
TEST_F(ArrayConcatenation, LastSubscriptStaysWithinThirtyTwoBits) {
   const int32_t zero = 0;
   enum class Join { Append, Prepend, Concat };
   struct Case {
      Join join;
      // Either the printed array or a SQLSTATE; the two cannot be confused, as a printed array
      // contains braces.
      std::string array, expected;
   };
   // Prepending also leaves the lower bound alone and raises the upper one, so it meets the same
   // end of the range: 2147483646 grows to 2147483647, and from there it is refused. The last case
   // starts at the smallest subscript, where -2147483648 + 1 must come out as -2147483647.
   const Case cases[] = {
      {Join::Append, "[2147483645:2147483645]={1}", "[2147483645:2147483646]={1,0}"},
      {Join::Append, "[2147483646:2147483646]={1}", "54000"},
      {Join::Append, "[2147483647:2147483647]={1}", "54000"},
      {Join::Prepend, "[2147483646:2147483646]={1}", "[2147483646:2147483647]={0,1}"},
      {Join::Prepend, "[2147483647:2147483647]={1}", "54000"},
      {Join::Concat, "[2147483644:2147483645]={1,2}", "[2147483644:2147483646]={1,2,0}"},
      {Join::Concat, "[2147483645:2147483646]={1,2}", "54000"},
      {Join::Append, "[-2147483648:-2147483648]={1}", "[-2147483648:-2147483647]={1,0}"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.array);
      RuntimeString result;
      // The state is empty when nothing was thrown. The literal is parsed inside the lambda too,
      // so a parse error would also appear as a state and fail the comparison.
      const std::string state = test::sqlstateOf([&] {
         RuntimeString array = read(TypeTag::Integer, c.array);
         if (c.join == Join::Append) result = ArrayRuntime::appendElement(allocator(), array, false, false, 4, &zero);
         if (c.join == Join::Prepend) result = ArrayRuntime::prependElement(allocator(), array, false, false, 4, &zero);
         if (c.join == Join::Concat) result = ArrayRuntime::concat(allocator(), array, read(TypeTag::Integer, "{0}"), 4);
      });
      EXPECT_EQ(state.empty() ? written(TypeTag::Integer, result) : state, c.expected);
   }
   // An empty operand leaves the other as it is, however high its bounds.
   const RuntimeString top = read(TypeTag::Integer, "[2147483647:2147483647]={1}");
   EXPECT_EQ(written(TypeTag::Integer, ArrayRuntime::concat(allocator(), top, read(TypeTag::Integer, "{}"), 4)), "[2147483647:2147483647]={1}");
}

TEST_F(ArrayConcatenation, OperandsMustBeOneDimensional) {
   const int32_t one = 1;
   const std::string message = "The argument must be a one-dimensional array.";
   // The length-0 value has zero dimensions and is refused like a two-dimensional array, although
   // the empty array "{}" can be appended to. For concat, one operand with two dimensions is
   // enough, and two operands of equal shape are refused as well.
   const std::function<void()> actions[] = {
      [&] { ArrayRuntime::appendElement(allocator(), read(TypeTag::Integer, "{{1},{2}}"), false, false, 4, &one); },
      [&] { ArrayRuntime::prependElement(allocator(), read(TypeTag::Integer, "{{1},{2}}"), false, false, 4, &one); },
      [&] { ArrayRuntime::appendElement(allocator(), RuntimeString(), false, false, 4, &one); },
      [&] { ArrayRuntime::concat(allocator(), read(TypeTag::Integer, "{{1}}"), read(TypeTag::Integer, "{{2}}"), 4); },
      [&] { ArrayRuntime::concat(allocator(), read(TypeTag::Integer, "{1}"), read(TypeTag::Integer, "{{2}}"), 4); },
   };
   for (const auto& action : actions) {
      try {
         action();
         // Reached only when the action returned normally; the failure is recorded and the loop
         // goes on to the remaining actions.
         ADD_FAILURE() << "no error";
      } catch (const RuntimeException& error) {
         EXPECT_EQ(toString(error.state), "42804");
         EXPECT_EQ(std::string(error.message.original()), message);
      }
   }
}

}
}
