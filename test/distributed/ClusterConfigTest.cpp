// Reading and printing the cluster configuration document and its defaults.
#include "distributed/ClusterSettings.hpp"

#include "infra/util/GlobalSettings.hpp"
#include "infra/util/JSONNode.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/LocalizedString.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

namespace norda::distributed {
namespace {

// Calls the setting's own interpretation directly, without the lookup by name and the masking that
// GlobalSettings adds. The setting is a parameter so that a strict variant can be read the same
// way.
SettingInterpretationResult<ClusterConfig> read(const ClusterConfigSetting& setting, const std::string& text) {
   return setting.interpret(SettingValue(text, SettingProvenance::Unspecified, ""));
}

// For documents that must be valid. On failure it reports the text and the reason, checking first
// that there is a message at all.
ClusterConfig accepted(const std::string& text) {
   auto result = read(clusterConfig, text);
   EXPECT_TRUE(result.isSuccess()) << text << ": " << (result.message ? result.message->original() : "");
   return result.value;
}

// Prints through the type-erased interface of the setting, hence the wrapping in std::any.
std::string print(const ClusterConfig& config) { return clusterConfig.anyToString(std::any(config)); }

// The writer's spacing is its own: documents compare in one form.
std::string normalized(const std::string& json) { return JSONReader::parse(json)->print(); }

// Deliberately left open: the object of the state directory has no closing brace yet, so that a
// test can add more keys to it.
const char* const postgresDirectory = R"("cluster_state_directory": {"type": "postgres", "external_address": "10.0.0.1",
   "resource_pool": "pool", "postgres_host": "db", "postgres_port": 5432, "postgres_user": "u",
   "postgres_password": "secret", "postgres_database": "d")";

// The argument continues inside the state directory object. It starts with a comma if it adds keys
// there, must contain the closing brace, and may then add top-level keys. For example, a
// lease_timeout key, the brace and a load_publish_interval key give a complete document once the
// router is appended.
std::string postgresDocument(const std::string& more) {
   return std::string("{") + postgresDirectory + more + R"(, "connection_router": {"type": "single_instance"}})";
}

TEST(ClusterConfig, TheDefaultIsASingleInstanceWithoutHeartbeat) {
   // The declared default and a configuration that went through reading are held to the same
   // checks.
   for (const ClusterConfig& config : {clusterConfig.getDefaultValue(), accepted("")}) {
      EXPECT_EQ(std::get<SingleInstanceClusterStateDirectoryConfig>(config.clusterStateDirectory).resourcePool, "");
      // Index 0 is the first alternative of the variant, which the printed form below shows to be
      // single_instance.
      EXPECT_EQ(config.connectionRouter.index(), 0u);
      EXPECT_EQ(config.databaseDirectory.index(), 0u);
      EXPECT_EQ(config.loadPublishInterval.count(), 0);
      EXPECT_EQ(print(config), normalized(
         R"({"cluster_state_directory":{"type":"single_instance"},"database_directory":{"type":"single_instance"},)"
         R"("connection_router":{"type":"single_instance"},"load_publish_interval":"0ms"})"));
   }
}

TEST(ClusterConfig, ReadsEveryAlternative) {
   // Uses the alternatives other than single_instance and postgres, and leaves out some router
   // keys so that their defaults can be checked as well.
   ClusterConfig config = accepted(R"({
      "cluster_state_directory": {"type": "shared_file", "dir_file_path": "/srv/cluster.json", "node_id": "n1",
         "resource_pool": "pool", "address": "host", "port": 65535},
      "database_directory": {"type": "shared_file", "default_owned_database_storage_provider": "s3",
         "dir_file_path": "/srv/cluster.json"},
      "connection_router": {"type": "cluster_router", "default_resource_pool": "pool", "random_seed": 7,
         "reroute_to_self": true, "route_in_pool": false, "load_weight": 2.5},
      "load_publish_interval": "2s"})");
   const auto& directory = std::get<SharedFileClusterStateDirectoryConfig>(config.clusterStateDirectory);
   EXPECT_EQ(directory.dirFilePath, boost::filesystem::path("/srv/cluster.json"));
   EXPECT_EQ(directory.nodeId, "n1");
   // The largest port accepted. The refusal tests use 65536 and 65537.
   EXPECT_EQ(directory.port, 65535);
   const auto& databases = std::get<SharedFileDatabaseDirectoryConfig>(config.databaseDirectory);
   EXPECT_EQ(databases.defaultOwnedDatabaseStorageProvider, "s3");
   const auto& router = std::get<ClusterRouterConfig>(config.connectionRouter);
   EXPECT_EQ(router.randomSeed, 7u);
   EXPECT_EQ(router.loadWeight, 2.5);
   // Not in the document, so this and the next value are defaults.
   EXPECT_EQ(router.maxLoadImbalance, 1.25);
   EXPECT_EQ(router.minLoadForPruning, 0.3);
   // Durations are kept in milliseconds: "2s" becomes 2000 and is printed as "2000ms".
   EXPECT_EQ(config.loadPublishInterval.count(), 2000);
   // Printing is not an echo of the input. It adds the defaults of the omitted keys, such as a
   // base_weight of 1, and it leaves out reroute_to_self and route_in_pool, which the reader
   // accepted.
   EXPECT_EQ(print(config), normalized(
      R"({"cluster_state_directory":{"type":"shared_file","dir_file_path":"/srv/cluster.json","node_id":"n1",)"
      R"("resource_pool":"pool","address":"host","port":65535},"database_directory":{"type":"shared_file",)"
      R"("default_owned_database_storage_provider":"s3","dir_file_path":"/srv/cluster.json"},)"
      R"("connection_router":{"type":"cluster_router","default_resource_pool":"pool","random_seed":7,)"
      R"("max_load_imbalance":1.25,"min_load_for_pruning":0.3,"load_weight":2.5,"base_weight":1},)"
      R"("load_publish_interval":"2000ms"})"));
}

TEST(ClusterConfig, PrintsPostgresSecretsMaskedAndDurationsWithUnits) {
   // The interval has to be given here: the default of 0 ms would be refused against the default
   // lease of 60 s. 10 s lies below the lease.
   ClusterConfig config = accepted(postgresDocument(R"(}, "load_publish_interval": "10s")"));
   const auto& postgres = std::get<PostgresClusterStateDirectoryConfig>(config.clusterStateDirectory);
   // The configuration holds the real password, which the node needs to connect. Masking happens
   // in printing alone.
   EXPECT_EQ(postgres.postgresPassword, "secret");
   EXPECT_EQ(postgres.postgresSchema, "norda_service");
   EXPECT_EQ(postgres.postgresSslMode, PostgresSslMode::Prefer);
   EXPECT_EQ(postgres.leaseTimeout.count(), 60000);
   // The password appears as asterisks, so the printed document cannot be read back to restore the
   // configuration. Units follow the field: the timeout prints as "5s" while lease and interval
   // print in milliseconds, even for whole seconds.
   EXPECT_EQ(print(config), normalized(
      R"({"cluster_state_directory":{"type":"postgres","external_address":"10.0.0.1","external_port":0,)"
      R"("resource_pool":"pool","postgres_host":"db","postgres_port":5432,"postgres_user":"u",)"
      R"("postgres_password":"****","postgres_database":"d","postgres_schema":"norda_service",)"
      R"("postgres_connection_number":0,"postgres_sslmode":"prefer","postgres_timeout":"5s",)"
      R"("lease_timeout":"60000ms"},"database_directory":{"type":"single_instance"},)"
      R"("connection_router":{"type":"single_instance"},"load_publish_interval":"10000ms"})"));
}

struct RefusedCase {
   std::string text;
   // The expected start of the message. Texts that end in a colon are followed by details that are
   // not compared.
   std::string message;
};

TEST(ClusterConfig, RefusesDocumentsItCannotUse) {
   // The cases go from broken syntax over missing keys and unknown names to values out of range.
   // Names are matched with their case, so "Postgres" is not "postgres". Numbers are checked
   // against the width of their field: a seed of 4294967296 is one more than 32 bits can hold and
   // would become 0 if it were cut. The postgres documents carry an interval of 1 s, which suits
   // the default lease, so that the lease rule is not what refuses them.
   const RefusedCase cases[] = {
      {"{", "Failed to interpret setting as JSON: "},
      {R"({"connection_router": {"type": "single_instance"}})", "The required key 'cluster_state_directory' is missing"},
      {R"({"cluster_state_directory": {"type": "single_instance"}})", "The required key 'connection_router' is missing"},
      {R"({"cluster_state_directory": {"type": "Postgres"}, "connection_router": {"type": "single_instance"}})",
         "The discriminator value 'Postgres' is invalid"},
      {R"({"cluster_state_directory": {}, "connection_router": {"type": "single_instance"}})", "entry type missing"},
      {R"({"cluster_state_directory": {"type": "shared_file", "node_id": "n"}, "connection_router": {"type": "single_instance"}})",
         "The required key 'dir_file_path' is missing"},
      {R"({"cluster_state_directory": {"type": "single_instance"}, "connection_router": {"type": "single_instance"},
         "load_publish_interval": "soon"})",
         "Could not interpret provided load_publish_interval configuration(\"soon\"): "},
      {postgresDocument(R"(, "postgres_timeout": "x"}, "load_publish_interval": "1s")"), "The `postgres_timeout` value \"x\" is invalid: "},
      {postgresDocument(R"(, "lease_timeout": "-"}, "load_publish_interval": "1s")"), "The `lease_timeout` value \"-\" is invalid: "},
      {postgresDocument(R"(, "postgres_sslmode": "always"}, "load_publish_interval": "1s")"), "unknown enum value 'always'"},
      {postgresDocument(R"(, "postgres_connection_number": -1}, "load_publish_interval": "1s")"),
         "The value of key 'postgres_connection_number' is out of range: an integer from 0 to 4294967295 is expected"},
      {postgresDocument(R"(, "external_port": 65536}, "load_publish_interval": "1s")"),
         "The value of key 'external_port' is out of range: an integer from 0 to 65535 is expected"},
      // Once cut to 16 bits (port 1); now refused.
      {R"({"cluster_state_directory": {"type": "shared_file", "dir_file_path": "/c", "node_id": "n", "resource_pool": "p",
         "address": "h", "port": 65537}, "connection_router": {"type": "single_instance"}})",
         "The value of key 'port' is out of range: an integer from 0 to 65535 is expected"},
      {R"({"cluster_state_directory": {"type": "single_instance"}, "connection_router": {"type": "cluster_router",
         "default_resource_pool": "p", "random_seed": 4294967296}})",
         "The value of key 'random_seed' is out of range: an integer from 0 to 4294967295 is expected"},
   };
   for (const auto& c : cases) {
      auto result = read(clusterConfig, c.text);
      // Must stop on success, since the next line reads the message.
      ASSERT_FALSE(result.isSuccess()) << c.text;
      // Cuts the actual message to the length of the expected one, so this is a comparison of
      // prefixes.
      EXPECT_EQ(std::string(result.message->original()).substr(0, c.message.size()), c.message) << c.text;
   }
}

struct LeaseCase {
   const char* lease;
   // The second duration of the case: the load publish interval in the first test that uses this
   // type, the postgres timeout in the second.
   const char* interval;
   // Empty when accepted.
   std::string message;
};

// The heartbeat renews the lease; a document whose heartbeat cannot keep it alive is refused
// when it is set instead of ending the node later.
TEST(ClusterConfig, APostgresLeaseNeedsAShorterHeartbeat) {
   // An interval of 0 ms means no heartbeat, so nothing would renew the lease and the document is
   // refused. The limit is strict: 60000 ms against a lease of 60000 ms fails with its own
   // message, and 59999 ms passes.
   const LeaseCase cases[] = {
      {"60s", "0ms", "Invalid `cluster_config` setting value: The `load_publish_interval` of 0 ms exceeds the `lease_timeout` of 60000 ms."},
      {"60s", "61s", "Invalid `cluster_config` setting value: The `load_publish_interval` of 61000 ms exceeds the `lease_timeout` of 60000 ms."},
      {"60s", "60s",
         "Invalid `cluster_config` setting value: The `load_publish_interval` of 60000 ms must be shorter than the `lease_timeout` of 60000 ms."},
      {"60s", "59999ms", ""},
      // Longer than the default postgres_timeout of 5 s, which must end within the lease.
      {"6s", "10ms", ""},
   };
   for (const auto& c : cases) {
      // The last piece closes the quotes of the interval. postgresDocument then appends the router
      // and the final brace.
      std::string text = postgresDocument(std::string(R"(, "lease_timeout": ")") + c.lease + R"("}, "load_publish_interval": ")" +
         c.interval + "\"");
      auto result = read(clusterConfig, text);
      if (c.message.empty()) {
         EXPECT_TRUE(result.isSuccess()) << text;
         // An accepted document has no message to compare.
         continue;
      }
      ASSERT_FALSE(result.isSuccess()) << text;
      // The full text is compared here, because the numbers in it, converted to milliseconds, are
      // part of what is tested.
      EXPECT_EQ(std::string(result.message->original()), c.message);
   }
}

// A call to the state store must end, and end within the lease, for the node to notice a stalled
// store before its lease has run out.
TEST(ClusterConfig, ThePostgresTimeoutEndsWithinTheLease) {
   // Two rules are at work. The timeout must be above zero, even when a lease of 0 ms means that
   // there is none. With a lease, it must also be strictly shorter: 4 s against 4 s fails, 1 s
   // passes. Without a lease the second rule does not apply, so 30 s is accepted.
   const LeaseCase cases[] = {
      {"4s", "0s", "Invalid `cluster_config` setting value: The `postgres_timeout` must be longer than 0 s."},
      {"0ms", "0s", "Invalid `cluster_config` setting value: The `postgres_timeout` must be longer than 0 s."},
      {"4s", "4s", "Invalid `cluster_config` setting value: The `postgres_timeout` of 4000 ms must be shorter than the `lease_timeout` of 4000 ms."},
      {"4s", "5s", "Invalid `cluster_config` setting value: The `postgres_timeout` of 5000 ms must be shorter than the `lease_timeout` of 4000 ms."},
      {"4s", "1s", ""},
      // No lease: any limit of its own.
      {"0ms", "30s", ""},
   };
   for (const auto& c : cases) {
      // The interval is fixed at 100 ms, well below the lease of 4 s, so the heartbeat rule is met
      // and the timeout alone decides.
      std::string text = postgresDocument(std::string(R"(, "lease_timeout": ")") + c.lease + R"(", "postgres_timeout": ")" +
         c.interval + R"("}, "load_publish_interval": "100ms")");
      auto result = read(clusterConfig, text);
      if (c.message.empty()) {
         EXPECT_TRUE(result.isSuccess()) << text;
         continue;
      }
      ASSERT_FALSE(result.isSuccess()) << text;
      EXPECT_EQ(std::string(result.message->original()), c.message);
   }
}

// The document is a secret (it holds the state store's password), yet a refusal says what is wrong.
TEST(ClusterConfig, ARefusalNamesTheFaultButNoValue) {
   struct Case {
      std::string text;
      // The part of the message after the fixed introduction, without the final full stop that the
      // check adds.
      std::string reason;
   };
   // The reasons come from three stages: reading the keys, checking the finished configuration,
   // and parsing. In the last case the extra quote ends the password string early, so the text is
   // no longer JSON.
   const Case cases[] = {
      {R"({"cluster_state_directory": {"type": "shared_file", "node_id": "n"}, "connection_router": {"type": "single_instance"}})",
         "The required key 'dir_file_path' is missing"},
      {postgresDocument(R"(, "postgres_timeout": "0s"}, "load_publish_interval": "1s")"),
         "Invalid `cluster_config` setting value: The `postgres_timeout` must be longer than 0 s."},
      // The syntax error would quote a character of the password.
      {R"({"cluster_state_directory": {"type": "postgres", "postgres_password": "s"ecret"}})",
         "Failed to interpret setting as JSON: the text is not a well-formed JSON document"},
   };
   for (const auto& c : cases) {
      // Goes through the lookup by name, as a value from the command line does. This is the layer
      // that puts asterisks in place of the value.
      auto result = GlobalSettings::interpretSetting("cluster_config", SettingValue(c.text, SettingProvenance::Cli, ""));
      // Comparing the entire message also shows that no piece of the document slipped into it.
      EXPECT_EQ(std::string(result.message.original()),
         "Could not interpret 'cluster_config' as global setting with value '****': Setting 'cluster_config' cannot be set to "
         "the given value, which is not shown: " + c.reason + ".")
         << c.text;
   }
}

TEST(ClusterConfig, UnknownKeysAreRefusedOnlyWhenStrict) {
   // The unknown key sits in a nested object, so strictness has to reach below the top level.
   const std::string text =
      R"({"cluster_state_directory": {"type": "single_instance", "extra": 1}, "connection_router": {"type": "single_instance"}})";
   EXPECT_TRUE(read(clusterConfig, text).isSuccess());
   // A separate setting with its own name and the strict option, so clusterConfig itself stays as
   // it is.
   ClusterConfigSetting strict(SettingOptions::StrictStructure, "test_cluster_config_strict", "A test setting.", ClusterConfig{});
   auto result = read(strict, text);
   ASSERT_FALSE(result.isSuccess());
   // The keys listed are those of the chosen single_instance alternative, type included, in
   // alphabetical order.
   EXPECT_STREQ(result.message->original(), "Got an unexpected key 'extra', supported keys are 'resource_pool', 'type'.");
}

TEST(ClusterConfig, ARouterWithoutSeedGetsOne) {
   // random_seed is left out on purpose. It is an optional key, unlike cluster_state_directory and
   // connection_router, whose absence is refused.
   const std::string text =
      R"({"cluster_state_directory": {"type": "single_instance", "resource_pool": "p"},
          "connection_router": {"type": "cluster_router", "default_resource_pool": "p"}})";
   ClusterConfig config = accepted(text);
   EXPECT_EQ(std::get<SingleInstanceClusterStateDirectoryConfig>(config.clusterStateDirectory).resourcePool, "p");
   EXPECT_EQ(std::get<ClusterRouterConfig>(config.connectionRouter).defaultResourcePool, "p");
}

TEST(ClusterConfig, CompanionSettingsHaveTheirDefaults) {
   // The largest unsigned 32-bit value, 2^32 - 1.
   EXPECT_EQ(concurrentWorkspaceLimit.getDefaultValue(), 4294967295u);
   EXPECT_EQ(concurrentWorkspaceLoadScale.getDefaultValue(), 4294967295u);
   EXPECT_EQ(nodeLoadOverride.getDefaultValue(), 0.0);
   EXPECT_TRUE(concurrentWorkspaceLimit.getOptions().has(SettingOptions::Public));
   // The override can be changed at run time but is not public, whereas the workspace limit is
   // public.
   EXPECT_FALSE(nodeLoadOverride.getOptions().has(SettingOptions::Public));
   EXPECT_TRUE(nodeLoadOverride.getOptions().has(SettingOptions::Mutable));
   // The cluster configuration is not mutable, so it has to be right when it is first set.
   EXPECT_FALSE(clusterConfig.getOptions().has(SettingOptions::Mutable));
}

}
}
