// The stack-size limit of compiled query functions.
#include "cts/codegen/CodeContainer.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda::codegen {

Setting<unsigned long long> maxFunctionStackSize(SettingOptions::Mutable, "max_function_stack_size",
   "Maximum stack size of query functions", 4194304);

void checkFunctionStackSize(std::optional<uint64_t> largestStackSize) {
   unsigned long long limit = maxFunctionStackSize.get();
   if (!largestStackSize || *largestStackSize <= limit) return;
   throw RuntimeException(makeSqlstate("53400"),
                          LocalizedString("cts/codegen/CodeContainer",
                                          "A function in the compiled module exceeded the `max_function_stack_size` limit of {0}. "
                                          "The largest function requires a stack size of {1} bytes.",
                                          limit, *largestStackSize));
}

}
