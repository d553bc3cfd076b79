// CREATE, ALTER and DROP ROLE and GRANT/REVOKE of role membership: the gate of authorization
// support, the role names resolved to roles of one database, the role options read, compiled
// into the records that check rights and change roles when they execute.
#include "cts/compiler/Compiler.hpp"
#include "cts/compiler/CompilerNames.hpp"
#include "cts/compiler/DdlRecordJSON.hpp"
#include "cts/compiler/RoleStatements.hpp"

#include "cts/algebra/SqlValue.hpp"
#include "cts/infra/Schema.hpp"
#include "cts/infra/SchemaSearchPath.hpp"
#include "cts/parser/ASTHelper.hpp"
#include "cts/parser/ASTKinds.hpp"
#include "cts/parser/ParseTree.hpp"
#include "cts/parser/QualifiedName.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "rts/runtime/common/KernelCatalog.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/runtime/session/SessionFeatures.hpp"
#include "rts/transaction/Transaction.hpp"

#include <algorithm>
#include <optional>

namespace norda {

namespace {

using sqlparser::Node;

// Turns parsed role statements into CreateRole, AlterRole, DropRole and GrantRevokeRole records.
// Each compile method first requires authorization support, then resolves names, and for existing
// roles keeps references that must all belong to one database, whose catalog supplies the
// visibility and the current role's id. CREATE and ALTER share readRoleOption, which gathers
// options in a RoleChanges: CREATE takes its RoleInfo as the complete new role, ALTER takes the
// change flags so that attributes not mentioned stay as they are. Nothing is changed in the
// catalog here, and rights are not checked until the records execute.
constexpr const char* modulePath = "cts/compiler/Compiler";

[[noreturn]] void fail(Sqlstate state, LocalizedString&& message) { throw RuntimeException(state, std::move(message)); }

using RoleReference = QualifiedSchemaObjectId<13>;

// Sorting first is what lets unique find all duplicates, since it compares neighbours only: b, a,
// b becomes a, b.
void sortNames(std::vector<std::string>& names) {
   std::sort(names.begin(), names.end());
   names.erase(std::unique(names.begin(), names.end()), names.end());
}

// A fresh role: it inherits, and a password given is stored as a verifier.
RoleInfo freshRoleInfo() {
   RoleInfo info;
   info.inherit = true;
   info.encrypted = true;
   return info;
}

// What a role option element changes; flags receive which attributes it names (for ALTER ROLE).
struct RoleChanges {
   RoleInfo info = freshRoleInfo();
   bool changePassword = false;
   bool changeValidUntil = false;
   // Each Change pairs whether the attribute was named with its value, so NOLOGIN (named, false)
   // differs from no login option at all (not named).
   AlterRole::Change superuser, createRole, createDb, login, encryptedPassword, inherit;
};

void readPassword(const Node& element, RoleChanges& changes, bool creating) {
   const Node* arg = element.child(astql::RoleElement::arg);
   // PASSWORD NULL arrives without an argument and yields an empty text with hasPassword false.
   changes.info.password = arg ? ASTHelper::getLiteralText(arg) : std::string();
   // On ALTER an empty text counts as no password, while on CREATE any literal given counts as
   // one.
   changes.info.hasPassword = arg && (creating || !changes.info.password.empty());
   // Set even when no password is given. For ALTER, changePassword with hasPassword false is what
   // removes the stored password.
   changes.changePassword = true;
}

void setFlag(bool& attribute, AlterRole::Change& change, bool value) {
   // The value is written twice because the two statements read different places: CREATE uses the
   // RoleInfo, ALTER the Change. Setting just one of them would make the option vanish for the
   // other statement.
   attribute = value;
   change = {true, value};
}

void readGenericOption(const std::string& word, RoleChanges& changes) {
   // Words are compared exactly in lower case. Where an option and its negation share a line, the
   // comparison gives the value: createdb stores true and nocreatedb false. Repeated options are
   // not refused, so the last one wins: login followed by nologin leaves login false.
   RoleInfo& info = changes.info;
   if (word == "login" || word == "nologin") return setFlag(info.login, changes.login, word == "login");
   if (word == "createdb" || word == "nocreatedb") return setFlag(info.createdb, changes.createDb, word == "createdb");
   // createuser is an older spelling of superuser, not of createrole, so it sets the superuser
   // attribute.
   if (word == "superuser" || word == "nosuperuser" || word == "createuser" || word == "nocreateuser")
      return setFlag(info.superuser, changes.superuser, word == "superuser" || word == "createuser");
   if (word == "createrole" || word == "nocreaterole") return setFlag(info.createrole, changes.createRole, word == "createrole");
   // Only the negative form is read here, as INHERIT comes as an element variant of its own.
   if (word == "noinherit") return setFlag(info.inherit, changes.inherit, false);
   if (word == "replication" || word == "noreplication")
      ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "replication not implemented yet"));
   if (word == "bypassrls" || word == "nobypassrls")
      ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "row-level security not implemented yet"));
   fail(makeSqlstate("42601"), LocalizedString(modulePath, "unrecognized role option '{0}'", word));
}

// One option element of CREATE (creating) or ALTER ROLE; false for a member list, which the
// caller reads.
bool readRoleOption(const Node& element, RoleChanges& changes, bool creating) {
   switch (element.variant()) {
      case astql::RoleElement::Password: readPassword(element, changes, creating); return true;
      case astql::RoleElement::EncryptedPassword:
      // Both variants store the password like a plain PASSWORD and also record the choice of
      // encryption. A plain PASSWORD leaves encryptedPassword unasked, so on ALTER the role keeps
      // its present setting.
      case astql::RoleElement::UnencryptedPassword: {
         readPassword(element, changes, creating);
         bool encrypted = element.variant() == astql::RoleElement::EncryptedPassword;
         setFlag(changes.info.encrypted, changes.encryptedPassword, encrypted);
         return true;
      }
      case astql::RoleElement::Inherit: setFlag(changes.info.inherit, changes.inherit, true); return true;
      case astql::RoleElement::ConnectionLimit:
         // There is no break after this call: it has to throw, or control would run on into
         // ValidUntil.
         ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "connection limit not implemented yet"));
      case astql::RoleElement::ValidUntil: {
         SqlValue text = SqlValue::fromString(ASTHelper::getLiteralText(element.child(astql::RoleElement::arg)), false,
            Type(TypeTag::Varchar, false));
         // A point in time, as PostgreSQL keeps it: a time without a zone is one of the session's time zone.
         const Type pointInTime(TypeTag::TimestampTZ, false);
         // The text is cast when the statement is compiled, so the record carries the resulting
         // integer and replaying it does not depend on a session's time zone.
         changes.info.validUntil = text.castTo(pointInTime, ErrorHandling::Trap).getIntegerValue(pointInTime);
         changes.changeValidUntil = true;
         return true;
      }
      case astql::RoleElement::Generic:
         readGenericOption(ASTHelper::getLiteralText(element.child(astql::RoleElement::arg)), changes);
         return true;
      default: return false;
   }
}

void appendNames(const Node* list, std::vector<std::string>& names) {
   ASTHelper::ListIterator iterator;
   // The names stay plain text and are not looked up here. The list is appended to, so a clause
   // given twice adds up.
   for (ASTHelper::listBegin(iterator, list); iterator.entry; ASTHelper::listNext(iterator))
      names.push_back(ASTHelper::getLiteralText(ASTHelper::listValue(iterator)));
}

}

std::unique_ptr<Statement> Compiler::compileCreateRole(const Node& createRole) {
   authorizationSupport.ensureEnabled(LocalizedString());
   Transaction& database = getTransaction();
   QualifiedName name = ASTHelper::getQualifiedName(createRole.child(astql::CreateRole::role), ASTHelper::NameKind::Role);
   // The name may carry a database, which decides the catalog the role is created in.
   Schema& catalog = resolveDatabaseForName(name);
   if (name.name == "public") fail(makeSqlstate("42939"), LocalizedString(modulePath, "role name {0} is reserved", name.toString()));
   auto made = std::make_unique<CreateRole>();
   made->database = {&catalog, 0};
   // The id is the current role's id within the target catalog, since ids are kept per catalog.
   made->currentUser = static_cast<uint32_t>(database.getSession().getCurrentRoleId(catalog));
   made->name = name.name;
   RoleChanges changes;
   // CREATE USER starts with login allowed and the other variants without it. This must precede
   // the option loop, so that an explicit option wins: CREATE USER u NOLOGIN ends with login
   // false.
   changes.info.login = createRole.variant() == astql::CreateRole::User;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, createRole.child(astql::CreateRole::options)); iterator.entry; ASTHelper::listNext(iterator)) {
      const Node* element = ASTHelper::listValue(iterator);
      if (!element || !element->is(astql::RoleElement::kind)) ASTHelper::throwInvalidAST();
      // True means the option is already stored in changes. The rest are member lists, which
      // belong to the record and not to the role's attributes.
      if (readRoleOption(*element, changes, true)) continue;
      const Node* list = element->child(astql::RoleElement::arg);
      switch (element->variant()) {
         case astql::RoleElement::Members: appendNames(list, made->members); break;
         case astql::RoleElement::AdminMembers: appendNames(list, made->adminMembers); break;
         case astql::RoleElement::AddRoleTo: appendNames(list, made->addRoleTo); break;
         default: break;
      }
   }
   // The lists hold names, not ids. They reach Schema::addRole in that form when the record is
   // applied.
   sortNames(made->members);
   sortNames(made->adminMembers);
   sortNames(made->addRoleTo);
   made->info = std::move(changes.info);
   return made;
}

std::unique_ptr<Statement> Compiler::compileAlterRole(const Node& alterRole) {
   authorizationSupport.ensureEnabled(LocalizedString());
   // Only the variant that changes attributes is compiled. The refusal comes before the role is
   // looked up, so the user learns of the unsupported form even if the role does not exist.
   if (alterRole.variant() != astql::AlterRole::Normal)
      ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "per-user settings not implemented yet"));
   Transaction& database = getTransaction();
   QualifiedName name = ASTHelper::getQualifiedName(alterRole.child(astql::AlterRole::role), ASTHelper::NameKind::Role);
   RoleReference role = resolveRole(getSearchPath(), name);
   if (!role.catalog) fail(makeSqlstate("42704"), LocalizedString(modulePath, "role '{0}' does not exist", name.name));
   // The role has to be resolved first, as the refusal is decided on the reference rather than on
   // the spelling of the name.
   refusePublicRole(role, "ALTER ROLE");
   Schema& catalog = *schemaOf(role.catalog);
   RoleChanges changes;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, alterRole.child(astql::AlterRole::args)); iterator.entry; ASTHelper::listNext(iterator)) {
      const Node* element = ASTHelper::listValue(iterator);
      if (!element || !element->is(astql::RoleElement::kind)) ASTHelper::throwInvalidAST();
      readRoleOption(*element, changes, false);
   }
   auto made = std::make_unique<AlterRole>();
   made->visibility = database.getVisibilityBySchema(catalog);
   made->currentUser = static_cast<uint32_t>(database.getSession().getCurrentRoleId(catalog));
   made->role = role;
   // The flags travel with their values. A validUntil copied without changeValidUntil is just the
   // default of a fresh RoleInfo, and AlterRole ignores it.
   made->changePassword = changes.changePassword;
   made->password = std::move(changes.info.password);
   made->hasPassword = changes.info.hasPassword;
   made->changeValidUntil = changes.changeValidUntil;
   made->validUntil = changes.info.validUntil;
   made->superuser = changes.superuser;
   made->createRole = changes.createRole;
   made->createDb = changes.createDb;
   made->login = changes.login;
   made->encryptedPassword = changes.encryptedPassword;
   made->inherit = changes.inherit;
   return made;
}

std::unique_ptr<Statement> Compiler::compileDropRole(const Node& dropRole) {
   authorizationSupport.ensureEnabled(LocalizedString());
   Transaction& database = getTransaction();
   auto made = std::make_unique<DropRole>();
   made->ifExists = dropRole.variant() == astql::DropRole::IfExists;
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, dropRole.child(astql::DropRole::roles)); iterator.entry; ASTHelper::listNext(iterator)) {
      QualifiedName name = ASTHelper::getQualifiedName(ASTHelper::listValue(iterator), ASTHelper::NameKind::Role);
      RoleReference role = resolveRole(getSearchPath(), name);
      if (!role.catalog) {
         // With IF EXISTS a missing role leaves a note and the loop goes on. DROP ROLE IF EXISTS
         // a, b, where only b exists, gives one note and a record with b alone.
         if (made->ifExists) {
            DdlStatement::noteSkipped(database, made->skippedNotes, makeSqlstate("00000"),
               LocalizedString(modulePath, "role \"{0}\" does not exist, skipping", name.name));
            continue;
         }
         fail(makeSqlstate("42601"), LocalizedString(modulePath, "unknown role {0}", name.name));
      }
      refusePublicRole(role, "DROP ROLE");
      // One record changes one catalog, and the first role found sets it. Skipped names do not
      // count, as they have no catalog.
      if (!made->roles.empty() && made->roles.front().catalog != role.catalog)
         ASTHelper::throwFeatureNotSupported(LocalizedString(modulePath, "DROP statements across multiple databases are not supported."));
      made->roles.push_back(role);
   }
   // Stays in place only when every role was skipped. The id is not used then, because
   // DropRole::apply returns at once for an empty list.
   made->currentUser = static_cast<uint32_t>(-1);
   if (!made->roles.empty()) {
      Schema& catalog = *schemaOf(made->roles.front().catalog);
      made->visibility = database.getVisibilityBySchema(catalog);
      made->currentUser = static_cast<uint32_t>(database.getSession().getCurrentRoleId(catalog));
   }
   // Sorting after front() was used is harmless to the choice of catalog, since all references
   // share the same one.
   sortRoleReferences(made->roles);
   return made;
}

std::unique_ptr<Statement> Compiler::compileGrantRevokeRole(const Node& grantRevoke) {
   authorizationSupport.ensureEnabled(LocalizedString());
   Transaction& database = getTransaction();
   auto made = std::make_unique<GrantRevokeRole>();
   uint32_t variant = grantRevoke.variant();
   // Every variant other than Grant is a revoke, including the one that takes back only the admin
   // option.
   made->revoke = variant != astql::GrantRevokeRole::Grant;
   // For a GRANT the behavior child stands for the admin option. For a revoke admin is true only
   // for RevokeAdmin, and then GrantRevokeRole::apply leaves the membership itself in place.
   made->admin = variant == astql::GrantRevokeRole::RevokeAdmin ||
      (variant == astql::GrantRevokeRole::Grant && grantRevoke.child(astql::GrantRevokeRole::behavior));
   // The first role resolved fixes the database, and every later one must match it. A named
   // grantor is resolved first and so decides, otherwise the first granted role does.
   const DatabaseCatalog* statementCatalog = nullptr;
   std::optional<uint32_t> grantor;
   if (const Node* grantorNode = grantRevoke.child(astql::GrantRevokeRole::grantor)) {
      QualifiedName name = ASTHelper::getQualifiedName(grantorNode, ASTHelper::NameKind::Role);
      RoleReference role = resolveRole(getSearchPath(), name);
      if (!role.catalog) fail(makeSqlstate("42704"), LocalizedString(modulePath, "role '{0}' does not exist", name.toString()));
      statementCatalog = role.catalog;
      grantor = role.id;
   }
   ASTHelper::ListIterator iterator;
   for (ASTHelper::listBegin(iterator, grantRevoke.child(astql::GrantRevokeRole::roles)); iterator.entry; ASTHelper::listNext(iterator)) {
      const Node* element = ASTHelper::listValue(iterator);
      if (!element || !element->is(astql::GrantAccessPrivilege::kind)) ASTHelper::throwInvalidAST();
      if (element->child(astql::GrantAccessPrivilege::columns))
         fail(makeSqlstate("42601"), LocalizedString(modulePath, "a column list is not allowed in a role grant"));
      QualifiedName name;
      // GRANT of a role shares its syntax with GRANT of privileges, so a role whose name is a
      // privilege keyword arrives as that privilege's variant. Its name is put back as text: a
      // role called select is looked up as "select".
      switch (element->variant()) {
         case astql::GrantAccessPrivilege::All: name.name = "all"; break;
         case astql::GrantAccessPrivilege::Select: name.name = "select"; break;
         case astql::GrantAccessPrivilege::References: name.name = "references"; break;
         case astql::GrantAccessPrivilege::Create: name.name = "create"; break;
         default: name = ASTHelper::getQualifiedName(element->child(astql::GrantAccessPrivilege::name), ASTHelper::NameKind::Role);
      }
      RoleReference role = resolveRole(getSearchPath(), name);
      if (!role.catalog) fail(makeSqlstate("42704"), LocalizedString(modulePath, "role '{0}' does not exist", name.name));
      if (!statementCatalog) statementCatalog = role.catalog;
      if (role.catalog != statementCatalog) throwGrantAcrossDatabases();
      made->targets.push_back(role);
   }
   // With neither a grantor nor a granted role there is no catalog to work in, and schemaOf below
   // needs one.
   if (!statementCatalog) ASTHelper::throwInvalidAST();
   Schema& catalog = *schemaOf(statementCatalog);
   made->visibility = database.getVisibilityBySchema(catalog);
   for (ASTHelper::listBegin(iterator, grantRevoke.child(astql::GrantRevokeRole::grantees)); iterator.entry; ASTHelper::listNext(iterator)) {
      QualifiedName name = ASTHelper::getQualifiedName(ASTHelper::listValue(iterator), ASTHelper::NameKind::Role);
      RoleReference role = resolveRole(getSearchPath(), name);
      if (!role.catalog) fail(makeSqlstate("42704"), LocalizedString(modulePath, "role '{0}' does not exist", name.toString()));
      // Memberships are stored as role ids without a database, so a grantee from elsewhere could
      // not be represented.
      if (role.catalog != statementCatalog) throwGrantAcrossDatabases();
      made->roles.push_back(role);
   }
   made->currentUser = static_cast<uint32_t>(database.getSession().getCurrentRoleId(catalog));
   // Without an explicit grantor the current role is recorded as such. This needs currentUser to
   // be set first.
   made->grantor = grantor.value_or(made->currentUser);
   sortRoleReferences(made->targets);
   sortRoleReferences(made->roles);
   return made;
}

}
