// The errors of sequences, raised as SQL errors of the running statement.
#include "rts/runtime/datetime/SequenceErrors.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda {

// The three functions here share SQLSTATE 22008, so only the message text tells a client which
// error it got. Each must leave by exception, because the header declares them [[noreturn]] and
// callers may have no code after the call.
void SequenceErrors::throwInvalidInterval() {
   throw RuntimeException(makeSqlstate("22008"), LocalizedString("norda/rts/runtime/DateTimeRuntime", "invalid interval"));
}

void SequenceErrors::throwInconclusiveIntervalDirection() {
   throw RuntimeException(makeSqlstate("22008"), LocalizedString("norda/rts/runtime/DateTimeRuntime", "inconclusive interval direction"));
}

void SequenceErrors::throwTimestampOutOfRange() {
   throw RuntimeException(makeSqlstate("22008"), LocalizedString("norda/rts/runtime/DateTimeRuntime", "timestamp out of range"));
}

}
