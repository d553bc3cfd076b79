// Function calls: the callee found by name in the catalog, the modifiers a call may carry, its
// positional arguments, and the dispatch to the analysis of the callee's class.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/infra/SchemaSearchPath.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/SyntheticNode.hpp"
#include "cts/infra/CatalogPrivileges.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"
#include "ir/BuiltinFunctionNames.hpp"
#include "rts/transaction/Transaction.hpp"

#include <utility>
#include <vector>

namespace norda {

// Looks the callee up by name, checks the execute privilege once for all kinds of callee, and then
// hands the call to the analysis for its kind and category. The branches are tried in order and
// each one returns, so a call reaches the end only if none of them claims it. A name that is no
// visible function may still be a type, which analyzeTypeNameCall decides before any privilege is
// looked at.
void SemanticAnalysis::Impl::analyzeFunctionCall(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& invocation, Scope& scope,
   std::unique_ptr<algebra::Operator>* input, CollateInfo& collation) {
   const sqlparser::Node* call = invocation.child(astql::FunctionSpec::call);
   if (!call || !call->is(astql::FunctionCall::kind)) ASTHelper::throwInvalidAST();
   QualifiedName name = ASTHelper::getFunctionName(call->child(astql::FunctionCall::name));
   SchemaLookupResult callee = lookupSchemaObject(name, NameClass::Function);
   if (!callee.found()) {
      analyzeTypeNameCall(result, invocation, name, scope, input, collation);
      return;
   }
   // The object for the privilege test wants a schema that is not const, hence the cast; the id
   // and kind come from the entry found.
   CatalogObject object{const_cast<Schema*>(static_cast<const Schema*>(callee.ns.catalog)), static_cast<SchemaObjectId>(callee.entry.id),
      callee.entry.kind};
   if (!hasPrivileges(static_cast<Transaction&>(*transaction), object, ExecutePrivilege))
      throwAtNode(invocation, makeSqlstate("42501"), LocalizedString(semanticAnalysisModule, "permission denied to execute {0}", name.toString()));
   if (callee.entry.kind == SchemaEntryKind::BuiltinFunction) {
      // For a builtin, the entry id is a code from which both the category and the number within
      // it are read; for user-defined callees it is the object's id in its schema.
      uint32_t code = static_cast<uint32_t>(callee.entry.id);
      BuiltinFunctionCategory category = builtinFunctionCategory(code);
      // Window functions go this way with or without OVER, aggregates only with it. This branch
      // must stay ahead of the aggregate one, which handles the calls without OVER.
      if (category == BuiltinFunctionCategory::Window ||
         (category == BuiltinFunctionCategory::Aggregate && invocation.child(astql::FunctionSpec::over))) {
         analyzeWindowFunctionCall(result, invocation, code, name, scope, input, collation);
         return;
      }
   }
   if (callee.entry.kind == SchemaEntryKind::BuiltinFunction && !invocation.child(astql::FunctionSpec::over) &&
      builtinFunctionCategory(static_cast<uint32_t>(callee.entry.id)) == BuiltinFunctionCategory::Aggregate) {
      // The number, not the whole code, is passed on, since the category is already settled by the
      // branch.
      analyzeAggregateCall(result, invocation, builtinFunctionNumber(static_cast<uint32_t>(callee.entry.id)), name, aggregateLevel(invocation, scope.groupingScope()), input,
         collation);
      return;
   }
   if (callee.entry.kind == SchemaEntryKind::BuiltinFunction &&
      builtinFunctionCategory(static_cast<uint32_t>(callee.entry.id)) == BuiltinFunctionCategory::OrderedSetAggregate) {
      analyzeOrderedSetAggregateCall(result, invocation, builtinFunctionNumber(static_cast<uint32_t>(callee.entry.id)), name, aggregateLevel(invocation, scope.groupingScope()),
         collation);
      return;
   }
   if (callee.entry.kind == SchemaEntryKind::UserDefinedAggregate) {
      const Schema& catalog = *static_cast<const Schema*>(callee.ns.catalog);
      const auto aggregate = static_cast<SchemaObjectId>(callee.entry.id);
      // The same choice as for builtin aggregates: OVER makes it a window call. The schema goes
      // along as an extra argument, which the builtin call above leaves out, because the id has
      // meaning only within its schema.
      if (invocation.child(astql::FunctionSpec::over))
         analyzeWindowFunctionCall(result, invocation, aggregate, name, scope, input, collation, &catalog);
      else
         analyzeUserDefinedAggregateCall(result, invocation, catalog, aggregate, name, aggregateLevel(invocation, scope.groupingScope()), collation);
      return;
   }
   if (callee.entry.kind == SchemaEntryKind::Function) {
      const Schema& catalog = *static_cast<const Schema*>(callee.ns.catalog);
      analyzeUserDefinedFunctionCall(result, invocation, catalog, static_cast<SchemaObjectId>(callee.entry.id), name, scope, input, collation);
      return;
   }
   if (callee.entry.kind == SchemaEntryKind::BuiltinFunction &&
      builtinFunctionCategory(static_cast<uint32_t>(callee.entry.id)) == BuiltinFunctionCategory::Scalar) {
      // Runs before the arguments are analysed, so a modifier that does not belong is reported
      // ahead of any error inside them.
      checkCallModifiers(invocation, name, CallModifiers{});
      std::vector<CollateInfo> collations;
      std::vector<std::unique_ptr<algebra::Expression>> arguments = analyzeArguments(call->child(astql::FunctionCall::args), scope, input, collations);
      // Points at those arguments that were written as plain string literals, as the analysed
      // expression alone is not asked for that. For f(a, 'x') it holds just arguments[1].
      std::vector<const algebra::Expression*> quoted;
      ASTHelper::ListIterator iterator;
      size_t position = 0;
      // The second walk over the list can index arguments by position because analyzeArguments
      // yields exactly one expression per entry or raises.
      for (ASTHelper::listBegin(iterator, call->child(astql::FunctionCall::args)); iterator.entry; ASTHelper::listNext(iterator), ++position)
         if (isPlainStringLiteral(*ASTHelper::listValue(iterator))) quoted.push_back(arguments[position].get());
      // The call's own literals, the enclosing call's again afterwards, also when the analysis raises.
      struct Restore {
         // Refers to the member itself, so the destructor puts the saved list back on every way
         // out. As restore is declared after arguments, it runs before those expressions are
         // destroyed, and the member does not keep pointers to them.
         std::vector<const algebra::Expression*>& held;
         std::vector<const algebra::Expression*> saved;
         ~Restore() { held = std::move(saved); }
      } restore{quotedLiteralArguments, std::exchange(quotedLiteralArguments, std::move(quoted))};
      // The arguments, their collations and the literals in quotedLiteralArguments describe the
      // same call here, so the swap above has to be in force before this runs.
      analyzeBuiltinFunction(result, static_cast<uint32_t>(callee.entry.id), arguments, collations, name, collation);
      return;
   }
   if (callee.entry.kind == SchemaEntryKind::BuiltinFunction &&
      builtinFunctionCategory(static_cast<uint32_t>(callee.entry.id)) == BuiltinFunctionCategory::Table) {
      analyzeTableFunctionAsScalar(result, invocation, name, scope, input, collation);
      return;
   }
   throwNotSupportedYet(invocation, "calls of this function");
}

// Tries the call as a cast and raises "function does not exist" if it does not fit, since a
// function call is what was written. It needs exactly one positional argument and a visible type
// of that name. It then builds the nodes that the cast syntax would have produced and leaves the
// work to analyzeCast, so both spellings follow the same rules.
void SemanticAnalysis::Impl::analyzeTypeNameCall(std::unique_ptr<algebra::Expression>& result, const sqlparser::Node& invocation,
   const QualifiedName& name, Scope& scope, std::unique_ptr<algebra::Operator>* input, CollateInfo& collation) {
   const sqlparser::Node* call = invocation.child(astql::FunctionSpec::call);
   // Raises and does not return, so the code after each use may rely on the condition tested
   // there.
   auto missing = [&]() {
      throwAtNode(invocation, makeSqlstate("42883"), LocalizedString(semanticAnalysisModule, "function {0} does not exist", name.toString()));
   };
   const sqlparser::Node* arguments = call->child(astql::FunctionCall::args);
   ASTHelper::ListIterator iterator;
   ASTHelper::listBegin(iterator, arguments);
   if (!iterator.entry) missing();
   const sqlparser::Node* argument = ASTHelper::listValue(iterator);
   ASTHelper::listNext(iterator);
   // The iterator has already moved past the first argument, so an entry here means a second one.
   if (iterator.entry || !argument || argument->is(astql::NamedArgExpr::kind) || argument->is(astql::TableArg::kind)) missing();
   // int4(x) and the like, where no function of that name is visible, are the cast x::int4.
   if (!lookupSchemaObject(name, NameClass::Type).found()) missing();
   const sqlparser::Node* nameList = call->child(astql::FunctionCall::name);
   // Takes the name and modifier straight from the call's function name. The children are given by
   // position and must follow the field order of the Type node.
   SyntheticNode<astql::Type::fieldCount> generic(astql::Type::kind, astql::Type::Generic,
      {nameList->child(astql::FunctionName::name), nullptr, nullptr, nameList->child(astql::FunctionName::modifier), nullptr});
   // Synthetic nodes have no source text of their own. They borrow the range of the written name,
   // and the cast below that of the whole call, so that positions lead back to the query.
   generic.node.begin = nameList->begin;
   generic.node.end = nameList->end;
   // Written as value::name would be: the same wrapper, so that a bare numeric keeps the value's scale.
   SyntheticNode<astql::Type::fieldCount> typeName(astql::Type::kind, astql::Type::Normal, {&generic.node, nullptr, nullptr, nullptr, nullptr});
   typeName.node.begin = nameList->begin;
   typeName.node.end = nameList->end;
   // The synthetic nodes are locals that point at one another, so they must all stay in place
   // until analyzeCast has returned.
   SyntheticNode<astql::Cast::fieldCount> cast(astql::Cast::kind, astql::Cast::Trap,
      {const_cast<sqlparser::Node*>(argument), &typeName.node});
   cast.node.begin = invocation.begin;
   cast.node.end = invocation.end;
   analyzeCast(result, cast.node, scope, input, collation);
}

// Raises for the first modifier present that the caller has not permitted, and does nothing for
// those that are absent. The order of the tests decides which message appears when several are
// wrong. VARIADIC and FILTER have no switch in permitted and are refused for every caller.
void SemanticAnalysis::Impl::checkCallModifiers(const sqlparser::Node& invocation, const QualifiedName& name, const CallModifiers& permitted) {
   const sqlparser::Node* call = invocation.child(astql::FunctionSpec::call);
   auto refuse = [&](const sqlparser::Node* at, const char* message) {
      // A null node means the modifier was not written, which lets the lines below pass the child
      // on without testing it.
      if (at) throwAtNode(*at, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, message, name.toString()));
   };
   if (!permitted.order) refuse(call->child(astql::FunctionCall::order), "ORDER BY is not allowed in call to {0}");
   refuse(call->child(astql::FunctionCall::variadicarg), "VARIADIC invalid in call to {0}");
   if (!permitted.distinct) refuse(call->child(astql::FunctionCall::distinct), "DISTINCT invalid in call to {0}");
   if (!permitted.fromFirstLast) refuse(call->child(astql::FunctionCall::fromLast), "FROM FIRST/LAST invalid in call to {0}");
   if (!permitted.nullTreatment) refuse(invocation.child(astql::FunctionSpec::nullTreatment), "IGNORE/RESPECT NULLS invalid in call to {0}");
   if (!permitted.withinGroup) refuse(invocation.child(astql::FunctionSpec::group), "invalid aggregate clause in call to {0}");
   if (!permitted.over) refuse(invocation.child(astql::FunctionSpec::over), "invalid aggregate clause in call to {0}");
   refuse(invocation.child(astql::FunctionSpec::filter), "invalid aggregate clause in call to {0}");
}

// Analyses positional arguments from left to right and keeps result and collations parallel, so
// that index i means the same argument in both. Collations are appended to what the caller passes
// in, so the vector has to be empty for the indexes to agree.
std::vector<std::unique_ptr<algebra::Expression>> SemanticAnalysis::Impl::analyzeArguments(const sqlparser::Node* arguments, Scope& scope,
   std::unique_ptr<algebra::Operator>* input, std::vector<CollateInfo>& collations) {
   std::vector<std::unique_ptr<algebra::Expression>> result;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, arguments); iterator.entry; ASTHelper::listNext(iterator)) {
      const sqlparser::Node* argument = ASTHelper::listValue(iterator);
      if (!argument) ASTHelper::throwInvalidAST();
      if (argument->is(astql::NamedArgExpr::kind))
         throwAtNode(*argument, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "named arguments not supported here"));
      if (argument->is(astql::TableArg::kind))
         throwAtNode(*argument, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "table-valued parameter not supported here"));
      // A fresh one for each argument, so that the collation of one does not carry over into the
      // next.
      CollateInfo collation;
      // The slot is created first and filled in place through result.back(). Calls nested in the
      // argument collect into vectors of their own, so the reference stays valid meanwhile.
      result.emplace_back();
      analyzeExpression(result.back(), *argument, scope, input, Type(), collation);
      collations.push_back(std::move(collation));
   }
   return result;
}

}
