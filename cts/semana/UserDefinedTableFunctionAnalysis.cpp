// Table-generating user-defined functions called in FROM: the call's arguments bound to the parameters
// as for any call of a user-defined function, and one column per declared result column.
#include "cts/semana/CallArguments.hpp"
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/Parameter.hpp"
#include "cts/algebra/ScriptTableId.hpp"
#include "cts/algebra/UDTableFunction.hpp"
#include "cts/infra/SchemaObjects.hpp"
#include "cts/infra/UDFCompilationScope.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>

namespace norda {

std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::analyzeUserDefinedTableFunction(const sqlparser::Node& call,
   const sqlparser::Node& position, const Schema& catalog, SchemaObjectId function, const QualifiedName& name, Scope& scope,
   std::unique_ptr<algebra::Operator> input, std::vector<std::pair<std::string, const algebra::IU*>>& columns) {
   auto entry = catalog.getLocked<norda::Function>(static_cast<Transaction&>(*transaction), function);
   const UDFFunctionInterface& interface = entry->interface;
   if (interface.resultType.entries.empty()) throwNotSupportedYet(position, "user-defined functions of one value in FROM");
   std::vector<std::unique_ptr<algebra::Expression>> values =
      bindFunctionArguments(name, analyzeCallArguments(call.child(astql::FunctionCall::args), scope, &input), interface, position);
   referenceFunctionTables(catalog, *entry);
   // The rows come from the function's compiled code, which a function being compiled does not have yet.
   if (UDFCompilationScope* compiling = UDFCompilationScope::getCurrent(); compiling && compiling->isSelf(&catalog, function))
      throwNotSupportedYet(position, "table-generating functions that call themselves");
   if (!entry->code && entry->codeError) throw RuntimeException(*entry->codeError);

   std::vector<algebra::UDTableFunction::Argument> arguments;
   for (auto& value : values) arguments.push_back({std::move(value), nullptr, {}});
   std::vector<algebra::UDTableFunction::ResultColumn> results;
   for (const UDFParameterEntry& column : interface.resultType.entries) results.push_back({column.name, column.type});
   std::string called = entry->name;
   auto result = std::make_unique<algebra::UDTableFunction>(std::move(input), &catalog, static_cast<uint32_t>(function), std::move(called),
                                                            std::move(arguments), results, interface.behavior);
   for (size_t i = 0; i < results.size(); ++i) columns.emplace_back(results[i].name, result->getIUs()[i].get());
   return result;
}

}
