// Calls of user-defined functions: the arguments bound to the parameters, and the call replaced by
// the function's inline expression with every parameter read replaced by its argument.
#include "cts/semana/CallArguments.hpp"
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/conditional/CaseBranches.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/FunctionDescriptor.hpp"
#include "cts/algebra/UDFExpression.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "cts/infra/SchemaObjects.hpp"
#include "cts/infra/UDFCompilationScope.hpp"
#include "cts/infra/UDFFunctionCode.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/CompiledStatementContext.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <set>
#include <vector>

namespace norda {

namespace {

using ExpressionPtr = std::unique_ptr<algebra::Expression>;

// Whether the function, directly or through the functions it calls, calls the function being compiled.
bool callsBackInto(Transaction& transaction, const Schema& catalog, const norda::Function& function, const UDFCompilationScope& compiling) {
   std::set<SchemaObjectId> seen;
   std::vector<SchemaObjectId> pending;
   auto follow = [&](const norda::Function& from) {
      for (const SchemaDependency& dependency : from.dependencies)
         if (dependency.kind == SchemaEntryKind::Function && seen.insert(dependency.id).second) pending.push_back(dependency.id);
   };
   follow(function);
   while (!pending.empty()) {
      const SchemaObjectId id = pending.back();
      pending.pop_back();
      if (compiling.isSelf(&catalog, id)) return true;
      follow(*catalog.getLocked<norda::Function>(transaction, id));
   }
   return false;
}

}

void SemanticAnalysis::Impl::analyzeUserDefinedFunctionCall(ExpressionPtr& result, const sqlparser::Node& invocation, const Schema& catalog,
   SchemaObjectId function, const QualifiedName& name, Scope& scope, std::unique_ptr<algebra::Operator>* input, CollateInfo& collation) {
   // A continuous view's maintenance cannot call a user's code.
   if (scope.continuousView)
      throwAtNode(invocation, makeSqlstate("0A000"), LocalizedString(semanticAnalysisModule, "Continuous views do not support UDFs."));
   checkCallModifiers(invocation, name, CallModifiers{});
   const sqlparser::Node* call = invocation.child(astql::FunctionSpec::call);
   const sqlparser::Node* written = call->child(astql::FunctionCall::args);
   auto entry = catalog.getLocked<norda::Function>(static_cast<Transaction&>(*transaction), function);
   const UDFFunctionInterface& interface = entry->interface;
   // A function that returns rows gives them as a set-returning call of the select list does.
   if (!interface.resultType.entries.empty()) {
      analyzeTableFunctionAsScalar(result, invocation, name, scope, input, collation);
      return;
   }
   // A value's call takes a script's table variable; no query's rows, as a call statement does not.
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, written); iterator.entry; ASTHelper::listNext(iterator)) {
      const sqlparser::Node* argument = ASTHelper::listValue(iterator);
      if (argument && argument->is(astql::NamedArgExpr::kind)) argument = argument->child(astql::NamedArgExpr::value);
      if (argument && argument->is(astql::TableArg::kind) && argument->variant() == astql::TableArg::Query)
         throwAtNode(*argument, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "table-valued parameter not supported here"));
   }
   std::vector<ExpressionPtr> arguments = bindFunctionArguments(name, analyzeCallArguments(written, scope, input), interface, invocation);
   referenceFunctionTables(catalog, *entry);
   // A call of the function being compiled runs the code being generated, never its old body.
   UDFCompilationScope* compiling = UDFCompilationScope::getCurrent();
   const bool callsItself = compiling && compiling->isSelf(&catalog, function);
   if (callsItself) compiling->noteSelfCall();
   // A stored function whose body no longer compiles answers each call with the reason.
   if (!callsItself && !entry->code && entry->codeError) throw RuntimeException(*entry->codeError);
   // Inside a circle of functions calling each other the callee's inline expression is a copy of bodies
   // that the circle is replacing: the call runs the callee's current code instead.
   const bool closesCircle = !callsItself && compiling && callsBackInto(static_cast<Transaction&>(*transaction), catalog, *entry, *compiling);
   const algebra::Expression* inlined = entry->code && !callsItself && !closesCircle ? entry->code->getInlineExpression() : nullptr;
   // A result declared NOT NULL whose expression may be NULL is checked by the compiled code (23502).
   if (inlined && inlined->getType().isNullable() && !interface.resultType.type.isNullable()) inlined = nullptr;
   // Without an inline expression, or with an argument that must be evaluated once, the call runs the
   // function's compiled code; a strict function answers NULL for a NULL argument without running.
   if (!inlined || std::ranges::any_of(arguments, [](const ExpressionPtr& argument) { return argument->isVolatile(); })) {
      if (!callsItself && !entry->getCallEntry()) throwNotSupportedYet(invocation, "calls of user-defined functions without compiled code");
      Type resultType = interface.resultType.type;
      if (interface.strict && std::ranges::any_of(arguments, [](const ExpressionPtr& argument) { return argument->getType().isNullable(); }))
         resultType = resultType.withNullable(true);
      result = std::make_unique<algebra::UDFExpression>(&catalog, function, entry->name, std::move(arguments), resultType, interface.behavior);
      collation = CollateInfo();
      return;
   }

   // A NULL argument of a strict function makes the call NULL without evaluating the body.
   std::vector<ExpressionPtr> tests;
   if (interface.strict)
      for (const ExpressionPtr& argument : arguments)
         if (argument->getType().isNullable())
            tests.push_back(std::make_unique<algebra::UnaryExpression>(argument->clone(), algebra::FunctionDescriptor::isNotNull));
   ExpressionPtr value = instantiateParameterizedExpression(*inlined, std::move(arguments));
   ExpressionPtr allPresent;
   if (tests.size() == 1) allPresent = std::move(tests.front());
   if (tests.size() > 1) {
      CollateInfo none;
      std::vector<CollateInfo> noCollations(tests.size());
      allPresent = makeNaryFunction(std::move(tests), std::move(noCollations), algebra::FunctionDescriptor::andFunction,
         "'and' requires boolean arguments", none);
   }
   if (allPresent) {
      std::vector<algebra::CaseExpression::SearchedCase::Case> cases;
      cases.push_back({std::move(allPresent), std::move(value)});
      value = std::make_unique<algebra::CaseExpression::SearchedCase>(std::move(cases),
         algebra::Const::createNull(interface.resultType.type.withNullable(true)));
   }
   if (!coerceExpression(value, interface.resultType.type, true))
      throwAtNode(invocation, makeSqlstate("42804"), LocalizedString(semanticAnalysisModule, "function {0} does not return its declared type", name.toString()));
   result = std::move(value);
   collation = CollateInfo();
}

}
