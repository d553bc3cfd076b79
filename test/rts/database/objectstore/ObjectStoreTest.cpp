// Tests of the object store's objects: round trips through compression and encryption, the stored bytes and their checksum, validation, the shadow object store, erase, rename and commits.
#include "ObjectStoreTestSupport.hpp"

#include "rts/database/storage/Crc32c.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace norda {
namespace {

using test::blockId;
using test::expectRuntimeError;
using test::keyText;
using test::noise;
using test::rawKey;
using test::readWholeFile;
using test::repetitive;
using test::writeWholeFile;

using Compression = Compressor::Compression;

// Checks what an object store writes for given content, compression and encryption scheme, and
// what it returns for it. Tests insert objects and read them back, then often close the store to
// inspect the directory entry, the raw file or a reopened store. A key must exist before an
// encrypted insert, changes are committed before the file is reopened, and an encrypted file is
// unlocked before it is read. Other tests damage files or entries, let a commit fail, or read from
// several threads. The parameter built here gives the encrypting tests their key.
EncryptionParameter aesParameter() {
   return {EncryptionMethod::Aes256Gcm, KeyDerivation::Method::Raw, keyText(rawKey)};
}

class ObjectStoreObjects : public test::ObjectStoreTest {};

// Every category, compression and encryption, empty objects too, on both resource kinds, read
// back at once and after commit and reopening.
TEST_F(ObjectStoreObjects, EveryKindOfObjectRoundTripsAndSurvivesReopening) {
   for (bool mapped : {true, false}) {
      SCOPED_TRACE(mapped ? "mapped" : "explicit I/O");
      // The same path serves both resource kinds, so the file of the mapped round has to go before
      // the other round creates its own.
      boost::filesystem::remove(identifier().path);
      ObjectStore& store = openStore(createFile(mapped));
      ASSERT_EQ(store.createKey(aesParameter()), 1);
      std::vector<std::pair<ObjectStoreId, std::string>> written;
      uint32_t n = 0;
      // Runs through the categories below that of the encryption key. Three compressions and two
      // schemes give 6 objects for each category, and n grows with every object, which keeps the
      // ids apart.
      for (uint16_t category = ObjectStoreId::DatabaseHeader; category < ObjectStoreId::DatabaseEncryptionKey; ++category)
         for (Compression compression : {Compression::Uncompressed, Compression::Lz4, Compression::Zstd})
            for (uint8_t scheme : {ObjectStoreId::noEncryptionSchemeId, ObjectStoreId::databaseEncryptionSchemeId}) {
               ObjectStoreId id = ObjectStoreId::make(category, n, 2, 3, n);
               // Compressible and incompressible contents take turns, and their sizes follow n:
               // 700 bytes for n = 0, 5001 for n = 1. Two objects mixed up would therefore show.
               std::string content = n % 2 ? repetitive(5000 + n) : noise(700 + n, n);
               store.insert(id, content.data(), content.size(), compression, scheme);
               written.emplace_back(id, content);
               ++n;
            }
      for (Compression compression : {Compression::Uncompressed, Compression::Lz4, Compression::Zstd})
         for (uint8_t scheme : {ObjectStoreId::noEncryptionSchemeId, ObjectStoreId::databaseEncryptionSchemeId}) {
            // The empty objects reuse a category from above, but n goes on counting, so no id
            // collides with an earlier one.
            ObjectStoreId id = ObjectStoreId::make(ObjectStoreId::Index, n, 0, 0, n);
            store.insert(id, "", 0, compression, scheme);
            written.emplace_back(id, "");
            ++n;
         }
      for (auto& [id, content] : written) EXPECT_EQ(contentOf(store, id), content) << id.to_string();
      store.commit();
      closeAll(store);

      ObjectStore& reopened = openStore(openFile(mapped));
      reopened.unlock(1, keyText(rawKey));
      for (auto& [id, content] : written) EXPECT_EQ(contentOf(reopened, id), content) << id.to_string();
      // One more than was inserted: the key record is listed among the objects.
      EXPECT_EQ(reopened.getValidIds().size(), written.size() + 1);
      closeAll(reopened);
   }
}

// The payload and a CRC-32C trailer from the seed, computed here by the table; the entry
// records what was done to the bytes.
TEST_F(ObjectStoreObjects, StoredObjectsAreTheirPayloadFollowedByItsChecksum) {
   struct Case {
      const char* name;
      uint16_t version;
      // The value the checksum starts from, which depends on the file version: 0 for version 0 and
      // 0x1234 for version 1.
      uint32_t seed;
      std::string content;
      Compression compression;
      uint8_t scheme;
      // What the entry must record: 0 for uncompressed, 1 for LZ4, 2 for Zstd. It differs from the
      // request when the data does not compress well enough, as in the case of noise with LZ4.
      uint8_t storedCompression;
      // -1: decided by the compressor.
      int64_t storedSize;
   };
   const std::string plain = noise(1000);
   // Encryption adds 32 bytes to the payload, so 1000 bytes become 1032. The 4 bytes of the
   // checksum are not part of the stored size in any case.
   const Case cases[] = {
      {"plain, version 1", 1, 0x1234, plain, Compression::Uncompressed, 0, 0, 1000},
      {"plain, version 0", 0, 0, plain, Compression::Uncompressed, 0, 0, 1000},
      {"empty", 1, 0x1234, "", Compression::Uncompressed, 0, 0, 0},
      {"encrypted", 1, 0x1234, plain, Compression::Uncompressed, 1, 0, 1032},
      {"incompressible asked for lz4", 1, 0x1234, plain, Compression::Lz4, 0, 0, 1000},
      {"compressible with lz4", 1, 0x1234, repetitive(4000), Compression::Lz4, 0, 1, -1},
      {"compressible with zstd", 1, 0x1234, repetitive(4000), Compression::Zstd, 0, 2, -1},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      boost::filesystem::remove(identifier().path);
      ObjectStore& store = openStore(createFile(true, c.version));
      if (c.scheme) store.createKey(aesParameter());
      store.insert(blockId(1), c.content.data(), c.content.size(), c.compression, c.scheme);
      store.commit();
      // The store gives the resource back still open, so the entry can be looked up. It is closed
      // before the file is read from outside.
      std::shared_ptr<StorageResource> resource = store.close();
      auto entry = entryOf(*resource, blockId(1));
      ASSERT_TRUE(entry);
      resource->close();

      EXPECT_EQ(entry->compression, c.storedCompression);
      EXPECT_EQ(entry->encryptionSchemeId, c.scheme);
      if (c.storedSize >= 0) {
         EXPECT_EQ(entry->objectSize, static_cast<uint64_t>(c.storedSize));
      } else {
         // The compressible contents have 4000 bytes, so at most 4000 * 2 / 5 = 1600 may be
         // stored.
         EXPECT_LE(entry->objectSize, c.content.size() * 2 / 5);
      }
      EXPECT_GE(entry->allocationSize, entry->objectSize + 4);
      std::vector<uint8_t> file = readWholeFile(identifier().path);
      const uint8_t* stored = file.data() + entry->offset;
      // Only bytes that were neither encrypted nor compressed can be compared with the input; for
      // the other cases the checksum below is the check on the stored range.
      if (!c.scheme && !c.storedCompression) {
         EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored), entry->objectSize), c.content);
      }
      // The checksum covers the bytes as stored, after compression and encryption, so it can be
      // verified without a key.
      uint32_t expected = detail::crc32cByTable(c.seed, stored, entry->objectSize);
      // Spelled out from the lowest byte up, so the comparison fixes a little-endian trailer
      // whatever the byte order of the host.
      uint8_t trailer[4] = {static_cast<uint8_t>(expected), static_cast<uint8_t>(expected >> 8),
         static_cast<uint8_t>(expected >> 16), static_cast<uint8_t>(expected >> 24)};
      EXPECT_EQ(std::memcmp(stored + entry->objectSize, trailer, 4), 0);
   }
}

TEST_F(ObjectStoreObjects, ObjectsCompressedOnlyWhenTheSavingReachesTheThreshold) {
   ObjectStore& store = openStore(createFile());
   const std::string content = repetitive(10000);
   store.insert(blockId(1), content.data(), content.size(), Compression::Zstd, 0);
   // Measured instead of assumed, because the compressed size depends on the Zstd library. The
   // thresholds below are built from this number.
   uint64_t compressedSize = entryOf(*store.close(), blockId(1))->objectSize;
   ASSERT_LT(compressedSize, 1000u);

   // The threshold admits exactly compressedSize / 10000 and nothing below it.
   ObjectStore& again = openStore(openFile());
   {
      // Were the compressed size 200, this threshold would be 0.02 and the data would just meet
      // it. The next one would be 0.0199, which the same data misses, so all 10000 bytes are
      // stored plain.
      test::ScopedSetting<double> threshold(tentativeCompressionThreshold, static_cast<double>(compressedSize) / 10000);
      again.insert(blockId(2), content.data(), content.size(), Compression::Zstd, 0);
   }
   {
      test::ScopedSetting<double> threshold(tentativeCompressionThreshold,
         static_cast<double>(compressedSize - 1) / 10000);
      again.insert(blockId(3), content.data(), content.size(), Compression::Zstd, 0);
   }
   std::shared_ptr<StorageResource> resource = again.close();
   EXPECT_EQ(entryOf(*resource, blockId(2))->compression, 2);
   EXPECT_EQ(entryOf(*resource, blockId(3))->compression, 0);
   EXPECT_EQ(entryOf(*resource, blockId(3))->objectSize, 10000u);
}

TEST_F(ObjectStoreObjects, EncryptionNeedsAKeyAndAKnownScheme) {
   ObjectStore& store = openStore(createFile());
   expectRuntimeError([&] { store.insert(blockId(1), "abc", 3, Compression::Uncompressed, 1); }, "58030",
      "unable to encrypt object: Encryption scheme uninitialized");
   store.createKey(aesParameter());
   expectRuntimeError([&] { store.insert(blockId(1), "abc", 3, Compression::Uncompressed, 2); }, "58030",
      "unknown encryption scheme id: 2");
   uint64_t size = 0;
   // The refused inserts must not leave an entry behind: the id is unknown afterwards.
   EXPECT_THROW(store.access(blockId(1), size), RuntimeException);
   EXPECT_EQ(store.getEncryptionMethod(1), EncryptionMethod::Aes256Gcm);
   EXPECT_EQ(store.getEncryptionMethod(0), EncryptionMethod::None);
}

// A byte changed in the file: found on access unless validation was turned off, always by the scan.
TEST_F(ObjectStoreObjects, DamagedObjectsFailValidationWithDataCorrupted) {
   const std::string content = noise(3000);
   ObjectStore& store = openStore(createFile());
   store.insert(blockId(7), content.data(), content.size(), Compression::Uncompressed, 0);
   store.commit();
   std::shared_ptr<StorageResource> resource = store.close();
   // Taken from the entry while the resource is open, since the change below is made in the closed
   // file.
   uint64_t offset = entryOf(*resource, blockId(7))->offset;
   resource->close();
   std::vector<uint8_t> file = readWholeFile(identifier().path);
   file[offset + 100] ^= 0x55;
   // Only byte 100 of the content is altered, not the checksum behind its 3000 bytes. The error
   // message quotes the checksum as stored, so it is read from there.
   uint32_t expected = test::loadAt<uint32_t>(file, offset + 3000);
   writeWholeFile(identifier().path, file);

   const std::string message = "database \"file:" + identifier().path +
                               "\" has invalid checksum for object id \"Relation_DataBlock.3.1.0.7\": Expected checksum " +
                               std::to_string(expected) + ". The database is corrupt and needs to be re-created.";
   {
      test::ScopedSetting<bool> unchecked(objectstoreValidateChecksums, false);
      ObjectStore& damaged = openStore(openFile());
      // With validation off the access returns the damaged bytes at their full length. The scan
      // below checks regardless of the setting and reports the damage as a result instead of
      // throwing.
      EXPECT_EQ(contentOf(damaged, blockId(7)).size(), 3000u);
      auto [valid, reason] = damaged.validateAllObjects();
      EXPECT_FALSE(valid);
      EXPECT_EQ(std::string(reason.original()), message);
      closeAll(damaged);
   }

   // Validation on access is the default.
   for (bool mapped : {true, false}) {
      ObjectStore& checked = openStore(openFile(mapped));
      uint64_t size = 0;
      expectRuntimeError([&] { checked.access(blockId(7), size); }, "XX001", message);
      closeAll(checked);
   }
}

TEST_F(ObjectStoreObjects, MissingObjectsAreDataCorruptedOnAccessAndNullUnchecked) {
   ObjectStore& store = openStore(createFile());
   uint64_t size = 0;
   expectRuntimeError([&] { store.access(blockId(9), size); }, "XX001",
      "Object not found in database \"file:" + identifier().path + "\"");
   // Set to 5 so that the 0 checked below can only come from the call itself.
   size = 5;
   EXPECT_EQ(store.accessUnchecked(blockId(9), size), nullptr);
   EXPECT_EQ(size, 0u);
   const std::string bytes = "abc";
   store.insert(blockId(8), bytes.data(), bytes.size(), Compressor::Compression::Uncompressed, 0);
   const void* found = store.accessUnchecked(blockId(8), size);
   ASSERT_NE(found, nullptr);
   EXPECT_EQ(std::string(static_cast<const char*>(found), size), bytes);
   store.erase(blockId(8));
   // Erasing what does not exist changes nothing.
   store.erase(blockId(9));
   // Renaming an unknown id must not create the new one, so after the erase of block 8 the list of
   // ids is empty.
   store.rename(blockId(9), blockId(10));
   EXPECT_TRUE(store.getValidIds().empty());
}

// Entries whose numbers do not fit together are refused instead of being read past their range.
TEST_F(ObjectStoreObjects, EntriesTooShortForTheirContentAreRefused) {
   ObjectStore& store = openStore(createFile());
   // The entries are registered with the resource directly, because an insert writes numbers that
   // fit together. The store is given the resource again afterwards.
   std::shared_ptr<StorageResource> resource = store.close();
   auto handle = resource->allocate(64);
   std::memset(handle->memory, 0x11, 64);
   // 62 bytes and the 4 of the checksum need 66, but the range has only 64.
   resource->registerObject(blockId(1), *handle, 62, 0, 0);
   auto tiny = resource->allocate(64);
   std::memset(tiny->memory, 0x22, 64);
   // 10 + 4 bytes fit into the range, so the size check lets this entry pass. They are fewer than
   // the 32 bytes that encryption alone adds, so they cannot be a complete ciphertext.
   resource->registerObject(blockId(2), *tiny, 10, 0, 1);
   store.open(resource);
   store.createKey(aesParameter());

   uint64_t size = 0;
   expectRuntimeError([&] { store.access(blockId(1), size); }, "XX001",
      "database \"file:" + identifier().path +
         "\" has an invalid object size for object id \"Relation_DataBlock.3.1.0.1\". The database is corrupt and needs "
         "to be re-created.");
   // The checksum, verified by default, refuses the ciphertext before decryption; without it the
   // decryption's own size check must.
   expectRuntimeError([&] { store.access(blockId(2), size); }, "XX001",
      store.invalidChecksumMessage(blockId(2), 0x22222222u, false).original());
   test::ScopedSetting<bool> unchecked(objectstoreValidateChecksums, false);
   try {
      store.access(blockId(2), size);
      ADD_FAILURE() << "a 10-byte ciphertext was decrypted";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(std::string(e.message.original()).rfind("unable to decrypt object: ", 0), 0u) << e.message.original();
   }
}

TEST_F(ObjectStoreObjects, EraseRenameAndReplaceKeepShadowCopiesInStep) {
   // Plain objects get shadow copies too while this is on, so each step below has a copy that
   // could go stale.
   test::ScopedSetting<bool> force(forceShadowObjectstore, true);
   ObjectStore& store = openStore(createFile());
   const std::string first = repetitive(6000);
   const std::string second = noise(300);
   store.insert(blockId(1), first.data(), first.size(), Compression::Lz4, 0);
   EXPECT_EQ(contentOf(store, blockId(1)), first);
   store.rename(blockId(1), blockId(2));
   EXPECT_EQ(contentOf(store, blockId(2)), first);
   // Content, size and compression all change under the same id. A copy left over from the old
   // object would give 6000 bytes instead of 300.
   store.insert(blockId(2), second.data(), second.size(), Compression::Uncompressed, 0);
   EXPECT_EQ(contentOf(store, blockId(2)), second);
   store.erase(blockId(2));
   uint64_t size = 0;
   EXPECT_THROW(store.access(blockId(2), size), RuntimeException);

   // A rename alone is a change that the commit writes.
   store.insert(blockId(3), first.data(), first.size(), Compression::Zstd, 0);
   store.commit();
   store.rename(blockId(3), blockId(4));
   store.commit();
   closeAll(store);
   ObjectStore& reopened = openStore(openFile());
   EXPECT_EQ(contentOf(reopened, blockId(4)), first);
   EXPECT_EQ(reopened.getValidIds().size(), 1u);
}

TEST_F(ObjectStoreObjects, CopiesAreReencodedByTheTargetsRules) {
   ObjectStore& source = openStore(createFile());
   source.createKey(aesParameter());
   const std::string content = repetitive(8000);
   source.insert(blockId(1), content.data(), content.size(), Compression::Zstd, 1);

   std::shared_ptr<StorageResource> target = createFileStorageResource<MmapStorageResource>(
      StorageIdentifier{(databaseDirectory.path / "copy.norda").string(), "file"}, 1, true, false, hook);
   ObjectStore& copy = openStore(target);
   // The target has no key, so the stored bytes cannot be taken over as they are. The object is
   // decrypted and decompressed, then stored by the target's arguments, which gives the full 8000
   // bytes.
   copy.copyFrom(source, blockId(1), Compression::Uncompressed, 0);
   EXPECT_EQ(entryOf(*target, blockId(1))->objectSize, content.size());
   EXPECT_EQ(contentOf(copy, blockId(1)), content);
}

// Until the new root record is durable the file keeps its previous state: a failed commit
// neither loses it nor lets later writes overwrite what it references.
TEST_F(ObjectStoreObjects, AFailedCommitLeavesThePreviousStateReadable) {
   const std::string kept = noise(5000, 1);
   const std::string replaced = noise(5000, 2);
   ObjectStore& store = openStore(createFile());
   store.insert(blockId(1), kept.data(), kept.size(), Compression::Uncompressed, 0);
   store.insert(blockId(2), replaced.data(), replaced.size(), Compression::Lz4, 0);
   store.commit();

   // Block 1 is erased and block 2 replaced, but the last durable root still refers to both old
   // ranges, which must therefore stay untouched.
   store.erase(blockId(1));
   const std::string newer = noise(5000, 3);
   store.insert(blockId(2), newer.data(), newer.size(), Compression::Uncompressed, 0);
   // Armed after the inserts and right before the commit, so the refused write is one that the
   // commit makes.
   hook.failAt("File::pwrite()", 1);
   expectRuntimeError([&] { store.commit(); }, "58030", "refused by the test");
   // Thirty blocks of 5000 bytes now look for space. Had the failed commit released the ranges of
   // the old blocks, these could be written over them, and the checks after reopening would find
   // foreign bytes.
   for (uint32_t n = 10; n < 40; ++n) {
      std::string filler(5000, static_cast<char>(n));
      store.insert(blockId(n), filler.data(), filler.size(), Compression::Uncompressed, 0);
   }
   closeAll(store);

   ObjectStore& reopened = openStore(openFile());
   EXPECT_EQ(contentOf(reopened, blockId(1)), kept);
   EXPECT_EQ(contentOf(reopened, blockId(2)), replaced);
   // The old blocks 1 and 2. The fillers are not listed, because no commit succeeded after they
   // were written.
   EXPECT_EQ(reopened.getValidIds().size(), 2u);
   auto [valid, reason] = reopened.validateAllObjects();
   EXPECT_TRUE(valid) << reason.original();
}

// Readers of one compressed object at the same time: one copy is made, all get it.
TEST_F(ObjectStoreObjects, ConcurrentReadersShareOneShadowCopy) {
   const std::string content = repetitive(200000);
   {
      ObjectStore& writer = openStore(createFile());
      writer.insert(blockId(1), content.data(), content.size(), Compression::Lz4, 0);
      writer.commit();
      closeAll(writer);
   }
   // Started after the writer has closed its store, since the lookup at the end expects a single
   // close record.
   test::LogCapture capture;
   ObjectStore& store = openStore(openFile());
   constexpr int threadCount = 8;
   // Sized in advance with one slot for each thread, so the readers write to different elements
   // and need no lock.
   std::vector<const void*> pointers(threadCount);
   std::vector<std::string> contents(threadCount);
   {
      // The threads join when this vector is destroyed at the end of the block, so the results are
      // compared only after every reader has finished.
      std::vector<std::jthread> readers;
      for (int i = 0; i < threadCount; ++i)
         readers.emplace_back([&, i] {
            uint64_t size = 0;
            pointers[i] = store.access(blockId(1), size);
            contents[i] = std::string(static_cast<const char*>(pointers[i]), size);
         });
   }
   for (int i = 0; i < threadCount; ++i) {
      EXPECT_EQ(pointers[i], pointers[0]);
      EXPECT_EQ(contents[i], content);
   }
   closeAll(store);
   auto record = capture.only("objstore-close");
   const JSONNode& value = record->findChild("v");
   // 200000 bytes, the size of one decompressed copy. A copy made by each of the eight readers
   // would give 1600000.
   EXPECT_EQ(value.findChild("cache-write-bytes").readInt(), static_cast<int64_t>(content.size()));
   EXPECT_EQ(value.findChild("accessed-bytes").findChild("direct").readInt(), 0);
   EXPECT_GT(value.findChild("accessed-bytes").findChild("indirect").readInt(), 0);
   EXPECT_FALSE(value.findChild("had-cache-hit").readBool());
}

// The shadow store serves plain objects only when forced, then copies the stored range with its
// checksum.
TEST_F(ObjectStoreObjects, ForcedShadowCopiesPlainObjectsWithTheirChecksum) {
   const std::string content = noise(2000);
   test::ScopedSetting<bool> validation(objectstoreValidateChecksums, true);
   for (bool force : {false, true}) {
      SCOPED_TRACE(force ? "forced" : "not forced");
      boost::filesystem::remove(identifier().path);
      test::ScopedSetting<bool> forced(forceShadowObjectstore, force);
      test::LogCapture capture;
      std::shared_ptr<StorageResource> resource = createFile();
      ObjectStore& store = openStore(resource);
      store.insert(blockId(1), content.data(), content.size(), Compression::Uncompressed, 0);
      uint64_t size = 0;
      const void* data = store.access(blockId(1), size);
      ASSERT_EQ(size, content.size());
      EXPECT_EQ(std::memcmp(data, content.data(), size), 0);
      store.access(blockId(1), size);
      auto entry = entryOf(*resource, blockId(1));
      const auto* stored = static_cast<const uint8_t*>(resource->getReadHandle(*entry).memory);
      // Unforced, the returned pointer is the stored range itself; forced, it points to a copy
      // elsewhere.
      EXPECT_EQ(data == stored, !force);
      EXPECT_EQ(std::memcmp(static_cast<const uint8_t*>(data) + size, stored + size, 4), 0);
      store.close();
      auto record = capture.only("objstore-close");
      const JSONNode& value = record->findChild("v");
      // The object was read twice, but the repeated access adds nothing, so the count is 2000 and
      // not 4000.
      EXPECT_EQ(value.findChild("accessed-bytes").findChild(force ? "indirect" : "direct").readInt(), static_cast<int64_t>(content.size()));
      // A plain object is copied as its whole allocated range, at least 2000 + 4 bytes, so the
      // allocation size is expected here and not the content's.
      EXPECT_EQ(value.findChild("cache-write-bytes").readInt(), force ? static_cast<int64_t>(entry->allocationSize) : 0);
      resource->close();
   }
}

}
}
