// Tests of the value handles: constants and what the constant tests answer, string constants in both forms,
// the type checks and their report, the string accessors, the checked arithmetic, run-time-typed accesses and
// native struct fields, run through the VM and as machine code.
#include "cts/codegen/builder/Values.hpp"

#include "cts/codegen/builder/CodeContainer.hpp"
#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/builder/NativeStruct.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/types/RuntimeString.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/cts/codegen/GeneratedFunctionTestSupport.hpp"
#include "test/ir/IRTestSupport.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace norda::codegen {
namespace {

using namespace values;
using test::Generated;

// The table asks two questions of each handle: whether it is a constant zero, and which integer it
// holds. "No integer" is an empty optional, which must not be confused with the integer 0.
TEST(ValuesTest, ConstantTestsAnswerForConstantsOnly) {
   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   const RawValue empty{&codegen, ir::IRValue::None};
   // An argument stands for a value known only when the code runs, so no constant test may claim
   // anything about it.
   const RawValue argument{&codegen, unit.argument(0)};
   struct Case {
      const char* what;
      RawValue value;
      bool zero;
      std::optional<uint64_t> integer;
   };
   // The null pointer counts as zero but has no integer, while zeros of the double and 16-byte
   // types do not count as zero. Integers come back without sign extension: -1 as an int16 is
   // 0xFFFF, not 64 set bits.
   const Case cases[] = {
      {"null pointer", Ptr<UInt8>::null(codegen), true, std::nullopt},
      {"int64 0", Int64::constant(codegen, 0), true, 0},
      {"float64 0.0", Double::constant(codegen, 0.0), false, std::nullopt},
      {"data128 0", Data128::constant(codegen, data128_t{0, 0}), false, std::nullopt},
      {"int8 with all bits set", UInt8::constant(codegen, 0xFF), false, 255},
      {"int16 -1", Int16::constant(codegen, -1), false, 0xFFFF},
      {"int1 true", UInt1::constant(codegen, true), false, 1},
      {"int32 0", UInt32::constant(codegen, 0), true, 0},
      {"argument", argument, false, std::nullopt},
      {"empty handle", empty, false, std::nullopt},
   };
   for (const Case& c : cases) {
      EXPECT_EQ(c.value.isConstantZero(), c.zero) << c.what;
      EXPECT_EQ(c.value.getConstantInteger(), c.integer) << c.what;
   }
   // The IR builder shares constants: the same request yields the same value.
   EXPECT_EQ(UInt64::constant(codegen, 7).value, UInt64::constant(codegen, 7).value);
   // The type is part of a constant's identity: 7 as 64 bits and 7 as 32 bits are two values.
   EXPECT_NE(UInt64::constant(codegen, 7).value, UInt32::constant(codegen, 7).value);

   // A comparison of an argument is neither constant true nor constant false, and the same holds
   // for a handle without a value. Code that finds isConstantTrue false must not conclude that the
   // condition is false.
   const UInt1 condition = UInt64(argument).isZero();
   const UInt1 none(empty);
   for (const UInt1& neither : {condition, none}) {
      EXPECT_FALSE(neither.isConstantTrue());
      EXPECT_FALSE(neither.isConstantFalse());
   }
   EXPECT_TRUE(UInt1::constant(codegen, true).isConstantTrue());
   EXPECT_TRUE(UInt1::constant(codegen, false).isConstantFalse());
   // Only the empty handle is replaced by the constant false; a present condition is handed back
   // as the same value.
   EXPECT_TRUE(none.valueOrFalse(codegen).isConstantFalse());
   EXPECT_EQ(condition.valueOrFalse(codegen).value, condition.value);

   // A constant condition picks an operand without code.
   const size_t before = unit.ir.block(unit.entry).instructions.size();
   // One operand is a constant and the other an argument, so the selection is seen to return
   // whichever operand was picked, constant or not.
   const RawValue a = Int64::constant(codegen, 1), b = argument;
   EXPECT_EQ(UInt1::constant(codegen, true).select(a, b).value, a.value);
   EXPECT_EQ(UInt1::constant(codegen, false).select(a, b).value, b.value);
   // An unchanged instruction count shows that the choice was made while generating.
   EXPECT_EQ(unit.ir.block(unit.entry).instructions.size(), before);
}

// A conversion to the kind a value already has must return that value, and a conversion of a
// constant must yield a constant. Both are visible without running code.
TEST(ValuesTest, ConversionsFoldConstantsAndKeepTheSameKind) {
   ir::test::UnitBuilder unit({{"x", ir::Type::Int32, 1}}, true, ir::Type::Int32);
   CodeGen codegen(unit.ir);
   const Int32 x(RawValue{&codegen, unit.argument(0)});
   // The count is taken before the conversion, as an instruction added by it would otherwise go
   // unnoticed.
   const size_t before = unit.ir.block(unit.entry).instructions.size();
   EXPECT_EQ(truncToInt32(x).value, x.value);
   EXPECT_EQ(unit.ir.block(unit.entry).instructions.size(), before);
   const UInt1 truth = UInt1::constant(codegen, true);
   // A single set bit is -1 when read as signed, so sign extension fills the int16 with ones and
   // gives 0xFFFF, whereas zero extension gives 1.
   EXPECT_EQ(sextToInt16(truth).getConstantInteger(), 0xFFFF);
   EXPECT_EQ(zextToInt16(truth).getConstantInteger(), 1);
   // Truncation keeps the lowest bit and is no test for nonzero: 6 is binary 110, so the result is
   // 0.
   EXPECT_EQ(truncToUInt1(UInt64::constant(codegen, 6)).getConstantInteger(), 0);
   EXPECT_EQ(zextToUInt64(UInt8::constant(codegen, 0xFF)).getConstantInteger(), 255);
}

// A short string is a plain 16-byte constant holding its characters; a longer one is a HdrPtr
// record made of a header word and the address of the bytes. Both must read back through
// RuntimeString as the same text.
TEST(ValuesTest, StringConstantsAreInlineUpToTwelveBytes) {
   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   struct Case {
      std::string text;
      bool inlined;
   };
   // The third text has exactly 12 bytes and the fourth 13, the two sides of the limit.
   const Case cases[] = {{"", true}, {"abc", true}, {"twelve bytes", true}, {"thirteen byte", false}, {std::string(40, 'x'), false}};
   for (const Case& c : cases) {
      RuntimeStringValue constant = RuntimeStringValue::constant(codegen, c.text);
      ir::RecordView view = unit.ir.record(constant.value);
      EXPECT_EQ(view.opcode(), c.inlined ? ir::Opcode::Const : ir::Opcode::HdrPtr) << c.text;
      std::optional<data128_t> bytes = constant.getConstant();
      ASSERT_TRUE(bytes) << c.text;
      // The two words of the constant are put into a run-time string, whose own accessors then
      // find the length and the bytes. For a long text this follows the address, so the bytes must
      // already exist while code is generated.
      RuntimeString string;
      string.words[0] = bytes->low;
      string.words[1] = bytes->high;
      EXPECT_EQ(string.length(), c.text.size());
      EXPECT_EQ(std::string(string.data(), string.length()), c.text);
      if (!c.inlined) {
         uint32_t prefix;
         // The first four bytes are copied as they lie in memory, which gives the number that the
         // upper half of the header has to hold, whatever the byte order of the machine.
         std::memcpy(&prefix, c.text.data(), 4);
         EXPECT_EQ(view.headerWord() >> 32, prefix) << c.text;
      }
   }
   // The empty string has a header of zero, and the marker has the upper half set with a zero
   // lower half. Only the upper half tells the two apart.
   EXPECT_EQ(RuntimeStringValue::constant(codegen, "").getConstant()->low, 0u);
   EXPECT_EQ(RuntimeStringValue::marker(codegen).getConstant()->low, 0xFFFFFFFF00000000u);
   // A string that arrives as an argument has no words to give while code is generated, so the
   // answer is empty.
   EXPECT_FALSE(RuntimeStringValue(RawValue{&codegen, unit.argument(0)}).getConstant());
}

// The name is for readers of the code and may be shortened or altered; the data of the constant
// must keep the text to the last byte.
TEST(ValuesTest, ByteStringConstantsAreNamedAfterTheirFirstBytes) {
   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   struct Case {
      std::string text;
      bool nulTerminated;
      std::string name;
   };
   const std::string forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
   // The name of the forty characters stops after 32 of them, and the zero byte inside the second
   // text appears as a space. An empty text leaves just the word and the space after it.
   const Case cases[] = {
      {forty, false, "string " + forty.substr(0, 32)},
      {std::string("a\0b", 3), false, "string a b"},
      {"path", true, "string path"},
      {"", true, "string "},
   };
   for (const Case& c : cases) {
      Ptr<UInt8> constant = codegen.createStringConstant(c.text, c.nulTerminated);
      ir::RecordView view = unit.ir.record(constant.value);
      EXPECT_EQ(view.name(), c.name);
      // The flag adds as 0 or 1, so the terminator counts as data: "path" has 5 bytes. The
      // assertion stops the test before the reads below could pass the end.
      ASSERT_EQ(view.dataLength(), c.text.size() + c.nulTerminated) << c.name;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.data()), c.text.size()), c.text);
      if (c.nulTerminated) {
         EXPECT_EQ(view.data()[c.text.size()], 0);
      }
      // Asking again with the same text and the same flag must find the first constant, not create
      // a second.
      EXPECT_EQ(codegen.createStringConstant(c.text, c.nulTerminated).value, constant.value) << c.name;
   }
}

// A failed check writes a log record and lets generation go on with the value unchanged. The test
// therefore looks at the log and at the returned handles, not for an exception.
TEST(ValuesTest, ATypeMismatchIsReportedAndTheValueKeptAsItIs) {
   // The capture comes first, because it has to be in place when the first mismatch is reported.
   norda::test::LogCapture capture;
   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   const RawValue narrow = Int32::constant(codegen, 5);
   narrow.checkType(ir::Type(ir::Type::Int64));
   auto record = capture.only("type-mismatch");
   EXPECT_EQ(record->findChild("v").findChild("expected").readString(), "int64");
   EXPECT_EQ(record->findChild("v").findChild("actual-type").readString(), "int32");
   // The form in which the value is printed is left open; it need only contain the 5.
   EXPECT_NE(record->findChild("v").findChild("actual-value").readString().find("5"), std::string::npos);

   // Any pointer passes for a pointer type; a matching kind passes; the full check compares the whole type.
   const RawValue pointer = Ptr<UInt8>::null(codegen);
   // A UInt8 pointer taken as an Int64 pointer keeps its value and adds no report, since the
   // pointee is not compared here.
   EXPECT_EQ(pointer.asPtrTo<Int64>().value, pointer.value);
   narrow.checkType(ir::Type(ir::Type::Int32));
   // This handle carries the full type int8* along with the value, which is what lets checkedAs
   // compare the pointee as well.
   const RTValue typed{&codegen, pointer.value, ir::Type(ir::Type::Int8).pointerTo()};
   EXPECT_EQ(typed.checkedAs(ir::Type(ir::Type::Int8).pointerTo()).value, pointer.value);
   // Still one record: the three checks since the first mismatch were silent. The next one asks
   // for int64* where the handle says int8*, which adds the second record yet returns the same
   // value.
   EXPECT_EQ(capture.records("type-mismatch").size(), 1u);
   EXPECT_EQ(typed.checkedAs(ir::Type(ir::Type::Int64).pointerTo()).value, pointer.value);
   EXPECT_EQ(capture.records("type-mismatch").size(), 2u);
}

// When the result fits, the generated code returns it; when it does not, the call ends in an
// exception that has to pass out of the generated code into this test, in both backends.
TEST(ValuesTest, CheckedArithmeticLeavesThroughTheOverflowBlock) {
   const ir::Type i64(ir::Type::Int64);
   struct Case {
      const char* what;
      // The operation is a member pointer, so one body serves the three operations; its last
      // parameter is a name for the result.
      Int64 (Int64::*operation)(Int64, std::string_view) const;
      int64_t a, b, expected;
      bool overflows;
   };
   constexpr int64_t max = std::numeric_limits<int64_t>::max(), min = std::numeric_limits<int64_t>::min();
   // For the product, max / 2 + 1 is 2^62, and twice that is 2^63, one more than max. The expected
   // value of an overflowing row is a placeholder that is not compared.
   const Case cases[] = {
      {"add", &Int64::addChecked, 40, 2, 42, false},
      {"add", &Int64::addChecked, max, 1, 0, true},
      {"sub", &Int64::subChecked, -5, 7, -12, false},
      {"sub", &Int64::subChecked, min, 1, 0, true},
      {"mul", &Int64::mulChecked, -6, 7, -42, false},
      {"mul", &Int64::mulChecked, max / 2 + 1, 2, 0, true},
   };
   for (const Case& c : cases) {
      // The operation is chosen while code is generated, so each row needs a function of its own.
      Generated function(i64, {i64, i64}, [&](CodeGen&, std::vector<RawValue>& arguments) {
         return (Int64(arguments[0]).*c.operation)(Int64(arguments[1]), "result");
      });
      if (!c.overflows) {
         for (int64_t result : function.run<int64_t>(c.a, c.b)) EXPECT_EQ(result, c.expected) << c.what << " " << c.a << " " << c.b;
         continue;
      }
      // An exception ends the call it comes from, so the backends are run one at a time; otherwise
      // a throw in the first would keep the second from being tried.
      for (size_t backend = 0; backend < 2; ++backend) {
         try {
            function.runOn<int64_t>(backend, c.a, c.b);
            ADD_FAILURE() << c.what << " " << c.a << " " << c.b;
         } catch (const RuntimeException& error) {
            // 22003 is the SQL state for a numeric value out of range.
            EXPECT_EQ(error.state, makeSqlstate("22003"));
            EXPECT_STREQ(error.message.original(), "numeric overflow");
         }
      }
   }
}

// The bounds belong to the range, so -1.0 and 1.0 are inside. A NaN fails ordered comparisons with
// both bounds and still has to count as outside, which a plain "below or above" would miss.
TEST(ValuesTest, ADoubleIsOutsideARangeBelowOrAboveItOrWhenNotANumber) {
   const ir::Type doublePointer = ir::Type(ir::Type::Float64).pointerTo();
   Generated function(ir::Type(ir::Type::Int64), {doublePointer}, [&](CodeGen&, std::vector<RawValue>& arguments) {
      // The function returns an int64, so the one-bit answer is widened to 0 or 1.
      return zextToInt64(Ptr<Double>(arguments[0]).load().isOutsideRange(-1.0, 1.0));
   });
   struct Case {
      double value;
      bool outside;
   };
   const Case cases[] = {{-1.0, false}, {0.0, false}, {1.0, false}, {1.5, true}, {-2.0, true}, {std::numeric_limits<double>::quiet_NaN(), true}};
   for (const Case& c : cases)
      for (int64_t result : function.run<int64_t>(&c.value)) EXPECT_EQ(result, c.outside) << c.value;
   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   // The NaN constant has one fixed bit pattern: sign clear, exponent all ones and only the top
   // fraction bit set.
   EXPECT_EQ(unit.ir.record(Double::nan(codegen).value).constantBits(), 0x7FF8000000000000u);
}

// The four results are computed from one loaded value and stored behind it, so a single call
// answers for one input in all directions.
TEST(ValuesTest, DoublesRoundToWholeNumbersInEveryDirection) {
   // Reads the double at index 0 and stores floor, ceil, trunc and nearbyint at 1 to 4.
   Generated function(ir::Type(ir::Type::Int64), {ir::Type(ir::Type::Float64).pointerTo()}, [&](CodeGen& codegen, std::vector<RawValue>& arguments) {
      const Ptr<Double> numbers(arguments[0]);
      const Double x = numbers.load();
      const Double rounded[] = {x.floor(), x.ceil(), x.trunc(), x.nearbyint()};
      for (int32_t i = 0; i < 4; ++i) numbers.storeElement(i + 1, rounded[i]);
      return Int64::constant(codegen, 0);
   });
   // In a row the input comes first, then the results in the order they are stored. Halfway
   // numbers go to the even neighbour with nearbyint, 2.5 to 2 and 3.5 to 4, while -2.5 separates
   // floor, -3, from trunc, -2.
   const std::array<double, 5> cases[] = {
      {2.5, 2, 3, 2, 2}, {-2.5, -3, -2, -2, -2}, {3.5, 3, 4, 3, 4}, {1.7, 1, 2, 1, 2}, {-1.2, -2, -1, -1, -1}, {-0.0, -0.0, -0.0, -0.0, -0.0}};
   for (const auto& c : cases)
      for (size_t backend = 0; backend < 2; ++backend) {
         // Only the input is filled in and the rest is zero, so the results of one backend cannot
         // be taken for those of the next.
         std::array<double, 5> numbers{c[0]};
         function.runOn<int64_t>(backend, numbers.data());
         EXPECT_EQ(numbers, c) << c[0] << " on " << backend;
      }
}

// Sums, differences, products, quotients and remainders of doubles are the machine's to the bit, signed zeros
// and infinities included; a NaN stays a NaN. The bit pattern of the left operand is returned.
TEST(ValuesTest, DoubleArithmeticIsTheMachinesAndKeepsTheBits) {
   // Reads the doubles at index 0 and 1 and stores a + b, a - b, a * b, a / b and a rem b at 2 to 6.
   Generated function(ir::Type(ir::Type::Int64), {ir::Type(ir::Type::Float64).pointerTo()}, [&](CodeGen&, std::vector<RawValue>& arguments) {
      const Ptr<Double> numbers(arguments[0]);
      const Double a = numbers.load(), b = numbers.loadElement(1);
      const Double results[] = {a.add(b), a.sub(b), a.mul(b), a.div(b), a.rem(b)};
      // The results begin at index 2, behind the two operands, and so overwrite neither of them.
      for (int32_t i = 0; i < 5; ++i) numbers.storeElement(i + 2, results[i]);
      return a.bitsAsInt64("bits");
   });
   const double infinity = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
   // The rows reach the special results: 1 / 0 is infinite and its remainder a NaN, -0.0 + 0.0 is
   // 0.0 but -0.0 + -0.0 stays -0.0, 1e308 * 10 becomes infinite, infinity * 0 is a NaN, and 5 rem
   // infinity is 5.
   const std::pair<double, double> cases[] = {{7.5, 2},  {-7.5, 2},  {0.1, 0.2},   {1, 0},   {-0.0, 0.0},
                                              {-0.0, -0.0}, {1e308, 10}, {infinity, 0}, {nan, 1}, {5, infinity}};
   for (const auto& [a, b] : cases) {
      // Reading the operands through volatile keeps the compiler from folding the expected values,
      // so they come from the machine's own operations at run time.
      volatile double x = a, y = b;
      const std::array<double, 5> expected{x + y, x - y, x * y, x / y, std::fmod(x, y)};
      for (size_t backend = 0; backend < 2; ++backend) {
         std::array<double, 7> numbers{a, b};
         const int64_t bits = function.runOn<int64_t>(backend, numbers.data());
         // The bytes are compared because == takes -0.0 for 0.0 and finds a NaN unequal to itself.
         EXPECT_EQ(std::memcmp(&bits, &a, sizeof(a)), 0) << a << " on " << backend;
         for (size_t i = 0; i < expected.size(); ++i) {
            const double got = numbers[i + 2];
            // For a NaN only its being one is required, as its sign and payload may differ between
            // ways of computing it; other results must match in their bits.
            if (std::isnan(expected[i]))
               EXPECT_TRUE(std::isnan(got)) << a << ", " << b << ": operation " << i << " gave " << got << " on " << backend;
            else
               EXPECT_EQ(std::memcmp(&got, &expected[i], sizeof(got)), 0) << a << ", " << b << ": operation " << i << " gave " << got << " on " << backend;
         }
      }
   }
}

// Adding 0 or multiplying by 1 cannot overflow, so the operand itself is the result. The current
// block changes all the same, and callers must not rely on the one they were in before.
TEST(ValuesTest, CheckedArithmeticWithAnIdentityOperandBranchesOnly) {
   norda::test::ScopedSetting<bool> names(logIR, true);
   CodeContainer container;
   CodeGen codegen(container);
   // The helper fills this handle through the address given in the parameter list, so it is empty
   // until the helper has been made.
   RawValue x;
   const FunctionArgument parameters[] = {{ir::Type(ir::Type::Int32), "x", &x}};
   FunctionHelper helper(codegen, "f", ir::Type(ir::Type::Int32), parameters);
   ir::IRCodegen& ir = container.getModule();
   // The block is remembered here because the checked addition moves generation on to another one.
   const ir::BlockId body = codegen.getCurrentBlock();
   Int32 sum = Int32(x).addChecked(Int32::constant(codegen, 0));
   EXPECT_EQ(sum.value, x.value);
   EXPECT_NE(codegen.getCurrentBlock(), body);
   EXPECT_EQ(ir.block(codegen.getCurrentBlock()).name, "cont");
   // The old block must end in the branch, which leaves nothing to be appended to it.
   ir::RecordView last = ir.record(ir.block(body).instructions.back());
   EXPECT_EQ(last.opcode(), ir::Opcode::Br);
   Int64 y = Int64::constant(codegen, 9);
   // Both operands are constants here, and the result is the left operand's own value.
   EXPECT_EQ(y.mulChecked(Int64::constant(codegen, 1)).value, y.value);
   // The return is created from the block reached last, so it has to follow the checked
   // operations.
   helper.createReturnBlock(sum);
}

// One function packs three answers into a word, a second reads through the body. Running them on
// real run-time strings ties the generated accessors to the layout that RuntimeString uses.
TEST(ValuesTest, StringAccessorsReadTheHeaderAndTheBody) {
   // The strings are passed by address: loading them also runs the pointer handles.
   const ir::Type stringPointer = ir::Type(ir::Type::Data128).pointerTo(), i64(ir::Type::Int64);
   // Length, marker test and equality with a constant, packed into one word: length | marker << 32 | equal << 33.
   Generated function(i64, {stringPointer}, [&](CodeGen& codegen, std::vector<RawValue>& arguments) {
      RuntimeStringValue s = Ptr<RuntimeStringValue>(arguments[0]).load("string");
      // The length takes up the low 32 bits, so the two flags can sit at bits 32 and 33 without
      // touching it.
      Int64 length = zextToInt64(s.getLength());
      Int64 marker = zextToInt64(s.hasMarkerHeader()).shl(Int64::constant(codegen, 32));
      Int64 equal = zextToInt64(s.eq(RuntimeStringValue::constant(codegen, "abc"))).shl(Int64::constant(codegen, 33));
      return length.bitOr(marker).bitOr(equal);
   });
   const std::string longText = "a longer string constant";
   // The order is that of the expected words below: a short text equal to the constant, the empty
   // string, the marker and a text kept out of line.
   const RuntimeString strings[] = {RuntimeString::view("abc", 3), RuntimeString(), RuntimeString::nullMarker(),
                                    RuntimeString::view(longText.data(), static_cast<uint32_t>(longText.size()))};
   // "abc" gives 3 with bit 33 set. The marker gives bit 32 alone, so its length reads as 0 and it
   // does not equal "abc".
   const int64_t expected[] = {3 | int64_t{1} << 33, 0, int64_t{1} << 32, static_cast<int64_t>(longText.size())};
   for (size_t i = 0; i < std::size(strings); ++i)
      for (int64_t result : function.run<int64_t>(&strings[i])) EXPECT_EQ(result, expected[i]) << i;

   // The body of an out-of-line string is the address of its bytes, without the mark of temporary bytes.
   Generated first(i64, {stringPointer}, [&](CodeGen&, std::vector<RawValue>& arguments) {
      // bodyPointer has to take the temporary mark off before the address is used; with the mark
      // left in, the load would go to another address.
      Ptr<UInt8> bytes = RuntimeStringValue::bodyPointer(Ptr<RuntimeStringValue>(arguments[0]).load().getBody());
      return zextToInt64(bytes.loadElement(2));
   });
   // The mark is set in a copy. The byte at index 2 of "a longer string constant" is the l after
   // the blank.
   RuntimeString marked = strings[3];
   marked.words[1] |= RuntimeString::temporaryBit;
   for (int64_t result : first.run<int64_t>(&marked)) EXPECT_EQ(result, 'l');
}

// The caller gets one pointer to the characters whether they lie in the string value or elsewhere,
// so the code reading them needs no case of its own.
TEST(ValuesTest, TheCharactersOfAStringAreFoundInlineUpToTwelveBytes) {
   const ir::Type stringPointer = ir::Type(ir::Type::Data128).pointerTo(), i64(ir::Type::Int64);
   // The first and the last character: first | last << 8.
   Generated function(i64, {stringPointer}, [&](CodeGen& codegen, std::vector<RawValue>& arguments) {
      RuntimeStringValue s = Ptr<RuntimeStringValue>(arguments[0]).load();
      UInt32 length = s.getLength();
      // The length already loaded is passed in, as it decides where the characters are: up to 12
      // lie in the string itself, more are found through its address.
      Ptr<UInt8> characters = s.getCharacters(length);
      Int64 first = zextToInt64(characters.load());
      // The last character is at length - 1, which presumes a string that is not empty; the texts
      // below have at least one character.
      Int64 last = zextToInt64(characters.offsetBy(length.sub(UInt32::constant(codegen, 1))).load());
      return first.bitOr(last.shl(Int64::constant(codegen, 8)));
   });
   // The second text has 12 characters and the third 13, so both sides of the inline limit are
   // read to their last byte.
   for (const std::string text : {"a", "abcdefghijkl", "abcdefghijklm", "a string of some thirty bytes"}) {
      RuntimeString string = RuntimeString::view(text.data(), static_cast<uint32_t>(text.size()));
      // Only an out-of-line string has an address that can carry the mark; in an inline one the
      // same word holds characters, which the bit would change.
      string.words[1] |= string.isInline() ? 0 : RuntimeString::temporaryBit;
      const int64_t expected = text.front() | int64_t{text.back()} << 8;
      for (int64_t result : function.run<int64_t>(&string)) EXPECT_EQ(result, expected) << text;
   }
}


// Runs the pair-returning operation in generated code on the words {a, b, result}: it reads a and b, stores the
// result and returns the flag.
template <class Operation>
void expectPairs(const char* what, Operation operation, std::span<const std::array<int64_t, 4>> cases) {
   const ir::Type i64(ir::Type::Int64);
   Generated function(i64, {i64.pointerTo()}, [&](CodeGen&, std::vector<RawValue>& arguments) {
      const Ptr<Int64> words(arguments[0]);
      // The operation runs once, while the function is generated, and returns a pair of handles
      // for the result and the flag.
      auto [result, flag] = operation(words.load(), words.loadElement(1));
      // The handle is made an Int64 whatever the operation returned, so unsigned products are
      // stored as the same 64 bits.
      words.storeElement(2, Int64(result));
      return zextToInt64(flag);
   });
   for (const auto& [a, b, expected, flagged] : cases)
      for (size_t backend = 0; backend < 2; ++backend) {
         // The words are set up anew for each backend with a result of 0, so a missing store shows
         // wherever another result is expected.
         int64_t words[] = {a, b, 0};
         EXPECT_EQ(function.runOn<int64_t>(backend, words), flagged) << what << " " << a << " " << b << " on " << backend;
         EXPECT_EQ(words[2], expected) << what << " " << a << " " << b << " on " << backend;
      }
}

// Unlike the checked forms, these go on after an overflow: the result is cut to 64 bits and the
// flag tells that it was.
TEST(ValuesTest, WithOverflowPairsGiveTheWrappedResultAndTheFlag) {
   constexpr int64_t max = std::numeric_limits<int64_t>::max(), min = std::numeric_limits<int64_t>::min();
   // max + 1 wraps to min and min + -1 wraps to max, both flagged; the two rows with flag 0 fit.
   const std::array<int64_t, 4> added[] = {{40, 2, 42, 0}, {max, 1, min, 1}, {min, -1, max, 1}, {-5, 0, -5, 0}};
   expectPairs("add", [](RawValue a, RawValue b) { return Int64(a).addWithOverflow(Int64(b), "sum"); }, added);
   // 2^62 * 2 and min * -1 both come to 2^63, one above max, and wrap to min. 2^20 * 2^20 is 2^40
   // and fits.
   const std::array<int64_t, 4> multiplied[] = {{-6, 7, -42, 0}, {max / 2 + 1, 2, min, 1}, {min, -1, min, 1}, {1 << 20, 1 << 20, int64_t{1} << 40, 0}};
   expectPairs("signed mul", [](RawValue a, RawValue b) { return Int64(a).mulWithOverflow(Int64(b)); }, multiplied);
   // Unsigned: 2^63 * 2 leaves 64 bits although the signed product -2^63 * 2 would too; 2^32 * 2^31 fits.
   const std::array<int64_t, 4> unsignedProducts[] = {{min, 2, 0, 1}, {int64_t{1} << 32, int64_t{1} << 31, min, 0}, {-1, 1, -1, 0}, {-1, 2, -2, 1}};
   // The words are read as unsigned here: -1 is 2^64 - 1, and twice that is 2^65 - 2, of which the
   // low 64 bits are -2 with the flag set. The product 2^63 fits and merely looks like min.
   expectPairs("unsigned mul", [](RawValue a, RawValue b) { return UInt64(a).mulWithOverflow(UInt64(b)); }, unsignedProducts);
}

// The flag means that the value was changed, not that it lies at a bound: 10 comes back as 10 with
// flag 0, 11 as 10 with flag 1.
TEST(ValuesTest, ClampLimitsToTheRangeAndTellsWhetherItDid) {
   constexpr int64_t max = std::numeric_limits<int64_t>::max(), min = std::numeric_limits<int64_t>::min();
   // The range is -10..10.
   const std::array<int64_t, 4> cases[] = {{5, 0, 5, 0}, {-10, 0, -10, 0}, {10, 0, 10, 0}, {11, 0, 10, 1}, {-11, 0, -10, 1}, {max, 0, 10, 1}, {min, 0, -10, 1}};
   expectPairs("clamp", [](RawValue a, RawValue) {
      // The operation receives handles only, so the generator for the two constants is taken from
      // one of them. The second word is not used.
      CodeGen& codegen = *a.codegen;
      return Int64(a).clamp(Int64::constant(codegen, -10), Int64::constant(codegen, 10));
   }, cases);
}

// The division applies to the full product, not to one already cut to 64 bits. Where one operand
// is the constant 1, a simpler instruction gives the same answer.
TEST(ValuesTest, MulDivKeepsTheWholeProductAndFoldsUnitOperands) {
   const ir::Type i64(ir::Type::Int64);
   Generated function(i64, {i64, i64, i64}, [&](CodeGen&, std::vector<RawValue>& arguments) {
      return Int64(arguments[0]).mulDiv(Int64(arguments[1]), Int64(arguments[2]));
   });
   constexpr int64_t max = std::numeric_limits<int64_t>::max();
   struct Case {
      int64_t a, b, c, expected;
   };
   // The products of the last two leave 64 bits; their quotients do not.
   const Case cases[] = {{6, 7, 2, 21}, {-6, 7, 2, -21}, {7, 1, -2, -3}, {3'000'000'000'000'000'000, 3, 9, 1'000'000'000'000'000'000}, {max, max, max, max}};
   // Quotients are cut toward zero, so 7 * 1 / -2 is -3. In the last row max * max is far beyond
   // 64 bits, yet dividing by max brings back max exactly.
   for (const Case& c : cases)
      for (int64_t result : function.run<int64_t>(c.a, c.b, c.c)) EXPECT_EQ(result, c.expected) << c.a << " " << c.b << " " << c.c;

   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   const Int64 x(RawValue{&codegen, unit.argument(0)}), y(RawValue{&codegen, unit.argument(1)});
   const Int64 one = Int64::constant(codegen, 1);
   // A divisor of 1 leaves a plain multiplication and a factor of 1 a plain signed division. With
   // two unknown operands and an unknown divisor the long form is needed.
   EXPECT_EQ(unit.ir.record(x.mulDiv(y, one).value).opcode(), ir::Opcode::Mul);
   EXPECT_EQ(unit.ir.record(x.mulDiv(one, y).value).opcode(), ir::Opcode::SDiv);
   EXPECT_EQ(unit.ir.record(x.mulDiv(y, y).value).opcode(), ir::Opcode::LongMulDiv);
}

// Each step depends on what the one before left in the word, and the returned value collects what
// the steps reported, so one wrong step shows in the packed result.
TEST(ValuesTest, AtomicAccessesReadAndWriteTheSharedWord) {
   const ir::Type i64(ir::Type::Int64);
   // Adds 5, swaps the sum for 100, replaces 100 by 7 when found, then returns old | swapped << 8 | replaced << 16 |
   // final << 24.
   Generated function(i64, {i64.pointerTo()}, [&](CodeGen& codegen, std::vector<RawValue>& arguments) {
      const Ptr<Int64> word(arguments[0]);
      Int64 old = word.atomicAdd(Int64::constant(codegen, 5));
      Int64 swapped = word.exchange(Int64::constant(codegen, 100));
      Int64 replaced = zextToInt64(word.compareExchange(Int64::constant(codegen, 100), Int64::constant(codegen, 7)));
      // The word holds 7 by now, so this exchange expects 100 in vain: it must report 0 and leave
      // the 7 in place.
      Int64 missed = zextToInt64(word.compareExchange(Int64::constant(codegen, 100), Int64::constant(codegen, 9)));
      Int64 last = word.loadAtomic();
      // The final store writes 7 + 1, which the caller sees as 8 after the call.
      word.storeAtomic(last.add(Int64::constant(codegen, 1)));
      const auto at = [&](Int64 v, int64_t shift) { return v.shl(Int64::constant(codegen, shift)); };
      return old.bitOr(at(swapped, 8)).bitOr(at(replaced, 16)).bitOr(at(missed, 20)).bitOr(at(last, 24));
   });
   for (size_t backend = 0; backend < 2; ++backend) {
      int64_t word = 3;
      // Starting from 3, the addition returns 3 and leaves 8, the swap returns 8, the first
      // exchange succeeds, the second fails and the load finds 7. In C++ the shifts bind before
      // the ors.
      EXPECT_EQ(function.runOn<int64_t>(backend, &word), 3 | 8 << 8 | 1 << 16 | 0 << 20 | 7 << 24) << backend;
      EXPECT_EQ(word, 8) << backend;
   }
}

// The reversed bytes and a CRC-32C step, against a byte-by-byte reversal and the bitwise CRC of the polynomial
// 0x82F63B78 over the 8 data bytes, lowest first.
TEST(ValuesTest, ByteSwapsAndCrcStepsAreTheNaiveOnes) {
   const ir::Type i64(ir::Type::Int64), i32(ir::Type::Int32);
   // The run-time operations are each wrapped in a function of their own and compared with slow
   // versions written out below.
   Generated swapped(i64, {i64}, [&](CodeGen&, std::vector<RawValue>& arguments) { return UInt64(arguments[0]).bswap("swapped"); });
   Generated swapped32(i32, {i32}, [&](CodeGen&, std::vector<RawValue>& arguments) { return UInt32(arguments[0]).bswap(); });
   Generated crc(i64, {i64, i64}, [&](CodeGen&, std::vector<RawValue>& arguments) { return UInt64(arguments[0]).crc32(UInt64(arguments[1]), "crc"); });
   const auto naiveSwap = [](uint64_t x, int bytes) {
      uint64_t reversed = 0;
      // Byte i moves to place bytes - 1 - i: with four bytes, 0x00000001 becomes 0x01000000.
      for (int i = 0; i < bytes; ++i) reversed |= ((x >> (8 * i)) & 0xFF) << (8 * (bytes - 1 - i));
      return reversed;
   };
   const auto naiveCrc = [](uint64_t running, uint64_t data) {
      // The running value enters as 64 bits, of which only the low 32 are kept.
      auto c = static_cast<uint32_t>(running);
      for (int bit = 0; bit < 64; ++bit) {
         // The data bit is mixed into the lowest bit, then the register moves right and takes in
         // the polynomial if a one falls out. This is the reflected form of the CRC, which fits
         // taking the lowest bits first.
         c ^= static_cast<uint32_t>((data >> bit) & 1);
         c = (c >> 1) ^ ((c & 1) ? 0x82F63B78u : 0u);
      }
      return uint64_t{c};
   };
   // The last pair has set bits only in the upper half of its second number, which serves as the
   // running CRC, so it must act like a running value of 0.
   const std::pair<uint64_t, uint64_t> cases[] = {{0, 0}, {0x0123456789ABCDEFull, 1}, {~0ull, 0xFFFFFFFFull}, {0x8000000000000001ull, 0xDEADBEEF00000000ull}};
   for (const auto& [x, y] : cases) {
      for (uint64_t result : swapped.run<uint64_t>(x)) EXPECT_EQ(result, naiveSwap(x, 8)) << x;
      for (uint32_t result : swapped32.run<uint32_t>(static_cast<uint32_t>(x))) EXPECT_EQ(result, naiveSwap(static_cast<uint32_t>(x), 4)) << x;
      // The running CRC's high half is left out.
      for (uint64_t result : crc.run<uint64_t>(y, x)) EXPECT_EQ(result, naiveCrc(y, x)) << y << " " << x;
   }
   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   // With two constant operands the step is computed while generating: the handle has an integer
   // to give, and it must be the one the naive loop finds.
   EXPECT_EQ(UInt64::constant(codegen, 5).crc32(UInt64::constant(codegen, 9)).getConstantInteger(), naiveCrc(5, 9));
}

// A pointer whose pointee type is known only while code is generated loads and stores a value of that type, and
// two such values compare by their bits: here the words 0 and 1 of a block of 64-bit words, the second stored over
// with the first plus one.
TEST(ValuesTest, RunTimeTypedPointersLoadAndStoreTheirPointee) {
   const ir::Type i64(ir::Type::Int64);
   Generated function(i64, {i64.pointerTo()}, [&](CodeGen& codegen, std::vector<RawValue>& arguments) {
      // The pointee type travels beside the address in the handle, since the C++ type RTPtr says
      // nothing about it.
      const RTPtr first{&codegen, arguments[0].value, i64};
      const RTPtr second{&codegen, Ptr<Int64>(arguments[0]).offsetByConstant(1).value, i64};
      // Both words are loaded before the store below, so the comparison sees the second word as
      // the caller passed it.
      const RTValue a = first.load("first"), b = second.load();
      const Int64 equal = zextToInt64(a.eq(b));
      // checkedAs confirms the run-time type before the value is used as an Int64, whose
      // arithmetic is fixed when this test is compiled.
      second.store(Int64(a.checkedAs(i64)).add(Int64::constant(codegen, 1)));
      return equal;
   });
   struct Case {
      int64_t first, second;
      bool equal;
   };
   // -1 and max differ in the top bit alone, so a comparison that left it out would call them
   // equal.
   const Case cases[] = {{5, 5, true}, {5, 6, false}, {-1, std::numeric_limits<int64_t>::max(), false}, {0, 0, true}};
   for (const Case& c : cases)
      for (size_t backend = 0; backend < 2; ++backend) {
         int64_t words[] = {c.first, c.second};
         EXPECT_EQ(function.runOn<int64_t>(backend, words), c.equal) << c.first << " " << c.second << " on " << backend;
         EXPECT_EQ(words[1], c.first + 1) << backend;
      }

   // A 16-byte value compares all its bits.
   const ir::Type d128(ir::Type::Data128);
   Generated wide(i64, {d128.pointerTo()}, [&](CodeGen& codegen, std::vector<RawValue>& arguments) {
      const RTPtr first{&codegen, arguments[0].value, d128};
      const RTPtr second{&codegen, Ptr<Data128>(arguments[0]).offsetByConstant(1).value, d128};
      return zextToInt64(first.load().eq(second.load()));
   });
   // The second pair differs only in its second word and the third only in its first, so looking
   // at one half is not enough.
   const std::pair<data128_t, data128_t> pairs[] = {{{1, 2}, {1, 2}}, {{1, 2}, {1, 3}}, {{1, 2}, {0, 2}}, {{0, 0}, {0, 0}}};
   for (const auto& [x, y] : pairs) {
      // The array is aligned to 16 bytes for the 16-byte loads in the generated code.
      alignas(16) data128_t values[] = {x, y};
      for (int64_t result : wide.run<int64_t>(values)) EXPECT_EQ(result, x.low == y.low && x.high == y.high) << x.low << " " << y.low;
   }
}

// The truth handles where the empty handle stands for false: its negation is true and a disjunction with it is the
// other operand, without code; two present operands are combined in generated code.
TEST(ValuesTest, TheEmptyTruthHandleIsFalseInNegationsAndDisjunctions) {
   ir::test::UnitBuilder unit({{"x", ir::Type::Int1, 1}});
   CodeGen codegen(unit.ir);
   // A UInt1 made without arguments has no value behind it; x is a real one-bit argument.
   const UInt1 empty, x(RawValue{&codegen, unit.argument(0)});
   const size_t before = unit.ir.block(unit.entry).instructions.size();
   EXPECT_TRUE(empty.notOrTrue(codegen).isConstantTrue());
   // Empty or empty stays empty and does not become a constant false, so the caller still has to
   // be ready for a handle without a value.
   EXPECT_EQ(empty.orOfPresent(empty).value, ir::IRValue::None);
   EXPECT_EQ(empty.orOfPresent(x).value, x.value);
   EXPECT_EQ(x.orOfPresent(empty).value, x.value);
   // The combinations so far had at most one present operand, and the count shows that they added
   // no instruction.
   EXPECT_EQ(unit.ir.block(unit.entry).instructions.size(), before);
   EXPECT_TRUE(UInt1::constant(codegen, true).notOrTrue(codegen).isConstantFalse());

   const ir::Type i64(ir::Type::Int64);
   // not a | (a or b) << 1, for the low bits of the two arguments.
   Generated function(i64, {i64, i64}, [&](CodeGen& generator, std::vector<RawValue>& arguments) {
      // Only the lowest bit of an argument is kept, so 0 and 1 become false and true.
      const UInt1 a = truncToUInt1(arguments[0]), b = truncToUInt1(arguments[1]);
      return zextToInt64(a.notOrTrue(generator)).bitOr(zextToInt64(a.orOfPresent(b)).shl(Int64::constant(generator, 1)));
   });
   // For a = 0 and b = 1 the negation gives 1 and the disjunction 1 << 1, together 3; for a = 1
   // the negation is 0 and the result 2.
   for (int64_t a : {0, 1})
      for (int64_t b : {0, 1})
         for (int64_t result : function.run<int64_t>(a, b)) EXPECT_EQ(result, (1 - a) | (a | b) << 1) << a << " " << b;
}

// An integer becomes the double nearest to it; only the two infinities are infinite, NaN is not.
TEST(ValuesTest, IntegersBecomeDoublesAndOnlyInfinitiesAreInfinite) {
   const ir::Type i64(ir::Type::Int64), f64(ir::Type::Float64);
   Generated converted(f64, {i64}, [&](CodeGen&, std::vector<RawValue>& arguments) { return Int64(arguments[0]).toDouble("converted"); });
   // A double has 53 significant bits, so 2^53 + 1 and max cannot be held exactly; max becomes
   // 2^63. The C++ conversion provides the expected rounding.
   for (int64_t number : {int64_t{0}, int64_t{-7}, std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(), int64_t{(1LL << 53) + 1}})
      for (double result : converted.run<double>(number)) EXPECT_EQ(result, static_cast<double>(number)) << number;
   Generated infinite(i64, {f64.pointerTo()}, [&](CodeGen&, std::vector<RawValue>& arguments) { return zextToInt64(Ptr<Double>(arguments[0]).load().isInfinite()); });
   const double big = std::numeric_limits<double>::max(), infinity = std::numeric_limits<double>::infinity();
   // The largest finite doubles stand right beside the infinities, and NaN shares their exponent
   // bits, so testing the exponent alone would not do.
   for (double x : {0.0, -0.0, big, -big, infinity, -infinity, std::numeric_limits<double>::quiet_NaN()})
      for (int64_t result : infinite.run<int64_t>(&x)) EXPECT_EQ(result, std::isinf(x)) << x;
}

// The fields of a native struct are read and written at their offsets, a pointer field through a pointer to a
// pointer; a prefetch reads ahead and changes nothing.
TEST(ValuesTest, NativeStructFieldsAreReachedAtTheirOffsets) {
   // The members have different sizes, so the compiler may leave a gap before word. The accesses
   // below therefore take their offsets from offsetof, not from added sizes.
   struct Record {
      int32_t small;
      uint64_t word;
      const uint8_t* bytes;
   };
   const ir::Type i64(ir::Type::Int64);
   // Stores small + 1 into word and returns the byte the bytes field points to.
   Generated function(i64, {i64.pointerTo()}, [&](CodeGen& codegen, std::vector<RawValue>& arguments) {
      const NativeStructPtr<Record> record(arguments[0]);
      // The prefetches stand before the loads they concern and have no result, so the test can
      // only see that they disturb nothing.
      prefetch(record);
      const Int32 small = record.load<Int32, offsetof(Record, small)>("small");
      // The sum is 32 bits wide and is widened to fill the 64-bit field.
      record.store<UInt64, offsetof(Record, word)>(zextToUInt64(small.add(Int32::constant(codegen, 1))));
      const Ptr<UInt8> bytes = record.load<Ptr<UInt8>, offsetof(Record, bytes)>("bytes");
      prefetch(bytes);
      // The element at index 1 is read, which is the second byte of the text, 42.
      return zextToInt64(bytes.loadElement(1));
   });
   const uint8_t text[] = {7, 42};
   for (size_t backend = 0; backend < 2; ++backend) {
      // The word starts at 0 and must become 41 + 1. It happens to equal the byte returned, but
      // the two are checked separately.
      Record record{41, 0, text};
      EXPECT_EQ(function.runOn<int64_t>(backend, &record), 42) << backend;
      EXPECT_EQ(record.word, 42u) << backend;
      // The two fields that were only read must be as before, which also shows that the 8-byte
      // store did not spill over.
      EXPECT_EQ(record.small, 41) << backend;
      EXPECT_EQ(record.bytes, text) << backend;
   }
   // The address behind the pointer, and the pointer a number stands for.
   Generated moved(i64, {i64}, [&](CodeGen&, std::vector<RawValue>& arguments) {
      // Only the address is computed and nothing is read, so a made-up number will do: 1000 + 24
      // is 1024.
      return bytesAt(pointerFromInteger(UInt64(arguments[0])), 24, "behind").toInteger();
   });
   for (int64_t result : moved.run<int64_t>(int64_t{1000})) EXPECT_EQ(result, 1024);
}

// The records of an array behind a header are native structs at their offsets in the buffer: the fields of the
// record asked for are written and read, and no other field changes.
TEST(ValuesTest, NativeStructsBehindAHeaderAreReachedAtTheirOffsetsInTheBuffer) {
   struct Header {
      uint64_t count;
   };
   struct Record {
      uint32_t key;
      uint8_t flag;
      uint64_t word;
   };
   // The records follow the header directly, as both types start with the same alignment needs on
   // a 64-bit platform; the offset computed below relies on there being no gap.
   struct Buffer {
      Header header;
      Record records[3];
   };
   const ir::Type i64(ir::Type::Int64);
   // Sets the flag and word of record 2 from record 1's key and returns record 0's key.
   Generated function(i64, {i64.pointerTo()}, [&](CodeGen& codegen, std::vector<RawValue>& arguments) {
      // The handle takes a byte offset into the buffer, so the header and the records before the
      // wanted one are skipped by hand. The index is a C++ number, fixed while code is generated.
      auto record = [&](uint64_t i) { return NativeStructPtr<Record>(arguments[0], sizeof(Header) + i * sizeof(Record)); };
      const UInt32 key = record(1).load<UInt32, offsetof(Record, key)>("key");
      // A one-byte store: the key before it and the padding behind it belong to the same record
      // and are not to be written.
      record(2).store<UInt8, offsetof(Record, flag)>(UInt8::constant(codegen, 1));
      record(2).store<UInt64, offsetof(Record, word)>(zextToUInt64(key));
      return zextToInt64(record(0).load<UInt32, offsetof(Record, key)>());
   });
   for (size_t backend = 0; backend < 2; ++backend) {
      Buffer buffer{};
      buffer.header.count = 3;
      // The keys are 10, 11 and 12, so a wrong record index shows in the number read.
      for (uint32_t i = 0; i < 3; ++i) buffer.records[i] = {10 + i, 0, 0};
      // The expected state is the start state with the two writes applied by hand: the flag, and
      // the key 11 of record 1 as the word. The function itself returns the 10 of record 0.
      Buffer expected = buffer;
      expected.records[2].flag = 1;
      expected.records[2].word = 11;
      EXPECT_EQ(function.runOn<int64_t>(backend, &buffer), 10) << backend;
      EXPECT_EQ(buffer.header.count, expected.header.count) << backend;
      // The comparison goes field by field, because the bytes of padding in a record have no
      // defined content.
      for (uint32_t i = 0; i < 3; ++i) {
         EXPECT_EQ(buffer.records[i].key, expected.records[i].key) << backend << " " << i;
         EXPECT_EQ(buffer.records[i].flag, expected.records[i].flag) << backend << " " << i;
         EXPECT_EQ(buffer.records[i].word, expected.records[i].word) << backend << " " << i;
      }
   }
}

// A pointer as a number is its address: the argument's own, and three 4-byte elements further 12 more.
TEST(ValuesTest, APointerAsANumberIsItsAddress) {
   const ir::Type u64(ir::Type::Int64), pointer = Int32::irType().pointerTo();
   Generated address(u64, {pointer}, [&](CodeGen&, std::vector<RawValue>& arguments) { return Ptr<Int32>(arguments[0]).toInteger("address"); });
   Generated distance(u64, {pointer}, [&](CodeGen&, std::vector<RawValue>& arguments) {
      const Ptr<Int32> base(arguments[0]);
      // Both addresses become numbers before the subtraction, so the result counts bytes: 3
      // elements of 4 bytes are 12.
      return base.offsetByConstant(3).toInteger().sub(base.toInteger());
   });
   std::array<int32_t, 4> elements{};
   for (size_t backend = 0; backend < 2; ++backend) {
      EXPECT_EQ(address.runOn<uint64_t>(backend, elements.data()), reinterpret_cast<uint64_t>(elements.data())) << backend;
      EXPECT_EQ(distance.runOn<uint64_t>(backend, elements.data()), 12u) << backend;
      // The null pointer is only converted and not read through, so passing it is fine and gives
      // 0.
      EXPECT_EQ(address.runOn<uint64_t>(backend, static_cast<int32_t*>(nullptr)), 0u) << backend;
   }
}

// These constants carry addresses known while code is generated. Value, kind and name are read
// back from the records, and nothing is run.
TEST(ValuesTest, PointerAndStringConstantsOfFixedValues) {
   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   // Static storage keeps the object at one address for the whole run, as a constant that embeds
   // it requires.
   static const int object = 0;
   struct Case {
      const char* what;
      RawValue value;
      uint64_t address;
      std::string name;
   };
   // The named null has the same zero bits as a plain null and differs by its name. For the third
   // row the address of the unit serves merely as some pointer to store.
   const Case cases[] = {
      {"named null", Ptr<UInt8>::namedNull(codegen), 0, "null"},
      {"fixed address", Ptr<Int32>::constant(codegen, &object), reinterpret_cast<uint64_t>(&object), ""},
      {"lambda", Ptr<UInt8>::lambdaConstant(codegen, &unit), reinterpret_cast<uint64_t>(&unit), "lambda"},
   };
   for (const Case& c : cases) {
      ir::RecordView view = unit.ir.record(c.value.value);
      EXPECT_EQ(view.kind(), ir::Type::Ptr) << c.what;
      EXPECT_EQ(view.constantBits(), c.address) << c.what;
      EXPECT_EQ(view.name(), c.name) << c.what;
   }
   // Having a name does not keep a null pointer from being recognised as zero.
   EXPECT_TRUE(Ptr<UInt8>::namedNull(codegen).isConstantZero());
   std::optional<data128_t> empty = RuntimeStringValue::empty(codegen).getConstant();
   ASSERT_TRUE(empty);
   EXPECT_EQ(empty->low, 0u);
   EXPECT_EQ(empty->high, 0u);
   // Both ways of asking for the empty string end at one shared constant, so they can be compared
   // by value.
   EXPECT_EQ(RuntimeStringValue::empty(codegen).value, RuntimeStringValue::constant(codegen, "").value);
}

// Each step from a pointer to a part of its pointee must also step the type kept beside it, or
// later loads would use the wrong one.
TEST(ValuesTest, RunTimeTypedPointersFollowTheirPointeeType) {
   ir::test::UnitBuilder unit({{"p", ir::Type::Ptr, 1}});
   CodeGen codegen(unit.ir);
   const ir::Type i64(ir::Type::Int64), i32(ir::Type::Int32);
   const ir::Type members[] = {i32, i64.arrayOf(4)};
   const ir::Type row = ir::Type::structOf(members, false);
   const RTPtr pointer{&codegen, unit.argument(0), row};
   // The type field names the pointee, while getType gives the type of the pointer itself, one
   // level up.
   EXPECT_EQ(pointer.getType(), row.pointerTo());
   // Field 1 is the array, so the new handle has the whole array as its pointee, not yet an
   // element.
   RTPtr array = pointer.getFieldPtr(1, "values");
   EXPECT_EQ(array.type, i64.arrayOf(4));
   EXPECT_EQ(unit.ir.record(array.value).opcode(), ir::Opcode::Gep);
   // This step goes from the array to one of its elements, and the pointee becomes int64.
   RTPtr element = array.arrayElementPtr(Int32::constant(codegen, 2));
   EXPECT_EQ(element.type, i64);
   // As a value the handle has the type int64*, so the full check passes and the typed pointer
   // keeps the same address.
   EXPECT_EQ(Ptr<Int64>(element.asValue().checkedAs(i64.pointerTo())).value, element.value);
}

}
}
