// Whether a query is compiled with the operators that spool to temporary storage when their memory budget is
// exhausted: the session's use_spooling_operators, or default_use_spooling_operators without a session.
#pragma once

namespace norda {
class Session;
}

namespace norda::codegen {

// The decision for the compiling thread, taken through its current transaction's session.
bool useSpoolingOperators();
// The same for the session; null takes the global default.
bool useSpoolingOperators(const Session* session);
// default_use_spooling_operators alone.
bool defaultUseSpoolingOperators();

}
