// The settings of the server program's start-up.
#include "tools/nordad/ServerSettings.hpp"

#include "infra/parallel/SchedulerBase.hpp"
#include "infra/util/MemoryLimit.hpp"
#include "infra/util/Setting.hpp"

#include <algorithm>
#include <limits>
#include <memory>

namespace server {

using norda::Setting;
using norda::SettingOptions;

// Defines the global setting objects of the server's start-up, each with its option name, help
// text and default. The thread count alone needs more than a plain read: resolveNetworkThreads
// turns it into a number for a given core count.
Setting<std::string> nordaDebugDefaults(SettingOptions::CommandLineOnly, "norda_debug_defaults",
   "Set options to debug defaults (use ':temp' to place files in temp, or ':cwd' to place them in the current working "
   "directory, or a path to place files in that path)",
   "");
// The default is relative, one thread per logical core, so it stays open until a core count is
// known.
Setting<norda::CoreCount> networkThreads(SettingOptions::Public, "network_threads",
   "Number of threads for the server loop. Can be specified as absolute thread count or relative to the logical core "
   "count.",
   norda::CoreCount(norda::BoundedQuantity::relative(1.0)), std::make_unique<norda::CoreCountSettingInterpreter>());
Setting<bool> dumpCoreFiles(0, "dump_core_files",
   "Attempt to allow nordad crashes to trigger core file generation, by lifting the soft resource limit for core files "
   "(if applicable on this platform)",
   false);
Setting<boost::filesystem::path> crashDumpPath(SettingOptions::Public, "crash_dump_path",
   "Directory where the crash dump, the manifest file and the log will be saved on a crash. If not specified, the log "
   "directory will be used.",
   {});
Setting<bool> telemetryEnable(0, "telemetry_enable", "Enable sending telemetry if the user opted in to it.", true);
Setting<unsigned long long> openFilesUlimit(SettingOptions::Public, "open_files_ulimit",
   "The soft limit for how many open files the process can have", 0);

unsigned resolveNetworkThreads(unsigned logicalCores) {
   uint64_t resolved = networkThreads.get().resolve(logicalCores);
   // With the default, 2 cores resolve to 2 and are raised to 4, while 16 stay 16; an explicit 1
   // stays 1.
   if (!networkThreads.isExplicitlySet()) resolved = std::max<uint64_t>(resolved, 4);
   // Capped while still 64 bits wide: a bare cast would wrap 4294967296 to 0 threads.
   return static_cast<unsigned>(std::min<uint64_t>(resolved, std::numeric_limits<unsigned>::max()));
}

}
