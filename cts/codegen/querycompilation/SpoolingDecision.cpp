// The spooling decision of the translation mapping.
#include "cts/codegen/querycompilation/SpoolingDecision.hpp"

#include "rts/runtime/Session.hpp"
#include "rts/runtime/SessionSettings.hpp"

namespace norda::codegen {

bool useSpoolingOperators() { return useSpoolingOperators(Session::tryGetCurrent()); }

bool useSpoolingOperators(const Session* session) { return session ? session->getUseSpoolingOperators() : defaultUseSpoolingOperators(); }

bool defaultUseSpoolingOperators() { return spoolingOperatorsByDefault(); }

}
