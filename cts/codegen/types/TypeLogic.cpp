// The table of type logic objects by type tag, and the lookups in their operation lists.
#include "cts/codegen/types/TypeLogic.hpp"

#include "rts/runtime/value/ValueInputTable.hpp"

#include <algorithm>
#include <array>
#include <unordered_map>

namespace norda::codegen {

namespace {

// The outputs and the PostgreSQL binary inputs come from the value run-times' tables.
std::array<TypeLogic, 256> makeInputOutputLogic() {
   std::array<TypeLogic, 256> table{};
   for (size_t tag = 0; tag < table.size(); ++tag) {
      // All 256 values of a one-byte tag get an entry, including those without a type, so a lookup
      // needs no range check. The second input slot stays null here.
      for (unsigned format = 0; format < 3; ++format)
         table[tag].outputs[format] = findValueOutput(static_cast<TypeTag>(tag), static_cast<ValueOutputFormat>(format));
      table[tag].inputs[0] = findPGBinaryInput(static_cast<TypeTag>(tag));
   }
   return table;
}

// Every tag starts with the logic of its input and output functions; the units of types with operations
// install their own object over it.
std::array<TypeLogic*, 256>& table() {
   // Being local to the function, both arrays are built at the first call, so install works from
   // static initialisers whatever order the units run in. The entries point into inputOutput,
   // which therefore has to be built first.
   static std::array<TypeLogic, 256> inputOutput = makeInputOutputLogic();
   static std::array<TypeLogic*, 256> entries = [] {
      std::array<TypeLogic*, 256> result{};
      for (size_t i = 0; i < result.size(); ++i) result[i] = &inputOutput[i];
      return result;
   }();
   return entries;
}

// A linear search in which match picks the key out of an entry. The first match wins, and an empty
// list gives null.
template <class Entry, class Key, class Match>
auto findIn(std::span<const Entry> list, Key key, Match match) -> decltype(list.front().logic) {
   for (const Entry& entry : list)
      if (match(entry) == key) return entry.logic;
   return nullptr;
}

}

const TypeLogic::IdentityCast TypeLogic::identityCast;

const TypeLogic& TypeLogic::get(TypeTag tag) { return *table()[static_cast<uint8_t>(tag)]; }

// The functions are copied from the current entry before it is replaced; otherwise the tag would
// lose its input and output. Only the pointer is kept, so logic must outlive all lookups.
void TypeLogic::install(TypeTag tag, TypeLogic& logic) {
   TypeLogic*& entry = table()[static_cast<uint8_t>(tag)];
   std::copy(std::begin(entry->outputs), std::end(entry->outputs), std::begin(logic.outputs));
   std::copy(std::begin(entry->inputs), std::end(entry->inputs), std::begin(logic.inputs));
   entry = &logic;
}

const TypeLogic::CastLogic* TypeLogic::findCast(Type from, Type to) {
   // The list is asked before the identity, so a type's own entry for its own tag, which can apply
   // new modifiers, is not bypassed. Without such an entry, numeric(10,2) to numeric(5,1) finds no
   // cast, as the modifiers differ.
   if (const CastLogic* cast = findIn(get(to.getTag()).casts, from.getTag(), [](const CastEntry& e) { return e.source; })) return cast;
   if (from.withNullable(false) == to.withNullable(false)) return &identityCast;
   return nullptr;
}

const TypeLogic::ComparisonLogic* TypeLogic::findComparison(TypeTag other) const {
   return findIn(comparisons, other, [](const ComparisonEntry& e) { return e.other; });
}

const TypeLogic::UnaryFunctionLogic* TypeLogic::findUnaryFunction(uint32_t operatorCode) const {
   return findIn(unaryFunctions, operatorCode, [](const UnaryEntry& e) { return e.operatorCode; });
}

const TypeLogic::BinaryFunctionLogic* TypeLogic::findBinaryFunction(uint32_t functionId, TypeTag other) const {
   // The key has two parts here, the number and the right operand's tag, so the one-key helper
   // findIn does not serve.
   for (const BinaryEntry& entry : binaryFunctions)
      if (entry.key == functionId && entry.other == other) return entry.logic;
   return nullptr;
}

const TypeLogic::NaryFunctionLogic* TypeLogic::findNaryFunction(uint32_t functionId) {
   // Built after static initialisation has installed every type's logic.
   static const std::unordered_map<uint32_t, const NaryFunctionLogic*> registry = [] {
      std::unordered_map<uint32_t, const NaryFunctionLogic*> result;
      for (uint8_t tag = 0; tag < 70; ++tag)
         for (const NaryEntry& entry : get(static_cast<TypeTag>(tag)).naryFunctions) result.emplace(entry.functionId, entry.logic);
      return result;
   }();
   auto found = registry.find(functionId);
   return found == registry.end() ? nullptr : found->second;
}

const TypeLogic::NaryFunctionLogic* TypeLogic::findNaryFunction(uint32_t functionId, Type firstParameter) {
   // The type's own list goes first because the registry keeps one logic per id and might hold
   // another type's.
   if (const NaryFunctionLogic* own = findIn(get(firstParameter.getTag()).naryFunctions, functionId, [](const NaryEntry& e) { return e.functionId; }))
      return own;
   return findNaryFunction(functionId);
}

}
