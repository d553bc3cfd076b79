// Run-time functions declared through their proxies and called from machine code: the declared
// symbols, kinds and signs are all a caller needs to reach the C++ function under System V.
#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/infra/MCCompiler.hpp"
#include "infra/util/Data128.hpp"
#include "ir/IRCodegen.hpp"
#include "rts/types/RuntimeString.hpp"
#include "test/cts/infra/MCTestSupport.hpp"

#include <gtest/gtest.h>

#include <llvm/Target/TargetMachine.h>

#include <map>
#include <string>
#include <vector>

namespace norda::proxycalltest {

// Declares C++ functions through runtime proxies, compiles machine code that calls them, and
// compares the results with those of the C++ code. The proxies record name, parameter kinds and
// signs in the IR; callDeclared turns these into an LLVM declaration, builds a caller named "test"
// around it, compiles that and runs it. The test does this twice, once finding symbols through a
// map of the IR's own declarations and once with an empty lookup.
enum class Side : bool { Left, Right };

struct Counter {
   int64_t value;
   // Covers a member function that changes its object, with a 16-byte value and a signed 16-bit
   // one as arguments. The products are taken as unsigned words, so a negative factor wraps: 7
   // times -3 is stored as the 64-bit pattern of -21.
   data128_t advance(data128_t step, short factor) {
      value += static_cast<int64_t>(step.low) * factor;
      return {static_cast<uint64_t>(value), step.high * static_cast<uint64_t>(static_cast<int64_t>(factor))};
   }
   // The parameters are chosen to run out of registers. Under System V, side and a to d take five
   // of the six integer registers, v needs two and so goes to the stack whole, and tail still gets
   // the sixth. A caller that splits v or puts tail on the stack passes wrong values.
   static data128_t pick(Side side, int64_t a, int64_t b, int64_t c, int64_t d, data128_t v, signed char tail) {
      return side == Side::Left ? data128_t{v.low + static_cast<uint64_t>(a + b), static_cast<uint64_t>(tail)}
                                : data128_t{v.high + static_cast<uint64_t>(c + d), static_cast<uint64_t>(-tail)};
   }
   static uint32_t measure(RuntimeString text, bool twice) { return text.length() * (twice ? 2 : 1); }
};

}

namespace norda::codegen::proxy {

struct Counter {
   static ir::Type getType() {
      // Static, so both are built once and stay alive; the descriptor comes first because the type
      // is made from it.
      static const ir::ClassDescriptor descriptor{"norda::proxycalltest::Counter", 8, 3, {ir::Type(ir::Type::Int64)}};
      static const ir::Type type = ir::Type::classOf(descriptor);
      return type;
   }
   using C = proxycalltest::Counter;
   NORDA_RUNTIME_FUNCTION_PROXY(Cadvance, &C::advance, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cpick, &C::pick, 0);
   NORDA_RUNTIME_FUNCTION_PROXY(Cmeasure, &C::measure, ir::FunctionFlags::ReadOnly);
};

template <>
struct ProxyClassOf<proxycalltest::Counter> {
   using type = proxy::Counter;
};

}

namespace {

using namespace norda;
using norda::test::GeneratedModule;
using norda::test::Kind;

// The System V kind of a declared parameter or result.
Kind kindOf(uint8_t kind, uint8_t isSigned) {
   // Signs matter for 8, 16 and 32 bits, where a value is narrower than its register and has to be
   // extended; Int64 fills it. A kind without a case of its own is passed as a pointer.
   switch (kind) {
      case codegen::ir::Type::Void: return Kind::Void;
      case codegen::ir::Type::Int1: return Kind::Int1;
      case codegen::ir::Type::Int8: return isSigned ? Kind::SInt8 : Kind::Int8;
      case codegen::ir::Type::Int16: return isSigned ? Kind::SInt16 : Kind::Int16;
      case codegen::ir::Type::Int32: return isSigned ? Kind::SInt32 : Kind::Int32;
      case codegen::ir::Type::Int64: return Kind::Int64;
      case codegen::ir::Type::Float64: return Kind::Float64;
      case codegen::ir::Type::Data128: return Kind::Data128;
      default: return Kind::Ptr;
   }
}

// Compiles "test", which calls the declared function with the arguments and returns its result
// widened to 16 bytes, and runs it.
data128_t callDeclared(const codegen::ir::FunctionInfo& info, const std::function<std::vector<llvm::Value*>(GeneratedModule&, llvm::IRBuilder<>&)>& arguments,
                       const SymbolLookup& lookup) {
   GeneratedModule m;
   llvm::Function* test = m.define("test", llvm::FunctionType::get(m.data128(), false));
   llvm::IRBuilder<> b(&test->getEntryBlock());
   std::vector<Kind> parameters;
   for (const codegen::ir::ParameterInfo& parameter : info.parameters) parameters.push_back(kindOf(parameter.kind, parameter.isSigned));
   Kind result = kindOf(info.resultKind, info.resultSigned);
   llvm::Function* callee = m.declare(info.name, result, parameters);
   llvm::Value* value = m.call(b, callee, result, parameters, arguments(m, b));
   // A 16-byte result is returned as it is. Other results are expected to be integers: they are
   // widened to 64 bits and become the low word, with 0 as the high word, so "test" has one
   // signature for every callee.
   if (result != Kind::Data128) {
      llvm::Value* wide = result == Kind::SInt32 ? b.CreateSExt(value, m.int64()) : b.CreateZExt(value, m.int64());
      llvm::Value* pair = llvm::UndefValue::get(m.data128());
      pair = b.CreateInsertValue(pair, wide, 0);
      value = b.CreateInsertValue(pair, b.getInt64(0), 1);
   }
   b.CreateRet(value);
   IRCompileLayer layer(createHostTargetMachine(false, -1));
   layer.addModule(*m.module, lookup);
   // The call happens while the layer that holds the compiled code is still alive.
   return reinterpret_cast<data128_t (*)()>(layer.findSymbol("test"))();
}

TEST(ProxyMachineCodeTest, DeclaredFunctionsAreReachedByTheirSymbolFromTheProgramAndFromTheIRsOwnMap) {
   codegen::ir::IRCodegen ir(false);
   codegen::CodeGen codegen(ir);
   using P = codegen::proxy::Counter;
   // All three are declared before the references below are taken, so no reference has to survive
   // a further declaration.
   codegen::ir::IRFunction advanceId = P::Cadvance::object().declare(codegen);
   codegen::ir::IRFunction pickId = P::Cpick::object().declare(codegen);
   codegen::ir::IRFunction measureId = P::Cmeasure::object().declare(codegen);
   const codegen::ir::FunctionInfo& advance = ir.function(advanceId);
   const codegen::ir::FunctionInfo& pick = ir.function(pickId);
   const codegen::ir::FunctionInfo& measure = ir.function(measureId);
   // The lookup an LLVM backend makes of the program's declarations.
   std::map<std::string, const void*, std::less<>> declared;
   for (const codegen::ir::FunctionInfo& info : ir.functions) declared[info.name] = info.nativeAddress;
   SymbolLookup ownMap = [&](std::string_view name) -> void* {
      // The map's std::less<> lets it be searched with a string_view without building a string.
      auto found = declared.find(name);
      return found == declared.end() ? nullptr : const_cast<void*>(found->second);
   };

   for (const SymbolLookup& lookup : {ownMap, SymbolLookup()}) {
      // Made anew for each lookup because advance changes it: 100 + 5 * -3 gives 85 in both
      // rounds.
      proxycalltest::Counter counter{100};
      data128_t advanced = callDeclared(advance, [&](GeneratedModule& m, llvm::IRBuilder<>& b) {
         // The object's address is built into the code as a constant, which works because the code
         // runs in this process while counter exists.
         llvm::Value* object = b.CreateIntToPtr(b.getInt64(reinterpret_cast<uint64_t>(&counter)), m.typeOf(Kind::Ptr));
         return std::vector<llvm::Value*>{object, m.data128(b, 5, 7), b.getInt16(static_cast<uint16_t>(-3))};
      }, lookup);
      EXPECT_EQ(counter.value, 85);
      EXPECT_EQ(advanced, (data128_t{85, static_cast<uint64_t>(-21)}));

      data128_t picked = callDeclared(pick, [](GeneratedModule& m, llvm::IRBuilder<>& b) {
         return std::vector<llvm::Value*>{b.getInt1(true), b.getInt64(1), b.getInt64(2), b.getInt64(3), b.getInt64(4), m.data128(b, 50, 60),
                                          b.getInt8(static_cast<uint8_t>(-9))};
      }, lookup);
      // The expected value comes from a direct C++ call: Right adds 3 and 4 to the high word 60,
      // giving 67, and negates -9 to 9.
      EXPECT_EQ(picked, proxycalltest::Counter::pick(proxycalltest::Side::Right, 1, 2, 3, 4, {50, 60}, -9));

      RuntimeString text("abcdefghijk", 11);
      data128_t measured = callDeclared(measure, [&](GeneratedModule& m, llvm::IRBuilder<>& b) {
         // The string travels as its two raw words. Its 11 characters are counted twice, which
         // gives 22.
         return std::vector<llvm::Value*>{m.data128(b, text.words[0], text.words[1]), b.getInt1(true)};
      }, lookup);
      EXPECT_EQ(measured.low, 22u);
   }
}

}
