// The cluster configuration: where the cluster state lives, how connections are routed, where owned databases are registered.
#pragma once

#include "infra/util/EnumMapper.hpp"

#include <boost/filesystem/path.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

namespace norda::json {
class IO;
template <typename T>
struct ValueIO;
}

namespace norda::distributed {

struct SingleInstanceClusterStateDirectoryConfig {
   std::string resourcePool;
};

struct SharedFileClusterStateDirectoryConfig {
   // The shared cluster file.
   boost::filesystem::path dirFilePath;
   std::string nodeId;
   std::string resourcePool;
   std::string address;
   uint16_t port = 0;
   std::string migrationStorageProviderName;
};

// The SSL modes of the PostgreSQL client.
enum class PostgresSslMode : int32_t { Disable = 0, Allow = 1, Prefer = 2, Require = 3, VerifyCa = 4, VerifyFull = 5 };
const EnumMapper& enumMapperOf(PostgresSslMode);

struct PostgresClusterStateDirectoryConfig {
   std::string resourcePool;
   std::string externalAddress;
   uint16_t externalPort = 0;
   std::string migrationStorageProviderName;
   std::string postgresHost;
   uint16_t postgresPort = 0;
   std::string postgresUser;
   // Shown as "****".
   std::string postgresPassword;
   std::string postgresDatabase;
   std::string postgresSchema = "norda_service";
   std::chrono::seconds postgresTimeout{5};
   std::chrono::milliseconds leaseTimeout{60000};
   std::string postgresSslRootCert;
   PostgresSslMode postgresSslMode = PostgresSslMode::Prefer;
   uint32_t postgresConnectionNumber = 0;
};

// Owned databases cannot exist without a cluster.
struct StandaloneDatabaseDirectoryConfig {
   // Never filled by the document.
   std::string name;
};

struct SharedFileDatabaseDirectoryConfig {
   std::string defaultOwnedDatabaseStorageProvider;
   boost::filesystem::path dirFilePath;
};

struct SingleInstanceRouterConfig {};

struct ClusterRouterConfig {
   std::string defaultResourcePool;
   uint32_t randomSeed = 0;
   double maxLoadImbalance = 1.25;
   double minLoadForPruning = 0.3;
   double loadWeight = 1.0;
   double baseWeight = 1.0;
};

using ClusterStateDirectoryChoice = std::variant<SingleInstanceClusterStateDirectoryConfig,
   SharedFileClusterStateDirectoryConfig, PostgresClusterStateDirectoryConfig>;
using ConnectionRouterChoice = std::variant<SingleInstanceRouterConfig, ClusterRouterConfig>;
using DatabaseDirectoryChoice = std::variant<StandaloneDatabaseDirectoryConfig, SharedFileDatabaseDirectoryConfig>;

struct ClusterConfig {
   ClusterStateDirectoryChoice clusterStateDirectory;
   ConnectionRouterChoice connectionRouter;
   DatabaseDirectoryChoice databaseDirectory;
   // Period of the load heartbeat; 0 for none.
   std::chrono::milliseconds loadPublishInterval{0};
};

// The directory's part of the document on one line, passwords written as "****".
std::string stateDirectoryJson(const ClusterStateDirectoryChoice& choice);

}

namespace norda::json {

// The "cluster_config" document. Reading fails with a JSONException: a missing required key,
// an unknown "type", a duration or SSL mode that cannot be read, and a PostgreSQL lease that
// the load heartbeat would not renew in time.
template <>
struct ValueIO<distributed::ClusterConfig> {
   static void input(IO& io, distributed::ClusterConfig& value);
   static void output(IO& io, const distributed::ClusterConfig& value);
};

}
