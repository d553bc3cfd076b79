// The LLVM backend against the VM backend on the same units, its holders, dump and footprint,
// and the optimization_level texts.
#include "cts/codegen/backend/LLVMBackend.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRCodegen.hpp"
#include "ir/VMBackend.hpp"
#include "test/cts/codegen/backend/BackendTestSupport.hpp"
#include "test/ir/IRTestSupport.hpp"
#include "test/ir/VMTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <tuple>

namespace norda::codegen::test {
namespace {

using namespace ir;
using ir::test::UnitBuilder;

// The VM's results serve as the reference, so the test compares the two backends for the same
// input instead of listing factorials. The native side runs once as cheap and once as optimized
// code.
TEST(LLVMBackendTest, MachineCodeGivesTheResultsOfTheVM) {
   Factorial sample;
   const std::vector<IRFunction> functions{sample.unit.function};
   VMBackend vm(Backend::nullResolver);
   vm.compile(sample.unit.ir, functions, nullptr);
   for (bool cheap : {true, false}) {
      LLVMBackend llvm(Backend::nullResolver, cheap);
      llvm.compile(sample.unit.ir, functions, nullptr);
      Lambda native = llvm.getFunction(sample.unit.function);
      // The holder leads back to the backend that made the code; callInt64 passes this same holder
      // as the last argument.
      EXPECT_EQ(native.getHolder()->owner, &llvm);
      EXPECT_EQ(native.getHolder()->context, nullptr);
      runOnVMThread([&] {
         // The inputs -3, 0 and 1 take the base branch and give 1, while 5 recurses to 120. 20 is
         // the largest n whose factorial fits in a signed 64-bit integer.
         for (int64_t n : {int64_t{-3}, int64_t{0}, int64_t{1}, int64_t{5}, int64_t{20}})
            EXPECT_EQ(callInt64(native, n), callInt64(vm.getFunction(sample.unit.function), n)) << n << " cheap " << cheap;
      });
      EXPECT_GT(llvm.getMemoryFootprint(), 0u);
      EXPECT_TRUE(llvm.getMaxStackSize().has_value());
   }
}

// The function f has no parameters and returns a reference to g, which at run time is the address
// of a holder. The test follows that address with and without a resolver that knows g.
TEST(LLVMBackendTest, AReferencedFunctionGetsItsHolderFilledAndAResolvedOneIsUsed) {
   UnitBuilder unit({}, true, Type::Ptr);
   IRCodegen& ir = unit.ir;
   IRFunction g = ir.defineFunction("g", Type::Int64, std::vector<ParameterInfo>{{"v", Type::Int64, 1}});
   BlockId gEntry = ir.createBlock("entry", g);
   ir.currentBlock = unit.entry;
   ir.ret(ir.functionRef(g));
   ir.currentBlock = gEntry;
   ir.ret(ir.mul(ir.getArgument(0), ir.constInt64(3)));

   LLVMBackend own(Backend::nullResolver, true);
   // Only f is listed; g is compiled because f refers to it, and 14 * 3 = 42 proves that its
   // holder has working code.
   own.compile(ir, {unit.function}, nullptr);
   using PtrEntry = LambdaHolder* (*)(const LambdaHolder*);
   LambdaHolder* f = own.getFunction(unit.function).getHolder();
   // Without parameters of its own, f takes the holder as its only argument.
   LambdaHolder* returned = reinterpret_cast<PtrEntry>(const_cast<void*>(f->entry.load()))(f);
   EXPECT_EQ(returned, own.getFunction(g).getHolder());
   EXPECT_EQ(callInt64(own.getFunction(g), 14), 42);

   LambdaHolder elsewhere;
   // The resolver answers for g alone and returns an empty Lambda otherwise. The code of f must
   // then yield the address of elsewhere, and g's holder in this backend stays without an entry.
   // The holder elsewhere is never called, so it needs no code.
   LLVMBackend resolved([&](IRFunction function) { return function == g ? Lambda(&elsewhere) : Lambda(); }, true);
   resolved.compile(ir, {unit.function}, nullptr);
   f = resolved.getFunction(unit.function).getHolder();
   EXPECT_EQ(reinterpret_cast<PtrEntry>(const_cast<void*>(f->entry.load()))(f), &elsewhere);
   EXPECT_EQ(resolved.getFunction(g).getHolder()->entry, nullptr);
}

TEST(LLVMBackendTest, NothingIsReportedBeforeTheFirstCompileAndTheDumpIsTheModuleText) {
   Factorial sample;
   LLVMBackend llvm(Backend::nullResolver, true);
   EXPECT_EQ(llvm.getMemoryFootprint(), 0u);
   EXPECT_FALSE(llvm.getMaxStackSize().has_value());
   std::string dump = "previous";
   llvm.compile(sample.unit.ir, {sample.unit.function}, &dump);
   EXPECT_NE(dump.find("define"), std::string::npos) << dump;
   EXPECT_NE(dump.find(sample.unit.ir.function(sample.unit.function).name), std::string::npos);
   // The dump replaces the string's old content rather than being appended to it.
   EXPECT_EQ(dump.find("previous"), std::string::npos);

   // An empty list still replaces the holder table and the code.
   llvm.compile(sample.unit.ir, {}, nullptr);
   // A function that was not compiled still has a holder to ask for; its null entry marks that
   // there is no code.
   EXPECT_EQ(llvm.getFunction(sample.unit.function).getHolder()->entry, nullptr);
}

// The callback throws as soon as it is called. The exception must reach the caller of compile, and
// the holder must keep a null entry so that no half-built code can be called.
TEST(LLVMBackendTest, AProgressCheckThatThrowsAbandonsTheCompilation) {
   Factorial sample;
   LLVMBackend llvm(Backend::nullResolver, false,
                    [] { throw RuntimeException(makeSqlstate("57014"), LocalizedString("test", "canceled")); });
   EXPECT_THROW(llvm.compile(sample.unit.ir, {sample.unit.function}, nullptr), RuntimeException);
   EXPECT_EQ(llvm.getFunction(sample.unit.function).getHolder()->entry, nullptr);
}

// Reading takes a leading number and ignores what follows, so "  -1x" is -1, and a text without
// one is 0. Only "old" has a meaning as a word. The shown texts are therefore not all readable
// back: 3 is shown as "LLVM -O3", which reads as 0.
TEST(LLVMBackendTest, OptimizationLevelTexts) {
   OptimizationLevelSettingInterpreter interpreter;
   const std::tuple<const char*, int> reads[] = {
      {"old", -2}, {"default", 0}, {"LLVM -O3", 0}, {"7", 7}, {"  -1x", -1}, {"+2", 2}, {"", 0}};
   for (auto [text, value] : reads) {
      auto result = interpreter.interpret(text);
      EXPECT_FALSE(result.message) << text;
      EXPECT_EQ(result.value, value) << text;
   }
   const std::tuple<int, const char*> shows[] = {{-2, "old"},      {-1, "default"},  {0, "LLVM -O0"}, {1, "LLVM -O1"},
                                                 {2, "LLVM -O2"}, {3, "LLVM -O3"}, {7, "7"},        {-5, "-5"}};
   for (auto [value, text] : shows) EXPECT_EQ(interpreter.toString(value), text) << value;
   // The JSON form keeps the number where toString gives a name.
   EXPECT_EQ(interpreter.toJSON(-1), "-1");
   EXPECT_EQ(optimizationLevel.toString(), "default");
}

}
}
