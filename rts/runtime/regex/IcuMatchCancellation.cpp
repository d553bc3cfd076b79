// The callback is told nothing about the query: it reads the transaction that the worker (or the
// compiling thread, when a constant is folded) runs for, which is the one a cancellation marks.
#include "rts/runtime/regex/IcuMatchCancellation.hpp"

#include "infra/parallel/Transaction.hpp"
#include "infra/util/RuntimeException.hpp"

namespace norda {

namespace {

UBool U_CALLCONV continueUnlessCancelled(const void*, int32_t) {
   TransactionBase* transaction = TransactionBase::getCurrentTransaction();
   return !(transaction && transaction->isCanceled());
}

}

void allowIcuMatchCancellation(URegularExpression* expression) {
   UErrorCode status = U_ZERO_ERROR;
   uregex_setMatchCallback(expression, continueUnlessCancelled, nullptr, &status);
}

void throwIfIcuMatchCancelled(UErrorCode status) {
   if (status == U_REGEX_STOPPED_BY_CALLER) RuntimeException::throwCanceled();
}

}
