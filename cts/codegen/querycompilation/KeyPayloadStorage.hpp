// A materialised tuple of keys and payload in two compact storages, the payload directly behind the keys: the
// sizes, stores and loads of the whole tuple or of its payload alone, for operators that keep their keys elsewhere.
#pragma once

#include "cts/codegen/layout/CompactStorage.hpp"
#include "cts/codegen/querycompilation/KeyedAttributes.hpp"

#include <functional>

namespace norda::codegen {

class KeyPayloadStorage : public KeyedAttributes {
   public:
   KeyPayloadStorage() = default;

   // Collects the attributes and lays out both storages; once, while the operator is prepared.
   void layout(std::span<const algebra::Expression* const> keys, std::span<const Type> types, const algebra::IUSet& payload, bool allowKeyReuse);

   bool hasPayload() const { return keyCount < attributes.size(); }
   // The bytes every stored tuple holds for its keys and payload, whatever its strings' lengths.
   uint32_t getFixedSize() const { return keys.getFixedSize() + payload.getFixedSize(); }

   // Emit the byte size (an Int32 value) of the whole tuple and of its payload part; values in attribute order.
   ir::IRValue emitTupleSize(CodeGen& codegen, std::span<const SqlValue> values) const;
   ir::IRValue emitPayloadSize(CodeGen& codegen, std::span<const SqlValue> values) const;

   // Emit the store of the whole tuple, or of its payload part alone, at the pointer; return the pointer behind it.
   ir::IRValue storeValues(CodeGen& codegen, ir::IRValue pointer, std::span<const SqlValue> values) const;
   ir::IRValue storePayload(CodeGen& codegen, ir::IRValue pointer, std::span<const SqlValue> values) const;

   // Emits the load of the whole tuple at the pointer into values; returns the pointer behind it.
   ir::IRValue loadValues(CodeGen& codegen, ir::IRValue pointer, std::vector<SqlValue>& values) const;
   // The keys alone (attributes 0 .. keyCount - 1) of the tuple at the pointer, each read where it is first asked
   // for, for an operator that compares stored tuples on them and never reads their payload: their strings as
   // stored, for an order given the tuple (StoredStrings).
   CompactStorage::StoredTuple storedKeys(CodeGen& codegen, ir::IRValue pointer) const;
   // The tuple from key values (in key-position order) loaded elsewhere and the payload at the pointer; returns the
   // pointer behind the payload.
   ir::IRValue loadPayloadWithKeys(CodeGen& codegen, std::span<const SqlValue> keys, ir::IRValue payloadPointer, std::vector<SqlValue>& values) const;
   // The tuple at the pointer, or NULLs where the condition (an Int1 value) is true.
   void loadValuesOrNull(CodeGen& codegen, ir::IRValue pointer, std::vector<SqlValue>& values, ir::IRValue condition) const;

   private:
   CompactStorage keys{std::span<const Type>{}};
   CompactStorage payload{std::span<const Type>{}};
};

// Emits the values that load gives where the condition (an Int1 value) is false and NULLs of their types where it is
// true; load runs only on the false path.
void loadOrNull(CodeGen& codegen, ir::IRValue condition, std::vector<SqlValue>& values, const std::function<void(std::vector<SqlValue>&)>& load);

}
