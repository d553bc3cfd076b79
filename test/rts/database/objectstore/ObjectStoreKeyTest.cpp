// Tests of the object store's encryption keys: key texts, creating, unlocking and changing the key, and the database's use of them.
#include "ObjectStoreTestSupport.hpp"

#include "rts/database/Database.hpp"
#include "rts/database/DatabaseCatalog.hpp"

#include <gtest/gtest.h>

namespace norda {
namespace {

using test::blockId;
using test::expectRuntimeError;
using test::keyText;
using test::rawKey;

using Compression = Compressor::Compression;

// Checks how an object store guards its data with an encryption key given as a text of the form
// method:data. The usual path is to create a store and its key, insert an encrypted object, commit
// and close, then reopen the file and unlock it before reading. A reopened store can decrypt
// nothing until unlock succeeds. Changing the key returns a handle to the replaced record, which
// is wiped after a commit and followed by another. The last test takes the same steps through the
// database class. The string here is the content that a successful read must return.
const std::string secret = "the database's secret";

// Stands for the catalog library, of which these tests need nothing.
class EmptyCatalog final : public DatabaseCatalog {
   public:
   void destroyTablePartitions(uint32_t, Database&) override {}
   const RelationCode* findRelationCode(uint32_t) const override { return nullptr; }
   int32_t findRoleId(std::string_view) const override { return -1; }
   const RoleEntry* findRole(int32_t, const TransactionBase*) const override { return nullptr; }
};

class ObjectStoreKeys : public test::ObjectStoreTest {
   protected:
   // A committed, encrypted database holding one encrypted object; the store is closed.
   void createEncrypted(const std::string& key, KeyDerivation::Method derivation) {
      ObjectStore& store = openStore(createFile());
      // The key gets scheme id 1, which the insert below names. A failed ASSERT leaves only this
      // helper, not the test that called it.
      ASSERT_EQ(store.createKey({EncryptionMethod::Aes256Gcm, derivation, keyText(key)}), 1);
      store.insert(blockId(1), secret.data(), secret.size(), Compression::Lz4, 1);
      store.commit();
      closeAll(store);
   }
};

TEST_F(ObjectStoreKeys, InvalidKeyTextsAreRefused) {
   struct Case {
      std::string text;
      std::string message;
   };
   // Each text fails for one reason. "plain" has no colon, and "Plain:" shows that method names
   // are case-sensitive. A leading colon gives an empty method name, so the message ends after its
   // own colon and blank. An empty data part counts as no key, just like an empty text.
   const Case cases[] = {
      {"", "encryption key not provided"},
      {"plain", "error parsing encryption key: it must be in the format 'method:data'"},
      {"Plain:0123456789abcdef0123456789abcdef", "unknown encryption key provider: Plain"},
      {":0123456789abcdef0123456789abcdef", "unknown encryption key provider: "},
      {"plain:", "encryption key not provided"},
      {"base64:", "encryption key not provided"},
   };
   for (const Case& c : cases) {
      SCOPED_TRACE(c.text);
      expectRuntimeError([&] { parseEncryptionKey(keyText(c.text)); }, "22023", c.message);
   }
   try {
      parseEncryptionKey(keyText("base64:not base64!"));
      ADD_FAILURE() << "invalid base64 gave a key";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(toString(e.state), "22023");
   }
   // Only the first colon separates method and data, so a key may contain colons itself:
   // "plain:a:b" gives "a:b". With base64 the data is decoded, and "YWJj" stands for the bytes
   // "abc".
   EXPECT_EQ(parseEncryptionKey(keyText("plain:a:b")).view(), "a:b");
   EXPECT_EQ(parseEncryptionKey(keyText("base64:YWJj")).view(), "abc");
}

TEST_F(ObjectStoreKeys, CreatingAKeyChecksTheParameterAndTheFile) {
   ObjectStore& store = openStore(createFile());
   // No encryption and no key is a valid request that returns 0 and adds no record. A key given
   // together with the method none is an error instead of being ignored.
   EXPECT_EQ(store.createKey({EncryptionMethod::None, KeyDerivation::Method::Raw, {}}), 0);
   expectRuntimeError([&] { store.createKey({EncryptionMethod::None, KeyDerivation::Method::Raw, keyText(rawKey)}); },
      "22023", "encryption key specified, but encryption is set to \"none\"");
   // A raw key must have the cipher's length.
   expectRuntimeError(
      [&] { store.createKey({EncryptionMethod::Aes256Gcm, KeyDerivation::Method::Raw, keyText("plain:short")}); },
      "58000",
      "cannot create encryption key: encryption key length of 40 bit does not match encryption method key length, "
      "which is 256 bit: Invalid argument");
   // The raw key "short" has 5 characters, hence the 40 bit in the message against the 256 the
   // cipher needs. A refused call must leave neither a record nor a scheme behind, or the valid
   // creation that follows would fail as a duplicate.
   EXPECT_TRUE(store.getValidIds().empty());
   EXPECT_EQ(store.getEncryptionMethod(1), EncryptionMethod::None);
   ASSERT_EQ(store.createKey({EncryptionMethod::Aes256Gcm, KeyDerivation::Method::Raw, keyText(rawKey)}), 1);
   // Even the same key text is refused the second time; a key that exists can only be replaced
   // through changeEncryptionKey.
   expectRuntimeError(
      [&] { store.createKey({EncryptionMethod::Aes256Gcm, KeyDerivation::Method::Raw, keyText(rawKey)}); }, "42710",
      "cannot create encryption key, as it already exists");
}

TEST_F(ObjectStoreKeys, OnlyTheRightKeyUnlocksTheDatabase) {
   for (auto derivation : {KeyDerivation::Method::Raw, KeyDerivation::Method::Pbkdf2}) {
      SCOPED_TRACE(keyDerivationMethodName(derivation));
      // Both rounds use the same path, so the file of the round before has to go first. In the
      // first round there is none, and remove then merely returns false.
      boost::filesystem::remove(identifier().path);
      // PBKDF2 derives a key of the cipher's size from a phrase of another length. This one has 36
      // characters and would be refused as a raw key, which must have exactly 32.
      const std::string key = derivation == KeyDerivation::Method::Raw ? rawKey : "plain:a long enough pass phrase, surely!!!";
      createEncrypted(key, derivation);

      ObjectStore& locked = openStore(openFile());
      uint64_t size = 0;
      expectRuntimeError([&] { locked.access(blockId(1), size); }, "58030",
         "unable to decrypt object: Encryption scheme uninitialized");
      // The wrong keys are well formed and of a valid length: 32 characters for the raw one, and a
      // phrase that differs in its last character. The refusal therefore comes from the key check
      // and not from parsing or from the length.
      const std::string wrong = derivation == KeyDerivation::Method::Raw ? "plain:0123456789abcdef0123456789abcdeX"
                                                                          : "plain:a long enough pass phrase, surely!!?";
      expectRuntimeError([&] { locked.unlock(1, keyText(wrong)); }, "58030",
         "cannot unlock object store: wrong encryption key");
      expectRuntimeError([&] { locked.unlock(1, keyText("nonsense")); }, "22023",
         "error parsing encryption key: it must be in the format 'method:data'");
      // Failed unlocks must leave the store as locked as before, with no method set for scheme 1,
      // and must not stop the right key from working afterwards.
      EXPECT_EQ(locked.getEncryptionMethod(1), EncryptionMethod::None);
      locked.unlock(1, keyText(key));
      EXPECT_EQ(contentOf(locked, blockId(1)), secret);
      closeAll(locked);
   }
}

TEST_F(ObjectStoreKeys, UnlockingAnUnencryptedDatabaseOnlyWarns) {
   ObjectStore& store = openStore(createFile());
   // Both calls return normally, without a key and with one for which the file has no record.
   // Neither sets up encryption, so an insert under scheme 1 still fails.
   store.unlock(1, {});
   store.unlock(1, keyText(rawKey));
   expectRuntimeError([&] { store.insert(blockId(1), "x", 1, Compression::Uncompressed, 1); }, "58030",
      "unable to encrypt object: Encryption scheme uninitialized");
}

// The authentication covers the creation time stored beside the wrapped key.
TEST_F(ObjectStoreKeys, AnAlteredKeyRecordNoLongerUnlocks) {
   createEncrypted(rawKey, KeyDerivation::Method::Raw);
   std::shared_ptr<StorageResource> resource = openFile();
   auto entry = entryOf(*resource, ObjectStore::keyRecordId(1));
   ASSERT_TRUE(entry);
   // The place of the record had to be read while the resource was open. It is closed before the
   // file's bytes are changed from outside and written back.
   resource->close();
   std::vector<uint8_t> file = test::readWholeFile(identifier().path);
   // XOR with 1 flips one bit whatever the byte held, so the record is certain to differ. The
   // entry's offset counts from the start of the file and can index the buffer directly.
   file[entry->offset + 16] ^= 1;
   test::writeWholeFile(identifier().path, file);
   // Opening does not notice the change; it shows only when unlock reads the record.
   ObjectStore& store = openStore(openFile());
   // The record's checksum, verified by default, finds the change first; without it the key
   // wrapping's authentication must.
   expectRuntimeError([&] { store.unlock(1, keyText(rawKey)); }, "XX001",
      store.invalidChecksumMessage(ObjectStore::keyRecordId(1), test::loadAt<uint32_t>(file, entry->offset + entry->objectSize), false)
         .original());
   test::ScopedSetting<bool> unchecked(objectstoreValidateChecksums, false);
   expectRuntimeError([&] { store.unlock(1, keyText(rawKey)); }, "58030",
      "cannot unlock object store: wrong encryption key");
}

TEST_F(ObjectStoreKeys, ChangingTheKeyKeepsTheDataAndRetiresTheOldKey) {
   const std::string oldKey = "plain:the first pass phrase, long enough";
   const std::string newKey = "base64:dGhlIHNlY29uZCBwYXNzIHBocmFzZSwgbG9uZyBlbm91Z2g=";
   createEncrypted(oldKey, KeyDerivation::Method::Pbkdf2);
   ObjectStore& store = openStore(openFile());
   // A wrong old key gives 28P01 here, not the 58030 of unlock. It must change nothing, since the
   // next call with the right old key has to succeed.
   expectRuntimeError([&] { store.changeEncryptionKey(1, keyText("plain:not the pass phrase at all"), keyText(newKey)); },
      "28P01", "cannot decrypt data encryption key: wrong key encryption key");
   std::vector<uint8_t> before;
   std::unique_ptr<WriteHandle> replaced = store.changeEncryptionKey(1, keyText(oldKey), keyText(newKey));
   before.assign(static_cast<const uint8_t*>(replaced->memory),
      static_cast<const uint8_t*>(replaced->memory) + replaced->allocationSize);
   // The handle still shows the old record, which the file needs until the change is committed.
   // Bytes that are not all zero make sure that the wipe below has something to erase.
   EXPECT_TRUE(std::any_of(before.begin(), before.end(), [](uint8_t b) { return b != 0; }));
   // The order matters. This commit makes the new record durable, and only then may the old one be
   // wiped. Wiped earlier, a crash before the commit would leave a file whose committed state
   // depends on a destroyed key record.
   store.commit();
   store.wipe(*replaced);
   store.commit();
   closeAll(store);

   ObjectStore& reopened = openStore(openFile());
   expectRuntimeError([&] { reopened.unlock(1, keyText(oldKey)); }, "58030",
      "cannot unlock object store: wrong encryption key");
   // The object was written before the change and still decrypts: the change wraps the same data
   // encryption key anew and leaves the objects alone.
   reopened.unlock(1, keyText(newKey));
   EXPECT_EQ(contentOf(reopened, blockId(1)), secret);
   closeAll(reopened);
}

// Created and changed in one session, the old record's range is freed at once; the new record
// must survive the wipe of what was replaced.
TEST_F(ObjectStoreKeys, ChangingAKeyNotYetCommittedKeepsTheNewRecord) {
   const std::string newKey = "plain:a second key, of a length that is enough";
   ObjectStore& store = openStore(createFile());
   store.createKey({EncryptionMethod::Aes256Gcm, KeyDerivation::Method::Pbkdf2, keyText("plain:a first key, of a length that is enough")});
   store.insert(blockId(1), secret.data(), secret.size(), Compression::Uncompressed, 1);
   std::unique_ptr<WriteHandle> replaced =
      store.changeEncryptionKey(1, keyText("plain:a first key, of a length that is enough"), keyText(newKey));
   store.commit();
   // If the new record lay in the range that the old one gave up, this wipe would destroy it and
   // the unlock after reopening would fail.
   store.wipe(*replaced);
   store.commit();
   closeAll(store);
   ObjectStore& reopened = openStore(openFile());
   reopened.unlock(1, keyText(newKey));
   EXPECT_EQ(contentOf(reopened, blockId(1)), secret);
}

TEST_F(ObjectStoreKeys, TheDatabaseCreatesUnlocksAltersAndValidatesItsStore) {
   DatabaseCatalog::installMaker([](DatabaseCatalog::Kind, const std::string&) -> std::unique_ptr<DatabaseCatalog> {
      return std::make_unique<EmptyCatalog>();
   });
   const std::string newKey = "plain:fedcba9876543210fedcba9876543210";
   {
      Database database(tracker, "alice", DatabaseAccessMode::ReadWrite, true, 1);
      database.initializeObjectStore(createFile(), {EncryptionMethod::Aes256Gcm, KeyDerivation::Method::Raw, keyText(rawKey)});
      database.getObjectStore().insert(blockId(1), secret.data(), secret.size(), Compression::Zstd, 1);
      database.getObjectStore().commit();
      // The next step opens the same file through a resource of its own, so the store is closed
      // before the database goes out of scope.
      closeAll(database.getObjectStore());
   }
   // Works on the file without a Database object and leaves the change committed: of the two opens
   // below, the old key is refused and the new one accepted.
   Database::alter(tracker, openFile(), keyText(rawKey), keyText(newKey));
   Database database(tracker, "alice", DatabaseAccessMode::ReadWrite, true, 1);
   expectRuntimeError([&] { database.openObjectStore(openFile(), keyText(rawKey)); }, "58030",
      "cannot unlock object store: wrong encryption key");
   // The open fails at the unlock, when the file has already been taken, so the store is closed
   // before the same Database opens it again.
   closeAll(database.getObjectStore());
   database.openObjectStore(openFile(), keyText(newKey));
   auto [valid, reason] = database.validate();
   EXPECT_TRUE(valid) << reason.original();
   // The inserted block and one key record. A count of 3 would mean that the alteration had left
   // the old record listed.
   EXPECT_EQ(database.getObjectStore().getValidIds().size(), 2u);
   closeAll(database.getObjectStore());
}

}
}
