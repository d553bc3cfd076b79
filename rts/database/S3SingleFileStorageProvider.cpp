// The S3 storage provider: its client and credentials from the configuration, path checks, read-only refusals and the opening of S3 resources.
#include "rts/database/S3SingleFileStorageProvider.hpp"

#include "infra/net/HttpsBackend.hpp"
#include "infra/net/InstanceMetadataCredentialsProvider.hpp"
#include "infra/net/S3ClientInternal.hpp"
#include "infra/net/S3CredentialsProvider.hpp"
#include "infra/parallel/Multiplexer.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "rts/database/storage/S3SingleFileStorageResource.hpp"

#include <boost/asio/ssl/context.hpp>

#include <type_traits>
#include <variant>

namespace norda {

namespace {

// Serves database files from an S3 bucket for reading only. The constructor turns the
// configuration into a credentials provider, a TLS context and one client, and the resources that
// open hands out read through that client. canonicalizePath judges a path by its text alone; open
// then joins prefix and path into the object key. Removing, creating and opening for writing end
// in refuseWrite, before any request is made.
constexpr const char* modulePath = "rts/database/storage/S3SingleFileStorageProvider";

// Being noreturn lets remove and create, which have return types, end in this call without a
// return statement.
[[noreturn]] void refuseWrite() {
   throw RuntimeException(makeSqlstate("0A000"), LocalizedString(modulePath, "Storage provider is read-only"));
}

std::unique_ptr<s3::CredentialsProvider> makeCredentialsProvider(const S3CredentialsConfig& config,
   boost::asio::io_context& ioContext) {
   // std::visit needs the same return type for each alternative, so the lambda names the base
   // pointer explicitly; the two make_unique results would otherwise differ in type.
   return std::visit(
      [&](const auto& entry) -> std::unique_ptr<s3::CredentialsProvider> {
         using Entry = std::decay_t<decltype(entry)>;
         // Chosen at compile time for each alternative. The discarded branch is not instantiated,
         // so the explicit entry needs no host or port. An alternative added to the variant would
         // fall into the else branch.
         if constexpr (std::is_same_v<Entry, ExplicitCredentialsConfig>)
            return std::make_unique<s3::ExplicitCredentialsProvider>(
               entry.accessKey, SecretText(entry.secretAccessKey), SecretText(entry.sessionToken));
         else
            return std::make_unique<s3::InstanceMetadataCredentialsProvider>(
               entry.host, std::to_string(entry.port), ioContext);
      },
      config);
}

// Verifies the peer against the system's root certificates and those of the configured folder.
std::shared_ptr<boost::asio::ssl::context> makeTlsContext(const S3SingleFileStorageProviderConfig& config) {
   auto context = HttpsBackend::createSslContext(HttpsBackend::CertificateVerification::systemRoots);
   // OpenSSL looks certificates up in such a folder by file names made from the subject's hash, so
   // a certificate under an ordinary file name is not found.
   if (config.certificateFolder) context->add_verify_path(config.certificateFolder->string());
   return context;
}

}

// The client receives a raw pointer to the credentials provider, which must therefore be
// initialised first. The declaration order in the class decides that, not the order of this list.
S3SingleFileStorageProvider::S3SingleFileStorageProvider(const S3SingleFileStorageProviderConfig& config,
   Multiplexer& multiplexer)
   : StorageProvider(config.name),
     credentialsProvider(makeCredentialsProvider(config.s3Credentials, multiplexer.getIOContext())),
     client(config.s3Host, config.s3Region, credentialsProvider.get(), multiplexer.getIOContext(),
        config.s3AddressingScheme, config.s3Bucket, std::to_string(config.s3Port), makeTlsContext(config)),
     prefix(config.s3Prefix) {}

S3SingleFileStorageProvider::~S3SingleFileStorageProvider() = default;

CanonicalStoragePath S3SingleFileStorageProvider::canonicalizePath(const std::string& path) const {
   // A "." or ".." segment or an encoded dot would let the store resolve the key to an object
   // outside the prefix, so such paths are refused here already.
   if (!s3::isSafeObjectKey(path))
      throw RuntimeException(makeSqlstate("58S01"),
         LocalizedString(modulePath, "The given storage path is not a valid URI path."));
   return CanonicalStoragePath(path, *this, CanonicalStoragePath::Existence::Unknown);
}

bool S3SingleFileStorageProvider::remove(const CanonicalStoragePath&) const { refuseWrite(); }

std::shared_ptr<StorageResource> S3SingleFileStorageProvider::open(AccessMode mode, bool skipValidation,
   const CanonicalStoragePath& path, const ClusterLockHandle&) const {
   if (mode != AccessMode::ReadOnly) refuseWrite();
   // No separator is put between the parts: prefix "db/" and path "a.file" give the key
   // "db/a.file", while prefix "db" gives "dba.file". The identifier keeps the path without the
   // prefix.
   auto resource = std::make_shared<S3SingleFileStorageResource>(
      StorageIdentifier{path.path, getName()}, client, prefix + path.path);
   // When this throws, the shared pointer frees the new resource and the caller receives nothing.
   resource->open(skipValidation);
   return resource;
}

// Closes the resource but leaves the caller's pointer set, so the object lives until its last
// owner lets go. The pointer must not be null.
void S3SingleFileStorageProvider::relinquish(std::shared_ptr<StorageResource>& resource) const { resource->close(); }

void S3SingleFileStorageProvider::checkAccess(AccessMode, const CanonicalStoragePath&) const {
   throw RuntimeException(makeSqlstate("0A000"),
      LocalizedString(modulePath, "S3 storage resource is not yet implemented"));
}

std::shared_ptr<StorageResource> S3SingleFileStorageProvider::create(bool, bool, uint16_t,
   const CanonicalStoragePath&, const ClusterLockHandle&) const {
   refuseWrite();
}

}
