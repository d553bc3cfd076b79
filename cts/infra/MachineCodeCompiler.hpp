// The machine-code compiler of generated code: optional verification, the function-pass pipeline of
// an optimisation level, then emission and linking through the compile layer. Declares LLVM types only.
#pragma once

#include "cts/infra/MCCompiler.hpp"
#include "infra/util/Setting.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

namespace llvm {
class LLVMContext;
class Module;
}

namespace norda {

extern Setting<bool> verifyLLVMModule;                                  // verify_llvm_module
extern Setting<bool> jitCodeRegister;                                   // jit_code_register
extern Setting<bool> jitCreateDebugInfo;                                // jit_create_debug_info
extern Setting<bool> logTargetMachine;                                  // log_target_machine
extern Setting<std::chrono::milliseconds> logThresholdFunctionPassRun; // log_threshold_function_pass_run

class MachineCodeCompiler {
   public:
   // Called between the optimisation of two functions; may throw to abandon the compilation.
   using ProgressCheck = std::function<void()>;

   // Cheap compilation optimises as level 0 and selects instructions fast.
   MachineCodeCompiler(bool cheap, int32_t optimizationLevel, ProgressCheck progressCheck = {});
   MachineCodeCompiler(MachineCodeCompiler&&) noexcept;
   MachineCodeCompiler& operator=(MachineCodeCompiler&&) noexcept;
   ~MachineCodeCompiler();

   // A fresh context of its own for one translation, LLVM's native target made usable first.
   static std::unique_ptr<llvm::LLVMContext> createContext();

   // Verifies (verify_llvm_module), optimises, emits, links and finalises the module; symbols the
   // module uses are resolved by lookup first, then among the code compiled before by this
   // compiler, then in the process. A broken module raises an assertion failure (XX000); LLVM's
   // errors are XX000 with their text. A failed compile leaves the compiler usable.
   void compile(std::shared_ptr<llvm::Module> module, const SymbolLookup& lookup);
   // Frees what only compiling needs once no module is to come; the compiled code stays.
   void finishCompiling() noexcept;
   // Only the optimisation pipeline, in place.
   void optimize(llvm::Module& module);

   // The address of a symbol compiled by this compiler; null for a name it never compiled.
   void* getSymbolAddress(std::string_view name) const;
   uint64_t memoryFootprint() const;
   uint64_t maxStackSize() const;

   private:
   struct Impl;
   std::unique_ptr<Impl> impl;
};

}
