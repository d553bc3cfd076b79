// Collecting, evaluating, hashing and binding the keys and payload of a materialised tuple.
#include "cts/codegen/querycompilation/KeyedAttributes.hpp"

#include "cts/algebra/IU.hpp"
#include "cts/algebra/IUMapping.hpp"
#include "cts/algebra/IURef.hpp"
#include "cts/algebra/IUSet.hpp"
#include "cts/codegen/consumer/ConsumerContext.hpp"
#include "cts/codegen/hash/Hash.hpp"
#include "cts/codegen/querycompilation/ExpressionEvaluation.hpp"
#include "cts/codegen/querycompilation/JoinKeyConversion.hpp"
#include "infra/util/RuntimeException.hpp"
#include "ir/IRCodegen.hpp"

#include <unordered_map>
#include <unordered_set>

namespace norda::codegen {

void KeyedAttributes::collectAttributes(std::span<const algebra::Expression* const> keys, std::span<const Type> types,
                                        const algebra::IUSet& payload, bool allowKeyReuse) {
   attributes.clear();
   keyIndices.clear();
   // A key that references an IU is known by the IU, so that the payload finds it.
   std::unordered_map<const void*, uint32_t> indexOf;
   for (size_t i = 0; i < keys.size(); ++i) {
      const algebra::IU* iu = algebra::referencedIU(*keys[i]);
      const void* key = iu ? static_cast<const void*>(iu) : keys[i];
      auto found = indexOf.find(key);
      if (allowKeyReuse && found != indexOf.end() && attributes[found->second].type == types[i]) {
         keyIndices.push_back(found->second);
         continue;
      }
      auto index = static_cast<uint32_t>(attributes.size());
      indexOf[key] = index;
      keyIndices.push_back(index);
      attributes.push_back({iu ? nullptr : keys[i], iu, types[i]});
   }
   keyCount = static_cast<uint32_t>(attributes.size());
   for (const algebra::IU* iu : payload) {
      auto found = indexOf.find(iu);
      if (found != indexOf.end() && attributes[found->second].type == iu->getType()) continue;
      attributes.push_back({nullptr, iu, iu->getType()});
   }
}

ir::IRValue KeyedAttributes::evaluateAttributes(CompilationContext& compilation, ConsumerContext& context, std::vector<SqlValue>& values) const {
   values.clear();
   ir::IRValue failed = ir::IRValue::None;
   for (const Attribute& attribute : attributes) {
      SqlValue value;
      if (attribute.expression) {
         value = evaluateExpression(compilation, context, *attribute.expression);
      } else {
         const SqlValue* bound = context.findIUValue(*attribute.iu);
         if (!bound) RuntimeException::throwAssertionFailed("a stored IU has no value");
         value = *bound;
      }
      if (value.type != attribute.type) value = convertJoinKey(context.getCodeGen(), value, attribute.type, failed);
      values.push_back(value);
   }
   return failed;
}

ir::IRValue KeyedAttributes::hashKeys(CodeGen& codegen, std::span<const SqlValue> values, std::span<const Collator* const> collators) const {
   std::vector<SqlValue> keys;
   gatherKeys(values, keys);
   return Hash::hashValues(codegen, keys, collators, Hash::HashMethod::Default).value;
}

void KeyedAttributes::gatherKeys(std::span<const SqlValue> values, std::vector<SqlValue>& keys) const {
   keys.clear();
   keys.reserve(keyIndices.size());
   for (uint32_t index : keyIndices) keys.push_back(values[index]);
}

void KeyedAttributes::bindToIUs(ConsumerContext& context, std::span<const SqlValue> values, const algebra::IUMapping* mapping) const {
   CodeGen& codegen = context.getCodeGen();
   std::unordered_set<const algebra::IU*> bound;
   for (size_t i = attributes.size(); i-- > 0;) {
      const algebra::IU* iu = attributes[i].iu;
      if (!iu || !bound.insert(iu).second) continue;
      SqlValue value = values[i];
      const Type& target = iu->getType();
      if (value.type.withNullable(false) != target.withNullable(false)) {
         // An instant goes back to a date or local time through the time zone, which refuses the bytes of a key
         // that could not be converted (a NULL). Such a key is no IU's only copy: an IU that later operators read
         // is stored in the payload as well.
         if (value.type.getTag() == TypeTag::TimestampTZ) continue;
         // A double key holds a number rounded to its nearest double (a bigint of 2^63 - 1 became 2^63), which no
         // cast leads back to: such a key is no IU's only copy either.
         if (value.type.getTag() == TypeTag::Double) continue;
         // The stored value came from the IU's own, so its cast back cannot fail. A key whose type no cast leads back
         // from is no IU's only copy either.
         const TypeLogic::CastLogic* cast = TypeLogic::findCast(value.type, target.withNullable(value.type.isNullable()));
         if (!cast) continue;
         TypeLogic::CastRequest request{value.toLogic(), target.withNullable(value.type.isNullable()), InputErrorMode::KnownSafe};
         ir::IRValue failure = ir::IRValue::None;
         value = SqlValue::fromLogic(codegen, cast->emitCast(codegen, request, failure));
      }
      // A value loaded where a missing tuple gives NULLs keeps its NULLs.
      value.type = value.type.isNullable() ? target.withNullable(true) : target;
      context.setIUValue(mapping ? *algebra::mapIU(*mapping, iu) : *iu, value);
   }
}

}
