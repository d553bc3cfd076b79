// The fault reporter: names and manifest made at construction, and the crash-report thread that writes the files.
#include "infra/osdep/FaultReporter.hpp"

#include "infra/osdep/ChildProcess.hpp"
#include "infra/osdep/CrashHandler.hpp"
#include "infra/osdep/CrashReportCleanup.hpp"
#include "infra/osdep/File.hpp"
#include "infra/osdep/Memory.hpp"
#include "infra/osdep/ProcessEnvironment.hpp"
#include "infra/osdep/Shell.hpp"
#include "infra/osdep/TextConversion.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/Logger.hpp"

#include <boost/filesystem/operations.hpp>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <system_error>

namespace norda {

namespace {

// Bounds each log flush made while a crash is being reported; crashHandlingTimeoutMs in
// CrashHandler.hpp budgets for these flushes, so raising this eats into that allowance.
constexpr std::chrono::milliseconds flushTimeout(5000);
constexpr size_t manifestFieldLimit = 64;
constexpr const char* dashes = "--------------------------------";

// Limits the host, domain and user in the manifest: a 70-byte host name keeps its first 64 bytes,
// a shorter one passes unchanged.
std::string cut(std::string text) {
   if (text.size() > manifestFieldLimit) text.resize(manifestFieldLimit);
   return text;
}

// Creates (or replaces) a file that only the owner may read: crash files hold secrets.
osdep::UniqueHandle createPrivateFile(const boost::filesystem::path& path, bool failIfExists) {
   // O_EXCL makes the open fail when the file is already there, O_TRUNC empties it instead. The
   // log copy uses the first, the manifest and the dumps the second.
   int flags = O_WRONLY | O_CREAT | (failIfExists ? O_EXCL : O_TRUNC);
   auto handle = osdep::createFile(path, flags, 0600, ShareMode::None);
   // A replaced file keeps its old mode otherwise.
   if (::fchmod(handle.get(), 0600) != 0) throw std::system_error(errno, std::system_category(), "fchmod()");
   return handle;
}

// write() may take only part of the data, so the loop moves on by what was taken until nothing is
// left. An interrupted call is repeated.
void writeAll(int fd, const char* data, size_t size) {
   while (size > 0) {
      ssize_t written = ::write(fd, data, size);
      if (written < 0 && errno == EINTR) continue;
      // A result of zero sets no errno, so it is reported as EIO; merely retrying it could loop
      // forever.
      if (written <= 0) throw std::system_error(written < 0 ? errno : EIO, std::system_category(), "write()");
      data += written;
      size -= static_cast<size_t>(written);
   }
}

}

// Prepares names, manifest and arguments while the process is still healthy, so that a crash only
// has to fill in its own details and write. The thread starts after all of these are set, because
// it reads them without a lock.
FaultReporter::FaultReporter(const boost::filesystem::path& dumpDirectory, std::string_view productBuild)
   : dumpDirectory(dumpDirectory) {
   if (dumpDirectory.empty())
      throw std::system_error(std::make_error_code(std::errc::invalid_argument), "`FaultReporter()`: `dumpDirectory` is empty.");
   std::time_t now = std::time(nullptr);
   std::tm localTime{};
   ::localtime_r(&now, &localTime);
   auto executable = osdep::executablePath();
   uint32_t processId = osdep::currentProcessId();
   // Runs before this run has written a file, so the count covers earlier reports only.
   osdep::removeEarlierCrashReports(dumpDirectory, executable.stem().string(), osdep::keptEarlierCrashReports);
   std::string baseName = makeBaseName(executable.stem().string(), processId, localTime);
   // These four endings must stay in step with reportFileEndings in CrashReportCleanup.cpp, or
   // later runs will not recognise the files and will leave them on disk.
   shortDumpPath = dumpDirectory / (baseName + ".dmp");
   fullDumpPath = dumpDirectory / (baseName + "-full.dmp");
   logCopyPath = dumpDirectory / (baseName + ".log");
   manifestPath = dumpDirectory / (baseName + ".manifest");

   manifest = makeManifest(ManifestFields{executable.filename().string(), getComputerHostName(),
      getComputerDomainName(), std::string(productBuild), osdep::getCurrentUserName().value_or("unknown")});

   dumpWriterPath = executable.parent_path() / dumpWriterName;
   // Entries 2, 3 and 4 are placeholders for the thread id, the exception code and the address of
   // the crash information, which runDumpWriter fills in by index. Keep the order the same in both
   // places.
   dumpWriterArguments = {dumpWriterPath.string(), std::to_string(processId), "", "", "", shortDumpPath.string()};

   {
      CrashSignalBlock block;
      thread = std::thread(&FaultReporter::runCrashReport, this, handOver.get_future());
   }

   // The path is announced at start-up, but the file only comes into being when a crash is
   // reported.
   logging::Log log(logging::Level::info, "fault-reporting-init");
   if (log.active) {
      log.writer().objectEntry("log-path");
      log << logCopyPath;
   }
}

// An empty request tells the waiting thread to leave without writing anything. If a crash was
// handed over before, set_value throws and the join waits for that report to end.
FaultReporter::~FaultReporter() {
   try {
      handOver.set_value(std::nullopt);
   } catch (...) {
      // Already set by a crash report.
   }
   if (thread.joinable()) thread.join();
}

// Process 4711 with tm_year 124, tm_mon 2 and tm_mday 5 at 14:07:09 gives
// "-error_4711_24-0305-140709". The longest suffix is 33 characters plus the terminator, so it
// fits the buffer; the stem is added outside it. removeEarlierCrashReports looks for the "-error_"
// part.
std::string FaultReporter::makeBaseName(const std::string& executableStem, uint32_t processId, const std::tm& localTime) {
   char suffix[36];
   std::snprintf(suffix, sizeof(suffix), "-error_%d_%.2hd-%.2hd%.2hd-%.2hd%.2hd%.2hd", static_cast<int>(processId),
      static_cast<short>(localTime.tm_year % 100), static_cast<short>(localTime.tm_mon + 1), static_cast<short>(localTime.tm_mday),
      static_cast<short>(localTime.tm_hour), static_cast<short>(localTime.tm_min), static_cast<short>(localTime.tm_sec));
   return executableStem + suffix;
}

std::string FaultReporter::makeManifest(const ManifestFields& fields) {
   LeanStringStream<512> stream;
   JSONWriter writer(stream, JSONWriter::AllowOverride::Yes, JSONWriter::Style::Compact);
   auto object = writer.beginObject(JSONWriter::Style::Compact);
   auto entry = [&](const char* key, const std::string& value) {
      writer.objectEntry(key);
      writer.stringValue(value);
   };
   entry("manifest-version", "1.0");
   entry("executable", fields.executable);
   entry("host", cut(fields.host));
   entry("domain", cut(fields.domain));
   entry("edition", "unknown");
   entry("product-build", fields.productBuild);
   entry("os", "linux");
   entry("user", cut(fields.user));
   writer.endObject(object);
   return std::string(stream.view());
}

// Hands the crash to the report thread and blocks until that has finished. Only the pointer
// travels, so the crash information must stay in place until then. The promises work once: a
// second call throws at get_future and ends in the handler below.
void FaultReporter::reportCrash(const CrashInformation& crash) {
   try {
      auto done = completion.get_future();
      handOver.set_value(DumpRequest{crash.threadId, &crash});
      done.wait();
   } catch (...) {
      // Returning at once would let handleCrash go on to stop the child processes, and the dump
      // writer is one of them.
      std::this_thread::sleep_for(std::chrono::seconds(15));
   }
}

void FaultReporter::writeMiniDump(const boost::filesystem::path& path, DumpKind kind, const CrashInformation* crash) {
   auto handle = createPrivateFile(path, false);
   writeCrashDump(handle.get(), kind, crash);
   handle.reset();
}

// Waits for one request and then works through manifest, log copy and dumps. Each step has its own
// try block, so a failure in one does not cost the later ones.
void FaultReporter::runCrashReport(std::future<std::optional<DumpRequest>> request) {
   // Comes before the wait, so that a fault on this thread never leads it to wait for a report
   // from itself.
   markCrashHandlingThread();
   std::optional<DumpRequest> crash;
   try {
      installAlternateSignalStack();
      crash = request.get();
   } catch (...) {
      return;
   }
   if (!crash) return;
   try {
      writeManifest();
   } catch (...) {
   }
   try {
      copyLog();
   } catch (...) {
   }
   // Stays false when the check itself fails, which selects the dumps written from within this
   // process.
   bool dumpWriterInstalled = false;
   try {
      dumpWriterInstalled = boost::filesystem::exists(dumpWriterPath);
   } catch (...) {
   }
   if (dumpWriterInstalled) {
      runDumpWriter(*crash);
   } else {
      // The short dump goes first, so it is already on disk if the full one fails or runs out of
      // time.
      try {
         writeMiniDump(shortDumpPath, DumpKind::Short, crash->crash);
      } catch (...) {
      }
      try {
         writeMiniDump(fullDumpPath, DumpKind::Full, crash->crash);
      } catch (...) {
      }
   }
   try {
      // Releases reportCrash, whose wait has no time limit of its own. It only waits for
      // completion and does not read the value.
      completion.set_value(0);
   } catch (...) {
   }
}

void FaultReporter::writeManifest() {
   auto handle = createPrivateFile(manifestPath, false);
   writeAll(handle.get(), manifest.data(), manifest.size());
   handle.reset();
}

// Copies only the last file in the logger's list, and nothing when there is none. The flush comes
// first so that records still held by the logger can reach the file before it is read.
void FaultReporter::copyLog() {
   auto files = logging::getLogFiles();
   if (files.empty()) return;
   logging::flushLogger(flushTimeout);
   // Read past the logger's own lock on the file: it keeps writing while the copy is made.
   boost::filesystem::path sourcePath(files.back());
   osdep::UniqueHandle source(::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC));
   if (!source) throw std::system_error(errno, std::system_category(), "open(" + toQuotedString(sourcePath) + ")");
   // Created only once the source is open, so a log that cannot be opened leaves no empty copy
   // behind.
   auto target = createPrivateFile(logCopyPath, true);
   char buffer[64 * 1024];
   for (;;) {
      ssize_t got = ::read(source.get(), buffer, sizeof(buffer));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) throw std::system_error(errno, std::system_category(), "read()");
      // End of file as of this read; what the logger appends afterwards is not in the copy.
      if (got == 0) break;
      writeAll(target.get(), buffer, static_cast<size_t>(got));
   }
   target.reset();
}

void FaultReporter::runDumpWriter(const DumpRequest& request) {
   // Used when an exception ends the attempt. The same event name carries "timeout-ms" or
   // "exitCode" in the other failures, so the key tells them apart.
   auto failed = [](const std::string& message) {
      logging::Log log(logging::Level::fatal, "crash-create-dump-error");
      if (log.active) {
         log.writer().objectEntry("msg");
         log.writer().stringValue(message);
      }
   };
   try {
      auto arguments = dumpWriterArguments;
      arguments[2] = std::to_string(request.threadId);
      // Passed in decimal, unlike the hexadecimal crash record: 0x40000015 becomes "1073741845".
      arguments[3] = std::to_string(request.crash->exception.code);
      // This address means something only inside this process, so the writer has to read it from
      // this process's memory. It stays valid because reportCrash blocks meanwhile.
      arguments[4] = std::to_string(reinterpret_cast<uint64_t>(request.crash));
      ChildProcess writer;
      // The trace permission below needs the child's process id, so it can only be given after the
      // start.
      writer.start(arguments[0], arguments, {}, {}, {}, OutputCaptureMode::CaptureCombined, ProgramSearchMode::Default);
      // Where the kernel lets only ancestors trace, the dump writer (a child) may trace this process
      // by its leave, given to that one process alone; the writer waits for it.
      ::prctl(PR_SET_PTRACER, static_cast<unsigned long>(writer.getPid()), 0, 0, 0);
      // An empty result means that the time ran out, as opposed to any exit code.
      auto exitCode = writer.waitForStop(std::chrono::milliseconds(dumpWriterTimeoutMs));
      std::string output = writer.getCapturedOutput();
      if (!exitCode) {
         // A writer that hangs has not written a dump.
         writer.forceStop();
         std::cerr << dashes << "Crash reporter did not finish within " << dumpWriterTimeoutMs << " ms. Output: \n"
                   << output << dashes;
         {
            logging::Log log(logging::Level::fatal, "crash-create-dump-error");
            if (log.active) {
               log.writer().objectEntry("timeout-ms");
               log.writer().intValue(dumpWriterTimeoutMs);
               log.writer().objectEntry("output");
               log.writer().stringValue(output);
            }
         }
         logging::flushLogger(flushTimeout);
      } else if (*exitCode == 0) {
         // No flush here, unlike in the failure branches: handleCrash flushes after its closing
         // record.
         logging::Log log(logging::Level::fatal, "crash-create-dump-success");
         if (log.active) {
            log.writer().objectEntry("path");
            log << shortDumpPath;
            log.writer().objectEntry("output");
            log.writer().stringValue(output);
         }
      } else {
         std::cerr << dashes << "Got return code " << *exitCode << " when calling crash reporter. Output: \n" << output << dashes;
         {
            logging::Log log(logging::Level::fatal, "crash-create-dump-error");
            if (log.active) {
               log.writer().objectEntry("exitCode");
               log.writer().intValue(*exitCode);
               log.writer().objectEntry("output");
               log.writer().stringValue(output);
            }
         }
         logging::flushLogger(flushTimeout);
      }
   } catch (const std::system_error& error) {
      std::string message = std::string("System error when calling faultdumper: ") + error.what();
      std::cerr << message << '\n';
      failed(message);
      logging::flushLogger(flushTimeout);
   } catch (...) {
      std::cerr << "Unknown exception when calling faultdumper\n";
      failed("Unknown exception when calling faultdumper");
      logging::flushLogger(flushTimeout);
   }
}

}
