// The execution target base.
#include "cts/codegen/querycompilation/ExecutionTarget.hpp"

#include "cts/codegen/querycompilation/OperatorTranslator.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda::codegen {

namespace {

[[noreturn]] void throwNoTables(unsigned index) {
   throw RuntimeException(makeSqlstate("XX000"), LocalizedString("norda/cts/codegen/querycompilation/ExecutionTarget",
                                                                 "The plan reads table variable {0}, but it is compiled without variables.", index));
}

}

ExecutionTarget::~ExecutionTarget() = default;

ir::IRValue ExecutionTarget::getTableRows(CompilationContext&, unsigned index) { throwNoTables(index); }

std::vector<Type> ExecutionTarget::getTableColumnTypes(unsigned index) const { throwNoTables(index); }

}
