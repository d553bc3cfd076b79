// The stored tuple of the sorts: its keys and payload, the comparison of keys and the binding of the stored IUs.
#include "cts/codegen/querycompilation/SortKeyLayout.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/operator/Sort.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/comparison/ValueComparison.hpp"
#include "cts/codegen/querycompilation/PipelineCallback.hpp"

namespace norda::codegen {

algebra::IUSet SortKeyLayout::inputIUs(const algebra::Sort& sort, const algebra::IUSet& requiredIUs) {
   algebra::IUSet inputRequired = requiredIUs;
   for (const auto& entry : sort.getOrder()) entry.value->collectInputs(inputRequired);
   for (const auto& group : sort.getSortGroups()) group->collectInputs(inputRequired);
   return inputRequired;
}

void SortKeyLayout::build(const algebra::Sort& sort, const algebra::IUSet& requiredIUs) {
   std::vector<const algebra::Expression*> keys;
   std::vector<SortOrderTranslator::SortCriterion> keyCriteria;
   for (const auto& group : sort.getSortGroups()) {
      keyCriteria.emplace_back(group->getType(), nullptr, false, false);
      keys.push_back(group.get());
   }
   for (const auto& entry : sort.getOrder()) {
      keyCriteria.emplace_back(entry.value->getType(), entry.collate, entry.descending, entry.nullFirst);
      keys.push_back(entry.value.get());
   }
   build(keys, std::move(keyCriteria), requiredIUs);
}

void SortKeyLayout::build(std::span<const algebra::Expression* const> keys, std::vector<SortOrderTranslator::SortCriterion> keyCriteria,
                          const algebra::IUSet& payload) {
   criteria = std::move(keyCriteria);
   std::vector<Type> keyTypes;
   for (const auto& criterion : criteria) {
      checkOrderable(criterion.leftType);
      keyTypes.push_back(criterion.leftType);
   }
   storage.layout(keys, keyTypes, payload, false);
}

std::vector<SqlValue> SortKeyLayout::evaluate(CompilationContext& compilation, ConsumerContext& context) const {
   std::vector<SqlValue> values;
   storage.evaluateAttributes(compilation, context, values);
   return values;
}

void SortKeyLayout::store(CodeGen& codegen, std::span<const SqlValue> values, const Allocate& allocate) const {
   ir::IRValue tuple = allocate(values::RawValue{&codegen, storage.emitTupleSize(codegen, values)});
   storage.storeValues(codegen, tuple, values);
}

ir::IRValue SortKeyLayout::compareKeys(CodeGen& codegen, ir::IRValue left, ir::IRValue right, uint32_t first, uint32_t count) const {
   // Without key reuse key position j is attribute j. The comparison tests the keys so far in front of each
   // variable-size key and combines fixed-size ones without a branch: so each variable-size key, with the fixed-size
   // keys up to the next variable-size one, is read where it is compared, only where the keys before it tie; the
   // left tuple's keys first, then the right one's.
   CompactStorage::StoredTuple leftKeys = storage.storedKeys(codegen, left), rightKeys = storage.storedKeys(codegen, right);
   const uint32_t end = first + count;
   std::vector<SqlValue> leftValues(end), rightValues(end);
   std::vector<bool> read(end, false);
   auto readFrom = [&](uint32_t key) {
      uint32_t next = key + 1;
      while (next < end && !isVariableSize(criteria[next].leftType) && !isVariableSize(criteria[next].rightType)) ++next;
      for (uint32_t k = key; k < next; ++k) leftValues[k] = leftKeys.read(k);
      for (uint32_t k = key; k < next; ++k) {
         rightValues[k] = rightKeys.read(k);
         read[k] = true;
      }
   };
   std::vector<SortOrderTranslator::CriterionOperands> operands;
   for (uint32_t key = first; key < end; ++key)
      operands.push_back({criteria[key],
                          [&, key] {
                             if (!read[key]) readFrom(key);
                             return std::pair(leftValues[key], rightValues[key]);
                          },
                          {left, right}});
   return SortOrderTranslator::compareCriteria(codegen, operands);
}

ir::IRValue SortKeyLayout::compareValuesWithKeys(CodeGen& codegen, std::span<const SqlValue> values, ir::IRValue tuple) const {
   // Each stored key is read where it is compared; its string is resolved against the tuple, so that both operands
   // are run-time values.
   CompactStorage::StoredTuple keys = storage.storedKeys(codegen, tuple);
   std::vector<SortOrderTranslator::CriterionOperands> operands;
   for (uint32_t key = 0; key < getKeyCount(); ++key)
      operands.push_back({criteria[key], [&, key] {
                             SqlValue stored = keys.read(key);
                             if (stored.type.isDynamicString()) stored.data = {&codegen, CompactStorage::resolveString(codegen, tuple, stored.data.value)};
                             return std::pair(values[key], stored);
                          }});
   return SortOrderTranslator::compareCriteria(codegen, operands);
}

void SortKeyLayout::bind(CodeGen& codegen, ConsumerContext& row, ir::IRValue tuple, const algebra::IUMapping* mapping,
                         ir::IRValue stringAllocator) const {
   std::vector<SqlValue> values;
   storage.loadValues(codegen, tuple, values);
   if (stringAllocator != ir::IRValue::None)
      for (size_t i = 0; i < values.size(); ++i)
         if (storage.attributes[i].iu) values[i] = copyStringOutOfTuple(codegen, stringAllocator, values[i]);
   storage.bindToIUs(row, values, mapping);
}

}
