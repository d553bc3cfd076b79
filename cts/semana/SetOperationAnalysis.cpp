// UNION, INTERSECT and EXCEPT: a whole tree of set operations analysed bottom-up without
// recursion over its nodes, the columns of both operands made type-compatible, and one nameless
// output binding.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/Operator.hpp"
#include "cts/algebra/operator/SetOperation.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "cts/semana/Scope.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

namespace norda {

namespace {

// The columns of every binding of an operand's scope, in order.
void collectColumns(const Scope& scope, SemanticAnalysis::Impl::SetOperationColumns& columns) {
   // The vectors stay parallel: entry i of IUs, collations and names describes output column i of
   // the operand. The later column loops use one index for all of them.
   for (const Scope::Binding& binding : scope.getBindings())
      for (const Scope::ColumnEntry& column : binding.columns) {
         columns.ius.push_back(column.iu);
         columns.collations.push_back(column.collation);
         columns.names.push_back(column.name);
      }
}

// The string literals as written among the targets of a plain SELECT operand, which have no type of their own yet.
void collectLiterals(const sqlparser::Node& operand, SemanticAnalysis::Impl::SetOperationColumns& columns) {
   // Anything but a plain SELECT leaves the literals empty. That includes a nested set operation,
   // whose columns were already unified when it was analysed, so its literals are not read a
   // second time.
   if (!operand.is(astql::Select::kind) || operand.child(astql::Select::distinct) || operand.child(astql::Select::groupBy)) return;
   std::vector<const sqlparser::Node*> literals;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, operand.child(astql::Select::target)); iterator.entry; ASTHelper::listNext(iterator)) {
      const sqlparser::Node* target = ASTHelper::listValue(iterator);
      const sqlparser::Node* value = target ? target->child(astql::Target::value) : nullptr;
      // A star stands for as many columns as it expands to: the count tells whether they are aligned.
      bool literal = value && isPlainStringLiteral(*value);
      // A null holds the place of a target that is not a literal, so the position in the list
      // remains the column index.
      literals.push_back(literal ? value : nullptr);
   }
   // With `SELECT 'a', *` over a two-column table there are 2 targets but 3 columns, so no literal
   // is recorded and the columns keep the types they have.
   if (literals.size() == columns.ius.size()) columns.literals = std::move(literals);
}

// Null means either that column i is not a literal or that no literals were recorded for this
// operand, so callers need not tell the two apart.
const sqlparser::Node* literalAt(const SemanticAnalysis::Impl::SetOperationColumns& columns, size_t i) {
   return i < columns.literals.size() ? columns.literals[i] : nullptr;
}

// Takes over the inputs and the collators. The column lists are in input order, left before right,
// which matters for EXCEPT because it is not symmetric.
std::unique_ptr<algebra::Operator> makeSetOperation(const sqlparser::Node& node, std::vector<std::unique_ptr<algebra::Operator>>&& inputs,
   const std::vector<std::vector<const algebra::IU*>>& columns, std::vector<const Collator*>&& collators) {
   bool all = node.child(astql::SetOperation::all) != nullptr;
   switch (node.variant()) {
      case astql::SetOperation::Union:
         if (all) return std::make_unique<algebra::SetOperation::UnionAll>(std::move(inputs), columns, std::move(collators));
         return std::make_unique<algebra::SetOperation::Union>(std::move(inputs), columns, std::move(collators));
      case astql::SetOperation::Intersect:
         if (all) return std::make_unique<algebra::SetOperation::IntersectAll>(std::move(inputs), columns, std::move(collators));
         return std::make_unique<algebra::SetOperation::Intersect>(std::move(inputs), columns, std::move(collators));
      case astql::SetOperation::Except:
         if (all) return std::make_unique<algebra::SetOperation::ExceptAll>(std::move(inputs), columns, std::move(collators));
         return std::make_unique<algebra::SetOperation::Except>(std::move(inputs), columns, std::move(collators));
      default: ASTHelper::throwInvalidAST();
   }
}

}

// Works in two passes: the first lists the set operation nodes, the second builds operators from
// the list in reverse, keeping finished results on two stacks until their parent takes them. For
// `(A UNION B) EXCEPT (C INTERSECT D)` the list is EXCEPT, INTERSECT, UNION, so UNION is built
// first and EXCEPT last. Operands that are not set operations go to analyzeQuery.
void SemanticAnalysis::Impl::analyzeSetOperation(std::unique_ptr<algebra::Operator>& result, const sqlparser::Node& root, Scope& scope,
   const std::vector<Type>& expectedTypes) {
   // Every set operation after all below it, those under a left child before those under the right.
   std::vector<const sqlparser::Node*> nodes;
   for (std::vector<const sqlparser::Node*> stack{&root}; !stack.empty();) {
      const sqlparser::Node* node = stack.back();
      stack.pop_back();
      nodes.push_back(node);
      // The left child is pushed first and so popped last. That puts the right subtree ahead of
      // the left one in the list, and the reversal below turns this into left, right, parent.
      for (uint32_t side : {astql::SetOperation::left, astql::SetOperation::right}) {
         const sqlparser::Node* child = node->child(side);
         // The second pass dereferences both children without checking again, so a missing one has
         // to be caught here.
         if (!child) ASTHelper::throwInvalidAST();
         if (child->is(astql::SetOperation::kind)) stack.push_back(child);
      }
   }
   // The two stacks are pushed and popped together, so their tops belong to the same set
   // operation. After the loop one entry is left on each, that of the root.
   std::vector<std::unique_ptr<algebra::Operator>> operators;
   std::vector<std::unique_ptr<Scope>> scopes;
   for (auto it = nodes.rbegin(); it != nodes.rend(); ++it) {
      const sqlparser::Node& node = **it;
      std::unique_ptr<algebra::Operator> inputs[2];
      std::unique_ptr<Scope> operandScopes[2];
      // The right operand first: a child set operation's result is on top of the stacks.
      for (int side = 1; side >= 0; --side) {
         const sqlparser::Node& operand = *node.child(side ? astql::SetOperation::right : astql::SetOperation::left);
         if (operand.is(astql::SetOperation::kind)) {
            inputs[side] = std::move(operators.back());
            operators.pop_back();
            operandScopes[side] = std::move(scopes.back());
            scopes.pop_back();
         } else {
            // Each operand gets its own scope under the enclosing one, so the bindings of one side
            // are not mixed with those of the other.
            operandScopes[side] = std::make_unique<Scope>(Scope::Mode::Block, &scope);
            analyzeQuery(inputs[side], operand, *operandScopes[side], expectedTypes, true);
         }
      }
      SetOperationColumns left, right;
      collectColumns(*operandScopes[0], left);
      collectColumns(*operandScopes[1], right);
      collectLiterals(*node.child(astql::SetOperation::left), left);
      collectLiterals(*node.child(astql::SetOperation::right), right);
      std::vector<CollateInfo> collations;
      // This can retype IUs, replace them and put a Map on top of either input. Collators,
      // operator and output binding therefore have to be made after it, from the updated lists.
      unifySetOperationColumns(inputs[0], left, inputs[1], right, collations, node);
      std::vector<const Collator*> collators;
      for (size_t i = 0; i < collations.size(); ++i) {
         // Checked for every set operation, UNION ALL included. The collator is chosen by the left
         // type, which by now is the common type of both sides.
         collations[i].checkUnambiguous(&node, statementNode());
         collators.push_back(equalityCollator(collations[i], left.ius[i]->getType(), &node));
      }
      // The operators are held by unique_ptr, which an initializer list cannot move from, hence
      // the separate pushes.
      std::vector<std::unique_ptr<algebra::Operator>> operands;
      operands.push_back(std::move(inputs[0]));
      operands.push_back(std::move(inputs[1]));
      auto op = makeSetOperation(node, std::move(operands), {left.ius, right.ius}, std::move(collators));
      // Every set operation but UNION ALL compares the rows.
      if (!dynamic_cast<const algebra::SetOperation::UnionAll*>(op.get()))
         for (const algebra::IU* iu : left.ius) refuseTypeWithoutEquality(iu->getType(), node);
      // Only appending rows keeps up with a growing input; the operands' streams are counted here too.
      if (scope.continuousView && scope.streamReferences >= 1 && !dynamic_cast<const algebra::SetOperation::UnionAll*>(op.get()))
         throw RuntimeException(makeSqlstate("0A000"),
            LocalizedString(semanticAnalysisModule, "Continuous views do not support set operations on streams other than UNION ALL."));
      Scope::Binding binding;
      // The output columns are the IUs of the set operation itself, under the names of the left
      // operand. The binding keeps raw pointers to them; moving the unique_ptr later does not move
      // the operator, so they stay valid.
      const auto& ius = static_cast<const algebra::SetOperation&>(*op).getIUs();
      for (size_t i = 0; i < left.names.size(); ++i)
         binding.columns.push_back({left.names[i], ius[i].get(), collations[i], ColumnReference::none(), false});
      auto output = std::make_unique<Scope>(Scope::Mode::Block, &scope);
      output->addBinding(std::move(binding));
      scopes.push_back(std::move(output));
      operators.push_back(std::move(op));
   }
   // The caller's scope receives its bindings only now, from the root alone. Results of nested set
   // operations never become visible in it.
   scope.clearBindings();
   scope.addBindingsFrom(*scopes.back());
   result = std::move(operators.back());
}

// Goes column by column to settle untyped columns and literals and find a common type, then merges
// collations, and adds casts last. The inputs and IU lists are updated in place. The result tells
// whether the left columns may have been retyped or replaced; changes to the right side alone are
// not reported.
bool SemanticAnalysis::Impl::unifySetOperationColumns(std::unique_ptr<algebra::Operator>& leftInput, SetOperationColumns& left,
   std::unique_ptr<algebra::Operator>& rightInput, SetOperationColumns& right, std::vector<CollateInfo>& collations, const sqlparser::Node& node) {
   auto fail = [&](LocalizedString&& message, Sqlstate state = makeSqlstate("42601")) { throwAtNode(node, state, std::move(message)); };
   // All loops below run over the left count and index the right side with it, so unequal counts
   // must stop here.
   if (left.ius.size() != right.ius.size()) fail(LocalizedString(semanticAnalysisModule, "set operations require an identical schema on both sides"));
   bool leftChanged = false;
   bool castLeft = false, castRight = false;
   std::vector<Type> targets;
   for (size_t i = 0; i < left.ius.size(); ++i) {
      // Both flags are taken before any typing and keep the original state. The literal step below
      // depends on that: a literal opposite a column that was untyped is not read again, although
      // that column has a type by then.
      bool leftUntyped = isUntypedTag(left.ius[i]->getType().getTag());
      bool rightUntyped = isUntypedTag(right.ius[i]->getType().getTag());
      // The IUs belong to the operands' Maps, which the typing changes in place. Two untyped columns are text.
      if (leftUntyped && rightUntyped) {
         const Type text(TypeTag::Varchar, true);
         deduceMapColumnType(*leftInput, const_cast<algebra::IU&>(*left.ius[i]), text);
         deduceMapColumnType(*rightInput, const_cast<algebra::IU&>(*right.ius[i]), text);
         leftChanged = true;
      } else if (leftUntyped) {
         // The type comes from the other side but is made nullable, even where that side is not: a
         // bare NULL opposite a non-null integer becomes a nullable integer.
         deduceMapColumnType(*leftInput, const_cast<algebra::IU&>(*left.ius[i]), right.ius[i]->getType().withNullable(true));
         leftChanged = true;
      } else if (rightUntyped) {
         deduceMapColumnType(*rightInput, const_cast<algebra::IU&>(*right.ius[i]), left.ius[i]->getType().withNullable(true));
      }
      // As in PostgreSQL, a string literal takes the type of the other side's column unless that is a literal too.
      const sqlparser::Node* leftLiteral = literalAt(left, i);
      const sqlparser::Node* rightLiteral = literalAt(right, i);
      // In `SELECT '1' UNION SELECT 2` the left literal is read as an integer, so the column is
      // matched as integer with integer.
      if (leftLiteral && !rightLiteral && !rightUntyped) {
         readMapLiteralAs(*leftInput, const_cast<algebra::IU&>(*left.ius[i]), *leftLiteral, right.ius[i]->getType());
         leftChanged = true;
      } else if (rightLiteral && !leftLiteral && !leftUntyped) {
         readMapLiteralAs(*rightInput, const_cast<algebra::IU&>(*right.ius[i]), *rightLiteral, left.ius[i]->getType());
      }
      // The merge starts from the left type and adjusts it in place. A side needs casting if the
      // outcome differs from its own type in at least one column: should integer and bigint merge
      // to bigint, only the integer side is cast.
      Type target = left.ius[i]->getType();
      if (!mergeElementType(target, right.ius[i]->getType()))
         fail(LocalizedString(semanticAnalysisModule,
            "set operations require an identical schema on both sides, but column \"{0}\" of type `{1}` cannot be matched with column \"{2}\" of type `{3}` at index {4}.",
            left.names[i], formatType(target), right.names[i], formatType(right.ius[i]->getType()), i + 1),
            makeSqlstate("42804"));
      castLeft |= target != left.ius[i]->getType();
      castRight |= target != right.ius[i]->getType();
      targets.push_back(target);
   }
   // Conflicting collations are not reported here; the caller checks each merged entry. Entries
   // are appended, so the vector must come in empty for its indexes to match the columns.
   for (size_t i = 0; i < left.ius.size(); ++i) {
      CollateInfo collation = left.collations[i];
      collation.merge(CollateInfo(right.collations[i]));
      collations.push_back(std::move(collation));
   }
   // Puts one Map over the input that defines a new IU for every column, including those that
   // already had the target type. The old IUs remain owned by the operators below, where the new
   // expressions refer to them.
   auto castAll = [&](std::unique_ptr<algebra::Operator>& input, std::vector<const algebra::IU*>& ius) {
      std::vector<algebra::Map::Column> definitions;
      for (size_t i = 0; i < ius.size(); ++i) {
         std::unique_ptr<algebra::Expression> value = std::make_unique<algebra::IURef>(ius[i]);
         if (!coerceExpression(value, targets[i], false)) fail(LocalizedString(semanticAnalysisModule, "cast for set operation failed"));
         auto iu = std::make_unique<algebra::IU>(targets[i]);
         // The reference to the old IU was made above, before this overwrites the entry. The raw
         // pointer is taken before ownership moves into the definitions.
         ius[i] = iu.get();
         definitions.push_back({std::move(iu), std::move(value)});
      }
      input = std::make_unique<algebra::Map>(std::move(input), std::move(definitions));
   };
   if (castLeft) castAll(leftInput, left.ius);
   if (castRight) castAll(rightInput, right.ius);
   return leftChanged || castLeft;
}

// Replaces the value of one Map column by the literal read as the target type. The IU object stays
// the same, so pointers already collected remain valid. If the top operator is not a Map or does
// not define this IU, nothing changes and the type merge has to cope with the column as it is.
void SemanticAnalysis::Impl::readMapLiteralAs(algebra::Operator& input, algebra::IU& iu, const sqlparser::Node& literal, Type target) {
   if (input.getKind() != algebra::OperatorKind::Map) return;
   for (algebra::Map::Column& column : static_cast<algebra::Map&>(input).getValues())
      if (column.iu.get() == &iu) {
         readLiteralAs(column.value, literal, target);
         // The IU takes the type of the expression actually produced, not the requested target, so
         // the two cannot disagree.
         iu.setType(column.value->getType());
         return;
      }
}

}
