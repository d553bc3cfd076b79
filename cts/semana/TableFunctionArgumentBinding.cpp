// The arguments of a call of a table function the engine implements itself, bound to its declared parameters by
// position or by name and analysed as far as each parameter's kind allows: tables, lambdas, descriptors, values.
#include "cts/semana/SemanticAnalysisImpl.hpp"
#include "cts/semana/TableFunctionArguments.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/Operator.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/Scope.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"

#include <cstring>

namespace norda {

// Walks a call's argument list once, choosing a parameter slot for each argument and filling the
// members of BoundArgument that the parameter's kind uses, then checks that the slots left over
// belong to optional parameters. The result is indexed like the declared parameters, not like the
// written arguments. Tables are analysed in a child scope, scalars in the caller's scope, and
// lambdas are handed back as parse tree nodes. The special members of BoundArgument and
// LambdaColumnBinding are defined here because their unique_ptr members point to types the header
// only forward declares.
BoundArgument::BoundArgument() = default;
BoundArgument::BoundArgument(BoundArgument&&) noexcept = default;
BoundArgument& BoundArgument::operator=(BoundArgument&&) noexcept = default;
BoundArgument::~BoundArgument() = default;

LambdaColumnBinding::LambdaColumnBinding() = default;
LambdaColumnBinding::LambdaColumnBinding(LambdaColumnBinding&&) noexcept = default;
LambdaColumnBinding& LambdaColumnBinding::operator=(LambdaColumnBinding&&) noexcept = default;
LambdaColumnBinding::~LambdaColumnBinding() = default;

std::vector<BoundArgument> SemanticAnalysis::Impl::bindTableFunctionArguments(const std::string& function, const sqlparser::Node& call,
   const sqlparser::Node* arguments, std::span<const TableFunctionParameter> parameters, Scope& scope, std::unique_ptr<algebra::Operator>* input) {
   // In the messages {0} is the function and {1} the parameter. The code after each call relies on
   // the throw: reading parameters[position] after the count check would otherwise run past the
   // end.
   auto fail = [&](const sqlparser::Node& at, const char* message, const char* parameter = "") {
      throwAtNode(at, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, message, function, parameter));
   };
   // Sized up front so that named arguments can fill slots out of order. Filled slots are tracked
   // separately, as a descriptor without entries leaves its slot looking just like an omitted one.
   std::vector<BoundArgument> result(parameters.size());
   std::vector<bool> bound(parameters.size(), false);
   bool usedName = false;
   size_t position = 0;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, arguments); iterator.entry; ASTHelper::listNext(iterator)) {
      const sqlparser::Node* argument = ASTHelper::listValue(iterator);
      if (!argument) ASTHelper::throwInvalidAST();
      if (argument->is(astql::NamedArgExpr::kind)) {
         const std::string name = ASTHelper::getLiteralText(argument->child(astql::NamedArgExpr::name));
         size_t match = 0;
         while (match < parameters.size() && name != parameters[match].name) ++match;
         if (match == parameters.size())
            throwAtNode(*argument, makeSqlstate("42601"),
               LocalizedString(semanticAnalysisModule, "unknown named argument '{1}' in call to '{0}'", function, name));
         // From here on a named argument is treated like a positional one in that slot. The
         // wrapper is replaced by its value so that the kind checks below see, for example, the
         // TableArg inside it.
         position = match;
         argument = argument->child(astql::NamedArgExpr::value);
         if (!argument) ASTHelper::throwInvalidAST();
         usedName = true;
      }
      // Only positional arguments can get here, since a matched name is below parameters.size().
      // With two parameters, a third positional argument arrives with position 2.
      if (position >= parameters.size()) fail(call, "too many arguments in call to '{0}'");
      const TableFunctionParameter& parameter = parameters[position];
      // Also catches a slot filled by position first: with a first parameter a, the call f(1, a =>
      // 2) fails at its second argument.
      if (bound[position]) fail(*argument, "named arguments '{1}' specified multiple times in call to '{0}'", parameter.name);
      bound[position] = true;
      BoundArgument& target = result[position];
      switch (parameter.kind) {
         case TableFunctionParameter::Table: {
            if (!argument->is(astql::TableArg::kind)) fail(*argument, "table argument required for argument '{1}' in call to '{0}'", parameter.name);
            const sqlparser::Node* body = argument->child(astql::TableArg::body);
            if (!body) ASTHelper::throwInvalidAST();
            // The table gets a scope of its own below the caller's, whose bindings are read back
            // afterwards as the table's columns.
            Scope child(Scope::Mode::Block, &scope);
            if (argument->variant() == astql::TableArg::Query)
               analyzeQuery(target.tableInput, *body, child, {}, true);
            else
               target.tableInput = analyzeSelectAllFrom(*body, child);
            // Flattened in binding order: two bindings of two and three columns give five entries.
            // They are copied because child ends with this block.
            for (const Scope::Binding& binding : child.getBindings())
               target.tableColumns.insert(target.tableColumns.end(), binding.columns.begin(), binding.columns.end());
            break;
         }
         // With PlainExpressionAllowed the stored node can be something other than a lambda, so
         // the caller has to check its kind before reading lambda parameters from it.
         case TableFunctionParameter::Lambda:
            if (!(parameter.flags & TableFunctionParameter::PlainExpressionAllowed) && !argument->is(astql::LambdaExpression::kind))
               fail(*argument, "lambda required for argument '{1}' in call to '{0}'", parameter.name);
            target.lambda = argument;
            break;
         case TableFunctionParameter::Descriptor: {
            if (!argument->is(astql::Descriptor::kind)) fail(*argument, "descriptor required for argument '{1}' in call to '{0}'", parameter.name);
            ASTHelper::ListIterator entries;
            for (ASTHelper::listBegin(entries, argument->child(astql::Descriptor::arguments)); entries.entry; ASTHelper::listNext(entries)) {
               const sqlparser::Node* entry = ASTHelper::listValue(entries);
               if (!entry || !entry->is(astql::DescriptorEntry::kind)) ASTHelper::throwInvalidAST();
               const sqlparser::Node* type = entry->child(astql::DescriptorEntry::type);
               // The null setOf makes analyzeTypeName refuse SETOF for a column; a column with a
               // written type comes back nullable.
               target.descriptor.push_back({ASTHelper::getLiteralText(entry->child(astql::DescriptorEntry::name)),
                  type ? analyzeTypeName(*type, 0, nullptr) : Type(TypeTag::Unknown, false)});
            }
            break;
         }
         case TableFunctionParameter::Scalar: {
            CollateInfo collation;
            analyzeExpression(target.scalar, *argument, scope, input, Type(), collation);
            break;
         }
      }
      ++position;
   }
   // Reports the first missing parameter in declaration order. Once a name was used, the argument
   // count no longer tells which one is missing, so the message names it: with a and b required,
   // f(b => 1) reports a, while f(1) just has too few arguments.
   for (size_t i = 0; i < parameters.size(); ++i) {
      if (bound[i] || (parameters[i].flags & TableFunctionParameter::Optional)) continue;
      if (usedName) fail(call, "required arguments '{1}' not specified in call to '{0}'", parameters[i].name);
      fail(call, "too few arguments in call to '{0}'");
   }
   return result;
}

}
