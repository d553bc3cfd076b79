// The execution target base.
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"

#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda::codegen {

ExecutionTarget::~ExecutionTarget() = default;

TemporaryTables& ExecutionTarget::getTemporaryTables() {
   throw RuntimeException(makeSqlstate("XX000"), LocalizedString("norda/cts/codegen/querycompilation/ExecutionTarget",
                                                                 "The plan reads a table variable, but it is compiled without variables."));
}

}
