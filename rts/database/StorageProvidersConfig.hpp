// The value of the storage_providers setting: the configured storage providers, the default one and the transient one.
#pragma once

#include "infra/net/S3AddressingScheme.hpp"
#include "infra/osdep/File.hpp"
#include "infra/util/MemoryLimit.hpp"

#include <boost/filesystem/path.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace norda {

class EnumMapper;
template <class T>
class Setting;

struct SingleFileStorageProviderConfig {
   // Memory-mapped or explicit positioned I/O storage resources.
   enum class Implementation : int32_t { Mmap = 0, Psync = 1 };

   std::string name;
   std::vector<boost::filesystem::path> whitelist;
   std::vector<boost::filesystem::path> blacklist;
   boost::filesystem::path defaultDirectory;
   Implementation implementation = Implementation::Mmap;
   // Read-only or read-write; write-only has no name here.
   AccessMode allowedAccessMode = AccessMode::ReadWrite;
};

// "mmap" and "psync".
const EnumMapper& enumMapperOf(SingleFileStorageProviderConfig::Implementation);

struct TransientFileStorageProviderConfig {
   std::string name;
   uint64_t entryLimit = 0;
   // An absolute 0 is 0 bytes here, not "no limit".
   MemoryLimit sizeLimit = BoundedQuantity::absolute(0);
   std::chrono::milliseconds entryLifetime{0};
   std::optional<boost::filesystem::path> tempDirectory;
};

struct ExplicitCredentialsConfig {
   std::string accessKey;
   // Never written in clear.
   std::string secretAccessKey;
   // Empty when there is none; never written in clear.
   std::string sessionToken;
};

struct InstanceMetadataCredentialsConfig {
   // The link-local address of the cloud instance-metadata service.
   static constexpr const char* defaultHost = "169.254.169.254";

   std::string host = defaultHost;
   uint32_t port = 80;
};

// "explicit" and "imds", in this order.
using S3CredentialsConfig = std::variant<ExplicitCredentialsConfig, InstanceMetadataCredentialsConfig>;

struct S3SingleFileStorageProviderConfig {
   using AddressingScheme = s3::AddressingScheme;
   // The S3 endpoint when none is configured; the S3 client's default as well.
   static constexpr const char* defaultHost = "s3.amazonaws.com";

   std::string name;
   std::string s3Bucket;
   std::string s3Region;
   std::string s3Prefix;
   std::string s3Host = defaultHost;
   std::optional<boost::filesystem::path> certificateFolder;
   uint32_t s3Port = 443;
   AddressingScheme s3AddressingScheme = AddressingScheme::VirtualHost;
   S3CredentialsConfig s3Credentials;
};

// "virtual-host" and "path-style".
const EnumMapper& enumMapperOf(S3SingleFileStorageProviderConfig::AddressingScheme);

// "single-file", "transient-file" and "s3-single-file", in this order.
using StorageProviderConfig =
   std::variant<SingleFileStorageProviderConfig, TransientFileStorageProviderConfig, S3SingleFileStorageProviderConfig>;

const std::string& providerName(const StorageProviderConfig& config);

struct StorageProvidersConfig {
   // Every provider under its own name.
   std::unordered_map<std::string, StorageProviderConfig> providers;
   // The provider of database paths that name none; empty for none.
   std::string defaultProvider;
   std::string defaultTransient;
};

// The older settings that shape the configuration when storage_providers is not given.
extern Setting<std::string> databaseDirectory;                                   // database_directory
extern Setting<bool> restrictDatabaseDirectory;                                  // restrict_database_directory
extern Setting<std::vector<boost::filesystem::path>> databaseDirWhitelist;       // database_dir_whitelist
extern Setting<std::vector<boost::filesystem::path>> databaseDirBlacklist;       // database_dir_blacklist
extern Setting<SingleFileStorageProviderConfig::Implementation> singleFileStorageImplementation; // single_file_storage_implementation

// A single-file provider "file" shaped by the older settings and a transient provider
// "transient"; the first is the default. Built directly, without the checks of reading.
StorageProvidersConfig defaultStorageProvidersConfig();

// Throws JSONException for an empty name or one with other characters than a-z, A-Z, 0-9, '-'
// and '_'.
void validateStorageProviderName(std::string_view name);

namespace json {

class IO;
template <typename T>
struct ValueIO;

// One JSON object; reading checks names, lists and references to providers and throws
// JSONException at the first violation. Writing masks the secret values and lists the
// providers by name.
template <>
struct ValueIO<StorageProvidersConfig> {
   static void input(IO& io, StorageProvidersConfig& value);
   static void output(IO& io, const StorageProvidersConfig& value);
};

// An object with the discriminator "type" first.
template <>
struct ValueIO<StorageProviderConfig> {
   static void input(IO& io, StorageProviderConfig& value);
   static void output(IO& io, const StorageProviderConfig& value);
};

template <>
struct ValueIO<S3CredentialsConfig> {
   static void input(IO& io, S3CredentialsConfig& value);
   static void output(IO& io, const S3CredentialsConfig& value);
};

}

}
