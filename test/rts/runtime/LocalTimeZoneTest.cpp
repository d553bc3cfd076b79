// The local time zone: where its name comes from, its cache, and the records of its first reading and changes.
#include "rts/runtime/zone/LocalTimeZone.hpp"

#include "test/infra/util/LogTestSupport.hpp"
#include "test/rts/runtime/TimeZoneTestSupport.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

namespace norda {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using test::ScopedTZ;

// Files standing in for the system's time-zone file and local-time link.
struct ZoneFiles {
   ZoneFiles() { fs::create_directories(folder); }
   // The error_code overload keeps a failed removal from throwing out of the destructor.
   ~ZoneFiles() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
   }
   // The temporary stream is closed at the end of its statement, so the text is on disk before the
   // path is returned.
   std::string timezoneFile(const std::string& text) const {
      std::ofstream(folder / "timezone") << text;
      return (folder / "timezone").string();
   }
   // The target need not exist, but the link must not: create_symlink throws if "localtime" is
   // already there, so a test removes the old link before making another.
   std::string localtimeLink(const std::string& target) const {
      fs::create_symlink(target, folder / "localtime");
      return (folder / "localtime").string();
   }
   std::string missing() const { return (folder / "missing").string(); }

   fs::path folder = fs::temp_directory_path() / "zones";
};

TEST(LocalTimeZone, TheNameComesFromTZThenTheFileThenTheLink) {
   ZoneFiles files;
   // The blanks and the newline around the name must not reach the result, which is expected to be
   // exactly "America/Toronto".
   const std::string file = files.timezoneFile("  America/Toronto \n");
   const std::string link = files.localtimeLink("/usr/share/zoneinfo/Asia/Tokyo");
   {
      // The leading colon is dropped from the name: ":Europe/Helsinki" gives "Europe/Helsinki".
      // All three sources name different zones, so the result shows which one was used.
      ScopedTZ tz(":Europe/Helsinki");
      EXPECT_EQ(detail::readLocalTimeZoneName(file.c_str(), link.c_str()), "Europe/Helsinki");
   }
   ScopedTZ tz(nullptr);
   EXPECT_EQ(detail::readLocalTimeZoneName(file.c_str(), link.c_str()), "America/Toronto");
   EXPECT_EQ(detail::readLocalTimeZoneName(files.missing().c_str(), link.c_str()), "Asia/Tokyo");
   // With no source left the result is an empty name, not an error.
   EXPECT_EQ(detail::readLocalTimeZoneName(files.missing().c_str(), files.missing().c_str()), "");
   // A link that leads into no zone folder names no zone.
   fs::remove(link);
   const std::string odd = files.localtimeLink("/somewhere/else");
   EXPECT_EQ(detail::readLocalTimeZoneName(files.missing().c_str(), odd.c_str()), "");
}

TEST(LocalTimeZone, IsCachedForASecondAndItsChangeIsLogged) {
   test::LogCapture capture;
   ScopedTZ tz("Europe/Helsinki");
   // Drops a zone cached earlier in this process, which could otherwise be returned in place of
   // Helsinki and leave no first-reading record to capture.
   detail::resetLocalTimeZoneCache();
   auto first = getLocalTimeZone();
   EXPECT_EQ(first->name, "Europe/Helsinki");
   EXPECT_EQ(capture.only("timezone-local-init")->findChild("v").findChild("name").readString(), "Europe/Helsinki");

   ::setenv("TZ", "Asia/Tokyo", 1);
   // Compares pointers: within the second the same object comes back, although TZ already names
   // Tokyo.
   EXPECT_EQ(getLocalTimeZone(), first);
   // Outlasts the one-second cache by 100 ms, so the next call reads TZ again.
   std::this_thread::sleep_for(1100ms);
   EXPECT_EQ(getLocalTimeZone()->name, "Asia/Tokyo");
   EXPECT_EQ(capture.only("timezone-local-update")->findChild("v").findChild("name").readString(), "Asia/Tokyo");
   // The zone a caller holds stays as it was.
   EXPECT_EQ(first->name, "Europe/Helsinki");
}

}
}
