// Table-generating user-defined functions called in FROM: the call's arguments bound to the parameters
// as for any call of a user-defined function, and one column per declared result column.
#include "cts/semana/CallArguments.hpp"
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/Parameter.hpp"
#include "cts/algebra/ScriptTableId.hpp"
#include "cts/algebra/operator/UDTableFunction.hpp"
#include "cts/infra/SchemaObjects.hpp"
#include "cts/infra/UDFFunctionCode.hpp"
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
   const bool oneValue = interface.resultType.entries.empty();
   // Only compiled code runs in FROM: a body that is one expression is no operator.
   if (oneValue && (interface.resultType.type.getTag() == TypeTag::Void || !entry->code || !entry->code->getEntryPoint()))
      throwNotSupportedYet(position, "user-defined functions of one value in FROM");
   std::vector<BoundTableArgument> tables;
   std::vector<std::unique_ptr<algebra::Expression>> values =
      bindFunctionArguments(name, analyzeCallArguments(call.child(astql::FunctionCall::args), scope, &input), interface, position, &tables);
   referenceFunctionTables(catalog, *entry);
   // The rows come from the function's compiled code, which a function being compiled does not have yet.
   if (UDFCompilationScope* compiling = UDFCompilationScope::getCurrent(); compiling && compiling->isSelf(&catalog, function))
      throwNotSupportedYet(position, "table-generating functions that call themselves");
   if (!entry->code && entry->codeError) throw RuntimeException(*entry->codeError);

   std::vector<algebra::UDTableFunction::Argument> arguments;
   for (auto& value : values) arguments.push_back({std::move(value), nullptr, {}});
   // A query passed to a table parameter: its rows are materialised for the call.
   for (BoundTableArgument& table : tables) {
      arguments[table.parameter].op = std::move(table.input);
      arguments[table.parameter].columnExprs = std::move(table.columns);
   }
   std::string called = entry->name;
   // A function of one value gives one row per call, its column named after the function; a strict call
   // skipped for a NULL argument answers NULL.
   if (oneValue) {
      const bool skippable = interface.strict && std::ranges::any_of(arguments, [](const auto& argument) {
         return argument.expr && argument.expr->getType().isNullable();
      });
      const Type type = interface.resultType.type.withNullable(interface.resultType.type.isNullable() || skippable);
      auto result = std::make_unique<algebra::UDTableFunction>(std::move(input), &catalog, static_cast<uint32_t>(function), std::string(called),
                                                               std::move(arguments), type, interface.behavior);
      columns.emplace_back(called, result->getIUs()[0].get());
      return result;
   }
   std::vector<algebra::UDTableFunction::ResultColumn> results;
   for (const UDFParameterEntry& column : interface.resultType.entries) results.push_back({column.name, column.type});
   auto result = std::make_unique<algebra::UDTableFunction>(std::move(input), &catalog, static_cast<uint32_t>(function), std::move(called),
                                                            std::move(arguments), results, interface.behavior);
   for (size_t i = 0; i < results.size(); ++i) columns.emplace_back(results[i].name, result->getIUs()[i].get());
   return result;
}

}
