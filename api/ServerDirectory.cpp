// Finding the server directory beside the loaded library or through NORDA_PATH.
#include "api/ServerDirectory.hpp"

#include "api/Error.hpp"

#include <dlfcn.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

namespace nordaapi {

// The server executable is looked for in up to three directories, starting from the file this
// library was loaded from, and the processor is checked for the instruction sets the server needs.
// Each candidate counts only if it holds the executable as a regular file, and the first hit wins.
// Both checks report failure by throwing.
const char* const serverExecutableName = "nordad";

namespace {

// Missing counts as absent; any other failure of the status query is raised.
bool holdsRegularFile(const std::filesystem::path& directory, const char* name) {
   std::error_code error;
   std::filesystem::path file = directory / name;
   auto status = std::filesystem::status(file, error);
   if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory &&
      error != std::errc::filename_too_long)
      throw std::filesystem::filesystem_error("status", file, error);
   // After a tolerated error the status is not that of a regular file, so the result is false.
   return std::filesystem::is_regular_file(status);
}

std::filesystem::path libraryDirectory() {
   Dl_info info{};
   // The address of a function in this library makes dladdr name the library's own file. dladdr
   // sets no errno, hence the fixed ENOENT in the cause.
   if (::dladdr(reinterpret_cast<void*>(&detectServerDirectory), &info) == 0 || !info.dli_fname) {
      Error error("XX000", "The Norda API cannot auto-detect the Norda binary.", 0x69e7f25a);
      error.withHint("Please specify the path to the directory containing the Norda binary manually.");
      error.SetCause(Error::FromSystemError(std::system_error(ENOENT, std::generic_category(), "dladdr()"), 0x4554b920));
      throw error;
   }
   std::error_code ignored;
   // The loader may report a relative path, which is resolved here against the current directory.
   std::filesystem::path file = std::filesystem::absolute(info.dli_fname, ignored);
   return file.parent_path();
}

}

std::filesystem::path detectServerDirectory() {
   std::filesystem::path library = libraryDirectory();
   std::filesystem::path first = library / "norda";
   if (holdsRegularFile(first, serverExecutableName)) return first;
   if (holdsRegularFile(library, serverExecutableName)) return library;
   const char* environment = std::getenv("NORDA_PATH");
   // An unset or empty variable is skipped.
   if (environment && *environment && holdsRegularFile(environment, serverExecutableName)) return environment;
   throw Error("58P01", "Could not auto-detect Norda binary: Norda binary is not in the expected directory " + first.string(),
      0x12b65bc6)
      .withHint("Explicitly specify the path to the directory containing the Norda binary in the NordaProcess constructor.");
}

void checkProcessorRequirements() {
   // Fills the processor data the queries below read; needed explicitly when this runs before
   // static constructors.
   __builtin_cpu_init();
   if (!__builtin_cpu_supports("sse3") || !__builtin_cpu_supports("ssse3") || !__builtin_cpu_supports("sse4.1") ||
      !__builtin_cpu_supports("sse4.2") || !__builtin_cpu_supports("popcnt"))
      throw Error("58000",
         "The Norda API requires a processor that supports SSE4.2, SSE4.1, SSSE3, SSE3 and POPCNT instructions.", 0x0f4c5532);
}

}
