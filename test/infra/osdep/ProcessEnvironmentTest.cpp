// Tests of the version record, UUIDs and process services.
#include "infra/osdep/ProcessEnvironment.hpp"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <set>
#include <string>
#include <system_error>

namespace norda {
namespace {

// formatUUID fills exactly 36 characters, 32 hex digits and 4 dashes, with no terminator assumed;
// hence the explicit length.
std::string text(const UUID& uuid) {
   char out[36];
   formatUUID(uuid, out);
   return std::string(out, 36);
}

TEST(ProcessEnvironmentTest, UuidTextOfZeroBytesWithVersionAndVariant) {
   UUID uuid;
   // The high half of byte 6 holds the version and the top two bits of byte 8 the variant. These
   // are the 4 and the 8 that open the third and fourth groups.
   uuid.bytes[6] = 0x40;
   uuid.bytes[8] = 0x80;
   EXPECT_EQ(text(uuid), "00000000-0000-4000-8000-000000000000");
   // Multiples of 17 give bytes with two equal digits, 0x00, 0x11 up to 0xff for 15, so a swapped
   // byte would be visible. Byte 6 is now 0x66: formatting must not force the version.
   for (uint8_t i = 0; i < 16; ++i) uuid.bytes[i] = static_cast<uint8_t>(i * 17);
   EXPECT_EQ(text(uuid), "00112233-4455-6677-8899-aabbccddeeff");
}

TEST(ProcessEnvironmentTest, GeneratedUuidsAreVersionFourAndDistinct) {
   std::set<std::string> seen;
   for (int i = 0; i < 100; ++i) {
      UUID uuid = generateUUID();
      EXPECT_EQ(uuid.bytes[6] >> 4, 4);
      // The top two bits are binary 10, the variant of standard UUIDs.
      EXPECT_EQ(uuid.bytes[8] >> 6, 2);
      seen.insert(text(uuid));
   }
   // The set drops duplicates, so 100 entries mean that no value came twice.
   EXPECT_EQ(seen.size(), 100u);
}

TEST(ProcessEnvironmentDeathTest, SettingTheVersionAfterItWasReadAborts) {
   // The statement runs in a child process, so neither the read nor the abort affects the other
   // tests. Reading first is what makes the later set() fatal.
   EXPECT_DEATH(
      {
         VersionInfo::get();
         VersionInfo::set(VersionInfo{});
      },
      "Norda version info shall be set, but the placeholder version got already retrieved by other code");
}

// Holds only as long as nothing in this test program sets a version.
TEST(ProcessEnvironmentTest, PlaceholderVersion) {
   const VersionInfo& version = VersionInfo::get();
   EXPECT_EQ(version.serverVersion, "9.1.0");
   EXPECT_EQ(version.buildNumbers[0], 0u);
   EXPECT_EQ(version.buildNumbers[1], 0u);
   EXPECT_EQ(version.buildTimestamp, "__UNVERSIONED_NORDA__");
   EXPECT_EQ(version.buildYear, "__UNVERSIONED_NORDA__");
   EXPECT_EQ(version.longBuildVersion, "__unversioned_norda__.0.0.0.r00000000");
   EXPECT_EQ(version.shortBuildVersion, "__unversioned_norda__.0.0.r00000000");
}

TEST(ProcessEnvironmentTest, ProcessIdsAndExecutablePath) {
   EXPECT_EQ(osdep::currentProcessId(), static_cast<uint32_t>(getpid()));
   EXPECT_EQ(osdep::parentProcessId(), static_cast<uint32_t>(getppid()));
   boost::filesystem::path program = osdep::executablePath();
   EXPECT_TRUE(program.is_absolute());
   // Tied to the name of the test binary; renaming the build target means changing it here.
   EXPECT_EQ(program.filename(), "test_infra_osdep");
   EXPECT_TRUE(boost::filesystem::exists(program));
}

TEST(ProcessEnvironmentTest, OpenFilesLimitIsRaisedWithinTheHardLimit) {
   rlimit before;
   ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &before), 0);
   // Asking for the current value changes nothing and returns the previous limit.
   EXPECT_EQ(osdep::setOpenFilesLimit(before.rlim_cur), before.rlim_cur);
   // The largest 64-bit number exceeds what can be granted, so the request is cut to the hard
   // limit.
   uint64_t previous = osdep::setOpenFilesLimit(~uint64_t{0});
   EXPECT_EQ(previous, before.rlim_cur);
   rlimit after;
   ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &after), 0);
   EXPECT_EQ(after.rlim_cur, before.rlim_max);
   // Puts the soft limit back, so later tests in this process start from the original value.
   ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &before), 0);
}

TEST(ProcessEnvironmentTest, DirectoryHookSyncsExistingDirectoriesOnly) {
   boost::filesystem::path directory = boost::filesystem::temp_directory_path();
   EXPECT_NO_THROW(osdep::directoryHook(directory));
   boost::filesystem::path missing = directory / "no-such-directory-for-the-hook";
   try {
      osdep::directoryHook(missing);
      FAIL() << "no error";
   } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
      // rfind with position 0 can match only at the start, which makes this a prefix check; the
      // system's error text follows.
      EXPECT_EQ(std::string(e.what()).rfind("fsync(\"" + missing.string() + "\")", 0), 0u);
   }
}

}
}
