// Tests of mount identifiers: mount points picked from mount tables, their text form and failures.
#include "infra/osdep/FileSystems.hpp"
#include "infra/osdep/MountId.hpp"
#include "infra/osdep/TextConversion.hpp"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <string>
#include <system_error>

namespace norda {
namespace {

// A table as /proc/self/mountinfo writes it: the root file system on 8:1, a data disk on 8:17
// mounted in a folder, a bind mount of a folder of the root file system, a tmpfs hidden by a
// later mount over its folder, and a point holding a blank.
const std::string mountInfo =
   "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
   "23 22 0:21 / /proc rw,nosuid - proc proc rw\n"
   "30 22 8:17 / /srv/data rw,relatime shared:5 - ext4 /dev/sdb1 rw\n"
   "31 22 8:1 /home/shared /srv/bound rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
   "32 22 0:40 / /srv/hidden rw - tmpfs tmpfs rw\n"
   "33 32 0:41 / /srv/hidden rw - tmpfs tmpfs rw\n"
   "34 22 8:33 / /srv/with\\040blank rw - ext4 /dev/sdc1 rw\n"
   "malformed line\n";

struct MountCase {
   const char* name;
   const char* directory;
   unsigned major;
   unsigned minor;
   const char* expected;
};

void PrintTo(const MountCase& c, std::ostream* os) { *os << c.name; }

class MountPointTest : public ::testing::TestWithParam<MountCase> {};

TEST_P(MountPointTest, IsTheDeepestMountOfTheDeviceHoldingTheDirectory) {
   const MountCase& c = GetParam();
   EXPECT_EQ(osdep::mountPointOf(c.directory, makedev(c.major, c.minor), mountInfo), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, MountPointTest,
   ::testing::Values(MountCase{"RootItself", "/", 8, 1, "/"},
      MountCase{"TwoPathsOfTheRootVolume", "/home/user", 8, 1, "/"},
      MountCase{"VolumeMountedInAFolder", "/srv/data/tables", 8, 17, "/srv/data"},
      MountCase{"TheMountFolderItself", "/srv/data", 8, 17, "/srv/data"},
      MountCase{"ANameThatOnlyBeginsLikeAMount", "/srv/database", 8, 1, "/"},
      MountCase{"BindMountOfTheSameDevice", "/srv/bound/x", 8, 1, "/srv/bound"},
      MountCase{"TheLaterOfTwoMountsOnOneFolder", "/srv/hidden/x", 0, 41, "/srv/hidden"},
      MountCase{"EscapedBlank", "/srv/with blank/x", 8, 33, "/srv/with blank"},
      MountCase{"UnknownDeviceTakesTheDeepestMount", "/srv/data/x", 9, 9, "/srv/data"}),
   [](const ::testing::TestParamInfo<MountCase>& info) { return info.param.name; });

TEST(MountPoint, NoFittingMountGivesNothing) {
   EXPECT_EQ(osdep::mountPointOf("/srv", makedev(8, 1), "23 22 0:21 / /proc rw - proc proc rw\n"), "");
   EXPECT_EQ(osdep::mountPointOf("/srv", makedev(8, 1), ""), "");
}

TEST(MountId, PathsOfOneVolumeShareItsMountPoint) {
   boost::filesystem::path directory = boost::filesystem::temp_directory_path();
   MountId mount = MountId::fromPath(directory);
   EXPECT_EQ(MountId::fromPath(directory / "missing" / "below"), mount);
   // Whatever holds /proc, it is a volume of its own.
   EXPECT_EQ(MountId::fromPath("/proc/self").path(), "/proc");
   EXPECT_NE(MountId::fromPath("/proc"), mount);
}

TEST(MountId, TheTextFormIsQuotedWithAmpersandEscapes) {
   // A mount point cannot be chosen freely here; the text form is that of every quoted path.
   EXPECT_EQ(MountId::fromPath("/").toString(), "\"/\"");
   EXPECT_EQ(toQuotedString("/mnt/a&b\"c"), "\"/mnt/a&&b&\"c\"");
}

TEST(MountId, AnUnresolvablePathRaisesTheSystemError) {
   try {
      MountId::fromPath(std::string(5000, 'x') + "/y");
      FAIL() << "no error";
   } catch (const std::system_error& e) {
      EXPECT_STREQ(e.what(), ("MountId::fromPath(): " + e.code().message()).c_str());
   }
}

}
}
