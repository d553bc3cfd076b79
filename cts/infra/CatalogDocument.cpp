// The catalog's stored document: entry headers, the entries of every kind, the top-level
// members and the checks that end reading it.
#include "cts/infra/CatalogDocument.hpp"

#include "cts/infra/CatalogJSON.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaSettings.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMaskedString.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/session/RoleCatalog.hpp"

#include <stdexcept>
#include <unordered_set>

namespace norda {

namespace {

// Maps the catalog to and from one JSON document, with the same mapping functions serving both
// directions and asking io.isReading() where they differ. CatalogDocument::map walks the top-level
// members, and mapEntries hands each array element to the mapJSON overload of its kind, which maps
// the shared header before its own fields. An object's id is its slot in the storage, so array
// order carries meaning and dropped entries still take a place. After reading, map rebuilds the
// name indexes, which the document does not hold, and then checks stored ids against the storages.
// That order matters: the checks and the index names need the arrays complete.
constexpr const char* modulePath = "cts/infra/Schema";

// Raised when the document parses but contradicts itself, such as a duplicate name or an id out of
// range. Missing members are reported through io instead.
[[noreturn]] void throwReadError(const LocalizedString& message) { throw std::domain_error(message.localized()); }

// The acquire load pairs with the release stores in mapDroppableEntry.
bool isLive(const DroppableSchemaEntry& entry) { return !entry.dropped.load(std::memory_order_acquire); }

// A member holding one object mapped by map.
template <typename Map>
void mapNestedObject(json::IO& io, const char* name, Map&& map) {
   // Reading moves the cursor to the child object while map runs, so that the fields map asks for
   // are looked up there and not in the enclosing object. The member is required: its absence is
   // an error.
   if (io.isReading()) {
      io.noteKey(name);
      JSONNode* object = &io.current();
      JSONNode* child = object->tryFindChild(name);
      if (!child) io.throwMissingKey(name);
      child->checkJSONType(JSONNode::Object);
      json::ObjectScope scope(io.cursorVariable(), *child);
      io.enterObject();
      map();
      io.leaveObject();
      return;
   }
   JSONDocWriter& writer = io.getWriter();
   writer.objectEntry(name);
   JSONWriter::State state = writer.beginObject(JSONWriter::Style::SingleLine);
   map();
   writer.endObject(state);
}

// The array of one kind: every slot from first on when writing; reading appends one slot per
// element after the slots the storage holds, growing it once.
template <typename T>
void readEntries(json::IO& io, JSONNode& array, SchemaEntryStorage<T>& storage) {
   array.checkJSONType(JSONNode::Array);
   JSONArrayRange range(array);
   // New elements start behind the slots already held. With 2 slots held and 3 elements, the
   // storage grows to 5 and the elements land in slots 2 to 4. For namespaces this places the
   // stored ones behind the system namespaces that map creates first.
   uint64_t first = storage.size();
   storage.resize(first + range.size());
   JSONNode*& cursor = io.cursorVariable();
   JSONNode* object = cursor;
   uint64_t slot = first;
   for (JSONNode* element = range.begin(); element; element = element->nextSibling.get()) {
      element->checkJSONType(JSONNode::Object);
      cursor = element;
      io.enterObject();
      mapJSON(io, storage[static_cast<SchemaObjectId>(slot++)]);
      io.leaveObject();
      // Puts the cursor back on the enclosing object, where the next top-level member is looked
      // up.
      cursor = object;
   }
}

// Writes dropped slots too, as objects holding only their marker. Leaving one out would shift the
// later elements on reading and so change their ids: with slot 1 of 3 omitted, object 2 would come
// back as object 1.
template <typename T>
void writeEntries(json::IO& io, const char* name, SchemaEntryStorage<T>& storage, uint64_t first) {
   JSONDocWriter& writer = io.getWriter();
   writer.objectEntry(name);
   JSONWriter::State array = writer.beginArray(JSONWriter::Style::SingleLine);
   for (uint64_t i = first; i < storage.size(); ++i) {
      JSONWriter::State object = writer.beginObject(JSONWriter::Style::SingleLine);
      mapJSON(io, storage[static_cast<SchemaObjectId>(i)]);
      writer.endObject(object);
   }
   writer.endArray(array);
}

// One call for both directions: first matters only when writing, presence only when reading. An
// absent optional member leaves the storage as it was.
template <typename T>
void mapEntries(json::IO& io, const char* name, SchemaEntryStorage<T>& storage, uint64_t first, json::FieldPresence presence) {
   if (!io.isReading()) return writeEntries(io, name, storage, first);
   io.noteKey(name);
   JSONNode* array = io.current().tryFindChild(name);
   if (!array) {
      if (presence == json::Required) io.throwMissingKey(name);
      return;
   }
   readEntries(io, *array, storage);
}

// A member whose kind an experimental feature gates: while the feature is off, reading accepts
// only an absent member or an empty array.
template <typename T>
void mapGatedEntries(json::IO& io, const char* name, SchemaEntryStorage<T>& storage, const ExperimentalFeature& gate,
   json::FieldPresence presence) {
   // Writing ignores the gate, so entries the catalog already holds are still stored while the
   // feature is off.
   if (!io.isReading() || gate.get()) {
      // mapEntries returns without touching the storage when an optional member is absent, so
      // entries from before the read would otherwise remain.
      if (io.isReading() && presence == json::Optional) storage.clear();
      return mapEntries(io, name, storage, 0, presence);
   }
   // With the feature off even a required member may be missing, and the storage is left alone.
   JSONNode* array = io.current().tryFindChild(name);
   if (!array) return;
   array->checkJSONType(JSONNode::Array);
   if (array->firstChild) gate.ensureEnabled(LocalizedString());
}

// A failed insert means that the name is already taken in the map, so two live namespaces or two
// live roles cannot share a name.
void enterGlobalName(SyncedUnorderedMap& names, const std::string& name, SchemaObjectId id) {
   if (!names.insert(name, id)) throwReadError(LocalizedString(modulePath, "Duplicate global name {0}", name));
}

// Enters the live entries of a kind into their namespaces' name indexes.
template <typename T>
void enterScopedNames(SchemaEntryStorage<T>& storage, SchemaEntryStorage<Namespace>& namespaces, SchemaEntryKind kind,
   NameClass nameClass) {
   for (uint64_t i = 0; i < storage.size(); ++i) {
      T& entry = storage[static_cast<SchemaObjectId>(i)];
      // A dropped entry keeps its slot but gives up its name, so a live entry may bear the same
      // one.
      if (!isLive(entry)) continue;
      unsigned kindCode = static_cast<unsigned>(kind);
      // The range check must come before the indexing below it, as the parent id comes straight
      // from the document.
      if (entry.parent >= namespaces.size())
         throwReadError(LocalizedString(modulePath, "The namespace id {0} for object {1} of type {2} is out of range", entry.parent,
            entry.name, kindCode));
      Namespace& ns = namespaces[entry.parent];
      if (!isLive(ns))
         throwReadError(LocalizedString(modulePath, "The namespace id {0} for object {1} of type {2} belongs to a dropped namespace",
            entry.parent, entry.name, kindCode));
      // Uniqueness holds per namespace and name class, not per kind. A view and a table of the
      // same name in one namespace collide because both are entered under NameClass::Relation; a
      // type of that name does not.
      if (!ns.names(nameClass).insert(entry.name, {kind, static_cast<int32_t>(i)}))
         throwReadError(LocalizedString(modulePath, "Duplicate name {0} for objects of type {1} in namespace {2}", entry.name,
            kindCode, ns.name));
   }
}

// Stored ids that name roles, functions or dependencies must lie within what the catalog holds.
void checkRole(uint32_t role, uint64_t roleCount, const SchemaEntry& entry) {
   // Checks the range only, not whether the role is live. With 3 role slots, ids 0 to 2 pass and 3
   // is refused.
   if (role >= roleCount)
      throwReadError(LocalizedString(modulePath, "The role id {0} for object {1} is out of range", role, entry.name));
}

// Checks the ids stored in the live entries from slot first on. It compares them with storage
// sizes, so it has to run after the last array has been read; an entry may refer to a kind that
// comes later in the document.
template <typename T>
void checkEntryReferences(SchemaEntryStorage<T>& storage, const Schema& schema, uint64_t first) {
   Schema& catalog = const_cast<Schema&>(schema);
   uint64_t roleCount = catalog.getRoles().size();
   for (uint64_t i = first; i < storage.size(); ++i) {
      T& entry = storage[static_cast<SchemaObjectId>(i)];
      if (!isLive(entry)) continue;
      // A role's own owner field is left out of the check; its memberships are checked further
      // down.
      if constexpr (!std::is_same_v<T, Role>) checkRole(entry.owner, roleCount, entry);
      for (const RolePermissions& grant : entry.permissions) {
         checkRole(grant.role, roleCount, entry);
         // ownerGrantor is a marker rather than a role id, so it is exempt from the range check.
         if (grant.grantor != RolePermissions::ownerGrantor) checkRole(grant.grantor, roleCount, entry);
      }
      for (const SchemaDependency& dependency : entry.dependencies) {
         // A kind without a case below keeps the largest 64-bit count, which leaves its ids
         // effectively unbounded.
         uint64_t count = ~uint64_t{0};
         switch (dependency.kind) {
            case SchemaEntryKind::Table: count = catalog.getRelations().size(); break;
            case SchemaEntryKind::Function: count = catalog.getFunctions().size(); break;
            case SchemaEntryKind::Type: count = catalog.getTypes().size(); break;
            case SchemaEntryKind::Sequence: count = catalog.getSequences().size(); break;
            case SchemaEntryKind::View: count = catalog.getViews().size(); break;
            case SchemaEntryKind::ExternalTable: count = catalog.getExternalTables().size(); break;
            case SchemaEntryKind::UserDefinedAggregate: count = catalog.getAggregates().size(); break;
            default: break;
         }
         if (dependency.id >= count)
            throwReadError(LocalizedString(modulePath, "The dependency {0} of object {1} is out of range", static_cast<uint32_t>(dependency.id), entry.name));
      }
      if constexpr (std::is_same_v<T, Role>) {
         for (uint32_t role : entry.memberOf) checkRole(role, roleCount, entry);
         for (uint32_t role : entry.adminOf) checkRole(role, roleCount, entry);
      }
      if constexpr (std::is_same_v<T, UserDefinedAggregate>) {
         uint64_t functionCount = catalog.getFunctions().size();
         // noSchemaObjectId marks a function the aggregate does not have, so it must be let
         // through before the range comparison.
         for (SchemaObjectId function : {entry.stepFunction, entry.finalFunction, entry.combineFunction})
            if (function != noSchemaObjectId && function >= functionCount)
               throwReadError(LocalizedString(modulePath, "The function id {0} for object {1} is out of range", function, entry.name));
      }
   }
}

}

// Returns whether the entry is live. Callers stop on false, since a dropped entry consists of its
// marker alone and none of its other fields are in the document.
bool mapDroppableEntry(json::IO& io, DroppableSchemaEntry& entry) {
   if (io.isReading()) {
      entry.dropped.store(false, std::memory_order_release);
      bool dropped = false;
      // The writer emits this member only for dropped entries, so finding it decides and the value
      // read is not looked at.
      if (io.field("dropped", dropped, json::Optional)) {
         entry.dropped.store(true, std::memory_order_release);
         return false;
      }
   } else if (!isLive(entry)) {
      io.field("dropped", true);
      return false;
   }
   mapSchemaEntry(io, entry);
   return true;
}

// Adds the namespace id to the header of kinds that live in a namespace. It passes on the false
// for a dropped entry, whose parent is neither written nor read.
bool mapScopedEntry(json::IO& io, ScopedLatchableDroppableSchemaEntry& entry) {
   if (!mapDroppableEntry(io, entry)) return false;
   io.field("parent", entry.parent);
   return true;
}

void mapSchemaEntry(json::IO& io, SchemaEntry& entry) {
   io.field("oid", entry.oid);
   io.field("name", entry.name);
   io.field("owner", entry.owner);
   if (io.isReading()) {
      entry.permissions.clear();
      // permissionsSet keeps an empty permission list apart from one that was never set: the
      // member is written only in the first case, and its presence restores the flag.
      if (io.field("permissions", entry.permissions, json::Optional)) entry.permissionsSet = true;
   } else if (entry.permissionsSet) {
      io.field("permissions", entry.permissions);
   }
   io.field("dependencies", entry.dependencies);
   // Reverse dependencies are reached through accessors, so they pass through a local set: filled
   // before the field when writing, added one by one after it when reading.
   SmallSet<SchemaDependency, 4> reverse;
   if (!io.isReading())
      for (const SchemaDependency& dependent : entry.getReverseDependencies()) reverse.insert(dependent);
   io.field("reverseDependencies", reverse);
   if (io.isReading())
      for (const SchemaDependency& dependent : reverse) entry.addReverseDependency(dependent);
}

// A namespace has no fields beyond the header, so the live-or-dropped result is not needed.
void mapJSON(json::IO& io, Namespace& entry) { mapDroppableEntry(io, entry); }

void mapJSON(json::IO& io, Role& entry) {
   if (!mapDroppableEntry(io, entry)) return;
   io.field("superuser", entry.superuser);
   io.field("createdb", entry.createdb);
   io.field("createrole", entry.createrole);
   io.field("inherit", entry.inherit);
   io.field("login", entry.login);
   // The entry has no replication member in this mapping: false is written each time, and the
   // value read goes no further than this local.
   bool replication = false;
   io.field("replication", replication);
   io.field("hasPassword", entry.hasPassword);
   io.field("encrypted", entry.encrypted);
   // As with replication, a constant is written, here 4294967295 with all 32 bits set, and a
   // stored limit is read and then discarded.
   uint32_t connectionLimit = ~uint32_t{0};
   io.field("connlimit", connectionLimit);
   io.field("validUntil", entry.validUntil);
   json::maskedStringField(io, "password", entry.password);
   io.field("memberOf", entry.memberOf);
   io.field("adminOf", entry.adminOf);
   // Comes last so that it runs on the fields just read; a dropped role returned earlier and does
   // not get here.
   if (io.isReading()) entry.refreshSessionView();
}

void mapJSON(json::IO& io, Relation& entry) {
   if (!mapScopedEntry(io, entry)) return;
   io.field("attributes", entry.attributes);
   json::mapContainerIfNotEmpty(io, "nullCounts", entry.nullCounts);
   json::mapRecordIfNotEmpty(io, "primaryKey", entry.primaryKey);
   json::mapContainerIfNotEmpty(io, "secondaryIndexes", entry.secondaryIndexes);
   json::mapContainerIfNotEmpty(io, "constraints", entry.constraints);
   json::mapContainerIfNotEmpty(io, "foreignKeys", entry.foreignKeys);
   io.field("partitionKey", entry.partitionKey);
   io.field("partitionedRelation", entry.partitionedRelation);
   io.field("type", entry.type);
   // Written only when set, so that an entry of a byte-ordered table reads as an earlier build wrote it.
   if (io.isReading()) {
      // Reset first, because the member is absent when the flag is false and an absent optional
      // field would leave the old value standing.
      entry.collationOrderedBlocks = false;
      io.field("collationOrderedBlocks", entry.collationOrderedBlocks, json::Optional);
   } else if (entry.collationOrderedBlocks) {
      io.field("collationOrderedBlocks", entry.collationOrderedBlocks);
   }
   entry.data.dropped.store(entry.dropped.load(std::memory_order_acquire), std::memory_order_release);
}

void mapJSON(json::IO& io, ExternalTable& entry) {
   if (!mapScopedEntry(io, entry)) return;
   io.field("fileName", entry.fileName);
   io.field("options", entry.options);
   io.field("attributes", entry.attributes);
   json::mapRecordIfNotEmpty(io, "primaryKeyConstraint", entry.primaryKeyConstraint);
   json::mapContainerIfNotEmpty(io, "uniqueConstraints", entry.uniqueConstraints);
}

void mapJSON(json::IO& io, LogicalView& entry) {
   if (!mapScopedEntry(io, entry)) return;
   io.field("attributes", entry.attributes);
   io.field("query", entry.query);
}

void mapJSON(json::IO& io, Function& entry) {
   if (!mapScopedEntry(io, entry)) return;
   io.field("interface", entry.interface);
   io.field("language", entry.language);
   io.field("body", entry.body);
}

void mapJSON(json::IO& io, UDT& entry) {
   if (!mapScopedEntry(io, entry)) return;
   io.field("kind", entry.kind);
   // The entries are reached only through a getter and a setter, so a local vector carries them:
   // filled before the field when writing, moved into the type after it when reading.
   std::vector<Column> entries;
   if (!io.isReading()) entries = entry.getEntries();
   io.field("entries", entries);
   if (io.isReading()) entry.setEntries(std::move(entries));
}

void mapJSON(json::IO& io, UserDefinedAggregate& entry) {
   if (!mapScopedEntry(io, entry)) return;
   io.field("argumentTypes", entry.argumentTypes);
   io.field("stateType", entry.stateType);
   io.field("resultType", entry.resultType);
   io.field("initialValue", entry.initialValue);
   io.field("initialValueNull", entry.initialValueNull);
   io.field("stepFunction", entry.stepFunction);
   io.field("finalFunction", entry.finalFunction);
   io.field("combineFunction", entry.combineFunction);
}

void mapJSON(json::IO& io, Sequence& entry) { mapScopedEntry(io, entry); }

// When writing, it ends after the members. When reading, it first clears the derived maps and the
// namespace and role storages, reads the members, then settles ownership, rebuilds the name
// indexes and checks references. A failure throws partway, with the schema already changed.
void CatalogDocument::map(json::IO& io, Schema& schema) {
   bool reading = io.isReading();
   if (reading) {
      schema.namespaceIds.clear();
      schema.oidTable.clear();
      schema.freeOids.clear();
      schema.namespaces.clear();
      schema.roles.clear();
      schema.roleIds.clear();
      // Must precede reading the namespaces: the document starts at systemNamespaceCount, so the
      // slots below it have to be filled for the stored namespaces to get their ids back.
      schema.createSystemNamespaces();
   }
   // The local takes the value both ways: it holds the schema's setting when writing and is
   // overwritten when reading, after which it is stored back.
   auto compression = static_cast<Compressor::Compression>(schema.storageCompression);
   io.field("compressionMethod", compression);
   schema.storageCompression = static_cast<uint8_t>(compression);
   // Starts at 0 when reading, so a document without the optional member yields 0 and not the
   // schema's former scheme.
   uint32_t encryption = reading ? 0 : schema.storageEncryption;
   io.field("encryptionSchemeId", encryption, json::Optional);
   schema.storageEncryption = static_cast<uint8_t>(encryption);
   // Despite its plural name the member is a single object, the header of the one logical
   // database.
   mapNestedObject(io, "databases", [&] { mapDroppableEntry(io, schema.logicalDatabase); });
   // Writing skips the system namespaces, since reading creates them anew.
   mapEntries(io, "namespaces", schema.namespaces, Schema::systemNamespaceCount, json::Required);
   mapEntries(io, "roles", schema.roles, 0, json::Required);
   mapEntries(io, "relations", schema.relations, 0, json::Required);
   mapGatedEntries(io, "externaltables", schema.externalTables, persistedExternalTablesFeature, json::Required);
   mapGatedEntries(io, "views", schema.views, persistedViewCreationFeature, json::Required);
   mapGatedEntries(io, "functions", schema.functions, persistedUdfCreationFeature, json::Required);
   mapGatedEntries(io, "types", schema.types, persistedUdtCreationFeature, json::Required);
   mapGatedEntries(io, "aggregates", schema.aggregates, persistedUdaCreationFeature, json::Optional);
   mapGatedEntries(io, "sequences", schema.sequences, sequencesFeature, json::Optional);
   // What follows rebuilds and checks state after reading; writing has nothing more to do.
   if (!reading) return;
   // Catalogs written while a new database was owned by PUBLIC pass it to the initial user.
   if (schema.logicalDatabase.owner == 0 && schema.roles.size() > 1) schema.logicalDatabase.owner = 1;
   // Runs after the database owner is settled, as it works from that owner.
   schema.passBuiltinNamespacesToDatabaseOwner();

   schema.rebuildIdentifiers();
   for (uint64_t i = Schema::systemNamespaceCount; i < schema.namespaces.size(); ++i) {
      Namespace& ns = schema.namespaces[static_cast<SchemaObjectId>(i)];
      if (isLive(ns)) enterGlobalName(schema.namespaceIds, ns.name, static_cast<SchemaObjectId>(i));
   }
   // Starts at 1 because slot 0 is PUBLIC, whose name is not entered in roleIds.
   for (uint64_t i = 1; i < schema.roles.size(); ++i) {
      Role& role = schema.roles[static_cast<SchemaObjectId>(i)];
      if (isLive(role)) enterGlobalName(schema.roleIds, role.name, static_cast<SchemaObjectId>(i));
   }
   // The calls sharing a name class fill the same index, so their order decides which of two equal
   // names is reported as the duplicate: a sequence that clashes with a table is the one named in
   // the error.
   enterScopedNames(schema.relations, schema.namespaces, SchemaEntryKind::Table, NameClass::Relation);
   enterScopedNames(schema.externalTables, schema.namespaces, SchemaEntryKind::ExternalTable, NameClass::Relation);
   enterScopedNames(schema.sequences, schema.namespaces, SchemaEntryKind::Sequence, NameClass::Relation);
   enterScopedNames(schema.views, schema.namespaces, SchemaEntryKind::View, NameClass::Relation);
   enterScopedNames(schema.functions, schema.namespaces, SchemaEntryKind::Function, NameClass::Function);
   enterScopedNames(schema.aggregates, schema.namespaces, SchemaEntryKind::UserDefinedAggregate, NameClass::Function);
   enterScopedNames(schema.types, schema.namespaces, SchemaEntryKind::Type, NameClass::Type);
   for (uint64_t i = 0; i < schema.relations.size(); ++i) {
      Relation& table = schema.relations[static_cast<SchemaObjectId>(i)];
      if (!isLive(table)) continue;
      // Indexing by parent relies on the enterScopedNames call for relations above, which has
      // refused parents that are out of range or dropped.
      Namespace& ns = schema.namespaces[table.parent];
      // Catalogs written before primary keys were named get the name a new key would get.
      if (table.hasPrimaryKey() && table.primaryKey.name.empty()) {
         // The namespace's index names are passed in so that the new name can be chosen with
         // regard to those already entered.
         table.primaryKey.name = Relation::makePrimaryKeyName(table.name, ns.indexNames);
         // The key is also listed among the constraints, so an unnamed primary key constraint
         // takes the same name and the two stay in step.
         for (Relation::Constraint& constraint : table.constraints)
            if (constraint.type == Relation::ConstraintType::PrimaryKey && constraint.name.empty()) constraint.name = table.primaryKey.name;
      }
      // Primary keys and secondary indexes share one set of names per namespace. The id entered is
      // that of the table, not of the index, so a lookup leads to the relation holding it.
      if (table.hasPrimaryKey() && !ns.indexNames.insert(table.primaryKey.name, {SchemaEntryKind::Index, static_cast<int32_t>(i)}))
         throwReadError(LocalizedString(modulePath, "Duplicate name {0} for index in namespace {2}", table.primaryKey.name, "", ns.name));
      for (const Relation::Index& index : table.secondaryIndexes)
         if (!ns.indexNames.insert(index.name, {SchemaEntryKind::Index, static_cast<int32_t>(i)}))
            throwReadError(LocalizedString(modulePath, "Duplicate name {0} for index in namespace {2}", index.name, "", ns.name));
   }
   // Starts behind the system namespaces, which did not come from the document.
   checkEntryReferences(schema.namespaces, schema, Schema::systemNamespaceCount);
   checkEntryReferences(schema.roles, schema, 0);
   checkEntryReferences(schema.relations, schema, 0);
   checkEntryReferences(schema.externalTables, schema, 0);
   checkEntryReferences(schema.views, schema, 0);
   checkEntryReferences(schema.functions, schema, 0);
   checkEntryReferences(schema.types, schema, 0);
   checkEntryReferences(schema.aggregates, schema, 0);
   checkEntryReferences(schema.sequences, schema, 0);
   // Called for its check alone; the order is discarded. The reference checks above test only the
   // range, while this walk also refuses a live function that depends on a dropped one.
   functionCompileOrder(schema);
}

// The schema is not const because map serves both directions through one signature. The verifiers
// choice is handed to io, from which the password field is mapped.
std::string CatalogDocument::write(Schema& schema, Verifiers verifiers) {
   LeanStringStream<1024> stream;
   JSONDocWriter writer(stream, JSONWriter::AllowOverride::Yes, JSONWriter::Style::SingleLine);
   {
      json::IO io(writer, nullptr, verifiers == Verifiers::Written ? 1 : 0);
      JSONWriter::State state = writer.beginObject(JSONWriter::Style::SingleLine);
      map(io, schema);
      writer.endObject(state);
   }
   return stream.str();
}

// io works through the address of cursor, so the nested mappings move this local variable, and it
// has to outlive io.
void CatalogDocument::read(Schema& schema, JSONNode& root) {
   JSONNode* cursor = &root;
   json::IO io(&cursor, nullptr, true);
   root.checkJSONType(JSONNode::Object);
   map(io, schema);
}

// The role is checked before any of the document is produced, and even a superuser gets the masked
// form.
std::string CatalogDocument::writeFor(Schema& schema, const RoleEntry& requester) {
   if (!requester.superuser)
      throw RuntimeException(makeSqlstate("42501"),
         LocalizedString(modulePath, "permission denied: only a superuser may read the catalog document"));
   return write(schema, Verifiers::Masked);
}

// Orders the live functions so that each comes after those it depends on, except within a circle.
// It is a depth-first walk that appends a function once its dependencies are dealt with. If 0
// depends on 1 and 1 on 2, the stack grows to 0, 1, 2 and the order is 2, 1, 0. If 0 and 1 depend
// on each other, the result is 1, 0. Dropped functions do not appear.
std::vector<uint32_t> CatalogDocument::functionCompileOrder(Schema& schema) {
   SchemaEntryStorage<Function>& functions = schema.functions;
   // 0 unvisited, 1 on the current path, 2 done.
   std::vector<uint8_t> state(functions.size(), 0);
   std::vector<uint32_t> order;
   // A function whose dependencies are being walked; next is the position at which to resume in
   // them. The explicit stack keeps long dependency chains from deepening the call stack.
   struct Frame {
      uint32_t id;
      uint32_t next;
   };
   std::vector<Frame> stack;
   for (uint64_t start = 0; start < functions.size(); ++start) {
      if (!isLive(functions[static_cast<SchemaObjectId>(start)]) || state[start]) continue;
      stack.push_back({static_cast<uint32_t>(start), 0});
      state[start] = 1;
      while (!stack.empty()) {
         Frame& frame = stack.back();
         const Function& function = functions[frame.id];
         auto dependency = function.dependencies.begin();
         // The frame stores a position, not an iterator, so each visit steps forward again from
         // the beginning.
         std::advance(dependency, frame.next);
         for (; dependency != function.dependencies.end(); ++dependency, ++frame.next)
            if (dependency->kind == SchemaEntryKind::Function) break;
         if (dependency == function.dependencies.end()) {
            state[frame.id] = 2;
            order.push_back(frame.id);
            stack.pop_back();
            continue;
         }
         // Must be done before push_back below, which may move the frames and leave this reference
         // dangling. It also makes the walk resume behind this dependency and not meet it again.
         ++frame.next;
         uint32_t target = dependency->id;
         if (target >= functions.size() || !isLive(functions[target]))
            throwReadError(LocalizedString(modulePath, "The function id {0} for object {1} is out of range", target, function.name));
         // A function on the current path calls back into it: the circle is compiled in the order the walk
         // meets it, and calls reach the functions not compiled yet through their call entries.
         if (state[target] == 0) {
            // Marked when pushed, so a function gets at most one frame and appears in the order
            // once, however many others depend on it.
            state[target] = 1;
            stack.push_back({target, 0});
         }
      }
   }
   return order;
}

}
