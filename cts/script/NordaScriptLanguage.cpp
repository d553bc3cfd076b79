// The script language of user-defined functions, without its compiler.
#include "cts/script/NordaScriptLanguage.hpp"

#include "cts/infra/UDFFunctionCode.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda::script {

std::unique_ptr<UDFFunctionCode> NordaScriptLanguage::compile(Transaction&, const UDFFunctionInterface&,
   const std::vector<std::string>&) const {
   throw RuntimeException(makeSqlstate("0A000"),
      LocalizedString("norda/cts/script/NordaScriptLanguage",
         "functions in language 'nordascript' cannot be compiled in this build: it has no script compiler"));
}

}
