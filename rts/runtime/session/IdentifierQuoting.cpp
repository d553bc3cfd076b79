// The installed identifier quoter.
#include "rts/runtime/session/IdentifierQuoting.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <atomic>

namespace norda {

namespace {
// Forwards identifier quoting to one process-wide function pointer; quoting before one is
// installed throws XX000.
std::atomic<IdentifierQuoter> installedQuoter{nullptr};
}

void installIdentifierQuoter(IdentifierQuoter quoter) noexcept {
   installedQuoter.store(quoter);
}

std::string quoteIdentifierIfNeeded(std::string_view text) {
   // One load serves both the null test and the call, so a concurrent install cannot come between
   // them.
   IdentifierQuoter quoter = installedQuoter.load();
   if (!quoter)
      throw RuntimeException(makeSqlstate("XX000"),
         LocalizedString("norda/rts/runtime/Session", "no identifier quoting is installed"));
   return quoter(text);
}

}
