// The compiled form of a user-defined function.
#include "cts/script/PrecompiledUDFFunctionCode.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/script/FunctionTranslator.hpp"

namespace norda {

PrecompiledUDFFunctionCode::PrecompiledUDFFunctionCode() = default;

PrecompiledUDFFunctionCode::~PrecompiledUDFFunctionCode() = default;

LambdaHolder* PrecompiledUDFFunctionCode::getEntryPoint() const noexcept {
   if (code) return code->getEntryPoint();
   return library.loaded() ? const_cast<LambdaHolder*>(&nativeEntry) : nullptr;
}

void PrecompiledUDFFunctionCode::setInlineExpression(std::unique_ptr<algebra::Expression> expression) {
   inlineExpression = std::move(expression);
}

void PrecompiledUDFFunctionCode::setCode(std::unique_ptr<codegen::script::CompiledScriptFunction> compiled) { code = std::move(compiled); }

void PrecompiledUDFFunctionCode::setLibrary(SharedLibrary loaded, const void* entry) noexcept {
   library = std::move(loaded);
   nativeEntry.entry.exchange(entry, std::memory_order_acq_rel);
}

}
