// The error of compile-time evaluation of a value that exists only at run time.
#pragma once

#include "infra/util/RuntimeException.hpp"

namespace norda {

[[noreturn]] inline void raiseCannotEvaluate() {
   throw RuntimeException(makeSqlstate("XX000"), LocalizedString("norda/rts/runtime/RuntimeFunctions", "Norda was unable to evaluate an `IUBinding`."));
}

}
