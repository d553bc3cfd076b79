// Lets a long ICU regular-expression match end when its transaction is cancelled. ICU's matcher
// backtracks, so a pattern such as (a+)+$ can run for hours; ICU calls the callback installed here every
// few thousand steps, and the callback stops the match once the calling thread's transaction is
// cancelled (a cancel request or statement_timeout).
#pragma once

#include <unicode/uregex.h>

namespace norda {

// Installs the cancellation callback on an expression; done once, when it is compiled.
void allowIcuMatchCancellation(URegularExpression* expression);
// Raises the cancellation error when ICU stopped a match because the transaction was cancelled.
void throwIfIcuMatchCancelled(UErrorCode status);

}
