// Injected failures of the PostgreSQL state store, so the retry paths can be tested against a running server.
#pragma once

#include "infra/util/Setting.hpp"

#include <string>

namespace norda::distributed {

// Failures of the connection procedure and the operations of the cluster state directory.
extern Setting<std::string> postgresCsdSpuriousException;   // postgres_csd_spurious_exception
// Failures of the client wrapper: at connect, send ("exec") and result ("result").
extern Setting<std::string> libpqSpuriousException;         // libpq_spurious_exception

// Counts the times the point named tag is reached under the setting's text "[<tag>:count]+"
// and throws norda::LibpqException (kind 0) when it is the count-th time for one of its
// entries. A new text of the setting starts every count again. A text that is not of that
// form throws norda::RuntimeException 22023.
void reachFaultPoint(const Setting<std::string>& setting, const char* tag);

}
