// The cluster state kept in tables of a PostgreSQL database: a pool of connections, a lease kept
// alive by the load publication, and a retry frame that every statement runs in.
#pragma once

#include "distributed/ClusterConfig.hpp"
#include "distributed/ClusterStateDirectory.hpp"
#include "distributed/LibpqException.hpp"
#include "infra/osdep/Timestamp.hpp"
#include "infra/util/Setting.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pg_conn;
struct pg_result;

namespace norda::logging {
class Log;
}

namespace norda::distributed {

extern Setting<std::chrono::milliseconds> clusterSlowThreshold;   // cluster_slow_threshold

// The tables must exist (see sql/cluster-state-schema.sql); the directory never creates them.
// Registration at construction retries until the lease runs out; every operation after that
// retries server and connection failures until it succeeds, the lease runs out (57P03 "Cluster
// lease expired") or the server shuts down (57P03 "Shutdown called before retry").
class PostgresClusterStateDirectory final : public ClusterStateDirectory {
   public:
   class Result;

   // One client connection, opened with the values as keywords (never parsed as a connection string).
   class Connection {
      public:
      // Throws norda::LibpqException (kind 0) when the connection cannot be opened, std::bad_alloc
      // when the library has no memory for one. resultWaitLimit (seconds, 0 for none) bounds
      // every wait for a result.
      Connection(const std::string& host, const std::string& port, const std::string& database, const std::string& user,
         const std::string& password, int64_t connectTimeout, PostgresSslMode sslMode, const std::string& sslRootCert);
      ~Connection();
      Connection(const Connection&) = delete;
      Connection& operator=(const Connection&) = delete;

      // False once the connection is closed or broken.
      bool isUsable() const;
      // Whether a transaction is open on it (also a failed one).
      bool inTransaction() const;
      // Sends the text (one or more statements) and fetches the first result.
      Result exec(const std::string& text);
      std::string escapeIdentifier(std::string_view text);
      std::string escapeLiteral(std::string_view text);
      // NULL when there is no value.
      std::string escapeOptionalLiteral(const std::optional<std::string>& text);
      void close();
      pg_conn* handle() { return connection; }

      private:
      [[noreturn]] void fail(int32_t kind);

      pg_conn* connection = nullptr;
      int64_t resultWaitLimit = 0;
      friend class Result;
   };

   // The results of one sent text, one after the other. Destroying it reads what is left, so the
   // connection is idle again.
   class Result {
      public:
      explicit Result(Connection& owner);
      ~Result();
      Result(Result&& other) noexcept;
      Result(const Result&) = delete;
      Result& operator=(const Result&) = delete;

      // Makes the next statement's result current: false when there is none; throws
      // norda::LibpqException for a failed statement (kind 1 for SQLSTATE class 40) and for a
      // wait beyond the limit (kind 2, the connection is closed).
      bool next();
      void drain() noexcept;
      int32_t rowCount() const;
      // Each getter gives no value for NULL; a text that does not convert throws norda::LibpqException.
      std::optional<std::string_view> getString(int32_t row, int32_t column) const;
      std::optional<bool> getBool(int32_t row, int32_t column) const;
      std::optional<int32_t> getInt(int32_t row, int32_t column) const;
      std::optional<int64_t> getInt64(int32_t row, int32_t column) const;
      std::optional<double> getDouble(int32_t row, int32_t column) const;

      private:
      void waitForResult();
      void clear() noexcept;

      Connection* owner;
      pg_result* current = nullptr;
      int64_t resultWaitLimit;
   };

   class ConnectionPool;

   // A connection taken from the pool; it goes back when this ends, kept when still usable.
   class PooledConnection {
      public:
      PooledConnection(std::unique_ptr<Connection> connection, ConnectionPool* pool)
         : connection(std::move(connection)), pool(pool) {}
      PooledConnection(PooledConnection&& other) noexcept = default;
      ~PooledConnection() { giveBack(); }
      PooledConnection(const PooledConnection&) = delete;
      PooledConnection& operator=(const PooledConnection&) = delete;

      Connection& get() { return *connection; }
      bool held() const { return connection != nullptr; }
      void giveBack();

      private:
      std::unique_ptr<Connection> connection;
      ConnectionPool* pool;
      friend class ConnectionPool;
   };

   // At most `size` connections in use and idle; the most recently returned is used first.
   class ConnectionPool {
      public:
      ConnectionPool(std::function<std::unique_ptr<Connection>()> factory, int32_t size);
      ~ConnectionPool();
      ConnectionPool(const ConnectionPool&) = delete;
      ConnectionPool& operator=(const ConnectionPool&) = delete;

      // Waits while every connection is in use; a factory failure passes on.
      PooledConnection acquire();
      void release(PooledConnection& connection, bool keep);
      int32_t idleCount();

      private:
      std::function<std::unique_ptr<Connection>()> factory;
      const int32_t maxIdle;
      const int32_t maxInUse;
      int32_t inUse = 0;
      int32_t waiters = 0;
      std::mutex mutex;
      std::condition_variable condition;
      std::vector<std::unique_ptr<Connection>> idle;
   };

   // One statement sequence of the directory, run again after a failure of the server or the connection.
   template <typename T>
   class RetryableOperation {
      public:
      explicit RetryableOperation(PostgresClusterStateDirectory* directory) : directory(directory) {}
      virtual ~RetryableOperation() = default;
      RetryableOperation(const RetryableOperation&) = delete;
      RetryableOperation& operator=(const RetryableOperation&) = delete;

      T run();

      protected:
      // One attempt.
      virtual T execute(Connection& connection) = 0;
      // Writes "operation" and the operation's fields.
      virtual void describe(logging::Log& log) = 0;
      // The periodic load publication writes no begin and end records.
      virtual bool quiet() const { return false; }

      PostgresClusterStateDirectory* directory;
      std::chrono::milliseconds baseDelay{10};
      std::chrono::milliseconds maxDelay{5000};
      uint64_t failedAttempts = 0;
   };

   // The pause before the attempt after failedAttempts failures: 0, then base doubling up to max.
   static std::chrono::milliseconds retryDelay(uint64_t failedAttempts, std::chrono::milliseconds base,
      std::chrono::milliseconds max);

   // Registers the node (its id is the database's) and its capabilities. Throws
   // norda::RuntimeException 58000 "Could not connect to Postgres" when no connection comes
   // within 120 s, 57P03 when the lease or the server ends first.
   PostgresClusterStateDirectory(const PostgresClusterStateDirectoryConfig& config, NodeInfo node);
   // Deletes the node's row (its holds and capabilities go with it); a failure is logged.
   ~PostgresClusterStateDirectory() override;

   bool request(const Entity& entry, AccessMode mode) override;
   void release(const Entity& entry) override;
   bool isLeaseValid() override;
   const std::string& resourcePool() const override { return config.resourcePool; }
   void setStatus(uint8_t status) override;
   uint8_t status() override { return node.status; }
   // Does nothing once a port is known; a port of 0 before that throws norda::RuntimeException 58000.
   void setPort(uint16_t port) override;
   std::string_view migrationStorageProviderName() override { return config.migrationStorageProviderName; }
   void addMigration(const Entity& key, std::chrono::minutes timeout) override;
   void updateMigration(const Entity& key, std::optional<std::string> nodeId, bool ready,
      std::chrono::minutes timeout) override;
   std::vector<MigrationInfo> listMigrations() override;
   std::optional<MigrationInfo> retrieveMigration(const Entity& key) override;
   bool removeMigration(const Entity& key) override;
   void addMigrationDatabase(const Entity& key, const DatabaseId& id) override;
   void updateMigrationDatabase(const Entity& key, const DatabaseId& id, bool uploaded) override;
   std::vector<NodeInfo> listNodes() override;
   std::vector<NodeInfo> listAllNodes() override;
   // Renews the lease; never throws. A node whose row another node has deleted ends at once.
   void publishLoad(double load) override;
   const std::string& nodeId() override { return node.nodeId; }
   const NodeInfo& nodeInfo() override { return node; }
   std::chrono::milliseconds leaseTimeout() override { return config.leaseTimeout; }
   std::optional<ClusterEntryPlacementInfo> entryPlacement(const Entity& entry) override;

   // The connection procedure: retries for 120 s, one attempt a second.
   std::unique_ptr<Connection> connect();
   ConnectionPool& connectionPool() { return pool; }
   const PostgresClusterStateDirectoryConfig& configuration() const { return config; }
   // What a node whose row is gone does; the default ends the process at once.
   void setNodeLostHandler(std::function<void()> handler) { nodeLostHandler = std::move(handler); }
   void nodeLost();
   void renewLease(Timestamp expiry) { leaseExpiry.store(expiry.nanoseconds()); }

   // Whether the password and the state travel to another host without a verified server
   // certificate (postgres_sslmode below verify-full): warned of at start.
   static bool isUnverifiedRemoteConnection(const PostgresClusterStateDirectoryConfig& config);

   private:
   const PostgresClusterStateDirectoryConfig config;
   NodeInfo node;
   ConnectionPool pool;
   std::atomic<int64_t> leaseExpiry{0};
   std::function<void()> nodeLostHandler;
};

}
