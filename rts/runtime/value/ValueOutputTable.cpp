// The table of value output functions by type tag: the text form, PostgreSQL's binary form and the engine's own
// binary form (the value's bytes, little-endian; the bytes of a variable-size value without a length).
#include "rts/runtime/value/ValueOutputTable.hpp"

#include "rts/runtime/oid/AclRuntime.hpp"
#include "rts/runtime/value/ArrayValueOutput.hpp"
#include "rts/runtime/datetime/BoolDateRuntime.hpp"
#include "rts/runtime/bytea/ByteaValueForms.hpp"
#include "rts/runtime/datetime/DateTimeIO.hpp"
#include "rts/runtime/geography/GeographyValueForms.hpp"
#include "rts/runtime/numeric/NumericRuntime.hpp"
#include "rts/runtime/oid/OidRuntime.hpp"
#include "rts/runtime/string/StringRuntime.hpp"
#include "rts/runtime/value/StructRuntime.hpp"
#include "rts/runtime/uuid/UUIDRuntime.hpp"
#include "rts/runtime/value/VectorRuntime.hpp"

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
   // A geography is its well-known text.
   set(TypeTag::Geography, &geographyvalueforms::outputText, &geographyvalueforms::outputPGBinary);
   set(TypeTag::Date, &BoolDateRuntime::outputDate, &BoolDateRuntime::outputPGBinaryDate);
   set(TypeTag::Time, &DateTimeIO::outputTime, &DateTimeIO::outputPGBinaryTime);
   set(TypeTag::Timestamp, &DateTimeIO::outputTimestamp, &DateTimeIO::outputPGBinaryTimestamp);
   set(TypeTag::TimestampTZ, &DateTimeIO::outputTimestamp, &DateTimeIO::outputPGBinaryTimestamp);
   set(TypeTag::Interval, &DateTimeIO::outputInterval, &DateTimeIO::outputPGBinaryInterval);
   constexpr TypeTag oidTags[] = {TypeTag::Oid, TypeTag::RegProc, TypeTag::RegProcedure, TypeTag::RegOper, TypeTag::RegOperator,
      TypeTag::RegClass, TypeTag::RegType, TypeTag::RegConfig, TypeTag::RegDictionary};
   for (TypeTag tag : oidTags) set(tag, &OidRuntime::outputOid, &OidRuntime::outputPGBinaryOid);
   // PostgreSQL sends the vectors of the catalog tables as arrays from lower bound 0.
   set(TypeTag::Int2Vector, &VectorRuntime::writeText, &VectorRuntime::writePGBinary);
   set(TypeTag::OidVector, &VectorRuntime::writeText, &VectorRuntime::writePGBinary);

   auto setBinary = [&](TypeTag tag, OutputFunction binary) { table[static_cast<uint8_t>(tag)][2] = binary; };
   // A boolean is the byte 1 or 0 in both binary forms.
   setBinary(TypeTag::Bool, &BoolDateRuntime::outputPGBinaryBool);
   setBinary(TypeTag::SmallInt, &NumericRuntime::outputBinarySmallInt);
   for (TypeTag tag : {TypeTag::Integer, TypeTag::Date, TypeTag::Char1}) setBinary(tag, &NumericRuntime::outputBinaryInteger);
   for (TypeTag tag : oidTags) setBinary(tag, &NumericRuntime::outputBinaryInteger);
   for (TypeTag tag : {TypeTag::BigInt, TypeTag::Numeric, TypeTag::Double, TypeTag::Time, TypeTag::Timestamp, TypeTag::TimestampTZ})
      setBinary(tag, &NumericRuntime::outputBinaryBigInt);
   setBinary(TypeTag::Interval, &DateTimeIO::outputBinaryInterval);
   // The string types and json: the text's bytes.
   for (TypeTag tag : {TypeTag::Char, TypeTag::Varchar, TypeTag::Clob, TypeTag::JSON}) setBinary(tag, &StringRuntime::outputString);
   // A byte string is its bytes in both binary forms.
   setBinary(TypeTag::Bytea, &byteavalueforms::outputPGBinary);
   setBinary(TypeTag::UUID, &UUIDRuntime::outputBinaryUUID);
   setBinary(TypeTag::Geography, &geographyvalueforms::outputBinary);
   setBinary(TypeTag::AclItem, &AclRuntime::writeBinary);
   setBinary(TypeTag::Enum, &OidRuntime::outputBinaryEnum);
   setBinary(TypeTag::Struct, &StructRuntime::outputBinaryStruct);
   setBinary(TypeTag::Int2Vector, &VectorRuntime::writeBinary);
   setBinary(TypeTag::OidVector, &VectorRuntime::writeBinary);
   // An array is written as its element type is; the tag after each scalar tag is its array. Its engine binary
   // form is its own bytes, whatever its elements.
   for (unsigned tag = 2; tag < 70; tag += 2) {
      if (!table[tag][0]) continue;
      table[tag + 1][0] = &arrayvalueoutput::outputText;
      if (table[tag][1]) table[tag + 1][1] = &arrayvalueoutput::outputPGBinary;
      table[tag + 1][2] = &arrayvalueoutput::outputBinary;
   }
   return table;
}

}

OutputFunction findValueOutput(TypeTag tag, ValueOutputFormat format) {
   static const Outputs table = makeOutputs();
   return table[static_cast<uint8_t>(tag)][static_cast<uint8_t>(format)];
}

}
