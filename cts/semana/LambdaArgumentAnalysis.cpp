// The lambda arguments of table-function calls: every lambda parameter bound to a fresh copy of the columns of the
// row it stands for, the body analysed in a scope of its own, and the columns the body really reads reported.
#include "cts/semana/SemanticAnalysisImpl.hpp"
#include "cts/semana/TableFunctionArguments.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/Scope.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"

#include <algorithm>

namespace norda {

namespace {

// The binding of one lambda parameter under name: the row's columns read through fresh IUs, each paired with the
// reference to the row's column that fills it.
Scope::Binding bindParameter(const std::string& name, LambdaParameter parameter, std::vector<LambdaColumnBinding>& pairs) {
   Scope::Binding binding;
   binding.name = name;
   for (const Scope::ColumnEntry& column : *parameter) {
      LambdaColumnBinding pair;
      pair.source = std::make_unique<algebra::IURef>(column.iu);
      pair.iu = std::make_unique<algebra::IU>(*column.iu);
      Scope::ColumnEntry copy = column;
      copy.iu = pair.iu.get();
      binding.columns.push_back(std::move(copy));
      pairs.push_back(std::move(pair));
   }
   return binding;
}

}

std::vector<std::unique_ptr<algebra::Expression>> SemanticAnalysis::Impl::analyzeLambdaArgument(const std::string& function,
   const std::string& argument, const sqlparser::Node& node, const std::vector<LambdaParameter>& parameters, Type expected,
   std::vector<std::vector<LambdaColumnBinding>>& bindings) {
   bindings.clear();
   bindings.resize(parameters.size());
   auto fail = [&](const sqlparser::Node& at, const char* message, const std::string& name = std::string()) {
      bindings.clear();
      throwAtNode(at, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, message, function, argument, name));
   };
   // The body sees the parameters and nothing of the query around the call.
   Scope lambdaScope(Scope::Mode::Block, nullptr);
   const sqlparser::Node* body = &node;
   if (node.is(astql::LambdaExpression::kind)) {
      size_t index = 0;
      ASTHelper::ListIterator iterator;
      for (ASTHelper::listBegin(iterator, node.child(astql::LambdaExpression::arguments)); iterator.entry; ASTHelper::listNext(iterator), ++index) {
         const sqlparser::Node* nameNode = ASTHelper::listValue(iterator);
         if (!nameNode) ASTHelper::throwInvalidAST();
         if (index >= parameters.size()) fail(*nameNode, "too many lambda parameters in argument '{1}' in call to '{0}'");
         std::string name = ASTHelper::getLiteralText(nameNode);
         Scope::Binding binding = bindParameter(name, parameters[index], bindings[index]);
         if (lambdaScope.hasBinding(name)) fail(*nameNode, "duplicate lambda parameter '{2}' in argument '{1}' in call to '{0}'", name);
         lambdaScope.addBinding(std::move(binding));
      }
      if (index < parameters.size()) fail(node, "too few lambda parameters in argument '{1}' in call to '{0}'");
      body = node.child(astql::LambdaExpression::body);
      if (!body) ASTHelper::throwInvalidAST();
   } else {
      // A plain expression reads the first row, unqualified or as arg.
      lambdaScope.addBinding(bindParameter("arg", parameters.at(0), bindings[0]));
   }

   std::vector<std::unique_ptr<algebra::Expression>> results;
   try {
      auto analyze = [&](const sqlparser::Node& value) {
         CollateInfo collation;
         analyzeExpression(results.emplace_back(), value, lambdaScope, nullptr, expected, collation);
      };
      if (body->is(astql::UnaryExpression::kind) && body->variant() == astql::UnaryExpression::Row) {
         ASTHelper::ListIterator iterator;
         for (ASTHelper::listBegin(iterator, body->child(astql::UnaryExpression::value)); iterator.entry; ASTHelper::listNext(iterator)) {
            const sqlparser::Node* value = ASTHelper::listValue(iterator);
            if (!value) ASTHelper::throwInvalidAST();
            analyze(*value);
         }
      } else {
         analyze(*body);
      }
   } catch (...) {
      results.clear();
      bindings.clear();
      throw;
   }

   // Only the columns the body reads are computed for it.
   algebra::IUSet read;
   for (const auto& result : results) result->collectInputs(read);
   for (auto& pairs : bindings)
      std::erase_if(pairs, [&](const LambdaColumnBinding& pair) { return !read.contains(pair.iu.get()); });
   return results;
}

std::unique_ptr<algebra::Expression> SemanticAnalysis::Impl::analyzeSingleResultLambdaArgument(const std::string& function,
   const std::string& argument, const sqlparser::Node& node, const std::vector<LambdaParameter>& parameters, Type expected,
   std::vector<std::vector<LambdaColumnBinding>>& bindings) {
   std::vector<std::unique_ptr<algebra::Expression>> results = analyzeLambdaArgument(function, argument, node, parameters, expected, bindings);
   if (results.size() != 1) {
      bindings.clear();
      throwAtNode(node, makeSqlstate("42601"),
         LocalizedString(semanticAnalysisModule, "row values not allowed in argument '{1}' in call to '{0}'", function, argument));
   }
   return std::move(results.front());
}

}
