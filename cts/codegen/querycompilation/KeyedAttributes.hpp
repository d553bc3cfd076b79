// The description of a materialised tuple of keys and payload: which values an operator stores (distinct keys first,
// then the payload IUs that no key holds already), their evaluation in the consumer context, the hash of the keys and
// the binding of loaded values back to their IUs. Joins, sorts and clustering share it with their storage forms.
#pragma once

#include "cts/codegen/builder/SqlValue.hpp"

#include <span>
#include <vector>

namespace norda {
struct Collator;
}

namespace norda::algebra {
class Expression;
class IU;
class IUMapping;
class IUSet;
}

namespace norda::codegen {

class CompilationContext;
class ConsumerContext;

struct KeyedAttributes {
   // A stored value: a key expression, or an IU (a key that references one, or a payload IU); the other is null.
   struct Attribute {
      const algebra::Expression* expression = nullptr;
      const algebra::IU* iu = nullptr;
      Type type;
   };

   // The distinct keys (0 .. keyCount - 1), then the payload.
   std::vector<Attribute> attributes;
   // For each key position, in the order the keys were given, the index of its attribute.
   std::vector<uint32_t> keyIndices;
   uint32_t keyCount = 0;

   // Fills the attributes from the key expressions with the types they are stored in, and the payload IUs. With
   // key reuse, a key equal to an earlier one of the same type is stored once. A payload IU held by a key of its
   // own type is not stored again.
   void collectAttributes(std::span<const algebra::Expression* const> keys, std::span<const Type> types, const algebra::IUSet& payload,
                          bool allowKeyReuse);
   // Emits the values of the attributes in the context, in attribute order, each in its attribute's type. The result
   // (an Int1 value) is true when a conversion failed, such as a NULL into a type without NULL; None when none can.
   ir::IRValue evaluateAttributes(CompilationContext& compilation, ConsumerContext& context, std::vector<SqlValue>& values) const;
   // The default hash (an Int64 value) of the key values, each key position under its collation.
   ir::IRValue hashKeys(CodeGen& codegen, std::span<const SqlValue> values, std::span<const Collator* const> collators) const;
   // The key values in key-position order.
   void gatherKeys(std::span<const SqlValue> values, std::vector<SqlValue>& keys) const;
   // Binds each IU of the attributes to its value (through the mapping when there is one); of several attributes of
   // one IU the last wins. A value stored in another type is cast back to the IU's.
   void bindToIUs(ConsumerContext& context, std::span<const SqlValue> values, const algebra::IUMapping* mapping) const;
};

}
