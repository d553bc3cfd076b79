// The compiled form of a SQL function.
#include "cts/script/PrecompiledUDFFunctionCode.hpp"

#include "cts/algebra/Expression.hpp"

namespace norda {

PrecompiledUDFFunctionCode::PrecompiledUDFFunctionCode() = default;

PrecompiledUDFFunctionCode::~PrecompiledUDFFunctionCode() = default;

void PrecompiledUDFFunctionCode::setInlineExpression(std::unique_ptr<algebra::Expression> expression) {
   inlineExpression = std::move(expression);
}

}
