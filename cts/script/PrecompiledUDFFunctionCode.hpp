// The compiled form a SQL function keeps: the analysed expression its body returns, by which a
// call may be replaced at the call site. This build has no script function compiler, so the
// object carries no entry point and no machine code of its own.
#pragma once

#include "cts/infra/UDFFunctionCode.hpp"

#include <memory>

namespace norda {

class PrecompiledUDFFunctionCode final : public UDFFunctionCode {
   public:
   PrecompiledUDFFunctionCode();
   ~PrecompiledUDFFunctionCode() override;

   const algebra::Expression* getInlineExpression() const noexcept override { return inlineExpression.get(); }
   // Replaces the inline expression, destroying the one held before; null for none.
   void setInlineExpression(std::unique_ptr<algebra::Expression> expression);

   private:
   std::unique_ptr<algebra::Expression> inlineExpression;
};

}
