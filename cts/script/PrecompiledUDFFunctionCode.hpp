// The compiled form of a user-defined function: the generated code of a SQL or script function, or
// the loaded library of a C function, whose entry point calls run; and, for a body that returns one
// expression, that expression, by which a call may be replaced at the call site.
#pragma once

#include "cts/infra/UDFFunctionCode.hpp"
#include "infra/osdep/SharedLibrary.hpp"
#include "rts/runtime/query/Lambda.hpp"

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
   // Makes entry, an exported function of the library, the entry point; the library stays loaded as
   // long as this code object lives.
   void setLibrary(SharedLibrary loaded, const void* entry) noexcept;

   private:
   // Destroyed in reverse order: the inline expression, then the library, then the generated code.
   std::unique_ptr<codegen::script::CompiledScriptFunction> code;
   SharedLibrary library;
   // Generated code calls every entry point through a holder; a native one has no backend.
   LambdaHolder nativeEntry;
   std::unique_ptr<algebra::Expression> inlineExpression;
   bool writesTables = false;
};

}
