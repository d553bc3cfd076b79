// The PostgreSQL cluster state directory's frame: the pool, the connection procedure, the lease,
// registration of the node and its removal.
#include "distributed/PostgresClusterStateDirectory.hpp"

#include "distributed/PostgresRetryFrame.hpp"
#include "infra/osdep/ProcessEnvironment.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Logger.hpp"

#include <cstdio>
#include <thread>

namespace norda::distributed {

// Registers this server as a row in a shared PostgreSQL table and keeps track of how long that
// registration holds. The constructor inserts the row through a retryable operation, takes the
// generated id and the lease expiry from it, and then adds the capabilities under that id. Later
// updates and the delete in the destructor find the row by the same id. Statements run on pooled
// connections, which connect() opens on demand and refuses to open once the lease has expired. A
// lost registration goes to the handler, or ends the process when none is set.
Setting<std::chrono::milliseconds> clusterSlowThreshold(SettingOptions::Public | SettingOptions::Session | SettingOptions::Mutable,
   "cluster_slow_threshold", "Threshold for logging when cluster operations are slow", std::chrono::milliseconds(1000));

namespace {

using Connection = PostgresClusterStateDirectory::Connection;
using NodeInfo = ClusterStateDirectory::NodeInfo;

// Every connection makes the schema its search path and creates the two functions the
// statements call: the hold decision and the heartbeat that removes expired nodes.
constexpr const char* setUpText = R"(SET search_path TO %3%;
SET application_name to 'Norda';
-- accessMode 0 shared, 1 exclusive; entityType: 0 database, 1 workspace, 2 session
CREATE OR REPLACE FUNCTION pg_temp.lock_entity(node INTEGER, entityType INTEGER, entityName VARCHAR, accessMode INTEGER) RETURNS BOOLEAN
LANGUAGE 'plpgsql'
AS $$
declare
begin
    if accessMode=0 then
        if (select count(*) from %2% where entity_name=entityName and entity_type=entityType and access_mode=1) >0 then
            return false;
        end if;
        insert into %2% values (node, entityType, entityName, accessMode) on conflict do nothing;
        return true;
    elseif accessMode=1 then
        if (select count(*) from %2% where entity_name=entityName and entity_type=entityType) >0 then
            if (select count(*) from %2% where entity_name=entityName and entity_type=entityType and access_mode=1 and node_id=node) >0 then
                return true;
            else
                return false;
            end if;
        end if;
        insert into %2% values (node, entityType, entityName, accessMode);
        return true;
    end if;
end;
$$;CREATE OR REPLACE FUNCTION pg_temp.update_node_status(node INTEGER, nodeLoad FLOAT) RETURNS BOOLEAN
LANGUAGE 'plpgsql'
AS $$
DECLARE
    nodeAlive NUMERIC;
    nodesDeleted VARCHAR;
BEGIN
    WITH d AS (DELETE FROM %1% n WHERE lease_timeout <> 0 AND last_heartbeat < (NOW() - lease_timeout * INTERVAL '1MS') RETURNING id)
    SELECT JSON_AGG(id)  INTO nodesDeleted FROM d;
    IF LENGTH(nodesDeleted)<>0 THEN
        RAISE NOTICE '%%', nodesDeleted;
    END IF;
    UPDATE %1% SET load=nodeLoad, last_heartbeat=now() WHERE id=node;
    GET DIAGNOSTICS nodeAlive = ROW_COUNT;
    IF nodeAlive=0 THEN
        RETURN FALSE;
    ELSE
        RETURN TRUE;
    END IF;
END;
$$;)";

// Checked only after a failed attempt and its pause, so connect() can overrun it by the length of
// the last attempt.
constexpr auto connectPatience = std::chrono::seconds(120);
constexpr auto connectPause = std::chrono::milliseconds(1000);

// Inserts the node's row, writes the generated id back into the caller's NodeInfo and returns the
// time at which the lease runs out.
class NodeRegistrationOperation final : public PostgresClusterStateDirectory::RetryableOperation<Timestamp> {
   public:
   NodeRegistrationOperation(PostgresClusterStateDirectory* directory, NodeInfo& node)
      : RetryableOperation(directory), node(node) {}

   protected:
   Timestamp execute(Connection& connection) override {
      // Taken before the insert so that this node's expiry is never later than the database's. If
      // the start is at 100 s, the row is stamped at 103 s and the timeout is 30 s, this node
      // gives up at 130 s and others may remove the row only after 133 s. Taken afterwards, the
      // node could go on serving after its row is gone.
      Timestamp start = Timestamp::now();
      // The port may still be 0 here; setPort fills it in later.
      auto result = connection.exec(formatStatement(
         "insert into %1% (id, resource_pool, address, port, load, last_heartbeat, status, version, lease_timeout, "
         "min_norda_service_version, max_norda_service_version) values (default, %2%, %3%, %4%, %5%, now(), 0, %6%, %7%, "
         "%8%, %9%) returning id;",
         connection.escapeIdentifier("norda_service_nodes"), connection.escapeLiteral(node.resourcePool),
         connection.escapeLiteral(node.address), unsigned(node.port), "0.000000", connection.escapeLiteral(node.version),
         directory->leaseTimeout().count(), connection.escapeLiteral(node.minServiceVersion.toString()),
         connection.escapeLiteral(node.maxServiceVersion.toString())));
      // Built from an integer, which is why later statements can insert the id without escaping
      // it.
      node.nodeId = std::to_string(result.getInt(0, 0).value());
      // With a timeout of 0 this is just the start time; the constructor then stores 0 instead.
      return start + directory->leaseTimeout();
   }
   void describe(logging::Log& log) override {
      log.writer().objectEntry("operation");
      log.writer().stringValue("node-registration");
   }

   private:
   NodeInfo& node;
};

// Has to run after the node registration, because each row carries the id that one obtained.
class CapabilityRegistrationOperation final : public PostgresClusterStateDirectory::RetryableOperation<bool> {
   public:
   CapabilityRegistrationOperation(PostgresClusterStateDirectory* directory, const NodeInfo& node)
      : RetryableOperation(directory), node(node) {}

   protected:
   bool execute(Connection& connection) override {
      // Without this return the statement would end after VALUES with no row, which is a syntax
      // error.
      if (!node.capabilities || node.capabilities->empty()) return true;
      std::string text = formatStatement("insert into %1% (node_id, capability, min_version, max_version) VALUES ",
         connection.escapeIdentifier("norda_service_capabilities"));
      const char* separator = "";
      for (const auto& [name, range] : *node.capabilities) {
         // A missing bound stays an absent value instead of becoming an empty version text.
         auto bound = [&](const std::optional<NordaServiceVersion>& version) {
            return connection.escapeOptionalLiteral(version ? std::optional(version->toString()) : std::nullopt);
         };
         // Two capabilities of node 7 give "(7, 'a', ...),(7, 'b', ...)". One statement carries
         // all rows, so either all of them are stored or none.
         text += separator + formatStatement("(%1%, %2%, %3%, %4%)", node.nodeId, connection.escapeLiteral(name),
            bound(range.minVersion), bound(range.maxVersion));
         separator = ",";
      }
      connection.exec(text + ";");
      return true;
   }
   void describe(logging::Log& log) override {
      log.writer().objectEntry("operation");
      log.writer().stringValue("capability-registration");
   }

   private:
   const NodeInfo& node;
};

}

// Judges the host by its text alone, without resolving it. The mode comparison relies on
// PostgresSslMode being ordered from weakest to strongest, so a new mode must be placed
// accordingly.
bool PostgresClusterStateDirectory::isUnverifiedRemoteConnection(const PostgresClusterStateDirectoryConfig& config) {
   const std::string& host = config.postgresHost;
   // No host is the local socket; a path is a socket folder.
   bool local = host.empty() || host.front() == '/' || host == "localhost" || host == "::1" || host.starts_with("127.");
   return !local && config.postgresSslMode < PostgresSslMode::VerifyFull;
}

// Doubles the delay with each failure up to max. With base 100 ms and max 1000 ms, failures 1 to 4
// give 100, 200, 400 and 800 ms, and the fifth gives 1000 ms.
std::chrono::milliseconds PostgresClusterStateDirectory::retryDelay(uint64_t failedAttempts, std::chrono::milliseconds base,
   std::chrono::milliseconds max) {
   if (failedAttempts == 0) return std::chrono::milliseconds(0);
   // Shifting a 64-bit value by 64 or more is undefined, hence the cap.
   uint64_t shift = std::min<uint64_t>(failedAttempts - 1, 63);
   uint64_t factor = uint64_t{1} << shift;
   uint64_t baseCount = static_cast<uint64_t>(base.count());
   // Dividing max avoids a product that could overflow: for the fifth failure 16 is above 1000 /
   // 100 = 10, so max is returned. A base of 0 skips the division and yields no delay.
   if (baseCount != 0 && factor > static_cast<uint64_t>(max.count()) / baseCount) return max;
   return std::min(std::chrono::milliseconds(static_cast<int64_t>(baseCount * factor)), max);
}

// The pool gets its factory here but opens nothing until the first acquire, so connect() does not
// run on a half-built object. A configured connection number of 0 means 4.
PostgresClusterStateDirectory::PostgresClusterStateDirectory(const PostgresClusterStateDirectoryConfig& config, NodeInfo info)
   : config(config), node(std::move(info)),
     pool([this] { return connect(); }, config.postgresConnectionNumber == 0 ? 4 : int32_t(config.postgresConnectionNumber)) {
   // From here until 0 is stored below, isLeaseValid() answers false.
   leaseExpiry.store(Timestamp::now().nanoseconds());
   if (isUnverifiedRemoteConnection(config)) {
      logging::Log log(logging::Level::warning, "cluster-insecure-connection");
      if (log.active) {
         log.writer().objectEntry("msg");
         log.writer().stringValue("The connection to the cluster state database on another host is not verified: "
                                  "its `postgres_sslmode` is below verify-full, so the password and the cluster state "
                                  "can be read or changed on the way.");
         log.writer().objectEntry("postgres_host");
         log.writer().stringValue(config.postgresHost);
      }
   }
   logging::Log log(logging::Level::info, "cluster-init");
   logging::LogTimer timer(log);
   if (log.active) {
      log.writer().objectEntry("cluster_state_directory");
      std::string json = stateDirectoryJson(ClusterStateDirectoryChoice(config));
      log.writer().jsonValue(json.data(), json.size());
   }
   // 0 stands for no expiry. Registration opens the first connection, and connect() gives up at
   // once on an expired lease, so the earlier value would make it fail.
   leaseExpiry.store(0);
   NodeRegistrationOperation registration(this, node);
   Timestamp expiry = registration.run();
   // Without a lease timeout the 0 stays, matching the set-up SQL, which never removes rows whose
   // lease_timeout is 0.
   leaseExpiry.store(config.leaseTimeout.count() == 0 ? 0 : expiry.nanoseconds());
   CapabilityRegistrationOperation capabilities(this, node);
   capabilities.run();
   if (log.active) {
      log.writer().objectEntry("instance-id");
      log.writer().stringValue(node.nodeId);
   }
}

PostgresClusterStateDirectory::~PostgresClusterStateDirectory() {
   // No id means that there is no row to delete.
   if (node.nodeId.empty()) {
      logging::Log skip(logging::Level::info, "cluster-skip-deregister");
      return;
   }
   logging::Log slow(logging::Level::warning, "cluster-deregister-slow");
   // Declared after its record, so the timer is destroyed first, while the record it reports to
   // still exists.
   logging::LogThresholdTimer slowTimer(slow, clusterSlowThreshold.get());
   { logging::Log begin(logging::Level::info, "cluster-deregister-begin"); }
   logging::Log end(logging::Level::info, "cluster-deregister-end");
   logging::LogTimer endTimer(end);
   // A connection that cannot be opened arrives as RuntimeException, a failing statement as
   // LibpqException. Both are only logged, as an exception leaving a destructor ends the process.
   try {
      PooledConnection connection = pool.acquire();
      // On an unusable connection the delete is skipped; a row with a lease is then left to the
      // expiry clean-up in update_node_status.
      if (connection.get().isUsable())
         connection.get().exec(formatStatement("delete from %1% where id=%2%;",
            connection.get().escapeIdentifier("norda_service_nodes"), node.nodeId));
   } catch (const LibpqException& error) {
      logging::Log failed(logging::Level::warning, "cluster-deregister-failed");
      if (failed.active) failed << error;
   } catch (const RuntimeException& error) {
      logging::Log failed(logging::Level::warning, "cluster-deregister-failed");
      if (failed.active) failed << error;
   }
}

bool PostgresClusterStateDirectory::isLeaseValid() {
   // Loaded once, so that both tests see the same value even if another thread stores a new one in
   // between.
   int64_t expiry = leaseExpiry.load();
   return expiry == 0 || Timestamp::now().nanoseconds() < expiry;
}

// The pool's factory. Only LibpqException leads to another attempt; any other exception leaves at
// once.
std::unique_ptr<Connection> PostgresClusterStateDirectory::connect() {
   Timestamp deadline = Timestamp::now() + connectPatience;
   { logging::Log begin(logging::Level::trace, "cluster-connect-begin"); }
   logging::Log end(logging::Level::trace, "cluster-connect-end");
   logging::LogTimer endTimer(end);
   while (true) {
      // Asked again before each attempt, because the lease can run out while the database is
      // unreachable.
      if (!isLeaseValid()) {
         logLeaseExpired("Lease expired when trying to connect");
         break;
      }
      try {
         logging::Log slow(logging::Level::warning, "cluster-connect-slow");
         logging::LogThresholdTimer slowTimer(slow, clusterSlowThreshold.get());
         reachFaultPoint(postgresCsdSpuriousException, "connect");
         auto connection = std::make_unique<Connection>(config.postgresHost, std::to_string(config.postgresPort),
            config.postgresDatabase, config.postgresUser, config.postgresPassword, config.postgresTimeout.count(),
            config.postgresSslMode, config.postgresSslRootCert);
         // Needed on each new connection, since the search path and functions in pg_temp belong to
         // one database session. If it fails, the connection is destroyed before the pause and the
         // next attempt starts afresh.
         connection->exec(formatStatement(setUpText, connection->escapeIdentifier("norda_service_nodes"),
            connection->escapeIdentifier("norda_service_locks"), connection->escapeIdentifier(config.postgresSchema)));
         return connection;
      } catch (const LibpqException& error) {
         {
            logging::Log warning(logging::Level::warning, "cluster-connect-warning");
            if (warning.active) warning << error;
         }
         std::this_thread::sleep_for(connectPause);
         // Tested after the pause, so a shutdown request can take about a second to be noticed
         // here.
         if (shutdownRequested.load() || !(Timestamp::now() < deadline)) break;
      }
   }
   throw RuntimeException(makeSqlstate("58000"), LocalizedString(postgresDirectoryModule, "Could not connect to Postgres"));
}

// The statement is built in a callback because escaping the table name needs the connection it
// will run on.
void PostgresClusterStateDirectory::setStatus(uint8_t status) {
   StatementOperation update(this, "set-status", [&](Connection& connection) {
      return formatStatement("update %1% set status=%3% where id=%2%", connection.escapeIdentifier("norda_service_nodes"),
         node.nodeId, unsigned(status));
   });
   update.run();
}

void PostgresClusterStateDirectory::setPort(uint16_t port) {
   // A port that is already known, from the configuration or an earlier call, is kept and the new
   // one ignored.
   if (node.port != 0) return;
   if (port == 0)
      throw RuntimeException(makeSqlstate("58000"), LocalizedString(postgresDirectoryModule,
         "No external port for the Cluster State Directory provided in the 'cluster_config' setting"));
   node.port = port;
   StatementOperation update(this, "set-port", [&](Connection& connection) {
      return formatStatement("update %1% set port=%3% where id=%2%", connection.escapeIdentifier("norda_service_nodes"),
         node.nodeId, unsigned(port));
   });
   update.run();
}

void PostgresClusterStateDirectory::nodeLost() {
   logLeaseExpired("Lease expired when trying to update");
   if (nodeLostHandler) {
      nodeLostHandler();
      return;
   }
   // Another node may already hold this node's databases: stop at once, without a shutdown.
   logging::flushLogger(std::chrono::seconds(1));
   std::fprintf(stderr, "The cluster lease has expired: this node's registration is gone.\n");
   osdep::terminateProcess();
}

// The pool.

void PostgresClusterStateDirectory::PooledConnection::giveBack() {
   // Does nothing for an empty holder or one already given back, as release clears both fields.
   if (!connection || !pool) return;
   bool keep = connection->isUsable();
   pool->release(*this, keep);
}

// One size limits both counts. A connection is opened only when none is idle and a slot is free,
// so idle and used ones together never exceed it.
PostgresClusterStateDirectory::ConnectionPool::ConnectionPool(std::function<std::unique_ptr<Connection>()> factory, int32_t size)
   : factory(std::move(factory)), maxIdle(size), maxInUse(size) {}

PostgresClusterStateDirectory::ConnectionPool::~ConnectionPool() = default;

PostgresClusterStateDirectory::PooledConnection PostgresClusterStateDirectory::ConnectionPool::acquire() {
   std::unique_lock lock(mutex);
   while (true) {
      // The most recently returned connection is reused first.
      if (!idle.empty()) {
         std::unique_ptr<Connection> connection = std::move(idle.back());
         idle.pop_back();
         ++inUse;
         return PooledConnection(std::move(connection), this);
      }
      if (inUse < maxInUse) {
         // The slot is reserved before unlocking, so other threads cannot exceed the limit
         // meanwhile. The factory runs without the mutex because connecting can take minutes and
         // would block every release.
         ++inUse;
         lock.unlock();
         try {
            return PooledConnection(factory(), this);
         } catch (...) {
            // The reserved slot is returned and one waiter woken; otherwise it could sleep on
            // although a slot is free.
            lock.lock();
            --inUse;
            if (waiters != 0) condition.notify_one();
            throw;
         }
      }
      ++waiters;
      // A wake-up promises nothing: another thread may have taken the connection first, so the
      // loop tests both conditions again.
      condition.wait(lock);
      --waiters;
   }
}

void PostgresClusterStateDirectory::ConnectionPool::release(PooledConnection& holder, bool keep) {
   // Emptying the holder first makes a later giveBack on it harmless.
   std::unique_ptr<Connection> connection = std::move(holder.connection);
   holder.pool = nullptr;
   // Declared outside the locked block, so that a connection not kept is closed after the mutex is
   // released and a waiter notified.
   std::unique_ptr<Connection> closing;
   bool wake = false;
   {
      std::lock_guard lock(mutex);
      if (keep && int32_t(idle.size()) < maxIdle)
         idle.push_back(std::move(connection));
      else
         closing = std::move(connection);
      // The slot becomes free even when the connection is dropped; a waiter then opens a new one.
      --inUse;
      wake = waiters != 0;
   }
   if (wake) condition.notify_one();
}

int32_t PostgresClusterStateDirectory::ConnectionPool::idleCount() {
   std::lock_guard lock(mutex);
   return int32_t(idle.size());
}

}
