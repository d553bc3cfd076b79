// Test support for the PostgreSQL cluster state directory: a private PostgreSQL 15 server holding
// a fresh database with the shipped cluster state schema.
#pragma once

#include "distributed/ClusterConfig.hpp"
#include "distributed/ClusterStateDirectory.hpp"
#include "test/tools/nordad/PostgresCluster.hpp"

#include <libpq-fe.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

namespace norda::test {

class PostgresStateStore {
   public:
   PostgresStateStore() {
      if (!cluster.ready()) return;
      run("postgres", "CREATE DATABASE cluster");
      std::ifstream in(CLUSTER_STATE_SCHEMA, std::ios::binary);
      std::string schema((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (schema.empty()) throw std::runtime_error("cannot read " CLUSTER_STATE_SCHEMA);
      run("cluster", schema);
   }

   bool ready() const { return cluster.ready(); }
   const std::string& failure() const { return cluster.failure(); }

   // A node of the store with the lease (0: none).
   distributed::PostgresClusterStateDirectoryConfig config(std::chrono::milliseconds lease = std::chrono::milliseconds(0)) const {
      distributed::PostgresClusterStateDirectoryConfig config;
      config.resourcePool = "pool";
      config.externalAddress = "127.0.0.1";
      config.postgresHost = "127.0.0.1";
      config.postgresPort = static_cast<uint16_t>(cluster.port());
      config.postgresUser = "postgres";
      config.postgresPassword = "unused";
      config.postgresDatabase = "cluster";
      config.postgresTimeout = std::chrono::seconds(1);
      config.leaseTimeout = lease;
      config.postgresSslMode = distributed::PostgresSslMode::Disable;
      return config;
   }

   // Runs the statements in the cluster database; the first column of the first row of the last result.
   std::string query(const std::string& text) { return run("cluster", text); }
   // A new database of the server without the cluster's tables.
   void createEmptyDatabase(const std::string& name) { run("postgres", "CREATE DATABASE " + name); }

   int port() const { return cluster.port(); }
   // The server stopped for the pause and started again, its data kept.
   bool restart(std::chrono::milliseconds pause) { return cluster.restart(pause); }

   private:
   std::string run(const std::string& database, const std::string& text) {
      std::unique_ptr<PGconn, decltype(&PQfinish)> connection(PQconnectdb(cluster.connectionInfo(database).c_str()), &PQfinish);
      if (PQstatus(connection.get()) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(connection.get()));
      std::unique_ptr<PGresult, decltype(&PQclear)> result(PQexec(connection.get(), text.c_str()), &PQclear);
      ExecStatusType status = PQresultStatus(result.get());
      if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
         throw std::runtime_error(std::string(PQresultErrorMessage(result.get())) + " in: " + text);
      if (status != PGRES_TUPLES_OK || PQntuples(result.get()) == 0) return {};
      return PQgetisnull(result.get(), 0, 0) ? "NULL" : PQgetvalue(result.get(), 0, 0);
   }

   server::test::PostgresCluster cluster;
};

inline distributed::ClusterStateDirectory::NodeInfo ownNode(const std::string& address = "127.0.0.1") {
   distributed::ClusterStateDirectory::NodeInfo node;
   node.resourcePool = "pool";
   node.address = address;
   node.version = "test";
   node.capabilities.emplace();
   return node;
}

}
