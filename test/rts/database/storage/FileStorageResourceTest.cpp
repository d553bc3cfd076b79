// Tests of database files on disk through both file storage resources: the bytes of a new file, commits into both
// slots, allocation and release, reopening, locking, size checks, corruption and failed commits.
#include "StorageTestSupport.hpp"

#include "infra/osdep/TextConversion.hpp"
#include "infra/util/MemoryTracker.hpp"
#include "infra/util/Setting.hpp"
#include "rts/database/storage/Crc32c.hpp"
#include "rts/database/storage/ExplicitIoStorageResource.hpp"
#include "rts/database/storage/MmapStorageResource.hpp"
#include "rts/database/storage/RootRecord.hpp"
#include "test/infra/osdep/syncfault/SyncFailure.hpp"

#include <gtest/gtest.h>

#include <any>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace norda {
namespace {

using test::expectRuntimeError;
using test::loadAt;
using test::readWholeFile;
using test::storeAt;
using test::writeWholeFile;

using Factory = std::function<std::unique_ptr<FileStorageResource>(AccessMode, StorageIdentifier)>;

// Runs one set of tests over both file storage resources, each built by the factory of the test's
// parameter. A test creates the file, writes objects and commits, then checks the result through
// the resource and in the raw bytes: two root slots of 4096 bytes, with the first directory at
// 8192. Tests of damage close the file, patch its bytes, recompute the checksum that covers them
// so that the intended check is the one that fails, and open it again. A resource holds a lock on
// its file, so it has to be closed or destroyed before a conflicting open. The settings some tests
// change are global and are reset when the fixture is destroyed.
struct Kind {
   const char* name;
   Factory make;
};

// The name becomes the suffix of the test names, and FailedCommitKeepsThePreviousStateIntact also
// compares it with "mmap" to choose which write fails.
const Kind kinds[] = {
   {"explicitIo", [](AccessMode mode, StorageIdentifier id) -> std::unique_ptr<FileStorageResource> {
       return std::make_unique<ExplicitIoStorageResource>(mode, std::move(id));
    }},
   {"mmap", [](AccessMode mode, StorageIdentifier id) -> std::unique_ptr<FileStorageResource> {
       return std::make_unique<MmapStorageResource>(mode, std::move(id));
    }},
};

// The same number gives the same id, so readObject finds what writeObject registered, also after
// the file was closed and opened again.
ObjectStoreId idOf(uint32_t n) { return ObjectStoreId::make(ObjectStoreId::RelationDataBlock, 1, 0, 0, n); }

class FileStorageResourceTest : public ::testing::TestWithParam<Kind> {
   protected:
   // Runs also after a failed assertion or an exception in the test body. A size limit of 100000
   // left behind would break later tests that grow the file further, such as those with an object
   // of 200000 bytes.
   ~FileStorageResourceTest() override { GlobalSettingsReset(); }

   static void GlobalSettingsReset() {
      objectstoreValidateBlocks.resetToDefault();
      dbSizeLimit.resetToDefault();
   }

   StorageIdentifier identifier() const { return {(directory.path / "db.norda").string(), "local"}; }

   std::unique_ptr<FileStorageResource> make(AccessMode mode) { return GetParam().make(mode, identifier()); }

   // The first flag makes creation fail when the file exists, so a test that needs a second new
   // file must remove the old one first. The returned resource is still open and holds the lock.
   std::unique_ptr<FileStorageResource> create(uint16_t version = 1) {
      auto resource = make(AccessMode::ReadWrite);
      resource->create(version, true, false, false, hook);
      return resource;
   }

   // When opening throws, the local pointer destroys the resource on the way out, so a test can
   // expect a failure and then call this again on the same path.
   std::unique_ptr<FileStorageResource> open(AccessMode mode = AccessMode::ReadWrite, bool skipValidation = false) {
      auto resource = make(mode);
      resource->open(skipValidation, hook);
      resource->setAllocationTracking(1);
      return resource;
   }

   // Allocates, fills with value and registers an object of size bytes.
   static ObjectStoreIdMapEntry writeObject(StorageResource& resource, uint32_t n, uint64_t size, uint8_t value) {
      auto handle = resource.allocate(size);
      std::memset(handle->memory, value, size);
      resource.writeBack(*handle);
      auto entry = resource.registerObject(idOf(n), *handle, size, 0, 0);
      // A commit without marked changes writes nothing, so the object would not reach the file's
      // directory without this call.
      resource.markUncommittedChanges();
      return entry;
   }

   // Looks the id up in the object map of the opened save, so the answer "missing" means that this
   // save does not list the object. It cannot be mistaken for contents, as the tests fill each
   // object with one repeated byte.
   static std::string readObject(StorageResource& resource, uint32_t n) {
      auto slot = resource.getObjectMap().findUsed(idOf(n));
      if (!slot) return "missing";
      auto handle = resource.getReadHandle(resource.getObjectMap().entry(*slot));
      LimitingTracker tracker("test", 0, nullptr);
      auto buffer = resource.read(handle, tracker);
      // Copies the bytes out before the buffer is destroyed, and the buffer goes before the
      // tracker it was read with because it is declared later.
      return std::string(static_cast<const char*>(buffer->data()), buffer->size);
   }

   // Two saves of the created file: object 1 (100 bytes 'a') in slot 1 as save 1, object 2 (5000 bytes
   // 'b') added in slot 0 as save 2.
   void saveTwice() {
      // The file must exist and be closed, since this is a read-write open. Creation already wrote
      // save 0 into slot 0, so the first commit goes to slot 1 and the second replaces save 0.
      auto resource = open();
      writeObject(*resource, 1, 100, 'a');
      resource->commit();
      writeObject(*resource, 2, 5000, 'b');
      resource->commit();
      resource->close();
   }

   boost::filesystem::path path() const { return directory.path / "db.norda"; }

   test::TemporaryDirectory directory;
   test::RecordingHook hook;
};

// Pins the layout that the damage tests rely on when they patch bytes at fixed offsets.
TEST_P(FileStorageResourceTest, NewFileHasExactBytes) {
   create()->close();
   auto bytes = readWholeFile(path());
   ASSERT_EQ(bytes.size(), 65536u);
   // Slot 0: the first root record.
   EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 5), "Norda");
   EXPECT_EQ(bytes[5], 8);
   EXPECT_EQ(loadAt<uint16_t>(bytes, 8), 1);
   EXPECT_EQ(loadAt<uint16_t>(bytes, 10), 1);
   EXPECT_EQ(bytes[12], 0);
   // The sequence number of the save, 0 for a new file. The file size, the directory's start, its
   // length without the checksum and its allocated size follow at 56, 64, 72 and 80.
   EXPECT_EQ(loadAt<uint64_t>(bytes, 48), 0u);
   EXPECT_EQ(loadAt<uint64_t>(bytes, 56), 65536u);
   EXPECT_EQ(loadAt<uint64_t>(bytes, 64), 8192u);
   // 48 * 256 + 16 * one free range + 8 + 56.
   EXPECT_EQ(loadAt<uint64_t>(bytes, 72), 12368u);
   // The size class of 12372.
   EXPECT_EQ(loadAt<uint64_t>(bytes, 80), 12416u);
   EXPECT_EQ(loadAt<uint64_t>(bytes, 88), 0u);
   EXPECT_NE(loadAt<uint64_t>(bytes, 96), 0u);
   for (size_t i : {6, 7, 13, 23, 104, 2000, 4091}) EXPECT_EQ(bytes[i], 0) << i;
   // The root checksum fills the last four bytes of the 4096-byte slot and covers the 4092 bytes
   // before it.
   EXPECT_EQ(loadAt<uint32_t>(bytes, 4092), crc32c(0, bytes.data(), 4092));
   // Slot 1 is untouched.
   EXPECT_TRUE(std::all_of(bytes.begin() + 4096, bytes.begin() + 8192, [](uint8_t b) { return b == 0; }));

   // The directory: L = 8, 256 empty slots, one free range behind it, the guard, zeros, the checksum.
   size_t d = 8192;
   // The map size is stored as a power of two: 8 stands for 2^8 = 256 slots of 48 bytes, which
   // take 12288 bytes.
   EXPECT_EQ(loadAt<uint64_t>(bytes, d), 8u);
   EXPECT_TRUE(std::all_of(bytes.begin() + d + 8, bytes.begin() + d + 8 + 48 * 256, [](uint8_t b) { return b == 0; }));
   size_t list = d + 8 + 48 * 256;
   // The list is a count followed by pairs of start and length. The single range starts where the
   // directory's allocation ends, at 8192 + 12416 = 20608, and covers the remaining 44928 bytes of
   // the file.
   EXPECT_EQ(loadAt<uint64_t>(bytes, list), 1u);
   EXPECT_EQ(loadAt<uint64_t>(bytes, list + 8), 8192u + 12416u);
   EXPECT_EQ(loadAt<uint64_t>(bytes, list + 16), 65536u - 8192u - 12416u);
   EXPECT_EQ(loadAt<uint64_t>(bytes, list + 24), 0xDA1ADA1Au);
   EXPECT_TRUE(std::all_of(bytes.begin() + list + 32, bytes.begin() + d + 12368, [](uint8_t b) { return b == 0; }));
   // The checksum lies directly behind the 12368 bytes it covers. Its 4 bytes make the 12372 whose
   // size class is allocated.
   EXPECT_EQ(loadAt<uint32_t>(bytes, d + 12368), crc32c(0x1234, bytes.data() + d, 12368));
}

// The seed of the directory checksum depends on the file's version: 0x1234 for version 1, 0 for
// version 0. The open at the end validates the checksum, so it shows that reading picks the seed
// by version too.
TEST_P(FileStorageResourceTest, VersionZeroChecksumsDirectoryWithSeedZero) {
   create(0)->close();
   auto bytes = readWholeFile(path());
   EXPECT_EQ(loadAt<uint16_t>(bytes, 10), 0);
   EXPECT_EQ(loadAt<uint32_t>(bytes, 8192 + 12368), crc32c(0, bytes.data() + 8192, 12368));
   EXPECT_EQ(open()->getFileInfo().version, 0);
}

// Creation leaves save 0 in slot 0, the first commit writes save 1 to slot 1 and the second writes
// save 2 to slot 0. The slot of the last save is therefore untouched while a new one is written,
// which leaves something to open if that write goes wrong.
TEST_P(FileStorageResourceTest, CommitsAlternateSlotsAndSequenceNumbers) {
   create()->close();
   auto resource = open();
   EXPECT_EQ(resource->getFileInfo().lastRootBlock, 0u);
   EXPECT_FALSE(resource->hasUncommittedChanges());
   writeObject(*resource, 1, 100, 'a');
   EXPECT_TRUE(resource->hasUncommittedChanges());
   resource->commit();
   EXPECT_FALSE(resource->hasUncommittedChanges());
   auto bytes = readWholeFile(path());
   EXPECT_EQ(loadAt<uint64_t>(bytes, 4096 + 48), 1u);
   EXPECT_EQ(loadAt<uint32_t>(bytes, 4096 + 4092), crc32c(0, bytes.data() + 4096, 4092));
   EXPECT_EQ(loadAt<uint64_t>(bytes, 48), 0u);

   writeObject(*resource, 2, 5000, 'b');
   resource->commit();
   bytes = readWholeFile(path());
   EXPECT_EQ(loadAt<uint64_t>(bytes, 48), 2u);
   EXPECT_EQ(loadAt<uint64_t>(bytes, 4096 + 48), 1u);
   // These values are checked here and again after reopening, so the state kept in memory must
   // agree with what opening derives from the two slots.
   EXPECT_EQ(resource->getFileInfo().lastRootBlock, 0u);
   EXPECT_EQ(resource->getFileInfo().nextRootSequenceNumber, 3u);
   resource->close();

   auto reopened = open();
   EXPECT_EQ(reopened->getFileInfo().lastRootBlock, 0u);
   EXPECT_EQ(reopened->getFileInfo().nextRootSequenceNumber, 3u);
   EXPECT_EQ(readObject(*reopened, 1), std::string(100, 'a'));
   EXPECT_EQ(readObject(*reopened, 2), std::string(5000, 'b'));
}

// A damaged newer slot opens the older save and says so until a commit writes over it; a slot never
// written is no damage.
TEST_P(FileStorageResourceTest, ADamagedRootSlotOpensTheOtherAndReportsTheLostSave) {
   create()->close();
   EXPECT_FALSE(open()->getRootRecordDamage());
   saveTwice();
   auto bytes = readWholeFile(path());
   ASSERT_EQ(loadAt<uint64_t>(bytes, 48), 2u);
   // Byte 200 lies behind the fields of slot 0 but within the 4092 bytes its checksum covers. The
   // sequence number at 48 stays readable, which is how the damage report can still name save 2.
   bytes[200] ^= 0x10;
   writeWholeFile(path(), bytes);

   auto reopened = open();
   EXPECT_EQ(reopened->getFileInfo().lastRootBlock, 1u);
   EXPECT_EQ(readObject(*reopened, 1), std::string(100, 'a'));
   EXPECT_EQ(readObject(*reopened, 2), "missing");
   auto damage = reopened->getRootRecordDamage();
   ASSERT_TRUE(damage);
   EXPECT_EQ(damage->slot, 0u);
   EXPECT_EQ(damage->namedSequenceNumber, 2u);
   EXPECT_EQ(damage->openedSequenceNumber, 1u);
   // The opened save is number 1 in slot 1, so this commit goes to slot 0 and replaces the damaged
   // record.
   writeObject(*reopened, 3, 10, 'c');
   reopened->commit();
   EXPECT_FALSE(reopened->getRootRecordDamage());
   reopened->close();
   EXPECT_FALSE(open()->getRootRecordDamage());
}

// Comparing the whole file also shows that no sequence number was used up and that closing adds
// nothing.
TEST_P(FileStorageResourceTest, CommitWithoutChangesWritesNothing) {
   create()->close();
   auto before = readWholeFile(path());
   auto resource = open();
   resource->commit();
   resource->close();
   EXPECT_EQ(readWholeFile(path()), before);
}

TEST_P(FileStorageResourceTest, ObjectsGrowTheFileAndSurviveReopening) {
   create()->close();
   auto resource = open();
   // The contents alone come to 40 * 3000 + 780 = 120780 bytes, far more than the 44928 free bytes
   // of a new file, so the file has to grow. Sizes differ by object, so even objects 0 and 26,
   // both filled with 'A', cannot be confused.
   for (uint32_t n = 0; n < 40; ++n) writeObject(*resource, n, 3000 + n, static_cast<uint8_t>('A' + n % 26));
   EXPECT_GT(resource->getSize(), 65536u);
   EXPECT_EQ(resource->getSize() % 65536, 0u);
   resource->commit();
   resource->close();
   auto reopened = open(AccessMode::ReadOnly);
   EXPECT_EQ(reopened->getObjectMap().usedCount(), 40u);
   for (uint32_t n = 0; n < 40; ++n)
      EXPECT_EQ(readObject(*reopened, n), std::string(3000 + n, static_cast<char>('A' + n % 26))) << n;
}

TEST_P(FileStorageResourceTest, ReleaseFreesNewRangesAtOnceAndCommittedOnesAtCommit) {
   create()->close();
   auto resource = open();
   auto committed = writeObject(*resource, 1, 200, 'c');
   resource->commit();
   auto fresh = writeObject(*resource, 2, 200, 'd');
   // The result of releaseObject tells whether the range has to wait: false for one allocated
   // since the last commit, which is free at once, and true for one the last save still refers to.
   EXPECT_FALSE(resource->releaseObject(fresh));
   EXPECT_TRUE(resource->getPendingFrees().empty());
   EXPECT_TRUE(resource->releaseObject(committed));
   ASSERT_EQ(resource->getPendingFrees().size(), 1u);
   EXPECT_EQ(resource->getPendingFrees()[0], (ByteRange{committed.offset, committed.allocationSize}));
   // The committed range is not handed out again before the commit.
   for (int i = 0; i < 5; ++i) EXPECT_NE(resource->allocate(200)->offset, committed.offset);
   // Marks the release as a change, so that the commit does its work and applies the pending
   // frees.
   resource->markUncommittedChanges();
   resource->commit();
   EXPECT_TRUE(resource->getPendingFrees().empty());
   resource->close();
   EXPECT_EQ(readObject(*open(), 1), "missing");
}

TEST_P(FileStorageResourceTest, SecondReadWriteOpenIsRefusedAsLocked) {
   create()->close();
   {
      // Readers share the file with each other, not with a writer.
      auto reader = open(AccessMode::ReadOnly);
      auto otherReader = open(AccessMode::ReadOnly);
      // The readers hold the file in this scope, which ends before the read-write open below can
      // succeed.
      EXPECT_THROW(open(), RuntimeException);
   }
   auto first = open();
   EXPECT_THROW(open(AccessMode::ReadOnly), RuntimeException);
   expectRuntimeError([&] { open(); }, "55006",
      "The database file " + path().string() + " is locked by another process: open(\"" + path().string() +
         "\"): Resource temporarily unavailable");
}

// Creation is asked here to replace an existing file, so the lock of the holder is the one thing
// that stops it.
TEST_P(FileStorageResourceTest, ReplacingALockedFileLeavesItIntact) {
   auto holder = create();
   writeObject(*holder, 1, 100, 'h');
   holder->commit();
   auto before = readWholeFile(path());
   auto intruder = make(AccessMode::ReadWrite);
   try {
      intruder->create(1, false, false, false, hook);
      ADD_FAILURE() << "replaced a locked file";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(toString(e.state), "55006");
      std::string prefix = "The database file " + path().string() + " is locked by another process: ";
      // The prefix alone is compared, because the system error's text follows it.
      EXPECT_EQ(std::string(e.message.original()).substr(0, prefix.size()), prefix);
   }
   // The lock is taken before anything is emptied.
   EXPECT_EQ(readWholeFile(path()), before);
   EXPECT_EQ(readObject(*holder, 1), std::string(100, 'h'));
}

TEST_P(FileStorageResourceTest, CheckingAFileReadsOnlyItsHeader) {
   create()->close();
   FileStorageResource::checkDatabaseFile(path(), true);
   auto bytes = readWholeFile(path());
   // Puts version 3 into the root record and renews the record's checksum, so that the version is
   // the one thing wrong. The second argument of the check decides whether that matters: false
   // accepts the file, true refuses it.
   storeAt<uint16_t>(bytes, 10, 3);
   storeAt<uint32_t>(bytes, 4092, crc32c(0, bytes.data(), 4092));
   writeWholeFile(path(), bytes);
   FileStorageResource::checkDatabaseFile(path(), false);
   expectRuntimeError([&] { FileStorageResource::checkDatabaseFile(path(), true); }, "0AS01",
      "unsupported version 3 (max supported version: 1). To open this database, please update your product.");
   expectRuntimeError([&] { FileStorageResource::checkDatabaseFile(directory.path / "missing", true); }, "58P01",
      "The database file \"" + (directory.path / "missing").string() + "\" could not be opened: open(\"" +
         (directory.path / "missing").string() + "\"): No such file or directory");
}

TEST_P(FileStorageResourceTest, CreatingOverAnExistingFileFailsWhenAsked) {
   create()->close();
   auto resource = make(AccessMode::ReadWrite);
   try {
      resource->create(1, true, false, false, hook);
      ADD_FAILURE() << "created over an existing file";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(toString(e.state), "58P02");
      EXPECT_EQ(std::string(e.message.original()).rfind("The database file could not be created: ", 0), 0u);
   }
}

TEST_P(FileStorageResourceTest, TruncatedFileIsRefused) {
   create()->close();
   // The directory with its checksum ends at 8192 + 12372 = 20564, still inside the 32768 bytes
   // that are left, so the error has to come from comparing the file size with the one in the root
   // record.
   boost::filesystem::resize_file(path(), 32768);
   expectRuntimeError([&] { open(); }, "XX001", "file is truncated: expected file size 65536, actual file size 32768");
}

TEST_P(FileStorageResourceTest, LongerFileIsCutBackWhenWritable) {
   create()->close();
   boost::filesystem::resize_file(path(), 100000);
   // A read-only open accepts the extra bytes and leaves them. It is closed here because the
   // read-write open below would otherwise be refused.
   open(AccessMode::ReadOnly)->close();
   EXPECT_EQ(boost::filesystem::file_size(path()), 100000u);
   auto resource = open();
   EXPECT_EQ(resource->getSize(), 65536u);
   EXPECT_EQ(boost::filesystem::file_size(path()), 65536u);
}

TEST_P(FileStorageResourceTest, UnclaimedSpaceIsRecovered) {
   create()->close();
   // Drop the free range from the directory: its bytes become a gap that opening reclaims.
   auto bytes = readWholeFile(path());
   size_t list = 8192 + 8 + 48 * 256;
   // Without its 16-byte entry the list is just a count of 0, so the guard moves up from list + 24
   // to list + 8 and the old places become zero. The directory length in the root record stays
   // 12368, so the checksum keeps its position and range.
   storeAt<uint64_t>(bytes, list, 0);
   storeAt<uint64_t>(bytes, list + 8, 0xDA1ADA1A);
   storeAt<uint64_t>(bytes, list + 16, 0);
   storeAt<uint64_t>(bytes, list + 24, 0);
   storeAt<uint32_t>(bytes, 8192 + 12368, crc32c(0x1234, bytes.data() + 8192, 12368));
   writeWholeFile(path(), bytes);
   auto resource = open();
   ASSERT_EQ(resource->getFreeSpaceMap().count(), 1u);
   // The root slots and the directory's allocation take the first 20608 bytes and no object claims
   // the rest, so the whole remainder comes back as one range.
   EXPECT_EQ(*resource->getFreeSpaceMap().last(), (ByteRange{8192 + 12416, 65536 - 8192 - 12416}));
}

// One way to damage a directory: the value is written as eight bytes at the offset, and opening
// must then fail with this state and message.
struct Damage {
   const char* name;
   size_t offset;
   uint64_t value;
   const char* state;
   const char* message;
};

// A count of 1000000 would need 16 million bytes of entries in a directory of 12368. The moved
// range would run from 65000 to 109928, past the end at 65536. The map size 40 would mean 2^40
// slots. The guard differs from the right value in a single bit.
TEST_P(FileStorageResourceTest, DamagedDirectoriesAreCorruption) {
   const size_t d = 8192;
   const size_t list = d + 8 + 48 * 256;
   const Damage damages[] = {
      {"free-list count", list, 1000000, "XX001", "invalid free list"},
      {"free range past the end", list + 8, 65000, "XX001", "invalid free list"},
      {"guard", list + 24, 0xDA1ADA1B, "XX001", "invalid guard value"},
      {"used field", d + 8 + 40, 7, "XX001", "invalid 'used' field"},
      {"map size", d, 40, "XX001", "invalid ID map"},
   };
   create()->close();
   const auto pristine = readWholeFile(path());
   for (const auto& damage : damages) {
      auto bytes = pristine;
      storeAt<uint64_t>(bytes, damage.offset, damage.value);
      // Renewed for each case. With the old checksum every case would end in the same checksum
      // error and the structural checks would not be reached.
      storeAt<uint32_t>(bytes, d + 12368, crc32c(0x1234, bytes.data() + d, 12368));
      writeWholeFile(path(), bytes);
      SCOPED_TRACE(damage.name);
      expectRuntimeError([&] { open(); }, damage.state, damage.message);
   }
   // A wrong checksum, detected only with validation on.
   auto bytes = pristine;
   // This bit breaks no structural rule, as the successful open below shows, so the checksum is
   // what reveals it.
   bytes[d + 100] ^= 1;
   writeWholeFile(path(), bytes);
   expectRuntimeError(
      [&] { open(); }, "XX001", "directory checksum invalid. The database is corrupt and needs to be re-created.");
   objectstoreValidateBlocks.setAnyValue(std::any(false));
   EXPECT_EQ(open()->getFileInfo().directoryChecksum, 0u);
}

// Both faults are in one file, so the reported error shows the order of the checks. The map slots
// lie before the free list and its guard.
TEST_P(FileStorageResourceTest, BadUsedFieldIsReportedBeforeBadGuard) {
   create()->close();
   auto bytes = readWholeFile(path());
   size_t d = 8192, list = d + 8 + 48 * 256;
   bytes[d + 8 + 40] = 3;
   storeAt<uint64_t>(bytes, list + 24, 1);
   storeAt<uint32_t>(bytes, d + 12368, crc32c(0x1234, bytes.data() + d, 12368));
   writeWholeFile(path(), bytes);
   expectRuntimeError([&] { open(); }, "XX001", "invalid 'used' field");
}

TEST_P(FileStorageResourceTest, DirectoryOutsideTheFileIsCorruption) {
   create()->close();
   auto bytes = readWholeFile(path());
   // The start itself is inside the file, but 60000 + 12368 = 72368 is past its end at 65536, so
   // the check has to include the directory's length. The root checksum is renewed to let the
   // position be reached.
   storeAt<uint64_t>(bytes, 64, 60000);
   storeAt<uint32_t>(bytes, 4092, crc32c(0, bytes.data(), 4092));
   writeWholeFile(path(), bytes);
   // Also without validation: the directory is never read from beyond the file.
   objectstoreValidateBlocks.setAnyValue(std::any(false));
   expectRuntimeError([&] { open(); }, "XX001",
      "database file \"" + path().string() + "\" corrupted: invalid directory position");
}

// The length of a file decides how far opening gets. Two bytes are too few for the first read,
// while ten bytes with the right beginning pass that read and then fail when the whole header is
// read.
TEST_P(FileStorageResourceTest, FilesThatAreNoDatabases) {
   struct Case {
      const char* name;
      std::vector<uint8_t> bytes;
      const char* state;
      std::string message;
   };
   std::vector<uint8_t> rvx = {0x20, 0x02, 0x01, 0x62, 0xA0, 0x1E, 0xAB, 0x07};
   rvx.resize(100);
   std::string p = path().string();
   const Case cases[] = {
      {"100 bytes of text", std::vector<uint8_t>(100, 'x'), "42809", "The file " + p + " is not a Norda database."},
      {"an extract package", rvx, "42809", "Cannot load the RVX file " + p + " as a Norda database."},
      {"shorter than 8 bytes", {'N', 'o'}, "58030", "The file " + p + " could not be read: read(): Input/output error"},
      {"a short file with the magic", {'N', 'o', 'r', 'd', 'a', 8, 0, 0, 1, 0}, "58030",
         "The header of the database file " + p + " could not be read: read(): Input/output error"},
      {"8192 zero bytes", std::vector<uint8_t>(8192, 0), "42809",
         "invalid magic value in header. This is not a Norda database or the database is corrupt and needs to be "
         "re-created."},
   };
   for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      writeWholeFile(path(), c.bytes);
      try {
         open();
         ADD_FAILURE() << "opened";
      } catch (const RuntimeException& e) {
         EXPECT_EQ(toString(e.state), c.state);
         // The system error's own wording belongs to the operating-system layer.
         std::string message = e.message.original();
         // Compares both messages up to the first ": ", so for the two-byte file "could not be
         // read" counts and the system error behind it does not. A message without ": " is
         // compared whole, because find returns npos and substr then takes everything.
         EXPECT_EQ(message.substr(0, message.find(": ")), c.message.substr(0, c.message.find(": ")));
      }
   }
}

// A commit that fails after it freed the old directory and the pending frees must hand none of
// them out again, and the file must still open in its previous state.
TEST_P(FileStorageResourceTest, FailedCommitKeepsThePreviousStateIntact) {
   create()->close();
   auto resource = open();
   auto kept = writeObject(*resource, 1, 3000, 'k');
   auto released = writeObject(*resource, 2, 3000, 'r');
   resource->commit();
   const DatabaseFileInfo committed = resource->getFileInfo();

   EXPECT_TRUE(resource->releaseObject(released));
   writeObject(*resource, 3, 100, 'n');
   // Taken after the release and the new object but before the commit, so the comparison below
   // shows that the failed commit undid its own changes and kept those of the caller.
   auto freeBefore = resource->getFreeSpaceMap().rangesBySize();
   auto pendingBefore = resource->getPendingFrees();
   // The root record's write is the last positioned write of the commit.
   hook.failAt("File::pwrite()", GetParam().name == std::string("mmap") ? 1 : 2);
   expectRuntimeError([&] { resource->commit(); }, "58030", "refused by the test");

   EXPECT_TRUE(resource->hasUncommittedChanges());
   EXPECT_EQ(resource->getPendingFrees(), pendingBefore);
   EXPECT_EQ(resource->getFreeSpaceMap().rangesBySize(), freeBefore);
   EXPECT_EQ(resource->getFileInfo().directoryStart, committed.directoryStart);
   EXPECT_EQ(resource->getFileInfo().nextRootSequenceNumber, committed.nextRootSequenceNumber);
   // Nothing the durable state references is handed out.
   for (int i = 0; i < 20; ++i) {
      uint64_t offset = resource->allocate(3000)->offset;
      EXPECT_NE(offset, released.offset);
      EXPECT_NE(offset, committed.directoryStart);
   }
   // Closing does not save: the changes are still uncommitted, and object 3 is missing after
   // reopening.
   resource->close();

   auto reopened = open();
   EXPECT_EQ(reopened->getFileInfo().nextRootSequenceNumber, committed.nextRootSequenceNumber);
   EXPECT_EQ(readObject(*reopened, 1), std::string(3000, 'k'));
   EXPECT_EQ(readObject(*reopened, 2), std::string(3000, 'r'));
   EXPECT_EQ(readObject(*reopened, 3), "missing");
   (void)kept;
   // And the next commit works.
   writeObject(*reopened, 4, 10, 'z');
   reopened->commit();
   reopened->close();
   EXPECT_EQ(readObject(*open(), 4), std::string(10, 'z'));
}

// A commit whose root record was written but whose flush failed: the slot may hold that root, the newest
// save a start opens. Until a later commit succeeds, nothing it references may change: its directory, its
// objects (also those released after the failure) and the file up to its size.
class FailedRootFlush : public FileStorageResourceTest {
   protected:
   // Commits object 1, then fails the commit that adds the large object 2 and grows the file.
   std::unique_ptr<FileStorageResource> failAfterTheRootRecord() {
      create()->close();
      auto resource = open();
      writeObject(*resource, 1, 3000, 'a');
      resource->commit();
      // The object is larger than the whole new file of 65536 bytes, so the failed save refers to
      // space that exists only because the file grew.
      grown = writeObject(*resource, 2, 200000, 'b');
      // Armed after the first commit, so that one succeeds. The message checked below pins the
      // failure to the flush after the root record, as an earlier one would leave that record
      // unwritten.
      nordaTestArmSyncFailure("/db.norda", 1);
      try {
         resource->commit();
         ADD_FAILURE() << "committed";
      } catch (const RuntimeException& e) {
         EXPECT_EQ(std::string(e.message.original())
                      .rfind("Writing the root record of the database file " + path().string() +
                            " failed with a system error: fsync()", 0),
            0u)
            << e.message.original();
      }
      // Disarmed before returning, so that commits in the tests flush normally. The count then
      // confirms that exactly one flush failed.
      nordaTestArmSyncFailure("", 0);
      EXPECT_EQ(nordaTestFailedSyncs(), 1);
      // The changes must stay marked, otherwise the next commit would do nothing and the save
      // would never be confirmed.
      EXPECT_TRUE(resource->hasUncommittedChanges());
      return resource;
   }

   // The entry of object 2, kept so that tests can release it and check that nothing is placed
   // over its range.
   ObjectStoreIdMapEntry grown;
};

TEST_P(FailedRootFlush, TheSaveItMayHaveWrittenStaysWholeUntilACommitSucceeds) {
   auto resource = failAfterTheRootRecord();
   // The root of save 2 reached slot 0; its directory lies where the failed commit put it.
   auto bytes = readWholeFile(path());
   ASSERT_EQ(loadAt<uint64_t>(bytes, 48), 2u);
   // Read from the file because the resource went back to its previous state. The start is at 64
   // and the allocated size at 80, so the range includes the rounding of the size class.
   ByteRange directory{loadAt<uint64_t>(bytes, 64), loadAt<uint64_t>(bytes, 80)};
   // Save 2 lists object 2: released now, it waits for the next commit.
   EXPECT_TRUE(resource->releaseObject(grown));
   // These 57 objects need 228000 bytes, more than object 2 occupies, so a range freed too early
   // would very likely be reused. Two ranges are apart when one ends no later than the other
   // starts.
   for (uint32_t n = 3; n < 60; ++n) {
      auto entry = writeObject(*resource, n, 4000, 'x');
      for (ByteRange kept : {directory, ByteRange{grown.offset, grown.allocationSize}})
         EXPECT_TRUE(entry.offset + entry.allocationSize <= kept.offset || kept.offset + kept.size <= entry.offset)
            << "object " << n << " at " << entry.offset << " overlaps the range at " << kept.offset;
   }
   // Closed without another commit, so reopening finds save 2 from the failed commit: object 2 is
   // there despite its release, and object 3 is not.
   resource->close();

   auto reopened = open();
   EXPECT_EQ(reopened->getFileInfo().nextRootSequenceNumber, 3u);
   EXPECT_FALSE(reopened->getRootRecordDamage());
   EXPECT_EQ(readObject(*reopened, 1), std::string(3000, 'a'));
   EXPECT_EQ(readObject(*reopened, 2), std::string(200000, 'b'));
   EXPECT_EQ(readObject(*reopened, 3), "missing");
}

// The retry uses the same number and slot as the failed commit: the last root is in slot 0 again,
// and the next number after reopening is 3, not 4. The release of object 2, which had to wait,
// takes effect with it.
TEST_P(FailedRootFlush, TheNextCommitWritesTheSlotAgainAndFreesWhatWasKept) {
   auto resource = failAfterTheRootRecord();
   EXPECT_TRUE(resource->releaseObject(grown));
   writeObject(*resource, 3, 100, 'c');
   resource->commit();
   EXPECT_TRUE(resource->getPendingFrees().empty());
   EXPECT_EQ(resource->getFileInfo().lastRootBlock, 0u);
   resource->close();

   auto reopened = open();
   EXPECT_EQ(reopened->getFileInfo().nextRootSequenceNumber, 3u);
   EXPECT_EQ(readObject(*reopened, 1), std::string(3000, 'a'));
   EXPECT_EQ(readObject(*reopened, 2), "missing");
   EXPECT_EQ(readObject(*reopened, 3), std::string(100, 'c'));
}

// The derived fixture is a test suite of its own and needs its own instantiation, with the same
// kinds and names as the base fixture's.
INSTANTIATE_TEST_SUITE_P(Kinds, FailedRootFlush, ::testing::ValuesIn(kinds),
   [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

// A valid newest root whose directory is damaged opens the older save and says so until a commit writes
// over the slot; when the older save's directory is damaged too, the newest save's damage is the error.
TEST_P(FileStorageResourceTest, ADamagedDirectoryOfTheNewestSaveOpensTheOlderOne) {
   struct Case {
      const char* name;
      bool olderDamagedToo;
   };
   for (const Case& c : {Case{"the newest directory", false}, Case{"both directories", true}}) {
      SCOPED_TRACE(c.name);
      // The second round starts from a new file, and create refuses to write over an existing one.
      boost::filesystem::remove(path());
      create()->close();
      saveTwice();
      auto bytes = readWholeFile(path());
      ASSERT_EQ(loadAt<uint64_t>(bytes, 48), 2u);
      // The directory of save 2 is found through the start stored at 64 in slot 0, that of save 1
      // through the same field in slot 1. Both root records stay valid, so the damage shows up
      // when a directory is read.
      bytes[loadAt<uint64_t>(bytes, 64) + 20] ^= 0x40;
      if (c.olderDamagedToo) bytes[loadAt<uint64_t>(bytes, 4096 + 64) + 20] ^= 0x40;
      writeWholeFile(path(), bytes);

      const std::string damage = "directory checksum invalid. The database is corrupt and needs to be re-created.";
      if (c.olderDamagedToo) {
         expectRuntimeError([&] { open(); }, "XX001", damage);
         // A refused open must not change the file, not even the slot whose directory is damaged.
         EXPECT_EQ(readWholeFile(path()), bytes);
         continue;
      }
      auto reopened = open();
      EXPECT_EQ(reopened->getFileInfo().lastRootBlock, 1u);
      EXPECT_EQ(readObject(*reopened, 1), std::string(100, 'a'));
      EXPECT_EQ(readObject(*reopened, 2), "missing");
      auto found = reopened->getRootRecordDamage();
      ASSERT_TRUE(found);
      EXPECT_EQ(found->slot, 0u);
      EXPECT_EQ(found->namedSequenceNumber, 2u);
      EXPECT_EQ(found->openedSequenceNumber, 1u);
      // Set when the root record itself was valid and its directory was not. It carries the error
      // that opening this save alone would have raised.
      ASSERT_TRUE(found->directoryDamage);
      EXPECT_EQ(std::string(found->directoryDamage->original()), damage);
      writeObject(*reopened, 3, 10, 'c');
      reopened->commit();
      EXPECT_FALSE(reopened->getRootRecordDamage());
      reopened->close();
      auto again = open();
      EXPECT_FALSE(again->getRootRecordDamage());
      EXPECT_EQ(readObject(*again, 3), std::string(10, 'c'));
   }
}

TEST_P(FileStorageResourceTest, SizeLimitStopsGrowth) {
   create()->close();
   // The 70000 bytes do not fit into the 44928 free ones, and the next file size, 2 * 65536 =
   // 131072, is above this limit.
   dbSizeLimit.setAnyValue(std::any(100000ull));
   auto resource = open();
   try {
      resource->allocate(70000);
      ADD_FAILURE() << "grew past the limit";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(toString(e.state), "53400");
      EXPECT_EQ(std::string(e.message.original()),
         "Growing the database file " + toQuotedString(path()) + " failed: File::allocate(): The file exceeded its "
         "size limit");
   }
   // The refused growth must leave the size in memory and the size on disk unchanged and equal.
   EXPECT_EQ(resource->getSize(), 65536u);
   EXPECT_EQ(boost::filesystem::file_size(path()), 65536u);
}

// Sizes read from a damaged file can be anything: near 2^64 the size class would wrap to nothing.
TEST_P(FileStorageResourceTest, ImpossibleSizesAreRefusedBeforeTheFileGrows) {
   create()->close();
   auto resource = open();
   // The values are 2^64 - 1, 2^64 - 1024 and 2^56 + 1. Rounding the first up to a multiple of 64
   // would overflow to 0, while the last is far from overflowing and is refused all the same.
   for (uint64_t bytes : {~uint64_t{0}, ~uint64_t{0} - 1023, (uint64_t{1} << 56) + 1}) {
      try {
         resource->allocate(bytes);
         ADD_FAILURE() << "allocated " << bytes;
      } catch (const RuntimeException& e) {
         EXPECT_EQ(toString(e.state), "54000");
         EXPECT_EQ(std::string(e.message.original()),
            "cannot allocate " + std::to_string(bytes) + " bytes in database file " + toQuotedString(path()));
      }
   }
   EXPECT_EQ(resource->getSize(), 65536u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, FileStorageResourceTest, ::testing::ValuesIn(kinds),
   [](const ::testing::TestParamInfo<Kind>& info) { return std::string(info.param.name); });

// The listed sizes up to 4096 round up to a multiple of 64, so 2049 gives 33 * 64 = 2112. The two
// larger ones round to a multiple of 128: 5000 gives 40 * 128 = 5120 and 12372 gives 97 * 128 =
// 12416. Exact multiples stay as they are, and 0 stays 0.
TEST(FileStorageResource, SizeClasses) {
   const std::pair<uint64_t, uint64_t> cases[] = {{0, 0}, {1, 64}, {64, 64}, {65, 128}, {100, 128}, {128, 128},
      {1000, 1024}, {1024, 1024}, {1500, 1536}, {2049, 2112}, {4096, 4096}, {5000, 5120}, {12372, 12416}};
   for (auto [n, size] : cases) EXPECT_EQ(FileStorageResource::sizeClass(n), size) << n;
}

}
}
