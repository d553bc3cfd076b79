// Machine code from LLVM modules: calls into C++ run-time functions of every System V signature
// class, exceptions through generated frames, symbol resolution order and stack-frame sizes.
#include "cts/infra/MCCompiler.hpp"

#include "infra/osdep/ExportedSymbols.hpp"
#include "infra/util/Data128.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/types/RuntimeString.hpp"
#include "test/cts/infra/MCTestSupport.hpp"

#include <llvm/Target/TargetMachine.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

// Run-time functions as generated code calls them, exported by the test program.
namespace norda::mctest {

struct Runtime {
   // Seven integers for six integer registers, so u32 arrives on the stack. The weights differ so
   // that a mixed-up or wrongly extended argument shows in the sum. For the test's arguments:
   // 1000000 - 300000 + 200000 - 3000 + 60000 - 35 + 4000000000 = 4000956965.
   static int64_t mixNarrow(bool flag, int8_t s8, uint8_t u8, int16_t s16, uint16_t u16, int32_t s32, uint32_t u32) {
      return (flag ? 1000000 : 0) + s8 * 100000 + u8 * 1000 + s16 * 10 + u16 + s32 * 7 + static_cast<int64_t>(u32);
   }
   // The negation is done in int and cut back to 8 bits, so -128 gives 128 and then -128 again.
   static int8_t negate8(int8_t value) { return static_cast<int8_t>(-value); }
   static bool isNegative(int64_t value) { return value < 0; }
   // Doubles and integers are counted in separate register files: a and c take XMM0 and XMM1,
   // while b takes RDI although it stands second.
   static double weigh(double a, int64_t b, double c) { return a * static_cast<double>(b) - c; }
   static data128_t swapHalves(data128_t value) { return {value.high, value.low}; }
   // Four registers taken: the value takes the last two (R8, R9).
   static data128_t twoLeft(int64_t a, int64_t b, int64_t c, int64_t d, data128_t v) {
      return {v.low + static_cast<uint64_t>(a + b), v.high - static_cast<uint64_t>(c * d)};
   }
   // Five taken: the value goes on the stack and the next integer still takes R9.
   static data128_t oneLeft(int64_t a, int64_t b, int64_t c, int64_t d, int64_t e, data128_t v, int64_t f) {
      return {v.low * 10 + static_cast<uint64_t>(f), v.high + static_cast<uint64_t>(a + b * 2 + c * 3 + d * 4 + e * 5)};
   }
   // Six integers use up the registers, so both the 16-byte value and g behind it are passed on
   // the stack.
   static data128_t noneLeft(int64_t a, int64_t b, int64_t c, int64_t d, int64_t e, int64_t f, data128_t v, int64_t g) {
      return {v.low + static_cast<uint64_t>(g), v.high + static_cast<uint64_t>(a + b + c + d + e + f)};
   }
   // The doubles use no integer registers, so v still finds RDI and RSI free, and z continues with
   // XMM2.
   static data128_t afterDoubles(double x, double y, data128_t v, double z) {
      return {v.low + static_cast<uint64_t>(x + y), v.high + static_cast<uint64_t>(z)};
   }
   // Reads the leading bytes as a big-endian number and stops at count or at the end of the text,
   // whichever comes first. For "abc" and 2: 97 * 256 + 98 = 24930. The cast keeps bytes above 127
   // from counting as negative.
   static int64_t firstBytes(RuntimeString text, int64_t count) {
      int64_t sum = 0;
      for (int64_t i = 0; i < count && i < text.length(); ++i) sum = sum * 256 + static_cast<unsigned char>(text.data()[i]);
      return sum;
   }
   // The code goes into the message, so a catch site can tell by its number which call raised the
   // error.
   [[noreturn]] static void fail(int64_t code) {
      throw RuntimeException(makeSqlstate("22012"), LocalizedString("test/cts/infra", "failure {0}", code));
   }
   // Left out of runtimeMap, so the lookup does not answer for it and it has to be found among the
   // program's exported symbols. The added 1000 tells its result apart from that of a function put
   // in its place.
   static int64_t replaced(int64_t value) { return value + 1000; }
};

struct Accumulator {
   int64_t base;
   // The object pointer is a hidden first argument in RDI, which shifts value to RSI and RDX and
   // factor to RCX. The 16-byte result comes back in registers, so no hidden result pointer
   // precedes the object.
   data128_t combine(data128_t value, int64_t factor) const {
      return {value.low + static_cast<uint64_t>(base), value.high * static_cast<uint64_t>(factor)};
   }
};

}

namespace {

using namespace norda;
using norda::test::GeneratedModule;
using norda::test::Kind;

const void* entryOf(auto function) {
   return reinterpret_cast<const void*>(function);
}

// A member function's entry point under the Itanium ABI (non-virtual).
const void* entryOfMember(auto function) {
   // The ABI represents a pointer to member function as two words, a code address and a correction
   // for the object pointer. The correction is dropped here, which is right for a function called
   // on its own class, where it is 0.
   struct {
      uintptr_t pointer;
      ptrdiff_t adjustment;
   } raw;
   // No cast leads from a member function pointer to an object pointer, so the bytes are copied.
   // Both sides must have the same size, two words.
   std::memcpy(&raw, &function, sizeof raw);
   return reinterpret_cast<const void*>(raw.pointer);
}

// The run-time functions by the names the modules use; an own lookup map.
const std::map<std::string, const void*, std::less<>>& runtimeMap() {
   using R = mctest::Runtime;
   // Built once on first use, which C++ guards against concurrent callers, and only read
   // afterwards, so layers on several threads can share it. The std::less<> comparator lets find
   // take a string_view without building a string.
   static const std::map<std::string, const void*, std::less<>> map{
      {"rt.mixNarrow", entryOf(&R::mixNarrow)},       {"rt.negate8", entryOf(&R::negate8)},
      {"rt.isNegative", entryOf(&R::isNegative)},     {"rt.weigh", entryOf(&R::weigh)},
      {"rt.swapHalves", entryOf(&R::swapHalves)},     {"rt.twoLeft", entryOf(&R::twoLeft)},
      {"rt.oneLeft", entryOf(&R::oneLeft)},           {"rt.noneLeft", entryOf(&R::noneLeft)},
      {"rt.afterDoubles", entryOf(&R::afterDoubles)}, {"rt.firstBytes", entryOf(&R::firstBytes)},
      {"rt.fail", entryOf(&R::fail)},                 {"rt.combine", entryOfMember(&mctest::Accumulator::combine)},
   };
   return map;
}

// A null answer says that this lookup does not know the name; the layer then goes on to earlier
// modules and the program itself.
void* lookupRuntime(std::string_view name) {
   auto found = runtimeMap().find(name);
   return found == runtimeMap().end() ? nullptr : const_cast<void*>(found->second);
}

// A generated function "test" without parameters that returns what body computes.
struct CallCase {
   std::string name;
   // Must agree with the function type that check casts the code to: Int64 goes with expect64 and
   // Data128 with expect128.
   Kind result;
   std::function<llvm::Value*(GeneratedModule&, llvm::IRBuilder<>&)> body;
   // What the C++ function returns for the same arguments.
   std::function<void(void* code)> check;
};

llvm::Value* callRuntime(GeneratedModule& m, llvm::IRBuilder<>& b, const std::string& name, Kind result,
                         const std::vector<Kind>& parameters, const std::vector<llvm::Value*>& arguments) {
   // Reuses a declaration already in the module. LLVM renames a second function created under a
   // taken name, and the lookup would not know the new name.
   llvm::Function* callee = m.module->getFunction(name);
   if (!callee) callee = m.declare(name, result, parameters);
   return m.call(b, callee, result, parameters, arguments);
}

// The order matters beyond this table: the test for unresolved symbols picks the case at index 4,
// swapHalves, by its position.
std::vector<CallCase> callCases() {
   using R = mctest::Runtime;
   // The expected value is captured by copy, because the check runs long after the expression that
   // computed it is gone.
   auto expect128 = [](data128_t expected) {
      return [expected](void* code) {
         data128_t actual = reinterpret_cast<data128_t (*)()>(code)();
         EXPECT_EQ(actual.low, expected.low);
         EXPECT_EQ(actual.high, expected.high);
      };
   };
   auto expect64 = [](int64_t expected) { return [expected](void* code) { EXPECT_EQ(reinterpret_cast<int64_t (*)()>(code)(), expected); }; };
   auto i64 = [](llvm::IRBuilder<>& b, int64_t v) { return b.getInt64(static_cast<uint64_t>(v)); };
   // Static because its address is written into the generated code as a constant, so the object
   // must outlive this function.
   static mctest::Accumulator accumulator{7};
   return {
      {"narrow integers, the last on the stack", Kind::Int64,
       [](GeneratedModule& m, llvm::IRBuilder<>& b) {
          // LLVM integers carry no sign: -3 goes in as the bit pattern 253 and -300 as 65236. The
          // kind, SInt8 against Int8, is what tells the call how the value is to be widened.
          return callRuntime(m, b, "rt.mixNarrow", Kind::Int64, {Kind::Int1, Kind::SInt8, Kind::Int8, Kind::SInt16, Kind::Int16, Kind::SInt32, Kind::Int32},
                             {b.getInt1(true), b.getInt8(static_cast<uint8_t>(-3)), b.getInt8(200), b.getInt16(static_cast<uint16_t>(-300)),
                              b.getInt16(60000), b.getInt32(static_cast<uint32_t>(-5)), b.getInt32(4000000000u)});
       },
       expect64(R::mixNarrow(true, -3, 200, -300, 60000, -5, 4000000000u))},
      {"a signed 8-bit result", Kind::Int64,
       [](GeneratedModule& m, llvm::IRBuilder<>& b) {
          // The result is an 8-bit value, so the caller has to widen it. Sign extension gives -5,
          // where zero extension would give 251.
          return b.CreateSExt(callRuntime(m, b, "rt.negate8", Kind::SInt8, {Kind::SInt8}, {b.getInt8(5)}), m.int64());
       },
       expect64(-5)},
      {"a bool result", Kind::Int64,
       [i64](GeneratedModule& m, llvm::IRBuilder<>& b) {
          // Zero extension turns a true i1 into 1; sign extension would make it -1.
          return b.CreateZExt(callRuntime(m, b, "rt.isNegative", Kind::Int1, {Kind::Int64}, {i64(b, -9)}), m.int64());
       },
       expect64(1)},
      {"doubles between integers", Kind::Int64,
       [i64](GeneratedModule& m, llvm::IRBuilder<>& b) {
          llvm::Value* value = callRuntime(m, b, "rt.weigh", Kind::Float64, {Kind::Float64, Kind::Int64, Kind::Float64},
                                           {llvm::ConstantFP::get(m.typeOf(Kind::Float64), 2.5), i64(b, 4), llvm::ConstantFP::get(m.typeOf(Kind::Float64), 0.5)});
          // 2.5 * 4 - 0.5 = 9.5, and the conversion cuts it to 9 just as the static_cast in the
          // expected value does.
          return b.CreateFPToSI(value, m.int64());
       },
       expect64(static_cast<int64_t>(R::weigh(2.5, 4, 0.5)))},
      {"a 16-byte value in two registers and back in RAX:RDX", Kind::Data128,
       [](GeneratedModule& m, llvm::IRBuilder<>& b) {
          // The halves come back exchanged, low 22 and high 11, so a call that mixes up the two
          // registers on one side is noticed.
          return callRuntime(m, b, "rt.swapHalves", Kind::Data128, {Kind::Data128}, {m.data128(b, 11, 22)});
       },
       expect128(R::swapHalves({11, 22}))},
      {"a 16-byte value in the last two registers", Kind::Data128,
       [i64](GeneratedModule& m, llvm::IRBuilder<>& b) {
          // The four integers fill RDI, RSI, RDX and RCX. Expected are low 100 + 3 = 103 and high
          // 200 - 12 = 188.
          return callRuntime(m, b, "rt.twoLeft", Kind::Data128, {Kind::Int64, Kind::Int64, Kind::Int64, Kind::Int64, Kind::Data128},
                             {i64(b, 1), i64(b, 2), i64(b, 3), i64(b, 4), m.data128(b, 100, 200)});
       },
       expect128(R::twoLeft(1, 2, 3, 4, {100, 200}))},
      {"a 16-byte value on the stack when one register is left, which the next integer takes", Kind::Data128,
       [i64](GeneratedModule& m, llvm::IRBuilder<>& b) {
          // The ABI does not split such a value between a register and the stack. Expected are low
          // 6 * 10 + 8 = 68 and high 7 + 1 + 4 + 9 + 16 + 25 = 62; if 8 were looked for on the
          // stack, the low half would be wrong.
          return callRuntime(m, b, "rt.oneLeft", Kind::Data128,
                             {Kind::Int64, Kind::Int64, Kind::Int64, Kind::Int64, Kind::Int64, Kind::Data128, Kind::Int64},
                             {i64(b, 1), i64(b, 2), i64(b, 3), i64(b, 4), i64(b, 5), m.data128(b, 6, 7), i64(b, 8)});
       },
       expect128(R::oneLeft(1, 2, 3, 4, 5, {6, 7}, 8))},
      {"a 16-byte value on the stack when no register is left", Kind::Data128,
       [i64](GeneratedModule& m, llvm::IRBuilder<>& b) {
          // Expected are low 70 + 9 = 79 and high 80 + 21 = 101.
          return callRuntime(m, b, "rt.noneLeft", Kind::Data128,
                             {Kind::Int64, Kind::Int64, Kind::Int64, Kind::Int64, Kind::Int64, Kind::Int64, Kind::Data128, Kind::Int64},
                             {i64(b, 1), i64(b, 2), i64(b, 3), i64(b, 4), i64(b, 5), i64(b, 6), m.data128(b, 70, 80), i64(b, 9)});
       },
       expect128(R::noneLeft(1, 2, 3, 4, 5, 6, {70, 80}, 9))},
      {"a 16-byte value between doubles", Kind::Data128,
       [](GeneratedModule& m, llvm::IRBuilder<>& b) {
          llvm::Type* f64 = m.typeOf(Kind::Float64);
          // Expected are low 1000 + 4 = 1004 and high 2000 + 30 = 2030.
          return callRuntime(m, b, "rt.afterDoubles", Kind::Data128, {Kind::Float64, Kind::Float64, Kind::Data128, Kind::Float64},
                             {llvm::ConstantFP::get(f64, 1.5), llvm::ConstantFP::get(f64, 2.5), m.data128(b, 1000, 2000), llvm::ConstantFP::get(f64, 30.0)});
       },
       expect128(R::afterDoubles(1.5, 2.5, {1000, 2000}, 30.0))},
      {"a run-time string by value", Kind::Int64,
       [](GeneratedModule& m, llvm::IRBuilder<>& b) {
          // This object is gone by the time the code runs. Its two words live on as constants in
          // the module, so they must not point into the object itself.
          RuntimeString text("abc", 3);
          return callRuntime(m, b, "rt.firstBytes", Kind::Int64, {Kind::Data128, Kind::Int64},
                             {m.data128(b, text.words[0], text.words[1]), b.getInt64(2)});
       },
       expect64(R::firstBytes(RuntimeString("abc", 3), 2))},
      {"a member function with a 16-byte result", Kind::Data128,
       [i64](GeneratedModule& m, llvm::IRBuilder<>& b) {
          // The object's address becomes the explicit first argument, as the member function
          // expects it. With base 7 the result is low 5 + 7 = 12 and high 6 * 3 = 18.
          llvm::Value* object = b.CreateIntToPtr(b.getInt64(reinterpret_cast<uint64_t>(&accumulator)), m.typeOf(Kind::Ptr));
          return callRuntime(m, b, "rt.combine", Kind::Data128, {Kind::Ptr, Kind::Data128, Kind::Int64}, {object, m.data128(b, 5, 6), i64(b, 3)});
       },
       expect128(accumulator.combine({5, 6}, 3))},
   };
}

// Compiles the case into its own module and returns the address of its function "test".
void* compileCase(IRCompileLayer& layer, const CallCase& c) {
   // The module ends with this function while its compiled code stays in the layer, so the
   // returned address is good for as long as the layer lives.
   GeneratedModule m;
   llvm::Function* function = m.define("test", llvm::FunctionType::get(m.typeOf(c.result), false));
   llvm::IRBuilder<> builder(&function->getEntryBlock());
   builder.CreateRet(c.body(m, builder));
   layer.addModule(*m.module, lookupRuntime);
   return layer.findSymbol("test");
}

class MCCompilerCallTest : public testing::TestWithParam<bool> {};

TEST_P(MCCompilerCallTest, GeneratedCodeCallsCppFunctionsOfEverySignatureClass) {
   for (const CallCase& c : callCases()) {
      SCOPED_TRACE(c.name);
      // A new layer for each case, because each defines a function named "test" and findSymbol
      // answers with the earliest definition. In a shared layer, later checks would run the first
      // case's code.
      IRCompileLayer layer(createHostTargetMachine(GetParam(), -1));
      void* code = compileCase(layer, c);
      ASSERT_NE(code, nullptr);
      c.check(code);
      EXPECT_GT(layer.getMemoryFootprint(), 0u);
   }
}

// Runs the whole table once with false and once with true as the cheap flag, so both ways of
// generating code must follow the calling convention.
INSTANTIATE_TEST_SUITE_P(CheapAndOptimised, MCCompilerCallTest, testing::Bool());

// "guarded"(x) raises through the run-time function for a negative x, else returns 2x; "outer"(x)
// returns guarded(x) + 1, so that an error passes two generated frames.
void compileGuarded(IRCompileLayer& layer) {
   GeneratedModule m;
   llvm::FunctionType* type = llvm::FunctionType::get(m.int64(), {m.int64()}, false);
   llvm::Function* guarded = m.define("guarded", type);
   llvm::BasicBlock* failing = llvm::BasicBlock::Create(m.context, "failing", guarded);
   llvm::BasicBlock* fine = llvm::BasicBlock::Create(m.context, "fine", guarded);
   llvm::IRBuilder<> b(&guarded->getEntryBlock());
   llvm::Value* x = guarded->getArg(0);
   b.CreateCondBr(b.CreateICmpSLT(x, b.getInt64(0)), failing, fine);
   b.SetInsertPoint(failing);
   llvm::Function* fail = m.declare("rt.fail", Kind::Void, {Kind::Int64});
   // Lets LLVM treat whatever follows the call as dead. The block still needs a terminator, which
   // the unreachable below supplies; control leaves through the exception.
   fail->setDoesNotReturn();
   m.call(b, fail, Kind::Void, {Kind::Int64}, {x});
   b.CreateUnreachable();
   b.SetInsertPoint(fine);
   // The shift by one bit doubles x, so guarded(20) is 40 and outer(20) is 41.
   b.CreateRet(b.CreateShl(x, 1));

   llvm::Function* outer = m.define("outer", type);
   b.SetInsertPoint(&outer->getEntryBlock());
   // A plain call and not an invoke: this frame has nothing to clean up, so the unwinder passes
   // straight through it and needs just its unwind table.
   b.CreateRet(b.CreateAdd(b.CreateCall(guarded, {outer->getArg(0)}), b.getInt64(1)));
   layer.addModule(*m.module, lookupRuntime);
}

// The message must carry x itself, so callers use a different number each time and a stale or
// foreign exception does not pass for the expected one.
void expectFailure(void* outer, int64_t x) {
   try {
      reinterpret_cast<int64_t (*)(int64_t)>(outer)(x);
      ADD_FAILURE() << "no exception";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(error.state, makeSqlstate("22012"));
      EXPECT_EQ(std::string(error.message.original()), "failure " + std::to_string(x));
   }
}

TEST(MCCompilerTest, AnExceptionOfARunTimeFunctionPassesGeneratedFramesToItsCppCaller) {
   IRCompileLayer layer(createHostTargetMachine(false, -1));
   compileGuarded(layer);
   void* outer = layer.findSymbol("outer");
   ASSERT_NE(outer, nullptr);
   // The path without an exception runs first, which separates a broken call from broken
   // unwinding.
   EXPECT_EQ(reinterpret_cast<int64_t (*)(int64_t)>(outer)(20), 41);
   expectFailure(outer, -3);
   {
      // Another compiler's code registered and removed again leaves this code's unwinding intact.
      IRCompileLayer other(createHostTargetMachine(true, -1));
      compileGuarded(other);
      expectFailure(other.findSymbol("outer"), -4);
   }
   // By now the other layer is destroyed and its unwind data withdrawn. The same code as before
   // must still unwind, and the call after it must still return normally: 2 * 1 + 1 = 3.
   expectFailure(outer, -5);
   EXPECT_EQ(reinterpret_cast<int64_t (*)(int64_t)>(outer)(1), 3);
}

// Code kept for a table's lifetime keeps no target machine: the code runs and unwinds without it, and the layer
// refuses another module instead of compiling without a machine.
TEST(MCCompilerTest, ALayerWithoutItsTargetMachineKeepsItsCodeAndTakesNoMoreModules) {
   IRCompileLayer layer(createHostTargetMachine(false, -1));
   compileGuarded(layer);
   // Comes after compiling, which needs the machine; finding symbols, running code and unwinding
   // must work without it.
   layer.dropTargetMachine();
   void* outer = layer.findSymbol("outer");
   ASSERT_NE(outer, nullptr);
   EXPECT_EQ(reinterpret_cast<int64_t (*)(int64_t)>(outer)(20), 41);
   expectFailure(outer, -3);
   try {
      compileGuarded(layer);
      ADD_FAILURE() << "a module was compiled without a target machine";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(error.state, makeSqlstate("XX000"));
   }
   // The refused module defined "outer" as well. The same address as before shows that it neither
   // replaced nor removed the existing code.
   EXPECT_EQ(layer.findSymbol("outer"), outer);
}

TEST(MCCompilerTest, TargetMachinesFollowCheapnessAndOptimizationLevel) {
   struct Case {
      bool cheap;
      int32_t level;
      llvm::CodeGenOpt::Level expected;
   };
   // The cheap flag wins over the level: true with 3 gives None. Otherwise 3 and -2 give
   // Aggressive while -1, 0 and 2 give Default, so the level is no simple scale and -2 must not be
   // taken for a low one.
   const Case cases[] = {
      {true, 3, llvm::CodeGenOpt::None},        {false, 3, llvm::CodeGenOpt::Aggressive}, {false, -2, llvm::CodeGenOpt::Aggressive},
      {false, -1, llvm::CodeGenOpt::Default},   {false, 0, llvm::CodeGenOpt::Default},    {false, 2, llvm::CodeGenOpt::Default},
   };
   for (const Case& c : cases) {
      auto machine = createHostTargetMachine(c.cheap, c.level);
      EXPECT_EQ(machine->getOptLevel(), c.expected) << c.cheap << " " << c.level;
      EXPECT_EQ(bool(machine->Options.EnableFastISel), c.cheap);
   }
   // A feature string passed in is used exactly as given and not added to the host's own; without
   // one, as in the next check, the host's features fill it.
   EXPECT_EQ(createHostTargetMachine(false, -1, "-avx512f")->getTargetFeatureString(), "-avx512f");
   EXPECT_FALSE(createHostTargetMachine(false, -1)->getTargetFeatureString().empty());
}

TEST(MCCompilerTest, CompilersOnSeveralThreadsRegisterTheirUnwindDataIndependently) {
   constexpr int threadCount = 4;
   std::atomic<int> caught{0};
   {
      // The block ends before the count is read: a jthread joins when it is destroyed, so all
      // increments are done by then.
      std::vector<std::jthread> threads;
      for (int t = 0; t < threadCount; ++t)
         threads.emplace_back([&caught, t] {
            // Whatever fails in a thread counts as an exception not caught; nothing leaves it.
            try {
               for (int round = 0; round < 3; ++round) {
                  // Each round builds and destroys its own layer, so threads add and remove unwind
                  // data while others are throwing. Even thread numbers use the cheap machine and
                  // odd ones the other.
                  IRCompileLayer layer(createHostTargetMachine(t % 2 == 0, -1));
                  compileGuarded(layer);
                  auto outer = reinterpret_cast<int64_t (*)(int64_t)>(layer.findSymbol("outer"));
                  try {
                     outer(-1 - t);
                  } catch (const RuntimeException& error) {
                     // The argument is -1 for thread 0 down to -4 for thread 3, so an exception
                     // with another thread's number is not counted. A full run gives 4 * 3 = 12.
                     if (std::string(error.message.original()) == "failure " + std::to_string(-1 - t)) ++caught;
                  }
               }
            } catch (...) {
            }
         });
   }
   EXPECT_EQ(caught.load(), threadCount * 3);
}

TEST(MCCompilerTest, SymbolsResolveFromTheLookupThenEarlierModulesThenTheProgram) {
   IRCompileLayer layer(createHostTargetMachine(false, -1));
   // Asks for the symbol name by address rather than spelling out the mangled name. It is empty if
   // the program does not export the function, and the test cannot go on then.
   const std::string runtimeSymbol = findExportedSymbolName(entryOf(&mctest::Runtime::replaced));
   ASSERT_FALSE(runtimeSymbol.empty());
   {
      GeneratedModule m;
      llvm::Function* helper = m.define("helper", llvm::FunctionType::get(m.int64(), {m.int64()}, false));
      llvm::IRBuilder<> b(&helper->getEntryBlock());
      // Found in the program by its exported name.
      llvm::Function* replaced = m.declare(runtimeSymbol, Kind::Int64, {Kind::Int64});
      // The lookup passed below does not know this name and no earlier module exists, so the call
      // reaches the program's function: helper(1) = 1001.
      b.CreateRet(m.call(b, replaced, Kind::Int64, {Kind::Int64}, {helper->getArg(0)}));
      layer.addModule(*m.module, lookupRuntime);
   }
   auto helper = reinterpret_cast<int64_t (*)(int64_t)>(layer.findSymbol("helper"));
   ASSERT_NE(helper, nullptr);
   EXPECT_EQ(helper(1), 1001);
   {
      GeneratedModule m;
      llvm::Function* test = m.define("test", llvm::FunctionType::get(m.int64(), false));
      llvm::IRBuilder<> b(&test->getEntryBlock());
      // From the earlier module, and the lookup wins over the program's own definition.
      llvm::Function* earlier = m.declare("helper", Kind::Int64, {Kind::Int64});
      llvm::Function* replaced = m.declare(runtimeSymbol, Kind::Int64, {Kind::Int64});
      llvm::Value* first = m.call(b, earlier, Kind::Int64, {Kind::Int64}, {b.getInt64(5)});
      b.CreateRet(b.CreateAdd(first, m.call(b, replaced, Kind::Int64, {Kind::Int64}, {b.getInt64(0)})));
      // This lookup answers for one name and returns null for "helper", which sends the layer on
      // to the earlier module. It applies to this module alone: helper was bound before and still
      // calls replaced.
      layer.addModule(*m.module, [&](std::string_view name) -> void* {
         return name == runtimeSymbol ? const_cast<void*>(entryOf(&mctest::Runtime::negate8)) : nullptr;
      });
   }
   // helper(5) = 1005, and negate8(0) = 0 in place of replaced(0) = 1000.
   EXPECT_EQ(reinterpret_cast<int64_t (*)()>(layer.findSymbol("test"))(), 1005);
   // The earliest definition of a name answers.
   EXPECT_EQ(layer.findSymbol("helper"), reinterpret_cast<void*>(helper));
   EXPECT_EQ(layer.findSymbol("nowhere"), nullptr);
}

TEST(MCCompilerTest, AnUnresolvedSymbolFailsTheModuleAndLeavesTheLayerUsable) {
   IRCompileLayer layer(createHostTargetMachine(false, -1));
   {
      GeneratedModule m;
      llvm::Function* test = m.define("test", llvm::FunctionType::get(m.int64(), false));
      llvm::IRBuilder<> b(&test->getEntryBlock());
      llvm::Function* missing = m.declare("norda_no_such_function", Kind::Int64, {});
      b.CreateRet(m.call(b, missing, Kind::Int64, {}, {}));
      try {
         layer.addModule(*m.module, lookupRuntime);
         ADD_FAILURE();
      } catch (const RuntimeException& error) {
         EXPECT_EQ(error.state, makeSqlstate("XX000"));
         EXPECT_NE(std::string(error.message.original()).find("norda_no_such_function"), std::string::npos) << error.message.original();
      }
   }
   EXPECT_EQ(layer.findSymbol("test"), nullptr);
   // Nothing of the refused module may stay behind, neither its "test" symbol nor its memory.
   EXPECT_EQ(layer.getMemoryFootprint(), 0u);
   // Index 4 is the swapHalves case. It defines "test" again, so a leftover from the refused
   // module would be found first and fail the check.
   const CallCase swap = callCases()[4];
   void* code = compileCase(layer, swap);
   ASSERT_NE(code, nullptr);
   swap.check(code);
}

// A module of functions whose frames hold a used local array of each size.
std::unique_ptr<GeneratedModule> framesModule(const std::vector<uint64_t>& sizes, bool framePointer) {
   auto m = std::make_unique<GeneratedModule>();
   for (size_t i = 0; i < sizes.size(); ++i) {
      llvm::Function* function = m->define("frame" + std::to_string(i), llvm::FunctionType::get(m->int64(), {m->int64()}, false));
      // A kept frame pointer has to be saved on the stack, so a function can have an empty frame
      // only without this attribute.
      if (!framePointer) function->removeFnAttr("frame-pointer");
      llvm::IRBuilder<> b(&function->getEntryBlock());
      // Without an array the function returns its argument plus 1, so for argument 0 it gives 1
      // like the functions with an array.
      if (sizes[i] == 0) {
         b.CreateRet(b.CreateAdd(function->getArg(0), b.getInt64(1)));
         continue;
      }
      llvm::AllocaInst* array = b.CreateAlloca(llvm::ArrayType::get(b.getInt8Ty(), sizes[i]));
      // The index comes from the argument and the accesses are volatile, which keeps the optimiser
      // from removing the array and with it the frame to be measured. The argument must be below
      // the array's size.
      llvm::Value* slot = b.CreateGEP(b.getInt8Ty(), array, {function->getArg(0)});
      b.CreateStore(b.getInt8(1), slot, /*isVolatile=*/true);
      b.CreateRet(b.CreateZExt(b.CreateLoad(b.getInt8Ty(), slot, /*isVolatile=*/true), m->int64()));
   }
   return m;
}

// Also runs each function once with 0, so a frame that is reported but does not work is noticed.
// The result is the maximum over the module, not the size of one chosen function.
uint64_t largestFrameOf(const std::vector<uint64_t>& sizes, bool framePointer = true) {
   IRCompileLayer layer(createHostTargetMachine(false, -1));
   auto m = framesModule(sizes, framePointer);
   layer.addModule(*m->module, lookupRuntime);
   for (size_t i = 0; i < sizes.size(); ++i) {
      auto function = reinterpret_cast<int64_t (*)(int64_t)>(layer.findSymbol("frame" + std::to_string(i)));
      EXPECT_EQ(function(0), 1);
   }
   return layer.getLargestStackSize();
}

TEST(MCCompilerTest, TheLargestStackFrameOfTheCompiledFunctionsIsKnown) {
   EXPECT_EQ(largestFrameOf({0, 0}, /*framePointer=*/false), 0u);
   // A leaf function keeps up to 128 bytes in the red zone below the stack pointer, outside its frame.
   constexpr uint64_t redZone = 128;
   // The largest array stands in the middle, so neither the first nor the last function decides.
   // The result must lie from 4096 - 128 = 3968 up to 4159, which leaves little room for saved
   // registers and alignment.
   uint64_t largest = largestFrameOf({40, 4096, 120});
   EXPECT_GE(largest + redZone, 4096u);
   EXPECT_LT(largest, 4096u + 64);
   // The same value as for the large function alone shows a maximum and not a sum over the three
   // frames.
   EXPECT_EQ(largestFrameOf({4096}), largest);
   EXPECT_LT(largestFrameOf({40, 120}), 4096u);
   // Frames beyond a page are probed inline and still run.
   uint64_t probed = largestFrameOf({3 * 4096 + 8});
   // The array has 12296 bytes, so at least 12168 must be reported once the red zone is taken off.
   EXPECT_GE(probed + redZone, 3u * 4096 + 8);
}

TEST(MCCompilerTest, TheLargestStackSizeOnlyGrowsOverModules) {
   IRCompileLayer layer(createHostTargetMachine(false, -1));
   // Before any module the size is 0, so the later value stems from the compiled functions alone.
   EXPECT_EQ(layer.getLargestStackSize(), 0u);
   auto big = framesModule({4096}, true);
   layer.addModule(*big->module, lookupRuntime);
   uint64_t afterBig = layer.getLargestStackSize();
   auto small = framesModule({40}, true);
   // The second module's functions have other names.
   small->module->getFunction("frame0")->setName("small0");
   layer.addModule(*small->module, lookupRuntime);
   // The second module's frame is far smaller, and its size must not overwrite the maximum kept
   // from the first.
   EXPECT_EQ(layer.getLargestStackSize(), afterBig);
}

}
