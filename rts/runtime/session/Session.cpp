// The session: construction, requests and log scope, configuration parameters, the session database, attachments, roles, cursors and prepared statements.
#include "rts/runtime/session/Session.hpp"

#include "infra/osdep/Thread.hpp"
#include "infra/parallel/Transaction.hpp"
#include "infra/util/ExperimentalFeature.hpp"
#include "infra/util/GlobalSettings.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Logger.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/SharedMutex.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/Sqlstate.hpp"
#include "infra/util/StringHelpers.hpp"
#include "rts/cluster/DatabaseId.hpp"
#include "rts/runtime/session/DatabaseLatch.hpp"
#include "rts/runtime/locale/Locale.hpp"
#include "rts/runtime/session/PostgresParameter.hpp"
#include "rts/runtime/session/RoleCatalog.hpp"
#include "rts/runtime/session/SessionFeatures.hpp"
#include "rts/runtime/session/SessionSettings.hpp"

#include <algorithm>
#include <optional>
#include <shared_mutex>
#include <utility>

namespace norda {

namespace {

// Keeps the state of one client session and answers for the calling thread through the transaction
// that thread runs. Identity lives on two levels: the user names in the session, and per attached
// database the matching role ids with a sorted cache of memberships, which role switches empty and
// the next privilege check refills. Attaching looks up the authenticated user's role, so the user
// must be set first. Cursors sit in reusable slots and are named by slot and cookie, prepared
// statements list the cursors opened over them, and while a portal runs, dropped cursors and
// statements are parked instead of destroyed.
constexpr const char* modulePath = "norda/rts/runtime/Session";

// Another type than the setting's own is a fault of the session's bookkeeping.
template <class T>
T lookup(const Session* session, const Setting<T>& setting) {
   // Without a session the global value counts; with one, the session's override comes first. The
   // any_cast throws std::bad_any_cast when the stored type is not exactly T.
   if (!session) return setting.get();
   return std::any_cast<T>(session->getSettingValue(setting));
}

// The session database's catalog answers as if the session were all-powerful there.
const DatabaseAttachment::RoleSet& allRoles() {
   // The set holds just -1, the id getCurrentRoleId also reports for that catalog, so hasRole
   // finds it there.
   static const DatabaseAttachment::RoleSet roles{-1};
   return roles;
}

// Stands for a catalog that is not attached: hasRole is then false for every id. It is static
// because getRoleMemberships returns a reference.
const DatabaseAttachment::RoleSet& noRoles() {
   static const DatabaseAttachment::RoleSet roles;
   return roles;
}

// Takes the application name's spin flag for its scope.
class SpinGuard {
   public:
   // exchange returns the old value, so the loop ends for the one thread that saw 0 and set 1.
   // Acquire pairs with the release in the destructor, which makes the last holder's write of the
   // name visible here.
   explicit SpinGuard(std::atomic<uint32_t>& flag) : flag(flag) {
      for (unsigned attempt = 0; flag.exchange(1, std::memory_order_acquire) != 0; ++attempt) Thread::yield(attempt);
   }
   ~SpinGuard() { flag.exchange(0, std::memory_order_release); }
   // A copy would release the flag a second time, possibly while another thread holds it.
   SpinGuard(const SpinGuard&) = delete;
   SpinGuard& operator=(const SpinGuard&) = delete;

   private:
   std::atomic<uint32_t>& flag;
};

}

// Read when a session is constructed: only if it is on then does the constructor open a log scope.
ExperimentalFeature introspectionFunctions("norda_introspection_functions",
   "Enable introspection functions (e.g. norda_log) table function",
   LocalizedString(modulePath, "Norda introspection functions (e.g. norda_log) are disabled"), "introspection of the server's own log", 0);
// Demanded by setRole and setSessionAuthorization before anything else; the two resets do not ask
// for it.
ExperimentalFeature authorizationSupport("authorization_support",
   "Allows to CREATE and ALTER ROLES, as well as granting and revoking rights.",
   LocalizedString(modulePath, "Authorization support is disabled."), "role management is incomplete", 0);

// An empty text is valid and leaves every field at its default. Otherwise a missing "site" or
// "user" leaves just that field alone, and the text is kept as received for the log context.
ClientContext::ClientContext(const std::string& text) {
   if (text.empty()) return;
   auto root = JSONReader::parse(text);
   if (const JSONNode* site = root->tryFindChild("site")) extSite = site->readString();
   if (const JSONNode* user = root->tryFindChild("user")) extUser = user->readString();
   jsonContext = text;
}

// ----- attachments -----

DatabaseAttachment::DatabaseAttachment(std::string alias, Database& database, const RoleCatalog& catalog)
   : alias(std::move(alias)), database(&database), catalog(&catalog) {}

// database and catalog are read from the reference before it is moved away. Members are
// initialised in the order the class declares them, so reference has to stay declared after those
// two.
DatabaseAttachment::DatabaseAttachment(std::string alias, std::unique_ptr<DatabaseReference> reference)
   : alias(std::move(alias)), database(reference->getDatabase()), catalog(reference->getCatalog()),
     reference(std::move(reference)) {}

// The attachment's own reference counts as one, so a count of 2 means somebody else holds the
// database too. An attachment made without a reference passes.
void DatabaseAttachment::checkSingleConnection() const {
   if (reference && reference->getReferenceCount() >= 2)
      throw RuntimeException(makeSqlstate("55006"), LocalizedString(modulePath,
         "There is already another connection open to this file. This version of Norda allows only a single connection "
         "per database."));
}

// -1 covers both an unknown name and an attachment without a catalog, so callers test one value.
int32_t DatabaseAttachment::findRoleId(std::string_view name) const {
   return catalog ? catalog->findRoleId(name) : -1;
}

// Returns the cached set, collecting it anew when it is empty or when the transaction no longer
// finds one of its roles. Empty can mean "not collected yet" because collectRoleMemberships puts
// at least role 0 into every result.
const DatabaseAttachment::RoleSet& DatabaseAttachment::updateRoleMemberships(const TransactionBase& transaction) {
   bool stale = std::any_of(roleMemberships.begin(), roleMemberships.end(),
      [&](int32_t roleId) { return !catalog || !catalog->findRole(roleId, &transaction); });
   if (stale) roleMemberships.clear();
   if (roleMemberships.empty()) roleMemberships = collectRoleMemberships(catalog, currentRoleId, transaction);
   return roleMemberships;
}

// Walks the membership graph from roleId with a work list. If role 5 inherits and is a member of 7
// and 3, and these have no memberships, the result is {0, 3, 5, 7}; if role 5 does not inherit, it
// is {0, 5}. Without a catalog it is role 0 and roleId.
DatabaseAttachment::RoleSet DatabaseAttachment::collectRoleMemberships(const RoleCatalog* catalog, int32_t roleId, const TransactionBase& transaction) {
   RoleSet memberships;
   auto insert = [&](int32_t member) {
      // Inserting at the lower bound keeps the set sorted and free of duplicates; the binary
      // search in hasRole depends on that order.
      auto place = std::lower_bound(memberships.begin(), memberships.end(), member);
      if (place == memberships.end() || *place != member) memberships.insert(place, member);
   };
   insert(0);
   std::vector<int32_t> work{roleId};
   // A role's memberships are followed once, so that cycles end.
   std::vector<int32_t> expanded;
   while (!work.empty()) {
      int32_t member = work.back();
      work.pop_back();
      insert(member);
      if (std::find(expanded.begin(), expanded.end(), member) != expanded.end()) continue;
      expanded.push_back(member);
      const RoleEntry* role = catalog ? catalog->findRole(member, &transaction) : nullptr;
      // A role without the inherit flag is itself in the set, but the roles it is a member of are
      // not reached through it.
      if (role && role->inherit) work.insert(work.end(), role->memberOf.begin(), role->memberOf.end());
   }
   return memberships;
}

// ----- construction -----

Session::Session(GlobalInfrastructure& globals, SessionId sessionId)
   : globals(globals), sessionId(sessionId), lcTime(&Locale::getDefaultLocale()), dateStyle(norda::dateStyle.get()),
     dateStyleLenient(norda::dateStyleLenient.get()),
     twoDigitYearThreshold(static_cast<uint8_t>(norda::twoDigitYearThreshold.get())),
     useSpoolingOperators(spoolingOperatorsByDefault()),
     extraFloatDigits(norda::extraFloatDigits.get()),
     defaultResultFormatCode(static_cast<uint16_t>(norda::defaultResultFormatCode.get())),
     passwordEncryption(norda::passwordEncryption.get()), startPasswordEncryption(passwordEncryption),
     logContext(sessionId.value, logging::LogContext::none, clientContext.jsonContext) {
   resetParameter("schema_search_path");
   resetParameter("search_path");
   // The setting is looked at once here, so turning it on later opens no scope for a session that
   // already exists.
   if (introspectionFunctions.get()) beginLogScope();
}

// Builds a session that acts as the owner of the given database, taken to be role 1. The entry is
// read with a null transaction, thus without a visibility check, as the session has none yet.
Session::Session(GlobalInfrastructure& globals, Database& database, const RoleCatalog& catalog)
   : Session(globals, SessionId{globals.nextSessionId()}) {
   const RoleEntry* owner = catalog.findRole(1, nullptr);
   if (!owner)
      throw RuntimeException(makeSqlstate("XX000"), LocalizedString(modulePath, "the database has no role 1"));
   // Must come before attachDatabase, which looks this user's name up in the catalog and denies
   // access when it is not there.
   setAuthenticatedUser({owner->name, owner->oid, owner->superuser});
   attachDatabase(DatabaseAttachment("postgres", database, catalog));
}

Session::~Session() = default;

// A thread reaches its session only through its current transaction; outside one the result is
// null.
Session* Session::tryGetCurrent() {
   TransactionBase* transaction = TransactionBase::getCurrentTransaction();
   return transaction ? transaction->tryGetSession() : nullptr;
}

// For code that cannot go on without a session: the null of tryGetCurrent becomes error 25P01.
Session& Session::getCurrent() {
   Session* session = tryGetCurrent();
   if (!session)
      throw RuntimeException(makeSqlstate("25P01"), LocalizedString(modulePath, "There is no active session."));
   return *session;
}

const logging::LogContext& getCurrentLogContext() {
   // Static, so that the reference returned to a thread without a session stays valid.
   static const logging::LogContext outside;
   Session* session = Session::tryGetCurrent();
   return session ? session->getLogContext() : outside;
}

void defaultDateStyleText(std::string& text) {
   // In this free function the name means the global setting, so a session's own date style has no
   // influence.
   text = dateStyle.toString();
}

// ----- requests and logging -----

void Session::beginRequest() {
   ++requestId;
   // The log context carries its own copy of the number, which has to follow each increment.
   logContext.requestId = static_cast<uint64_t>(requestId);
}

// Starts a new scope at the current log position and replaces an earlier one. The scope is filled
// completely before it is installed.
void Session::beginLogScope() {
   auto scope = std::make_unique<SessionLogScope>();
   scope->position = logging::getLogPosition();
   scope->startRequestId = requestId;
   // The request that opens the scope is remembered so that recordRequestInLogScope can leave it
   // out.
   scope->firstRequests.fill(-1);
   // -1 marks a slot that no request has filled.
   scope->lastRequests.fill(-1);
   logScope = std::move(scope);
}

void Session::recordRequestInLogScope() {
   if (!logScope || requestId == logScope->startRequestId) return;
   // firstRequests keeps the earliest requests and then stays as it is, while lastRequests is a
   // ring of the latest. With a width of 4, the fifth request (count 4) is not put into
   // firstRequests and overwrites slot 0 of lastRequests.
   if (logScope->count < SessionLogScope::width) logScope->firstRequests[logScope->count] = requestId;
   logScope->lastRequests[logScope->count % SessionLogScope::width] = requestId;
   ++logScope->count;
}

// ----- settings -----

std::any Session::getSettingValue(const SettingBase& setting) const {
   // Overrides are keyed by the address of the setting object, not by its name. Without an entry
   // the global value shows through.
   auto found = globalSettingOverrides.find(&setting);
   return found != globalSettingOverrides.end() ? found->second : setting.getAnyValue();
}

void Session::setClientContext(ClientContext context) {
   clientContext = std::move(context);
   // context has been moved from by now, so the text is taken from the member.
   logContext.text = clientContext.jsonContext;
}

bool Session::getBoolSetting(const Session* session, const Setting<bool>& setting) {
   return lookup(session, setting);
}

std::chrono::milliseconds Session::getDurationSetting(const Session* session,
   const Setting<std::chrono::milliseconds>& setting) {
   return lookup(session, setting);
}

std::string Session::getApplicationName() const {
   // The returned copy is made before the guard is destroyed, so a concurrent setApplicationName
   // cannot change the string while it is being copied.
   SpinGuard guard(applicationNameLock);
   return applicationName;
}

std::string Session::setApplicationName(const std::string& name) {
   SpinGuard guard(applicationNameLock);
   applicationName = name;
   return applicationName;
}

void Session::setStartupApplicationName(const std::string& name) {
   // Goes through setParameter like any other change of the parameter; if that throws, the
   // remembered start-up name stays as it was.
   setParameter("application_name", {name});
   startupApplicationName = name;
}

// ----- start-up values -----

void Session::setWorkspace(ClusterLockRegistry& registry, const std::string& key) {
   // The request is made before the assignment, so a request that throws leaves the workspace held
   // so far in place.
   workspace = registry.request(key, ClusterLockDirectory::AccessMode::Exclusive);
}

// ----- session database -----

Database& Session::getSessionDatabase() {
   // Created on first use, so a session that never needs the database does not pay for it; later
   // calls return the same one.
   if (!sessionDatabase.database) sessionDatabase = globals.createSessionDatabase(sessionId);
   return *sessionDatabase.database;
}

const RoleCatalog& Session::getSessionSchema() {
   // Creates the database if need be, since the catalog pointer is set together with it. Functions
   // that merely compare a catalog with the session's do not trigger this.
   getSessionDatabase();
   return *sessionDatabase.catalog;
}

// ----- attached databases -----

DatabaseAttachment& Session::attachDatabase(DatabaseAttachment attachment) {
   // Alias and database must both be new to the session, and an alias clash is reported first.
   // Every check comes before the push_back, so a refused attachment leaves the list unchanged.
   for (const DatabaseAttachment& attached : attachedDatabases)
      if (attached.alias == attachment.alias)
         throw RuntimeException(makeSqlstate("42710"),
            LocalizedString(modulePath, "database alias name '{0}' already in use", attachment.alias));
   for (const DatabaseAttachment& attached : attachedDatabases)
      if (attached.database == attachment.database)
         throw RuntimeException(makeSqlstate("42710"),
            LocalizedString(modulePath, "database already in use under alias name '{0}'", attached.alias));
   int32_t roleId = -1;
   {
      // Catalog changes take the latch exclusively, so the name index holds still meanwhile.
      std::optional<std::shared_lock<shared_timed_mutex>> latch;
      // An attachment without a database has no latch to take, hence the optional.
      if (attachment.database) latch.emplace(getDatabaseLatch(*attachment.database));
      roleId = attachment.findRoleId(authenticatedUser.name);
   }
   if (roleId == -1) throw RuntimeException(makeSqlstate("42501"), LocalizedString(modulePath, "access denied"));
   if (quelvarAPI) attachment.checkSingleConnection();
   // All three levels start as the authenticated user's role; setRole and setSessionAuthorization
   // move the upper ones, and the resets copy back from the lower ones.
   attachment.currentRoleId = attachment.sessionUserRoleId = attachment.authenticatedUserRoleId = roleId;
   attachment.roleMemberships.clear();
   attachedDatabases.push_back(std::move(attachment));
   return attachedDatabases.back();
}

// attachment must be an element of the session's own list, as it is found by address. It is moved
// out before the erase destroys its place, and the caller's reference must not be used for it
// afterwards.
DatabaseAttachment Session::detachDatabase(DatabaseAttachment& attachment) {
   auto place = std::find_if(attachedDatabases.begin(), attachedDatabases.end(),
      [&](const DatabaseAttachment& attached) { return &attached == &attachment; });
   DatabaseAttachment detached = std::move(*place);
   attachedDatabases.erase(place);
   return detached;
}

// Compares exactly and also finds attachments marked unloaded, unlike findAttachment.
DatabaseAttachment* Session::findAttachmentByAlias(std::string_view alias) {
   for (DatabaseAttachment& attached : attachedDatabases)
      if (attached.alias == alias) return &attached;
   return nullptr;
}

DatabaseAttachment* Session::findAttachmentByDatabaseId(const DatabaseId& id) {
   // An attachment made without a reference has no database id to compare and is passed over.
   for (DatabaseAttachment& attached : attachedDatabases)
      if (attached.reference && attached.reference->getDatabaseId() == id) return &attached;
   return nullptr;
}

Database* Session::findDatabase(const RoleCatalog& catalog) {
   // The session database is not in the attachment list and is tested separately; it is not
   // created for this.
   if (sessionDatabase.database && sessionDatabase.catalog == &catalog) return sessionDatabase.database.get();
   DatabaseAttachment* attached = findAttachment(catalog);
   return attached ? attached->database : nullptr;
}

std::string Session::makeUniqueAlias(const std::string& base) const {
   auto used = [this](const std::string& alias) {
      return std::any_of(attachedDatabases.begin(), attachedDatabases.end(),
         [&](const DatabaseAttachment& attached) { return attached.alias == alias; });
   };
   std::string candidate = base;
   // The first number is 0: with "db" and "db0" taken, base "db" gives "db1".
   for (uint64_t counter = 0; used(candidate); ++counter) candidate = base + std::to_string(counter);
   return candidate;
}

DatabaseAttachment* Session::findAttachment(const RoleCatalog& catalog) {
   for (DatabaseAttachment& attached : attachedDatabases)
      if (!attached.unloaded && attached.catalog == &catalog) return &attached;
   return nullptr;
}

// ----- roles and session authorization -----

void Session::setAuthenticatedUser(AuthenticatedUser user) {
   // Sets all three names but no role ids: attachments already made keep theirs, so call this
   // before attaching.
   authenticatedUser = std::move(user);
   sessionUser = authenticatedUser.name;
   currentUser = sessionUser;
}

void Session::checkSetSessionAuthorization(const std::string& name) const {
   // What counts is the user who logged in, not the current role, so a user can return to their
   // own name after any switch.
   if (name == authenticatedUser.name || authenticatedUser.superuser) return;
   throw RuntimeException(makeSqlstate("22023"),
      LocalizedString(modulePath, "permission denied to set session authorization"));
}

void Session::checkSetRole(const std::string& name) const {
   if (authenticatedUser.superuser) return;
   throw RuntimeException(makeSqlstate("22023"), LocalizedString(modulePath, "permission denied to set role '{0}'", name));
}

// Ids come in the order of the attachments, which the callers rely on when they hand them out. One
// database without the role fails the whole lookup; with no attachments the list is empty and the
// name goes unchecked.
std::vector<int32_t> Session::lookUpRoleInAttachments(const std::string& name) const {
   std::vector<int32_t> roleIds;
   for (const DatabaseAttachment& attached : attachedDatabases) {
      int32_t roleId = attached.findRoleId(name);
      if (roleId == -1)
         throw RuntimeException(makeSqlstate("22023"), LocalizedString(modulePath, "role '{0}' does not exist", name));
      roleIds.push_back(roleId);
   }
   return roleIds;
}

void Session::setRole(const std::string& name) {
   authorizationSupport.ensureEnabled(LocalizedString());
   checkSetRole(name);
   // Everything that can refuse the switch runs before the first assignment, so that a failure
   // cannot leave some databases under the new role and others under the old. sessionUser is left
   // alone for resetRole to return to.
   std::vector<int32_t> roleIds = lookUpRoleInAttachments(name);
   currentUser = name;
   auto roleId = roleIds.begin();
   for (DatabaseAttachment& attached : attachedDatabases) {
      attached.currentRoleId = *roleId++;
      // The cached set belongs to the previous role; emptying it makes the next
      // updateRoleMemberships collect for the new one.
      attached.roleMemberships.clear();
   }
}

// Works like setRole one level deeper: session user and current user both change, which ends an
// earlier SET ROLE. The authenticated ids stay for resetSessionAuthorization.
void Session::setSessionAuthorization(const std::string& name) {
   authorizationSupport.ensureEnabled(LocalizedString());
   checkSetSessionAuthorization(name);
   std::vector<int32_t> roleIds = lookUpRoleInAttachments(name);
   sessionUser = name;
   currentUser = sessionUser;
   auto roleId = roleIds.begin();
   for (DatabaseAttachment& attached : attachedDatabases) {
      attached.sessionUserRoleId = attached.currentRoleId = *roleId++;
      attached.roleMemberships.clear();
   }
}

// Uses the ids kept in each attachment, so no name is looked up.
void Session::resetRole() {
   currentUser = sessionUser;
   for (DatabaseAttachment& attached : attachedDatabases) {
      attached.currentRoleId = attached.sessionUserRoleId;
      attached.roleMemberships.clear();
   }
}

void Session::resetSessionAuthorization() {
   sessionUser = authenticatedUser.name;
   currentUser = sessionUser;
   for (DatabaseAttachment& attached : attachedDatabases) {
      attached.sessionUserRoleId = attached.currentRoleId = attached.authenticatedUserRoleId;
      attached.roleMemberships.clear();
   }
}

// Null for the session database as well as for an unattached catalog; callers that treat the two
// differently test for the session database first.
DatabaseAttachment* Session::findCatalogAttachment(const RoleCatalog& catalog) {
   if (sessionDatabase.catalog == &catalog) return nullptr;
   return findAttachment(catalog);
}

bool Session::isSuperuser(const RoleCatalog& catalog) {
   if (sessionDatabase.catalog == &catalog) return true;
   DatabaseAttachment* attached = findCatalogAttachment(catalog);
   if (!attached) return false;
   // The flag is read from the current role, so a superuser who has switched to an ordinary role
   // gets false here.
   const RoleEntry* role = catalog.findRole(attached->currentRoleId, nullptr);
   return role && role->superuser;
}

bool Session::actsAsSuperuser() {
   // The first attachment speaks for the session; without one, or if it has no catalog, the flag
   // from authentication decides.
   if (!attachedDatabases.empty() && attachedDatabases.front().catalog) return isSuperuser(*attachedDatabases.front().catalog);
   return authenticatedUser.superuser;
}

// -1 means the session database or a catalog that is not attached.
int32_t Session::getCurrentRoleId(const RoleCatalog& catalog) {
   DatabaseAttachment* attached = findCatalogAttachment(catalog);
   return attached ? attached->currentRoleId : -1;
}

const DatabaseAttachment::RoleSet& Session::getRoleMemberships(const TransactionBase& transaction,
   const RoleCatalog& catalog) {
   if (sessionDatabase.catalog == &catalog) return allRoles();
   DatabaseAttachment* attached = findCatalogAttachment(catalog);
   // The reference may lead to the attachment's cache, which a role switch empties and a later
   // check may rebuild, so it should not be kept.
   return attached ? attached->updateRoleMemberships(transaction) : noRoles();
}

bool Session::hasRole(const RoleCatalog& catalog, int32_t roleId, const TransactionBase& transaction) {
   const auto& roles = getRoleMemberships(transaction, catalog);
   return std::binary_search(roles.begin(), roles.end(), roleId);
}

// ----- cursors and prepared statements -----

Cursor& Session::openCursor(std::string name, PreparedStatement* statement, std::vector<uint16_t> resultFormatCodes,
   bool hasRowDescription, bool closedAtTransactionEnd) {
   // Slots of closed cursors are used again: with slots 0 and 2 occupied, the new cursor gets id
   // 1. The fresh cookie keeps an old handle to slot 1 from reaching it.
   auto free = std::find(cursors.begin(), cursors.end(), nullptr);
   if (free == cursors.end()) free = cursors.insert(cursors.end(), nullptr);
   uint32_t id = static_cast<uint32_t>(free - cursors.begin());
   uint32_t cookie = nextCursorCookie++;
   auto cursor = std::make_unique<Cursor>();
   cursor->name = std::move(name);
   cursor->id = id;
   cursor->cookie = cookie;
   cursor->closedAtTransactionEnd = closedAtTransactionEnd;
   cursor->resultFormatCodes = std::move(resultFormatCodes);
   cursor->hasRowDescription = hasRowDescription;
   // Must follow the assignment of id and cookie, because the statement's list stores copies of
   // both.
   if (statement) cursor->attachToStatement(*statement);
   cursors[id] = std::move(cursor);
   return *cursors[id];
}

Cursor& Session::getCursor(uint32_t id, uint32_t cookie) {
   // A matching slot is not enough: the cookie tells whether it still holds the cursor the caller
   // means.
   if (id >= cursors.size() || !cursors[id] || cursors[id]->cookie != cookie) RuntimeException::throwInvalidCursor();
   return *cursors[id];
}

Cursor* Session::findCursorByName(std::string_view name) {
   for (auto& cursor : cursors)
      if (cursor && cursor->name == name) return cursor.get();
   return nullptr;
}

// With detach the cursor is also struck from its statement's list. Leaving it there would make a
// later deallocatePreparedStatement fail on the stale handle.
bool Session::closeCursor(uint32_t id, uint32_t cookie, bool detach) {
   Cursor& cursor = getCursor(id, cookie);
   if (detach && cursor.preparedStatement) {
      auto& attached = cursor.preparedStatement->attachedCursors;
      attached.erase(std::remove(attached.begin(), attached.end(), PreparedStatement::AttachedCursor{id, cookie}), attached.end());
   }
   dropCursor(cursors[id]);
   return true;
}

size_t Session::closeCursors(bool transactionEnd, bool rolledBack, bool keepPortals) {
   size_t closed = 0;
   for (auto& cursor : cursors) {
      if (!cursor || (keepPortals && !cursor->declaredQuery)) continue;
      // At a transaction's end a cursor stays if neither flag applies. A WITH HOLD cursor, with
      // closedAtRollback alone set, goes on a rollback; after a commit has cleared the flag, later
      // rollbacks spare it too.
      if (transactionEnd && !cursor->closedAtTransactionEnd && !(rolledBack && cursor->closedAtRollback)) {
         // A commit makes a WITH HOLD cursor outlive the transaction that declared it.
         cursor->closedAtRollback = false;
         continue;
      }
      // Closing empties the slot without removing it, so the loop's iterators stay valid.
      closeCursor(cursor->id, cursor->cookie, true);
      ++closed;
   }
   if (!transactionEnd) cursors.clear();
   return closed;
}

// Cookies are handed out in rising order, so comparing with openedFrom selects the cursors opened
// since that number was next. Portals have no declaredQuery and are left alone.
size_t Session::closeDeclaredCursors(uint32_t openedFrom) {
   size_t closed = 0;
   for (auto& cursor : cursors)
      if (cursor && cursor->declaredQuery && cursor->cookie >= openedFrom) {
         closeCursor(cursor->id, cursor->cookie, true);
         ++closed;
      }
   return closed;
}

size_t Session::getCursorCount() const {
   return static_cast<size_t>(std::count_if(cursors.begin(), cursors.end(), [](const auto& cursor) { return cursor != nullptr; }));
}

PreparedStatement& Session::addPreparedStatement(PreparedStatement statement) {
   // A named statement must be deallocated before its name is used again, while the unnamed one is
   // silently replaced, which also closes the cursors opened over it.
   if (preparedStatements.count(statement.name)) {
      if (!statement.name.empty())
         throw RuntimeException(makeSqlstate("42P05"), LocalizedString(modulePath,
            "prepared statement '{0}' statement already exists", statement.name));
      deallocatePreparedStatement(statement.name);
   }
   // Copied first, because the statement and its name are moved into the heap object before the
   // map entry is made.
   std::string name = statement.name;
   statement.checkedInputs = getCompilationInputsKey();
   auto stored = std::make_unique<PreparedStatement>(std::move(statement));
   return *preparedStatements.emplace(std::move(name), std::move(stored)).first->second;
}

PreparedStatement* Session::findPreparedStatement(std::string_view name) {
   // Casting const away is sound because this overload is called on a non-const session, which
   // owns the statement.
   return const_cast<PreparedStatement*>(std::as_const(*this).findPreparedStatement(name));
}

const PreparedStatement* Session::findPreparedStatement(std::string_view name) const {
   auto found = preparedStatements.find(std::string(name));
   return found == preparedStatements.end() ? nullptr : found->second.get();
}

// The name must be present: the entry is used without a test for absence, so callers look it up
// first.
void Session::deallocatePreparedStatement(const std::string& name) {
   auto found = preparedStatements.find(name);
   PreparedStatement& statement = *found->second;
   // Every handle is checked before any cursor goes, so that a stale one changes nothing.
   for (auto [id, cookie] : statement.attachedCursors) getCursor(id, cookie);
   // Calls dropCursor directly, since closeCursor with detach would erase from the very list this
   // loop walks.
   for (auto [id, cookie] : statement.attachedCursors) dropCursor(cursors[id]);
   // A running portal may still be using the statement, so ownership moves to the parking list;
   // the name is free at once either way.
   if (portalRuns) droppedStatements.push_back(std::move(found->second));
   preparedStatements.erase(found);
}

void Session::dropCursor(std::unique_ptr<Cursor>& slot) {
   // Parks the cursor while a portal runs. The move leaves the slot null, so the reset then
   // destroys nothing; with no portal running, the reset destroys the cursor.
   if (portalRuns) droppedCursors.push_back(std::move(slot));
   slot.reset();
}

Session::PortalRun::~PortalRun() {
   // Runs can nest: when an inner one ends the count goes from 2 to 1 and nothing is freed, as the
   // outer one may still use what was dropped.
   if (--session.portalRuns) return;
   // A cursor refers to its statement, so the cursors go first.
   session.droppedCursors.clear();
   session.droppedStatements.clear();
}

void Session::deallocateNamedPreparedStatements() {
   // Names are collected first because deallocation erases from the map, which would invalidate
   // the iterator of a loop over it. The unnamed statement is kept.
   std::vector<std::string> names;
   for (const auto& [name, statement] : preparedStatements)
      if (!name.empty()) names.push_back(name);
   for (const std::string& name : names) deallocatePreparedStatement(name);
}

}
