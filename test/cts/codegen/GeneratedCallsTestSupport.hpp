// Test support for driving run-time functions through generated code: functions input -> int64 of one unit that
// read their operands from a block the test fills, compiled for the VM and as machine code and called on a VM
// thread.
#pragma once

#include "cts/codegen/CodeGen.hpp"
#include "cts/codegen/backend/LLVMBackend.hpp"
#include "ir/IRCodegen.hpp"
#include "ir/VMBackend.hpp"
#include "rts/runtime/Lambda.hpp"
#include "test/ir/IRTestSupport.hpp"
#include "test/ir/VMBackendTestSupport.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace norda {
class StringAllocator;
class Type;
}

namespace norda::codegen::test {

// The operands of a run-time input of characters and a length, first in the block of a test's inputs.
struct RawText {
   StringAllocator* allocator = nullptr;
   const Type* type = nullptr;
   const char* bytes = nullptr;
   uint64_t length = 0;
};

class GeneratedCalls {
   public:
   using V = values::RawValue;
   // Calls a compiled function with the input block's address.
   using Run = std::function<uint64_t(ir::IRFunction, void* input)>;

   // Defines the next function: body emits its code and gives its result, or IRValue::None for 0.
   ir::IRFunction define(const std::function<ir::IRValue()>& body) {
      ir::IRFunction function = unit.function;
      if (!functions.empty()) {
         const std::vector<ir::ParameterInfo> parameters{{"input", ir::Type::Ptr, 0}};
         function = ir.defineFunction("f" + std::to_string(functions.size()), ir::Type::Int64, parameters);
         ir.currentBlock = ir.createBlock("entry", function);
      }
      const ir::IRValue result = body();
      ir.ret(result == ir::IRValue::None ? ir.constInt64(0) : result);
      functions.push_back(function);
      return function;
   }

   // Within a body: the address offset bytes into the input block, and the value of the kind loaded from there.
   ir::IRValue at(int64_t offset) {
      const ir::IRValue index[] = {ir.constInt64(offset)};
      return ir.gep(ir::Type(ir::Type::Int8), ir.getArgument(0), index);
   }
   V load(int64_t offset, ir::Type::Kind kind) { return {&codegen, ir.load(ir::Type(kind), at(offset), {})}; }
   V value(ir::IRValue value) { return {&codegen, value}; }
   // The call of an input of characters and a length on the RawText at the block's start (its length as int32).
   V rawTextInput(V (*input)(V, V, V, V)) {
      return input(load(0, ir::Type::Ptr), load(8, ir::Type::Ptr), load(16, ir::Type::Ptr),
                   value(ir.trunc(load(24, ir::Type::Int64).value, ir::Type::Int32)));
   }

   // Compiles every function for the VM and as machine code and runs body for each, on a VM thread.
   void forEachBackend(const std::function<void(const Run&)>& body) {
      VMBackend vm{Backend::nullResolver};
      LLVMBackend llvm{Backend::nullResolver, true};
      runOnVMThread([&] {
         for (Backend* backend : {static_cast<Backend*>(&vm), static_cast<Backend*>(&llvm)}) {
            SCOPED_TRACE(backend == &vm ? "VM" : "machine code");
            backend->compile(ir, functions, nullptr);
            body([&](ir::IRFunction function, void* input) { return TypedLambda<uint64_t(void*)>(backend->getFunction(function))(input); });
         }
      });
   }

   ir::test::UnitBuilder unit{{{"input", ir::Type::Ptr, 0}}, true, ir::Type::Int64};
   ir::IRCodegen& ir = unit.ir;
   CodeGen codegen{unit.ir};

   private:
   std::vector<ir::IRFunction> functions;
};

}
