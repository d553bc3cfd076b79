// GRANT and REVOKE of object privileges: the gate of authorization support, the objects of the
// target resolved in one database, the privilege mask the target allows, the grantees, compiled
// into the GrantRevoke record that checks rights and changes the access lists when it executes.
#include "cts/compiler/Compiler.hpp"
#include "cts/compiler/CompilerNames.hpp"
#include "cts/compiler/DdlRecordJSON.hpp"
#include "cts/compiler/GrantRevoke.hpp"

#include "cts/infra/Namespace.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaSearchPath.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "cts/infra/CatalogPrivileges.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/runtime/session/SessionFeatures.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <tuple>

namespace norda {

namespace {

using sqlparser::Node;

constexpr const char* modulePath = "cts/compiler/Compiler";

// Plain privileges sit in the low 16 bits of a mask and their grant options in the same order 16
// bits higher, so each target's mask has to stay below 0x10000. In hex these four are 0x7F, 0x106,
// 0x80 and 0x300: a sequence shares bits 1 and 2 with tables and bit 8 with schemas.
constexpr uint32_t tablePrivileges = 127;
constexpr uint32_t sequencePrivileges = 262;
constexpr uint32_t functionPrivileges = 128;
constexpr uint32_t schemaPrivileges = 768;

[[noreturn]] void fail(Sqlstate state, LocalizedString&& message) { throw RuntimeException(state, std::move(message)); }

// The objects of one statement, all in the catalog of the first.
class ObjectList {
   public:
   // Admits the catalog before the push, so an object of a second database throws before it
   // reaches the list.
   void add(Schema* catalog, SchemaObjectId id, SchemaEntryKind kind) {
      admit(catalog);
      objects.push_back({catalog, id, kind});
   }
   // The first catalog admitted becomes the statement's own. The record keeps one visibility and
   // takes its roles from one catalog, so a later object from elsewhere cannot be carried along.
   // Callers that push to objects directly must call this first.
   void admit(const Schema* catalog) {
      if (!first) first = catalog;
      if (catalog != first) throwGrantAcrossDatabases();
   }
   // Null until something was admitted. It can be set while objects is still empty, as after an
   // ALL ... IN SCHEMA over a schema with no matching entry.
   const Schema* catalog() const { return first; }
   std::vector<RuntimeQualifiedSchemaObjectId> objects;

   private:
   const Schema* first = nullptr;
};

// The bits of a privilege word of the list; 0 for a word that names no privilege.
uint32_t privilegeOfWord(const std::string& word) {
   // Words are compared exactly, without folding case. "rule" is known but grants nothing: its 0
   // passes the check for unknown words in readPrivileges and then fails there as not allowed on
   // any target.
   static const std::pair<const char*, uint32_t> words[] = {{"temp", TemporaryPrivilege}, {"rule", 0},
      {"usage", UsagePrivilege}, {"insert", InsertPrivilege}, {"select", SelectPrivilege}, {"update", UpdatePrivilege},
      {"delete", DeletePrivilege}, {"trigger", TriggerPrivilege}, {"execute", ExecutePrivilege},
      {"connect", ConnectPrivilege}, {"truncate", TruncatePrivilege}, {"temporary", TemporaryPrivilege},
      {"references", ReferencesPrivilege}};
   for (const auto& [name, bits] : words)
      if (word == name) return bits;
   // All bits set marks a word missing from the table, which the caller reports as unrecognized.
   // It must not be mixed up with the 0 of "rule", since as a mask it would overlap every target's
   // privileges.
   return ~0u;
}

// The mask of the privileges: ALL is the target's whole mask.
uint32_t readPrivileges(const Node* privileges, uint32_t allowed) {
   // A column list is refused for ALL as well as for each listed privilege; dropping it silently
   // would widen the grant from some columns to the whole table.
   auto refuseColumns = [](const Node& element) {
      if (element.child(astql::GrantAccessPrivilege::columns))
         ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "per-column privileges not implemented yet"));
   };
   // compileGrantRevoke dereferences the same node again after this call and relies on this check
   // for null.
   if (!privileges) ASTHelper::throwInvalidAST();
   // A bare privilege node in place of a list stands for ALL, so nothing needs checking against
   // the target: its whole mask is the answer. For a schema that is 0x300.
   if (privileges->is(astql::GrantAccessPrivilege::kind)) {
      refuseColumns(*privileges);
      return allowed;
   }
   uint32_t mask = 0;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, privileges); iterator.entry; ASTHelper::listNext(iterator)) {
      const Node* element = ASTHelper::listValue(iterator);
      if (!element || !element->is(astql::GrantAccessPrivilege::kind)) ASTHelper::throwInvalidAST();
      refuseColumns(*element);
      uint32_t bits = 0;
      std::string word;
      // A variant without a case leaves bits at 0 and is therefore refused by the check after the
      // switch.
      switch (element->variant()) {
         case astql::GrantAccessPrivilege::Select: bits = SelectPrivilege; word = "select"; break;
         case astql::GrantAccessPrivilege::References: bits = ReferencesPrivilege; word = "references"; break;
         case astql::GrantAccessPrivilege::Create: bits = CreatePrivilege; word = "create"; break;
         case astql::GrantAccessPrivilege::Generic: {
            QualifiedName name = ASTHelper::getQualifiedName(element->child(astql::GrantAccessPrivilege::name),
               ASTHelper::NameKind::Qualified);
            // A qualified name such as a.select is never looked up as a privilege word; it goes
            // straight to the unrecognized error, which shows the name in full.
            bits = name.database.empty() && name.schema.empty() ? privilegeOfWord(name.name) : ~0u;
            if (bits == ~0u)
               fail(makeSqlstate("42601"), LocalizedString(modulePath, "unrecognized privilege type '{0}'", name.toString()));
            word = name.name;
            break;
         }
         default: break;
      }
      // The privilege must overlap the target's mask. One that is known but belongs to another
      // kind of object fails here, with its word in the message, and so never reaches the record.
      if (!(bits & allowed)) fail(makeSqlstate("42601"), LocalizedString(modulePath, "privilege '{0}' not allowed here", word));
      mask |= bits;
   }
   return mask;
}

// How "permission denied for ..." names an object of the kind.
const char* kindWord(SchemaEntryKind kind) {
   // Kinds without privileges never get here, because chooseGrantors passes over them before it
   // can refuse; of those that carry privileges, only Table falls to the default.
   switch (kind) {
      case SchemaEntryKind::Namespace: return "schema";
      case SchemaEntryKind::Function:
      case SchemaEntryKind::UserDefinedAggregate: return "function";
      case SchemaEntryKind::Sequence: return "sequence";
      case SchemaEntryKind::View: return "view";
      case SchemaEntryKind::ExternalTable: return "external table";
      case SchemaEntryKind::ExternalStream: return "external stream";
      default: return "table";
   }
}

// Namespaces are found by id in the schema's own collection, other kinds through their locked
// entry. The name is returned as a copy, since the entry is held only until the end of the return
// expression.
std::string objectName(Transaction& transaction, const RuntimeQualifiedSchemaObjectId& object) {
   if (object.kind == SchemaEntryKind::Namespace) return object.schema->getNamespaces()[object.id].name;
   return Schema::getLockedSchemaEntry(transaction, {object.kind, object.id, object.schema})->name;
}

// Who grants (revokes) on each object and what: the owner's grants for a superuser or (a member of) the owner;
// otherwise the current role's, bounded by the grant options it holds. A role without any privilege on an object
// is refused; one without the grant options is warned that nothing (or not everything) was granted or revoked.
void chooseGrantors(Transaction& transaction, GrantRevoke& made, bool all) {
   // Folds grant options down onto their privileges, so that REVOKE GRANT OPTION FOR, whose mask
   // has only high bits, can be compared with the options held. Both 0x00030003 and 0x00030000
   // give 3.
   const uint32_t requested = (made.privileges | (made.privileges >> 16)) & 0xFFFF;
   // Each pass adds exactly one element to grantors and one to objectPrivileges, or throws.
   // GrantRevoke::apply reads both by the object's index, so a pass that added nothing would shift
   // the grantors of all later objects.
   for (const RuntimeQualifiedSchemaObjectId& object : made.objects) {
      const CatalogObject target{const_cast<Schema*>(object.schema), object.id, object.kind};
      // Objects of a kind without privileges get the owner's entry merely to keep the lists
      // aligned; apply skips them.
      if (!GrantRevoke::carriesPrivileges(object.kind) || isOwner(transaction, target)) {
         made.grantors.push_back(RolePermissions::ownerGrantor);
         made.objectPrivileges.push_back(made.privileges);
         continue;
      }
      const uint32_t held = heldPrivileges(transaction, target);
      const std::string name = objectName(transaction, object);
      if (held == 0) fail(makeSqlstate("42501"), LocalizedString(modulePath, "permission denied for {0} {1}", kindWord(object.kind), name));
      // Only the options decide what the role may pass on. Take privileges 0x00030003 and held
      // 0x00010003: requested is 3, options is 1 and allowed is 1, so the "not all" warning is
      // given and 0x00010001 is recorded.
      const uint32_t options = held >> 16;
      const uint32_t allowed = requested & options;
      const char* warning = nullptr;
      // ALL asks for whatever can be had, so a partial result is silent and only an empty one
      // warns. With listed privileges, each one left out counts.
      if (allowed == 0) warning = made.revoke ? "no privileges could be revoked for \"{0}\"" : "no privileges were granted for \"{0}\"";
      else if (!all && allowed != requested)
         warning = made.revoke ? "not all privileges could be revoked for \"{0}\"" : "not all privileges were granted for \"{0}\"";
      if (warning)
         DdlStatement::noteSkipped(transaction, made.skippedNotes, made.revoke ? makeSqlstate("01006") : makeSqlstate("01007"),
            LocalizedString(modulePath, warning, name), true);
      made.grantors.push_back(made.currentUser);
      // The options bound both halves of the mask, the privileges and their grant options, because
      // a role may hand out neither without holding the option itself.
      made.objectPrivileges.push_back(made.privileges & (options | (options << 16)));
   }
}

// Null means the target is not refused here; compileGrantRevoke asks before it reads the object
// names, so an unsupported target is reported as such and not as an unknown object.
const char* refusedTarget(uint32_t variant) {
   switch (variant) {
      case astql::GrantTarget::FDW: return "GRANT/REVOKE ... ON FOREIGN DATA WRAPPER not implemented yet";
      case astql::GrantTarget::ForeignServer: return "GRANT/REVOKE ... ON FOREIGN SERVER not implemented yet";
      case astql::GrantTarget::Database: return "GRANT/REVOKE ... ON DATABASE not implemented yet";
      case astql::GrantTarget::Domain: return "GRANT/REVOKE ... ON DOMAIN not implemented yet";
      case astql::GrantTarget::Language: return "GRANT/REVOKE ... ON LANGUAGE not implemented yet";
      case astql::GrantTarget::LargeObject: return "GRANT/REVOKE ... ON LARGE OBJECT not implemented yet";
      case astql::GrantTarget::Tablespace: return "GRANT/REVOKE ... ON TABLESPACE not implemented yet";
      case astql::GrantTarget::Type: return "GRANT/REVOKE ... ON TYPE not implemented yet";
      default: return nullptr;
   }
}

}

std::unique_ptr<Statement> Compiler::compileGrantRevoke(const Node& grantRevoke) {
   authorizationSupport.ensureEnabled(LocalizedString());
   Transaction& database = getTransaction();
   uint32_t variant = grantRevoke.variant();
   bool revoke = variant != astql::GrantRevoke::Grant;
   // The behavior child has two meanings. Under GRANT its mere presence asks for WITH GRANT
   // OPTION; under REVOKE it holds CASCADE or RESTRICT and is read further down.
   bool grantOption = variant == astql::GrantRevoke::RevokeGrant ||
      (variant == astql::GrantRevoke::Grant && grantRevoke.child(astql::GrantRevoke::behavior));

   const Node* target = grantRevoke.child(astql::GrantRevoke::target);
   if (!target || !target->is(astql::GrantTarget::kind)) ASTHelper::throwInvalidAST();
   if (const char* refusal = refusedTarget(target->variant())) ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, refusal));
   const Node* objects = target->child(astql::GrantTarget::objects);
   ObjectList list;
   uint32_t allowed = 0;
   auto eachName = [&](ASTHelper::NameKind kind, auto&& visit) {
      ASTHelper::ListIterator iterator;
      for (ASTHelper::listBegin(iterator, objects); iterator.entry; ASTHelper::listNext(iterator))
         visit(ASTHelper::getQualifiedName(ASTHelper::listValue(iterator), kind));
   };
   auto schemaNames = [&] {
      std::vector<QualifiedName> names;
      eachName(ASTHelper::NameKind::Schema, [&](QualifiedName name) { names.push_back(std::move(name)); });
      return resolveNamespaces(getSearchPath(), names);
   };
   // Every entry of each schema's name map that qualifies, in the map's order.
   auto schemaEntries = [&](NameClass nameClass, auto&& qualifies) {
      for (QualifiedNamespaceId ns : schemaNames()) {
         Schema* catalog = schemaOf(ns.catalog);
         // Admitted even if no entry qualifies: a schema without matching entries must still give
         // the statement its catalog, or the check after the switch would reject it as an invalid
         // tree. It also permits the direct push below.
         list.admit(catalog);
         catalog->getNamespaces()[ns.id].names(nameClass).forEach([&](const std::string&, NamespaceEntryRef entry) {
            if (qualifies(entry.kind)) list.objects.push_back({catalog, static_cast<SchemaObjectId>(entry.id), entry.kind});
         });
      }
   };
   switch (target->variant()) {
      case astql::GrantTarget::Relation:
         allowed = tablePrivileges;
         eachName(ASTHelper::NameKind::Qualified, [&](const QualifiedName& name) {
            SchemaLookupResult found = lookupSchemaObject(getSearchPath(), name, NameClass::Relation);
            if (!found.found()) fail(makeSqlstate("42601"), LocalizedString(modulePath, "unknown table {0}", name.toString()));
            SchemaEntryKind kind = found.entry.kind;
            // Sequences share this name class but are refused here; they have a target of their
            // own with a different mask.
            if (kind != SchemaEntryKind::Table && kind != SchemaEntryKind::ExternalStream && kind != SchemaEntryKind::ExternalTable &&
               kind != SchemaEntryKind::View)
               fail(makeSqlstate("42601"), LocalizedString(modulePath, "cannot change permissions for {0}", name.toString()));
            list.add(schemaOf(found.ns.catalog), static_cast<SchemaObjectId>(found.entry.id), kind);
         });
         break;
      case astql::GrantTarget::Sequence:
         allowed = sequencePrivileges;
         eachName(ASTHelper::NameKind::Qualified, [&](const QualifiedName& name) {
            SchemaLookupResult found = lookupSchemaObject(getSearchPath(), name, NameClass::Relation);
            if (!found.found()) fail(makeSqlstate("42601"), LocalizedString(modulePath, "unknown sequence '{0}'", name.toString()));
            if (found.entry.kind != SchemaEntryKind::Sequence)
               fail(makeSqlstate("42601"), LocalizedString(modulePath, "cannot change permissions for '{0}'", name.toString()));
            list.add(schemaOf(found.ns.catalog), static_cast<SchemaObjectId>(found.entry.id), SchemaEntryKind::Sequence);
         });
         break;
      case astql::GrantTarget::Function: {
         allowed = functionPrivileges;
         ASTHelper::ListIterator iterator;
         for (ASTHelper::listBegin(iterator, objects); iterator.entry; ASTHelper::listNext(iterator)) {
            // The grammar gives each function with its argument types; a function is known by its name alone.
            const sqlparser::Node* target = ASTHelper::listValue(iterator);
            // An element that is not wrapped with argument types is taken as the name itself.
            if (target && target->is(astql::FunctionWithArguments::kind)) target = target->child(astql::FunctionWithArguments::name);
            QualifiedName name = ASTHelper::getFunctionName(target);
            SchemaLookupResult found = lookupSchemaObject(getSearchPath(), name, NameClass::Function);
            if (!found.found()) fail(makeSqlstate("42601"), LocalizedString(modulePath, "unknown function {0}", name.toString()));
            if (found.entry.kind != SchemaEntryKind::Function)
               fail(makeSqlstate("42601"), LocalizedString(modulePath, "cannot change permissions for {0}", name.toString()));
            list.add(schemaOf(found.ns.catalog), static_cast<SchemaObjectId>(found.entry.id), SchemaEntryKind::Function);
         }
         break;
      }
      case astql::GrantTarget::Schema:
         allowed = schemaPrivileges;
         for (QualifiedNamespaceId ns : schemaNames()) list.add(schemaOf(ns.catalog), ns.id, SchemaEntryKind::Namespace);
         break;
      case astql::GrantTarget::AllTablesInSchema:
         allowed = tablePrivileges;
         // Kinds that carry no privileges may pass this filter; chooseGrantors and apply step over
         // them.
         schemaEntries(NameClass::Relation, [](SchemaEntryKind kind) { return kind != SchemaEntryKind::VirtualTable; });
         break;
      case astql::GrantTarget::AllSequencesInSchema:
         allowed = sequencePrivileges;
         schemaEntries(NameClass::Relation, [](SchemaEntryKind kind) { return kind == SchemaEntryKind::Sequence; });
         break;
      case astql::GrantTarget::AllFunctionsInSchema:
         allowed = functionPrivileges;
         schemaEntries(NameClass::Function, [](SchemaEntryKind kind) { return kind == SchemaEntryKind::Function; });
         break;
      default: ASTHelper::throwInvalidAST();
   }
   // Still null only if the target named no object and no schema at all.
   if (!list.catalog()) ASTHelper::throwInvalidAST();

   const Node* privileges = grantRevoke.child(astql::GrantRevoke::privileges);
   // For ALL on a schema this is 0x300. The next step keeps that for a plain GRANT, makes it
   // 0x03000300 for WITH GRANT OPTION or a plain REVOKE, and 0x03000000 for REVOKE GRANT OPTION
   // FOR.
   uint32_t mask = readPrivileges(privileges, allowed);
   // A privilege revoked takes its grant option along.
   if (grantOption || revoke) mask = variant == astql::GrantRevoke::RevokeGrant ? mask << 16 : (mask << 16) | mask;
   Schema& catalog = *const_cast<Schema*>(list.catalog());
   auto made = std::make_unique<GrantRevoke>();
   made->visibility = database.getVisibilityBySchema(catalog);
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, grantRevoke.child(astql::GrantRevoke::grantees)); iterator.entry; ASTHelper::listNext(iterator)) {
      QualifiedName name = ASTHelper::getQualifiedName(ASTHelper::listValue(iterator), ASTHelper::NameKind::Role);
      QualifiedSchemaObjectId<13> role = resolveRole(getSearchPath(), name);
      if (!role.catalog) fail(makeSqlstate("42704"), LocalizedString(modulePath, "role '{0}' does not exist", name.toString()));
      // The record applies the role ids to access lists of the objects' catalog, so a role of
      // another database is refused like a foreign object.
      if (role.catalog != &catalog) throwGrantAcrossDatabases();
      made->roles.push_back(role);
   }
   // The role's id in the objects' catalog. chooseGrantors records it as the grantor wherever the
   // role does not act for the owner, so it must be set before that call, as must privileges and
   // revoke.
   made->currentUser = static_cast<uint32_t>(database.getSession().getCurrentRoleId(catalog));
   made->privileges = mask;
   made->revoke = revoke;
   // The kind is part of the key so that equal ids of different kinds stay apart. The schema is
   // the same for all objects of a statement, which leaves kind and id to decide the order.
   auto objectKey = [](const RuntimeQualifiedSchemaObjectId& object) {
      return std::make_tuple(reinterpret_cast<uintptr_t>(object.schema), static_cast<uint8_t>(object.kind), object.id);
   };
   // Sorting brings repeated objects together, as unique only drops neighbours. A table named
   // twice then gets one grantor and at most one warning.
   std::sort(list.objects.begin(), list.objects.end(), [&](const auto& a, const auto& b) { return objectKey(a) < objectKey(b); });
   list.objects.erase(std::unique(list.objects.begin(), list.objects.end(),
                         [&](const auto& a, const auto& b) { return objectKey(a) == objectKey(b); }),
      list.objects.end());
   made->objects = std::move(list.objects);
   sortRoleReferences(made->roles);
   const Node* behavior = grantRevoke.child(astql::GrantRevoke::behavior);
   // Without CASCADE the flag stays false, and apply refuses with 2BP01 if grants made by a
   // grantee depend on the options being lost.
   made->cascade = revoke && behavior && behavior->variant() == astql::DropBehavior::Cascade;
   // Runs last because it fills lists that follow the final order of objects; sorting or removing
   // duplicates afterwards would pair objects with the wrong grantors.
   chooseGrantors(database, *made, privileges->is(astql::GrantAccessPrivilege::kind));
   return made;
}

}
