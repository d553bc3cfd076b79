// The shared-library road of machine code: a module written as LLVM text and bitcode, built into
// a shared library by the external compiler "clang" beside the server executable, and loaded.
#pragma once

#include "infra/osdep/SharedLibrary.hpp"
#include "infra/util/Setting.hpp"

#include <functional>
#include <string>
#include <vector>

namespace llvm {
class Module;
}

namespace norda::codegen {

extern Setting<bool> compileShared;               // compile_shared
extern Setting<bool> compileSharedUseTmpDirectory; // compile_shared_use_tmp_directory

// The prefix of the files of this process: the working (or, with compile_shared_use_tmp_directory
// at the first use, the temporary) directory and "codegen_" (there followed by the process id
// and "_"). Fixed at the first call.
const std::string& sharedLibraryFilePrefix();

// The link inputs of library number n: the earlier libraries 1 to n - 1 of this process that exist.
std::vector<std::string> sharedLibraryLinkInputs(const std::string& prefix, uint64_t n);

// The command line: the compiler, every non-empty argument, the input and "-o" with the output,
// each path in double quotes with a backslash before every quote inside it.
std::string clangCommandLine(const std::string& compiler, const std::vector<std::string>& arguments,
                             const std::string& input, const std::string& output);

// Runs the compiler beside the executable; a non-zero exit throws std::system_error (EINVAL)
// "`system(<command line>)` returned exit code <code>".
void runClang(const std::vector<std::string>& arguments, const std::string& input, const std::string& output);

// Optimises the module as machine code would be, writes it as prefix + n + ".ll" and ".bc", builds
// prefix + n + ".so" and loads it. Failures are 58000 (or the state of the system error)
// "`compileToSharedLibrary()` failed.". The files stay.
SharedLibrary compileToSharedLibrary(llvm::Module& module, bool cheap, const std::function<void()>& progressCheck);

}
