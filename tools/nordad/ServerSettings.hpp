// The server program's own settings and the resolution of the network thread count.
#pragma once

#include <boost/filesystem/path.hpp>

#include <string>

namespace norda {
template <class T>
class Setting;
class CoreCount;
}

namespace server {

extern norda::Setting<std::string> nordaDebugDefaults;            // norda_debug_defaults
extern norda::Setting<norda::CoreCount> networkThreads;          // network_threads
extern norda::Setting<bool> dumpCoreFiles;                        // dump_core_files
extern norda::Setting<boost::filesystem::path> crashDumpPath;     // crash_dump_path
extern norda::Setting<bool> telemetryEnable;                      // telemetry_enable
extern norda::Setting<unsigned long long> openFilesUlimit;        // open_files_ulimit

// network_threads resolved against the logical core count; a value nobody set is raised to
// at least 4, an explicit one (even 0) is used as resolved.
unsigned resolveNetworkThreads(unsigned logicalCores);

}
