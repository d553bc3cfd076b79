// Test support for generated functions: calling a compiled function of a code container, VM code with its
// arguments packed, on a thread with a worker's stack.
#pragma once

#include "cts/codegen/builder/CodeContainer.hpp"
#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/FunctionHelper.hpp"
#include "cts/codegen/backend/LLVMBackend.hpp"
#include "ir/VMBackend.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "test/ir/VMBackendTestSupport.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

namespace norda::codegen::test {

// VM code is run from its packed arguments, machine code called through its entry.
template <class R, class... Arguments>
R runGenerated(const GeneratedFunction& function, Arguments... arguments) {
   Lambda lambda(function.resolve());
   if (!dynamic_cast<VMBackend*>(&lambda.getBackend())) {
      TypedLambda<R(Arguments...)> typed(lambda);
      if constexpr (std::is_void_v<R>) {
         runOnVMThread([&] { typed(arguments...); });
      } else {
         R result{};
         runOnVMThread([&] { result = typed(arguments...); });
         return result;
      }
   } else {
      std::vector<uint8_t> packed = packArguments(arguments...);
      alignas(16) uint8_t result[16] = {};
      runOnVMThread([&] { runVMLambda(lambda, result, packed.data()); });
      return slotValue<R>(result);
   }
}

// A function generated into two containers, compiled by the VM and as machine code, run on a VM thread.
class Generated {
   public:
   template <class Emit>
   Generated(ir::Type result, std::vector<ir::Type> parameterTypes, Emit&& emit) {
      std::vector<std::string> names;
      for (size_t i = 0; i < parameterTypes.size(); ++i) names.push_back("p" + std::to_string(i));
      for (CodeContainer& container : containers) {
         CodeGen codegen(container);
         std::vector<values::RawValue> arguments(parameterTypes.size());
         std::vector<FunctionArgument> parameters;
         for (size_t i = 0; i < parameterTypes.size(); ++i) parameters.push_back({parameterTypes[i], names[i], &arguments[i]});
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
      runOnVMThread([&] { result = TypedLambda<R(Arguments...)>(Lambda(containers[backend].getFunction(ids[backend])))(arguments...); });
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

}
