// Tests of the file-system list: kinds of mounts, the reading of mount tables, and disk space.
#include "infra/osdep/FileSystems.hpp"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>
#include <system_error>

namespace norda::osdep {
namespace {

namespace fs = boost::filesystem;

// Checks how mounts are classified and how a mount table becomes a list of file systems with their
// sizes. A parameterised test feeds type and device pairs to `driveTypeName()`. The fixture then
// makes real directories and names them in invented table lines, because the listing also looks at
// the paths themselves. The last tests use the machine's own mounts and a missing path, so they
// check relations and error codes instead of fixed sizes.
struct KindCase {
   const char* name;
   const char* fileSystemType;
   const char* device;
   // Null for a mount that is no file system of data.
   const char* expected;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

class DriveKindTest : public ::testing::TestWithParam<KindCase> {};

TEST_P(DriveKindTest, MapsTheFileSystemType) {
   const KindCase& c = GetParam();
   const char* kind = driveTypeName(c.fileSystemType, c.device);
   // Null is an answer of its own, meaning that the mount is left out, and differs from
   // "DRIVE_UNKNOWN", which is given for a type nobody knows.
   if (!c.expected)
      EXPECT_EQ(kind, nullptr);
   else
      EXPECT_STREQ(kind, c.expected);
}

// The names become part of the test names, so they must be unique and free of blanks and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Kinds, DriveKindTest,
   ::testing::Values(KindCase{"LocalDisk", "ext4", "/dev/norda-no-such-disk", "DRIVE_FIXED"},
      KindCase{"ContainerRoot", "overlay", "overlay", "DRIVE_FIXED"},
      KindCase{"ZfsDataset", "zfs", "pool/data", "DRIVE_FIXED"},
      KindCase{"Nfs", "nfs4", "server:/export", "DRIVE_REMOTE"},
      KindCase{"Smb", "cifs", "//server/share", "DRIVE_REMOTE"},
      KindCase{"Sshfs", "fuse.sshfs", "user@host:", "DRIVE_REMOTE"},
      KindCase{"Tmpfs", "tmpfs", "tmpfs", "DRIVE_RAMDISK"},
      KindCase{"Ramfs", "ramfs", "none", "DRIVE_RAMDISK"},
      KindCase{"OpticalDisc", "iso9660", "/dev/sr0", "DRIVE_CDROM"},
      KindCase{"UnknownType", "norda-unheard-of-fs", "x", "DRIVE_UNKNOWN"},
      KindCase{"Proc", "proc", "proc", nullptr},
      KindCase{"Sysfs", "sysfs", "sysfs", nullptr},
      KindCase{"Cgroup2", "cgroup2", "cgroup2", nullptr},
      KindCase{"DevTmpfs", "devtmpfs", "devtmpfs", nullptr}),
   [](const ::testing::TestParamInfo<KindCase>& info) { return info.param.name; });

// Offers two directories and a plain file as mount points. One directory has a blank in its name,
// to exercise the decoding of escapes.
class MountTableTest : public ::testing::Test {
   protected:
   MountTableTest() : directory(fs::temp_directory_path() / fs::unique_path("norda-mounts-%%%%-%%%%-%%%%")) {
      fs::create_directories(directory / "with blank");
      fs::create_directories(directory / "other");
      std::ofstream((directory / "file").string()) << "x";
   }
   ~MountTableTest() override {
      // The overload with an error code does not throw, which matters in a destructor: an
      // exception there would end the test program.
      boost::system::error_code ignored;
      fs::remove_all(directory, ignored);
   }

   // The path as the kernel writes it into a mount table.
   std::string escaped(const fs::path& path) const {
      std::string text;
      // A blank separates the fields of the table, so one inside a path must be written as a
      // backslash and octal 040: "with blank" becomes "with\040blank".
      for (char c : path.string()) text += c == ' ' ? std::string("\\040") : std::string(1, c);
      return text;
   }

   fs::path directory;
};

TEST_F(MountTableTest, ListsEachFileSystemOnceUnderItsLastMount) {
   // Of eight lines one entry remains. Mount 23 is a pseudo file system, 31 sits on a plain file
   // and 32 on a missing path. Mount 33 covers 30 at the same directory, so the tmpfs wins there.
   // Mount 34 repeats device 8:1 and is not listed, even though 30 is hidden. The last two lines
   // are malformed and are skipped without an error. The optional fields before the "-" vary from
   // none to one, so the type must be found from the separator.
   std::string table = "23 1 0:21 / /proc rw - proc proc rw\n"
                       "30 1 8:1 / " + escaped(directory / "with blank") + " rw shared:1 - ext4 /dev/norda-no-such-disk rw\n"
                       "31 1 8:1 / " + escaped(directory / "file") + " rw - ext4 /dev/norda-no-such-disk rw\n"
                       "32 1 8:1 / " + escaped(directory / "missing") + " rw - ext4 /dev/norda-no-such-disk rw\n"
                       "33 30 0:40 / " + escaped(directory / "with blank") + " rw - tmpfs tmpfs rw\n"
                       // The same device as the first entry: a bind mount.
                       "34 1 8:1 /x " + escaped(directory / "other") + " rw master:2 - ext4 /dev/norda-no-such-disk rw\n"
                       "short line\n"
                       "35 1 8:1 / /no-separator rw ext4 /dev/sda1 rw\n";
   auto fileSystems = listFileSystems(table);
   ASSERT_EQ(fileSystems.size(), 1u);
   EXPECT_EQ(fileSystems[0].rootPath, (directory / "with blank").string());
   EXPECT_STREQ(fileSystems[0].typeName, "DRIVE_RAMDISK");
   // The table's types are invented, but the sizes come from the real file system below the path.
   // That is why the total equals the one of the fixture's directory and not that of some tmpfs.
   auto space = diskSpace(directory);
   EXPECT_EQ(fileSystems[0].total, space.capacity);
   EXPECT_GT(fileSystems[0].total, 0u);
}

TEST_F(MountTableTest, PseudoFileSystemsOnlyGiveNothing) {
   EXPECT_TRUE(listFileSystems("23 1 0:21 / /proc rw - proc proc rw\n24 1 0:22 / /sys rw - sysfs sysfs rw\n").empty());
   EXPECT_TRUE(listFileSystems("").empty());
}

TEST(FileSystems, TheMachineListsDistinctQueryableFileSystems) {
   auto fileSystems = listFileSystems();
   ASSERT_FALSE(fileSystems.empty());
   std::set<std::string> roots;
   const std::set<std::string> kinds = {"DRIVE_UNKNOWN", "DRIVE_REMOVABLE", "DRIVE_FIXED", "DRIVE_REMOTE", "DRIVE_CDROM",
      "DRIVE_RAMDISK"};
   for (auto& fileSystem : fileSystems) {
      // `insert()` gives false in `second` for a root seen before, so a duplicate fails here and
      // is named.
      EXPECT_TRUE(roots.insert(fileSystem.rootPath).second) << fileSystem.rootPath;
      EXPECT_TRUE(kinds.count(fileSystem.typeName)) << fileSystem.typeName;
      EXPECT_GT(fileSystem.total, 0u) << fileSystem.rootPath;
      // Available space may be below free space, as file systems can reserve blocks for privileged
      // users.
      EXPECT_LE(fileSystem.available, fileSystem.free) << fileSystem.rootPath;
      EXPECT_LE(fileSystem.free, fileSystem.total) << fileSystem.rootPath;
   }
   EXPECT_FALSE(roots.count("/proc"));
   EXPECT_FALSE(roots.count("/sys"));
}

TEST(FileSystems, DiskSpaceOfAMissingPathFails) {
   try {
      diskSpace("/norda-no-such-directory/below");
      FAIL() << "no error";
   } catch (const std::system_error& e) {
      // Compares number and category, so the same ENOENT in the generic category would fail.
      EXPECT_EQ(e.code(), std::error_code(ENOENT, std::system_category()));
      EXPECT_EQ(std::string(e.what()).rfind("statvfs()", 0), 0u) << e.what();
   }
}

}
}
