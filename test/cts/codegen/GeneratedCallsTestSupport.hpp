// Test support for driving run-time functions through generated code: functions input -> int64 of one unit that
// read their operands from a block the test fills, compiled for the VM and as machine code and called on a VM
// thread.
#pragma once

#include "cts/codegen/builder/CodeGen.hpp"
#include "cts/codegen/builder/RuntimeFunctionProxy.hpp"
#include "cts/codegen/backend/LLVMBackend.hpp"
#include "ir/IRCodegen.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/VMBackend.hpp"
#include "rts/runtime/query/Lambda.hpp"
#include "rts/types/RuntimeString.hpp"
#include "test/ir/IRTestSupport.hpp"
#include "test/ir/VMBackendTestSupport.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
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

// The run-time string over a text's bytes (a literal's, or a named string's), which must outlive it.
inline RuntimeString viewOf(std::string_view bytes) { return RuntimeString::view(bytes.data(), static_cast<uint32_t>(bytes.size())); }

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

   // The next function calls Proxy, the proxy of the static run-time function given: argument i read from the
   // 16-byte slot i of the input block (a boolean as one byte), the result written to the slot after them.
   template <class Proxy, class R, class... A>
   ir::IRFunction defineCallOf(R (*)(A...)) {
      return define([&] {
         const std::array<uint8_t, sizeof...(A)> kinds{proxy::detail::kindOf<A>()...};
         std::array<V, sizeof...(A)> arguments;
         for (size_t i = 0; i < sizeof...(A); ++i) {
            const int64_t slot = static_cast<int64_t>(16 * i);
            arguments[i] = kinds[i] == ir::Type::Int1 ? value(ir.trunc(load(slot, ir::Type::Int8).value, ir::Type::Int1))
                                                      : load(slot, static_cast<ir::Type::Kind>(kinds[i]));
         }
         V result;
         if constexpr (sizeof...(A) == 0)
            result = Proxy::call(codegen);
         else
            result = std::apply([](auto... a) { return Proxy::call(a...); }, arguments);
         if constexpr (!std::is_void_v<R>) {
            constexpr uint8_t kind = proxy::detail::kindOf<R>();
            const ir::IRValue stored = kind == ir::Type::Int1 ? ir.zext(result.value, ir::Type::Int8) : result.value;
            ir.store(ir::Type(kind == ir::Type::Int1 ? ir::Type::Int8 : static_cast<ir::Type::Kind>(kind)), at(static_cast<int64_t>(16 * sizeof...(A))), stored, {});
         }
         return ir::IRValue::None;
      });
   }

   // Runs a function of defineCallOf with the arguments (a reference as the address of its object) and gives its result.
   template <class R, class... A>
   static R callThrough(const Run& run, ir::IRFunction function, R (*)(A...), std::type_identity_t<A>... arguments) {
      alignas(16) std::array<std::array<std::byte, 16>, sizeof...(A) + 1> slots{};
      size_t i = 0;
      (storeArgument<A>(slots[i++].data(), arguments), ...);
      run(function, slots.data());
      if constexpr (!std::is_void_v<R>) {
         R result{};
         std::memcpy(&result, slots[sizeof...(A)].data(), sizeof(R));
         return result;
      }
   }

   // The function called through a function of defineCallOf answers as called directly: the same result (a string's
   // bytes, wherever they lie; other results' bytes), or the same error (state and message) raised.
   template <class R, class... A>
   static void expectCallsAgree(const Run& run, ir::IRFunction generated, R (*function)(A...), std::type_identity_t<A>... arguments) {
      const auto outcome = [](const auto& call) -> std::pair<std::string, std::string> {
         try {
            if constexpr (std::is_void_v<R>) {
               call();
               return {};
            } else {
               const R result = call();
               if constexpr (std::is_same_v<R, RuntimeString>)
                  return {{}, result.isNullMarker() ? std::string("the null marker") : "'" + std::string(result.data(), result.length()) + "'"};
               else
                  return {{}, std::string(reinterpret_cast<const char*>(&result), sizeof(R))};
            }
         } catch (const RuntimeException& error) {
            return {toString(error.state) + ": " + error.message.original(), {}};
         }
      };
      const auto direct = outcome([&] { return function(arguments...); });
      const auto viaCode = outcome([&] { return callThrough(run, generated, function, arguments...); });
      EXPECT_EQ(viaCode.first, direct.first);
      EXPECT_TRUE(viaCode.second == direct.second) << "the generated call gave " << viaCode.second << ", the direct one " << direct.second;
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
   template <class A>
   static void storeArgument(std::byte* slot, std::type_identity_t<A> argument) {
      if constexpr (std::is_reference_v<A>) {
         const void* address = &argument;
         std::memcpy(slot, &address, sizeof address);
      } else {
         static_assert(std::is_trivially_copyable_v<A> && sizeof(A) <= 16);
         std::memcpy(slot, &argument, sizeof(A));
      }
   }

   std::vector<ir::IRFunction> functions;
};

// Proxies of static run-time functions, each called from generated code with rows of arguments and compared with
// its function called directly: add them all, compile with forEachBackend, and run them in its body.
class ProxiedCallChecks {
   public:
   explicit ProxiedCallChecks(GeneratedCalls& calls) : calls(calls) {}

   // Proxy must be bound to the function.
   template <class Proxy, class R, class... A>
   void add(R (*function)(A...), std::vector<std::tuple<std::type_identity_t<A>...>> rows) {
      EXPECT_EQ(Proxy::binding().address, reinterpret_cast<const void*>(function)) << Proxy::functionName;
      const ir::IRFunction generated = calls.defineCallOf<Proxy>(function);
      checks.push_back([=](const GeneratedCalls::Run& run) {
         SCOPED_TRACE(Proxy::functionName);
         for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE("row " + std::to_string(i));
            // By reference: a row may hold an object that cannot be copied, and a reference must reach the function itself.
            std::apply([&](auto&... arguments) { GeneratedCalls::expectCallsAgree(run, generated, function, arguments...); }, rows[i]);
         }
      });
   }

   void run(const GeneratedCalls::Run& call) const {
      for (const auto& check : checks) check(call);
   }

   private:
   GeneratedCalls& calls;
   std::vector<std::function<void(const GeneratedCalls::Run&)>> checks;
};

}
