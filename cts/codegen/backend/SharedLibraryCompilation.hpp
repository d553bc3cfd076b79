// The shared-library road of machine code, a debugging aid of debug builds: a module written as
// LLVM text and bitcode into a private directory, built into a shared library by the external
// compiler and loaded from there; the library's run-time calls bind to the program's exports.
#pragma once

#include "infra/osdep/SharedLibrary.hpp"
#include "infra/util/Setting.hpp"

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace llvm {
class Module;
}

namespace norda::codegen {

extern Setting<bool> compileShared;               // compile_shared
extern Setting<bool> compileSharedUseTmpDirectory; // compile_shared_use_tmp_directory

// Release builds never write, build or load generated libraries: compile_shared has no effect there.
#ifdef NDEBUG
inline constexpr bool sharedLibraryRoadAvailable = false;
#else
inline constexpr bool sharedLibraryRoadAvailable = true;
#endif

// The prefix of the files of this process. At the first call it creates a directory of its own
// (mode 0700, so that no other user can place or swap a file the server loads) inside the working
// directory, or with compile_shared_use_tmp_directory inside the temporary directory; the file names
// start with "codegen_", in the temporary directory followed by the process id and "_". A failure
// throws std::system_error and the next call tries again.
const std::string& sharedLibraryFilePrefix();

// The link inputs of library number n: the earlier libraries 1 to n - 1 of this process that exist.
std::vector<std::string> sharedLibraryLinkInputs(const std::string& prefix, uint64_t n);

// One run of the external compiler. It is started without a shell: every option, link input and
// path is one argument of its own.
struct ClangInvocation {
   std::string compiler;
   std::vector<std::string> options;
   std::vector<std::string> linkInputs;
   std::string input;
   std::string output;

   // The compiler, every non-empty option, the link inputs, the input, "-o" and the output.
   std::vector<std::string> arguments() const;
   // The same as one text for messages: each path in double quotes with a backslash before every
   // quote inside it, separated by single spaces.
   std::string commandLine() const;
};

// The compiler of the LLVM version the engine generates code for, so that it reads its bitcode.
std::string clangPath();

// Runs the compiler and waits for it; a non-zero exit throws std::system_error (EINVAL)
// "`<command line>` returned exit code <code>".
void runClang(const ClangInvocation& invocation);

// Optimises the module as machine code would be, writes it as prefix + n + ".ll" and ".bc", builds
// prefix + n + ".so" and loads it. Every run-time function the module calls (symbol -> address)
// must be exported by the program under that symbol at that address, since the loaded library
// binds its calls by name: otherwise XX000. Failures of files, compiler and loading are 58000 (or
// the state of the system error) "`compileToSharedLibrary()` failed.". The files stay.
SharedLibrary compileToSharedLibrary(llvm::Module& module, const std::unordered_map<std::string, const void*>& runtimeFunctions,
                                     bool cheap, const std::function<void()>& progressCheck);

}
