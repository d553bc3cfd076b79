// The script language of user-defined functions. Its functions may be loaded from a stored
// catalog, but this build has no script compiler: translating a body is refused.
#pragma once

#include "cts/script/AlgebraUDFLanguage.hpp"

namespace norda::script {

class NordaScriptLanguage final : public AlgebraUDFLanguage {
   public:
   // 0A000: bodies of this language cannot be translated in this build.
   std::unique_ptr<Statement> translateBody(Transaction& transaction, const UDFFunctionInterface& interface,
      const std::string& body, std::vector<UDFParameter>& variables, std::string* qualifiedBody,
      SmallSet<RuntimeQualifiedSchemaObjectId, 4>* dependencies) const override;
};

}
