// The script language of user-defined functions, without its compiler.
#include "cts/script/NordaScriptLanguage.hpp"

#include "cts/script/Statement.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda::script {

std::unique_ptr<Statement> NordaScriptLanguage::translateBody(Transaction&, const UDFFunctionInterface&, const std::string&,
   std::vector<UDFParameter>&, std::string*, SmallSet<RuntimeQualifiedSchemaObjectId, 4>*) const {
   throw RuntimeException(makeSqlstate("0A000"),
      LocalizedString("norda/cts/script/NordaScriptLanguage",
         "functions in language 'nordascript' cannot be compiled in this build: it has no script compiler"));
}

}
