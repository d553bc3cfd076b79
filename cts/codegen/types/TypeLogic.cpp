// The table of type logic objects by type tag.
#include "cts/codegen/types/TypeLogic.hpp"

#include "rts/runtime/BoolDateRuntime.hpp"
#include "rts/runtime/NumericRuntime.hpp"
#include "rts/runtime/StringRuntime.hpp"

#include <array>

namespace norda::codegen {

namespace {

// The engine's own binary form of values is not defined yet, so no type offers it.
std::array<TypeLogic, 256> makeTable() {
   std::array<TypeLogic, 256> table{};
   auto set = [&](TypeTag tag, OutputFunction text, OutputFunction pgBinary) {
      table[static_cast<uint8_t>(tag)].outputs[0] = text;
      table[static_cast<uint8_t>(tag)].outputs[1] = pgBinary;
   };
   set(TypeTag::Bool, &BoolDateRuntime::outputBool, &BoolDateRuntime::outputPGBinaryBool);
   set(TypeTag::SmallInt, &NumericRuntime::outputInteger, &NumericRuntime::outputPGBinaryInteger);
   set(TypeTag::Integer, &NumericRuntime::outputInteger, &NumericRuntime::outputPGBinaryInteger);
   set(TypeTag::BigInt, &NumericRuntime::outputInteger, &NumericRuntime::outputPGBinaryInteger);
   set(TypeTag::Numeric, &NumericRuntime::outputNumeric, nullptr);
   set(TypeTag::Double, &NumericRuntime::outputDouble, &NumericRuntime::outputPGBinaryDouble);
   set(TypeTag::Char, &StringRuntime::outputString, &StringRuntime::outputString);
   set(TypeTag::Varchar, &StringRuntime::outputString, &StringRuntime::outputString);
   set(TypeTag::Date, &BoolDateRuntime::outputDate, &BoolDateRuntime::outputPGBinaryDate);
   auto input = [&](TypeTag tag, InputFunction pgBinary) { table[static_cast<uint8_t>(tag)].inputs[0] = pgBinary; };
   input(TypeTag::Bool, &BoolDateRuntime::inputPGBinaryBool);
   input(TypeTag::SmallInt, &NumericRuntime::inputPGBinaryInteger);
   input(TypeTag::Integer, &NumericRuntime::inputPGBinaryInteger);
   input(TypeTag::BigInt, &NumericRuntime::inputPGBinaryInteger);
   input(TypeTag::Double, &NumericRuntime::inputPGBinaryDouble);
   input(TypeTag::Char, &StringRuntime::inputPGBinaryString);
   input(TypeTag::Varchar, &StringRuntime::inputPGBinaryString);
   return table;
}

}

const TypeLogic& TypeLogic::get(TypeTag tag) {
   static const std::array<TypeLogic, 256> table = makeTable();
   return table[static_cast<uint8_t>(tag)];
}

}
