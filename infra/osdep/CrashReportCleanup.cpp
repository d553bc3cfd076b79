#include "infra/osdep/CrashReportCleanup.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <array>
#include <ctime>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

namespace norda::osdep {

namespace {

// The endings of a report's files after its base name; the full dump's before the short dump's, which it ends with.
constexpr std::array<std::string_view, 4> reportFileEndings = {"-full.dmp", ".dmp", ".log", ".manifest"};

// The report's base name of a file name, empty for a file of no report.
std::string reportOf(const std::string& name, const std::string& prefix) {
   if (name.compare(0, prefix.size(), prefix) != 0) return {};
   for (std::string_view ending : reportFileEndings)
      if (name.size() > prefix.size() + ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
         return name.substr(0, name.size() - ending.size());
   return {};
}

}

void removeEarlierCrashReports(const boost::filesystem::path& directory, const std::string& executableStem, size_t kept) {
   const std::string prefix = executableStem + "-error_";
   try {
      // Each report's files, and the last change of the newest of them.
      std::map<std::string, std::pair<std::time_t, std::vector<boost::filesystem::path>>> reports;
      for (const auto& entry : boost::filesystem::directory_iterator(directory)) {
         std::string report = reportOf(entry.path().filename().string(), prefix);
         if (report.empty() || !boost::filesystem::is_regular_file(entry.status())) continue;
         auto& [changed, files] = reports[report];
         changed = std::max(changed, boost::filesystem::last_write_time(entry.path()));
         files.push_back(entry.path());
      }
      if (reports.size() <= kept) return;
      std::vector<std::pair<std::time_t, const std::vector<boost::filesystem::path>*>> newestFirst;
      for (const auto& [report, state] : reports) newestFirst.emplace_back(state.first, &state.second);
      std::stable_sort(newestFirst.begin(), newestFirst.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
      for (size_t i = kept; i < newestFirst.size(); ++i)
         for (const auto& file : *newestFirst[i].second) boost::filesystem::remove(file);
   } catch (const boost::filesystem::filesystem_error& error) {
      logging::Log log(logging::Level::warning, "crash-report-cleanup-error");
      if (log.active) {
         log.writer().objectEntry("path");
         log.writer().stringValue(directory.string());
         log.writer().objectEntry("msg");
         log.writer().stringValue(error.what());
      }
   }
}

}
