// The SQL language of user-defined functions: a body is one `SELECT <expression>;`, analysed with
// the function's parameters by name and by position and converted to the return type.
#pragma once

#include "cts/script/AlgebraUDFLanguage.hpp"
#include "infra/util/Setting.hpp"

namespace norda::script {

// inline_udf_expressions: compiled functions keep their expression for inlining at call sites.
extern Setting<bool> inlineUdfExpressions;

class SqlUDFLanguage final : public AlgebraUDFLanguage {
   public:
   // A Return of the body's expression analysed, optimised and converted to exactly the return type,
   // in the transaction made the calling thread's current one for the call. 0A000 for a table-valued
   // function, a set-valued parameter, a body of another form and a function without a value; 42P13
   // for $n beyond the parameters and for a body the function's volatility does not allow; 42601 for
   // an expression that does not convert to the return type and for syntax errors.
   std::unique_ptr<Statement> translateBody(Transaction& transaction, const UDFFunctionInterface& interface,
      const std::string& body, std::vector<UDFParameter>& variables, std::string* qualifiedBody,
      SmallSet<RuntimeQualifiedSchemaObjectId, 4>* dependencies) const override;
};

}
