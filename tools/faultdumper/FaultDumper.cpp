// The steps of one dump run: echo, arguments, stopping the process, the two dumps, the exit code.
#include "tools/faultdumper/FaultDumper.hpp"

#include "tools/faultdumper/Arguments.hpp"
#include "tools/faultdumper/CoreDumpWriter.hpp"
#include "tools/faultdumper/CrashRecord.hpp"
#include "tools/faultdumper/CrashedProcess.hpp"
#include "tools/faultdumper/ScopedHandle.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <iostream>
#include <optional>
#include <system_error>

namespace norda::faultdumper {

namespace {

// Creates (or replaces) the dump file, writable by its owner only: dumps hold secrets. A file that
// cannot be created ends the run.
int createDumpFile(const std::string& path) {
   int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
   // A replaced file keeps its old mode otherwise.
   if (fd >= 0 && ::fchmod(fd, 0600) != 0) {
      // Kept across the close, which may change errno, and put back so that the branch below
      // reports the failure of fchmod.
      int error = errno;
      ::close(fd);
      errno = error;
      fd = -1;
   }
   if (fd < 0) {
      int error = errno;
      std::cerr << "Could not open file " << path << " / " << error << std::endl;
      // Thrown outside the try block of writeDump, so it reaches the handler of runFaultDumper: if
      // the short dump's file cannot be created, the full dump is not attempted either.
      throw std::system_error(error, std::system_category(), "open()");
   }
   return fd;
}

// The error of a dump that could not be written, or none.
std::optional<std::system_error> writeDump(const std::string& path, const CrashedProcess& process, DumpKind kind,
   const CrashedThread& crash) {
   ScopedHandle file(createDumpFile(path));
   try {
      writeCoreDump(file.get(), process, kind, crash);
   } catch (const std::system_error& error) {
      // Returned instead of thrown, so that the caller can report it and still go on to the next
      // dump.
      return error;
   }
   // A failing close ends the program here, before the caller can report success.
   file.close();
   return std::nullopt;
}

}

int runFaultDumper(int argc, char** argv) {
   std::cerr << "faultdumper is called with the arguments: ";
   for (int i = 0; i < argc; ++i) std::cerr << (i > 0 ? " \"" : "\"") << argv[i] << '"';
   std::cerr << std::endl;
   // The program's name and the five arguments of the usage line.
   if (argc != 6) {
      std::cout << "usage: " << argv[0] << " <processId> <threadId> <exceptionCode> <exceptionPointers> <outputFile>" << std::flush;
      return 1;
   }
   try {
      DumpArguments arguments = readArguments(argv, std::cerr);
      // Declared outside the inner try so that the process stays stopped until both dumps are
      // written; they therefore show the same state.
      std::optional<CrashedProcess> process;
      try {
         process.emplace(static_cast<pid_t>(arguments.processId));
      } catch (const std::system_error&) {
         std::cerr << "Error opening process " << arguments.processId << std::endl;
         // Passed on to the outer handler, which prints the cause and lets the run end with -1.
         throw;
      }
      // Before the first dump, so that both get the registers of the fault.
      CrashedThread crash = takeCrashRecord(*process, arguments.threadId, arguments.exceptionPointers);
      bool success = true;
      if (auto error = writeDump(arguments.outputFile, *process, DumpKind::Short, crash)) {
         std::cerr << "Could not write short dump to " << arguments.outputFile << '\n' << error->what() << std::flush;
         success = false;
      } else {
         std::cerr << "Successfully wrote the short dump to " << arguments.outputFile << std::endl;
      }
      // Also reached when writing the short dump failed. If that one fails on a full disk and this
      // one succeeds, the result is still -1.
      if (arguments.exceptionCode != heapCorruptionCode) {
         std::string fullPath = fullDumpPath(arguments.outputFile);
         if (auto error = writeDump(fullPath, *process, DumpKind::Full, crash)) {
            std::cerr << "Could not write full dump to " << fullPath << '\n' << error->what() << std::flush;
            success = false;
         } else {
            std::cerr << "Successfully wrote the full dump to " << fullPath << std::endl;
         }
      }
      // A parent process sees -1 as exit status 255, since only the low eight bits are passed on.
      return success ? 0 : -1;
   } catch (const std::exception& error) {
      std::cerr << error.what() << std::endl;
   } catch (...) {
      std::cerr << "unknown exception" << std::endl;
   }
   return -1;
}

}
