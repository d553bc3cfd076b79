// The stored tuple of the sorts: its keys and payload, the comparison of keys and the binding of the stored IUs.
#include "cts/codegen/querycompilation/SortKeyLayout.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/Sort.hpp"
#include "cts/codegen/ConsumerContext.hpp"
#include "cts/codegen/ValueComparison.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/PipelineCallback.hpp"
#include "infra/util/RuntimeException.hpp"

namespace norda::codegen {

namespace {

const algebra::IU* plainIU(const algebra::Expression& expression) {
   if (expression.getKind() != algebra::ExpressionKind::IURef) return nullptr;
   return static_cast<const algebra::IURef&>(expression).getIU();
}

}

algebra::IUSet SortKeyLayout::inputIUs(const algebra::Sort& sort, const algebra::IUSet& requiredIUs) {
   algebra::IUSet inputRequired = requiredIUs;
   for (const auto& entry : sort.getOrder()) entry.value->collectInputs(inputRequired);
   for (const auto& group : sort.getSortGroups()) group->collectInputs(inputRequired);
   return inputRequired;
}

void SortKeyLayout::build(const algebra::Sort& sort, const algebra::IUSet& requiredIUs) {
   const uint32_t groupCount = static_cast<uint32_t>(sort.getSortGroups().size());
   for (const auto& group : sort.getSortGroups()) {
      Type type = group->getType();
      checkOrderable(type);
      criteria.emplace_back(type, nullptr, false, false);
      stored.addColumn(type);
   }
   for (const auto& entry : sort.getOrder()) {
      Type type = entry.value->getType();
      checkOrderable(type);
      criteria.emplace_back(type, entry.collate, entry.descending, entry.nullFirst);
      stored.addColumn(type);
   }
   auto keyValue = [&](uint32_t key) -> const algebra::Expression& {
      return key < groupCount ? *sort.getSortGroups()[key] : *sort.getOrder()[key - groupCount].value;
   };
   for (const algebra::IU* iu : requiredIUs) {
      // An IU that a key reads plainly is handed on from the key's column.
      uint32_t column = 0;
      while (column < criteria.size() && plainIU(keyValue(column)) != iu) ++column;
      if (column == criteria.size()) {
         column = stored.addColumn(iu->getType());
         payload.push_back(iu);
      }
      columnOfIU.emplace_back(iu, column);
   }
   stored.computeLayout();
}

std::vector<SqlValue> SortKeyLayout::evaluate(CompilationContext& compilation, ConsumerContext& context, const algebra::Sort& sort) const {
   std::vector<SqlValue> values;
   for (const auto& group : sort.getSortGroups()) values.push_back(evaluateExpression(compilation, context, *group));
   for (const auto& entry : sort.getOrder()) values.push_back(evaluateExpression(compilation, context, *entry.value));
   for (const algebra::IU* iu : payload) {
      const SqlValue* value = context.findIUValue(*iu);
      if (!value) RuntimeException::throwAssertionFailed("a sorted IU has no value");
      values.push_back(*value);
   }
   return values;
}

ir::IRValue SortKeyLayout::compareKeys(CodeGen& codegen, ir::IRValue left, ir::IRValue right, uint32_t first, uint32_t count) const {
   std::vector<SortOrderTranslator::CriterionOperands> operands;
   for (uint32_t key = first; key < first + count; ++key)
      operands.push_back({criteria[key], [this, &codegen, left, right, key] {
                             return std::pair(stored.load(codegen, left, key), stored.load(codegen, right, key));
                          }});
   return SortOrderTranslator::compareCriteria(codegen, operands);
}

void SortKeyLayout::bind(CodeGen& codegen, ConsumerContext& row, ir::IRValue tuple, const algebra::IUMapping* mapping,
                         ir::IRValue stringAllocator) const {
   for (const auto& [iu, column] : columnOfIU) {
      SqlValue value = stored.load(codegen, tuple, column);
      if (stringAllocator != ir::IRValue::None) value = copyStringOutOfTuple(codegen, stringAllocator, value);
      row.setIUValue(mapping ? *algebra::mapIU(*mapping, iu) : *iu, value);
   }
}

}
