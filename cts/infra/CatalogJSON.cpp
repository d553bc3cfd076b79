// The JSON forms of the stored catalog's values and records.
#include "cts/infra/CatalogJSON.hpp"

#include "infra/util/JSONException.hpp"
#include "infra/util/LocalizedString.hpp"

#include <type_traits>
#include <variant>

namespace norda {

namespace {

// Maps catalog values and records to and from JSON, most records through one mapJSON routine whose
// IO object decides whether a field call reads into the member or writes it out. Tables pair each
// enumeration's stored names with numbers, and the mappers built on them are handed out by
// enumMapperOf and dependencyKindMapper. Small helpers treat members that may be absent, and the
// constraint set nests the forms of keys and foreign keys. RecordIO also passes const records to
// these routines when writing, so in that direction they must leave the values unchanged.
template <typename E>
constexpr int32_t valueOf(E e) {
   return static_cast<int32_t>(e);
}

// In this and the following tables the names are the stored text, exactly as spelled (note the
// capital in "Cascade"), and the numbers must equal the enumerators they are cast to and from.
// Renaming an entry would leave catalogs already stored with a name the mapper no longer has.
constexpr EnumMapper::Entry indexTypes[] = {{"hash", 0}, {"tree", 1}, {"radixtree", 2}, {"oahash", 3}, {"none", 4}};
constexpr EnumMapper::Entry constraintTypes[] = {{"none", 0}, {"primarykey", 1}, {"unique", 2}};
constexpr EnumMapper::Entry matchTypes[] = {{"simple", 0}, {"full", 1}};
constexpr EnumMapper::Entry referentialActions[] = {{"noaction", 0}, {"restrict", 1}, {"Cascade", 2}};
constexpr EnumMapper::Entry relationTypes[] = {{"columndynamic", 0}, {"block", 1}};
constexpr EnumMapper::Entry udtTypes[] = {{"enum", 0}, {"struct", 1}};
constexpr EnumMapper::Entry compressions[] = {{"uncompressed", 0}, {"lz4", 1}, {"zstd", 2}};
// Takes its numbers from SchemaEntryKind itself, so renumbering that enumeration leaves the stored
// names valid.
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
constexpr EnumMapper dependencyKindTable(dependencyKinds);

// The stored enforcement: true for a declared constraint that is not enforced.
void mapAssumed(json::IO& io, const char* name, bool& assumed) {
   bool value = assumed;
   io.field(name, value);
   // When writing, this puts back the value just copied out, so the record stays as it was.
   assumed = value;
}

// Omits an empty string on writing; an absent member reads as the empty string.
void mapOmittedIfEmpty(json::IO& io, const char* name, std::string& value) {
   // Clearing first keeps a reused record from holding on to its old text when the member is
   // absent. It also means the mode passed below is Omitted whenever the IO is reading.
   if (io.isReading()) value.clear();
   io.field(name, value, value.empty() ? json::Omitted : json::Optional);
}

// An empty optional writes no member at all, whereas one holding an empty value is still written,
// so the two stay distinct.
template <typename T>
void mapOptional(json::IO& io, const char* name, std::optional<T>& value) {
   if (io.isReading()) {
      T read{};
      // The optional is assigned only when field reports the member as present.
      if (io.field(name, read, json::Optional)) value = std::move(read);
   } else if (value) {
      io.field(name, *value);
   }
}


}

// The argument only selects the overload by its type; its value is ignored.
const EnumMapper& enumMapperOf(PhysicalIndexType) { return indexTypeMapper; }
const EnumMapper& enumMapperOf(Relation::ConstraintType) { return constraintTypeMapper; }
const EnumMapper& enumMapperOf(Relation::Match) { return matchMapper; }
const EnumMapper& enumMapperOf(Relation::ReferentialAction) { return referentialActionMapper; }
const EnumMapper& enumMapperOf(RelationType) { return relationTypeMapper; }
const EnumMapper& enumMapperOf(UDTType) { return udtTypeMapper; }
const EnumMapper& dependencyKindMapper() { return dependencyKindTable; }

}

namespace norda::json {

// The mapper turns the name into its number, which is then cast: "lz4" gives 1, "zstd" gives 2.
void ValueIO<Compressor::Compression>::input(IO& io, Compressor::Compression& value) {
   value = static_cast<Compressor::Compression>(io.readEnum(compressionMapper));
}

void ValueIO<Compressor::Compression>::output(IO& io, Compressor::Compression value) {
   io.writeEnum(compressionMapper, static_cast<int32_t>(value));
}

void ValueIO<SchemaDependency>::input(IO& io, SchemaDependency& value) {
   io.expectObject();
   io.enterObject();
   // A reference to the reader's own position, so assigning to it redirects what readEnum reads.
   JSONNode*& cursor = io.cursorVariable();
   JSONNode* object = cursor;
   io.noteKey("type");
   JSONNode* type = object->tryFindChild("type");
   if (!type) io.throwMissingKey("type");
   // The kind is read from the current node, so the cursor steps down to the "type" child and must
   // return to the object before "id" is looked up there.
   cursor = type;
   value.kind = static_cast<SchemaEntryKind>(io.readEnum(dependencyKindMapper()));
   cursor = object;
   // The dependency is packed: its id is read through a local.
   auto id = value.id;
   io.field("id", id);
   value.id = id;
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
   // Lists written before grantors were kept name none: every grant was the owner's.
   io.field("grantor", value.grantor, value.grantor == RolePermissions::ownerGrantor ? json::Omitted : json::Optional);
}

void mapJSON(IO& io, Column& value) {
   io.field("name", value.name);
   io.field("type", value.type);
   mapOmittedIfEmpty(io, "collate", value.collate);
   mapOmittedIfEmpty(io, "default", value.defaultValue);
   mapOptional(io, "options", value.options);
   mapOptional(io, "description", value.description);
}

void mapJSON(IO& io, ChangedColumn& value) {
   io.field("position", value.position);
   io.field("definition", value.definition);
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
   // The signed member travels as unsigned: -1 is written as 4294967295, and the cast after the
   // field call turns that back into -1.
   uint32_t constraint = static_cast<uint32_t>(value.constraint);
   io.field("constraint", constraint);
   value.constraint = static_cast<int32_t>(constraint);
   io.field("attributes", value.attributes);
}

// The parts are independent, and a set with none of them writes an empty object. The primary key
// counts as absent when it has no attributes, so its oid and name are then not written either.
void mapJSON(IO& io, Relation::ConstraintSet& value) {
   mapRecordIfNotEmpty(io, "primarykey", value.primaryKey);
   mapContainerIfNotEmpty(io, "unique", value.unique);
   mapContainerIfNotEmpty(io, "fk", value.foreignKeys);
}


}
