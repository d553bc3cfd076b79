// Relation visibility, role names and privilege inquiries for the catalog functions of generated code, read in
// the catalog of the calling thread's session and transaction.
#include "cts/infra/CatalogFunctions.hpp"

#include "cts/infra/CatalogPrivileges.hpp"
#include "cts/infra/EntryForCall.hpp"
#include "cts/infra/LockedSchemaEntries.hpp"
#include "cts/infra/OidTypes.hpp"
#include "cts/infra/PgTypeTable.hpp"
#include "cts/infra/ResolvedRelations.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaSearchPath.hpp"
#include "cts/infra/UserTypeDirectory.hpp"
#include "cts/infra/VirtualTable.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/StringHelpers.hpp"
#include "ir/BuiltinFunctionNames.hpp"
#include "rts/runtime/session/IdentifierQuoting.hpp"
#include "rts/runtime/oid/OidRuntime.hpp"
#include "rts/runtime/query/RuntimeStringBuilder.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <cctype>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace norda {

namespace {

constexpr const char* modulePath = "cts/infra/CatalogFunctions";

Transaction& currentTransaction() {
   Transaction* transaction = Transaction::getCurrentTransaction();
   if (!transaction)
      throw RuntimeException(makeSqlstate("25P01"), LocalizedString(modulePath, "catalog functions need a current transaction"));
   return *transaction;
}

// The catalog of identifiers without bit 31: the first attached database's, else the built-in system catalog.
const Schema& mainCatalog(Session& session) {
   const auto& attached = session.getAttachedDatabases();
   if (attached.empty() || !attached.front().catalog) return Schema::getBuiltinSystemSchema();
   return static_cast<const Schema&>(*attached.front().catalog);
}

const Schema& catalogOf(Session& session, uint32_t oid) {
   return (oid & sessionOidBit) ? static_cast<const Schema&>(session.getSessionSchema()) : mainCatalog(session);
}

// The system table a relation OID names: its id below the catalog's OIDs, or, where the catalog's directory names
// nothing, the one pg_class lists under the OID as a view (its id plus the offset); none for any other OID.
std::optional<VirtualTable::Id> systemTableOf(const Schema& catalog, uint32_t oid) {
   if (oid < firstCatalogOid) return VirtualTable::findTable(oid) ? std::optional<VirtualTable::Id>(oid) : std::nullopt;
   if (!isReservedForSystemViews(oid) || catalog.resolveOid(oid).type != OidType::Free) return std::nullopt;
   const VirtualTable::Id id = oid - systemViewOidOffset;
   if (!VirtualTable::findTable(id)) return std::nullopt;
   std::vector<std::string> names;
   std::vector<Type> types;
   std::vector<bool> hidden;
   bool isView = false;
   VirtualTable::getTableSchema(id, names, types, hidden, isView);
   return isView ? std::optional<VirtualTable::Id>(id) : std::nullopt;
}

// The entry kind of a relation-like OID directory slot; none for the other kinds.
std::optional<SchemaEntryKind> relationKind(OidType type) {
   switch (type) {
      case OidType::Relation: return SchemaEntryKind::Table;
      case OidType::View: return SchemaEntryKind::View;
      case OidType::ExternalTable: return SchemaEntryKind::ExternalTable;
      default: return std::nullopt;
   }
}

// The identifier of the entry a lookup found, as the SQL surface shows it; none for a kind without one.
std::optional<uint32_t> identifierOf(const SchemaLookupResult& found, uint64_t visibility) {
   const auto* catalog = static_cast<const Schema*>(found.ns.catalog);
   const LatchableDroppableSchemaEntry* entry = catalog ? catalog->findLatchableEntry(found.entry.kind, static_cast<SchemaObjectId>(found.entry.id)) : nullptr;
   if (!entry || !entry->isVisible(visibility)) return std::nullopt;
   return OidRuntime::createQualifiedOId(catalog->isTransient(), entry->oid);
}

// A user-defined type is known to clients by the identifier its values carry in row descriptions, pg_attribute and
// pg_typeof (10000 + 2 x its number, its array the next one), not by its slot in the catalog's identifier
// directory, which tables and functions share: regtype reads and writes that identifier, so that both agree.
std::optional<uint32_t> userTypeOidOf(const SchemaLookupResult& found, uint64_t visibility) {
   const auto* catalog = static_cast<const Schema*>(found.ns.catalog);
   const auto id = static_cast<SchemaObjectId>(found.entry.id);
   const auto* type = static_cast<const UDT*>(catalog->findLatchableEntry(SchemaEntryKind::Type, id));
   if (!type || !type->isVisible(visibility)) return std::nullopt;
   return UserTypeDirectory::typeOf(*catalog, id, type->kind).getPGType().oid;
}

// A built-in function's regproc identifier: from 1 (0 is no function, "-"), below the catalogs' identifiers, the
// category's block of 256 and the number within it. Its function code would reach into them.
constexpr uint32_t builtinProcedureOid(uint32_t code) {
   return 1 + static_cast<uint32_t>(builtinFunctionCategory(code)) * 256 + builtinFunctionNumber(code);
}

// The name of the built-in function of a regproc identifier, the least of those that share its code; empty for an
// identifier of none.
std::string builtinProcedureName(uint32_t oid) {
   if (oid == 0 || oid > 1 + static_cast<uint32_t>(BuiltinFunctionCategory::OrderedSetAggregate) * 256 + 255) return {};
   const uint32_t code = builtinFunctionCode(static_cast<BuiltinFunctionCategory>((oid - 1) / 256), (oid - 1) % 256);
   std::string name;
   for (const auto& [candidate, candidateCode] : pgCatalogFunctionNames())
      if (candidateCode == code && (name.empty() || candidate < name)) name = candidate;
   return name;
}

[[noreturn]] void throwMissing(TypeTag tag, const std::string& name) {
   switch (tag) {
      case TypeTag::RegClass: throw RuntimeException(makeSqlstate("42P01"), LocalizedString(modulePath, "table {0} does not exist", name));
      case TypeTag::RegType: throw RuntimeException(makeSqlstate("42704"), LocalizedString(modulePath, "type {0} does not exist", name));
      default: throw RuntimeException(makeSqlstate("42883"), LocalizedString(modulePath, "function {0} does not exist", name));
   }
}

// A type name as regtype reads it, after PostgreSQL's grammar of type names: bounds after it ("[]", "[3]", also
// repeated) name the array of the element type, a modifier in parentheses is dropped, and the names of several
// words stand for the one-word names the catalog knows them by. A text of another form is left whole.
struct TypeName {
   std::string element;
   bool array = false;
};

TypeName readTypeName(const std::string& text) {
   std::string_view rest = text;
   auto trimEnd = [&] {
      while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.back()))) rest.remove_suffix(1);
   };
   trimEnd();
   TypeName name;
   while (!rest.empty() && rest.back() == ']') {
      const size_t open = rest.rfind('[');
      if (open == std::string_view::npos) return {text, false};
      for (char c : rest.substr(open + 1, rest.size() - open - 2))
         if (!std::isdigit(static_cast<unsigned char>(c)) && !std::isspace(static_cast<unsigned char>(c))) return {text, false};
      name.array = true;
      rest = rest.substr(0, open);
      trimEnd();
   }
   if (!rest.empty() && rest.back() == ')') {
      const size_t open = rest.find('(');
      if (open == std::string_view::npos) return {text, false};
      rest = rest.substr(0, open);
      trimEnd();
   }
   std::string words;
   for (char c : rest) {
      if (!std::isspace(static_cast<unsigned char>(c)))
         words += c;
      else if (!words.empty() && words.back() != ' ')
         words += ' ';
   }
   static const std::pair<std::string_view, std::string_view> oneWordNames[] = {{"character varying", "varchar"},
      {"char varying", "varchar"}, {"double precision", "float8"}, {"timestamp with time zone", "timestamptz"},
      {"timestamp without time zone", "timestamp"}, {"time without time zone", "time"}, {"boolean", "bool"},
      {"real", "float4"}};
   for (const auto& [sqlName, oneWord] : oneWordNames)
      if (words == sqlName) words = oneWord;
   name.element = std::move(words);
   return name;
}

// The regtype identifier of a type name: a built-in type's PostgreSQL OID, a user-defined type's as its values carry
// it, and the array of either named with bounds or, as PostgreSQL names array types, with a leading underscore.
uint32_t resolveTypeName(Transaction& transaction, const SchemaSearchPath& path, QualifiedNamespaceId ns, const std::string& text) {
   TypeName name = readTypeName(text);
   SchemaLookupResult found = path.lookup(ns, name.element, NameClass::Type);
   if (!found.found() && !name.array && name.element.size() > 1 && name.element[0] == '_') {
      found = path.lookup(ns, name.element.substr(1), NameClass::Type);
      name.array = true;
   }
   if (!found.found()) throwMissing(TypeTag::RegType, text);
   if (found.entry.kind == SchemaEntryKind::BuiltinType) {
      const auto element = static_cast<TypeTag>(found.entry.id);
      const uint32_t oid = Type(name.array ? static_cast<TypeTag>(static_cast<uint8_t>(element) | 1u) : element, true).getPGType().oid;
      if (oid == 0) throwMissing(TypeTag::RegType, text);
      return oid;
   }
   const auto* catalog = static_cast<const Schema*>(found.ns.catalog);
   const std::optional<uint32_t> oid = found.entry.kind == SchemaEntryKind::Type ? userTypeOidOf(found, catalog->getVisibility(transaction)) : std::nullopt;
   if (!oid) throwMissing(TypeTag::RegType, text);
   // A user-defined type's array is the identifier after its own.
   return name.array ? *oid + 1 : *oid;
}

}

uint32_t CatalogFunctions::resolveName(TypeTag tag, const std::string& namespaceName, const std::string& objectName) {
   Transaction& transaction = currentTransaction();
   SchemaSearchPath path(transaction.getSession());
   QualifiedNamespaceId ns = noQualifiedNamespace;
   if (!namespaceName.empty()) {
      ns = path.resolveNamespace({}, namespaceName);
      if (ns.id == noSchemaObjectId)
         throw RuntimeException(makeSqlstate("22P02"), LocalizedString(modulePath, "unknown schema '{0}'", namespaceName));
   }
   if (tag == TypeTag::RegType) return resolveTypeName(transaction, path, ns, objectName);
   const NameClass names = tag == TypeTag::RegClass ? NameClass::Relation : NameClass::Function;
   const SchemaLookupResult found = path.lookup(ns, objectName, names);
   if (!found.found()) throwMissing(tag, objectName);
   switch (found.entry.kind) {
      case SchemaEntryKind::VirtualTable: return static_cast<uint32_t>(found.entry.id);
      case SchemaEntryKind::BuiltinFunction: return builtinProcedureOid(static_cast<uint32_t>(found.entry.id));
      default: break;
   }
   const auto* catalog = static_cast<const Schema*>(found.ns.catalog);
   std::optional<uint32_t> oid = identifierOf(found, catalog ? catalog->getVisibility(transaction) : ~uint64_t{0});
   if (!oid) throwMissing(tag, objectName);
   if (tag == TypeTag::RegClass) ResolvedRelations::note({catalog, static_cast<SchemaObjectId>(found.entry.id), found.entry.kind});
   return *oid;
}

namespace {

// Whether the search path finds the entry of that kind and number under the name.
bool isFoundUnder(Transaction& transaction, const Schema& catalog, const std::string& name, SchemaEntryKind kind, NameClass names,
   SchemaObjectId id) {
   const SchemaLookupResult found = SchemaSearchPath(transaction.getSession()).lookupAlongPath(name, names);
   return found.found() && found.ns.catalog == &catalog && found.entry.kind == kind && static_cast<SchemaObjectId>(found.entry.id) == id;
}

// Whether the entry of the identifier's directory slot is the one its name finds along the path.
bool isFoundByName(Transaction& transaction, const Schema& catalog, OidReference reference, SchemaEntryKind kind, NameClass names,
   bool mayLatch = false) {
   std::string name;
   {
      const EntryForCall entry(transaction, {kind, reference.id, &catalog}, mayLatch);
      if (!entry.get()) return false;
      name = static_cast<const ScopedLatchableDroppableSchemaEntry&>(*entry.get()).name;
   }
   return isFoundUnder(transaction, catalog, name, kind, names, reference.id);
}

// The name of a relation or function as regclass and regproc write it: unqualified when the search path finds the
// entry under it, else qualified with its namespace's; empty when the call may not read the entry. A compilation,
// which folds constants on its own thread, latches an entry its transaction sees for the call.
std::string writeEntryName(Transaction& transaction, const QualifiedSchemaEntryReference& reference, NameClass names,
   std::string (*quote)(const std::string&)) {
   std::string plain, parentName;
   {
      const EntryForCall entry(transaction, reference, ResolvedRelations::isOpen());
      if (!entry.get()) return {};
      const auto& named = static_cast<const ScopedLatchableDroppableSchemaEntry&>(*entry.get());
      plain = named.name;
      const auto& namespaces = reference.getSchema()->getNamespaces();
      if (named.parent < namespaces.size()) parentName = namespaces[static_cast<SchemaObjectId>(named.parent)].name;
   }
   const std::string name = quote(plain);
   if (parentName.empty() || isFoundUnder(transaction, *reference.getSchema(), plain, reference.getKind(), names, reference.getId())) return name;
   return quote(parentName) + "." + name;
}

// The index with the identifier among the table's; null when it has none such.
const Relation::Index* findIndex(const Relation& table, uint32_t oid) {
   const OId stored = oid & ~sessionOidBit;
   if (table.hasPrimaryKey() && table.primaryKey.oid == stored) return &table.primaryKey;
   for (const Relation::Index& index : table.secondaryIndexes)
      if (index.oid == stored) return &index;
   return nullptr;
}

// The name of the index with the identifier when the call may read its table; none otherwise.
std::optional<std::string> indexNameOf(Transaction& transaction, const Schema& catalog, OidReference reference, uint32_t oid,
   bool mayLatch = false) {
   const EntryForCall entry(transaction, {SchemaEntryKind::Table, reference.id, &catalog}, mayLatch);
   if (!entry.get()) return std::nullopt;
   const Relation::Index* index = findIndex(static_cast<const Relation&>(*entry.get()), oid);
   return index ? std::optional<std::string>(index->name) : std::nullopt;
}

// Whether an index's name finds its table's index along the path: index names are unique per namespace.
bool isIndexFoundByName(Transaction& transaction, const Schema& catalog, OidReference reference, uint32_t oid, bool mayLatch) {
   const std::optional<std::string> name = indexNameOf(transaction, catalog, reference, oid, mayLatch);
   return name && isFoundUnder(transaction, catalog, *name, SchemaEntryKind::Index, NameClass::Index, reference.id);
}

}

namespace {

// Read without a latch of its own, as the run time reads enum labels: an id with bit 31 is only checked for
// visibility.
constexpr SchemaObjectId unlatchedType = SchemaObjectId{1} << 31;

// The number of the user-defined type a type identifier (10000 + 2 x the number, odd for its array) names in its
// catalog, when the transaction sees such a type.
std::optional<SchemaObjectId> userTypeNumberOf(Transaction& transaction, const Schema& catalog, uint32_t oid) {
   const uint32_t plain = oid & ~sessionOidBit;
   if (plain < firstCatalogOid) return std::nullopt;
   const auto id = static_cast<SchemaObjectId>((plain - firstCatalogOid) >> 1);
   const LatchableDroppableSchemaEntry* seen = catalog.findLatchableEntry(SchemaEntryKind::Type, id);
   if (!seen || !seen->isVisible(catalog.getVisibility(transaction))) return std::nullopt;
   return id;
}

// Whether the search path finds the user-defined type of that number in the catalog under its name.
bool isUserTypeFoundByName(Transaction& transaction, const Schema& catalog, SchemaObjectId id, const std::string& name) {
   const SchemaLookupResult found = SchemaSearchPath(transaction.getSession()).lookupAlongPath(name, NameClass::Type);
   return found.found() && found.ns.catalog == &catalog && found.entry.kind == SchemaEntryKind::Type &&
      static_cast<SchemaObjectId>(found.entry.id) == id;
}

// The regtype text of a user-defined type's identifier: its name, qualified when the search path finds another
// type under it first, with "[]" for its array; empty when the catalog holds no such type.
std::string writeTypeName(Transaction& transaction, uint32_t oid) {
   const Schema& catalog = catalogOf(transaction.getSession(), oid);
   const uint32_t plain = oid & ~sessionOidBit;
   const std::optional<SchemaObjectId> number = userTypeNumberOf(transaction, catalog, oid);
   if (!number) return {};
   const SchemaObjectId id = *number;
   const auto type = catalog.getLocked<UDT>(transaction, id | unlatchedType);
   std::string name = quoteIdentifierIfNeeded(type->name);
   const auto& namespaces = catalog.getNamespaces();
   if (!isUserTypeFoundByName(transaction, catalog, id, type->name) && type->parent < namespaces.size())
      name = quoteIdentifierIfNeeded(namespaces[static_cast<SchemaObjectId>(type->parent)].name) + "." + name;
   return (plain & 1) ? name + "[]" : name;
}

}

namespace {

// A function's name as regproc text writes it: plain when it is lower-case letters, digits (not first) and
// underscores, which regproc input reads back whole, keywords of the grammar included; else in double quotes.
std::string quoteFunctionName(const std::string& name) {
   bool plain = !name.empty() && !std::isdigit(static_cast<unsigned char>(name.front()));
   for (char c : name) plain = plain && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
   if (plain) return name;
   std::string quoted = "\"";
   for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
   return quoted + "\"";
}

// The regproc text of a function's identifier: a built-in function's name, qualified with pg_catalog when the search
// path finds another function under it first; a user function's name, qualified with its namespace's likewise;
// empty for an identifier of neither.
std::string writeFunctionName(Transaction& transaction, uint32_t oid) {
   if (oid < firstCatalogOid) {
      const std::string name = builtinProcedureName(oid);
      if (name.empty()) return {};
      const SchemaLookupResult found = SchemaSearchPath(transaction.getSession()).lookupAlongPath(name, NameClass::Function);
      const bool plain = found.found() && found.entry.kind == SchemaEntryKind::BuiltinFunction && builtinProcedureOid(static_cast<uint32_t>(found.entry.id)) == oid;
      return plain ? quoteFunctionName(name) : "pg_catalog." + quoteFunctionName(name);
   }
   const Schema& catalog = catalogOf(transaction.getSession(), oid);
   const OidReference reference = catalog.resolveOid(oid);
   if (reference.type != OidType::Function) return {};
   return writeEntryName(transaction, {SchemaEntryKind::Function, reference.id, &catalog}, NameClass::Function, &quoteFunctionName);
}

}

std::optional<Type> CatalogFunctions::userTypeOf(Transaction& transaction, uint32_t oid) {
   const Schema& catalog = catalogOf(transaction.getSession(), oid);
   const std::optional<SchemaObjectId> number = userTypeNumberOf(transaction, catalog, oid);
   if (!number) return std::nullopt;
   const auto type = catalog.getLocked<UDT>(transaction, *number | unlatchedType);
   const Type scalar = UserTypeDirectory::typeOf(catalog, *number, type->kind);
   const auto arrayOrNot = static_cast<TypeTag>(static_cast<uint8_t>(scalar.getTag()) + (oid & 1));
   return Type(arrayOrNot, true, scalar.getFirstModifier());
}

std::string CatalogFunctions::writeName(TypeTag tag, uint32_t oid) {
   Transaction* transaction = Transaction::getCurrentTransaction();
   if (!transaction) return {};
   if (tag == TypeTag::RegType) return (oid & ~sessionOidBit) >= firstCatalogOid ? writeTypeName(*transaction, oid) : std::string();
   if (tag == TypeTag::RegProc || tag == TypeTag::RegProcedure) return writeFunctionName(*transaction, oid);
   const Schema& catalog = catalogOf(transaction->getSession(), oid);
   if (const std::optional<VirtualTable::Id> id = systemTableOf(catalog, oid)) return quoteIdentifierIfNeeded(VirtualTable::getTableName(*id));
   if (oid < firstCatalogOid) return {};
   const OidReference reference = catalog.resolveOid(oid);
   const std::optional<SchemaEntryKind> kind = relationKind(reference.type);
   if (!kind) return {};
   return writeEntryName(*transaction, {*kind, reference.id, &catalog}, NameClass::Relation,
      [](const std::string& name) { return quoteIdentifierIfNeeded(name); });
}

void CatalogFunctions::noteRelationOf(uint32_t oid) {
   Transaction* transaction = Transaction::getCurrentTransaction();
   if (!transaction || !ResolvedRelations::isOpen() || oid < firstCatalogOid) return;
   const Schema& catalog = catalogOf(transaction->getSession(), oid);
   if (systemTableOf(catalog, oid)) return;
   const OidReference reference = catalog.resolveOid(oid);
   const std::optional<SchemaEntryKind> kind = relationKind(reference.type);
   if (!kind) return;
   const LatchableDroppableSchemaEntry* seen = catalog.findLatchableEntry(*kind, reference.id);
   if (!seen || !seen->isVisible(catalog.getVisibility(*transaction))) return;
   ResolvedRelations::note({&catalog, static_cast<SchemaObjectId>(reference.id), *kind});
}

bool CatalogFunctions::functionIsVisible(uint32_t oid) { return functionIsVisibleIn(currentTransaction(), oid, false); }

bool CatalogFunctions::functionIsVisibleIn(Transaction& transaction, uint32_t oid, bool mayLatch) {
   if (oid < firstCatalogOid) return true;
   const Schema& catalog = catalogOf(transaction.getSession(), oid);
   const OidReference reference = catalog.resolveOid(oid);
   return reference.type == OidType::Function &&
      isFoundByName(transaction, catalog, reference, SchemaEntryKind::Function, NameClass::Function, mayLatch);
}

bool CatalogFunctions::typeIsVisible(uint32_t oid) {
   if ((oid & ~sessionOidBit) < firstCatalogOid) return isListedTypeOid(oid);
   Transaction& transaction = currentTransaction();
   const Schema& catalog = catalogOf(transaction.getSession(), oid);
   const std::optional<SchemaObjectId> number = userTypeNumberOf(transaction, catalog, oid);
   // The generic enum and row types pg_type lists hold identifiers that no user-defined type has taken.
   if (!number) return isListedTypeOid(oid);
   return isUserTypeFoundByName(transaction, catalog, *number, catalog.getLocked<UDT>(transaction, *number | unlatchedType)->name);
}

RuntimeString CatalogFunctions::tablespaceLocation(uint32_t oid) {
   // pg_tablespace lists pg_default and pg_global.
   constexpr uint32_t defaultTablespace = 1663, globalTablespace = 1664;
   if (oid != 0 && oid != defaultTablespace && oid != globalTablespace)
      throw RuntimeException(makeSqlstate("58P01"), LocalizedString(modulePath, "tablespace with OID {0} does not exist", uint64_t{oid}));
   return RuntimeString();
}

RuntimeString CatalogFunctions::getIndexColumn(StringAllocator* allocator, uint32_t oid, int32_t column) {
   Transaction& transaction = currentTransaction();
   const Schema& catalog = catalogOf(transaction.getSession(), oid);
   const OidReference reference = catalog.resolveOid(oid & ~sessionOidBit);
   if (reference.type != OidType::Index || column == 0) return RuntimeString::nullMarker();
   std::string name;
   {
      const EntryForCall entry(transaction, {SchemaEntryKind::Table, reference.id, &catalog}, false);
      if (!entry.get()) return RuntimeString::nullMarker();
      const auto& table = static_cast<const Relation&>(*entry.get());
      const Relation::Index* index = findIndex(table, oid);
      if (!index) return RuntimeString::nullMarker();
      if (column < 0 || static_cast<size_t>(column) > index->attributes.size()) return RuntimeString();
      const uint32_t position = index->attributes[static_cast<size_t>(column) - 1];
      if (position >= table.attributes.size()) return RuntimeString();
      name = quoteIdentifierIfNeeded(table.attributes[position].name);
   }
   RuntimeStringBuilder text(*allocator, name.size(), false);
   std::memcpy(text.data(), name.data(), name.size());
   return text.finish();
}

RuntimeString CatalogFunctions::getColumnDescription(StringAllocator* allocator, uint32_t oid, int32_t column) {
   Transaction& transaction = currentTransaction();
   const Schema& catalog = catalogOf(transaction.getSession(), oid);
   // The system tables carry no comments.
   if ((oid & ~sessionOidBit) < firstCatalogOid || column < 1) return RuntimeString::nullMarker();
   const OidReference reference = catalog.resolveOid(oid & ~sessionOidBit);
   const std::optional<SchemaEntryKind> kind = relationKind(reference.type);
   if (!kind) return RuntimeString::nullMarker();
   // As for a relation's name: read under the statement's latch, a compilation's or the call's own.
   const EntryForCall entry(transaction, {*kind, reference.id, &catalog}, ResolvedRelations::isOpen());
   if (!entry.get()) return RuntimeString::nullMarker();
   const std::vector<Column>& columns = *kind == SchemaEntryKind::Table ? static_cast<const Relation&>(*entry.get()).attributes
      : *kind == SchemaEntryKind::View                                 ? static_cast<const LogicalView&>(*entry.get()).attributes
                                                                       : static_cast<const ExternalTable&>(*entry.get()).attributes;
   if (static_cast<size_t>(column) > columns.size() || !columns[static_cast<size_t>(column) - 1].description) return RuntimeString::nullMarker();
   const std::string& description = *columns[static_cast<size_t>(column) - 1].description;
   RuntimeStringBuilder text(*allocator, description.size(), false);
   std::memcpy(text.data(), description.data(), description.size());
   return text.finish();
}

bool CatalogFunctions::tableIsVisible(uint32_t oid) { return tableIsVisibleIn(currentTransaction(), oid, false); }

bool CatalogFunctions::tableIsVisibleIn(Transaction& transaction, uint32_t oid, bool mayLatch) {
   Session& session = transaction.getSession();
   const Schema& catalog = catalogOf(session, oid);
   if (const std::optional<VirtualTable::Id> id = systemTableOf(catalog, oid))
      return SchemaSearchPath(session).lookupAlongPath(VirtualTable::getTableName(*id), NameClass::Relation).entry.kind ==
         SchemaEntryKind::VirtualTable;
   if (oid < firstCatalogOid) return false;
   const OidReference reference = catalog.resolveOid(oid);
   if (reference.type == OidType::Index) return isIndexFoundByName(transaction, catalog, reference, oid, mayLatch);
   const std::optional<SchemaEntryKind> kind = relationKind(reference.type);
   return kind && isFoundByName(transaction, catalog, reference, *kind, NameClass::Relation, mayLatch);
}

RuntimeString CatalogFunctions::getUserById(StringAllocator* allocator, uint32_t oid, bool temporary) {
   Transaction& transaction = currentTransaction();
   Session& session = transaction.getSession();
   const Schema& catalog = mainCatalog(session);
   const OidReference reference = catalog.resolveOid(oid);
   if (reference.type != OidType::Role) return RuntimeString();
   const RoleEntry* role = catalog.findRole(static_cast<int32_t>(reference.id), &transaction);
   if (!role || role->name.empty()) return RuntimeString();
   RuntimeStringBuilder text(*allocator, role->name.size(), temporary);
   std::memcpy(text.data(), role->name.data(), role->name.size());
   return text.finish();
}

namespace {

struct PrivilegeWord {
   const char* name;
   uint32_t bits;
};

constexpr PrivilegeWord tableWords[] = {{"select", SelectPrivilege}, {"insert", InsertPrivilege}, {"update", UpdatePrivilege},
   {"delete", DeletePrivilege}, {"truncate", TruncatePrivilege}, {"references", ReferencesPrivilege}, {"trigger", TriggerPrivilege}};
constexpr PrivilegeWord schemaWords[] = {{"create", CreatePrivilege}, {"usage", UsagePrivilege}};
constexpr PrivilegeWord databaseWords[] = {{"create", CreatePrivilege}, {"connect", ConnectPrivilege},
   {"temporary", TemporaryPrivilege}, {"temp", TemporaryPrivilege}};
constexpr PrivilegeWord functionWords[] = {{"execute", ExecutePrivilege}};

std::span<const PrivilegeWord> wordsOf(PrivilegeObjectKind kind) {
   switch (kind) {
      case PrivilegeObjectKind::Database: return databaseWords;
      case PrivilegeObjectKind::Function: return functionWords;
      case PrivilegeObjectKind::Schema: return schemaWords;
      case PrivilegeObjectKind::Table: break;
   }
   return tableWords;
}

// Each listed privilege as the bits it asks, its grant option included where it says WITH GRANT OPTION.
std::vector<uint32_t> readPrivileges(PrivilegeObjectKind kind, std::string_view text) {
   std::vector<uint32_t> requests;
   size_t start = 0;
   while (start <= text.size()) {
      size_t comma = text.find(',', start);
      if (comma == std::string_view::npos) comma = text.size();
      std::string_view item = text.substr(start, comma - start);
      while (!item.empty() && std::isspace(static_cast<unsigned char>(item.front()))) item.remove_prefix(1);
      while (!item.empty() && std::isspace(static_cast<unsigned char>(item.back()))) item.remove_suffix(1);
      const std::string word = toLower(std::string(item));
      const std::string option = " with grant option";
      const bool withOption = word.size() > option.size() && word.compare(word.size() - option.size(), option.size(), option) == 0;
      const std::string privilege = withOption ? word.substr(0, word.size() - option.size()) : word;
      uint32_t bits = 0;
      for (const PrivilegeWord& known : wordsOf(kind))
         if (privilege == known.name) bits = known.bits;
      if (!bits)
         throw RuntimeException(makeSqlstate("22023"), LocalizedString(modulePath, "unrecognized privilege type: \"{0}\"", std::string(item)));
      requests.push_back(withOption ? bits | bits << 16 : bits);
      start = comma + 1;
   }
   return requests;
}

// The entry as an object of the inquiry; none where generated code asks for an entry it cannot read now (one the
// transaction does not see, or a writer holds).
std::optional<CatalogObject> readableObject(Transaction& transaction, const PrivilegeInquiry& inquiry, const Schema& catalog, SchemaObjectId id,
   SchemaEntryKind kind) {
   if (!inquiry.mayLatch && !EntryForCall(transaction, {kind, id, &catalog}, false).get()) return std::nullopt;
   return CatalogObject{const_cast<Schema*>(&catalog), id, kind};
}

// The object an inquiry names, none for an identifier that names nothing of its kind.
std::optional<CatalogObject> findInquiredObject(Transaction& transaction, const PrivilegeInquiry& inquiry) {
   Session& session = transaction.getSession();
   const PrivilegeName& object = inquiry.object;
   switch (inquiry.kind) {
      case PrivilegeObjectKind::Table: {
         uint32_t oid = object.oid;
         if (object.byName) {
            const auto [namespaceName, objectName] = OidRuntime::splitObjectName(object.name);
            oid = CatalogFunctions::resolveName(TypeTag::RegClass, namespaceName, objectName);
         }
         const Schema& catalog = catalogOf(session, oid);
         if (const std::optional<VirtualTable::Id> id = systemTableOf(catalog, oid))
            return CatalogObject{nullptr, static_cast<SchemaObjectId>(*id), SchemaEntryKind::VirtualTable};
         if (oid < firstCatalogOid) return std::nullopt;
         const OidReference reference = catalog.resolveOid(oid);
         const std::optional<SchemaEntryKind> kind = relationKind(reference.type);
         if (!kind) return std::nullopt;
         return readableObject(transaction, inquiry, catalog, reference.id, *kind);
      }
      case PrivilegeObjectKind::Function: {
         if (!object.byName) {
            const Schema& catalog = catalogOf(session, object.oid);
            const OidReference reference = catalog.resolveOid(object.oid);
            if (reference.type == OidType::Function) return readableObject(transaction, inquiry, catalog, reference.id, SchemaEntryKind::Function);
            if (reference.type == OidType::Aggregate)
               return readableObject(transaction, inquiry, catalog, reference.id, SchemaEntryKind::UserDefinedAggregate);
            return std::nullopt;
         }
         // A function may be named with its argument list, which names no other function here.
         const std::string_view text = std::string_view(object.name).substr(0, object.name.find('('));
         const auto [namespaceName, objectName] = OidRuntime::splitObjectName(text);
         SchemaSearchPath path(session);
         QualifiedNamespaceId ns = noQualifiedNamespace;
         if (!namespaceName.empty()) ns = path.resolveNamespace({}, namespaceName);
         const SchemaLookupResult found =
            namespaceName.empty() || ns.id != noSchemaObjectId ? path.lookup(ns, objectName, NameClass::Function) : SchemaLookupResult{};
         if (!found.found())
            throw RuntimeException(makeSqlstate("42883"), LocalizedString(modulePath, "function {0} does not exist", object.name));
         const auto id = static_cast<SchemaObjectId>(found.entry.id);
         if (found.entry.kind == SchemaEntryKind::BuiltinFunction) return CatalogObject{nullptr, id, SchemaEntryKind::BuiltinFunction};
         return readableObject(transaction, inquiry, *static_cast<const Schema*>(found.ns.catalog), id, found.entry.kind);
      }
      case PrivilegeObjectKind::Schema: {
         if (object.byName) {
            const QualifiedNamespaceId ns = SchemaSearchPath(session).resolveUnqualifiedNamespace(object.name);
            if (!ns.catalog || ns.id == noSchemaObjectId)
               throw RuntimeException(makeSqlstate("3F000"), LocalizedString(modulePath, "schema \"{0}\" does not exist", object.name));
            return CatalogObject{const_cast<Schema*>(static_cast<const Schema*>(ns.catalog)), ns.id, SchemaEntryKind::Namespace};
         }
         const Schema& catalog = catalogOf(session, object.oid);
         const uint64_t visibility = catalog.getVisibility(transaction);
         const auto& namespaces = catalog.getNamespaces();
         for (SchemaObjectId id = 0; id < namespaces.size(); ++id)
            if (namespaces[id].isVisible(visibility) && OidRuntime::createQualifiedOId(catalog.isTransient(), namespaces[id].oid) == object.oid)
               return CatalogObject{const_cast<Schema*>(&catalog), id, SchemaEntryKind::Namespace};
         return std::nullopt;
      }
      case PrivilegeObjectKind::Database: {
         const SchemaSearchPath path(session);
         for (DatabaseAttachment* attached : path.getDatabaseOrder()) {
            auto* catalog = const_cast<Schema*>(static_cast<const Schema*>(attached->catalog));
            if (!catalog) continue;
            const bool named = object.byName ? attached->alias == object.name : catalog->getLogicalDatabase().oid == object.oid;
            if (named) return CatalogObject{catalog, 0, SchemaEntryKind::Database};
         }
         if (object.byName)
            throw RuntimeException(makeSqlstate("3D000"), LocalizedString(modulePath, "database \"{0}\" does not exist", object.name));
         return std::nullopt;
      }
   }
   return std::nullopt;
}

// The role of the object's catalog an inquiry names; -1 for an identifier that names none.
int32_t findInquiredRole(const Schema& catalog, const PrivilegeName& role, Transaction& transaction) {
   if (!role.byName) {
      const OidReference reference = catalog.resolveOid(role.oid);
      return reference.type == OidType::Role ? static_cast<int32_t>(reference.id) : -1;
   }
   if (role.name == "public") return 0;
   const int32_t id = catalog.findRoleId(role.name);
   if (id < 0 || !catalog.findRole(id, &transaction))
      throw RuntimeException(makeSqlstate("42704"), LocalizedString(modulePath, "role \"{0}\" does not exist", role.name));
   return id;
}

}

std::optional<bool> CatalogFunctions::inquirePrivilege(Transaction& transaction, const PrivilegeInquiry& inquiry) {
   // The errors come in the order of the arguments: the role's name, the object's name, the privileges.
   const Schema& roles = mainCatalog(transaction.getSession());
   const bool ofRole = inquiry.role.has_value();
   const int32_t role = ofRole ? findInquiredRole(roles, *inquiry.role, transaction) : -1;
   std::optional<CatalogObject> object;
   if (inquiry.object.byName) object = findInquiredObject(transaction, inquiry);
   const std::vector<uint32_t> requests = readPrivileges(inquiry.kind, inquiry.privileges);
   if (!inquiry.object.byName) object = findInquiredObject(transaction, inquiry);
   if (!object) return std::nullopt;
   for (uint32_t requested : requests) {
      const bool held = ofRole                ? roleHasPrivileges(transaction, *object, role, requested, inquiry.mayLatch)
                        : inquiry.mayLatch ? hasPrivileges(transaction, *object, requested)
                                           : hasPrivilegesSharingSession(transaction, *object, requested);
      if (held) return true;
   }
   return false;
}

int32_t CatalogFunctions::hasPrivilege(const PrivilegeArguments* arguments) {
   PrivilegeInquiry inquiry;
   inquiry.kind = static_cast<PrivilegeObjectKind>(arguments->kind);
   if (arguments->flags & privilegeRoleGiven) {
      PrivilegeName role;
      role.byName = arguments->flags & privilegeRoleByName;
      if (role.byName) role.name.assign(arguments->role.data(), arguments->role.length());
      role.oid = arguments->roleOid;
      inquiry.role = std::move(role);
   }
   inquiry.object.byName = arguments->flags & privilegeObjectByName;
   if (inquiry.object.byName) inquiry.object.name.assign(arguments->object.data(), arguments->object.length());
   inquiry.object.oid = arguments->objectOid;
   inquiry.privileges = std::string_view(arguments->privileges.data(), arguments->privileges.length());
   const std::optional<bool> held = inquirePrivilege(currentTransaction(), inquiry);
   return held ? (*held ? 1 : 0) : 2;
}

namespace {

// The kernels that fold these functions read the catalog as generated code does, in every program that has it.
const bool readersInstalled = (OidRuntime::installCatalogReaders({&CatalogFunctions::tableIsVisible, &CatalogFunctions::functionIsVisible,
                                                                  &CatalogFunctions::getUserById, &CatalogFunctions::getColumnDescription}),
                               true);

}

}
