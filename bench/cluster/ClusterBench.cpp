// The cost of the cluster on the paths a client meets: a connection to the node that holds an owned
// database against one that reaches it through another node's redirect (connect, one query, close),
// an autocommitted insert on the holder (whose commit checks the lease, in memory) against one on a
// node outside a cluster, and the round trips of the PostgreSQL cluster state directory: an entry
// hold taken and given back, a load publication (which renews the lease) and a placement read. Usage:
// cluster_bench HOLDER_PORT OTHER_PORT STANDALONE_PORT POSTGRES_PORT [CONNECTIONS]
#include "distributed/ClusterConfig.hpp"
#include "distributed/PostgresClusterStateDirectory.hpp"
#include "postgres/libpq/Libpq.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
namespace pq = norda::pq;

using Connection = std::unique_ptr<pq::PGconnection, decltype(&pq::PQfinish)>;

constexpr const char* ownedDatabase = "norda.db:bench";

Connection connect(int port, bool allowRedirects, const char* database = ownedDatabase) {
   std::string portText = std::to_string(port);
   const char* keywords[] = {"host", "port", "user", "dbname", "options", "sslmode", nullptr};
   const char* values[] = {"127.0.0.1", portText.c_str(), "harness", database,
      allowRedirects ? "allow_redirects=1" : "allow_redirects=0", "disable", nullptr};
   Connection connection(pq::PQconnectdbParams(keywords, values, 0), &pq::PQfinish);
   if (pq::PQstatus(connection.get()) != pq::ConnOk)
      throw std::runtime_error(std::string("connection to ") + portText + ": " + pq::PQerrorMessage(connection.get()));
   return connection;
}

void run(pq::PGconnection* connection, const std::string& statement) {
   std::unique_ptr<pq::PGresult, decltype(&pq::PQclear)> result(pq::PQexec(connection, statement.c_str()), &pq::PQclear);
   pq::ExecStatus status = pq::PQresultStatus(result.get());
   if (status != pq::PGRES_COMMAND_OK && status != pq::PGRES_TUPLES_OK)
      throw std::runtime_error(statement + ": " + pq::PQerrorMessage(connection));
}

// Median and 90th percentile of the samples, in microseconds.
void report(const char* name, std::vector<double> samples) {
   std::sort(samples.begin(), samples.end());
   std::printf("%-52s median %9.1f us   p90 %9.1f us   (%zu)\n", name, samples[samples.size() / 2],
      samples[samples.size() * 9 / 10], samples.size());
}

std::vector<double> timed(int count, const std::function<void()>& action) {
   std::vector<double> samples;
   for (int i = 0; i < count; ++i) {
      auto start = Clock::now();
      action();
      samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
   }
   return samples;
}

// A connection that logs in, reads the table's row count and closes, ending at the given node.
void queryOnce(int port, bool allowRedirects, int expectedPort) {
   Connection connection = connect(port, allowRedirects);
   if (std::stoi(pq::PQport(connection.get())) != expectedPort) throw std::runtime_error("the client ended at another node");
   run(connection.get(), "SELECT count(*) FROM t");
}

}

int main(int argc, char** argv) {
   if (argc < 5) {
      std::fprintf(stderr, "usage: %s HOLDER_PORT OTHER_PORT STANDALONE_PORT POSTGRES_PORT [CONNECTIONS]\n", argv[0]);
      return 2;
   }
   int holder = std::atoi(argv[1]), other = std::atoi(argv[2]), standalone = std::atoi(argv[3]), postgres = std::atoi(argv[4]);
   int count = argc > 5 ? std::atoi(argv[5]) : 2000;
   try {
      {
         Connection maker = connect(holder, false, ":main");
         run(maker.get(), std::string("CREATE DATABASE \"") + ownedDatabase + "\"");
      }
      // Keeps the database open on its holder, which holds it exclusively in the cluster.
      Connection keeper = connect(holder, false);
      run(keeper.get(), "CREATE TABLE t (x integer)");
      run(keeper.get(), "INSERT INTO t VALUES (1), (2), (3)");
      for (int warm = 0; warm < 50; ++warm) queryOnce(other, true, holder), queryOnce(holder, false, holder);

      std::vector<double> direct, redirected;
      // Interleaved, so that both see the same machine.
      for (int i = 0; i < count; ++i) {
         direct.push_back(timed(1, [&] { queryOnce(holder, false, holder); }).front());
         redirected.push_back(timed(1, [&] { queryOnce(other, true, holder); }).front());
      }
      report("connection + query at the holder", direct);
      report("connection + query redirected by another node", redirected);
      Connection alone = connect(standalone, false, ":main");
      run(alone.get(), "CREATE TABLE t (x integer)");
      std::vector<double> clustered, unclustered;
      for (int i = 0; i < count; ++i) {
         clustered.push_back(timed(1, [&] { run(keeper.get(), "INSERT INTO t VALUES (4)"); }).front());
         unclustered.push_back(timed(1, [&] { run(alone.get(), "INSERT INTO t VALUES (4)"); }).front());
      }
      report("autocommitted insert at the holder", clustered);
      report("autocommitted insert outside a cluster", unclustered);

      norda::distributed::PostgresClusterStateDirectoryConfig config;
      config.resourcePool = "bench";
      config.externalAddress = "127.0.0.1";
      config.postgresHost = "127.0.0.1";
      config.postgresPort = static_cast<uint16_t>(postgres);
      config.postgresUser = "postgres";
      config.postgresPassword = "unused";
      config.postgresDatabase = "cluster";
      config.postgresSslMode = norda::distributed::PostgresSslMode::Disable;
      config.leaseTimeout = std::chrono::seconds(60);
      norda::distributed::ClusterStateDirectory::NodeInfo node;
      node.resourcePool = config.resourcePool;
      node.address = config.externalAddress;
      node.version = "bench";
      node.capabilities.emplace();
      norda::distributed::PostgresClusterStateDirectory directory(config, node);
      norda::ClusterLockDirectory::Entity entry{"bench-entry", norda::ClusterLockDirectory::EntityType::OwnedDatabase};
      report("state store: exclusive hold taken and given back", timed(count, [&] {
         if (!directory.request(entry, norda::ClusterLockDirectory::AccessMode::Exclusive))
            throw std::runtime_error("the hold was refused");
         directory.release(entry);
      }));
      report("state store: load published (lease renewed)", timed(count, [&] { directory.publishLoad(0.5); }));
      report("state store: entry placement read", timed(count, [&] { directory.entryPlacement(entry); }));
   } catch (const std::exception& error) {
      std::fprintf(stderr, "%s\n", error.what());
      return 1;
   }
   return 0;
}
