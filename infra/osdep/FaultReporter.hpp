// The fault reporter: crash report files prepared while healthy and written by a waiting thread when the process crashes.
#pragma once

#include "infra/osdep/CrashDump.hpp"

#include <boost/filesystem/path.hpp>

#include <ctime>
#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace norda {

// What the crashing thread hands over: its id and the crash it captured.
struct DumpRequest {
   int32_t threadId;
   const CrashInformation* crash;
};

// Leaves, next to the log, a short and a full dump of the crashed process, a copy of the current
// log file and a manifest. All four files share one base name, made at construction: the stem of
// the executable, "-error_", the process id and the local time, as in
// "nordad-error_4242_21-0305-140709". Every file is created with mode 0600: dumps and log
// copies hold secrets.
class FaultReporter {
   public:
   // The program that writes the dumps when it is installed beside the executable.
   static constexpr const char* dumpWriterName = "faultdumper";
   // How long the dump writer may run.
   static constexpr int dumpWriterTimeoutMs = 120000;

   // Throws std::system_error (invalid argument) for an empty directory, and the thread library's
   // error when the crash-report thread cannot start.
   FaultReporter(const boost::filesystem::path& dumpDirectory, std::string_view productBuild);
   // Releases and joins the crash-report thread; writes nothing when no crash was reported.
   ~FaultReporter();
   FaultReporter(const FaultReporter&) = delete;
   FaultReporter& operator=(const FaultReporter&) = delete;

   // Hands the crash to the crash-report thread and waits until the report is complete. Serves
   // one crash; a second call (or any failure of the hand-over) sleeps 15 seconds and returns.
   void reportCrash(const CrashInformation& crash);

   // Writes a dump of the own process (see CrashDump.hpp) to a new file of mode 0600.
   static void writeMiniDump(const boost::filesystem::path& path, DumpKind kind, const CrashInformation* crash);

   // "<stem>-error_<pid>_<yy>-<mmdd>-<hhmmss>".
   static std::string makeBaseName(const std::string& executableStem, uint32_t processId, const std::tm& localTime);

   // The fields of the manifest; host, domain and user are cut to 64 bytes.
   struct ManifestFields {
      std::string executable;
      std::string host;
      std::string domain;
      std::string productBuild;
      std::string user;
   };
   // The manifest: one compact JSON object.
   static std::string makeManifest(const ManifestFields& fields);

   const boost::filesystem::path& getShortDumpPath() const { return shortDumpPath; }
   const boost::filesystem::path& getFullDumpPath() const { return fullDumpPath; }
   const boost::filesystem::path& getLogCopyPath() const { return logCopyPath; }
   const boost::filesystem::path& getManifestPath() const { return manifestPath; }
   const std::string& getManifest() const { return manifest; }
   // Entries 0 (program path), 1 (process id) and 5 (short-dump path) are fixed at construction;
   // 2 (crashed thread), 3 (exception code) and 4 (address of the CrashInformation) at crash time.
   const std::vector<std::string>& getDumpWriterArguments() const { return dumpWriterArguments; }

   private:
   // The body of the crash-report thread.
   void runCrashReport(std::future<std::optional<DumpRequest>> request);
   void writeManifest();
   void copyLog();
   void runDumpWriter(const DumpRequest& request);

   boost::filesystem::path dumpDirectory;
   boost::filesystem::path shortDumpPath;
   boost::filesystem::path fullDumpPath;
   boost::filesystem::path logCopyPath;
   boost::filesystem::path manifestPath;
   std::string manifest;
   std::promise<std::optional<DumpRequest>> handOver;
   std::promise<int> completion;
   std::vector<std::string> dumpWriterArguments;
   boost::filesystem::path dumpWriterPath;
   std::thread thread;
};

}
