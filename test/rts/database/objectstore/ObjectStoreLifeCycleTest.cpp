// Tests of the object store's life cycle and records: the close statistics, the database cache, transient resources, the trace records of writes and the zero-checksum rules.
#include "ObjectStoreTestSupport.hpp"

#include "infra/parallel/Transaction.hpp"
#include "infra/util/Setting.hpp"
#include "rts/database/storage/Crc32c.hpp"
#include "test/rts/database/TransientResourceStandIn.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace norda {
namespace {

using test::blockId;
using test::expectRuntimeError;
using test::keyText;
using test::noise;
using test::rawKey;
using test::repetitive;

using Compression = Compressor::Compression;

// Follows object stores from opening to closing and judges them mostly by the records they log,
// with the contents read back as a second check. The usual path is to create and close a database,
// start a log capture, reopen, access and close, then read the objstore-close records. Compressed
// objects are read through shadow copies, which the database cache can keep from one opening of an
// unchanged file to the next. Tests that want this cache turn it on before creating their
// database. Others register damaged objects directly with the resource to reach the checksum and
// decompression errors.
class ObjectStoreLifeCycle : public test::ObjectStoreTest {
   protected:
   // The database cache on, in a directory of the test.
   void enableDatabaseCache() {
      diskLimit.emplace(dbcacheDiskLimit, MemoryLimit(BoundedQuantity::absolute(uint64_t{1} << 30)));
      directory.emplace(dbcacheDirectory, cacheDirectory.path);
      // Replaced last, so that the new manager is constructed with the cache limit and the
      // directory already in force.
      manager.emplace(volumes, newDatabases, multiplexer);
   }

   // A committed database holding one compressible object, optionally encrypted.
   void createDatabase(const std::string& content, uint8_t scheme) {
      ObjectStore& store = openStore(createFile());
      // With scheme 0 the file gets no key at all. Any other value needs the key first, because an
      // insert under a scheme without a key throws.
      if (scheme) store.createKey({EncryptionMethod::Aes256Gcm, KeyDerivation::Method::Raw, keyText(rawKey)});
      store.insert(blockId(1), content.data(), content.size(), Compression::Lz4, scheme);
      store.commit();
      closeAll(store);
   }

   // Declared ahead of the settings and therefore destroyed after them, so the directory outlives
   // the setting that names it.
   test::TemporaryDirectory cacheDirectory;
   // Both settings stay empty until enableDatabaseCache fills them, so a test that does not call
   // it runs with the settings it finds.
   std::optional<test::ScopedSetting<MemoryLimit>> diskLimit;
   std::optional<test::ScopedSetting<boost::filesystem::path>> directory;
};

TEST_F(ObjectStoreLifeCycle, AnUnboundStoreHasAnEmptyIdentifierAndClosesToNothing) {
   test::LogCapture capture;
   ObjectStore store(tracker, nullptr);
   EXPECT_TRUE(store.getStorageIdentifier().toString().empty());
   EXPECT_TRUE(store.getValidIds().empty());
   // Without a resource there is nothing to erase from, and the call must simply return. The close
   // below then gives a null resource and logs no record.
   store.erase(blockId(1));
   EXPECT_FALSE(store.close());
   EXPECT_TRUE(capture.records("objstore-close").empty());
}

TEST_F(ObjectStoreLifeCycle, CloseReportsTheAccessesAndResetsAllButTheCacheCounters) {
   const std::string content = repetitive(30000);
   createDatabase(content, 0);
   test::LogCapture capture;
   {
      // Opened and closed with no access in between, a store logs no close record.
      ObjectStore& untouched = openStore(openFile());
      closeAll(untouched);
   }
   EXPECT_TRUE(capture.records("objstore-close").empty());

   std::shared_ptr<StorageResource> resource = openFile();
   ObjectStore& store = openStore(resource);
   EXPECT_EQ(contentOf(store, blockId(1)), content);
   // Closing the store only lets go of the resource, which stays open and can be bound again. Two
   // sessions of one store object are needed to see which counters start anew.
   store.close();
   store.open(resource);
   const std::string plain = noise(100);
   store.insert(blockId(2), plain.data(), plain.size(), Compression::Uncompressed, 0);
   EXPECT_EQ(contentOf(store, blockId(2)), plain);
   store.close();

   auto records = capture.records("objstore-close");
   ASSERT_EQ(records.size(), 2u);
   const JSONNode& first = records[0]->findChild("v");
   const JSONNode& second = records[1]->findChild("v");
   EXPECT_EQ(first.findChild("mode").readString(), "read-write");
   EXPECT_EQ(first.findChild("path").findChild("path").readString(), identifier().path);
   EXPECT_EQ(first.findChild("written-bytes").readInt(), 0);
   EXPECT_GT(first.findChild("accessed-bytes").findChild("indirect").readInt(), 0);
   // The shadow copy holds the decompressed object, so this is the full 30000 bytes and not the
   // smaller stored size. Making a copy is no write to the database, which is why written-bytes
   // stays 0.
   EXPECT_EQ(first.findChild("cache-write-bytes").readInt(), static_cast<int64_t>(content.size()));
   EXPECT_GT(first.findChild("main-resource-size-bytes").readInt(), 0);
   EXPECT_GT(first.findChild("cache-resource-size-bytes").readInt(), 0);
   // Counted anew, but for the shadow store's counters, which keep their totals.
   EXPECT_EQ(second.findChild("accessed-bytes").findChild("indirect").readInt(), 0);
   EXPECT_EQ(second.findChild("accessed-bytes").findChild("direct").readInt(), static_cast<int64_t>(plain.size()));
   // Still the 30000 bytes of the first session: the second one read an uncompressed object in
   // place and made no copy.
   EXPECT_EQ(second.findChild("cache-write-bytes").readInt(), static_cast<int64_t>(content.size()));
   resource->close();
}

// Installs a transaction that collects storage statistics on the calling thread.
struct CollectingTransaction {
   // The setter returns the transaction that was current before. The destructor puts it back, so
   // the thread does not keep a pointer to a member of a destroyed object.
   CollectingTransaction() : previous(TransactionBase::setCurrentTransaction(&transaction)) {
      transaction.ioStatistics = std::make_unique<IoStatistics>();
   }
   ~CollectingTransaction() { TransactionBase::setCurrentTransaction(previous); }

   IoStatistics& statistics() { return *transaction.ioStatistics; }

   // Must stay declared ahead of previous. Members are initialised in the order of declaration,
   // and the initialiser of previous installs the address of this one, which has to be constructed
   // by then.
   TransactionBase transaction{nullptr};
   TransactionBase* previous;
};

TEST_F(ObjectStoreLifeCycle, TheCurrentTransactionCollectsWritesAndFirstAccesses) {
   const std::string plain = noise(1000);
   const std::string packed = repetitive(20000);
   ObjectStore& store = openStore(createFile());
   // Outside a transaction, writes straight into the file are not the workload's.
   store.insert(blockId(1), plain.data(), plain.size(), Compression::Uncompressed, 0);
   test::LogCapture capture;
   {
      CollectingTransaction current;
      store.insert(blockId(2), plain.data(), plain.size(), Compression::Uncompressed, 0);
      store.insert(blockId(3), packed.data(), packed.size(), Compression::Zstd, 0);
      // Blocks 2 and 3; block 1 was written before the transaction became current.
      EXPECT_EQ(current.statistics().storageWrite.count.load(), 2u);
      contentOf(store, blockId(2));
      contentOf(store, blockId(2));
      EXPECT_EQ(contentOf(store, blockId(3)), packed);
      // Three reads give two accesses, since the second read of block 2 is not counted. The bytes
      // are those of the contents, 1000 + 20000 = 21000, so block 3 counts with its decompressed
      // size.
      EXPECT_EQ(current.statistics().storageAccess.count.load(), 2u);
      EXPECT_EQ(current.statistics().storageAccess.bytes.load(), plain.size() + packed.size());
   }
   closeAll(store);
   auto record = capture.only("objstore-close");
   // Block 2 takes 1000 bytes and a 4-byte checksum; without these 1004, what block 3 took
   // remains. Less than half of its 20000 bytes shows that the compressed size is reported. A
   // total below 1004 would wrap to a huge unsigned number and fail the check too.
   uint64_t packedSize = static_cast<uint64_t>(record->findChild("v").findChild("written-bytes").readInt()) - 1004;
   EXPECT_LT(packedSize, packed.size() / 2);
}

TEST_F(ObjectStoreLifeCycle, AnUnchangedDatabaseGetsItsShadowCopiesBackFromTheCache) {
   enableDatabaseCache();
   const std::string content = repetitive(30000);
   createDatabase(content, 0);
   test::LogCapture capture;
   // The first round makes the shadow copy, and its close leaves the copy in the cache. The second
   // round finds it there, so two rounds create one mapping and only the second reports a hit.
   for (int round = 0; round < 2; ++round) {
      ObjectStore& store = openStore(openFile());
      EXPECT_EQ(contentOf(store, blockId(1)), content);
      closeAll(store);
   }
   EXPECT_EQ(capture.records("objstore-tmpmapping-created").size(), 1u);
   auto records = capture.records("objstore-close");
   ASSERT_EQ(records.size(), 2u);
   EXPECT_FALSE(records[0]->findChild("v").findChild("had-cache-hit").readBool());
   const JSONNode& second = records[1]->findChild("v");
   EXPECT_TRUE(second.findChild("had-cache-hit").readBool());
   // The kept copy was not made by this store: its first access counts as read from the cache.
   EXPECT_GT(second.findChild("cache-read-bytes").readInt(), 0);
}

TEST_F(ObjectStoreLifeCycle, CopiesOfAChangedDatabaseAreNotCached) {
   enableDatabaseCache();
   const std::string content = repetitive(30000);
   createDatabase(content, 0);
   test::LogCapture capture;
   {
      ObjectStore& store = openStore(openFile());
      EXPECT_EQ(contentOf(store, blockId(1)), content);
      // One byte under another id is enough. The copy of block 1 still matches its object, but the
      // close of a changed store keeps nothing for the next opening.
      store.insert(blockId(2), "x", 1, Compression::Uncompressed, 0);
      closeAll(store);
   }
   ObjectStore& store = openStore(openFile());
   EXPECT_EQ(contentOf(store, blockId(1)), content);
   closeAll(store);
   auto records = capture.records("objstore-close");
   ASSERT_EQ(records.size(), 2u);
   EXPECT_FALSE(records[1]->findChild("v").findChild("had-cache-hit").readBool());
}

TEST_F(ObjectStoreLifeCycle, PlainCopiesOfEncryptedDatabasesAreCachedOnlyWhenAllowed) {
   enableDatabaseCache();
   const std::string content = repetitive(30000);
   createDatabase(content, 1);
   // The refusing setting comes first, so no copy from the allowed pass can be in the cache when
   // it is checked. Within a pass the first round can only fill the cache and the second shows
   // whether it did, so the expected hit equals the setting.
   for (bool allowed : {false, true}) {
      SCOPED_TRACE(allowed ? "allowed" : "not allowed");
      test::ScopedSetting<bool> caching(objectstoreCacheEncryptedResources, allowed);
      test::LogCapture capture;
      for (int round = 0; round < 2; ++round) {
         ObjectStore& store = openStore(openFile());
         store.unlock(1, keyText(rawKey));
         EXPECT_EQ(contentOf(store, blockId(1)), content);
         closeAll(store);
      }
      auto records = capture.records("objstore-close");
      ASSERT_EQ(records.size(), 2u);
      EXPECT_EQ(records[1]->findChild("v").findChild("had-cache-hit").readBool(), allowed);
   }
}

TEST_F(ObjectStoreLifeCycle, ATransientResourceStoresUncompressedAndHasNoShadowStore) {
   test::ScopedSetting<bool> force(forceShadowObjectstore, true);
   test::LogCapture capture;
   auto resource = std::make_shared<test::TransientResourceStandIn>(AccessMode::ReadWrite, identifier());
   resource->create(1, true, false, false, hook);
   ObjectStore& store = openStore(resource);
   const std::string content = repetitive(20000);
   store.insert(blockId(1), content.data(), content.size(), Compression::Zstd, 0);
   // Zstd was asked for, but a transient resource gets the bytes uncompressed, recorded as
   // compression 0. This is what lets the access below return a pointer into the stored range.
   EXPECT_EQ(entryOf(*resource, blockId(1))->compression, 0);
   uint64_t size = 0;
   const void* data = store.access(blockId(1), size);
   // Served in place, though the shadow store was forced.
   EXPECT_EQ(data, resource->getReadHandle(*entryOf(*resource, blockId(1))).memory);
   closeAll(store);
   EXPECT_TRUE(capture.records("objstore-tmpmapping-created").empty());
}

TEST_F(ObjectStoreLifeCycle, WritesAndErasesAreTracedWhileAsked) {
   test::ScopedSetting<bool> tracing(logObjectstore, true);
   test::LogCapture capture;
   ObjectStore& store = openStore(createFile());
   const std::string content = noise(500);
   store.insert(blockId(1), content.data(), content.size(), Compression::Uncompressed, 0);
   store.commit();
   // The size after LZ4 is not known in advance, so this insert works in temporary memory and logs
   // the write to the file as a record of its own. Noise does not shrink, so what is finally
   // stored is uncompressed.
   store.insert(blockId(1), content.data(), content.size(), Compression::Lz4, 0);
   store.erase(blockId(1));
   store.erase(blockId(1));

   std::vector<std::string> keys;
   std::vector<std::string> reusable;
   for (const std::string& line : capture.rawLines()) {
      auto record = test::parseLine(line);
      std::string key = record->findChild("k").readString();
      // A search backwards from position 0 can match only at the start, so this tests for a
      // prefix.
      if (key.rfind("objstore-insert", 0) == 0 || key.rfind("objstore-erase", 0) == 0 ||
          key == "objstore-write-to-main-resource")
         keys.push_back(key);
      if (key == "objstore-erase") reusable.push_back(record->findChild("v").findChild("space-reusable").readString());
   }
   // The second insert of block 1 replaces the first, so an erase is logged ahead of it. The last
   // entry is the first explicit erase; the second one finds nothing and logs nothing.
   const std::vector<std::string> expectedKeys = {"objstore-insert", "objstore-erase", "objstore-insert",
      "objstore-write-to-main-resource", "objstore-erase"};
   EXPECT_EQ(keys, expectedKeys);
   // The committed object's range may be reused only after the next commit, because the durable
   // state still refers to it. Its replacement was never committed, so that range is free at once.
   EXPECT_EQ(reusable, (std::vector<std::string>{"afterCommit", "immediately"}));

   auto inserts = capture.records("objstore-insert");
   ASSERT_EQ(inserts.size(), 2u);
   const JSONNode& direct = inserts[0]->findChild("v");
   EXPECT_EQ(direct.findChild("id").findChild("category").readString(), "RelationDataBlock");
   EXPECT_EQ(direct.findChild("id").findChild("part1").readInt(), 3);
   EXPECT_EQ(direct.findChild("requested-compression").readString(), "uncompressed");
   // 500 bytes of content and 4 of checksum are the least that fits; the allocation may be larger.
   EXPECT_GE(direct.findChild("allocated-size").readInt(), 504);
   EXPECT_TRUE(inserts[1]->findChild("v").findChild("use-temp-mem").readBool());
   auto writeRecord = capture.only("objstore-write-to-main-resource");
   const JSONNode& write = writeRecord->findChild("v");
   EXPECT_FALSE(write.findChild("will-store-compressed").readBool());
   EXPECT_EQ(write.findChild("compression-method").readString(), "uncompressed");
   EXPECT_EQ(write.findChild("encryption-method").readString(), "none");
}

// An all-zero payload has checksum 0 from seed 0: valid, except for an LZ4 entry, whose bytes
// can never be all zero.
TEST_F(ObjectStoreLifeCycle, ZeroChecksumsOfAllZeroObjectsAreValidUnlessTheEntryIsLz4) {
   test::ScopedSetting<bool> validation(objectstoreValidateChecksums, true);
   test::LogCapture capture;
   // The 0 asks for a file of version 0, whose checksums start from seed 0. In a file of version
   // 1, which starts from another seed, a block of zeros would not get the checksum 0.
   std::shared_ptr<StorageResource> resource = createFile(true, 0);
   ObjectStore& store = openStore(resource);
   EXPECT_EQ(store.getVersion(), 0);
   const std::string zeros(300, '\0');
   store.insert(blockId(1), zeros.data(), zeros.size(), Compression::Uncompressed, 0);
   EXPECT_EQ(contentOf(store, blockId(1)), zeros);
   EXPECT_EQ(capture.records("objstore-checksum-zero").size(), 1u);

   auto handle = resource->allocate(304);
   std::memset(handle->memory, 0, 304);
   // Registered past the store: 300 zero bytes and a zero checksum, 304 in all, just like block 1
   // except for the LZ4 mark. The refusal below thus comes from the compression kind alone.
   resource->registerObject(blockId(2), *handle, 300, static_cast<uint8_t>(Compression::Lz4), 0);
   uint64_t size = 0;
   expectRuntimeError([&] { store.access(blockId(2), size); }, "XX001",
      "database \"file:" + identifier().path +
         "\" has invalid checksum for object id \"Relation_DataBlock.3.1.0.2\" and object is all zero: Expected "
         "checksum 0. The database is corrupt and needs to be re-created.");

   // Zero stored behind bytes that are not all zero.
   auto other = resource->allocate(304);
   std::memset(other->memory, 7, 300);
   std::memset(static_cast<uint8_t*>(other->memory) + 300, 0, 4);
   resource->registerObject(blockId(3), *other, 300, 0, 0);
   // Here the stored 0 does not match the 300 bytes of 7 before it. Such a zero is logged under a
   // key of its own, apart from the valid one of block 1.
   EXPECT_THROW(store.access(blockId(3), size), RuntimeException);
   EXPECT_EQ(capture.records("objstore-checksum-zero-unexpected").size(), 1u);
}

// Damage the checksum cannot see shows as the compressor's message and a blank.
TEST_F(ObjectStoreLifeCycle, UndecompressableObjectsWithAValidChecksumAreDataCorrupted) {
   std::shared_ptr<StorageResource> resource = createFile();
   ObjectStore& store = openStore(resource);
   auto handle = resource->allocate(104);
   uint8_t* bytes = static_cast<uint8_t*>(handle->memory);
   std::memset(bytes, 0xEE, 100);
   // The payload starts with a 4-byte decompressed size, 5000 here, followed by filler bytes that
   // do not decompress to it.
   uint32_t declared = 5000;
   std::memcpy(bytes, &declared, sizeof(declared));
   // Computed over the damaged bytes with the seed of version 1 files, so validation passes and it
   // is the decompression that fails. The 4 bytes fill up the 104 allocated.
   uint32_t checksum = crc32c(0x1234, bytes, 100);
   std::memcpy(bytes + 100, &checksum, 4);
   resource->registerObject(blockId(1), *handle, 100, static_cast<uint8_t>(Compression::Lz4), 0);
   uint64_t size = 0;
   try {
      store.access(blockId(1), size);
      ADD_FAILURE() << "damaged LZ4 data was decompressed";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(toString(e.state), "XX001");
      std::string message = e.message.original();
      EXPECT_EQ(message.back(), ' ') << message;
   }
   // The failed copy leaves nothing behind; the next read fails the same way.
   EXPECT_THROW(store.access(blockId(1), size), RuntimeException);
}

}
}
