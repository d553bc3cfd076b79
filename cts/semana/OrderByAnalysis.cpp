// ORDER BY, DISTINCT and DISTINCT ON, the last stage of a query expression: the sort keys by
// output position, output name or expression, and a Sort (with LIMIT, OFFSET and duplicate
// removal over its leading keys) or, where no order is needed, a grouping that removes duplicates.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/operator/GroupBy.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Sort.hpp"
#include "cts/algebra/operator/TableConstruction.hpp"
#include "cts/codegen/types/ArrayFunctionRules.hpp"
#include "cts/parser/AST.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/semana/ClauseConstant.hpp"
#include "cts/semana/CollateInfo.hpp"
#include "cts/semana/ExpressionPredicates.hpp"
#include "cts/semana/Scope.hpp"
#include "cts/semana/StarExpansion.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Sqlstate.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <optional>
#include <sstream>
#include <unordered_set>

namespace norda {

namespace {

using OrderByEntry = algebra::SortOrder::OrderByEntry;

struct DistinctKey {
   std::unique_ptr<algebra::Expression> value;
   const Collator* collate = nullptr;
};

// The 1-based position of the first output column of a plain column name, else 0.
uint32_t findOutputColumnByName(const sqlparser::Node& node, const Scope& output) {
   if (!node.is(astql::ColumnRef::kind) || node.child(astql::ColumnRef::indirection) || output.getBindings().empty()) return 0;
   const Scope::Binding& binding = output.getBindings().front();
   auto found = binding.columnIndex.find(ASTHelper::getLiteralText(node.child(astql::ColumnRef::name)));
   return found == binding.columnIndex.end() ? 0 : found->second.front() + 1;
}

// Every output column's IU replaced by what the function makes of the column.
void replaceOutputColumns(Scope& output, const std::function<const algebra::IU*(const Scope::ColumnEntry&)>& replace) {
   std::vector<Scope::Binding> bindings = output.getBindings();
   for (Scope::Binding& binding : bindings)
      for (Scope::ColumnEntry& column : binding.columns) column.iu = replace(column);
   output.clearBindings();
   for (Scope::Binding& binding : bindings) output.addBinding(std::move(binding));
}

// While an expression of a query block's ORDER BY or DISTINCT ON is analysed, the output columns that the result scope
// holds are out of its sight: the block scope would otherwise find them there as an outer scope's, while an output
// name stands for its column only when written alone. The result scope of a set operation is its block scope too.
class HiddenOutputColumns {
   public:
   HiddenOutputColumns(Scope& output, const Scope& block) : output(&output == &block ? nullptr : &output) {
      if (!this->output) return;
      saved = output.getBindings();
      output.clearBindings();
   }
   HiddenOutputColumns(const HiddenOutputColumns&) = delete;
   HiddenOutputColumns& operator=(const HiddenOutputColumns&) = delete;
   ~HiddenOutputColumns() {
      if (!output) return;
      output->clearBindings();
      for (Scope::Binding& binding : saved) output->addBinding(std::move(binding));
   }

   private:
   Scope* output;
   std::vector<Scope::Binding> saved;
};

}

std::optional<uint32_t> SemanticAnalysis::Impl::distinctOnPosition(const sqlparser::Node& item, const std::vector<Scope::ColumnEntry>* columns) {
   ClauseConstant constant = classifyClauseConstant(item);
   if (constant.kind == ClauseConstant::Kind::Expression) return std::nullopt;
   if (constant.kind == ClauseConstant::Kind::NonInteger)
      throwAtNode(*constant.literal, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "non-integer constant in DISTINCT ON"));
   if (constant.position < 1 || !columns || static_cast<uint64_t>(constant.position) > columns->size())
      throwAtNode(*constant.literal, makeSqlstate("42P10"),
         LocalizedString(semanticAnalysisModule, "DISTINCT ON position {0} is not in select list", constant.position));
   return static_cast<uint32_t>(constant.position - 1);
}

std::optional<uint32_t> SemanticAnalysis::Impl::orderByPosition(const sqlparser::Node& item, const sqlparser::Node& value,
   const std::vector<Scope::ColumnEntry>* columns) {
   std::optional<uint64_t> position = literalPosition(value);
   if (!position) return std::nullopt;
   if (*position == 0 || !columns || *position > columns->size())
      throwAtNode(item, makeSqlstate("42601"), LocalizedString(semanticAnalysisModule, "invalid column number in order-by"));
   return static_cast<uint32_t>(*position - 1);
}

namespace {

// Whether a DISTINCT ON item and the ORDER BY item beside it are written alike and read alike: DISTINCT ON
// takes (1) or - - 1 for a position, ORDER BY only a bare integer literal, so written alike they may still
// name different keys.
bool sameDistinctAndSortItem(const sqlparser::Node& distinctValue, const sqlparser::Node* sortValue) {
   if (!sortValue || !sqlparser::AST::equals(&distinctValue, sortValue)) return false;
   return (classifyClauseConstant(distinctValue).kind == ClauseConstant::Kind::Position) == literalPosition(*sortValue).has_value();
}

}

const Collator* SemanticAnalysis::Impl::equalityCollator(const CollateInfo& collation, Type type, const sqlparser::Node* position) {
   if (collation.derivation == CollateInfo::Derivation::None || !type.isString()) return nullptr;
   return collation.getCollator(position, statementNode());
}

namespace {

bool isJsonOrItsArray(Type type) {
   const Type element = codegen::arrayrules::isArrayTag(type.getTag()) ? codegen::arrayrules::elementOf(type) : type;
   return element.getTag() == TypeTag::JSON;
}

std::string typeName(Type type) {
   std::ostringstream name;
   type.format(name, false, false);
   return name.str();
}

}

void SemanticAnalysis::Impl::refuseUnorderedType(Type type, const sqlparser::Node& at) {
   if (!isJsonOrItsArray(type)) return;
   throwAtNode(at, makeSqlstate("42883"), LocalizedString(semanticAnalysisModule, "could not identify an ordering operator for type {0}", typeName(type)));
}

void SemanticAnalysis::Impl::refuseTypeWithoutEquality(Type type, const sqlparser::Node& at) {
   if (!isJsonOrItsArray(type)) return;
   throwAtNode(at, makeSqlstate("42883"), LocalizedString(semanticAnalysisModule, "could not identify an equality operator for type {0}", typeName(type)));
}

namespace {

// Folds a limit without an order into the sorting below it, through maps, which compute their values row by row:
// the sort then keeps only the rows the limit passes, in its order, instead of all those it would pass on to be cut.
// count 0: no limit. False where there is no such sort, or the limit would keep none of its rows.
bool foldLimitIntoSort(algebra::Operator& input, uint64_t count, uint64_t offset) {
   algebra::Operator* source = &input;
   while (source->getKind() == algebra::OperatorKind::Map) source = static_cast<algebra::UnaryOperator&>(*source).getInput().get();
   if (source->getKind() != algebra::OperatorKind::Sort) return false;
   auto& sort = static_cast<algebra::Sort&>(*source);
   if (sort.getOrder().empty() || !sort.getSortGroups().empty() || sort.getDistinct() != 0) return false;
   const uint64_t kept = sort.getCount();
   if (kept != 0 && kept <= offset) return false;
   if (offset > std::numeric_limits<uint64_t>::max() - sort.getOffset()) return false;
   const uint64_t left = kept == 0 ? count : count == 0 ? kept - offset : std::min(count, kept - offset);
   sort.narrowRows(left, sort.getOffset() + offset);
   return true;
}

}

std::unique_ptr<algebra::Operator> SemanticAnalysis::Impl::analyzeOrderByAndDistinct(const sqlparser::Node* sort, const sqlparser::Node* distinct,
   Scope& output, const sqlparser::Node* targets, Scope& block, std::unique_ptr<algebra::Operator> input, uint64_t limit, uint64_t offset,
   bool orderIrrelevant) {
   const std::vector<Scope::ColumnEntry>* columns = output.getBindings().empty() ? nullptr : &output.getBindings().front().columns;
   std::vector<DistinctKey> distinctOn;
   if (const sqlparser::Node* values = distinct ? distinct->child(astql::Distinct::values) : nullptr) {
      ASTHelper::ListIterator value, item;
      for (ASTHelper::listBegin(value, values), ASTHelper::listBegin(item, sort); value.entry && item.entry;
         ASTHelper::listNext(value), ASTHelper::listNext(item))
         if (!sameDistinctAndSortItem(*ASTHelper::listValue(value), ASTHelper::listValue(item)->child(astql::SortBy::value)))
            throwAtNode(*ASTHelper::listValue(value), makeSqlstate("42601"),
               LocalizedString(semanticAnalysisModule, "SELECT DISTINCT ON expressions must match initial ORDER BY expressions"));
      for (ASTHelper::listBegin(value, values); value.entry; ASTHelper::listNext(value)) {
         const sqlparser::Node& node = *ASTHelper::listValue(value);
         DistinctKey key;
         CollateInfo collation;
         if (std::optional<uint32_t> position = distinctOnPosition(node, columns)) {
            const Scope::ColumnEntry& column = (*columns)[*position];
            key.value = std::make_unique<algebra::IURef>(column.iu);
            collation = column.collation;
         } else {
            // An output name written alone still finds its column through the result scope.
            std::optional<HiddenOutputColumns> hidden;
            if (!findOutputColumnByName(node, output)) hidden.emplace(output, block);
            analyzeExpression(key.value, node, block, &input, Type(), collation);
         }
         refuseTypeWithoutEquality(key.value->getType(), node);
         collation.checkUnambiguous(&node, statementNode());
         key.collate = equalityCollator(collation, key.value->getType(), &node);
         distinctOn.push_back(std::move(key));
      }
   } else if (distinct) {
      for (const Scope::Binding& binding : output.getBindings())
         for (const Scope::ColumnEntry& column : binding.columns) refuseTypeWithoutEquality(column.iu->getType(), *distinct);
   }
   // Neither an order nor removed duplicates can be kept up to date as a continuous view's streams grow.
   if (block.continuousView && block.streamReferences >= 1) {
      if (sort)
         throwAtNode(*sort, makeSqlstate("0A000"), LocalizedString(semanticAnalysisModule, "Continuous views do not support the usage of ORDER BY."));
      if (distinct)
         throwAtNode(*distinct, makeSqlstate("0A000"), LocalizedString(semanticAnalysisModule, "Continuous views do not support the usage of DISTINCT."));
   }

   // The select-list item written as the ORDER BY value when the select list calls a set-returning function: its
   // column is read rather than the function called a second time.
   auto setReturningTargetPosition = [&](const sqlparser::Node& value) -> std::optional<uint32_t> {
      if (!block.setReturningCalls || !columns) return std::nullopt;
      uint32_t index = 0;
      ASTHelper::ListIterator target;
      for (ASTHelper::listBegin(target, targets); target.entry; ASTHelper::listNext(target)) {
         const sqlparser::Node& entry = *ASTHelper::listValue(target);
         const sqlparser::Node* targetValue = entry.child(astql::Target::value);
         if (!isStar(targetValue) && sqlparser::AST::equals(targetValue, &value)) return index;
         index += outputWidth(*this, entry, *targets, block);
      }
      return std::nullopt;
   };
   std::vector<OrderByEntry> keys;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, sort); iterator.entry; ASTHelper::listNext(iterator)) {
      const sqlparser::Node& item = *ASTHelper::listValue(iterator);
      const sqlparser::Node* value = item.child(astql::SortBy::value);
      if (!item.is(astql::SortBy::kind) || !value) ASTHelper::throwInvalidAST();
      OrderByEntry key;
      CollateInfo collation;
      auto readOutputColumn = [&](uint32_t position) {
         const Scope::ColumnEntry& column = (*columns)[position];
         key.value = std::make_unique<algebra::IURef>(column.iu);
         collation = column.collation;
      };
      if (std::optional<uint32_t> position = orderByPosition(item, *value, columns)) {
         readOutputColumn(*position);
      } else if (uint32_t position = findOutputColumnByName(*value, output)) {
         readOutputColumn(position - 1);
      } else if (distinct && distinctOn.empty()) {
         // Rows that plain DISTINCT made one can be sorted only by what they share; DISTINCT ON keeps one row of
         // each group as it is, so its ORDER BY reads any input value (the keys it must begin with included).
         uint32_t index = 0;
         ASTHelper::ListIterator target;
         for (ASTHelper::listBegin(target, targets);; ASTHelper::listNext(target), ++index) {
            const sqlparser::Node* targetValue = target.entry ? ASTHelper::listValue(target)->child(astql::Target::value) : nullptr;
            if (!targetValue || isStar(targetValue))
               throwAtNode(item, makeSqlstate("42601"),
                  LocalizedString(semanticAnalysisModule, "in a SELECT DISTINCT expression the ORDER BY clause can only reference the projection"));
            if (sqlparser::AST::equals(targetValue, value)) break;
         }
         readOutputColumn(index);
      } else if (std::optional<uint32_t> position = setReturningTargetPosition(*value)) {
         readOutputColumn(*position);
      } else {
         HiddenOutputColumns hidden(output, block);
         // A set-returning key of a query block sorts the rows it makes of each result row.
         SetReturningPermission setReturning(block, targets != nullptr);
         analyzeExpression(key.value, *value, block, &input, Type(), collation);
         if (isUntyped(*key.value)) throwCannotDeduceType(*key.value, nullptr);
      }
      refuseUnorderedType(key.value->getType(), item);
      key.descending = item.child(astql::SortBy::descending) != nullptr;
      const sqlparser::Node* nullsFirst = item.child(astql::SortBy::nullsFirst);
      key.nullFirst = nullsFirst ? nullsFirst->variant() == astql::Literal::True : key.descending;
      key.collate = collation.getCollator(&item, statementNode());
      keys.push_back(std::move(key));
   }

   bool plainDistinct = distinct && distinctOn.empty();
   if (keys.empty() && !distinct && (offset || limit) && foldLimitIntoSort(*input, limit, offset)) return input;
   const bool hasColumns = std::any_of(output.getBindings().begin(), output.getBindings().end(),
      [](const Scope::Binding& binding) { return !binding.columns.empty(); });
   if (keys.empty() && plainDistinct && (offset || limit) && hasColumns) {
      // A limit without an order keeps any of the distinct rows: they are grouped, as without the limit, rather than
      // all input rows sorted by every column to find the first distinct ones.
      input = analyzeOrderByAndDistinct(nullptr, distinct, output, targets, block, std::move(input), 0, 0, orderIrrelevant);
      return std::make_unique<algebra::Sort>(std::move(input), std::vector<OrderByEntry>{}, limit, offset, 0);
   }
   if ((!keys.empty() && (!orderIrrelevant || !distinctOn.empty())) || offset || limit) {
      uint32_t distinctCount = 0;
      if (plainDistinct) {
         std::unordered_set<const algebra::IU*> sorted;
         for (const OrderByEntry& key : keys)
            if (key.value->getKind() == algebra::ExpressionKind::IURef) sorted.insert(static_cast<const algebra::IURef&>(*key.value).getIU());
         for (const Scope::Binding& binding : output.getBindings())
            for (const Scope::ColumnEntry& column : binding.columns)
               if (!sorted.count(column.iu)) keys.push_back({std::make_unique<algebra::IURef>(column.iu), nullptr, false, false});
         // Without columns all rows are one duplicate.
         if (keys.empty())
            return std::make_unique<algebra::TableConstruction>(std::vector<std::unique_ptr<algebra::IU>>{},
               std::vector<algebra::TableConstruction::Row>(1));
         distinctCount = static_cast<uint32_t>(keys.size());
      } else if (!distinctOn.empty()) {
         for (size_t i = keys.size(); i < distinctOn.size(); ++i)
            keys.push_back({std::move(distinctOn[i].value), distinctOn[i].collate, false, false});
         distinctCount = static_cast<uint32_t>(distinctOn.size());
      }
      // Without an order a limit may keep any rows: of a VALUES list it keeps the first ones as written, and the rows
      // after them are never computed, so that one of them that would raise does not fail the query.
      if (keys.empty() && limit) {
         // Maps compute their values row by row, so the rows below them can be cut as well.
         algebra::Operator* source = input.get();
         while (source->getKind() == algebra::OperatorKind::Map) source = static_cast<algebra::UnaryOperator&>(*source).getInput().get();
         if (source->getKind() == algebra::OperatorKind::TableConstruction) {
            auto& rows = static_cast<algebra::TableConstruction&>(*source).getRows();
            if (offset < rows.size() && limit < rows.size() - offset) rows.resize(offset + limit);
         }
      }
      return std::make_unique<algebra::Sort>(std::move(input), std::move(keys), limit, offset, distinctCount);
   }
   if (!distinct) return input;
   auto grouping = std::make_unique<algebra::GroupBy>(std::move(input), algebra::AggregationLogic::Behavior::Regular);
   algebra::AggregationLogic& logic = grouping->getAggregation();
   if (plainDistinct) {
      replaceOutputColumns(output, [&](const Scope::ColumnEntry& column) {
         column.collation.checkUnambiguous(distinct, statementNode());
         return logic.addAggregate(std::make_unique<algebra::IURef>(column.iu), equalityCollator(column.collation, column.iu->getType(), distinct));
      });
   } else {
      for (DistinctKey& key : distinctOn) logic.addAggregate(std::move(key.value), key.collate);
      replaceOutputColumns(output, [&](const Scope::ColumnEntry& column) { return logic.addAny(std::make_unique<algebra::IURef>(column.iu)); });
   }
   return grouping;
}

}
