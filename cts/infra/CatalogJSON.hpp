// The JSON forms of the values and records the stored catalog holds: unsigned ids, counts,
// enumeration names, dependency records, id sets, columns, constraints, foreign keys, indexes
// and external-format options. Each form serves both reading and writing.
#pragma once

#include "cts/codegen/types/TypeJSON.hpp"
#include "cts/infra/Column.hpp"
#include "cts/infra/Relation.hpp"
#include "cts/infra/SchemaObjects.hpp"
#include "cts/infra/SchemaTypes.hpp"
#include "cts/parser/ExternalFormatOptionsJSON.hpp"
#include "infra/util/Compressor.hpp"
#include "infra/util/JSONMappingCollections.hpp"
#include "infra/util/SmallSet.hpp"

#include <cstdint>

namespace norda {

const EnumMapper& enumMapperOf(PhysicalIndexType);
const EnumMapper& enumMapperOf(Relation::ConstraintType);
const EnumMapper& enumMapperOf(Relation::Match);
const EnumMapper& enumMapperOf(Relation::ReferentialAction);
const EnumMapper& enumMapperOf(RelationType);
const EnumMapper& enumMapperOf(UDTType);
// The kinds a dependency record can name: "relation", "function", "type", "sequence", "view",
// "externaltable", "externalstream", "userdefinedaggregate".
const EnumMapper& dependencyKindMapper();

}

namespace norda::json {

template <>
struct ValueIO<Compressor::Compression> {
   static void input(IO& io, Compressor::Compression& value);
   static void output(IO& io, Compressor::Compression value);
};

// A number taken as unsigned; reading keeps the low 32 bits of its integer prefix.
template <>
struct ValueIO<uint32_t> {
   static void input(IO& io, uint32_t& value) { value = static_cast<uint32_t>(io.current().readInt()); }
   static void output(IO& io, uint32_t value) { io.getWriter().uintValue(value); }
};

// A count written with its 64 bits taken as signed.
template <>
struct ValueIO<uint64_t> {
   static void input(IO& io, uint64_t& value) { value = static_cast<uint64_t>(io.current().readInt()); }
   static void output(IO& io, uint64_t value) { io.getWriter().intValue(static_cast<int64_t>(value)); }
};

// {"type": dependency kind name, "id": id}.
template <>
struct ValueIO<SchemaDependency> {
   static void input(IO& io, SchemaDependency& value);
   static void output(IO& io, const SchemaDependency& value);
};

// Sorted sets: an array in ascending order; reading inserts, and a repeated element is
// "duplicate entry".
template <typename T, std::size_t InlineCount>
struct ValueIO<SmallSet<T, InlineCount>> {
   static void input(IO& io, SmallSet<T, InlineCount>& values) {
      io.expectArray();
      JSONNode*& cursor = io.cursorVariable();
      JSONNode* array = cursor;
      for (JSONNode* element = JSONArrayRange(*array).begin(); element; element = element->nextSibling.get()) {
         cursor = element;
         T value{};
         ValueIO<T>::input(io, value);
         cursor = array;
         if (!values.insert(value)) throwDuplicateEntry(*element);
      }
   }
   static void output(IO& io, const SmallSet<T, InlineCount>& values) {
      JSONDocWriter& writer = io.getWriter();
      JSONWriter::State state = writer.beginArray(JSONWriter::Style::SingleLine);
      for (const T& value : values) ValueIO<T>::output(io, value);
      writer.endArray(state);
   }
};

// A record mapped member by member with one routine for both directions, inside its object.
template <typename T>
struct RecordIO {
   static void input(IO& io, T& value) {
      io.expectObject();
      io.enterObject();
      mapJSON(io, value);
      io.leaveObject();
   }
   static void output(IO& io, const T& value) {
      JSONDocWriter& writer = io.getWriter();
      JSONWriter::State state = writer.beginObject(JSONWriter::Style::SingleLine);
      mapJSON(io, const_cast<T&>(value));
      writer.endObject(state);
   }
};

// Omits an empty container on writing; reading clears it, then reads it when present.
template <typename Container>
void mapContainerIfNotEmpty(IO& io, const char* name, Container& value) {
   if (io.isReading()) {
      value.clear();
      io.field(name, value, Optional);
   } else if (!value.empty()) {
      io.field(name, value);
   }
}

// A key or constraint written only when it has columns; reading resets it first.
template <typename Record>
void mapRecordIfNotEmpty(IO& io, const char* name, Record& value) {
   if (io.isReading()) {
      value = {};
      io.field(name, value, Optional);
   } else if (!value.attributes.empty()) {
      io.field(name, value);
   }
}

void mapJSON(IO& io, RolePermissions& value);
void mapJSON(IO& io, Column& value);
void mapJSON(IO& io, ChangedColumn& value);
void mapJSON(IO& io, Relation::Constraint& value);
void mapJSON(IO& io, Relation::ForeignKey& value);
void mapJSON(IO& io, Relation::Index& value);
void mapJSON(IO& io, Relation::ConstraintSet& value);

template <>
struct ValueIO<RolePermissions> : RecordIO<RolePermissions> {};
template <>
struct ValueIO<Column> : RecordIO<Column> {};
template <>
struct ValueIO<ChangedColumn> : RecordIO<ChangedColumn> {};
template <>
struct ValueIO<Relation::Constraint> : RecordIO<Relation::Constraint> {};
template <>
struct ValueIO<Relation::ForeignKey> : RecordIO<Relation::ForeignKey> {};
template <>
struct ValueIO<Relation::Index> : RecordIO<Relation::Index> {};
template <>
struct ValueIO<Relation::ConstraintSet> : RecordIO<Relation::ConstraintSet> {};
template <>
struct ValueIO<UDFParameterEntry> : RecordIO<UDFParameterEntry> {};
template <>
struct ValueIO<UDFParameter> : RecordIO<UDFParameter> {};
template <>
struct ValueIO<UDFFunctionInterface> : RecordIO<UDFFunctionInterface> {};

}
