// Tests of the two factories of the explicit-I/O storage resource: the creation flag over an
// existing file, read-only opens beside other readers, a second read-write open, loading without
// validation, and refusals that leave no resource and no open file behind.
#include "StorageTestSupport.hpp"

#include "rts/database/storage/ExplicitIoStorageResource.hpp"
#include "rts/database/storage/FileStorageResource.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norda {
namespace {

using test::expectRuntimeError;
using test::readWholeFile;
using test::writeWholeFile;

// Runs the create and open factories against one path in a temporary directory that each test gets
// for itself. A test first creates the file and closes it at once, or writes foreign bytes there,
// since a resource left open would keep its lock and refuse the next read-write open. It then
// calls the factories again and judges the outcome by the error state and message, the access mode
// or the stored file info.
class ExplicitIoStorageFactoriesTest : public ::testing::Test {
   protected:
   StorageIdentifier identifier() const { return {path().string(), "local"}; }
   boost::filesystem::path path() const { return directory.path / "db.norda"; }

   test::TemporaryDirectory directory;
   test::RecordingHook hook;
};

// The version serves as a marker for which creation took effect: the first call stores 1, the
// later ones ask for 65535. Reading 1 after the two refusals shows that they left the file alone.
TEST_F(ExplicitIoStorageFactoriesTest, CreationFlagZeroReplacesAnExistingFileOtherFlagsRefuseIt) {
   createExplicitIoStorageResource(identifier(), 1, 1, false, hook)->close();
   const std::string exists = "The database file could not be created: open(\"" + path().string() + "\"): File exists";
   expectRuntimeError([&] { createExplicitIoStorageResource(identifier(), 1, 65535, false, hook); }, "58P02", exists);
   expectRuntimeError([&] { createExplicitIoStorageResource(identifier(), -7, 65535, false, hook); }, "58P02", exists);
   EXPECT_EQ(openExplicitIoStorageResource(AccessMode::ReadOnly, false, identifier(), hook)->getFileInfo().version, 1);
   // The reader above was a temporary and is gone by the end of its statement, so its lock cannot
   // get in the way of the replacement.
   auto replaced = createExplicitIoStorageResource(identifier(), 0, 65535, false, hook);
   EXPECT_EQ(replaced->getAccessMode(), AccessMode::ReadWrite);
   replaced->close();
   EXPECT_EQ(openExplicitIoStorageResource(AccessMode::ReadOnly, false, identifier(), hook)->getFileInfo().version, 65535);
}

// Both readers must be reset before the writer opens, because a read-write open is refused while
// another resource holds the file.
TEST_F(ExplicitIoStorageFactoriesTest, ReadOnlyOpensShareTheFileAReadWriteOpenDoesNot) {
   createExplicitIoStorageResource(identifier(), 1, 1, false, hook)->close();
   auto first = openExplicitIoStorageResource(AccessMode::ReadOnly, false, identifier(), hook);
   auto second = openExplicitIoStorageResource(AccessMode::ReadOnly, false, identifier(), hook);
   EXPECT_EQ(first->getAccessMode(), AccessMode::ReadOnly);
   EXPECT_EQ(second->getAccessMode(), AccessMode::ReadOnly);
   first.reset();
   second.reset();
   auto writer = openExplicitIoStorageResource(AccessMode::ReadWrite, false, identifier(), hook);
   expectRuntimeError([&] { openExplicitIoStorageResource(AccessMode::ReadWrite, false, identifier(), hook); }, "55006",
                      "The database file " + path().string() + " is locked by another process: open(\"" + path().string() +
                         "\"): Resource temporarily unavailable");
}

// The flipped bit lies in the directory, so the root record and its own checksum still match and
// the directory checksum alone can object.
TEST_F(ExplicitIoStorageFactoriesTest, SkippingValidationLoadsADirectoryWhoseChecksumIsWrong) {
   createExplicitIoStorageResource(identifier(), 1, 1, false, hook)->close();
   auto bytes = readWholeFile(path());
   // A byte of the directory, which starts behind the two root-record slots.
   bytes[8192 + 100] ^= 1;
   writeWholeFile(path(), bytes);
   expectRuntimeError([&] { openExplicitIoStorageResource(AccessMode::ReadOnly, false, identifier(), hook); }, "XX001",
                      "directory checksum invalid. The database is corrupt and needs to be re-created.");
   // With validation skipped the directory checksum is reported as 0, not as the value stored in
   // the file.
   EXPECT_EQ(openExplicitIoStorageResource(AccessMode::ReadOnly, true, identifier(), hook)->getFileInfo().directoryChecksum, 0u);
}

// A refused open leaves the file closed: a read-write open afterwards is not locked out.
TEST_F(ExplicitIoStorageFactoriesTest, AShortFileThatIsNoDatabaseIsRefusedAndClosedAgain) {
   writeWholeFile(path(), std::vector<uint8_t>{'n', 'o', 't', ' ', 'a', ' ', 'd', 'b'});
   // A lock left by one refusal would turn the next error from 42809 into 55006, which is why the
   // read-write mode comes both first and last.
   for (AccessMode mode : {AccessMode::ReadWrite, AccessMode::ReadOnly, AccessMode::ReadWrite}) {
      SCOPED_TRACE(static_cast<int>(mode));
      expectRuntimeError([&] { openExplicitIoStorageResource(mode, false, identifier(), hook); }, "42809",
                         "The file " + path().string() + " is not a Norda database.");
   }
   EXPECT_EQ(readWholeFile(path()).size(), 8u);
}

}
}
