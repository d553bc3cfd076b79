// The C exports of table definitions, type modifiers and SQL quoting.
#include "api/Boundary.hpp"
#include "api/TableDefinition.hpp"

#include <cstring>

namespace {

// Wraps TableDefinition for C callers: handles are created, copied and destroyed here, and getters
// read straight from the object. The getters check neither the handle nor the index, so an index
// must be below the column count. Texts they return point into the definition and stay its
// property. The modifier functions at the end are plain arithmetic, which typeText also uses to
// print lengths, precision and scale.
const nordaapi::TableDefinition::Column& column(const norda_table_definition_t* definition, uint32_t index) {
   return definition->columns[index];
}

// The full length is returned whether or not anything was copied, so a caller can ask with size 0,
// allocate, and call again. If the quoted text has 7 bytes, a 6-byte target stays untouched and 7
// is returned. No zero byte is added.
size_t copyQuoted(char* target, size_t targetSize, const std::string& quoted) {
   if (targetSize >= quoted.size()) std::memcpy(target, quoted.data(), quoted.size());
   return quoted.size();
}

}

extern "C" {

norda_table_definition_t* norda_create_table_definition(const char* database, const char* schema, const char* table,
   norda_table_persistence_t persistence, bool stream) {
   // A table name is required, while a null database or schema becomes an empty string and is then
   // left out of the SQL.
   if (!table) return nullptr;
   try {
      return new norda_table_definition(database ? database : "", schema ? schema : "", table, persistence, stream);
   } catch (...) {
      return nullptr;
   }
}

void norda_destroy_table_definition(norda_table_definition_t* definition) { delete definition; }

norda_error_t* norda_copy_table_definition(const norda_table_definition_t* source, norda_table_definition_t** out) {
   return nordaapi::guardExport(0x698b901e, [&] {
      nordaapi::requireArgument(source, "source", 0x698b901e);
      // The assignment to *out happens only after the copy is complete, so a failed allocation
      // leaves the caller's old value. Names and columns are held by value, which makes the copy
      // independent of the source.
      nordaapi::requireArgument(out, "out", 0x698b901e);
      *out = new norda_table_definition(static_cast<const nordaapi::TableDefinition&>(*source));
   });
}

// The pointer is valid until the definition is destroyed or its name is changed.
const char* norda_table_definition_database_name(const norda_table_definition_t* definition) {
   return definition->databaseName.c_str();
}
const char* norda_table_definition_schema_name(const norda_table_definition_t* definition) {
   return definition->schemaName.c_str();
}
const char* norda_table_definition_table_name(const norda_table_definition_t* definition) {
   return definition->tableName.c_str();
}
norda_table_persistence_t norda_table_definition_table_persistence(const norda_table_definition_t* definition) {
   return definition->persistence;
}
size_t norda_table_definition_column_count(const norda_table_definition_t* definition) {
   return definition->columns.size();
}
norda_type_tag_t norda_table_definition_column_type_tag(const norda_table_definition_t* definition, uint32_t index) {
   return column(definition, index).typeTag;
}
uint32_t norda_table_definition_column_type_oid(const norda_table_definition_t* definition, uint32_t index) {
   return column(definition, index).typeOid;
}
int32_t norda_table_definition_column_type_modifier(const norda_table_definition_t* definition, uint32_t index) {
   return column(definition, index).typeModifier;
}
// Adding a column can move the column vector's storage, so fetch this pointer again after
// norda_table_definition_add_column. The same holds for the collation.
const char* norda_table_definition_column_name(const norda_table_definition_t* definition, uint32_t index) {
   return column(definition, index).name.c_str();
}
bool norda_table_definition_column_is_nullable(const norda_table_definition_t* definition, uint32_t index) {
   return column(definition, index).nullable;
}
const char* norda_table_definition_column_collation(const norda_table_definition_t* definition, uint32_t index) {
   return column(definition, index).collation.c_str();
}

// Names are compared byte by byte, so case matters. A missing name yields the column count, which
// is not a valid index: compare the result with the count before passing it to a getter.
uint32_t norda_table_definition_column_index(const norda_table_definition_t* definition, const char* name) {
   uint32_t index = 0;
   for (const auto& candidate : definition->columns) {
      if (candidate.name == name) return index;
      ++index;
   }
   return index;
}

norda_error_t* norda_table_definition_add_column(norda_table_definition_t* definition, const char* name,
   norda_type_tag_t tag, int32_t modifier, const char* collation, bool nullable) {
   // AddColumn throws for a tag outside the type array, so it has to run inside the guard.
   return nordaapi::guardExport(0xb771d06c, [&] {
      nordaapi::requireArgument(definition, "definition", 0xb771d06c);
      nordaapi::requireArgument(name, "name", 0xb771d06c);
      definition->AddColumn(name, tag, modifier, collation ? collation : "", nullable);
   });
}

// Modifiers -1 and 0 to 3 carry no length and give -1; otherwise 4 is taken off, so 14 gives 10.
// The subtraction is unsigned because a signed one would overflow for the lowest values.
int32_t norda_get_max_length_from_modifier(int32_t modifier) {
   return modifier == -1 || (modifier >= 0 && modifier <= 3) ? -1 : static_cast<int32_t>(static_cast<uint32_t>(modifier) - 4u);
}

// The upper 16 bits, once the 4 is taken off: 1179654 gives 18.
int32_t norda_get_precision_from_modifier(int32_t modifier) {
   return modifier == -1 || (modifier >= 0 && modifier <= 3) ? -1
                                                             : static_cast<int32_t>((static_cast<uint32_t>(modifier) - 4u) >> 16);
}

// The lower 16 bits, once the 4 is taken off: 1179654 gives 2.
int32_t norda_get_scale_from_modifier(int32_t modifier) {
   return modifier == -1 || (modifier >= 0 && modifier <= 3) ? -1
                                                             : static_cast<int32_t>((static_cast<uint32_t>(modifier) - 4u) & 0xffffu);
}

// Precision 18 and scale 2 give 18 * 65536 + 2 + 4 = 1179654. The scale must fit in 16 bits, or it
// would run into the precision.
int32_t norda_encode_numeric_modifier(int32_t precision, int32_t scale) {
   return static_cast<int32_t>(((static_cast<uint32_t>(precision) << 16) | static_cast<uint32_t>(scale)) + 4u);
}

// Length 1 gives 5, the value AddColumn looks for in CHAR columns. Length -1 gives 3, which
// decodes to -1 again.
int32_t norda_encode_string_modifier(int32_t max_length) {
   return static_cast<int32_t>(static_cast<uint32_t>(max_length) + 4u);
}

// The value is taken by length and needs no terminating zero. An exception, such as exhausted
// memory, is reported as 0.
size_t norda_quote_sql_identifier(char* target, size_t target_size, const char* value, size_t value_length) {
   try {
      return copyQuoted(target, target_size, nordaapi::quoteIdentifier(std::string(value, value_length)));
   } catch (...) {
      return 0;
   }
}

size_t norda_quote_sql_literal(char* target, size_t target_size, const char* value, size_t value_length) {
   try {
      return copyQuoted(target, target_size, nordaapi::quoteLiteral(std::string(value, value_length)));
   } catch (...) {
      return 0;
   }
}

}
