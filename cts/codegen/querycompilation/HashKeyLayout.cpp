// Stores and loads of tuples kept as one fixed-size entry.
#include "cts/codegen/querycompilation/HashKeyLayout.hpp"

#include "cts/codegen/querycompilation/KeyPayloadStorage.hpp"
#include "ir/IRCodegen.hpp"

namespace norda::codegen {

void HashKeyLayout::layout(std::span<const algebra::Expression* const> keys, std::span<const Type> types, const algebra::IUSet& payload) {
   collectAttributes(keys, types, payload, false);
   // Starting from an empty layout and adding the columns in attribute order keeps column i equal
   // to attribute i, which the stores and loads below rely on.
   entryLayout = KeyValueLayout();
   for (const Attribute& attribute : attributes) entryLayout.addColumn(attribute.type);
   entryLayout.computeLayout();
}

ir::IRValue HashKeyLayout::behind(CodeGen& codegen, ir::IRValue entry) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   // The size is known once layout() has run, so it goes into the generated code as a constant;
   // the Int8 element type makes it count bytes.
   const ir::IRValue size[] = {ir.constInt64(static_cast<int64_t>(entryLayout.getTupleSize()))};
   return ir.gep(ir::Type(ir::Type::Int8), entry, size, "entryEnd");
}

ir::IRValue HashKeyLayout::storeValues(CodeGen& codegen, ir::IRValue entry, std::span<const SqlValue> values) const {
   // The loop runs while code is generated, emitting one store per attribute; values needs an
   // element for each, which is not checked here.
   for (uint32_t i = 0; i < attributes.size(); ++i) entryLayout.storeColumnWithNullBit(codegen, entry, i, values[i]);
   return behind(codegen, entry);
}

ir::IRValue HashKeyLayout::loadValues(CodeGen& codegen, ir::IRValue entry, std::vector<SqlValue>& values) const {
   values.clear();
   for (uint32_t i = 0; i < attributes.size(); ++i) values.push_back(entryLayout.loadColumn(codegen, entry, i));
   return behind(codegen, entry);
}

SqlValue HashKeyLayout::loadKey(CodeGen& codegen, ir::IRValue entry, uint32_t keyPosition) const {
   // A key position counts keys, not columns, so keyIndices translates it first.
   return entryLayout.loadColumn(codegen, entry, keyIndices[keyPosition]);
}

void HashKeyLayout::loadValuesOrNull(CodeGen& codegen, ir::IRValue entry, std::vector<SqlValue>& values, ir::IRValue condition) const {
   // The load is passed as a callback, leaving loadOrNull to place its code; the pointer behind
   // the entry is dropped.
   loadOrNull(codegen, condition, values, [&](std::vector<SqlValue>& loaded) { loadValues(codegen, entry, loaded); });
}

}
