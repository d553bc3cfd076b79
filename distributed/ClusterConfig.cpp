// Reading and printing the "cluster_config" document.
#include "distributed/ClusterConfig.hpp"

#include "infra/util/JSONException.hpp"
#include "infra/util/JSONMapping.hpp"
#include "infra/util/JSONMaskedString.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/SettingInterpreter.hpp"

#include <random>

namespace norda::distributed {

namespace {

// Maps the cluster configuration to and from JSON. One set of mapFields overloads serves both
// directions, and the IO object decides whether a member is filled or printed. For the three
// variant settings the "type" key selects the alternative first, and mapFields then handles the
// keys of that alternative. Once the whole document is read, the timings of a PostgreSQL state
// directory are checked against each other, since they come from different parts of the document.
constexpr const char* environmentConfigModule = "norda/distributed/DistributedEnvironmentConfig";
constexpr const char* stateDirectoryConfigModule = "norda/distributed/ClusterStateDirectoryConfig";
constexpr const char* environmentModule = "norda/distributed/DistributedEnvironment";

// The numbers must stay equal to the values of PostgresSslMode, because the mapper ties each name
// to the enumerator through them.
constexpr EnumMapper::Entry sslModeNames[] = {
   {"disable", 0}, {"allow", 1}, {"prefer", 2}, {"require", 3}, {"verify-ca", 4}, {"verify-full", 5}};

using json::FieldPresence;
using json::IO;

// Written only when not empty.
FieldPresence omittedWhenEmpty(const std::string& value) { return value.empty() ? json::Omitted : json::Optional; }

// A port number: an integer from 0 to 65535, else refused naming the key and the value.
bool portField(IO& io, const char* name, uint16_t& member, FieldPresence presence) {
   // Read into 32 bits so that the range check sees the number as written: 70000 is refused here,
   // where a direct narrowing would turn it into 4464. When the key is absent the member keeps its
   // value.
   uint32_t value = member;
   if (!io.uint32Member(name, value, presence)) return false;
   if (value > 0xFFFFu)
      throw JSONException(LocalizedString(stateDirectoryConfigModule,
         "The value of key '{0}' is out of range: an integer from 0 to 65535 is expected", name));
   member = static_cast<uint16_t>(value);
   return true;
}

// A duration text such as "60s", printed as its count and unit; messageTemplate gets the text
// and the interpreter's message.
template <typename D>
void durationField(IO& io, const char* name, D& member, const char* unit, const char* modulePath, const char* messageTemplate) {
   // Writing prints the raw count with the unit, so the unit passed in must fit the period of D:
   // the default lease of 60000 milliseconds with "ms" gives "60000ms". The message arguments are
   // not used on this path.
   if (!io.isReading()) {
      std::string text = std::to_string(member.count()) + unit;
      io.field(name, text);
      return;
   }
   std::string text;
   // An absent key leaves the member at the value it had, which is how the defaults in the config
   // structs survive.
   if (!io.field(name, text, json::Optional)) return;
   auto result = SettingInterpreter<D>().interpret(text.c_str());
   if (!result.isSuccess()) throw JSONException(LocalizedString(modulePath, messageTemplate, text, result.message->original()));
   member = result.value;
}

void mapFields(IO& io, SingleInstanceClusterStateDirectoryConfig& config) {
   io.field("resource_pool", config.resourcePool, omittedWhenEmpty(config.resourcePool));
}

void mapFields(IO& io, SharedFileClusterStateDirectoryConfig& config) {
   io.field("dir_file_path", config.dirFilePath);
   io.field("node_id", config.nodeId);
   io.field("resource_pool", config.resourcePool);
   io.field("address", config.address);
   portField(io, "port", config.port, json::Optional);
   io.field("migration_storage_provider_name", config.migrationStorageProviderName,
      omittedWhenEmpty(config.migrationStorageProviderName));
}

void mapFields(IO& io, PostgresClusterStateDirectoryConfig& config) {
   io.field("external_address", config.externalAddress);
   portField(io, "external_port", config.externalPort, json::Optional);
   io.field("resource_pool", config.resourcePool);
   io.field("migration_storage_provider_name", config.migrationStorageProviderName,
      omittedWhenEmpty(config.migrationStorageProviderName));
   io.field("postgres_host", config.postgresHost);
   portField(io, "postgres_port", config.postgresPort, json::Required);
   io.field("postgres_user", config.postgresUser);
   json::maskedStringField(io, "postgres_password", config.postgresPassword);
   io.field("postgres_database", config.postgresDatabase);
   io.field("postgres_schema", config.postgresSchema, json::Optional);
   io.uint32Member("postgres_connection_number", config.postgresConnectionNumber, json::Optional);
   io.field("postgres_sslrootcert", config.postgresSslRootCert, omittedWhenEmpty(config.postgresSslRootCert));
   io.field("postgres_sslmode", config.postgresSslMode, json::Optional);
   durationField(io, "postgres_timeout", config.postgresTimeout, "s", stateDirectoryConfigModule,
      "The `postgres_timeout` value \"{0}\" is invalid: {1}");
   durationField(io, "lease_timeout", config.leaseTimeout, "ms", stateDirectoryConfigModule,
      "The `lease_timeout` value \"{0}\" is invalid: {1}");
}

// This alternative has no keys besides "type", but std::visit needs an overload for each
// alternative.
void mapFields(IO&, StandaloneDatabaseDirectoryConfig&) {}

void mapFields(IO& io, SharedFileDatabaseDirectoryConfig& config) {
   io.field("default_owned_database_storage_provider", config.defaultOwnedDatabaseStorageProvider);
   io.field("dir_file_path", config.dirFilePath);
}

void mapFields(IO&, SingleInstanceRouterConfig&) {}

void mapFields(IO& io, ClusterRouterConfig& config) {
   io.field("default_resource_pool", config.defaultResourcePool);
   if (io.isReading()) {
      // Accepted for older documents; they have no effect.
      bool ignored = false;
      io.field("reroute_to_self", ignored, json::Optional);
      io.field("route_in_pool", ignored, json::Optional);
      // Without a seed in the document a random one is drawn. Writing always prints the seed in
      // use, so reading a printed document back gives the same seed instead of a new one.
      if (!io.uint32Member("random_seed", config.randomSeed, json::Optional)) config.randomSeed = std::random_device()();
   } else {
      io.uint32Member("random_seed", config.randomSeed, json::Required);
   }
   io.field("max_load_imbalance", config.maxLoadImbalance, json::Optional);
   io.field("min_load_for_pruning", config.minLoadForPruning, json::Optional);
   io.field("load_weight", config.loadWeight, json::Optional);
   io.field("base_weight", config.baseWeight, json::Optional);
}

// The "type" names of a choice, in the order of its alternatives.
template <typename Variant>
struct TypeNames;

template <>
struct TypeNames<ClusterStateDirectoryChoice> {
   // The position in the list is the variant index, used for both reading and writing: "postgres"
   // at index 2 stands for PostgresClusterStateDirectoryConfig. A new or moved alternative needs
   // its name at the same position.
   static constexpr const char* names[] = {"single_instance", "shared_file", "postgres"};
};
template <>
struct TypeNames<ConnectionRouterChoice> {
   static constexpr const char* names[] = {"single_instance", "cluster_router"};
};
template <>
struct TypeNames<DatabaseDirectoryChoice> {
   static constexpr const char* names[] = {"single_instance", "shared_file"};
};

// Tries the names one index at a time through compile-time recursion, because emplace needs a
// constant index. For "shared_file" index 0 does not match and index 1 is emplaced; a name that
// matches none reaches the end and is refused.
template <typename Variant, size_t index = 0>
void emplaceByName(Variant& value, const std::string& type) {
   if constexpr (index < std::variant_size_v<Variant>) {
      if (type == TypeNames<Variant>::names[index]) {
         // Emplacing builds a fresh alternative, so settings held before are dropped and keys
         // missing from the document get the struct's defaults.
         value.template emplace<index>();
         return;
      }
      emplaceByName<Variant, index + 1>(value, type);
   } else {
      json::throwInvalidDiscriminator(type);
   }
}

}

// The argument only selects the overload. The mapper is static because callers receive a reference
// to it.
const EnumMapper& enumMapperOf(PostgresSslMode) {
   static constexpr EnumMapper mapper(sslModeNames);
   return mapper;
}

}

namespace norda::json {

// An object whose "type" selects the alternative; its other keys are the alternative's.
template <typename Variant>
struct DiscriminatedIO {
   using Names = distributed::TypeNames<Variant>;

   static void input(IO& io, Variant& value) {
      io.expectObject();
      io.enterObject();
      // The type is read straight from the node below and not through field(), so its key is noted
      // by hand.
      io.noteKey("type");
      // A missing type is the node's own "entry {0} missing".
      distributed::emplaceByName(value, io.current().findChild("type").readString());
      // Runs after the alternative is chosen, since visit maps the keys of whichever alternative
      // the variant holds at that moment.
      std::visit([&](auto& alternative) { distributed::mapFields(io, alternative); }, value);
      io.leaveObject();
   }
   static void output(IO& io, const Variant& value) {
      JSONDocWriter& writer = io.getWriter();
      JSONWriter::State state = writer.beginObject(JSONWriter::Style::SingleLine);
      writer.objectEntry("type");
      writer.stringValue(Names::names[value.index()]);
      // The mapFields overloads take a mutable reference because they also read, hence the
      // const_cast.
      std::visit([&](const auto& alternative) { distributed::mapFields(io, const_cast<std::decay_t<decltype(alternative)>&>(alternative)); },
         value);
      writer.endObject(state);
   }
};

// These specialisations let io.field take the variants directly, as the ClusterConfig mapping
// below does.
template <>
struct ValueIO<distributed::ClusterStateDirectoryChoice> : DiscriminatedIO<distributed::ClusterStateDirectoryChoice> {};
template <>
struct ValueIO<distributed::ConnectionRouterChoice> : DiscriminatedIO<distributed::ConnectionRouterChoice> {};
template <>
struct ValueIO<distributed::DatabaseDirectoryChoice> : DiscriminatedIO<distributed::DatabaseDirectoryChoice> {};

void ValueIO<distributed::ClusterConfig>::input(IO& io, distributed::ClusterConfig& value) {
   using namespace distributed;
   io.expectObject();
   io.enterObject();
   io.field("cluster_state_directory", value.clusterStateDirectory);
   // The key is optional, so the standalone choice is set first; otherwise a value that already
   // held another directory would keep it when the key is absent.
   value.databaseDirectory = StandaloneDatabaseDirectoryConfig{};
   io.field("database_directory", value.databaseDirectory, Optional);
   io.field("connection_router", value.connectionRouter);
   durationField(io, "load_publish_interval", value.loadPublishInterval, "ms", environmentConfigModule,
      "Could not interpret provided load_publish_interval configuration(\"{0}\"): {1}");
   io.leaveObject();

   // A lease is renewed only by the load heartbeat. One that runs as long as the lease, or not
   // at all, lets the lease run out and the node stop: such a document is refused here.
   auto* postgres = std::get_if<PostgresClusterStateDirectoryConfig>(&value.clusterStateDirectory);
   // The other state directories have no lease to keep, so for them any interval is accepted, 0
   // included.
   if (!postgres) return;
   // Every call to the state store waits at most postgres_timeout; without a limit, or with one
   // that outlasts the lease, a stalled store lets the lease run out before the node notices.
   int64_t timeout = std::chrono::milliseconds(postgres->postgresTimeout).count();
   // The timeout is configured in seconds but compared in milliseconds: the default of 5 s counts
   // as 5000 against the default lease of 60000.
   if (timeout <= 0)
      throw JSONException(LocalizedString(environmentModule,
         "Invalid `cluster_config` setting value: The `postgres_timeout` must be longer than 0 s."));
   // A lease of 0 skips the comparisons with the lease, but the timeout has already had to be
   // positive. A negative lease does not pass, since the positive timeout is then the larger of
   // the two.
   if (postgres->leaseTimeout.count() == 0) return;
   if (timeout >= postgres->leaseTimeout.count())
      throw JSONException(LocalizedString(environmentModule,
         "Invalid `cluster_config` setting value: The `postgres_timeout` of {0} ms must be shorter than the `lease_timeout` of {1} ms.",
         timeout, postgres->leaseTimeout.count()));
   int64_t interval = value.loadPublishInterval.count(), lease = postgres->leaseTimeout.count();
   // With a lease of 60000 ms, intervals of 0 and 70000 are refused here, 60000 is refused by the
   // next check and 59999 passes. As the interval defaults to 0, a PostgreSQL document that keeps
   // the default lease must name one.
   if (interval == 0 || interval > lease)
      throw JSONException(LocalizedString(environmentModule,
         "Invalid `cluster_config` setting value: The `load_publish_interval` of {0} ms exceeds the `lease_timeout` of {1} ms.",
         interval, lease));
   if (interval == lease)
      throw JSONException(LocalizedString(environmentModule,
         "Invalid `cluster_config` setting value: The `load_publish_interval` of {0} ms must be shorter than the `lease_timeout` of {1} ms.",
         interval, lease));
}

void ValueIO<distributed::ClusterConfig>::output(IO& io, const distributed::ClusterConfig& value) {
   using namespace distributed;
   JSONDocWriter& writer = io.getWriter();
   JSONWriter::State state = writer.beginObject(JSONWriter::Style::SingleLine);
   io.field("cluster_state_directory", value.clusterStateDirectory);
   io.field("database_directory", value.databaseDirectory);
   io.field("connection_router", value.connectionRouter);
   // A copy, because durationField takes a mutable reference and value is const.
   auto interval = value.loadPublishInterval;
   // The empty message is never shown: durationField uses it only when reading.
   durationField(io, "load_publish_interval", interval, "ms", environmentConfigModule, "");
   writer.endObject(state);
}

}

namespace norda::distributed {

// Runs the same output code as the full document, so the text has the same form as the
// "cluster_state_directory" entry there. The IO gets a null context, so the mapping of these
// alternatives must not depend on one.
std::string stateDirectoryJson(const ClusterStateDirectoryChoice& choice) {
   LeanStringStream<512> stream;
   JSONDocWriter writer(stream, JSONWriter::AllowOverride::No, JSONWriter::Style::SingleLine);
   json::IO io(writer, nullptr, 0);
   json::ValueIO<ClusterStateDirectoryChoice>::output(io, choice);
   return stream.str();
}

}
