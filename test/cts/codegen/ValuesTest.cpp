// Tests of the value handles: constants and what the constant tests answer, string constants in both forms,
// the type checks and their report, the string accessors and the checked arithmetic, run through the VM and as
// machine code.
#include "cts/codegen/Values.hpp"

#include "cts/codegen/CodeContainer.hpp"
#include "cts/codegen/CodeGen.hpp"
#include "cts/codegen/FunctionHelper.hpp"
#include "cts/codegen/backend/LLVMBackend.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"
#include "ir/VMBackend.hpp"
#include "rts/runtime/Lambda.hpp"
#include "rts/runtime/RuntimeString.hpp"
#include "test/infra/util/LogTestSupport.hpp"
#include "test/ir/IRTestSupport.hpp"
#include "test/ir/VMBackendTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace norda::codegen {
namespace {

using namespace values;

TEST(ValuesTest, ConstantTestsAnswerForConstantsOnly) {
   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   const RawValue empty{&codegen, ir::IRValue::None};
   const RawValue argument{&codegen, unit.argument(0)};
   struct Case {
      const char* what;
      RawValue value;
      bool zero;
      std::optional<uint64_t> integer;
   };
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
   EXPECT_NE(UInt64::constant(codegen, 7).value, UInt32::constant(codegen, 7).value);

   const UInt1 condition = UInt64(argument).isZero();
   const UInt1 none(empty);
   for (const UInt1& neither : {condition, none}) {
      EXPECT_FALSE(neither.isConstantTrue());
      EXPECT_FALSE(neither.isConstantFalse());
   }
   EXPECT_TRUE(UInt1::constant(codegen, true).isConstantTrue());
   EXPECT_TRUE(UInt1::constant(codegen, false).isConstantFalse());
   EXPECT_TRUE(none.valueOrFalse(codegen).isConstantFalse());
   EXPECT_EQ(condition.valueOrFalse(codegen).value, condition.value);

   // A constant condition picks an operand without code.
   const size_t before = unit.ir.block(unit.entry).instructions.size();
   const RawValue a = Int64::constant(codegen, 1), b = argument;
   EXPECT_EQ(UInt1::constant(codegen, true).select(a, b).value, a.value);
   EXPECT_EQ(UInt1::constant(codegen, false).select(a, b).value, b.value);
   EXPECT_EQ(unit.ir.block(unit.entry).instructions.size(), before);
}

TEST(ValuesTest, ConversionsFoldConstantsAndKeepTheSameKind) {
   ir::test::UnitBuilder unit({{"x", ir::Type::Int32, 1}}, true, ir::Type::Int32);
   CodeGen codegen(unit.ir);
   const Int32 x(RawValue{&codegen, unit.argument(0)});
   const size_t before = unit.ir.block(unit.entry).instructions.size();
   EXPECT_EQ(truncToInt32(x).value, x.value);
   EXPECT_EQ(unit.ir.block(unit.entry).instructions.size(), before);
   const UInt1 truth = UInt1::constant(codegen, true);
   EXPECT_EQ(sextToInt16(truth).getConstantInteger(), 0xFFFF);
   EXPECT_EQ(zextToInt16(truth).getConstantInteger(), 1);
   EXPECT_EQ(truncToUInt1(UInt64::constant(codegen, 6)).getConstantInteger(), 0);
   EXPECT_EQ(zextToUInt64(UInt8::constant(codegen, 0xFF)).getConstantInteger(), 255);
}

TEST(ValuesTest, StringConstantsAreInlineUpToTwelveBytes) {
   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   struct Case {
      std::string text;
      bool inlined;
   };
   const Case cases[] = {{"", true}, {"abc", true}, {"twelve bytes", true}, {"thirteen byte", false}, {std::string(40, 'x'), false}};
   for (const Case& c : cases) {
      RuntimeStringValue constant = RuntimeStringValue::constant(codegen, c.text);
      ir::RecordView view = unit.ir.record(constant.value);
      EXPECT_EQ(view.opcode(), c.inlined ? ir::Opcode::Const : ir::Opcode::HdrPtr) << c.text;
      std::optional<data128_t> bytes = constant.getConstant();
      ASSERT_TRUE(bytes) << c.text;
      RuntimeString string;
      string.words[0] = bytes->low;
      string.words[1] = bytes->high;
      EXPECT_EQ(string.length(), c.text.size());
      EXPECT_EQ(std::string(string.data(), string.length()), c.text);
      if (!c.inlined) {
         uint32_t prefix;
         std::memcpy(&prefix, c.text.data(), 4);
         EXPECT_EQ(view.headerWord() >> 32, prefix) << c.text;
      }
   }
   EXPECT_EQ(RuntimeStringValue::constant(codegen, "").getConstant()->low, 0u);
   EXPECT_EQ(RuntimeStringValue::marker(codegen).getConstant()->low, 0xFFFFFFFF00000000u);
   EXPECT_FALSE(RuntimeStringValue(RawValue{&codegen, unit.argument(0)}).getConstant());
}

TEST(ValuesTest, ByteStringConstantsAreNamedAfterTheirFirstBytes) {
   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   struct Case {
      std::string text;
      bool nulTerminated;
      std::string name;
   };
   const std::string forty = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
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
      ASSERT_EQ(view.dataLength(), c.text.size() + c.nulTerminated) << c.name;
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(view.data()), c.text.size()), c.text);
      if (c.nulTerminated) {
         EXPECT_EQ(view.data()[c.text.size()], 0);
      }
      EXPECT_EQ(codegen.createStringConstant(c.text, c.nulTerminated).value, constant.value) << c.name;
   }
}

TEST(ValuesTest, ATypeMismatchIsReportedAndTheValueKeptAsItIs) {
   norda::test::LogCapture capture;
   ir::test::UnitBuilder unit;
   CodeGen codegen(unit.ir);
   const RawValue narrow = Int32::constant(codegen, 5);
   narrow.checkType(ir::Type(ir::Type::Int64));
   auto record = capture.only("type-mismatch");
   EXPECT_EQ(record->findChild("v").findChild("expected").readString(), "int64");
   EXPECT_EQ(record->findChild("v").findChild("actual-type").readString(), "int32");
   EXPECT_NE(record->findChild("v").findChild("actual-value").readString().find("5"), std::string::npos);

   // Any pointer passes for a pointer type; a matching kind passes; the full check compares the whole type.
   const RawValue pointer = Ptr<UInt8>::null(codegen);
   EXPECT_EQ(pointer.asPtrTo<Int64>().value, pointer.value);
   narrow.checkType(ir::Type(ir::Type::Int32));
   const RTValue typed{&codegen, pointer.value, ir::Type(ir::Type::Int8).pointerTo()};
   EXPECT_EQ(typed.checkedAs(ir::Type(ir::Type::Int8).pointerTo()).value, pointer.value);
   EXPECT_EQ(capture.records("type-mismatch").size(), 1u);
   EXPECT_EQ(typed.checkedAs(ir::Type(ir::Type::Int64).pointerTo()).value, pointer.value);
   EXPECT_EQ(capture.records("type-mismatch").size(), 2u);
}

// A compiled function of a container, run on a VM thread through both backends.
class Generated {
   public:
   template <class Emit>
   Generated(ir::Type result, std::vector<ir::Type> parameterTypes, Emit&& emit) {
      for (CodeContainer& container : containers) {
         CodeGen codegen(container);
         std::vector<RawValue> arguments(parameterTypes.size());
         std::vector<FunctionArgument> parameters;
         for (size_t i = 0; i < parameterTypes.size(); ++i) parameters.push_back({parameterTypes[i], "p" + std::to_string(i), &arguments[i]});
         FunctionHelper helper(codegen, "f", result, parameters);
         helper.createReturnBlock(emit(codegen, arguments));
         ids.push_back(GeneratedFunction(helper).id);
      }
      containers[0].compile(std::make_unique<VMBackend>(Backend::nullResolver));
      containers[1].compile(std::make_unique<LLVMBackend>(Backend::nullResolver, true));
   }

   // The result of the VM (backend 0) or of machine code (1).
   template <class R, class... Arguments>
   R runOn(size_t backend, Arguments... arguments) {
      R result{};
      test::runOnVMThread([&] { result = TypedLambda<R(Arguments...)>(Lambda(containers[backend].getFunction(ids[backend])))(arguments...); });
      return result;
   }
   // The results of both.
   template <class R, class... Arguments>
   std::vector<R> run(Arguments... arguments) {
      return {runOn<R>(0, arguments...), runOn<R>(1, arguments...)};
   }

   private:
   CodeContainer containers[2];
   std::vector<ir::IRFunction> ids;
};

TEST(ValuesTest, CheckedArithmeticLeavesThroughTheOverflowBlock) {
   const ir::Type i64(ir::Type::Int64);
   struct Case {
      const char* what;
      Int64 (Int64::*operation)(Int64, std::string_view) const;
      int64_t a, b, expected;
      bool overflows;
   };
   constexpr int64_t max = std::numeric_limits<int64_t>::max(), min = std::numeric_limits<int64_t>::min();
   const Case cases[] = {
      {"add", &Int64::addChecked, 40, 2, 42, false},
      {"add", &Int64::addChecked, max, 1, 0, true},
      {"sub", &Int64::subChecked, -5, 7, -12, false},
      {"sub", &Int64::subChecked, min, 1, 0, true},
      {"mul", &Int64::mulChecked, -6, 7, -42, false},
      {"mul", &Int64::mulChecked, max / 2 + 1, 2, 0, true},
   };
   for (const Case& c : cases) {
      Generated function(i64, {i64, i64}, [&](CodeGen&, std::vector<RawValue>& arguments) {
         return (Int64(arguments[0]).*c.operation)(Int64(arguments[1]), "result");
      });
      if (!c.overflows) {
         for (int64_t result : function.run<int64_t>(c.a, c.b)) EXPECT_EQ(result, c.expected) << c.what << " " << c.a << " " << c.b;
         continue;
      }
      for (size_t backend = 0; backend < 2; ++backend) {
         try {
            function.runOn<int64_t>(backend, c.a, c.b);
            ADD_FAILURE() << c.what << " " << c.a << " " << c.b;
         } catch (const RuntimeException& error) {
            EXPECT_EQ(error.state, makeSqlstate("22003"));
            EXPECT_STREQ(error.message.original(), "numeric overflow");
         }
      }
   }
}

TEST(ValuesTest, ADoubleIsOutsideARangeBelowOrAboveItOrWhenNotANumber) {
   const ir::Type doublePointer = ir::Type(ir::Type::Float64).pointerTo();
   Generated function(ir::Type(ir::Type::Int64), {doublePointer}, [&](CodeGen&, std::vector<RawValue>& arguments) {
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
   EXPECT_EQ(unit.ir.record(Double::nan(codegen).value).constantBits(), 0x7FF8000000000000u);
}

TEST(ValuesTest, CheckedArithmeticWithAnIdentityOperandBranchesOnly) {
   norda::test::ScopedSetting<bool> names(logIR, true);
   CodeContainer container;
   CodeGen codegen(container);
   RawValue x;
   const FunctionArgument parameters[] = {{ir::Type(ir::Type::Int32), "x", &x}};
   FunctionHelper helper(codegen, "f", ir::Type(ir::Type::Int32), parameters);
   ir::IRCodegen& ir = container.getModule();
   const ir::BlockId body = codegen.getCurrentBlock();
   Int32 sum = Int32(x).addChecked(Int32::constant(codegen, 0));
   EXPECT_EQ(sum.value, x.value);
   EXPECT_NE(codegen.getCurrentBlock(), body);
   EXPECT_EQ(ir.block(codegen.getCurrentBlock()).name, "cont");
   ir::RecordView last = ir.record(ir.block(body).instructions.back());
   EXPECT_EQ(last.opcode(), ir::Opcode::Br);
   Int64 y = Int64::constant(codegen, 9);
   EXPECT_EQ(y.mulChecked(Int64::constant(codegen, 1)).value, y.value);
   helper.createReturnBlock(sum);
}

TEST(ValuesTest, StringAccessorsReadTheHeaderAndTheBody) {
   // The strings are passed by address: loading them also runs the pointer handles.
   const ir::Type stringPointer = ir::Type(ir::Type::Data128).pointerTo(), i64(ir::Type::Int64);
   // Length, marker test and equality with a constant, packed into one word: length | marker << 32 | equal << 33.
   Generated function(i64, {stringPointer}, [&](CodeGen& codegen, std::vector<RawValue>& arguments) {
      RuntimeStringValue s = Ptr<RuntimeStringValue>(arguments[0]).load("string");
      Int64 length = zextToInt64(s.getLength());
      Int64 marker = zextToInt64(s.hasMarkerHeader()).shl(Int64::constant(codegen, 32));
      Int64 equal = zextToInt64(s.eq(RuntimeStringValue::constant(codegen, "abc"))).shl(Int64::constant(codegen, 33));
      return length.bitOr(marker).bitOr(equal);
   });
   const std::string longText = "a longer string constant";
   const RuntimeString strings[] = {RuntimeString::view("abc", 3), RuntimeString(), RuntimeString::nullMarker(),
                                    RuntimeString::view(longText.data(), static_cast<uint32_t>(longText.size()))};
   const int64_t expected[] = {3 | int64_t{1} << 33, 0, int64_t{1} << 32, static_cast<int64_t>(longText.size())};
   for (size_t i = 0; i < std::size(strings); ++i)
      for (int64_t result : function.run<int64_t>(&strings[i])) EXPECT_EQ(result, expected[i]) << i;

   // The body of an out-of-line string is the address of its bytes, without the mark of temporary bytes.
   Generated first(i64, {stringPointer}, [&](CodeGen&, std::vector<RawValue>& arguments) {
      Ptr<UInt8> bytes = RuntimeStringValue::bodyPointer(Ptr<RuntimeStringValue>(arguments[0]).load().getBody());
      return zextToInt64(bytes.loadElement(2));
   });
   RuntimeString marked = strings[3];
   marked.words[1] |= RuntimeString::temporaryBit;
   for (int64_t result : first.run<int64_t>(&marked)) EXPECT_EQ(result, 'l');
}

TEST(ValuesTest, TheCharactersOfAStringAreFoundInlineUpToTwelveBytes) {
   const ir::Type stringPointer = ir::Type(ir::Type::Data128).pointerTo(), i64(ir::Type::Int64);
   // The first and the last character: first | last << 8.
   Generated function(i64, {stringPointer}, [&](CodeGen& codegen, std::vector<RawValue>& arguments) {
      RuntimeStringValue s = Ptr<RuntimeStringValue>(arguments[0]).load();
      UInt32 length = s.getLength();
      Ptr<UInt8> characters = s.getCharacters(length);
      Int64 first = zextToInt64(characters.load());
      Int64 last = zextToInt64(characters.offsetBy(length.sub(UInt32::constant(codegen, 1))).load());
      return first.bitOr(last.shl(Int64::constant(codegen, 8)));
   });
   for (const std::string text : {"a", "abcdefghijkl", "abcdefghijklm", "a string of some thirty bytes"}) {
      RuntimeString string = RuntimeString::view(text.data(), static_cast<uint32_t>(text.size()));
      string.words[1] |= string.isInline() ? 0 : RuntimeString::temporaryBit;
      const int64_t expected = text.front() | int64_t{text.back()} << 8;
      for (int64_t result : function.run<int64_t>(&string)) EXPECT_EQ(result, expected) << text;
   }
}

}
}
