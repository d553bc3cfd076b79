// Sizes, stores and loads of tuples whose payload lies behind their keys.
#include "cts/codegen/querycompilation/KeyPayloadStorage.hpp"

#include "ir/IRCodegen.hpp"

namespace norda::codegen {

namespace {

std::vector<Type> typesOf(std::span<const KeyedAttributes::Attribute> attributes) {
   std::vector<Type> types;
   for (const auto& attribute : attributes) types.push_back(attribute.type);
   return types;
}

// Indexing over Int8 makes the offset count bytes, which is the unit the storages' emitSize gives.
ir::IRValue advance(ir::IRCodegen& ir, ir::IRValue pointer, ir::IRValue bytes, const char* name) {
   const ir::IRValue offset[] = {bytes};
   return ir.gep(ir::Type(ir::Type::Int8), pointer, offset, name);
}

}

// The split rests on collectAttributes putting the distinct keys first: attributes below keyCount
// go to the key storage, the rest to the payload. With key reuse, keys a, a, b of one type each
// and a payload IU c give keyCount 2 and three attributes, so the storages hold {a, b} and {c}.
void KeyPayloadStorage::layout(std::span<const algebra::Expression* const> keyExpressions, std::span<const Type> types,
                               const algebra::IUSet& payloadIUs, bool allowKeyReuse) {
   collectAttributes(keyExpressions, types, payloadIUs, allowKeyReuse);
   std::span<const Attribute> all(attributes);
   std::vector<Type> keyTypes = typesOf(all.first(keyCount));
   std::vector<Type> payloadTypes = typesOf(all.subspan(keyCount));
   keys = CompactStorage(keyTypes);
   payload = CompactStorage(payloadTypes);
}

ir::IRValue KeyPayloadStorage::emitTupleSize(CodeGen& codegen, std::span<const SqlValue> values) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRValue size = ir.trunc(keys.emitSize(codegen, values.first(keyCount)), ir::Type::Int32);
   if (!hasPayload()) return size;
   return ir.add(size, emitPayloadSize(codegen, values), "tupleSize");
}

ir::IRValue KeyPayloadStorage::emitPayloadSize(CodeGen& codegen, std::span<const SqlValue> values) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   if (!hasPayload()) return ir.constInt32(0);
   return ir.trunc(payload.emitSize(codegen, values.subspan(keyCount)), ir::Type::Int32, "payloadSize");
}

// Takes values in attribute order and in the attributes' types, as evaluateAttributes gives them.
// The payload's place follows from the size of these very key values, so loadValues finds it again
// only by sizing the keys it has loaded.
ir::IRValue KeyPayloadStorage::storeValues(CodeGen& codegen, ir::IRValue pointer, std::span<const SqlValue> values) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   keys.store(codegen, pointer, values.first(keyCount));
   ir::IRValue behind = advance(ir, pointer, keys.emitSize(codegen, values.first(keyCount)), "payloadPtr");
   return storePayload(codegen, behind, values);
}

// Expects the values of the whole tuple, keys included, and skips the first keyCount itself.
ir::IRValue KeyPayloadStorage::storePayload(CodeGen& codegen, ir::IRValue pointer, std::span<const SqlValue> values) const {
   if (!hasPayload()) return pointer;
   payload.store(codegen, pointer, values.subspan(keyCount));
   return advance(codegen.getIRBuilder(), pointer, payload.emitSize(codegen, values.subspan(keyCount)), "tupleEnd");
}

CompactStorage::StoredTuple KeyPayloadStorage::storedKeys(CodeGen& codegen, ir::IRValue pointer) const { return {keys, codegen, pointer}; }

ir::IRValue KeyPayloadStorage::loadValues(CodeGen& codegen, ir::IRValue pointer, std::vector<SqlValue>& values) const {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   values = keys.load(codegen, pointer);
   // Here values holds the keys alone; they must be loaded before the payload can be located, as
   // their size decides where it begins.
   ir::IRValue behind = advance(ir, pointer, keys.emitSize(codegen, values), "payloadPtr");
   if (!hasPayload()) return behind;
   std::vector<SqlValue> loaded = payload.load(codegen, behind);
   values.insert(values.end(), loaded.begin(), loaded.end());
   return advance(ir, behind, payload.emitSize(codegen, loaded), "tupleEnd");
}

ir::IRValue KeyPayloadStorage::loadPayloadWithKeys(CodeGen& codegen, std::span<const SqlValue> keyValues, ir::IRValue payloadPointer,
                                                  std::vector<SqlValue>& values) const {
   values.assign(keyCount, SqlValue{});
   // Goes from key positions back to attributes. With keyIndices {0, 0, 1}, positions 0 and 1 both
   // fill slot 0 and position 2 fills slot 1; each key attribute has at least one position, so no
   // slot stays empty.
   for (size_t j = 0; j < keyIndices.size(); ++j) values[keyIndices[j]] = keyValues[j];
   if (!hasPayload()) return payloadPointer;
   std::vector<SqlValue> loaded = payload.load(codegen, payloadPointer);
   values.insert(values.end(), loaded.begin(), loaded.end());
   return advance(codegen.getIRBuilder(), payloadPointer, payload.emitSize(codegen, loaded), "tupleEnd");
}

void KeyPayloadStorage::loadValuesOrNull(CodeGen& codegen, ir::IRValue pointer, std::vector<SqlValue>& values, ir::IRValue condition) const {
   // The end pointer of loadValues is dropped: it is computed only on the path that loads and has
   // no value where the tuple is missing.
   loadOrNull(codegen, condition, values, [&](std::vector<SqlValue>& loaded) { loadValues(codegen, pointer, loaded); });
}

void loadOrNull(CodeGen& codegen, ir::IRValue condition, std::vector<SqlValue>& values, const std::function<void(std::vector<SqlValue>&)>& load) {
   ir::IRCodegen& ir = codegen.getIRBuilder();
   ir::IRFunction function = ir.currentFunction();
   ir::BlockId missing = values::BasicBlock::inFunction(codegen, "tupleMissing", function).getId();
   ir::BlockId present = values::BasicBlock::inFunction(codegen, "tupleLoad", function).getId();
   ir::BlockId merged = values::BasicBlock::inFunction(codegen, "tupleMerged", function).getId();
   codegen.condBr(values::UInt1(values::RawValue{&codegen, condition}), missing, present);
   codegen.setInsertBlock(present);
   // Kept apart from the result, since these values exist only on the loading path and code behind
   // the merge must use the merged ones.
   std::vector<SqlValue> loaded;
   load(loaded);
   // The load may emit branches of its own, so the block that reaches the merge need not be the
   // one it began in.
   ir::BlockId loadedIn = codegen.getCurrentBlock();
   codegen.br(merged);
   codegen.setInsertBlock(missing);
   codegen.br(merged);
   codegen.setInsertBlock(merged);
   values.clear();
   for (const SqlValue& value : loaded) {
      SqlValue null;
      // The merged type must admit NULL even where the stored type does not. The data can stay
      // undefined because the indicator is constantly true on this path.
      null.type = value.type.withNullable(true);
      null.data = SqlValue::makeUndefined(codegen, null.type);
      null.nullIndicator = {&codegen, ir.constInt1(true)};
      const SqlValue::Incoming incoming[] = {{loadedIn, value}, {missing, null}};
      values.push_back(SqlValue::merge(codegen, incoming, {}, "loadedValue"));
   }
}

}
