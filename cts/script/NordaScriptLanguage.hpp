// The script language of user-defined functions: a body of statements over variables, parsed by the
// script parser and analysed into the statement tree.
#pragma once

#include "cts/script/AlgebraUDFLanguage.hpp"

namespace norda::script {

class NordaScriptLanguage final : public AlgebraUDFLanguage {
   public:
   // The body's block; 42601 for syntax errors and the analysis's rules, 42P13 from checkBehavior, 0A000
   // for table variables and parameters, embedded SQL, yield and procedure calls, which are not
   // analysed yet.
   std::unique_ptr<Statement> translateBody(Transaction& transaction, const UDFFunctionInterface& interface,
      const std::string& body, std::vector<UDFParameter>& variables, std::string* qualifiedBody,
      SmallSet<RuntimeQualifiedSchemaObjectId, 4>* dependencies) const override;
};

}
