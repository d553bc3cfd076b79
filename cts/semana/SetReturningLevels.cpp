// The set-returning calls of a select list joined into its rows by levels: the calls of one level run side by
// side for each row below, their rows paired by number and the shorter ones padded with NULLs; a call whose
// arguments call another runs on the rows of the level below its own.
#include "cts/semana/SemanticAnalysisImpl.hpp"

#include "cts/algebra/conditional/CaseExpression.hpp"
#include "cts/algebra/Comparison.hpp"
#include "cts/algebra/Const.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/operator/Join.hpp"
#include "cts/algebra/operator/Map.hpp"
#include "cts/algebra/operator/Sort.hpp"
#include "cts/algebra/operator/TableFunction.hpp"
#include "cts/algebra/operator/UDTableFunction.hpp"
#include "cts/semana/Scope.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace norda {

namespace {

const Type rowNumberType(TypeTag::BigInt, true);

// The row number of a level's single call, which it gives from now on; null for a call that cannot number its rows.
algebra::IU* numberRows(algebra::Operator& call) {
   algebra::IU* number = nullptr;
   if (call.getKind() == algebra::OperatorKind::TableFunction)
      number = &static_cast<algebra::TableFunction&>(call).addRowNumber();
   else if (call.getKind() == algebra::OperatorKind::UDTableFunction)
      number = &static_cast<algebra::UDTableFunction&>(call).addRowNumber();
   else
      return nullptr;
   // Missing from the rows a longer call gives beyond this one's.
   number->setType(rowNumberType);
   return number;
}

}

void SemanticAnalysis::Impl::placeSetReturningCall(std::unique_ptr<algebra::Operator> function, uint32_t depth, const sqlparser::Node& invocation,
   Scope& scope, std::unique_ptr<algebra::Operator>& input) {
   Scope& block = scope.groupingScope();
   // The levels stand one on the other at the top of the rows; levels elsewhere belong to another clause, whose
   // calls these cannot run beside.
   std::vector<Scope::SetReturningLevel*> stacked;
   for (algebra::Operator* top = input.get();;) {
      auto found = std::find_if(block.setReturningLevels.begin(), block.setReturningLevels.end(),
         [&](const Scope::SetReturningLevel& level) { return level.join == top; });
      if (found == block.setReturningLevels.end()) break;
      stacked.push_back(&*found);
      top = found->join->getLeft().get();
   }
   auto besideOthers = [&] { throwNotSupportedYet(invocation, "several set-returning functions in one select list"); };
   if (stacked.size() != block.setReturningLevels.size()) besideOthers();
   auto level = std::find_if(stacked.begin(), stacked.end(), [&](const Scope::SetReturningLevel* candidate) { return candidate->depth == depth; });
   if (level == stacked.end()) {
      // Evaluated once per row below, as a lateral cross join; a row without function rows goes.
      algebra::Operator* call = function.get();
      input = std::make_unique<algebra::Join::Inner>(std::move(input), std::move(function), algebra::Const::createBool(true));
      auto* join = static_cast<algebra::Join*>(input.get());
      block.setReturningLevels.push_back({depth, join, nullptr, {call}});
      block.setReturningJoins.push_back(join);
      return;
   }
   Scope::SetReturningLevel& joined = **level;
   std::unique_ptr<algebra::Operator>& calls = joined.join->getRight();
   if (!joined.rowNumber && !(joined.rowNumber = numberRows(*calls))) besideOthers();
   const algebra::IU* number = numberRows(*function);
   if (!number) besideOthers();
   joined.calls.push_back(function.get());
   // The rows of equal numbers pair up; a number only one side has keeps that side's row with NULLs beside it.
   auto pairs = std::make_unique<algebra::Comparison>(std::make_unique<algebra::IURef>(joined.rowNumber), std::make_unique<algebra::IURef>(number),
      algebra::Comparison::Mode::Equal, nullptr);
   auto paired = std::make_unique<algebra::Join::FullOuter>(std::move(calls), std::move(function), std::move(pairs));
   algebra::CaseExpression::Arguments either;
   either.push_back(std::make_unique<algebra::IURef>(joined.rowNumber));
   either.push_back(std::make_unique<algebra::IURef>(number));
   auto pairNumber = std::make_unique<algebra::IU>(rowNumberType);
   joined.rowNumber = pairNumber.get();
   std::vector<algebra::Map::Column> numbered;
   numbered.push_back({std::move(pairNumber), std::make_unique<algebra::CaseExpression::Coalesce>(std::move(either))});
   auto numberedPairs = std::make_unique<algebra::Map>(std::move(paired), std::move(numbered));
   // In the order of their numbers, as the calls give their rows.
   std::vector<algebra::SortOrder::OrderByEntry> order(1);
   order.front().value = std::make_unique<algebra::IURef>(joined.rowNumber);
   calls = std::make_unique<algebra::Sort>(std::move(numberedPairs), std::move(order), 0, 0, 0);
}

void SemanticAnalysis::Impl::limitSetReturningRows(algebra::Operator& selected, Scope& scope, uint64_t rows) {
   const Scope& block = scope.groupingScope();
   auto top = std::max_element(block.setReturningLevels.begin(), block.setReturningLevels.end(),
      [](const Scope::SetReturningLevel& a, const Scope::SetReturningLevel& b) { return a.depth < b.depth; });
   if (top == block.setReturningLevels.end()) return;
   // Only the select list's values may stand between the top level and the rows the limit counts: each row of
   // the level is then one row of the answer.
   const algebra::Operator* reached = &selected;
   while (reached && reached->getKind() == algebra::OperatorKind::Map) reached = static_cast<const algebra::Map*>(reached)->getInput();
   if (reached != top->join) return;
   for (algebra::Operator* call : top->calls)
      if (call->getKind() == algebra::OperatorKind::TableFunction) static_cast<algebra::TableFunction&>(*call).setRowsRead(rows);
}

}
