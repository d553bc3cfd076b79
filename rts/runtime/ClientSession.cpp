// A client session's request counter.
#include "rts/runtime/ClientSession.hpp"

namespace norda {

// Request ids count up per session from 1, and until the first beginRequest the log context
// carries LogContext::none.
ClientSession::ClientSession(GlobalInfrastructure& infrastructure, uint64_t sessionId)
   : infrastructure(infrastructure), sessionId(sessionId), logContext(sessionId, logging::LogContext::none, {}) {}

void ClientSession::beginRequest() {
   logContext.requestId = ++requestCounter;
}

}
