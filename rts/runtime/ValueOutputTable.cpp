// The table of value output functions by type tag. The engine's own binary form (the value's bytes,
// little-endian) is offered by the integers, the dates and times and the intervals.
#include "rts/runtime/ValueOutputTable.hpp"

#include "rts/runtime/AclRuntime.hpp"
#include "rts/runtime/ArrayValueOutput.hpp"
#include "rts/runtime/BoolDateRuntime.hpp"
#include "rts/runtime/ByteaValueForms.hpp"
#include "rts/runtime/DateTimeIO.hpp"
#include "rts/runtime/NumericRuntime.hpp"
#include "rts/runtime/OidRuntime.hpp"
#include "rts/runtime/StringRuntime.hpp"
#include "rts/runtime/StructRuntime.hpp"
#include "rts/runtime/UUIDRuntime.hpp"
#include "rts/runtime/VectorRuntime.hpp"

#include <array>

namespace norda {

namespace {

using Outputs = std::array<std::array<OutputFunction, 3>, 256>;

Outputs makeOutputs() {
   Outputs table{};
   auto set = [&](TypeTag tag, OutputFunction text, OutputFunction pgBinary) {
      table[static_cast<uint8_t>(tag)][0] = text;
      table[static_cast<uint8_t>(tag)][1] = pgBinary;
   };
   set(TypeTag::Bool, &BoolDateRuntime::outputBool, &BoolDateRuntime::outputPGBinaryBool);
   set(TypeTag::SmallInt, &NumericRuntime::outputInteger, &NumericRuntime::outputPGBinaryInteger);
   set(TypeTag::Integer, &NumericRuntime::outputInteger, &NumericRuntime::outputPGBinaryInteger);
   set(TypeTag::BigInt, &NumericRuntime::outputInteger, &NumericRuntime::outputPGBinaryInteger);
   set(TypeTag::Numeric, &NumericRuntime::outputNumeric, &NumericRuntime::outputPGBinaryNumeric);
   set(TypeTag::Double, &NumericRuntime::outputDouble, &NumericRuntime::outputPGBinaryDouble);
   set(TypeTag::Char, &StringRuntime::outputString, &StringRuntime::outputString);
   set(TypeTag::Varchar, &StringRuntime::outputString, &StringRuntime::outputString);
   set(TypeTag::Clob, &StringRuntime::outputString, &StringRuntime::outputString);
   // The PostgreSQL binary form of character(1) is its text.
   set(TypeTag::Char1, &StringRuntime::outputChar1, &StringRuntime::outputChar1);
   // A json value is its text, in both forms.
   set(TypeTag::JSON, &StringRuntime::outputString, &StringRuntime::outputString);
   set(TypeTag::UUID, &UUIDRuntime::outputUUID, &UUIDRuntime::outputPGBinaryUUID);
   // An aclitem has no PostgreSQL binary form: its function refuses.
   set(TypeTag::AclItem, &AclRuntime::writeText, &AclRuntime::writePGBinary);
   // PostgreSQL sends an enum value's label in both forms.
   set(TypeTag::Enum, &OidRuntime::outputEnum, &OidRuntime::outputPGBinaryEnum);
   // A record has no PostgreSQL binary form: its function refuses.
   set(TypeTag::Struct, &StructRuntime::outputStruct, &StructRuntime::outputPGBinaryStruct);
   set(TypeTag::Bytea, &byteavalueforms::outputText, &byteavalueforms::outputPGBinary);
   set(TypeTag::Date, &BoolDateRuntime::outputDate, &BoolDateRuntime::outputPGBinaryDate);
   set(TypeTag::Time, &DateTimeIO::outputTime, &DateTimeIO::outputPGBinaryTime);
   set(TypeTag::Timestamp, &DateTimeIO::outputTimestamp, &DateTimeIO::outputPGBinaryTimestamp);
   set(TypeTag::TimestampTZ, &DateTimeIO::outputTimestamp, &DateTimeIO::outputPGBinaryTimestamp);
   set(TypeTag::Interval, &DateTimeIO::outputInterval, &DateTimeIO::outputPGBinaryInterval);
   auto setBinary = [&](TypeTag tag, OutputFunction binary) { table[static_cast<uint8_t>(tag)][2] = binary; };
   for (TypeTag tag : {TypeTag::Integer, TypeTag::Date}) setBinary(tag, &NumericRuntime::outputBinaryInteger);
   for (TypeTag tag : {TypeTag::BigInt, TypeTag::Time, TypeTag::Timestamp, TypeTag::TimestampTZ}) setBinary(tag, &NumericRuntime::outputBinaryBigInt);
   setBinary(TypeTag::Interval, &DateTimeIO::outputBinaryInterval);
   for (TypeTag tag : {TypeTag::Oid, TypeTag::RegProc, TypeTag::RegProcedure, TypeTag::RegOper, TypeTag::RegOperator, TypeTag::RegClass,
           TypeTag::RegType, TypeTag::RegConfig, TypeTag::RegDictionary})
      set(tag, &OidRuntime::outputOid, &OidRuntime::outputPGBinaryOid);
   // PostgreSQL sends the vectors of the catalog tables as arrays from lower bound 0.
   set(TypeTag::Int2Vector, &VectorRuntime::writeText, &VectorRuntime::writePGBinary);
   set(TypeTag::OidVector, &VectorRuntime::writeText, &VectorRuntime::writePGBinary);
   // An array is written as its element type is; the tag after each scalar tag is its array.
   for (unsigned tag = 2; tag < 70; tag += 2) {
      if (!table[tag][0]) continue;
      table[tag + 1][0] = &arrayvalueoutput::outputText;
      if (table[tag][1]) table[tag + 1][1] = &arrayvalueoutput::outputPGBinary;
   }
   return table;
}

}

OutputFunction findValueOutput(TypeTag tag, ValueOutputFormat format) {
   static const Outputs table = makeOutputs();
   return table[static_cast<uint8_t>(tag)][static_cast<uint8_t>(format)];
}

}
