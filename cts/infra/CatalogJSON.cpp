// The JSON forms of the stored catalog's values and records.
#include "cts/infra/CatalogJSON.hpp"

#include "infra/util/JSONException.hpp"
#include "infra/util/LocalizedString.hpp"

#include <type_traits>
#include <variant>

namespace norda {

namespace {

template <typename E>
constexpr int32_t valueOf(E e) {
   return static_cast<int32_t>(e);
}

constexpr EnumMapper::Entry indexTypes[] = {{"hash", 0}, {"tree", 1}, {"radixtree", 2}, {"oahash", 3}, {"none", 4}};
constexpr EnumMapper::Entry constraintTypes[] = {{"none", 0}, {"primarykey", 1}, {"unique", 2}};
constexpr EnumMapper::Entry matchTypes[] = {{"simple", 0}, {"full", 1}};
constexpr EnumMapper::Entry referentialActions[] = {{"noaction", 0}, {"restrict", 1}, {"Cascade", 2}};
constexpr EnumMapper::Entry relationTypes[] = {{"columndynamic", 0}, {"block", 1}};
constexpr EnumMapper::Entry udtTypes[] = {{"enum", 0}, {"struct", 1}};
constexpr EnumMapper::Entry compressions[] = {{"uncompressed", 0}, {"lz4", 1}, {"zstd", 2}};
constexpr EnumMapper::Entry externalFormats[] = {{"apachearrow", 0}, {"csv", 1}, {"binary", 5}, {"json", 2},
   {"nordabinary", 3}, {"parquet", 4}, {"rcfile", 6}, {"sequence", 7}, {"rvx", 8}, {"text", 9}};
constexpr EnumMapper::Entry csvFormats[] = {{"csv", 0}, {"text", 1}};
constexpr EnumMapper::Entry dependencyKinds[] = {{"relation", valueOf(SchemaEntryKind::Table)},
   {"function", valueOf(SchemaEntryKind::Function)}, {"type", valueOf(SchemaEntryKind::Type)},
   {"sequence", valueOf(SchemaEntryKind::Sequence)}, {"view", valueOf(SchemaEntryKind::View)},
   {"externaltable", valueOf(SchemaEntryKind::ExternalTable)}, {"externalstream", valueOf(SchemaEntryKind::ExternalStream)},
   {"userdefinedaggregate", valueOf(SchemaEntryKind::UserDefinedAggregate)}};

constexpr EnumMapper indexTypeMapper(indexTypes);
constexpr EnumMapper constraintTypeMapper(constraintTypes);
constexpr EnumMapper matchMapper(matchTypes);
constexpr EnumMapper referentialActionMapper(referentialActions);
constexpr EnumMapper relationTypeMapper(relationTypes);
constexpr EnumMapper udtTypeMapper(udtTypes);
constexpr EnumMapper compressionMapper(compressions);
constexpr EnumMapper externalFormatMapper(externalFormats);
constexpr EnumMapper csvFormatMapper(csvFormats);
constexpr EnumMapper dependencyKindTable(dependencyKinds);

// The stored enforcement: true for a declared constraint that is not enforced.
void mapAssumed(json::IO& io, const char* name, bool& assumed) {
   bool value = assumed;
   io.field(name, value);
   assumed = value;
}

// Omits an empty string on writing; an absent member reads as the empty string.
void mapOmittedIfEmpty(json::IO& io, const char* name, std::string& value) {
   if (io.isReading()) value.clear();
   io.field(name, value, value.empty() ? json::Omitted : json::Optional);
}

template <typename T>
void mapOptional(json::IO& io, const char* name, std::optional<T>& value) {
   if (io.isReading()) {
      T read{};
      if (io.field(name, read, json::Optional)) value = std::move(read);
   } else if (value) {
      io.field(name, *value);
   }
}

template <typename Options>
void mapFormatOptions(json::IO& io, Options& options) {
   io.field("sanitize", options.sanitize);
   if constexpr (std::is_same_v<Options, CSVOptions>) {
      io.field("delimiter", options.delimiter);
      io.field("null", options.null);
      io.field("quote", options.quote);
      io.field("escape", options.escape);
      io.field("header", options.header);
      io.field("format", options.format);
      io.field("fileOrder", options.fileOrder);
   } else if constexpr (std::is_same_v<Options, RVXOptions>) {
      io.field("schema", options.schema);
      io.field("table", options.table);
      io.field("omitNumberOfRecords", options.omitNumberOfRecords);
      io.field("scanOnce", options.scanOnce);
      io.field("offset", options.offset);
      io.field("limit", options.limit);
   }
}

// The options record each format reads with.
void selectFormatOptions(ExternalFormatOptions& options) {
   using Variant = decltype(options.formatOptions);
   switch (options.format) {
      case ExternalFormat::ApacheArrow: options.formatOptions.emplace<ApacheArrowOptions>(); break;
      case ExternalFormat::Parquet: options.formatOptions.emplace<ParquetOptions>(); break;
      case ExternalFormat::Binary: options.formatOptions.emplace<BinaryOptions>(); break;
      case ExternalFormat::RCFile:
      case ExternalFormat::Sequence: options.formatOptions.emplace<HiveOptions>(); break;
      case ExternalFormat::RVX: options.formatOptions.emplace<RVXOptions>(); break;
      default: options.formatOptions = Variant(CSVOptions{}); break;
   }
}

}

const EnumMapper& enumMapperOf(PhysicalIndexType) { return indexTypeMapper; }
const EnumMapper& enumMapperOf(Relation::ConstraintType) { return constraintTypeMapper; }
const EnumMapper& enumMapperOf(Relation::Match) { return matchMapper; }
const EnumMapper& enumMapperOf(Relation::ReferentialAction) { return referentialActionMapper; }
const EnumMapper& enumMapperOf(RelationType) { return relationTypeMapper; }
const EnumMapper& enumMapperOf(UDTType) { return udtTypeMapper; }
const EnumMapper& enumMapperOf(ExternalFormat) { return externalFormatMapper; }
const EnumMapper& enumMapperOf(CSVFormat) { return csvFormatMapper; }
const EnumMapper& dependencyKindMapper() { return dependencyKindTable; }

}

namespace norda::json {

void ValueIO<Compressor::Compression>::input(IO& io, Compressor::Compression& value) {
   value = static_cast<Compressor::Compression>(io.readEnum(compressionMapper));
}

void ValueIO<Compressor::Compression>::output(IO& io, Compressor::Compression value) {
   io.writeEnum(compressionMapper, static_cast<int32_t>(value));
}

void ValueIO<SchemaDependency>::input(IO& io, SchemaDependency& value) {
   io.expectObject();
   io.enterObject();
   JSONNode*& cursor = io.cursorVariable();
   JSONNode* object = cursor;
   io.noteKey("type");
   JSONNode* type = object->tryFindChild("type");
   if (!type) io.throwMissingKey("type");
   cursor = type;
   value.kind = static_cast<SchemaEntryKind>(io.readEnum(dependencyKindMapper()));
   cursor = object;
   io.field("id", value.id);
   io.leaveObject();
}

void ValueIO<SchemaDependency>::output(IO& io, const SchemaDependency& value) {
   JSONDocWriter& writer = io.getWriter();
   JSONWriter::State state = writer.beginObject(JSONWriter::Style::SingleLine);
   writer.objectEntry("type");
   io.writeEnum(dependencyKindMapper(), static_cast<int32_t>(value.kind));
   writer.objectEntry("id");
   writer.uintValue(value.id);
   writer.endObject(state);
}

void mapJSON(IO& io, RolePermissions& value) {
   io.field("role", value.role);
   io.field("permissions", value.permissions);
}

void mapJSON(IO& io, Column& value) {
   io.field("name", value.name);
   io.field("type", value.type);
   mapOmittedIfEmpty(io, "collate", value.collate);
   mapOmittedIfEmpty(io, "default", value.defaultValue);
   mapOptional(io, "options", value.options);
   mapOptional(io, "description", value.description);
}

void mapJSON(IO& io, Relation::Constraint& value) {
   io.field("oid", value.oid);
   io.field("name", value.name);
   io.field("type", value.type);
   io.field("attributes", value.attributes);
   mapAssumed(io, "assumed", value.assumed);
}

void mapJSON(IO& io, Relation::ForeignKey& value) {
   io.field("oid", value.oid);
   mapAssumed(io, "assumed", value.assumed);
   io.field("attributes", value.attributes);
   io.field("references", value.references);
   io.field("match", value.match);
   io.field("onUpdate", value.onUpdate);
   io.field("onDelete", value.onDelete);
}

void mapJSON(IO& io, Relation::Index& value) {
   io.field("oid", value.oid);
   io.field("name", value.name);
   io.field("type", value.type);
   uint32_t constraint = static_cast<uint32_t>(value.constraint);
   io.field("constraint", constraint);
   value.constraint = static_cast<int32_t>(constraint);
   io.field("attributes", value.attributes);
}

void mapJSON(IO& io, Relation::ConstraintSet& value) {
   mapRecordIfNotEmpty(io, "primarykey", value.primaryKey);
   mapContainerIfNotEmpty(io, "unique", value.unique);
   mapContainerIfNotEmpty(io, "fk", value.foreignKeys);
}

void mapJSON(IO& io, ExternalFormatOptions& value) {
   io.field("format", value.format);
   if (io.isReading()) selectFormatOptions(value);
   JSONNode* object = io.isReading() ? &io.current() : nullptr;
   std::visit(
      [&](auto& options) {
         if (io.isReading()) {
            io.noteKey("formatOptions");
            JSONNode* child = object->tryFindChild("formatOptions");
            if (!child) io.throwMissingKey("formatOptions");
            child->checkJSONType(JSONNode::Object);
            ObjectScope scope(io.cursorVariable(), *child);
            io.enterObject();
            mapFormatOptions(io, options);
            io.leaveObject();
         } else {
            JSONDocWriter& writer = io.getWriter();
            writer.objectEntry("formatOptions");
            JSONWriter::State state = writer.beginObject(JSONWriter::Style::SingleLine);
            mapFormatOptions(io, options);
            writer.endObject(state);
         }
      },
      value.formatOptions);
}

}
