// The script language of user-defined functions. Its functions may be loaded from a stored
// catalog, but this build has no script compiler: compiling one is refused.
#pragma once

#include "cts/infra/UDFLanguage.hpp"

namespace norda::script {

class NordaScriptLanguage final : public UDFLanguage {
   public:
   // 0A000: functions of this language cannot be compiled in this build.
   std::unique_ptr<UDFFunctionCode> compile(Transaction& transaction, const UDFFunctionInterface& interface,
      const std::vector<std::string>& body) const override;
   bool allowsLoading() const override { return true; }
};

}
