// Tests of the text-input call in its three error modes: the code emitted per mode, and the bool cast of text
// run through the VM, with the invalid-input error raised, masked into the flag, or not checked.
#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/proxy/RuntimeFunctionsProxy.hpp"
#include "rts/types/Type.hpp"
#include "test/ir/IRTestSupport.hpp"
#include "test/ir/VMBackendTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

// Input functions without arguments of their own: the masking one always fails.
namespace norda::inputmodetest {
// Passed for both Raise and KnownSafe in the argumentless test. It returns true and has no flag
// parameter, so its packed result there is 1.
bool accept() { return true; }
// Returns false and sets the flag, the exact opposite of accept, so a test can tell from the
// result alone which of the two functions was called: 2 instead of 1.
bool refuse(bool& failed) {
   failed = true;
   return false;
}
}

namespace norda::codegen {
namespace {

struct ArgumentlessInput {
   NORDA_RUNTIME_FUNCTION_PROXY(Caccept, &inputmodetest::accept, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Crefuse, &inputmodetest::refuse, 0);
};

using ir::IRValue;
using ir::test::UnitBuilder;
using P = proxy::RuntimeFunctions;

// The order matches the first three arguments of the input functions, since castArguments passes
// them on by position. The names also matter: the printed IR numbers them as %allocator_0, %type_1
// and %text_2, and the Mask test compares against that text.
const std::vector<ir::ParameterInfo> castParameters{{"allocator", ir::Type::Ptr, 0}, {"type", ir::Type::Ptr, 0}, {"text", ir::Type::Data128, 0}};

// Wraps the three function parameters as call arguments. The flag pointer of the masking function
// is not among them, because callWithInputMode adds it itself in Mask mode.
std::vector<values::RawValue> castArguments(CodeGen& codegen, UnitBuilder& unit) {
   return {{&codegen, unit.argument(0)}, {&codegen, unit.argument(1)}, {&codegen, unit.argument(2)}};
}

// The three variants share result and leading arguments, which lets callWithInputMode take one
// argument list for all of them. Only the masking one has a trailing int1*, and only the
// known-safe one is declared ReadOnly.
TEST(InputModeCallTest, TheBoolInputProxiesFollowTheRunTimeSignatures) {
   struct Case {
      const values::ProxyMethod& proxy;
      std::vector<std::string> arguments;
      uint32_t attributes;
   } cases[] = {
      {P::CinputBool::object(), {"norda::StringAllocator*", "norda::Type*", "data128"}, 0},
      {P::CinputBoolMask::object(), {"norda::StringAllocator*", "norda::Type*", "data128", "int1*"}, 0},
      {P::CinputBoolKnownSafe::object(), {"norda::StringAllocator*", "norda::Type*", "data128"}, ir::FunctionFlags::ReadOnly},
   };
   for (const Case& c : cases) {
      values::ProxySignature signature = c.proxy.getSignature();
      EXPECT_EQ(signature.result.toString(), "int1");
      // Stops the test on a wrong count, because the loop below indexes the signature's arguments
      // up to the expected size.
      ASSERT_EQ(signature.count, c.arguments.size());
      for (size_t i = 0; i < c.arguments.size(); ++i) EXPECT_EQ(signature.arguments[i].toString(), c.arguments[i]) << i;
      // Each case gets a fresh unit, so the flags read back belong to a function declared by this
      // proxy and not by an earlier case.
      UnitBuilder unit;
      CodeGen codegen(unit.ir);
      EXPECT_EQ(unit.ir.function(c.proxy.declare(codegen)).flags, c.attributes);
   }
}

TEST(InputModeCallTest, MaskModeEmitsTheFailureSlotAroundACallWithOneMoreArgument) {
   UnitBuilder unit(castParameters, true, ir::Type::Int1);
   CodeGen codegen(unit.ir);
   values::RawValue failure;
   codegen.callWithInputMode(P::CinputBool::object(), P::CinputBoolMask::object(), P::CinputBoolKnownSafe::object(),
                             castArguments(codegen, unit), InputErrorMode::Mask, failure);
   // The slot is one of the function's stack slots; the instructions follow in the block.
   const std::vector<IRValue>& slots = unit.ir.function(unit.function).allocas;
   ASSERT_EQ(slots.size(), 1u);
   // The three parameters take numbers 0 to 2, so the slot is number 3. Adding a parameter to
   // castParameters changes this name and the expected lines below.
   EXPECT_EQ(unit.value(slots[0]), "ptr %failure_3");
   std::vector<std::string> lines = unit.lines();
   ASSERT_EQ(lines.size(), 3u);
   // The slot is cleared before the call, so the later load reads a defined false even if the
   // called function writes the flag only when it fails.
   EXPECT_EQ(lines[0], "store int1 ptr %failure_3 int1 false");
   EXPECT_NE(lines[1].find("inputBoolMask"), std::string::npos) << lines[1];
   EXPECT_NE(lines[1].find("(ptr %allocator_0, ptr %type_1, data128 %text_2, ptr %failure_3)"), std::string::npos) << lines[1];
   EXPECT_NE(lines[2].find("load int1 ptr %failure_3"), std::string::npos) << lines[2];
   EXPECT_EQ(failure.codegen, &codegen);
   // The flag handed back is the load, the third instruction. It has to come after the call, or it
   // would yield the false that was stored first.
   EXPECT_EQ(failure.value, unit.ir.block(unit.entry).instructions[2]);

}

TEST(InputModeCallTest, OtherModesCallDirectlyAndLeaveTheFailureOutputAlone) {
   struct ModeCase {
      uint32_t mode;
      const proxy::BoundRuntimeFunction& called;
   };
   // Mode 3 is expected to get the same plain function as mode 0, which pins the fallback for a
   // mode that is neither masking nor known safe.
   for (ModeCase c : {ModeCase{0, P::CinputBool::binding()}, ModeCase{2, P::CinputBoolKnownSafe::binding()},
                      ModeCase{3, P::CinputBool::binding()}}) {
      SCOPED_TRACE(c.mode);
      UnitBuilder unit(castParameters, true, ir::Type::Int1);
      CodeGen codegen(unit.ir);
      // An arbitrary marker that no emitted instruction uses. Finding it unchanged after the call
      // shows that these modes do not write the failure output, so callers must give it a value
      // beforehand.
      values::RawValue failure{&codegen, IRValue{7}};
      values::RawValue result =
         codegen.callWithInputMode(P::CinputBool::object(), P::CinputBoolMask::object(), P::CinputBoolKnownSafe::object(),
                                   castArguments(codegen, unit), static_cast<InputErrorMode>(c.mode), failure);
      EXPECT_EQ(failure.value, IRValue{7});
      EXPECT_TRUE(unit.ir.function(unit.function).allocas.empty());
      std::vector<std::string> lines = unit.lines();
      ASSERT_EQ(lines.size(), 1u);
      // The call is the block's only instruction and its value is the result, so no slot, store or
      // load surrounds it.
      EXPECT_EQ(result.value, unit.ir.block(unit.entry).instructions[0]);
      EXPECT_NE(lines[0].find(c.called.symbol), std::string::npos) << lines[0];
   }
}

TEST(InputModeCallTest, WithoutArgumentsTheMaskingCallHasTheFlagAsItsOnlyArgument) {
   for (InputErrorMode mode : {InputErrorMode::Raise, InputErrorMode::Mask, InputErrorMode::KnownSafe}) {
      SCOPED_TRACE(static_cast<uint32_t>(mode));
      UnitBuilder unit({}, true, ir::Type::Int8);
      CodeGen codegen(unit.ir);
      // Raise and KnownSafe leave this output alone, so it starts as constant false to give the
      // packing below a valid operand in every mode.
      values::RawValue failure{&codegen, unit.ir.constInt1(false)};
      const auto& accept = ArgumentlessInput::Caccept::object();
      values::RawValue value =
         codegen.callWithInputMode(accept, ArgumentlessInput::Crefuse::object(), accept, {}, mode, failure);
      if (mode == InputErrorMode::Mask) {
         std::vector<std::string> lines = unit.lines();
         ASSERT_EQ(lines.size(), 3u);
         // Without parameters the numbering starts at the slot, hence %failure_0 here and
         // %failure_3 in the cast test.
         EXPECT_NE(lines[1].find("(ptr %failure_0)"), std::string::npos) << lines[1];
      }
      ir::IRCodegen& ir = unit.ir;
      // Packs both results into one byte: accept gives 1 | (0 << 1) = 1, refuse gives 0 | (1 << 1)
      // = 2. The flag is widened before the shift because a one-bit value has no room for bit 1.
      ir.ret(ir.bitOr(ir.zext(value.value, ir::Type::Int8), ir.shl(ir.zext(failure.value, ir::Type::Int8), ir.constInt8(1))));
      VMBackend backend{Backend::nullResolver};
      backend.compile(unit.ir, {unit.function}, nullptr);
      uint8_t result = 0;
      test::runOnVMThread([&] { result = test::callLambda<uint8_t>(backend, unit.function); });
      EXPECT_EQ(result, mode == InputErrorMode::Mask ? 2 : 1);
   }
}

// The cast compiled for one mode into f(allocator, type, text), which returns the value in bit 0 and, in Mask mode,
// the failure flag in bit 1.
struct CompiledCast {
   // Members are initialized before the body runs, so both unit and backend exist when the body
   // emits the function and compiles it. One object can then run many texts without compiling
   // again.
   explicit CompiledCast(InputErrorMode mode) : unit(castParameters, true, ir::Type::Int8) {
      CodeGen codegen(unit.ir);
      // Constant false stands in for the flag in the modes that do not set it, so bit 1 of their
      // result stays 0.
      values::RawValue failure{&codegen, unit.ir.constInt1(false)};
      values::RawValue value =
         codegen.callWithInputMode(P::CinputBool::object(), P::CinputBoolMask::object(), P::CinputBoolKnownSafe::object(),
                                   castArguments(codegen, unit), mode, failure);
      ir::IRCodegen& ir = unit.ir;
      IRValue flagBit = ir.shl(ir.zext(failure.value, ir::Type::Int8), ir.constInt8(1));
      ir.ret(ir.bitOr(ir.zext(value.value, ir::Type::Int8), flagBit));
      backend.compile(unit.ir, {unit.function}, nullptr);
   }

   // Call it on the VM thread, as the test does with runOnVMThread. The text must stay alive
   // during the call, because a long string refers to its characters instead of copying them.
   uint8_t run(const std::string& text) {
      RuntimeString value;
      if (text.size() <= RuntimeString::maxInlineLength) {
         value = RuntimeString(text.data(), static_cast<uint32_t>(text.size()));
      } else {
         uint32_t prefix;
         std::memcpy(&prefix, text.data(), 4);
         // Builds the long form by hand: length in the low 32 bits, first four characters in the
         // high 32 bits, address in the second word. For "not a boolean at all" the length is 20,
         // so on a little-endian machine words[0] is 0x20746f6e00000014.
         value.words[0] = text.size() | (uint64_t{prefix} << 32);
         value.words[1] = reinterpret_cast<uint64_t>(text.data());
      }
      // The input functions use neither the allocator nor the type's modifiers.
      uint64_t allocator = 0;
      const Type type(TypeTag::Bool, false);
      return test::callLambda<uint8_t>(backend, unit.function, static_cast<void*>(&allocator), &type, value);
   }

   UnitBuilder unit;
   VMBackend backend{Backend::nullResolver};
};

// An empty value marks a text that is no boolean: raising must give an error and masking must set
// the flag.
struct CastCase {
   std::string text;
   std::optional<bool> value;
};

// Besides the accepted spellings, the cases cover surrounding whitespace, mixed case, empty and
// blank text, and one text too long to be stored inline.
const CastCase castCases[] = {{"t", true},       {"true", true},    {"yes", true},     {"on", true},       {"1", true},
                              {"f", false},      {"false", false},  {"no", false},     {"off", false},     {"0", false},
                              {" \t TRUE \r\n", true}, {"Off", false}, {"", std::nullopt}, {"   ", std::nullopt},
                              {"maybe", std::nullopt}, {"not a boolean at all", std::nullopt}};

TEST(InputModeCallTest, BoolCastOfTextRunsInEveryMode) {
   CompiledCast raising(InputErrorMode::Raise), masking(InputErrorMode::Mask), trusting(InputErrorMode::KnownSafe);
   test::runOnVMThread([&] {
      for (const CastCase& c : castCases) {
         SCOPED_TRACE(c.text);
         // KnownSafe runs only in this branch: it does not check its input, so the test expects
         // nothing of it for an invalid text.
         if (c.value) {
            EXPECT_EQ(raising.run(c.text), *c.value ? 1 : 0);
            EXPECT_EQ(masking.run(c.text), *c.value ? 1 : 0);
            EXPECT_EQ(trusting.run(c.text), *c.value ? 1 : 0);
         } else {
            EXPECT_EQ(ir::test::sqlstateOf([&] { raising.run(c.text); }), "22P02");
            // Exactly 2 means that the flag is set and the value bit is clear, so a masked failure
            // yields false as its value.
            EXPECT_EQ(masking.run(c.text), 2);
         }
      }
   });
}

}
}
