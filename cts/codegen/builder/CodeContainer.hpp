// The code container: one IR module with a process-wide id, its registered entry points and the backend that
// compiled it; and the limits it puts on compiled modules, the stack size of their functions.
#pragma once

#include "infra/util/Setting.hpp"
#include "ir/IRCodegen.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_set>

namespace norda {
struct LambdaHolder;
}

namespace norda::codegen {

class Backend;
class FunctionHelper;

extern Setting<unsigned long long> maxFunctionStackSize; // max_function_stack_size
extern Setting<bool> codeScopes;                         // code_scopes (no code reads it)
extern Setting<bool> logIR;                              // log_ir: "module-ir-dump" at compile
extern Setting<bool> logBackendModule;                   // log_backend_module: "module-generated-code" at compile
extern Setting<bool> irDeadcodeElimination;              // ir_deadcode_elimination: dead code removed before compile

// Refuses a compiled module whose largest stack frame (none when the backend does not know it)
// exceeds max_function_stack_size: norda::RuntimeException 53400.
void checkFunctionStackSize(std::optional<uint64_t> largestStackSize);

class CodeContainer {
   public:
   // A fresh module under the next container id (from 1); it keeps the names of values and blocks only
   // while log_ir is on.
   CodeContainer();
   CodeContainer(const CodeContainer&) = delete;
   CodeContainer& operator=(const CodeContainer&) = delete;
   ~CodeContainer();

   uint64_t getId() const noexcept { return id; }
   // The module; raises after releaseModule.
   ir::IRCodegen& getModule();

   // The innermost open function builder of this module, null when none is open.
   FunctionHelper* getCurrentHelper() const noexcept { return currentHelper; }
   void setCurrentHelper(FunctionHelper* helper) noexcept { currentHelper = helper; }

   // Records the function as an entry point of the compiled module; a second registration changes nothing.
   ir::IRFunction registerFunction(ir::IRFunction function);
   // Compiles the entry points with the backend, which the container keeps: dead code removed first while
   // ir_deadcode_elimination is on, the IR and the backend's code logged while log_ir and log_backend_module
   // are; the stack-size limit applies.
   void compile(std::unique_ptr<Backend> backend);
   // The compiled entry of a registered function: its lambda holder. Raises before compilation.
   LambdaHolder* getFunction(ir::IRFunction function) const;
   // Frees the IR of the compiled module; its entry points stay callable. For code kept as long as a
   // table lives, which the IR of every table would otherwise make tens of kilobytes larger.
   void releaseModule() noexcept;

   private:
   const uint64_t id;
   std::unique_ptr<ir::IRCodegen> module;
   std::unordered_set<ir::IRFunction> entryPoints;
   std::unique_ptr<Backend> backend;
   FunctionHelper* currentHelper = nullptr;
};

}
