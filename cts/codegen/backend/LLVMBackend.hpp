// The backend that translates a unit into one LLVM module, compiles it to machine code and hands
// out one lambda holder per function; also the optimization_level setting of machine code.
#pragma once

#include "infra/util/Setting.hpp"
#include "infra/util/SettingInterpreter.hpp"
#include "rts/runtime/query/Lambda.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace norda::codegen {

// Display texts "LLVM -O0" to "LLVM -O3", "old" (-2) and "default" (-1); "old" reads as -2 and
// any other text the way atoi reads it, so every text is accepted.
class OptimizationLevelSettingInterpreter final : public SettingInterpreter<int> {
   public:
   SettingInterpretationResult<int> interpret(const char* text) const override;
   std::string toString(const int& value) const override;
};

extern Setting<int> optimizationLevel; // optimization_level

class LLVMBackend final : public Backend {
   public:
   // Called while the module is optimised; may throw to abandon the compilation.
   using ProgressCheck = std::function<void()>;

   // Cheap compilation favours compile time over code quality.
   LLVMBackend(FunctionResolver resolver, bool cheap, ProgressCheck progressCheck = {});
   ~LLVMBackend() override;
   LLVMBackend(const LLVMBackend&) = delete;
   LLVMBackend& operator=(const LLVMBackend&) = delete;

   // Translates and compiles the listed functions, their callees and referenced functions. The
   // holder table is replaced first, so lambdas of an earlier compile must not be used again; on
   // failure the new holders stay zero. dump receives the module before optimisation.
   void compile(const ir::IRContainer& container, const std::vector<ir::IRFunction>& functions,
                std::string* dump) override;
   // The holder of a function of the latest compile; a function without code has a null entry.
   Lambda getFunction(ir::IRFunction function) override;
   uint64_t getMemoryFootprint() const override;
   std::optional<uint64_t> getMaxStackSize() const override;

   private:
   struct Impl;
   std::unique_ptr<Impl> impl;
};

}
