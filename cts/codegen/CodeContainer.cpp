// The code container's module and compilation, and the stack-size limit of compiled query functions.
#include "cts/codegen/CodeContainer.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/Lambda.hpp"

#include <algorithm>
#include <atomic>

namespace norda::codegen {

namespace {

// Owns the module of a piece of generated code and, after compilation, the backend that holds the
// machine code. Callers fill the module, register the functions they want to call, compile, and
// then fetch those functions by handle. The module can be released once compiled, because fetching
// a function goes through the backend.
constexpr const char* modulePath = "cts/codegen/CodeContainer";

// Relaxed order is enough, as the counter only has to hand out distinct numbers and orders no
// other memory.
uint64_t drawContainerId() {
   static std::atomic<uint64_t> next{1};
   return next.fetch_add(1, std::memory_order_relaxed);
}

}

Setting<unsigned long long> maxFunctionStackSize(SettingOptions::Mutable, "max_function_stack_size",
   "Maximum stack size of query functions", 4194304);

// An unknown stack size passes, and so does one equal to the limit: with the default of 4194304
// bytes (4 MiB), 4194305 is the first to fail.
void checkFunctionStackSize(std::optional<uint64_t> largestStackSize) {
   // The setting can change at run time; reading it once keeps the check and the message on the
   // same number.
   unsigned long long limit = maxFunctionStackSize.get();
   if (!largestStackSize || *largestStackSize <= limit) return;
   throw RuntimeException(makeSqlstate("53400"),
                          LocalizedString(modulePath,
                                          "A function in the compiled module exceeded the `max_function_stack_size` limit of {0}. "
                                          "The largest function requires a stack size of {1} bytes.",
                                          limit, *largestStackSize));
}

CodeContainer::CodeContainer() : id(drawContainerId()), module(std::make_unique<ir::IRCodegen>(true)) {}

CodeContainer::~CodeContainer() = default;

ir::IRCodegen& CodeContainer::getModule() {
   if (!module)
      throw RuntimeException(makeSqlstate("XX000"),
                             LocalizedString(modulePath, "The module of the code container {0} was released after its compilation.", id));
   return *module;
}

// Registering a function again changes nothing, so the backend gets each entry point once, in the
// order of first registration.
ir::IRFunction CodeContainer::registerFunction(ir::IRFunction function) {
   if (std::find(entryPoints.begin(), entryPoints.end(), function) == entryPoints.end()) entryPoints.push_back(function);
   return function;
}

void CodeContainer::compile(std::unique_ptr<Backend> compiler) {
   compiler->compile(getModule(), entryPoints, nullptr);
   // Checked before the backend is stored, so a module over the limit throws without replacing the
   // backend the container had.
   checkFunctionStackSize(compiler->getMaxStackSize());
   backend = std::move(compiler);
}

LambdaHolder* CodeContainer::getFunction(ir::IRFunction function) const {
   if (!backend || std::find(entryPoints.begin(), entryPoints.end(), function) == entryPoints.end())
      throw RuntimeException(makeSqlstate("XX000"),
                             LocalizedString(modulePath, "The function {0} of the code container {1} is not compiled.",
                                             static_cast<uint32_t>(function), id));
   return backend->getFunction(function).getHolder();
}

// From here on getModule throws, and so does compile, which goes through it.
void CodeContainer::releaseModule() noexcept { module.reset(); }

}
