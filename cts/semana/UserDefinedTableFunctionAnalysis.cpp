// Table-generating user-defined functions called in FROM: the call's arguments fitted to the parameters
// as for any call of a user-defined function, and one column per declared result column. Also the
// arguments of calls with table parameters, in FROM and in expressions alike.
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

std::vector<std::unique_ptr<algebra::Expression>> SemanticAnalysis::Impl::analyzeTableParameterArguments(const sqlparser::Node* arguments,
   const UDFFunctionInterface& interface, const QualifiedName& name, Scope& scope, std::unique_ptr<algebra::Operator>* input) {
   std::vector<std::unique_ptr<algebra::Expression>> values;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, arguments); iterator.entry; ASTHelper::listNext(iterator)) {
      const sqlparser::Node* argument = ASTHelper::listValue(iterator);
      if (!argument) ASTHelper::throwInvalidAST();
      const size_t index = values.size();
      const bool tableParameter = index < interface.arguments.size() && !interface.arguments[index].entries.empty();
      if (!argument->is(astql::TableArg::kind)) {
         if (tableParameter)
            throwAtNode(*argument, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "table argument required in call of {0}", name.toString()));
         CollateInfo collation;
         values.emplace_back();
         analyzeExpression(values.back(), *argument, scope, input, Type(), collation);
         continue;
      }
      if (argument->variant() == astql::TableArg::Query) throwNotSupportedYet(*argument, "table arguments of queries");
      const QualifiedName table = ASTHelper::getQualifiedName(argument->child(astql::TableArg::body), ASTHelper::NameKind::Qualified);
      const std::optional<SemanticAnalysis::LocalTable> local = findLocalTable(table);
      if (!local) throwNotSupportedYet(*argument, "table arguments other than a script's table variables");
      if (!tableParameter)
         throwAtNode(*argument, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "function {0} does not exist", name.toString()));
      const std::vector<UDFParameterEntry>& expected = interface.arguments[index].entries;
      const bool same = local->columns.size() == expected.size() &&
         std::ranges::equal(local->columns, expected, [](const auto& column, const UDFParameterEntry& entry) {
            return column.first == entry.name && column.second == entry.type;
         });
      if (!same)
         throwAtNode(*argument, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "table argument schema mismatch in call of {0}", name.toString()));
      values.push_back(std::make_unique<algebra::Parameter::ExplicitParameter>(algebra::scriptTableVariable(local->id), Type(TypeTag::Void, false)));
   }
   return values;
}

std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::analyzeUserDefinedTableFunction(const sqlparser::Node& call,
   const sqlparser::Node& position, const Schema& catalog, SchemaObjectId function, const QualifiedName& name, Scope& scope,
   std::unique_ptr<algebra::Operator> input, std::vector<std::pair<std::string, const algebra::IU*>>& columns) {
   auto entry = catalog.getLocked<norda::Function>(static_cast<Transaction&>(*transaction), function);
   const UDFFunctionInterface& interface = entry->interface;
   if (interface.resultType.entries.empty()) throwNotSupportedYet(position, "user-defined functions of one value in FROM");
   std::vector<CollateInfo> collations;
   std::vector<std::unique_ptr<algebra::Expression>> values;
   if (std::ranges::none_of(interface.arguments, [](const UDFParameter& parameter) { return !parameter.entries.empty(); }))
      values = analyzeArguments(call.child(astql::FunctionCall::args), scope, &input, collations);
   else
      values = analyzeTableParameterArguments(call.child(astql::FunctionCall::args), interface, name, scope, &input);
   fitUserDefinedFunctionArguments(values, catalog, *entry, position, name);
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
