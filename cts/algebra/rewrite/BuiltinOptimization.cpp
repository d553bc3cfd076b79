// The optimisation of built-in calls: flattening, folding, empty patterns, the normal form of "and" and "or" with factoring, the IN-list rewrite of disjunctions and value-list merging, and rank order.
#include "cts/algebra/BuiltinExpression.hpp"

#include "cts/algebra/Const.hpp"
#include "cts/algebra/rewrite/EqualityDisjunction.hpp"
#include "cts/algebra/ErrorExpression.hpp"
#include "cts/algebra/rewrite/NormalForm.hpp"
#include "cts/algebra/cost/PredicateRanking.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"

#include <algorithm>

namespace norda::algebra {

void BuiltinExpression::flattenAssociative() {
   auto sameCall = [this](const std::unique_ptr<Expression>& argument) {
      if (argument->getKind() != ExpressionKind::BuiltinFunction) return false;
      auto& call = static_cast<const BuiltinExpression&>(*argument);
      return call.functionId == functionId && call.collation == collation;
   };
   if (std::none_of(arguments.begin(), arguments.end(), sameCall)) return;
   Arguments flattened;
   for (auto& argument : arguments) {
      if (!sameCall(argument)) {
         flattened.push_back(std::move(argument));
         continue;
      }
      auto& call = static_cast<BuiltinExpression&>(*argument);
      call.flattenAssociative();
      // A leading call gives its whole list: a chain nested to the left then flattens in one step per level.
      if (flattened.empty()) {
         flattened = std::move(call.arguments);
         continue;
      }
      for (auto& inner : call.arguments) flattened.push_back(std::move(inner));
   }
   arguments = std::move(flattened);
}

bool BuiltinExpression::rewriteEmptyPattern(OptimizerPass pass, std::unique_ptr<Expression>& slot, bool asPredicate) {
   if (pass != OptimizerPass::Unnesting || !arguments[1]->isConstant()) return false;
   SqlValue pattern;
   try {
      pattern = arguments[1]->evaluate();
      if (pattern.isNull()) {
         slot = asPredicate ? Const::createBool(false) : Const::createNull(type);
         return true;
      }
      pattern = pattern.castTo(Type(TypeTag::Varchar, false), ErrorHandling::KnownSafe);
   } catch (const RuntimeException&) {
      // Computing the pattern fails: that happens at run time, if at all.
      return false;
   }
   // Under a linguistic collation a pattern of ignorable characters is empty as well; such patterns
   // are not recognised here and stay for the run time.
   if (!pattern.getPayload().empty()) return false;
   if (type.isNullable())
      slot = std::make_unique<UnaryExpression>(std::move(arguments[0]), FunctionDescriptor::trueOrNull);
   else
      slot = Const::createBool(true);
   return true;
}

bool BuiltinExpression::rewriteEqualityTests(std::unique_ptr<Expression>& slot, bool asPredicate) {
   // The disjuncts with their conjuncts; nested disjunctions were flattened before.
   std::vector<Conjuncts> disjuncts;
   for (auto& argument : arguments) {
      Conjuncts& conjuncts = disjuncts.emplace_back();
      if (argument->getKind() == ExpressionKind::BuiltinFunction && static_cast<BuiltinExpression&>(*argument).isCallOf(FunctionDescriptor::andFunction))
         conjuncts = std::move(static_cast<BuiltinExpression&>(*argument).arguments);
      else
         conjuncts.push_back(std::move(argument));
   }
   std::unique_ptr<Expression> replacement = rewriteEqualityDisjunction(disjuncts, asPredicate);
   if (replacement) {
      slot = std::move(replacement);
      return true;
   }
   // The disjuncts that were found never to hold are gone; the others come back as they were.
   arguments.clear();
   for (auto& conjuncts : disjuncts) {
      if (conjuncts.size() == 1)
         arguments.push_back(std::move(conjuncts.front()));
      else
         arguments.push_back(std::make_unique<BuiltinExpression>(std::move(conjuncts), FunctionDescriptor::andFunction, nullptr));
   }
   if (arguments.size() == 1) {
      slot = std::move(arguments.front());
      return true;
   }
   updateType();
   return false;
}

void BuiltinExpression::optimize(OptimizerPass pass, std::unique_ptr<Expression>& slot, bool asPredicate, const InlineableExpressions& inlineable) {
   bool associative = descriptor().has(FunctionDescriptor::Associative);
   bool connective = functionId == FunctionDescriptor::andFunction || functionId == FunctionDescriptor::orFunction;
   if (associative) flattenAssociative();
   std::vector<OptimizedOperand> operands;
   for (const auto& argument : arguments) operands.push_back({nullptr, isConditional(*argument)});
   // Only the operands of a connective are conditions themselves.
   for (auto& argument : arguments) argument->optimize(pass, argument, connective && asPredicate, inlineable);
   updateType();
   if (foldIfConstant(slot, asPredicate)) return;
   if (!descriptor().has(FunctionDescriptor::HandlesNull)) {
      for (size_t i = 0; i < arguments.size(); ++i) operands[i].operand = arguments[i].get();
      if (foldNullOperand(slot, operands, asPredicate)) return;
   }
   if (associative) flattenAssociative();
   if (functionId == FunctionDescriptor::contains || functionId == FunctionDescriptor::endsWith || functionId == FunctionDescriptor::startsWith) {
      rewriteEmptyPattern(pass, slot, asPredicate);
      return;
   }
   if (pass == OptimizerPass::PredicatePushdown && (functionId == FunctionDescriptor::between || functionId == FunctionDescriptor::betweenSymmetric)) {
      narrowBetween(slot, asPredicate, inlineable);
      return;
   }
   if (!connective) return;
   bool isOr = functionId == FunctionDescriptor::orFunction;
   if (pass == OptimizerPass::ChoosePhysical) {
      reorderPredicatesByRank(arguments, isOr);
      return;
   }
   // Every replacement of the slot below destroys this call.
   NormalForm form(isOr, std::move(arguments), asPredicate);
   if (pass != OptimizerPass::PredicatePushdown) {
      slot = form.toExpression();
      return;
   }
   if (form.factorOut()) {
      slot = form.toExpression();
      slot->optimize(pass, slot, asPredicate, inlineable);
      return;
   }
   if (!isOr) {
      form.rewriteValueLists();
      form.combineContainsTests();
      slot = form.toExpression();
      return;
   }
   // The IN-list rewrite reads the disjuncts of the rebuilt call; the value lists of what it
   // leaves are merged in a normal form of its own.
   slot = form.toExpression();
   if (slot->getKind() != ExpressionKind::BuiltinFunction) return;
   auto& call = static_cast<BuiltinExpression&>(*slot);
   if (!call.isCallOf(FunctionDescriptor::orFunction) || call.rewriteEqualityTests(slot, asPredicate)) return;
   NormalForm merged(true, std::move(call.arguments), asPredicate);
   merged.rewriteValueLists();
   merged.combineContainsTests();
   slot = merged.toExpression();
}

}
