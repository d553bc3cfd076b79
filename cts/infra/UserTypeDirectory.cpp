// Enum labels and composite layouts read from the catalog entries of user-defined types.
#include "cts/infra/UserTypeDirectory.hpp"

#include "cts/infra/LockedSchemaEntries.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaObjects.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/transaction/Transaction.hpp"

#include <mutex>

namespace norda {

namespace {

constexpr const char* modulePath = "cts/infra/UserTypeDirectory";
// Read without a latch of its own: a statement using a type holds it, which keeps it from being dropped, and
// the latch map of a transaction is not shared by the threads that run one query.
constexpr SchemaObjectId unlatched = SchemaObjectId{1} << 31;

// Guards the layouts the entries cache.
std::mutex layoutMutex;

// The type's entry: in the session's own database for a temporary type, else in the main catalog (the first
// attached database's, or the built-in system catalog). An identifier no visible entry has is 40001, as for every
// catalog object gone from the snapshot.
LockedSchemaEntryRef<UDT> anyEntryOf(uint32_t id) {
   Transaction& transaction = Transaction::requireCurrentTransaction();
   const UserTypeDirectory::Home home = UserTypeDirectory::homeOf(transaction, id);
   return home.catalog.getLocked<UDT>(transaction, home.number | unlatched);
}

LockedSchemaEntryRef<UDT> entryOf(uint32_t id, UDTType kind) {
   LockedSchemaEntryRef<UDT> entry = anyEntryOf(id);
   if (entry->kind != kind)
      throw RuntimeException(makeSqlstate("22P02"), LocalizedString(modulePath, kind == UDTType::Enum ? "invalid enum" : "invalid composite type"));
   return entry;
}

}

std::string UserTypeDirectory::typeName(uint32_t id) const { return anyEntryOf(id)->name; }

std::optional<uint32_t> UserTypeDirectory::enumCode(uint32_t id, std::string_view label) const {
   int64_t position = entryOf(id, UDTType::Enum)->findEntry(std::string(label));
   if (position < 0) return std::nullopt;
   return static_cast<uint32_t>(position);
}

std::optional<std::string> UserTypeDirectory::enumLabel(uint32_t id, uint32_t code) const {
   LockedSchemaEntryRef<UDT> entry = entryOf(id, UDTType::Enum);
   const std::vector<Column>& labels = entry->getEntries();
   if (code >= labels.size()) return std::nullopt;
   return labels[code].name;
}

std::shared_ptr<const StructLayout> UserTypeDirectory::structLayout(uint32_t id) const {
   LockedSchemaEntryRef<UDT> entry = entryOf(id, UDTType::Struct);
   std::lock_guard lock(layoutMutex);
   if (!entry->structLayout) {
      std::vector<std::pair<std::string, Type>> fields;
      for (const Column& field : entry->getEntries()) fields.emplace_back(field.name, field.type);
      entry->structLayout = std::make_shared<const StructLayout>(StructLayout::compute(entry->name, fields));
   }
   return entry->structLayout;
}

Type UserTypeDirectory::typeOf(const Schema& catalog, SchemaObjectId number, UDTType kind) {
   const uint32_t modifier = catalog.isTransient() ? number | Type::sessionUserTypeBit : number;
   return Type(kind == UDTType::Enum ? TypeTag::Enum : TypeTag::Struct, true, modifier);
}

UserTypeDirectory::Home UserTypeDirectory::homeOf(Transaction& transaction, uint32_t modifier) {
   Session& session = transaction.getSession();
   const SchemaObjectId number = modifier & Type::userTypeNumberMask;
   if (modifier & Type::sessionUserTypeBit) return {static_cast<const Schema&>(session.getSessionSchema()), number};
   const auto& attached = session.getAttachedDatabases();
   if (attached.empty() || !attached.front().catalog) return {Schema::getBuiltinSystemSchema(), number};
   return {static_cast<const Schema&>(*attached.front().catalog), number};
}

UserTypeDirectory::QualifiedName UserTypeDirectory::nameOf(Transaction& transaction, uint32_t modifier) {
   const Home home = homeOf(transaction, modifier);
   LockedSchemaEntryRef<UDT> entry = home.catalog.getLocked<UDT>(transaction, home.number | unlatched);
   const auto& namespaces = home.catalog.getNamespaces();
   return {entry->parent < namespaces.size() ? namespaces[entry->parent].name : std::string(), entry->name};
}

const UserTypeDirectory& UserTypeDirectory::instance() {
   static const UserTypeDirectory directory;
   return directory;
}

}
