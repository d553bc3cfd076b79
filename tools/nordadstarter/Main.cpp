// nordadstarter: runs the server build that suits the processor, found beside the starter, with the
// starter's arguments, and ends with the server's exit code.
#include "tools/nordadstarter/ServerBuild.hpp"
#include "tools/nordadstarter/ServerChild.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string>
#include <vector>

using namespace norda::starter;

namespace {

// Every message is written at once and ends the starter with exit code 1.
[[noreturn]] void fail(const std::string& message) {
   std::cerr << message << std::flush;
   std::exit(1);
}

std::string withErrorNumber(const char* text, int error) {
   return std::string(text) + " (error number " + std::to_string(static_cast<unsigned>(error)) + ")";
}

// The real path of the running program, or its readlink errno.
std::string ownProgramPath(int& error) {
   std::string path(4096, '\0');
   for (;;) {
      ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size());
      if (length < 0) {
         error = errno;
         return "";
      }
      if (static_cast<size_t>(length) < path.size()) {
         path.resize(static_cast<size_t>(length));
         return path;
      }
      path.resize(path.size() * 2);
   }
}

InstructionSet chooseBuild() {
   const char* forced = std::getenv("FORCE_INSTRUCTIONSET");
   if (!forced) return processorSuitsSse42Build() ? InstructionSet::SSE42 : InstructionSet::SSE2;
   if (auto set = parseForcedInstructionSet(forced)) return *set;
   fail(std::string("Invalid forced instruction set \"") + forced + "\". Valid values are \"SSE2\" and \"SSE42\".\n");
}

}

int main(int argc, char** argv) {
   int pathError = 0;
   std::string programPath = ownProgramPath(pathError);

   int signals = -1;
   try {
      signals = ServerChild::takeOverSignals();
   } catch (const StartError& error) {
      fail(withErrorNumber("Failed to disable Ctrl-C handling", error.error) + ". Exiting.\n");
   }

   std::string serverPath = joinPath(directoryOf(programPath), serverFileName(chooseBuild()));

   try {
      ServerChild::becomeSubreaper();
   } catch (const StartError&) {
      fail("Unable to create job object");
   }

   std::vector<std::string> arguments;
   try {
      arguments.push_back(serverPath);
      for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
   } catch (const std::bad_alloc&) {
      fail(withErrorNumber("Unable to duplicate command string", ENOMEM));
   }

   // Without its own path the starter cannot find the server: that start fails with the path's error.
   if (programPath.empty()) fail(withErrorNumber("Unable to create process", pathError));
   try {
      ServerChild server(serverPath, arguments);
      std::exit(server.wait(signals));
   } catch (const StartError& error) {
      fail(withErrorNumber("Unable to create process", error.error));
   } catch (const std::bad_alloc&) {
      fail(withErrorNumber("Unable to create process", ENOMEM));
   }
}
