// Tests of the single-file storage provider: path resolution, access lists, read-only refusals, resources, access checks and removal.
#include "rts/database/SingleFileStorageProvider.hpp"

#include "infra/osdep/File.hpp"
#include "infra/osdep/PathAccessList.hpp"
#include "rts/database/storage/FileStorageResource.hpp"
#include "rts/database/storage/StorageResource.hpp"
#include "test/rts/database/StorageProviderTestSupport.hpp"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

namespace norda {
namespace {

namespace fs = boost::filesystem;
using test::expectRuntimeError;

// Exercises a provider that keeps a database in one file, against real files in a fresh temporary
// tree. The fixture lays out data, data/sub and outside; a test makes a provider whose default
// directory is data, resolves a name to a CanonicalStoragePath and then creates, opens, checks or
// removes the database through it. A resolved path points back to its provider, so the provider
// has to stay alive as long as the path is used. Where a refused call could have damaged a file,
// the test also looks at the disk afterwards.
class SingleFileStorageProviderTest : public ::testing::Test {
   protected:
   // The root is canonical because the tests compare whole path strings: if the temporary
   // directory were reached through a link, resolved paths would differ from root / "data" / ....
   SingleFileStorageProviderTest() : root(fs::canonical(env.directory.path)) {
      fs::create_directories(root / "data" / "sub");
      fs::create_directories(root / "outside");
   }

   // With no arguments the lists let everything through, so a test passes lists when they are what
   // it examines. The provider reports to env.manager, which therefore has to outlive it.
   SingleFileStorageProvider provider(std::vector<fs::path> whitelist = {"*"}, std::vector<fs::path> blacklist = {}) {
      return SingleFileStorageProvider(test::singleFileConfig(root / "data", std::move(whitelist), std::move(blacklist)),
         env.manager);
   }

   static std::string quoted(const fs::path& path) { return "\"" + path.string() + "\""; }

   // Must stay declared before root: members are initialised in declaration order, and the
   // initialiser of root reads env.directory.path.
   test::ProviderEnvironment env;
   fs::path root;
};

TEST_F(SingleFileStorageProviderTest, RelativePathsResolveAgainstTheDefaultDirectory) {
   auto files = provider();
   CanonicalStoragePath relative = files.canonicalizePath("sales.db");
   EXPECT_EQ(relative.path, (root / "data" / "sales.db").string());
   // Holds because provider() returns a prvalue that is built directly in files, so the address
   // seen here is the one the path was resolved with.
   EXPECT_EQ(relative.provider, &files);
   EXPECT_EQ(relative.existence, CanonicalStoragePath::Existence::Missing);
   EXPECT_FALSE(files.exists(relative));
   EXPECT_EQ(files.canonicalizePath((root / "outside" / "x.db").string()).path, (root / "outside" / "x.db").string());

   relative.create(true, false, 1)->close();
   // The path is resolved a second time because existence describes the file at the moment of
   // resolution; the first result was Missing.
   CanonicalStoragePath again = files.canonicalizePath("sales.db");
   EXPECT_EQ(again.existence, CanonicalStoragePath::Existence::Exists);
   EXPECT_TRUE(files.exists(again));
   EXPECT_EQ(files.getType(), StorageProviderType::SingleFile);
   EXPECT_FALSE(again.isTransientOrRemote());
}

// Three ways to miss a regular file: the parent directory is absent, the last component is itself
// a directory, or the parent is a plain file. Complaints about the parent quote it with a trailing
// slash, the one about the last component without.
TEST_F(SingleFileStorageProviderTest, RefusesPathsThatNameNoFile) {
   auto files = provider();
   std::string prefix = "Norda was unable to resolve the database file path ";
   expectRuntimeError([&] { files.canonicalizePath("missing/x.db"); }, "58S01",
      prefix + quoted(root / "data" / "missing/") + ": Directory does not exist");
   expectRuntimeError([&] { files.canonicalizePath("sub"); }, "58S01",
      prefix + quoted(root / "data" / "sub") + ": The path does not refer to a regular file (type is `directory_file`)");
   test::writeWholeFile(root / "data" / "plain", {1, 2, 3});
   expectRuntimeError([&] { files.canonicalizePath("plain/x.db"); }, "58S01",
      prefix + quoted(root / "data" / "plain/") + ": The path does not refer to a directory (type is regular_file)");
}

TEST_F(SingleFileStorageProviderTest, APathWithANulByteIsRefused) {
   auto files = provider({(root / "data").string()});
   try {
      // The length 24 is needed to carry the tail: 4 characters of x.db, the NUL and 19 more.
      // Without it the string would end at the NUL and the test would resolve an ordinary x.db.
      // The tail climbs out of data, which a check that stopped at the NUL would overlook.
      files.canonicalizePath(std::string("x.db\0/../../outside/y.db", 24));
      ADD_FAILURE() << "a path with a NUL byte was accepted";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(std::string(e.message.original()),
         "Norda was unable to resolve the database file path \"x.db\": System error");
   }
}

TEST_F(SingleFileStorageProviderTest, ASlowResolutionIsLoggedWithItsPhases) {
   test::LogCapture capture;
   {
      auto files = provider();
      {
         // A threshold of one hour keeps fast.db out of the log, so the record examined below has
         // to come from slow.db, resolved under a threshold of zero.
         test::ScopedSetting<std::chrono::milliseconds> never(databasePathCanonicalizationThreshold,
            std::chrono::hours(1));
         files.canonicalizePath("fast.db");
      }
      test::ScopedSetting<std::chrono::milliseconds> always(databasePathCanonicalizationThreshold,
         std::chrono::milliseconds(0));
      files.canonicalizePath("slow.db");
   }
   auto record = capture.only("storage-canonicalize-path-slow");
   std::vector<std::string> keys;
   // Walks the sibling chain rather than looking keys up, so the comparison also fixes the order
   // of the phases and notices an additional key.
   for (const JSONNode* child = record->findChild("v").firstChild.get(); child; child = child->nextSibling.get())
      keys.push_back(child->key);
   EXPECT_EQ(keys, (std::vector<std::string>{"path", "storage-provider", "decompose-path", "resolve-directory",
                      "check-whitelist-blacklist", "elapsed"}));
   EXPECT_EQ(record->findChild("v").findChild("path").readString(), "slow.db");
}

TEST_F(SingleFileStorageProviderTest, CanonicalisationFollowsTheSettingOnlyWithoutLists) {
   {
      // With the setting off and open lists, sub/../x.db is merely appended to the default
      // directory. One blacklist entry is enough to get data/x.db instead, since a list can't be
      // applied to a path that still contains dot-dot steps.
      test::ScopedSetting<bool> off(databaseCanonicalizePaths, false);
      EXPECT_EQ(provider().canonicalizePath("sub/../x.db").path, (root / "data" / "sub/../x.db").string());
      // Any list entry makes the provider canonicalise regardless of the setting.
      EXPECT_EQ(provider({"*"}, {root / "outside"}).canonicalizePath("sub/../x.db").path,
         (root / "data" / "x.db").string());
   }
   EXPECT_EQ(provider().canonicalizePath("sub/../x.db").path, (root / "data" / "x.db").string());
}

// The caller gets the same text whichever list refused, under state 58S01, while the log holds the
// precise reason under 42501. A change that moves the reason into the thrown message fails here.
TEST_F(SingleFileStorageProviderTest, ListsRefuseWithOneMessageAndLogWhichListItWas) {
   struct Case {
      std::vector<fs::path> whitelist;
      std::vector<fs::path> blacklist;
      std::string path;
      const char* logged;
   };
   // The third case begins inside the whitelisted directory but normalises to outside/x.db, so
   // comparing the raw text with the list would let it through.
   std::vector<Case> cases = {
      {{"data"}, {}, "outside/x.db", "The directory of the specified storage resource is not whitelisted."},
      {{"*"}, {"data/sub"}, "data/sub/x.db", "The directory of the specified storage resource is blacklisted."},
      {{"data"}, {}, "data/sub/../../outside/x.db", "The directory of the specified storage resource is not whitelisted."},
   };
   for (const Case& c : cases) {
      test::LogCapture capture;
      std::vector<fs::path> whitelist, blacklist;
      // The table holds entries relative to the tree, because the temporary root differs from run
      // to run. The star is a wildcard and must not be joined to the root, or it would become an
      // ordinary path.
      for (const auto& entry : c.whitelist) whitelist.push_back(entry == "*" ? entry : root / entry);
      for (const auto& entry : c.blacklist) blacklist.push_back(root / entry);
      auto files = provider(whitelist, blacklist);
      expectRuntimeError([&] { files.canonicalizePath((root / c.path).string()); }, "58S01",
         "The specified storage resource cannot be accessed.");
      auto record = capture.only("runtime-exception");
      const JSONNode& value = record->findChild("v");
      EXPECT_EQ(value.findChild("error").readString(), "42501");
      EXPECT_EQ(value.findChild("msg").readString(), c.logged);
      EXPECT_EQ(value.findChild("storage-provider").readString(), "file");
      // The logged directory is the one after normalisation: for data/sub/../../outside/x.db it is
      // outside, not the directory as the caller spelled it.
      EXPECT_EQ(value.findChild("directory").readString(), (root / c.path).lexically_normal().parent_path().string());
   }
   // A whitelist entry covers the directories below it too: data admits data/sub/x.db.
   EXPECT_EQ(provider({root / "data"}).canonicalizePath("sub/x.db").path, (root / "data" / "sub" / "x.db").string());
}

// Both links sit in the whitelisted data directory while their targets lie in outside, so checking
// the directory of the link alone would accept them. The target has to be resolved before the
// lists are applied.
TEST_F(SingleFileStorageProviderTest, ALinkInTheFileNameCannotLeadOutOfTheLists) {
   test::writeWholeFile(root / "outside" / "secret.db", {1, 2, 3});
   fs::create_symlink(root / "outside" / "secret.db", root / "data" / "link.db");
   fs::create_symlink(root / "outside" / "gone.db", root / "data" / "dangling.db");
   auto files = provider({root / "data"});
   expectRuntimeError([&] { files.canonicalizePath("link.db"); }, "58S01",
      "The specified storage resource cannot be accessed.");
   try {
      files.canonicalizePath("dangling.db");
      ADD_FAILURE() << "a dangling link was accepted";
   } catch (const RuntimeException& e) {
      // A dangling link has no canonical path, so it fails earlier than the list check and with a
      // different message. The rfind at position 0 tests for a prefix and leaves the rest of the
      // text open.
      EXPECT_EQ(std::string(e.message.original()).rfind("Unable to obtain canonical path for", 0), 0u)
         << e.message.original();
   }
   // Resolving must not bring the link's missing target into being.
   EXPECT_FALSE(fs::exists(root / "outside" / "gone.db"));

   // A link that stays inside resolves to its target, so one database has one path.
   provider().canonicalizePath("real.db").create(true, false, 1)->close();
   fs::create_symlink(root / "data" / "real.db", root / "data" / "alias.db");
   EXPECT_EQ(files.canonicalizePath("alias.db").path, (root / "data" / "real.db").string());
}

TEST_F(SingleFileStorageProviderTest, ResourcesFollowTheImplementation) {
   for (auto implementation :
      {SingleFileStorageProviderConfig::Implementation::Mmap, SingleFileStorageProviderConfig::Implementation::Psync}) {
      auto config = test::singleFileConfig(root / "data");
      config.implementation = implementation;
      SingleFileStorageProvider files(config, env.manager);
      CanonicalStoragePath path = files.canonicalizePath("impl.db");
      auto created = path.create(true, false, 1);
      // Direct access is what tells the two implementations apart here; identifier, version and
      // access mode must come out the same for both.
      EXPECT_EQ(created->supportsDirectAccess(), implementation == SingleFileStorageProviderConfig::Implementation::Mmap);
      EXPECT_EQ(created->getStorageIdentifier(), (StorageIdentifier{path.path, "file"}));
      // The resource is given back before it is opened again and before the removal below, because
      // a file still held is refused. The handle itself stays usable, which is how isOpen can be
      // asked.
      path.relinquish(created);
      EXPECT_FALSE(created->isOpen());
      auto opened = path.open(AccessMode::ReadOnly, false);
      EXPECT_EQ(opened->getAccessMode(), AccessMode::ReadOnly);
      EXPECT_EQ(opened->getFileInfo().version, 1);
      path.relinquish(opened);
      // Also clears the way for the second pass of the loop, which creates impl.db anew.
      EXPECT_TRUE(files.remove(path));
   }
}

TEST_F(SingleFileStorageProviderTest, AReadOnlyProviderOnlyOpensForReading) {
   // The file has to come from an ordinary provider, since the read-only one refuses to create it.
   provider().canonicalizePath("ro.db").create(true, false, 1)->close();
   auto config = test::singleFileConfig(root / "data");
   config.allowedAccessMode = AccessMode::ReadOnly;
   SingleFileStorageProvider readOnly(config, env.manager);
   CanonicalStoragePath path = readOnly.canonicalizePath("ro.db");
   path.open(AccessMode::ReadOnly, false)->close();
   const std::string refused = "The storage provider is configured as read-only.";
   expectRuntimeError([&] { path.open(AccessMode::ReadWrite, false); }, "42501", refused);
   expectRuntimeError([&] { path.create(false, false, 1); }, "42501", refused);
   expectRuntimeError([&] { readOnly.remove(path); }, "42501", refused);
   // The refused create and remove must have been stopped before they touched the file.
   EXPECT_TRUE(fs::exists(root / "data" / "ro.db"));
}

TEST_F(SingleFileStorageProviderTest, ALockedFileIsNeitherEmptiedNorRemoved) {
   auto files = provider();
   CanonicalStoragePath path = files.canonicalizePath("locked.db");
   auto holder = path.create(true, false, 1);
   // The bytes are taken while the holder has the file open, so a replacement that truncated first
   // and tried the lock afterwards would show up in the comparison below.
   auto before = test::readWholeFile(root / "data" / "locked.db");
   try {
      // Passing false first asks for a creation that may replace an existing file, so the lock is
      // what has to stop it, not the file's existence.
      path.create(false, false, 1);
      ADD_FAILURE() << "a locked file was replaced";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(toString(e.state), "55006");
   }
   try {
      files.remove(path);
      ADD_FAILURE() << "a locked file was removed";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(toString(e.state), "55006");
   }
   EXPECT_EQ(test::readWholeFile(root / "data" / "locked.db"), before);
   holder->close();
}

TEST_F(SingleFileStorageProviderTest, RemoveDeletesOnlyDatabases) {
   auto files = provider();
   // Filled with plain x characters, so the contents can't be taken for a database; removal has to
   // look into the file and not just at its name or place.
   test::writeWholeFile(root / "data" / "notes.txt", std::vector<uint8_t>(8192, 'x'));
   try {
      files.remove(files.canonicalizePath("notes.txt"));
      ADD_FAILURE() << "a file that is no database was removed";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(toString(e.state), "42809");
   }
   EXPECT_TRUE(fs::exists(root / "data" / "notes.txt"));

   CanonicalStoragePath path = files.canonicalizePath("gone.db");
   // A missing file is reported as false, not as an error. The same path object, resolved while
   // the file was absent, then serves the creation and the successful removal.
   EXPECT_FALSE(files.remove(path));
   path.create(true, false, 1)->close();
   EXPECT_TRUE(files.remove(path));
   EXPECT_FALSE(fs::exists(root / "data" / "gone.db"));
}

TEST_F(SingleFileStorageProviderTest, AccessChecksFollowTheMode) {
   auto files = provider();
   CanonicalStoragePath path = files.canonicalizePath("mode.db");
   auto holder = path.create(true, false, 1);
   // The check takes no lock, so a database held open passes it.
   path.checkAccess(AccessMode::ReadWrite);
   holder->close();
   fs::permissions(root / "data" / "mode.db", fs::owner_read);
   path.checkAccess(AccessMode::ReadOnly);
   // Root passes permission checks whatever the mode bits say, so the refusal can be expected of
   // other users only.
   if (::geteuid() != 0) {
      try {
         path.checkAccess(AccessMode::ReadWrite);
         ADD_FAILURE() << "a read-only file passed the read-write check";
      } catch (const RuntimeException& e) {
         EXPECT_EQ(toString(e.state), "42501");
      }
   }
   CanonicalStoragePath missing = files.canonicalizePath("none.db");
   EXPECT_THROW(missing.checkAccess(AccessMode::ReadOnly), RuntimeException);
}

}
}
