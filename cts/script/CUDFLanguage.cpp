// The C language of user-defined functions, without the binding of native code.
#include "cts/script/CUDFLanguage.hpp"

#include "cts/infra/UDFFunctionCode.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda {

std::unique_ptr<UDFFunctionCode> CUDFLanguage::compile(Transaction&, const UDFFunctionInterface&,
   const std::vector<std::string>&) const {
   throw RuntimeException(makeSqlstate("0A000"),
      LocalizedString("norda/cts/script/CUDFLanguage",
         "functions in language 'norda_c' cannot be compiled in this build: it cannot bind native code"));
}

}
