// Tests of the S3 storage provider and its resource against the loopback object store: opening a database image, reads of every kind, refusals, bad paths, missing and failing objects.
#include "rts/database/S3SingleFileStorageProvider.hpp"

#include "infra/net/S3Client.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "rts/database/StorageProviders.hpp"
#include "rts/database/storage/ExplicitIoStorageResource.hpp"
#include "rts/database/storage/FileStorageResource.hpp"
#include "rts/database/storage/RootRecord.hpp"
#include "rts/database/storage/S3SingleFileStorageResource.hpp"
#include "test/infra/net/S3TestSupport.hpp"
#include "test/rts/database/StorageProviderTestSupport.hpp"

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>

namespace norda {
namespace {

using namespace std::chrono_literals;
using test::expectRuntimeError;

// Region, bucket and keys go both to the loopback store and to the provider's configuration; they
// must agree, or the store would report signature problems.
const std::string region = "us-test-1";
const std::string bucket = "norda-bucket";
const test::S3TestKeys keys{"AKIDNORDATEST", "norda-test-secret", ""};

// Only the last component varies, so different numbers give different ids.
ObjectStoreId idOf(uint32_t n) { return ObjectStoreId::make(ObjectStoreId::RelationDataBlock, 1, 0, 0, n); }

struct StoredObject {
   uint32_t id;
   std::string bytes;
};

// The objects every image holds: one that fills its range and one that leaves padding.
const std::vector<StoredObject> storedObjects = {{1, std::string(4096, 'a')}, {2, "short object"}};

// A database file with the objects, made with the file storage resource; its bytes.
std::string makeImage(const boost::filesystem::path& path) {
   test::RecordingHook hook;
   // The image is written by the file resource, so the tests also show that the S3 resource reads
   // the format of local database files.
   ExplicitIoStorageResource resource(AccessMode::ReadWrite, StorageIdentifier{path.string(), "local"});
   resource.create(1, true, false, false, hook);
   for (const StoredObject& object : storedObjects) {
      auto handle = resource.allocate(object.bytes.size());
      std::memcpy(handle->memory, object.bytes.data(), object.bytes.size());
      resource.writeBack(*handle);
      // The object's own size is registered apart from its allocation, which may be larger; that
      // is how a read can later leave out the padding.
      resource.registerObject(idOf(object.id), *handle, object.bytes.size(), 0, 0);
      resource.markUncommittedChanges();
   }
   resource.commit();
   // Commit and close come before the file is read back, so the bytes are those of a finished
   // database.
   resource.close();
   auto bytes = test::readWholeFile(path);
   return std::string(bytes.begin(), bytes.end());
}

// The image with its current root record claiming a size that ends inside the directory.
std::string withDirectoryBeyondTheSize(const std::string& image) {
   std::string bytes = image;
   auto* slots = reinterpret_cast<uint8_t*>(bytes.data());
   // The index of the current slot times the record size is its byte offset: slot 1 starts one
   // record size in. The pointer leads into the copy, so the caller's image stays unchanged.
   uint8_t* record = slots + RootRecord::selectValid(slots, true) * RootRecord::size;
   DatabaseFileInfo info = DatabaseFileInfo::fromRootRecord(record);
   uint64_t sequence;
   // Copied bytewise because the field need not be aligned. The number is written back unchanged,
   // so the edited record keeps its place in the order of the slots.
   std::memcpy(&sequence, record + RootRecord::sequenceNumberOffset, sizeof(sequence));
   // With this size only the directory's first byte lies inside the database.
   info.sizeAtCommit = info.directoryStart + 1;
   // The whole record is built anew instead of patching one field, so it still counts as a valid
   // root record and the open gets as far as checking the directory.
   RootRecord::build(record, info, sequence, info.lastModifiedVersion);
   return bytes;
}

// Writes the certificate where a hashed verification folder expects it.
void writeHashedCertificate(const boost::filesystem::path& folder, const std::string& pem) {
   // The BIO reads straight from the string's memory without copying it, so pem must stay alive
   // while the certificate is parsed.
   std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
   std::unique_ptr<X509, decltype(&X509_free)> certificate(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr),
      X509_free);
   // On failure this leaves only the helper; the fixture's constructor carries on and the test is
   // marked as failed.
   ASSERT_TRUE(certificate);
   char name[16];
   // OpenSSL looks up a certificate in such a folder by the hash of its subject name, as eight hex
   // digits, a dot and a counter. The counter 0 fits because the folder holds just one. The name
   // takes 11 bytes with its terminator, within the 16 here.
   std::snprintf(name, sizeof(name), "%08lx.0", X509_subject_name_hash(certificate.get()));
   // The temporary stream closes at the end of the statement, so the file is complete when the
   // helper returns.
   std::ofstream(folder / name) << pem;
}

// What one asynchronous read delivered, waited for with a deadline.
class ReadOutcome {
   public:
   // The callback keeps a pointer to this object, which therefore has to outlive the read. It
   // notifies under the lock, so a waiter it wakes cannot go on before notify_all has returned.
   StorageResource::ReadCompletion completion() {
      return [this](ValueOrException<std::unique_ptr<StorageBuffer>>&& outcome) {
         std::lock_guard lock(mutex);
         result.emplace(std::move(outcome));
         done.notify_all();
      };
   }

   // The outcome, or none when it did not come in time.
   std::optional<ValueOrException<std::unique_ptr<StorageBuffer>>>& wait() {
      std::unique_lock lock(mutex);
      // The condition is tested before sleeping, so an outcome that came earlier is not missed.
      // The return value can be ignored because an empty result already tells of the timeout.
      done.wait_for(lock, 30s, [&] { return result.has_value(); });
      return result;
   }

   private:
   // Guards the result between the completing thread and the waiter. The reference that wait
   // returns is read without the lock, which relies on the completion being called only once.
   std::mutex mutex;
   std::condition_variable done;
   std::optional<ValueOrException<std::unique_ptr<StorageBuffer>>> result;
};

// Takes exactly the buffer's size, so a read that wrongly included padding would compare unequal.
std::string text(const StorageBuffer& buffer) { return std::string(static_cast<const char*>(buffer.data()), buffer.size); }

// Each test starts with an empty store and a ready image, and uploads the image itself under the
// path it needs. The members exist before the constructor's body runs, so the certificate can be
// taken from the running store.
class S3SingleFileStorageProviderTest : public testing::Test {
   protected:
   S3SingleFileStorageProviderTest() {
      boost::filesystem::create_directories(certificates());
      writeHashedCertificate(certificates(), store.certificatePem());
      image = makeImage(env.directory.path / "image.norda");
      // The provider is given this multiplexer for its requests, so its threads run before any
      // test opens a resource.
      env.multiplexer.startMultiplexerThreads(2, nullptr);
   }

   boost::filesystem::path certificates() const { return env.directory.path / "certificates"; }

   S3SingleFileStorageProviderConfig config(const std::string& prefix) const {
      S3SingleFileStorageProviderConfig config;
      config.name = "s3";
      config.s3Bucket = bucket;
      config.s3Region = region;
      config.s3Prefix = prefix;
      config.s3Host = "127.0.0.1";
      // The port is asked from the running store instead of being fixed.
      config.s3Port = static_cast<uint32_t>(std::stoul(store.portText()));
      // The host is an IP address, which cannot carry the bucket as a subdomain, so the bucket
      // goes into the path, as in /norda-bucket/tenant1/db1.
      config.s3AddressingScheme = S3SingleFileStorageProviderConfig::AddressingScheme::PathStyle;
      config.certificateFolder = certificates();
      config.s3Credentials = ExplicitCredentialsConfig{keys.accessKeyId, keys.secretAccessKey, ""};
      return config;
   }

   // Each call destroys the provider made before, so references to it and canonical paths that
   // came from it must not be used afterwards.
   S3SingleFileStorageProvider& provider(const std::string& prefix = "") {
      made = std::make_unique<S3SingleFileStorageProvider>(config(prefix), env.multiplexer);
      return *made;
   }

   // Replaces the provider too. A test that wants a second resource of the same provider has to go
   // through made instead. The false leaves validation on.
   std::shared_ptr<StorageResource> open(const std::string& path, const std::string& prefix = "") {
      return provider(prefix).canonicalizePath(path).open(AccessMode::ReadOnly, false);
   }

   // A missing object is reported but cannot end a function that returns a value, so the handle of
   // slot 0 stands in and the test goes on as failed.
   static ReadHandle handleOf(StorageResource& resource, uint32_t id) {
      auto slot = resource.getObjectMap().findUsed(idOf(id));
      EXPECT_TRUE(slot);
      return resource.getReadHandle(resource.getObjectMap().entry(slot.value_or(0)));
   }

   // The threads stop first when the environment goes, after the provider and the store.
   test::ProviderEnvironment env;
   test::S3TestServer store{keys, region, bucket};
   // Retries end after 5 seconds, well below the 30 that ReadOutcome waits, so a failing read can
   // report its error before the wait gives up.
   test::ScopedSetting<std::chrono::milliseconds> budget{s3MaxRetryDuration, 5000ms};
   std::string image;
   LimitingTracker tracker{"test", 0, nullptr};
   // Declared last and so destroyed first, while the store and the multiplexer it uses still
   // exist.
   std::unique_ptr<S3SingleFileStorageProvider> made;
};

TEST_F(S3SingleFileStorageProviderTest, OpensTheImageUnderThePrefixAndReadsItsObjects) {
   store.putObject("/tenant1/db1", image);
   test::LogCapture capture;
   auto resource = open("/db1", "/tenant1");

   auto requests = store.requests();
   // One request fetches the first 8192 bytes with the root record, the other the directory.
   ASSERT_EQ(requests.size(), 2u);
   EXPECT_EQ(requests[0].target, "/norda-bucket/tenant1/db1");
   EXPECT_EQ(requests[0].field("range"), "bytes=0-8191");
   EXPECT_EQ(store.signatureProblems(), std::vector<std::string>());
   EXPECT_TRUE(resource->isOpen());
   EXPECT_EQ(resource->getAccessMode(), AccessMode::ReadOnly);
   // The identifier names the provider and the path but leaves out the prefix /tenant1.
   EXPECT_EQ(resource->getStorageIdentifier().toString(), "s3:/db1");
   EXPECT_LE(resource->getSize(), image.size());
   // A nonzero checksum shows that the directory was validated; an open that skips validation
   // leaves it 0.
   EXPECT_NE(resource->getFileInfo().directoryChecksum, 0u);

   for (const StoredObject& object : storedObjects) {
      ReadHandle handle = handleOf(*resource, object.id);
      // The handle only says where the object lies; there is no mapped memory, so the contents
      // must be fetched.
      EXPECT_EQ(handle.memory, nullptr);
      EXPECT_EQ(text(*resource->read(handle, tracker)), object.bytes);

      ReadOutcome whole;
      resource->readAsync(handle, tracker, whole.completion());
      auto& received = whole.wait();
      ASSERT_TRUE(received);
      EXPECT_EQ(text(*received->value()), object.bytes);

      // Sized for the whole allocation, not just the object, so there is room even if the padding
      // is fetched as well.
      std::string destination(handle.allocationSize, '\0');
      ReadOutcome into;
      resource->readIntoBufferAsync(handle, destination.data(), handle.objectSize, into.completion());
      auto& filled = into.wait();
      ASSERT_TRUE(filled);
      // The returned buffer refers to the caller's memory and is not a copy.
      EXPECT_EQ(filled->value()->data(), destination.data());
      EXPECT_EQ(text(*filled->value()), object.bytes);
   }
   // Makes sure that the second object really has padding, without which the comparisons above
   // could not show that it is cut off.
   EXPECT_LT(handleOf(*resource, 2).objectSize, handleOf(*resource, 2).allocationSize);

   auto record = capture.only("objstore-open");
   const JSONNode& entries = *record->tryFindChild("v");
   for (const char* key : {"path", "elapsed-read-root-record", "database-version", "creation-norda-version",
           "encrypted", "database-size", "last-write", "directory-bytes", "elapsed-read-directory", "elapsed"})
      EXPECT_TRUE(entries.tryFindChild(key)) << key;
   EXPECT_EQ(entries.tryFindChild("database-version")->readString(), "1");
}

TEST_F(S3SingleFileStorageProviderTest, CommitAndCloseSendNothingAndAClosedResourceStillReads) {
   store.putObject("/db1", image);
   auto resource = open("/db1");
   // Opened through the existing provider, because the open helper would destroy the one that
   // resource came from.
   auto other = made->canonicalizePath("/db1").open(AccessMode::ReadOnly, true);
   // Compares addresses: both resources hand out one and the same map, and it is empty because
   // nothing is ever allocated here.
   EXPECT_EQ(&resource->getFreeSpaceMap(), &other->getFreeSpaceMap());
   EXPECT_TRUE(resource->getFreeSpaceMap().count() == 0);
   // Taken after both opens, so any later difference would come from the commit or the close.
   const size_t before = store.requests().size();
   {
      test::LogCapture capture;
      resource->commit();
      auto record = capture.only("objstore-commit");
      EXPECT_EQ(record->tryFindChild("v")->tryFindChild("uncommitted-changes")->type, JSONNode::False);
   }
   // Closes the resource, but the shared pointer keeps the object alive, and the read below shows
   // that a holder can still fetch data.
   made->relinquish(resource);
   EXPECT_FALSE(resource->isOpen());
   EXPECT_EQ(store.requests().size(), before);
   EXPECT_EQ(text(*resource->read(handleOf(*resource, 2), tracker)), storedObjects[1].bytes);
   expectRuntimeError([&] { resource->allocate(10); }, "XX000", "The S3 storage resource is read-only");
}

TEST_F(S3SingleFileStorageProviderTest, RefusesEveryWriteBeforeAskingTheStore) {
   // The object exists, so the refusals below cannot come from a missing database.
   store.putObject("/db1", image);
   auto& s3 = provider();
   CanonicalStoragePath path = s3.canonicalizePath("/db1");
   // Making the path canonical asks the store nothing, hence existence is not known yet.
   EXPECT_EQ(path.existence, CanonicalStoragePath::Existence::Unknown);
   EXPECT_EQ(s3.getType(), StorageProviderType::S3SingleFile);
   const char* readOnly = "Storage provider is read-only";
   expectRuntimeError([&] { path.open(AccessMode::ReadWrite, false); }, "0A000", readOnly);
   expectRuntimeError([&] { path.open(AccessMode::WriteOnly, false); }, "0A000", readOnly);
   expectRuntimeError([&] { path.create(false, false, 1); }, "0A000", readOnly);
   expectRuntimeError([&] { s3.remove(path); }, "0A000", readOnly);
   // The access check is refused even for reading, with a message of its own.
   expectRuntimeError([&] { path.checkAccess(AccessMode::ReadOnly); }, "0A000",
      "S3 storage resource is not yet implemented");
   EXPECT_TRUE(store.requests().empty());
}

TEST_F(S3SingleFileStorageProviderTest, AcceptsOnlyPathsThatNameOneObject) {
   auto& s3 = provider();
   // Dots are allowed inside a longer segment, as in .b or c..d, and escapes are kept as written:
   // /%41 does not become /A.
   for (const char* path : {"/db/x.db", "/a%20b", "/a/.b/c..d", "/%41"})
      EXPECT_EQ(s3.canonicalizePath(path).path, path);
   // A segment that means . or .. is refused in escaped form too: %2e and %2E both stand for a
   // dot, so .%2e is the parent directory. The others lack the leading slash, hold a blank or raw
   // non-ASCII bytes, or start a query.
   for (const char* path : {"", "db/x", "/a b", "/caf\xc3\xa9", "/a?b", "/..", "/../other", "/a/./b", "/a/%2e%2E/b",
           "/a/%2E", "/a/.%2e"})
      expectRuntimeError([&] { s3.canonicalizePath(path); }, "58S01", "The given storage path is not a valid URI path.");
}

TEST_F(S3SingleFileStorageProviderTest, AMissingOrShortObjectFailsTheOpen) {
   // 100 bytes are far fewer than the 8192 asked for, so the object is found but its header is
   // incomplete.
   store.putObject("/short", image.substr(0, 100));
   auto& s3 = provider();
   CanonicalStoragePath missing = s3.canonicalizePath("/missing");
   // A positive answer here does not prove that the object is there; only the open finds out.
   EXPECT_TRUE(s3.exists(missing));
   expectRuntimeError([&] { missing.open(AccessMode::ReadOnly, false); }, "58S01", "The database does not exist");
   expectRuntimeError([&] { s3.canonicalizePath("/short").open(AccessMode::ReadOnly, false); }, "58030",
      "Unable to read header");
}

TEST_F(S3SingleFileStorageProviderTest, OnlyValidationRefusesADirectoryBeyondTheRecordedSize) {
   store.putObject("/db1", withDirectoryBeyondTheSize(image));
   CanonicalStoragePath path = provider().canonicalizePath("/db1");
   expectRuntimeError([&] { path.open(AccessMode::ReadOnly, false); }, "XX001",
      "database corrupted: invalid directory position");
   auto skipped = path.open(AccessMode::ReadOnly, true);
   EXPECT_EQ(skipped->getFileInfo().directoryChecksum, 0u);
   // Only the recorded size was falsified; the directory itself is intact, so the objects are
   // still found.
   EXPECT_EQ(text(*skipped->read(handleOf(*skipped, 2), tracker)), storedObjects[1].bytes);
   {
      // Switching the global setting off lets the open through as the argument does, although the
      // argument asks for validation.
      test::ScopedSetting<bool> noValidation(objectstoreValidateBlocks, false);
      EXPECT_TRUE(path.open(AccessMode::ReadOnly, false)->isOpen());
   }
}

TEST_F(S3SingleFileStorageProviderTest, AFailedReadIsReportedAndTheNextOneWorks) {
   store.putObject("/db1", image);
   auto resource = open("/db1");
   ReadHandle handle = handleOf(*resource, 1);
   {
      test::LogCapture capture;
      // Exactly one refusal is queued. If the client retried a 403, the second attempt would get
      // the real object and the read would succeed.
      store.script({test::CannedResponse{403, "<Error><Code>AccessDenied</Code></Error>", "application/xml"}});
      expectRuntimeError([&] { resource->read(handle, tracker); }, "58030", "Unable to read from storage resource");
      auto record = capture.only("objstore-read-failed");
      EXPECT_TRUE(record->tryFindChild("v")->tryFindChild("error"));
   }
   EXPECT_EQ(text(*resource->read(handle, tracker)), storedObjects[0].bytes);

   // Queued again because the blocking read used up the first one.
   store.script({test::CannedResponse{403, "<Error><Code>AccessDenied</Code></Error>", "application/xml"}});
   ReadOutcome failed;
   resource->readAsync(handle, tracker, failed.completion());
   auto& outcome = failed.wait();
   ASSERT_TRUE(outcome);
   ASSERT_FALSE(outcome->hasValue());
   // The asynchronous read passes on the client's own exception, while the blocking read above
   // turns it into a RuntimeException with state 58030.
   EXPECT_THROW(std::rethrow_exception(outcome->exception()), s3::S3Client::S3Exception);
}

TEST_F(S3SingleFileStorageProviderTest, TheRegistryBuildsTheProviderOfItsConfiguration) {
   StorageProvidersConfig configured;
   // The map's key is the name by which the storage identifier below finds the provider.
   configured.providers["s3"] = config("");
   StorageProviders providers(configured, env.manager, env.multiplexer);
   store.putObject("/db1", image);
   CanonicalStoragePath path = providers.getCanonicalPath(StorageIdentifier{"/db1", "s3"});
   EXPECT_EQ(path.provider->getType(), StorageProviderType::S3SingleFile);
   auto resource = path.open(AccessMode::ReadOnly, false);
   EXPECT_EQ(text(*resource->read(handleOf(*resource, 2), tracker)), storedObjects[1].bytes);
   // Handed back while the registry, a local of this test, still owns the provider.
   path.relinquish(resource);
}

}
}
