// The SQL language of user-defined functions: a body is one `SELECT <expression>;`, analysed with
// the function's parameters by name and by position and converted to the return type.
#pragma once

#include "cts/infra/UDFLanguage.hpp"
#include "infra/util/Setting.hpp"

namespace norda::algebra {
class Expression;
}

namespace norda::script {

// inline_udf_expressions: compiled functions keep their expression for inlining at call sites.
extern Setting<bool> inlineUdfExpressions;

class SqlUDFLanguage final : public UDFLanguage {
   public:
   // One body line; an other count is an internal error (XX000). The errors of translateBody pass through.
   std::unique_ptr<UDFFunctionCode> compile(Transaction& transaction, const UDFFunctionInterface& interface,
      const std::vector<std::string>& body) const override;
   bool allowsLoading() const override { return true; }

   // The body's expression analysed, optimised and converted to exactly the return type, in the
   // transaction made the calling thread's current one for the call. 0A000 for a table-valued
   // function, a set-valued parameter, a body of another form and a function without a value; 42P13
   // for $n beyond the parameters; 42601 for an expression that does not convert to the return type
   // and for syntax errors.
   static std::unique_ptr<algebra::Expression> translateBody(Transaction& transaction,
      const UDFFunctionInterface& interface, const std::string& body);
};

}
