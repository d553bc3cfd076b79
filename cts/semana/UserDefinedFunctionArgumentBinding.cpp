// The arguments of a call of a user-defined function bound to its parameters: positional ones by
// position, named ones by the parameter's name, the rest from the defaults, each value converted to
// its parameter's type and each table checked against the parameter's columns.
#include "cts/semana/CallArguments.hpp"
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/Operator.hpp"
#include "cts/infra/SchemaObjects.hpp"
#include "cts/infra/UDFFunctionInterface.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <algorithm>

namespace norda {

namespace {

// For failures with no parse-tree node to point at; the SQLSTATE is the same as for those that
// have one.
[[noreturn]] void failWithoutPosition(LocalizedString&& message) { throw RuntimeException(makeSqlstate("42601"), std::move(message)); }

}

// Returns one slot per parameter, in parameter order. For f(a, b default 2, c) called as f(1, c =>
// 3), the loop takes 1 by position, finds nothing for b and uses its default, then finds c by
// name: 1, 2, 3. A table parameter given as a query leaves its slot null and is handed over
// through tables instead, so a caller that passes tables must expect null slots.
std::vector<std::unique_ptr<algebra::Expression>> SemanticAnalysis::Impl::bindFunctionArguments(const QualifiedName& name, CallArguments arguments,
   const UDFFunctionInterface& interface, const sqlparser::Node& invocation, std::vector<BoundTableArgument>* tables) {
   const std::string function = name.toString();
   // Both paths throw, so the code after a call of fail may rely on the condition it tested.
   auto fail = [&](const sqlparser::Node* at, LocalizedString&& message) {
      if (!at) failWithoutPosition(std::move(message));
      throwAtNode(*at, makeSqlstate("42601"), std::move(message));
   };
   const size_t count = interface.arguments.size();
   // The index count is the first surplus argument: with 2 parameters and 3 positional arguments
   // the error points at the third.
   if (arguments.positional.size() > count)
      fail(arguments.positional[count].source, LocalizedString(semanticAnalysisModule, "too many arguments in execution of {0}", function));
   std::vector<std::unique_ptr<algebra::Expression>> bound(count);
   for (size_t i = 0; i < count; ++i) {
      const UDFParameter& parameter = interface.arguments[i];
      CallArgument candidate;
      bool given = false;
      // Positional arguments fill the parameters from the first on, so parameter i takes argument
      // i and the later ones are left to names and defaults.
      if (i < arguments.positional.size()) {
         candidate = std::move(arguments.positional[i]);
         given = true;
      }
      // A named argument binds only to a parameter of that name; one without a name takes none.
      auto named = parameter.name.empty() ? arguments.named.end()
                                          : std::ranges::find_if(arguments.named, [&](const auto& entry) { return entry.first == parameter.name; });
      // The end iterator stands both for a parameter without a name and for a name that the call
      // does not mention.
      if (named != arguments.named.end()) {
         if (given)
            fail(named->second.source, LocalizedString(semanticAnalysisModule,
               "conflict between positional argument {0} and named argument '{1}' in call to function {2}", uint64_t{i}, parameter.name, function));
         candidate = std::move(named->second);
         given = true;
         // Taken entries are removed, so whatever is left after the loop matched no parameter. Of
         // a name given twice the first entry is used here and the second one is left over, to be
         // refused at the end.
         arguments.named.erase(named);
      }
      // A parameter with entries is a table. It has no fallback to a default: an argument must be
      // given.
      if (!parameter.entries.empty()) {
         if (!given) failWithoutPosition(LocalizedString(semanticAnalysisModule, "wrong number of arguments in call to {0}", function));
         if (!candidate.table) fail(candidate.source, LocalizedString(semanticAnalysisModule, "expected table argument in call to {0}", function));
         // The equal counts are what allow the loops below to index the argument's columns by the
         // parameter's entries.
         if (candidate.columns.size() != parameter.entries.size())
            fail(candidate.source, LocalizedString(semanticAnalysisModule, "schema mismatch on table argument in call to {0}", function));
         // A query's rows are copied, each column converted to the parameter's column as a value would be.
         if (candidate.tableInput) {
            // A null tables means that the caller has no place for a query's rows.
            if (!tables) fail(candidate.source, LocalizedString(semanticAnalysisModule, "table-valued parameter not supported here"));
            BoundTableArgument table;
            table.parameter = i;
            table.input = std::move(candidate.tableInput);
            for (size_t j = 0; j < parameter.entries.size(); ++j) {
               std::unique_ptr<algebra::Expression> column = std::make_unique<algebra::IURef>(candidate.tableIUs[j]);
               const Type& declared = parameter.entries[j].type;
               // The target type is made nullable when the source column is, as for scalar
               // arguments below: a nullable column given for a NOT NULL one keeps its
               // nullability.
               if (!coerceExpression(column, declared.withNullable(declared.isNullable() || column->getType().isNullable()), true))
                  fail(candidate.source, LocalizedString(semanticAnalysisModule, "type mismatch on table argument in call to {0}", function));
               table.columns.push_back(std::move(column));
            }
            tables->push_back(std::move(table));
            // The slot in bound stays null; the parameter index in the table entry tells the
            // caller where the rows belong.
            continue;
         }
         // The table is passed whole, as the variable: its columns must be the parameter's as they stand.
         for (size_t j = 0; j < parameter.entries.size(); ++j) {
            if (candidate.columns[j].first != parameter.entries[j].name)
               fail(candidate.source, LocalizedString(semanticAnalysisModule, "name mismatch on table argument in call to {0}", function));
            // Nothing is converted here, so a differing type is refused even where a query's
            // column of that type could be coerced.
            if (candidate.columns[j].second != parameter.entries[j].type)
               fail(candidate.source, LocalizedString(semanticAnalysisModule, "type mismatch on table argument in call to {0}", function));
         }
         bound[i] = std::move(candidate.expression);
         continue;
      }
      if (given && candidate.table) fail(candidate.source, LocalizedString(semanticAnalysisModule, "expected scalar argument in call to {0}", function));
      const sqlparser::Node* at = candidate.source;
      if (given) {
         bound[i] = std::move(candidate.expression);
      } else {
         // An empty text means that the parameter has no default. The error points at the argument
         // list, since there is no argument to point at.
         if (parameter.defaultValue.empty())
            fail(arguments.list, LocalizedString(semanticAnalysisModule, "wrong number of arguments in execution of {0}", function));
         // The default was stored with qualified names; its failure names the parameter, as the call does not show it.
         try {
            analyzeStoredExpression(bound[i], parameter.defaultValue, parameter.type, invocation);
         } catch (const RuntimeException& error) {
            // The SQLSTATE of the failure is kept and its message is embedded in the new one.
            throw RuntimeException(error.state, LocalizedString(semanticAnalysisModule,
               "invalid expression in default value for function argument `{0}`: {1}", parameter.name, error.message));
         }
      }
      // A NOT NULL parameter does not make its argument non-null: the value keeps its nullability.
      const Type wanted = parameter.type.withNullable(parameter.type.isNullable() || bound[i]->getType().isNullable());
      // The slot is filled by now, from the call or from the default, as the table cases have left
      // the loop body. The message shows both types as nullable, so that it names the types that
      // differ and not their nullability.
      if (!coerceExpression(bound[i], wanted, true))
         fail(at, LocalizedString(semanticAnalysisModule, "incorrect type in UDF function call: expected {0}, got {1}",
            formatType(parameter.type.withNullable(true)), formatType(bound[i]->getType().withNullable(true))));
   }
   // Only the first of the names left over is reported.
   if (!arguments.named.empty())
      fail(arguments.named.front().second.source, LocalizedString(semanticAnalysisModule,
         "superfluous named parameter '{0}' in call to function {1}", arguments.named.front().first, function));
   return bound;
}

// Notes the tables the function itself depends on as referenced by the calling statement. Its
// dependencies on other functions are passed over, not followed. The table's data is added as an
// indirect dependency only if the function has code that may write tables and a statement context
// exists; without code, writes is false.
void SemanticAnalysis::Impl::referenceFunctionTables(const Schema& catalog, const norda::Function& entry) {
   const bool writes = entry.code && entry.code->mayWriteTables();
   for (const SchemaDependency& dependency : entry.dependencies) {
      if (dependency.kind != SchemaEntryKind::Table) continue;
      referencedObjects.insert({&catalog, dependency.id, SchemaEntryKind::Table});
      if (writes && statementContext) statementContext->indirectDependencies.insert({&catalog, dependency.id, SchemaEntryKind::TableData});
   }
}

}
