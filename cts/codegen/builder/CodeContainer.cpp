// The code container's module and compilation, and the stack-size limit of compiled query functions.
#include "cts/codegen/builder/CodeContainer.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/IRVerifier.hpp"
#include "rts/runtime/query/Lambda.hpp"

#include <atomic>
#include <sstream>
#include <string>
#include <vector>

namespace norda::codegen {

namespace {

constexpr const char* modulePath = "cts/codegen/CodeContainer";

uint64_t drawContainerId() {
   static std::atomic<uint64_t> next{1};
   return next.fetch_add(1, std::memory_order_relaxed);
}

}

Setting<unsigned long long> maxFunctionStackSize(SettingOptions::Mutable, "max_function_stack_size",
   "Maximum stack size of query functions", 4194304);
Setting<bool> codeScopes(SettingOptions(0), "code_scopes", "Show code scopes?", false);
Setting<bool> logIR(SettingOptions::Mutable, "log_ir", "Log generated IR code?", false);
Setting<bool> logBackendModule(SettingOptions::Mutable, "log_backend_module", "Log the compiled module?", false);
Setting<bool> irDeadcodeElimination(SettingOptions::Mutable, "ir_deadcode_elimination", "Eliminate dead code in IR?", true);

void checkFunctionStackSize(std::optional<uint64_t> largestStackSize) {
   unsigned long long limit = maxFunctionStackSize.get();
   if (!largestStackSize || *largestStackSize <= limit) return;
   throw RuntimeException(makeSqlstate("53400"),
                          LocalizedString(modulePath,
                                          "A function in the compiled module exceeded the `max_function_stack_size` limit of {0}. "
                                          "The largest function requires a stack size of {1} bytes.",
                                          limit, *largestStackSize));
}

CodeContainer::CodeContainer() : id(drawContainerId()), module(std::make_unique<ir::IRCodegen>(logIR.get())) {}

CodeContainer::~CodeContainer() = default;

ir::IRCodegen& CodeContainer::getModule() {
   if (!module)
      throw RuntimeException(makeSqlstate("XX000"),
                             LocalizedString(modulePath, "The module of the code container {0} was released after its compilation.", id));
   return *module;
}

ir::IRFunction CodeContainer::registerFunction(ir::IRFunction function) {
   entryPoints.insert(function);
   return function;
}

void CodeContainer::compile(std::unique_ptr<Backend> compiler) {
   ir::IRCodegen& unit = getModule();
   ir::verifyWhenAsserting(unit, "generation");
   if (irDeadcodeElimination.get()) {
      unit.eliminateDeadCode();
      ir::verifyWhenAsserting(unit, "dead-code elimination");
   }
   if (logIR.get()) {
      logging::Log log(logging::Level::info, "module-ir-dump");
      if (log.active) {
         std::ostringstream printed;
         unit.print(printed);
         log.writer().objectEntry("module");
         log.writer().stringValue(printed.str());
      }
   }
   const bool dumped = logBackendModule.get();
   std::string dump;
   compiler->compile(unit, std::vector<ir::IRFunction>(entryPoints.begin(), entryPoints.end()), dumped ? &dump : nullptr);
   if (dumped) {
      logging::Log log(logging::Level::trace, "module-generated-code");
      if (log.active) {
         log.writer().objectEntry("code");
         log.writer().stringValue(dump);
      }
   }
   checkFunctionStackSize(compiler->getMaxStackSize());
   backend = std::move(compiler);
}

LambdaHolder* CodeContainer::getFunction(ir::IRFunction function) const {
   if (!backend || !entryPoints.count(function))
      throw RuntimeException(makeSqlstate("XX000"),
                             LocalizedString(modulePath, "The function {0} of the code container {1} is not compiled.",
                                             static_cast<uint32_t>(function), id));
   return backend->getFunction(function).getHolder();
}

void CodeContainer::releaseModule() noexcept { module.reset(); }

}
