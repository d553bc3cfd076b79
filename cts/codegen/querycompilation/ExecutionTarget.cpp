// The execution target base.
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"

#include "cts/codegen/querycompilation/OperatorTranslator.hpp"

namespace norda::codegen {

ExecutionTarget::~ExecutionTarget() = default;

}
