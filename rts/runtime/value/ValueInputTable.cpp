// The table of PostgreSQL binary input functions by type tag.
#include "rts/runtime/value/ValueInputTable.hpp"

#include "rts/runtime/value/ArrayRuntime.hpp"
#include "rts/runtime/datetime/BoolDateRuntime.hpp"
#include "rts/runtime/bytea/ByteaValueForms.hpp"
#include "rts/runtime/datetime/DateTimeIO.hpp"
#include "rts/runtime/geography/GeographyValueForms.hpp"
#include "rts/runtime/json/JSONRuntime.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"
#include "rts/runtime/oid/OidRuntime.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/runtime/value/StructRuntime.hpp"
#include "rts/runtime/uuid/UUIDRuntime.hpp"
#include "rts/runtime/value/VectorRuntime.hpp"

#include <array>

namespace norda {

namespace {

// An array, as the string its words are.
data128_t inputPGBinaryArrayValue(StringAllocator& allocator, const Type& type, RuntimeString bytes) {
   const RuntimeString array = ArrayRuntime::inputPGBinaryArray(allocator, type, bytes);
   return data128_t{array.words[0], array.words[1]};
}

// A vector, as the string its words are.
data128_t inputPGBinaryVectorValue(StringAllocator& allocator, const Type& type, RuntimeString bytes) {
   const RuntimeString vector = VectorRuntime::inputPGBinaryVector(allocator, type, bytes);
   return data128_t{vector.words[0], vector.words[1]};
}

std::array<InputFunction, 256> makeInputs() {
   std::array<InputFunction, 256> table{};
   auto set = [&](TypeTag tag, InputFunction pgBinary) { table[static_cast<uint8_t>(tag)] = pgBinary; };
   set(TypeTag::Bool, &BoolDateRuntime::inputPGBinaryBool);
   set(TypeTag::SmallInt, &NumericRuntime::inputPGBinaryInteger);
   set(TypeTag::Integer, &NumericRuntime::inputPGBinaryInteger);
   set(TypeTag::BigInt, &NumericRuntime::inputPGBinaryInteger);
   set(TypeTag::Numeric, &NumericRuntime::inputPGBinaryNumeric);
   set(TypeTag::Double, &NumericRuntime::inputPGBinaryDouble);
   set(TypeTag::Char, &StringRuntime::inputPGBinaryString);
   set(TypeTag::Varchar, &StringRuntime::inputPGBinaryString);
   set(TypeTag::Clob, &StringRuntime::inputPGBinaryString);
   set(TypeTag::Char1, &StringRuntime::inputPGBinaryChar1);
   set(TypeTag::Bytea, &byteavalueforms::inputPGBinary);
   // PostgreSQL sends a json value as its text.
   set(TypeTag::JSON, &JSONRuntime::inputBinaryJSON);
   // The object-identifier types share the oid's four bytes; PostgreSQL checks no catalog when it reads them.
   for (TypeTag tag : {TypeTag::Oid, TypeTag::RegProc, TypeTag::RegProcedure, TypeTag::RegOper, TypeTag::RegOperator, TypeTag::RegClass,
           TypeTag::RegType, TypeTag::RegConfig, TypeTag::RegDictionary})
      set(tag, &OidRuntime::inputPGBinaryOid);
   set(TypeTag::Date, &DateTimeIO::inputPGBinaryDate);
   set(TypeTag::Time, &DateTimeIO::inputPGBinaryTime);
   set(TypeTag::Timestamp, &DateTimeIO::inputPGBinaryTimestamp);
   set(TypeTag::TimestampTZ, &DateTimeIO::inputPGBinaryTimestamp);
   set(TypeTag::Interval, &DateTimeIO::inputPGBinaryInterval);
   set(TypeTag::UUID, &UUIDRuntime::inputPGBinaryUUID);
   set(TypeTag::Geography, &geographyvalueforms::inputPGBinary);
   set(TypeTag::Enum, &OidRuntime::inputPGBinaryEnum);
   set(TypeTag::Struct, &StructRuntime::inputPGBinaryStruct);
   // PostgreSQL sends the vectors of the catalog tables as arrays from lower bound 0.
   set(TypeTag::Int2Vector, &inputPGBinaryVectorValue);
   set(TypeTag::OidVector, &inputPGBinaryVectorValue);
   // Every array; its reader refuses elements without a binary input.
   for (unsigned tag = 1; tag < 70; tag += 2) table[tag] = &inputPGBinaryArrayValue;
   return table;
}

}

InputFunction findPGBinaryInput(TypeTag tag) {
   static const std::array<InputFunction, 256> table = makeInputs();
   return table[static_cast<uint8_t>(tag)];
}

}
