// The crash reports of earlier runs in the dump directory, of which only the newest few are kept: each holds a
// dump of the whole process's memory, so a server that crashes again and again would fill the disk.
#pragma once

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <string>

namespace norda::osdep {

// The crash reports kept from earlier runs when a run starts; with its own that makes one more.
constexpr size_t keptEarlierCrashReports = 3;

// Removes the files of every crash report "<stem>-error_..." in the directory (short and full dump, log copy and
// manifest) but those of the newest kept ones, newest by their files' last change. Other files stay. Failures are
// logged as "crash-report-cleanup-error" and end the cleanup: the reports it leaves do no harm to the run.
void removeEarlierCrashReports(const boost::filesystem::path& directory, const std::string& executableStem, size_t kept);

}
