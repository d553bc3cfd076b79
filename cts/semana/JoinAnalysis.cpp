// Joined tables: both sides analysed as FROM items, the right side seeing the left, the columns of
// a null-supplying side made nullable, and the ON condition, a cross join's true condition, or the
// equalities of the columns USING names or NATURAL finds on both sides, each merged into one column.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/conditional/CaseExpression.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/Expression.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/algebra/operator/ExplicitScan.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/operator/PassThroughOperators.hpp"
#include "cts/algebra/PredicateList.hpp"
#include "cts/algebra/operator/Select.hpp"
#include "cts/algebra/operator/SetOperation.hpp"
#include "cts/algebra/SharedOperatorHolder.hpp"
#include "cts/algebra/UnaryExpression.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/Scope.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/common/BuiltinFunctionNumbers.hpp"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace norda {

namespace {

// Whether the operator reads a column the other produces.
bool reads(const algebra::Operator& op, const algebra::Operator& other) {
   algebra::IUSet read;
   op.getRequiredIUsRecursively(read);
   return read.intersects(other.getProducedIUSet());
}

// The join kind of the node, as the variant of its join type.
uint32_t joinKindOf(const sqlparser::Node& node) {
   const sqlparser::Node* type = node.child(astql::Join::type);
   switch (node.variant()) {
      case astql::Join::Inner: return astql::JoinType::Inner;
      case astql::Join::Natural: return type ? type->variant() : astql::JoinType::Inner;
      case astql::Join::Other:
         if (!type) ASTHelper::throwInvalidAST();
         return type->variant();
      default: ASTHelper::throwInvalidAST();
   }
}

// Every column of the scope's bindings, hidden ones too, may be NULL from now on. The IUs belong
// to the side's operators, which the join owns.
void makeNullable(const Scope& scope) {
   for (const Scope::Binding& binding : scope.getBindings())
      for (const Scope::ColumnEntry& column : binding.columns) {
         auto* iu = const_cast<algebra::IU*>(column.iu);
         iu->setType(iu->getType().withNullable(true));
      }
}

// The names NATURAL merges: each visible column of the left side, in binding order, that the right
// side has too (hidden or not). A name may come twice.
std::vector<std::string> naturalNames(const Scope& left, const Scope& right) {
   std::vector<std::string> names;
   for (const Scope::Binding& binding : left.getBindings())
      for (const Scope::ColumnEntry& column : binding.columns) {
         if (column.hidden) continue;
         bool unique = true;
         const Scope* found = nullptr;
         CollateInfo collation;
         if (right.findColumn(column.name, false, unique, found, collation)) names.push_back(column.name);
      }
   return names;
}

// Every binding of the side in order; a merged column stays reachable only through its binding's name.
void addSideBindings(Scope& receiving, const Scope& side, const std::vector<std::string>& merged) {
   for (const Scope::Binding& binding : side.getBindings()) {
      Scope::Binding kept{binding.schema, binding.name, {}, {}};
      for (Scope::ColumnEntry column : binding.columns) {
         if (std::find(merged.begin(), merged.end(), column.name) != merged.end()) column.hidden = column.qualifiedOnly = true;
         kept.columns.push_back(std::move(column));
      }
      receiving.addBinding(std::move(kept));
   }
}


// Whether the expression's parse tree holds a subquery.
bool holdsSubquery(const sqlparser::Node& node) {
   if (node.is(astql::SubLink::kind)) return true;
   if (node.is(astql::UnaryExpression::kind) && node.variant() == astql::UnaryExpression::Exists) return true;
   for (uint32_t i = 0; i < node.childCount(); ++i)
      if (const sqlparser::Node* child = node.child(i); child && !child->isToken() && holdsSubquery(*child)) return true;
   return false;
}

// A side of a join stored once for the joins that read it, and the columns its bindings name, each once.
struct SharedSide {
   std::shared_ptr<algebra::SharedOperatorHolder> holder;
   std::vector<const algebra::IU*> columns;
};

SharedSide shareSide(std::unique_ptr<algebra::Operator>&& side, const Scope& sideScope) {
   SharedSide shared;
   for (const Scope::Binding& binding : sideScope.getBindings())
      for (const Scope::ColumnEntry& column : binding.columns)
         if (std::find(shared.columns.begin(), shared.columns.end(), column.iu) == shared.columns.end()) shared.columns.push_back(column.iu);
   shared.holder = std::make_shared<algebra::SharedOperatorHolder>(std::make_unique<algebra::Temp>(std::move(side)));
   shared.holder->optimizedByScans = true;
   // Read once, the side runs where it is read.
   shared.holder->inlineSingleReader = true;
   return shared;
}

// The side's bindings added to target, each column read through the column that stands for it.
void rebindSide(const Scope& sideScope, Scope& target, const std::vector<const algebra::IU*>& from, const std::vector<const algebra::IU*>& to) {
   std::unordered_map<const algebra::IU*, const algebra::IU*> mapping;
   for (size_t i = 0; i < from.size(); ++i) mapping.emplace(from[i], to[i]);
   for (const Scope::Binding& binding : sideScope.getBindings()) {
      Scope::Binding read{binding.schema, binding.name, binding.columns, {}};
      for (Scope::ColumnEntry& column : read.columns) column.iu = mapping.at(column.iu);
      target.addBinding(std::move(read));
   }
}

// A scan of the stored side, its bindings added to target; the scan's columns are appended to columns.
std::unique_ptr<algebra::Operator> readSide(const SharedSide& side, const Scope& sideScope, Scope& target, std::vector<const algebra::IU*>& columns) {
   ++side.holder->readers;
   auto scan = std::make_unique<algebra::ExplicitScan>(side.holder, side.columns);
   std::vector<const algebra::IU*> read;
   for (const algebra::ExplicitScan::Value& value : scan->getValues()) read.push_back(value.iu.get());
   rebindSide(sideScope, target, side.columns, read);
   columns.insert(columns.end(), read.begin(), read.end());
   return scan;
}

// Whether a conjunct of the condition is an equality of a value of the left side with one of the right side,
// which pairs the rows by hashing.
bool holdsSideEquality(std::unique_ptr<algebra::Expression>& condition, const std::vector<const algebra::IU*>& left,
   const std::vector<const algebra::IU*>& right) {
   auto within = [](const algebra::Expression& expression, const std::vector<const algebra::IU*>& side) {
      algebra::IUSet read;
      expression.collectInputs(read);
      if (read.empty()) return false;
      for (const algebra::IU* iu : read)
         if (std::find(side.begin(), side.end(), iu) == side.end()) return false;
      return true;
   };
   for (const auto& conjunct : algebra::getConjuncts(condition)) {
      const auto* comparison = dynamic_cast<const algebra::Comparison*>(conjunct.get());
      if (!comparison || comparison->getMode() != algebra::Comparison::Mode::Equal) continue;
      if ((within(comparison->getLeft(), left) && within(comparison->getRight(), right)) ||
         (within(comparison->getLeft(), right) && within(comparison->getRight(), left)))
         return true;
   }
   return false;
}

}

std::unique_ptr<algebra::Operator>& SemanticAnalysis::Impl::attachmentSlot(std::unique_ptr<algebra::Operator>& input,
   const algebra::Operator& subquery, const algebra::Expression* condition) {
   if (!outerJoinSides || &input != outerJoinSides->right) return input;
   algebra::IUSet read;
   subquery.getRequiredIUsRecursively(read);
   if (condition) condition->collectInputs(read);
   // Joined to the right side, a subquery reading the left one would be unnested over the left values it reads and
   // repeat each preserved right row once per value; joined to the left side it keeps every row once.
   if (!read.intersects((*outerJoinSides->left)->getProducedIUSet())) return input;
   if (outerJoinSides->full && read.intersects(input->getProducedIUSet())) {
      if (outerJoinSides->readsBoth) {
         *outerJoinSides->readsBoth = true;
         return input;
      }
      throwAtNode(*outerJoinSides->condition, makeSqlstate("0A000"),
         LocalizedString(semanticAnalysisModule, "a subquery in the condition of a FULL JOIN must not read both sides"));
   }
   return *outerJoinSides->left;
}

// Both sides' columns of a merged name, their collations merged into collation.
std::pair<const algebra::IU*, const algebra::IU*> SemanticAnalysis::Impl::resolveMergedColumns(Scope& leftScope, Scope& rightScope,
   const std::string& name, CollateInfo& collation) {
   CollateInfo right;
   const algebra::IU* leftIU = resolveColumnName(leftScope, name, collation, nullptr, false);
   const algebra::IU* rightIU = resolveColumnName(rightScope, name, right, nullptr, false);
   collation.merge(std::move(right));
   return {leftIU, rightIU};
}

std::unique_ptr<algebra::Expression> SemanticAnalysis::Impl::analyzeMergedJoinCondition(const sqlparser::Node& node, Scope& leftScope,
   Scope& rightScope, std::vector<std::string>& names) {
   if (node.variant() == astql::Join::Natural) {
      names = naturalNames(leftScope, rightScope);
   } else {
      ASTHelper::ListIterator entry;
      for (ASTHelper::listBegin(entry, node.child(astql::Join::on)); entry.entry; ASTHelper::listNext(entry))
         names.push_back(ASTHelper::getLiteralText(ASTHelper::listValue(entry)));
   }
   algebra::PredicateList equalities;
   for (const std::string& name : names) {
      CollateInfo collation;
      auto [left, right] = resolveMergedColumns(leftScope, rightScope, name, collation);
      // Merged columns match on equal values only, never on two NULLs.
      equalities.push_back(makeComparison(node, std::make_unique<algebra::IURef>(left), std::make_unique<algebra::IURef>(right),
         static_cast<uint8_t>(algebra::Comparison::Mode::Equal), collation));
   }
   return algebra::makeConjunction(equalities);
}

void SemanticAnalysis::Impl::mergeJoinColumns(std::unique_ptr<algebra::Operator>& join, const sqlparser::Node& node, Scope& scope,
   Scope& leftScope, Scope& rightScope, const std::vector<std::string>& names) {
   addSideBindings(scope, leftScope, names);
   Scope::Binding mergedBinding;
   std::vector<algebra::Map::Column> definitions;
   // A merged column is the column of the side whose rows the join keeps, which it names as its origin, as
   // PostgreSQL does; a full join's is either side's.
   uint32_t kind = joinKindOf(node);
   auto originOf = [](const Scope& side, const algebra::IU* iu) {
      for (const Scope::Binding& binding : side.getBindings())
         for (const Scope::ColumnEntry& column : binding.columns)
            if (column.iu == iu) return column.origin;
      return ColumnReference::none();
   };
   for (const std::string& name : names) {
      CollateInfo collation;
      auto [left, right] = resolveMergedColumns(leftScope, rightScope, name, collation);
      ColumnReference origin = kind == astql::JoinType::FullOuter ? ColumnReference::none()
         : kind == astql::JoinType::RightOuter                    ? originOf(rightScope, right)
                                                                  : originOf(leftScope, left);
      std::vector<std::unique_ptr<algebra::Expression>> sides;
      sides.push_back(std::make_unique<algebra::IURef>(left));
      sides.push_back(std::make_unique<algebra::IURef>(right));
      Type common(TypeTag::Unknown, false);
      for (const auto& side : sides)
         if (!mergeElementType(common, side->getType()))
            throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "NATURAL JOIN requires identical types"));
      for (auto& side : sides)
         if (!coerceExpression(side, common, false))
            throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "'coalesce' requires identical types"));
      auto iu = std::make_unique<algebra::IU>(common);
      mergedBinding.columns.push_back({name, iu.get(), std::move(collation), origin, false});
      definitions.push_back({std::move(iu), std::make_unique<algebra::CaseExpression::Coalesce>(std::move(sides))});
   }
   scope.addBinding(std::move(mergedBinding));
   addSideBindings(scope, rightScope, names);
   if (!definitions.empty()) join = std::make_unique<algebra::Map>(std::move(join), std::move(definitions));
}

std::unique_ptr<algebra::Expression> SemanticAnalysis::Impl::analyzeJoinCondition(const sqlparser::Node& node, const sqlparser::Node& on,
   Scope& scope, std::unique_ptr<algebra::Operator>& right, const OuterJoinSides* sides) {
   // A nested join's condition has sides of its own; this one's return afterwards.
   struct SidesGuard {
      const OuterJoinSides*& slot;
      const OuterJoinSides* saved;
      ~SidesGuard() { slot = saved; }
   } guard{outerJoinSides, outerJoinSides};
   outerJoinSides = sides;
   struct JoinConditionGuard {
      bool& slot;
      bool saved;
      ~JoinConditionGuard() { slot = saved; }
   } joinConditionGuard{inJoinCondition, std::exchange(inJoinCondition, true)};
   std::unique_ptr<algebra::Expression> condition;
   CollateInfo collation;
   analyzeExpression(condition, on, scope, &right, Type(TypeTag::Bool, false), collation);
   if (condition->getType().getTag() == TypeTag::Unknown)
      throwAtNode(on, makeSqlstate("42601"),
         LocalizedString(semanticAnalysisModule, "unable to deduce expression type, use 'NULL::<type>' to specify the type"));
   if (condition->getType().getTag() != TypeTag::Bool)
      throwAtNode(node, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "type of join condition must be boolean"));
   return condition;
}

std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::analyzeFullJoinWithSubqueries(const sqlparser::Node& node, const sqlparser::Node& on,
   Scope& scope, const Scope& leftScope, const Scope& rightScope, std::unique_ptr<algebra::Operator>& left, std::unique_ptr<algebra::Operator>& right) {
   const SharedSide sharedLeft = shareSide(std::move(left), leftScope);
   const SharedSide sharedRight = shareSide(std::move(right), rightScope);
   {
      // Whether a subquery of the condition reads both sides: joined to either, it would repeat the rows of the other.
      Scope joined(Scope::Mode::Block, &scope);
      std::vector<const algebra::IU*> leftColumns, rightColumns;
      std::unique_ptr<algebra::Operator> leftRead = readSide(sharedLeft, leftScope, joined, leftColumns);
      std::unique_ptr<algebra::Operator> rightRead = readSide(sharedRight, rightScope, joined, rightColumns);
      bool readsBoth = false;
      const OuterJoinSides sides{&leftRead, &rightRead, true, &on, &readsBoth};
      std::unique_ptr<algebra::Expression> condition = analyzeJoinCondition(node, on, joined, rightRead, &sides);
      if (!readsBoth) {
         // The plain join then, over the sides as they were.
         condition.reset();
         leftRead.reset();
         rightRead.reset();
         left = std::move(static_cast<algebra::UnaryOperator&>(*sharedLeft.holder->op).getInput());
         right = std::move(static_cast<algebra::UnaryOperator&>(*sharedRight.holder->op).getInput());
         return nullptr;
      }
      // The rows of the two sides that can pair are found by hashing an equality of theirs; the rest of the
      // condition then only decides for each such pair.
      if (!holdsSideEquality(condition, leftColumns, rightColumns))
         throwAtNode(node, makeSqlstate("0A000"),
            LocalizedString(semanticAnalysisModule, "FULL JOIN is only supported with merge-joinable or hash-joinable join conditions"));
      --sharedLeft.holder->readers;
      --sharedRight.holder->readers;
   }
   // Every left row with its partners, or alone: the left join, its subqueries joining the right side.
   Scope matchedScope(Scope::Mode::Block, &scope);
   std::vector<const algebra::IU*> matchedColumns;
   std::unique_ptr<algebra::Operator> matchedLeft = readSide(sharedLeft, leftScope, matchedScope, matchedColumns);
   std::unique_ptr<algebra::Operator> matchedRight = readSide(sharedRight, rightScope, matchedScope, matchedColumns);
   std::unique_ptr<algebra::Expression> matchedCondition = analyzeJoinCondition(node, on, matchedScope, matchedRight, nullptr);
   std::vector<std::unique_ptr<algebra::Operator>> parts;
   parts.push_back(std::make_unique<algebra::Join::LeftOuter>(std::move(matchedLeft), std::move(matchedRight), std::move(matchedCondition)));

   // Every right row without a partner, its left columns NULL: the left side, marked, joined to each right row.
   Scope unmatchedScope(Scope::Mode::Block, &scope);
   std::vector<const algebra::IU*> unmatchedColumns;
   std::unique_ptr<algebra::Operator> unmatchedLeft = readSide(sharedLeft, leftScope, unmatchedScope, unmatchedColumns);
   std::unique_ptr<algebra::Operator> unmatchedRight = readSide(sharedRight, rightScope, unmatchedScope, unmatchedColumns);
   const OuterJoinSides rightSides{&unmatchedLeft, &unmatchedRight, false, &on};
   std::unique_ptr<algebra::Expression> unmatchedCondition = analyzeJoinCondition(node, on, unmatchedScope, unmatchedRight, &rightSides);
   auto partner = std::make_unique<algebra::IU>(Type(TypeTag::Bool, true));
   const algebra::IU* partnerIU = partner.get();
   std::vector<algebra::Map::Column> marker;
   marker.push_back({std::move(partner), algebra::Const::createBool(true)});
   unmatchedLeft = std::make_unique<algebra::Map>(std::move(unmatchedLeft), std::move(marker));
   std::unique_ptr<algebra::Operator> unmatched;
   if (reads(*unmatchedLeft, *unmatchedRight))
      unmatched = std::make_unique<algebra::Join::LeftOuter>(std::move(unmatchedRight), std::move(unmatchedLeft), std::move(unmatchedCondition));
   else
      unmatched = std::make_unique<algebra::Join::RightOuter>(std::move(unmatchedLeft), std::move(unmatchedRight), std::move(unmatchedCondition));
   parts.push_back(std::make_unique<algebra::Select>(std::move(unmatched),
      std::make_unique<algebra::UnaryExpression>(std::make_unique<algebra::IURef>(partnerIU), functionnumbers::IsNull)));

   // No column is compared: the parts are only put one after the other.
   std::vector<const Collator*> collators(matchedColumns.size(), nullptr);
   auto both = std::make_unique<algebra::SetOperation::UnionAll>(std::move(parts),
      std::vector<std::vector<const algebra::IU*>>{matchedColumns, unmatchedColumns}, std::move(collators));
   std::vector<const algebra::IU*> columns;
   for (const auto& iu : both->getIUs()) columns.push_back(iu.get());
   rebindSide(leftScope, scope, sharedLeft.columns, std::vector<const algebra::IU*>(columns.begin(), columns.begin() + sharedLeft.columns.size()));
   rebindSide(rightScope, scope, sharedRight.columns, std::vector<const algebra::IU*>(columns.begin() + sharedLeft.columns.size(), columns.end()));
   return both;
}

// A continuous view keeps a join up to date only as rows of one stream arrive, and only where they cannot make
// rows of the other side stand unmatched. The left side counts the streams of the whole join (the right scope
// is below it), the right side those of its own.
void SemanticAnalysis::Impl::checkContinuousViewJoin(const sqlparser::Node& node, const sqlparser::Node& leftNode, const sqlparser::Node& rightNode,
   uint32_t kind, int32_t total, int32_t rightStreams) {
   auto refuse = [&](const sqlparser::Node& at, const char* message) { throwAtNode(at, makeSqlstate("0A000"), LocalizedString(semanticAnalysisModule, message)); };
   if (total >= 2) refuse(node, "Continuous views do not support stream-stream joins.");
   if (kind == astql::JoinType::FullOuter && total >= 1) refuse(node, "Continuous views do not support FULL OUTER joins with a stream.");
   if (kind == astql::JoinType::RightOuter && total >= 1 && rightStreams == 0)
      refuse(leftNode, "Continuous views do not support RIGHT OUTER joins with streams on the left side.");
   if (kind == astql::JoinType::LeftOuter && rightStreams >= 1)
      refuse(rightNode, "Continuous views do not support LEFT OUTER joins with streams on the right side.");
}

void SemanticAnalysis::Impl::analyzeJoin(std::unique_ptr<algebra::Operator>& result, const sqlparser::Node& node, Scope& scope) {
   result.reset();
   const sqlparser::Node* leftNode = node.child(astql::Join::left);
   const sqlparser::Node* rightNode = node.child(astql::Join::right);
   if (!leftNode || !rightNode) ASTHelper::throwInvalidAST();
   // The right side sees the left one, for subqueries correlated with it.
   Scope leftScope(Scope::Mode::Block, &scope);
   Scope rightScope(Scope::Mode::Block, &leftScope);
   std::unique_ptr<algebra::Operator> left;
   std::unique_ptr<algebra::Operator> right;
   analyzeTableRef(left, *leftNode, leftScope, {});
   analyzeTableRef(right, *rightNode, rightScope, {});
   uint32_t kind = joinKindOf(node);
   if (scope.continuousView) checkContinuousViewJoin(node, *leftNode, *rightNode, kind, leftScope.streamReferences, rightScope.streamReferences);
   if (kind == astql::JoinType::RightOuter || kind == astql::JoinType::FullOuter) makeNullable(leftScope);
   if (kind == astql::JoinType::LeftOuter || kind == astql::JoinType::FullOuter) makeNullable(rightScope);
   // A right side that reads the left one has rows only for the left rows it read: none could stand unmatched.
   const bool keepsRight = kind == astql::JoinType::RightOuter || kind == astql::JoinType::FullOuter;
   if (keepsRight && reads(*right, *left))
      throwAtNode(*rightNode, makeSqlstate("42P10"),
         LocalizedString(semanticAnalysisModule, "the combining JOIN type must be INNER or LEFT for a LATERAL reference"));

   const sqlparser::Node* on = node.child(astql::Join::on);
   std::unique_ptr<algebra::Expression> condition;
   std::vector<std::string> merged;
   const bool merging = node.variant() == astql::Join::Natural || (on && on->is(astql::ListEntry::kind));
   if (merging) {
      condition = analyzeMergedJoinCondition(node, leftScope, rightScope, merged);
   } else if (on && kind == astql::JoinType::FullOuter && holdsSubquery(*on) &&
              (result = analyzeFullJoinWithSubqueries(node, *on, scope, leftScope, rightScope, left, right))) {
      return;
   } else if (on) {
      scope.addBindingsFrom(leftScope);
      scope.addBindingsFrom(rightScope);
      const OuterJoinSides sides{&left, &right, kind == astql::JoinType::FullOuter, on};
      condition = analyzeJoinCondition(node, *on, scope, right, keepsRight ? &sides : nullptr);
   } else {
      scope.addBindingsFrom(leftScope);
      scope.addBindingsFrom(rightScope);
      condition = algebra::Const::createBool(true);
   }
   switch (kind) {
      case astql::JoinType::Inner: result = std::make_unique<algebra::Join::Inner>(std::move(left), std::move(right), std::move(condition)); break;
      case astql::JoinType::LeftOuter:
         result = std::make_unique<algebra::Join::LeftOuter>(std::move(left), std::move(right), std::move(condition));
         break;
      case astql::JoinType::RightOuter:
         // A left side that reads the right one, through a subquery of the condition, is evaluated for each right
         // row: the join is written the other way round.
         if (reads(*left, *right))
            result = std::make_unique<algebra::Join::LeftOuter>(std::move(right), std::move(left), std::move(condition));
         else
            result = std::make_unique<algebra::Join::RightOuter>(std::move(left), std::move(right), std::move(condition));
         break;
      case astql::JoinType::FullOuter:
         result = std::make_unique<algebra::Join::FullOuter>(std::move(left), std::move(right), std::move(condition));
         break;
      default: ASTHelper::throwInvalidAST();
   }
   if (merging) mergeJoinColumns(result, node, scope, leftScope, rightScope, merged);
}

}
