// The connection registry: slots and secrets, opening and closing connections, listeners, sweeps, mass drop and termination.
#include "tools/nordad/ServerInfo.hpp"

#include "cts/parser/SQLLexer.hpp"
#include "infra/net/Acceptor.hpp"
#include "infra/net/Communicator.hpp"
#include "infra/net/Whitelist.hpp"
#include "infra/util/DateTimeRuntime.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "rts/database/ServerInfrastructure.hpp"
#include "rts/runtime/session/IdentifierQuoting.hpp"
#include "tools/nordad/ClientConnection.hpp"
#include "tools/nordad/ConnectionSettings.hpp"
#include "tools/nordad/QueryText.hpp"

#include <boost/asio/ssl/context.hpp>
#include <openssl/rand.h>

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace norda {
// Milliseconds between two alive checks. With 0 the constructor adds no clientAliveCheck task and
// runs the sweep for late start-ups on its own instead.
Setting<unsigned> clientAliveCheckFrequencyMs(0, "client_alive_check_frequency_ms",
   "Frequency of alive checks for connected clients", 5000);
// With the default a query that runs for 95 seconds is logged about three times. A period of 0
// turns these records off.
Setting<std::chrono::milliseconds> connectionLoggingFrequency(0, "connection_logging_frequency",
   "Frequency at which executing connections log their intermediate status", std::chrono::milliseconds(30000));
}

namespace server {

using norda::logging::Level;
using norda::logging::Log;

namespace {

// Fills all 32 bits from OpenSSL's random source. RAND_bytes reports success by 1 alone, so 0 and
// -1 both become an exception and an unfilled value is never handed out as a secret.
uint32_t randomWord() {
   uint32_t value;
   if (RAND_bytes(reinterpret_cast<unsigned char*>(&value), sizeof(value)) != 1)
      throw std::system_error(std::make_error_code(std::errc::io_error), "RAND_bytes()");
   return value;
}

// Used both when a connection cannot be created and when its start fails, so the two cases look
// alike in the log. The refusal after accepting has been cleared writes its own record of the same
// name, at level info.
void logOpenError(const norda::RuntimeException& error) {
   Log log(Level::error, "open-connection-error");
   if (log.active) {
      log.writer().objectEntry("reason");
      log.writer().stringValue("failed to open a new connection");
      log.writer().objectEntry("error-msg");
      log.writer().stringValue(error.message.original());
   }
}

}

// The first check spares the lock for a slot that is free or starting up. The second is needed
// because the connection can be closed while this thread waits for the mutex. fn may itself close
// the connection, so nothing here touches it afterwards.
void ServerInfo::ConnectionSlot::runLocked(const ConnectionFunction& fn) {
   if (!active.load()) return;
   SerialLock lock(mutex);
   if (active.load() && connection) fn(*connection, lock);
}

// For sweeps that must not wait: a slot whose mutex is held elsewhere is passed over without a
// trace, so the caller cannot tell it from an inactive one.
void ServerInfo::ConnectionSlot::tryRunLocked(const ConnectionFunction& fn) {
   if (!active.load()) return;
   SerialLock lock(mutex, std::try_to_lock);
   if (!lock.owns_lock()) return;
   if (active.load() && connection) fn(*connection, lock);
}

// The periodic tasks and the activity provider capture this, so the registry has to outlive the
// network threads that run them. Without alive checks the start-up sweep runs at a quarter of
// authentication_timeout, kept within 10 ms and 1 s: a limit of 2000 ms gives 500 ms, 20 ms gives
// 10 ms instead of 5, and 60 s gives 1 s.
ServerInfo::ServerInfo(norda::ServerInfrastructure& infrastructure, Authenticator& authenticator,
   norda::distributed::ConnectionRouter& router, norda::distributed::CompatibilityCheck& compatibilityCheck,
   const norda::Whitelist* whitelist, std::unique_ptr<boost::asio::ssl::context> tlsContext,
   ContinuationRunner&& continuationRunner)
   : whitelist(whitelist), authenticator(authenticator), infrastructure(infrastructure), router(router),
     compatibilityCheck(compatibilityCheck), continuationRunner(std::move(continuationRunner)) {
   // Found by this text in a memory dump.
   std::memcpy(crashMarker, "ServerInfocrashMarker           ", sizeof(crashMarker));
   this->tlsContext = std::move(tlsContext);
   // The address of the multiplexer's own unique_ptr, not of the callback in it: a callback
   // replaced later is seen through the same pointer, and the multiplexer must outlive its users.
   continuationContext = &infrastructure.getMultiplexer().getContinuationCallback();
   norda::PgStatActivityTable::setActivityProvider(
      [this](const norda::PgStatActivityTable::Viewer& viewer, std::vector<norda::PgStatActivityTable::Activity>& activities) {
         collectActivities(viewer, activities);
      });
   norda::DateTimeRuntime::startupTimestamp();
   // SHOW quotes names as the lexer reads them back.
   norda::installIdentifierQuoter(&norda::SQLLexer::quoteIdentifier);
   // A period of 0 turns a sweep off; it would otherwise keep a network thread busy.
   norda::Multiplexer& multiplexer = infrastructure.getMultiplexer();
   // The alive checks also drop start-ups that ran over authentication_timeout; without alive
   // checks that sweep runs on its own, at a quarter of the limit.
   if (auto period = std::chrono::milliseconds(norda::clientAliveCheckFrequencyMs.get()); period.count() > 0)
      multiplexer.addPeriodicTask([this] { checkClientsAlive(); }, "clientAliveCheck", period);
   else if (auto limit = norda::authenticationTimeout.get(); limit.count() > 0)
      multiplexer.addPeriodicTask([this] { dropLateStartups(); }, "startupTimeoutCheck",
         std::clamp(limit / 4, std::chrono::milliseconds(10), std::chrono::milliseconds(1000)));
   // Independent of the alive checks: either task can be turned off without the other.
   if (auto period = norda::connectionLoggingFrequency.get(); period.count() > 0)
      multiplexer.addPeriodicTask([this] { logRunningQueries(); }, "connectionInfoLogging", period);
}

// Connections are built with a reference to this object, so they are cleared here in the body,
// while the other members still exist. Left to the implicit member destruction, they would go
// after the TLS context, which is declared later than the slots.
ServerInfo::~ServerInfo() {
   // A scan after this point would reach a registry that is gone.
   norda::PgStatActivityTable::setActivityProvider({});
   acceptors.clear();
   freeSlots.clear();
   slots.clear();
}

// Virtual, so a derived registry can supply another kind of connection. openConnection calls it
// with the slot's mutex held, and an exception from here gives the slot back.
std::unique_ptr<ClientConnection> ServerInfo::createConnection(uint32_t slotIndex, uint32_t secret,
   std::unique_ptr<norda::Communicator> communicator, uint64_t connectionNumber, std::mutex* slotMutex) {
   return std::make_unique<ClientConnection>(*this, slotIndex, secret, std::move(communicator), connectionNumber,
      slotMutex);
}

ClientConnection* ServerInfo::openConnection(std::unique_ptr<norda::Communicator> communicator,
   uint64_t connectionNumber) {
   // Checked before a slot is taken, so a refused client leaves the registry unchanged. The
   // communicator is a by-value parameter and is destroyed on return.
   if (!accepting.load()) {
      Log log(Level::info, "open-connection-error");
      if (log.active) {
         log.writer().objectEntry("reason");
         log.writer().stringValue("server is not accepting new connections");
      }
      return nullptr;
   }
   uint32_t index;
   // A slot given back by closeConnection is used again before the table grows. Slots are not
   // removed before the destructor, so a reference to one stays valid after its connection has
   // gone.
   if (!freeSlots.popBack(index)) {
      // Appending and indexing happen under the table's own lock, so concurrent openers never share an index.
      slots.pushBack(std::make_unique<ConnectionSlot>());
      index = static_cast<uint32_t>(slots.size() - 1);
   }
   // A secret that can be guessed would let anyone cancel another client's queries.
   uint32_t secret = randomWord();
   ConnectionSlot& slot = *slots[index];
   // Held from before the connection exists until start has returned or released it, so a sweep
   // that finds this slot waits or skips it and does not meet a half-built connection.
   SerialLock lock(slot.mutex);
   try {
      std::unique_ptr<ClientConnection> created =
         createConnection(index, secret, std::move(communicator), connectionNumber, &slot.mutex);
      // Taken after the connection has been built, so the activity view waits for the pointer move
      // alone. The order is serial lock first, then activity lock, as everywhere in the registry.
      std::lock_guard<std::mutex> published(slot.activityMutex);
      slot.connection = std::move(created);
   } catch (const norda::RuntimeException& error) {
      logOpenError(error);
      // The failure came before slot.connection was set, so the slot is still empty and can be
      // handed out again.
      freeSlots.pushBack(index);
      return nullptr;
   } catch (...) {
      freeSlots.pushBack(index);
      throw;
   }
   ClientConnection* connection = slot.connection.get();
   try {
      // The connection stays inactive until activateConnection is called, so the sweeps over
      // active connections pass it by. A RuntimeException from here is logged and does not give
      // the slot back, since the slot still belongs to the connection.
      connection->start(lock);
   } catch (const norda::RuntimeException& error) {
      logOpenError(error);
   }
   return connection;
}

// The unnamed lock parameter shows that the caller holds the serial lock; the function does not
// use it. The peer's address is copied into the slot before active is set, so whoever sees an
// active slot under the activity lock also sees its address.
void ServerInfo::activateConnection(SerialLock&, ClientConnection& connection) {
   ConnectionSlot& slot = *slots[connection.getSlotIndex()];
   std::lock_guard<std::mutex> published(slot.activityMutex);
   // Read here, under the serial lock, as the view reads no transport while a network thread may close it.
   try {
      norda::Communicator& transport = connection.getCommunicator();
      slot.clientAddr = transport.getRemoteAddress();
      slot.clientPort = transport.getRemotePort();
   } catch (const std::system_error&) {
      // A peer whose address can no longer be read is on its way out.
      slot.clientAddr.clear();
      // Also reached when the address was read and the port failed, which is why both are reset.
      // collectActivities leaves out a slot with a negative port.
      slot.clientPort = -1;
   }
   slot.active.exchange(true);
}

// The index is read first because the connection no longer exists after the reset. The caller must
// not touch the connection once this returns, only its lock, whose mutex lives in the slot.
void ServerInfo::closeConnection(SerialLock&, ClientConnection& connection) {
   uint32_t index = connection.getSlotIndex();
   ConnectionSlot& slot = *slots[index];
   std::unique_ptr<ClientConnection> owned;
   {
      std::lock_guard<std::mutex> published(slot.activityMutex);
      slot.active.exchange(false);
      // Moving the pointer out under the activity lock makes the slot look empty at once, while
      // the possibly slow destruction runs after that lock is released and does not hold up the
      // view.
      owned = std::move(slot.connection);
   }
   owned.reset();
   // Last, when the old connection is gone. An opener may pop the index at once, but it then waits
   // for the slot's mutex, which the caller still holds.
   freeSlots.pushBack(index);
}

void ServerInfo::addAcceptor(std::unique_ptr<norda::Acceptor> acceptor) {
   acceptors.push_back(std::move(acceptor));
}

void ServerInfo::closeAcceptors() {
   // Closes the listeners without destroying them, so getAcceptors stays usable until the
   // destructor clears the list.
   for (auto& acceptor : acceptors) acceptor->close();
}

// Without a list every address is let in. With one, a check that throws counts as a refusal, so an
// address that cannot be judged stays out.
bool ServerInfo::isWhitelisted(const std::string& address) {
   if (!whitelist) return true;
   try {
      return whitelist->isAllowed(address);
   } catch (const std::exception& error) {
      Log log(Level::error, "whitelist-check-error");
      if (log.active) {
         log.writer().objectEntry("address");
         log.writer().stringValue(address);
         log.writer().objectEntry("message");
         log.writer().stringValue(error.what());
      }
      return false;
   }
}

void ServerInfo::forEachSlot(const std::function<void(ConnectionSlot&)>& visit) {
   // Read once, so slots appended during the walk are not visited and the walk ends even while
   // clients keep arriving.
   uint64_t count = slots.size();
   for (uint64_t i = 0; i < count; ++i) visit(*slots[i]);
}

void ServerInfo::dropAllConnections() {
   { Log log(Level::info, "drop-all-connections"); }
   // Comes before the walk: in the other order a client could be accepted into a slot the walk has
   // already passed and would miss the shutdown.
   accepting.store(false);
   endEveryConnection(&ClientConnection::endForShutdown);
}

// Waits for each serial lock, so a busy connection is reached too, unlike in the try sweeps. A
// connection becomes active or is closed under that same lock, so the choice between end and
// scheduleDrop cannot go stale before the call.
void ServerInfo::endEveryConnection(void (ClientConnection::*end)(SerialLock&)) {
   forEachSlot([end](ConnectionSlot& slot) {
      SerialLock lock(slot.mutex);
      if (!slot.connection) return;
      // A connection still starting up has no session to tell why; it just goes.
      if (slot.active.load())
         ((*slot.connection).*end)(lock);
      else
         slot.connection->scheduleDrop(lock);
   });
}

void ServerInfo::cancelRunningStatements() {
   { Log log(Level::info, "cancel-running-statements"); }
   endEveryConnection(&ClientConnection::cancelForShutdown);
}

bool ServerInfo::hasOpenConnections() {
   return openConnectionCount() > 0;
}

uint64_t ServerInfo::openConnectionCount() const {
   // Used slots are all slots less the free ones: 10 slots with 7 free make 3 connections. The two
   // sizes are read one after the other, so free can be the larger under concurrent opens and
   // closes; the comparison keeps the unsigned difference from wrapping.
   uint64_t count = slots.size(), free = freeSlots.size();
   return count > free ? count - free : 0;
}

void ServerInfo::forEachActiveConnection(const ConnectionFunction& fn) {
   forEachSlot([&](ConnectionSlot& slot) { slot.runLocked(fn); });
}

void ServerInfo::tryForEachConnection(const std::function<void(uint64_t sessionId)>& visit) {
   forEachSlot([&](ConnectionSlot& slot) {
      // Reports the session id of each active connection whose lock is free at this moment; a
      // connection busy under its lock is left out.
      slot.tryRunLocked([&](ClientConnection& connection, SerialLock&) { visit(connection.getSessionId()); });
   });
}

void ServerInfo::tryTerminateAllConnections(const norda::LocalizedString& message) {
   { Log log(Level::info, "try-terminate-all-requests"); }
   forEachSlot([&](ConnectionSlot& slot) {
      slot.tryRunLocked([&](ClientConnection& connection, SerialLock& lock) { connection.terminate(lock, message); });
   });
}

void ServerInfo::dropLateStartups() {
   auto limit = norda::authenticationTimeout.get();
   if (limit.count() <= 0) return;
   // Taken once for the whole walk, in microseconds. The limit is in milliseconds, so 2000 becomes
   // 2000000 for the comparison.
   uint64_t now = norda::DateTimeRuntime::currentTimestamp();
   uint64_t limitMicroseconds = static_cast<uint64_t>(limit.count()) * 1000;
   forEachSlot([&](ConnectionSlot& slot) {
      if (slot.active.load()) return;
      SerialLock lock(slot.mutex, std::try_to_lock);
      // The state is tested again under the lock, as the start-up may have completed or the
      // connection gone since the first look. A slot whose lock is held elsewhere waits for the
      // next sweep.
      if (!lock.owns_lock() || slot.active.load() || !slot.connection) return;
      ClientConnection& connection = *slot.connection;
      // A connection already on its way out is not reported and dropped again at every sweep.
      if (connection.getCommunicator().isCloseRequested()) return;
      // A connection opened after now was read has a later start; without the first test the
      // unsigned difference would wrap to a huge age and drop it at once.
      if (now < connection.getConnectionStart() || now - connection.getConnectionStart() < limitMicroseconds) return;
      {
         Log log(Level::warning, "connection-startup-timeout", std::nullopt, &connection.getLogContext());
         if (log.active) {
            log.writer().objectEntry("limit");
            log.writer().doubleValue(static_cast<double>(limit.count()) / 1000.0);
         }
      }
      connection.scheduleDrop(lock);
   });
}

void ServerInfo::checkClientsAlive() {
   forEachActiveConnection([](ClientConnection& connection, SerialLock& lock) { connection.checkClientAlive(lock); });
   dropLateStartups();
}

void ServerInfo::logRunningQueries() {
   forEachActiveConnection([](ClientConnection& connection, SerialLock& lock) { connection.logQueryRunningInfo(lock); });
}

void ServerInfo::collectActivities(const norda::PgStatActivityTable::Viewer& viewer,
   std::vector<norda::PgStatActivityTable::Activity>& activities) {
   // An estimate that counts connections still starting up; the list can still grow if more
   // arrive.
   activities.reserve(openConnectionCount());
   const int32_t processId = static_cast<int32_t>(::getpid());
   forEachSlot([&](ConnectionSlot& slot) {
      if (!slot.active.load()) return;
      std::lock_guard<std::mutex> published(slot.activityMutex);
      // closeConnection needs the activity lock to take the connection out, so one found here
      // stays alive until this visit ends.
      if (!slot.active.load() || !slot.connection) return;
      ClientConnection& connection = *slot.connection;
      if (connection.getCommunicator().isCloseRequested() || slot.clientPort < 0) return;
      norda::PgStatActivityTable::Activity activity;
      activity.clientAddr = slot.clientAddr;
      activity.clientPort = slot.clientPort;
      activity.datid = 10000;
      activity.procpid = processId;
      activity.applicationName = connection.getApplicationName();
      activity.clientHostname = activity.clientAddr;
      activity.backendStart = connection.getConnectionStart();
      activity.xactStart = connection.getTransactionStart();
      // 0 stands for no running query.
      activity.queryStart = connection.isExecuting() ? connection.getExecutingSince() : 0;
      activity.stateChange = connection.getStateChange();
      static constexpr const char* waitingStates[] = {"idle", "idle in transaction", "idle in transaction (aborted)"};
      // getReadyStatus is the index and must stay within 0 to 2; a further status needs its own
      // text in this array.
      activity.state = connection.isExecuting() ? "active" : waitingStates[connection.getReadyStatus()];
      const RequestTracker& request = connection.getRequestTracker();
      if (!request.idle && request.text) {
         // A query can carry a password, and another user's query is not the viewer's business.
         bool visible = viewer.superuser || connection.getSession().getAuthenticatedUser().name == viewer.user;
         // The mask is applied for superusers and for the query's own user as well. Other viewers
         // get the fixed hidden text, which still shows that there is a query.
         activity.currentQuery = visible ? maskPasswordLiterals(*request.text) : norda::PgStatActivityTable::hiddenQuery;
      }
      activities.push_back(std::move(activity));
   });
}

}
