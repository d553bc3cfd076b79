// A materialised tuple of keys and payload as one fixed-size entry: every attribute at its offset with its NULL bit,
// for operators that keep tuples in slots of a known size.
#pragma once

#include "cts/codegen/layout/KeyValueLayout.hpp"
#include "cts/codegen/querycompilation/KeyedAttributes.hpp"

namespace norda::codegen {

class HashKeyLayout : public KeyedAttributes {
   public:
   // Collects the attributes (each key stored as given) and lays out the entry; once, while the operator is prepared.
   void layout(std::span<const algebra::Expression* const> keys, std::span<const Type> types, const algebra::IUSet& payload);

   const KeyValueLayout& getLayout() const { return entryLayout; }

   // Emits the store of the values, in attribute order, into the entry, every NULL bit set or cleared; returns the
   // pointer behind the entry.
   ir::IRValue storeValues(CodeGen& codegen, ir::IRValue entry, std::span<const SqlValue> values) const;
   // Emits the load of every attribute of the entry; returns the pointer behind it.
   ir::IRValue loadValues(CodeGen& codegen, ir::IRValue entry, std::vector<SqlValue>& values) const;
   // Emits the load of the key of the key position.
   SqlValue loadKey(CodeGen& codegen, ir::IRValue entry, uint32_t keyPosition) const;
   // The entry's values, or NULLs where the condition (an Int1 value) is true.
   void loadValuesOrNull(CodeGen& codegen, ir::IRValue entry, std::vector<SqlValue>& values, ir::IRValue condition) const;

   private:
   ir::IRValue behind(CodeGen& codegen, ir::IRValue entry) const;

   KeyValueLayout entryLayout;
};

}
