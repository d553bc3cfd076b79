// The stored tuple of the sorts: its keys and payload, the comparison of keys and the binding of the stored IUs.
#include "cts/codegen/querycompilation/SortKeyLayout.hpp"

#include "cts/algebra/Expression.hpp"
#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/algebra/Sort.hpp"
#include "cts/codegen/ConsumerContext.hpp"
#include "cts/codegen/ValueComparison.hpp"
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
   std::vector<Type> keyTypes;
   for (const auto& group : sort.getSortGroups()) {
      Type type = group->getType();
      checkOrderable(type);
      criteria.emplace_back(type, nullptr, false, false);
      keys.push_back(group.get());
      keyTypes.push_back(type);
   }
   for (const auto& entry : sort.getOrder()) {
      Type type = entry.value->getType();
      checkOrderable(type);
      criteria.emplace_back(type, entry.collate, entry.descending, entry.nullFirst);
      keys.push_back(entry.value.get());
      keyTypes.push_back(type);
   }
   // Every key keeps a column of its own, since each is compared under its own criterion; an IU that a key reads
   // plainly is handed on from the key's column.
   attributes.collectAttributes(keys, keyTypes, requiredIUs, false);
   for (const KeyedAttributes::Attribute& attribute : attributes.attributes) stored.addColumn(attribute.type);
   // Of a key and the payload the payload's column holds the IU's own type; the payload comes last.
   for (const algebra::IU* iu : requiredIUs)
      for (auto column = static_cast<uint32_t>(attributes.attributes.size()); column-- > 0;)
         if (attributes.attributes[column].iu == iu) {
            columnOfIU.emplace_back(iu, column);
            break;
         }
   stored.computeLayout();
}

std::vector<SqlValue> SortKeyLayout::evaluate(CompilationContext& compilation, ConsumerContext& context) const {
   std::vector<SqlValue> values;
   attributes.evaluateAttributes(compilation, context, values);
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
