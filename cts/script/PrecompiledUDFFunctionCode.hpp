// The compiled form of a SQL or script function: its generated code, whose entry point calls run,
// and, for a body that returns one expression, that expression, by which a call may be replaced at
// the call site.
#pragma once

#include "cts/infra/UDFFunctionCode.hpp"

#include <memory>

namespace norda::codegen::script {
class CompiledScriptFunction;
}

namespace norda {

class PrecompiledUDFFunctionCode final : public UDFFunctionCode {
   public:
   PrecompiledUDFFunctionCode();
   ~PrecompiledUDFFunctionCode() override;

   const algebra::Expression* getInlineExpression() const noexcept override { return inlineExpression.get(); }
   LambdaHolder* getEntryPoint() const noexcept override;
   bool mayWriteTables() const noexcept override { return writesTables; }
   void setMayWriteTables(bool writes) noexcept { writesTables = writes; }
   // Replaces the inline expression, destroying the one held before; null for none.
   void setInlineExpression(std::unique_ptr<algebra::Expression> expression);
   // Replaces the generated code.
   void setCode(std::unique_ptr<codegen::script::CompiledScriptFunction> compiled);

   private:
   std::unique_ptr<algebra::Expression> inlineExpression;
   std::unique_ptr<codegen::script::CompiledScriptFunction> code;
   bool writesTables = false;
};

}
