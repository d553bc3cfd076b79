// The C language of user-defined functions, bound to native code. Its functions are never loaded
// from a stored catalog, and this build cannot bind them: compiling one is refused.
#pragma once

#include "cts/infra/UDFLanguage.hpp"

namespace norda {

class CUDFLanguage final : public UDFLanguage {
   public:
   // 0A000: functions of this language cannot be compiled in this build.
   std::unique_ptr<UDFFunctionCode> compile(Transaction& transaction, const UDFFunctionInterface& interface,
      const std::vector<std::string>& body) const override;
   bool isSafe() const override { return false; }
};

}
