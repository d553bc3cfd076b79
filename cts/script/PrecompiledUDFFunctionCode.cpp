// The compiled form of a SQL or script function.
#include "cts/script/PrecompiledUDFFunctionCode.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/script/FunctionTranslator.hpp"

namespace norda {

PrecompiledUDFFunctionCode::PrecompiledUDFFunctionCode() = default;

PrecompiledUDFFunctionCode::~PrecompiledUDFFunctionCode() = default;

LambdaHolder* PrecompiledUDFFunctionCode::getEntryPoint() const noexcept { return code ? code->getEntryPoint() : nullptr; }

void PrecompiledUDFFunctionCode::setInlineExpression(std::unique_ptr<algebra::Expression> expression) {
   inlineExpression = std::move(expression);
}

void PrecompiledUDFFunctionCode::setCode(std::unique_ptr<codegen::script::CompiledScriptFunction> compiled) { code = std::move(compiled); }

}
