/*
 * Finds and opens the schemas, tables and columns of a packaged extract database. For a metadata
 * schema the answers come from tables stored under "SYS", read through MetadataRead; for others
 * they come from directories and ".type" files. Names lead to ids or directories, these to
 * properties, and LoadColumn turns the properties into open streams. Most results are kept in
 * caches on the object, so later calls don't read the package again.
 */
#include "rts/rvx/schema/SimpleDatabase.hpp"

#include "infra/util/LocalizedString.hpp"
#include "rts/rvx/data/EncodingFactory.hpp"
#include "rts/rvx/data/TranscodeBuffer.hpp"
#include "rts/rvx/data/TypedValue.hpp"
#include "rts/rvx/data/Utf16Text.hpp"
#include "rts/rvx/file/PackagePaths.hpp"
#include "rts/rvx/file/PkgTableSpace.hpp"
#include "rts/rvx/schema/Column.hpp"
#include "rts/rvx/schema/Scan.hpp"

#include <cstring>
#include <functional>
#include <optional>
#include <sstream>

namespace norda::rvx {

namespace {

constexpr const char* modulePath = "rts/rvx/schema/SimpleDatabase";
// Rows per batch of a metadata read.
constexpr uint32_t metadataBatch = 1024;

// Text of a metadata value in its type's character width: UTF-8 up to 1, UTF-16 for 2; other
// widths have no reading here and give the empty text.
std::u16string DecodeText(const typed_value& value) {
   // The type's scale carries the character width; a value without a type is read as UTF-8.
   int32_t width = value.type ? value.type->scale : 1;
   if (width <= 1) {
      to_utf16_converter converter;
      converter.fromUtf8(value.data, value.length);
      return std::u16string(converter.data(), converter.count());
   }
   if (width == 2) {
      // The length is in bytes, so 7 bytes give 3 units and the odd last byte is dropped. Copying
      // avoids any demand on the alignment of the data.
      std::u16string text(value.length / 2, u'\0');
      std::memcpy(text.data(), value.data, text.size() * 2);
      return text;
   }
   return {};
}

// One read of a metadata table: its columns T_X for the names X asked for, scanned in batches.
class MetadataRead {
   public:
   using Loader = std::function<std::shared_ptr<Column>(const std::u16string& column, const std::u16string& table)>;

   // Loads one column per name, so table "TABLES" with name "ID" asks for "TABLES_ID". The end row
   // of all ones is cut down to the real column length when the scan builds the table.
   MetadataRead(const Loader& load, const std::u16string& table, const std::vector<const char16_t*>& names)
      : table(table) {
      std::map<std::u16string, std::shared_ptr<Column>> columns;
      for (const char16_t* name : names) columns[name] = load(table + u"_" + name, table);
      // Must run before columns is moved into the table below; afterwards byName is what still
      // links the short names to the columns.
      for (const auto& [name, column] : columns) byName[name] = column;
      leaf = std::make_shared<LeafTable>(table, std::move(columns), 0, ~0ull);
      scan = std::make_shared<Scan>(leaf, namesOf(byName));
   }

   // Calls row for every row of the table, the batch's records positioned on it.
   void forEachRow(const std::function<void(uint32_t row)>& row) {
      // Ends at the first batch of 0 rows. The scan keeps its cursor, so one MetadataRead serves
      // one pass.
      while (uint32_t rows = scan->Next(metadataBatch)) {
         // Each batch moves the column windows, so the input records are fetched anew before any
         // row is read. The row number passed on counts from the start of the batch, not of the
         // table.
         for (auto& [name, column] : byName) inputs[name] = scan->GetColumn(name)->GetInput(0);
         for (uint32_t i = 0; i < rows; ++i) row(i);
      }
   }

   // An 8-byte ID or PARENT, or the 1-byte ACTIVE flag; other widths are refused.
   int64_t number(const char16_t* name, uint32_t row) {
      const input_column& in = input(name, std::u16string_view(name) == u"ACTIVE" ? 1 : 8);
      if (in.width == 1) return in.data[row];
      int64_t value;
      // Copied because the bytes need not be aligned for an int64_t. Row 3 reads bytes 24 to 31,
      // with the offset computed in 64 bits.
      std::memcpy(&value, in.data + uint64_t(row) * 8, 8);
      return value;
   }
   // Only the value 1 counts as active.
   bool active(uint32_t row) { return number(u"ACTIVE", row) == 1; }
   // The text of a NAME, KEY or VALUE; nothing for a null one.
   std::optional<std::u16string> text(const char16_t* name, uint32_t row) {
      // Only names given to the constructor can be read, and only from within forEachRow: for
      // others at() throws std::out_of_range.
      const input_column& in = inputs.at(name);
      typed_value value;
      byName.at(name)->GetType()->fetch(in, row, value);
      if (value.isNull()) return std::nullopt;
      return DecodeText(value);
   }

   private:
   const input_column& input(const char16_t* name, uint64_t width) {
      const input_column& in = inputs.at(name);
      // Checked before number reads, because its offsets assume this width and would run past the
      // window of a narrower column.
      if (in.width != width) {
         throw RVX_RangeError(40461, "SimpleDatabase::ReadMetadata: the column " + toUtf8(table + u"_" + name) +
               " is not " + std::to_string(width) + " bytes wide");
      }
      return in;
   }

   std::u16string table;
   std::map<std::u16string, std::shared_ptr<Column>> byName;
   // Records for the current batch under the same keys as byName; empty until forEachRow has its
   // first rows.
   std::map<std::u16string, input_column> inputs;
   std::shared_ptr<LeafTable> leaf;
   std::shared_ptr<Scan> scan;
};

// The metadata tables' columns, opened as the directory layout of "SYS" says.
MetadataRead::Loader systemColumns(SimpleDatabase& database) {
   // The loader refers to the database and must not outlive it; MetadataRead calls it only in its
   // constructor. IsMetadataSchema has to be false for "SYS", otherwise opening a metadata column
   // would need metadata reads of its own, without end.
   return [&database](const std::u16string& column, const std::u16string& table) { return database.LoadColumn(column, table, u"SYS"); };
}

const std::u16string* property(const PropertyMap& map, const char16_t* key) {
   return findProperty(map, key);
}

std::u16string propertyOrEmpty(const PropertyMap& map, const char16_t* key) {
   const std::u16string* value = findProperty(map, key);
   return value ? *value : std::u16string();
}

}

// Reads the whole file into memory. Seek comes first because ReadResident copies from the range it
// made available, and parsing works on that copy, so the map needs nothing from the stream after
// the close.
PropertyMap ReadPropertyFile(TableSpace& space, const std::u16string& path) {
   std::shared_ptr<DataStream> stream = space.OpenFile(path);
   uint64_t size = stream->GetSize();
   stream->Seek(0, size, false);
   std::string bytes(size, '\0');
   stream->ReadResident(0, size, bytes.data());
   std::istringstream text(std::move(bytes));
   PropertyMap properties;
   ReadProperties(text, properties);
   space.CloseFile(path);
   return properties;
}

// tableSpace is built from the member path, since the parameter has been moved from; path must
// therefore be declared before tableSpace in the class.
SimpleDatabase::SimpleDatabase(std::u16string databasePath)
   : path(std::move(databasePath)), tableSpace(std::make_shared<PkgTableSpace>(path)) {
   hasSystemSchema = tableSpace->Exists(u"SYS");
   // A package without this file counts as version 1.0.0.
   if (tableSpace->Exists(u".database.type")) properties = ReadPropertyFile(*tableSpace, u".database.type");
   else properties = {{u"version-major", u"1"}, {u"version-minor", u"0"}, {u"version-fix", u"0"}};
   if (hasSystemSchema) {
      // Reads only the column's description, so no data stream is opened. If "SYS" exists but
      // lacks this column, construction fails with the error of the lookup.
      metadataValuePrecision =
         static_cast<uint64_t>(DescribeColumn(u"COLUMNPROPS_VALUE", u"COLUMNPROPS", u"SYS")->GetType()->precision);
   }
}

SimpleDatabase::~SimpleDatabase() {
   // An exception that left the destructor would end the program.
   try {
      tableSpace->Close();
   } catch (...) {
      // Closing only drops references; a failure leaves nothing to release.
   }
}

// Returns the ID of the one active row with this name, under parent fk or, for -1, under any
// parent. The scan runs to the end even after a match, because two matches are refused just like
// none.
int64_t SimpleDatabase::SelectMetadataName(int64_t fk, const std::u16string& name, const std::u16string& nameTable) {
   std::vector<const char16_t*> columns{u"ID", u"NAME", u"ACTIVE"};
   // PARENT is opened only when it is compared, so tables read with -1 need no such column.
   if (fk != -1) columns.push_back(u"PARENT");
   MetadataRead read(systemColumns(*this), nameTable, columns);
   uint64_t found = 0;
   int64_t result = -1;
   read.forEachRow([&](uint32_t row) {
      if (!read.active(row)) return;
      if (fk != -1 && read.number(u"PARENT", row) != fk) return;
      std::optional<std::u16string> text = read.text(u"NAME", row);
      if (!text || *text != name) return;
      // The first match supplies the ID; later ones only raise the count, so a name found twice
      // ends in error 40460 with found=2.
      if (found++ == 0) result = read.number(u"ID", row);
   });
   if (found == 1) return result;
   // fk is printed unsigned, so -1 shows up as 18446744073709551615.
   throw RVX_RangeError(40460, std::string("SimpleDatabase::SelectMetadataName: ") +
         LocalizedString(modulePath, "expected found=1, actual found={0}", found).localized() +
         " (fk=" + std::to_string(static_cast<uint64_t>(fk)) + " name=\"" + toUtf8(name) + "\" nameTable=\"" +
         toUtf8(nameTable) + "\")");
}

// Collects the active, non-null names in table order, with -1 again standing for any parent.
// Duplicates stay in the vector and vanish when the callers insert them into sets.
std::vector<std::u16string> SimpleDatabase::ListNames(int64_t parent, const std::u16string& nameTable) {
   std::vector<const char16_t*> columns{u"NAME", u"ACTIVE"};
   if (parent != -1) columns.push_back(u"PARENT");
   MetadataRead read(systemColumns(*this), nameTable, columns);
   std::vector<std::u16string> names;
   read.forEachRow([&](uint32_t row) {
      if (!read.active(row)) return;
      if (parent != -1 && read.number(u"PARENT", row) != parent) return;
      if (std::optional<std::u16string> text = read.text(u"NAME", row)) names.push_back(std::move(*text));
   });
   return names;
}

// If a key occurs twice, the later row wins. A row with a null key or value is skipped, so it
// doesn't clear a value set earlier.
PropertyMap SimpleDatabase::SelectProperties(int64_t parent, const std::u16string& propTable) {
   MetadataRead read(systemColumns(*this), propTable, {u"ID", u"ACTIVE", u"PARENT", u"KEY", u"VALUE"});
   PropertyMap out;
   read.forEachRow([&](uint32_t row) {
      if (!read.active(row) || read.number(u"PARENT", row) != parent) return;
      std::optional<std::u16string> key = read.text(u"KEY", row);
      if (!key) return;
      std::optional<std::u16string> value = read.text(u"VALUE", row);
      if (!value) return;
      out[*key] = std::move(*value);
   });
   return out;
}

// Gathers the properties of all children of parent in two passes, instead of one scan of the
// property table per child. The first pass maps ids to names, the second files each property under
// its owner's name.
SimpleDatabase::PropertySets SimpleDatabase::SelectAllProperties(int64_t parent, const std::u16string& nameTable,
   const std::u16string& propTable) {
   // Ordered by ID: file values never steer a hash.
   std::map<int64_t, std::u16string> ids;
   {
      MetadataRead names(systemColumns(*this), nameTable, {u"NAME", u"PARENT", u"ID"});
      names.forEachRow([&](uint32_t row) {
         if (names.number(u"PARENT", row) != parent) return;
         if (std::optional<std::u16string> name = names.text(u"NAME", row)) ids[names.number(u"ID", row)] = std::move(*name);
      });
   }
   PropertySets out;
   MetadataRead props(systemColumns(*this), propTable, {u"ACTIVE", u"PARENT", u"KEY", u"VALUE"});
   props.forEachRow([&](uint32_t row) {
      if (!props.active(row)) return;
      auto owner = ids.find(props.number(u"PARENT", row));
      // With ids 7 for "a" and 9 for "b", a row with PARENT 9 goes to "b" and one with PARENT 12
      // is dropped. A child without any property gets no entry in the result.
      if (owner == ids.end()) return;
      std::optional<std::u16string> key = props.text(u"KEY", row);
      if (!key) return;
      std::optional<std::u16string> value = props.text(u"VALUE", row);
      if (!value) return;
      out[owner->second][*key] = std::move(*value);
   });
   return out;
}

// Returns -1 for a schema without metadata. The ids are not cached: GetColumnId goes through
// GetTableId to here, with one metadata scan per level.
int64_t SimpleDatabase::GetSchemaId(const std::u16string& schema) {
   if (!IsMetadataSchema(schema)) return -1;
   return SelectMetadataName(-1, schema, u"SCHEMAS");
}

int64_t SimpleDatabase::GetTableId(const std::u16string& table, const std::u16string& schema) {
   if (!IsMetadataSchema(schema)) return -1;
   return SelectMetadataName(GetSchemaId(schema), table, u"TABLES");
}

int64_t SimpleDatabase::GetColumnId(const std::u16string& column, const std::u16string& table, const std::u16string& schema) {
   if (!IsMetadataSchema(schema)) return -1;
   return SelectMetadataName(GetTableId(table, schema), column, u"COLUMNS");
}

const PropertyMap& SimpleDatabase::GetSchemaProperties(const std::u16string& schema) {
   auto cached = schemaProperties.find(schema);
   if (cached != schemaProperties.end()) return cached->second;
   // Without metadata the schema's name doubles as its directory. The result is complete before it
   // is stored, so a lookup that throws leaves nothing in the cache.
   PropertyMap result = IsMetadataSchema(schema) ? SelectProperties(GetSchemaId(schema), u"SCHEMAPROPS")
                                                 : PropertyMap{{u"data-file", schema}, {u"name", schema}};
   return schemaProperties[schema] = std::move(result);
}

const PropertyMap& SimpleDatabase::GetTableProperties(const std::u16string& table, const std::u16string& schema) {
   // This reference is held while GetTableId may open "SYS" columns, which adds entries to
   // tableProperties for "SYS". The container must therefore keep references valid across
   // insertions.
   auto& tables = tableProperties[schema];
   auto cached = tables.find(table);
   if (cached != tables.end()) return cached->second;
   PropertyMap result = IsMetadataSchema(schema) ? SelectProperties(GetTableId(table, schema), u"TABLEPROPS")
                                                 : PropertyMap{{u"data-file", table}, {u"name", table}};
   return tables[table] = std::move(result);
}

std::u16string SimpleDatabase::GetSchemaDirectory(const std::u16string& schema) {
   return propertyOrEmpty(GetSchemaProperties(schema), u"data-file");
}

// Without metadata, table "T" of schema "S" lies in the directory "T" below "S"; with it, both
// parts come from the "data-file" properties.
std::u16string SimpleDatabase::GetTableDirectory(const std::u16string& table, const std::u16string& schema) {
   return JoinPath(GetSchemaDirectory(schema), propertyOrEmpty(GetTableProperties(table, schema), u"data-file"));
}

ColumnNames SimpleDatabase::ListSchemas() {
   if (schemaNames) return *schemaNames;
   ColumnNames names;
   if (hasSystemSchema) {
      for (std::u16string& name : ListNames(-1, u"SCHEMAS")) names.insert(std::move(name));
   } else {
      // Every entry at the top level is tried, and those that are not directories are left out.
      for (const std::u16string& entry : tableSpace->ListDirectory(u""))
         if (tableSpace->IsDirectory(GetSchemaDirectory(entry))) names.insert(entry);
   }
   schemaNames = names;
   return names;
}

ColumnNames SimpleDatabase::ListTables(const std::u16string& schema) {
   auto cached = tableNames.find(schema);
   if (cached != tableNames.end()) return cached->second;
   ColumnNames names;
   if (IsMetadataSchema(schema)) {
      for (std::u16string& name : ListNames(GetSchemaId(schema), u"TABLES")) names.insert(std::move(name));
   } else {
      std::u16string directory = GetSchemaDirectory(schema);
      for (const std::u16string& entry : tableSpace->ListDirectory(directory))
         if (tableSpace->IsDirectory(JoinPath(directory, entry))) names.insert(entry);
   }
   return tableNames[schema] = std::move(names);
}

ColumnNames SimpleDatabase::GetColumnNames(const std::u16string& table, const std::u16string& schema) {
   auto& tables = columnNames[schema];
   auto cached = tables.find(table);
   if (cached != tables.end()) return cached->second;
   ColumnNames names;
   if (IsMetadataSchema(schema)) {
      for (std::u16string& name : ListNames(GetTableId(table, schema), u"COLUMNS")) names.insert(std::move(name));
   } else {
      // The names come from inside the ".type" files, so listing the columns reads each of these
      // files once.
      for (auto& [name, file] : GetColumnFiles(table, schema)) names.insert(name);
   }
   return tables[table] = std::move(names);
}

// Maps each column name to the file that describes it. The key is the "name" property inside the
// file, so the file itself may be called something else. If two files give the same name, the one
// listed later wins.
const std::map<std::u16string, std::u16string>& SimpleDatabase::GetColumnFiles(const std::u16string& table,
   const std::u16string& schema) {
   auto& tables = columnFiles[schema];
   auto cached = tables.find(table);
   if (cached != tables.end()) return cached->second;
   std::u16string directory = GetTableDirectory(table, schema);
   // Tells a missing table from one without columns, which yields an empty map.
   if (!tableSpace->Exists(directory)) {
      throw RVX_RangeError(40456, "SimpleDatabase::GetColumnFiles: " + toUtf8(u"no such table: " + BracketedName(schema, table)));
   }
   std::map<std::u16string, std::u16string> files;
   for (const std::u16string& entry : tableSpace->ListDirectory(directory)) {
      std::u16string file = JoinPath(directory, entry);
      if (!tableSpace->IsFile(file) || SplitExtension(entry).second != u".type") continue;
      files[propertyOrEmpty(ReadPropertyFile(*tableSpace, file), u"name")] = entry;
   }
   return tables[table] = std::move(files);
}

// Properties come from the cache, from metadata tables or from the column's ".type" file. They are
// returned by value, so callers can change them without touching the cache.
PropertyMap SimpleDatabase::SelectColumnProperties(const std::u16string& column, const std::u16string& table,
   const std::u16string& schema) {
   // Held across metadata reads that call this method again for "SYS" columns, so insertions into
   // columnProperties must not move existing entries.
   auto& schemaColumns = columnProperties[schema];
   auto cachedTable = schemaColumns.find(table);
   if (cachedTable != schemaColumns.end()) {
      auto cached = cachedTable->second.find(column);
      if (cached != cachedTable->second.end()) return cached->second;
   }
   PropertyMap result;
   if (IsMetadataSchema(schema)) {
      // The first request for a table loads the properties of all its columns at once. Later
      // requests find the table's entry and skip this.
      if (cachedTable == schemaColumns.end()) {
         // The entry comes first: after a failed bulk read the columns are looked up one by one.
         auto& loaded = schemaColumns[table];
         loaded = SelectAllProperties(GetTableId(table, schema), u"COLUMNS", u"COLUMNPROPS");
         auto found = loaded.find(column);
         if (found != loaded.end()) return found->second;
      }
      // Reached when the bulk read gave no entry for the column, for instance because it has no
      // properties. GetColumnId then throws if the name doesn't exist.
      result = SelectProperties(GetColumnId(column, table, schema), u"COLUMNPROPS");
   } else {
      const std::map<std::u16string, std::u16string>& files = GetColumnFiles(table, schema);
      auto file = files.find(column);
      if (file == files.end()) {
         throw RVX_RangeError(40459,
            "SimpleDatabase::SelectColumnProperties: " + toUtf8(u"no such column " + BracketedName(schema, table, column)));
      }
      result = ReadPropertyFile(*tableSpace, JoinPath(GetTableDirectory(table, schema), file->second));
      // emplace keeps what the file itself says, and these are only defaults. A column "Price"
      // described in "3.type" without further file names gets "3.type" and "Price.data", plus
      // "Price.dict" if it has a "compression" property.
      result.emplace(u"type-file", file->second);
      result.emplace(u"data-file", column + u".data");
      if (property(result, u"compression")) result.emplace(u"dict-file", column + u".dict");
   }
   return schemaColumns[table][column] = std::move(result);
}

std::shared_ptr<Column> SimpleDatabase::DescribeColumn(const std::u16string& column, const std::u16string& table,
   const std::u16string& schema) {
   PropertyMap properties = SelectColumnProperties(column, table, schema);
   const std::u16string* fixed = property(properties, u"fixed");
   // "dense" survives only if "fixed" is present and not "false". The map is a copy, so the cached
   // properties keep it.
   if (!fixed || *fixed == u"false") properties.erase(u"dense");
   return std::make_shared<Column>(std::move(properties), nullptr, nullptr);
}

// Resolves the properties first, because they name the files and decide whether a decoding stream
// and a dictionary are needed. The encoding is applied to the data stream only; the dictionary is
// passed on as opened.
std::shared_ptr<Column> SimpleDatabase::LoadColumn(const std::u16string& column, const std::u16string& table,
   const std::u16string& schema) {
   std::shared_ptr<Column> described = DescribeColumn(column, table, schema);
   std::u16string directory = GetTableDirectory(table, schema);
   std::shared_ptr<DataStream> data = OpenStream(JoinPath(directory, described->GetProperty(u"data-file")));
   if (described->HasProperty(u"encoding"))
      data = EncodingFactory::CreateEncodingStream(std::move(data), described->GetProperty(u"encoding"));
   std::shared_ptr<DataStream> dictionary;
   if (described->HasProperty(u"dict-file"))
      dictionary = OpenStream(JoinPath(directory, described->GetProperty(u"dict-file")));
   // Built with both streams, so that a compressed column without a dictionary is refused (40065).
   return std::make_shared<Column>(described->GetProperties(), std::move(data), std::move(dictionary));
}

// Gives each file one stream id for the life of the database object. If the first open had id 12
// and a later one has 30, emplace leaves the 12 in place and the new stream takes it over.
std::shared_ptr<DataStream> SimpleDatabase::OpenStream(const std::u16string& file) {
   std::shared_ptr<DataStream> stream = tableSpace->OpenFile(file);
   auto [known, added] = streamIds.emplace(file, stream->GetId());
   if (!added) stream->SetId(known->second);
   return stream;
}

}
