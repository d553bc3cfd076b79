// Compilation of queries: semantic analysis, optimization, and the statement that delivers the result.
#pragma once

#include "rts/types/Type.hpp"

#include <memory>
#include <vector>

namespace norda {

struct CompilationOptions;
class CompiledQueryStatement;
struct CompiledStatementContext;
class Statement;
class TransactionBase;
namespace sqlparser {
struct Node;
}
namespace algebra {
class ExecutionTarget;
}
namespace codegen {
class ExecutionTarget;
}

// The statement of a query or data modification; null for every other statement. A result that
// is not one row of constants needs generated code, which this server cannot make yet: 0A000.
// The parameters are typed as declared.
std::unique_ptr<Statement> compileQueryStatement(TransactionBase* transaction, const sqlparser::Node& statement,
   CompilationOptions& options, std::vector<Type> parameterTypes);

// Generated code for an optimized plan that delivers to target, as a statement of the context's
// kind that latches the catalog entries the context records, stamped as the transaction sees
// their catalogs.
std::unique_ptr<CompiledQueryStatement> compilePlanToStatement(TransactionBase* transaction,
   const algebra::ExecutionTarget& plan, std::unique_ptr<codegen::ExecutionTarget> target,
   const CompiledStatementContext& context);

}
