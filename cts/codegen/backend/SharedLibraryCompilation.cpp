// Files, compiler run and loading of the shared-library road of machine code.
#include "cts/codegen/backend/SharedLibraryCompilation.hpp"

#include "cts/codegen/backend/LLVMBackend.hpp"
#include "cts/infra/MachineCodeCompiler.hpp"
#include "infra/osdep/ChildProcess.hpp"
#include "infra/osdep/ExportedSymbols.hpp"
#include "infra/osdep/Filesystem.hpp"
#include "infra/osdep/ProcessEnvironment.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "infra/util/StringHelpers.hpp"

#include <llvm/Bitcode/BitcodeWriter.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/FileSystem.h>
#include <llvm/Support/raw_ostream.h>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <stdlib.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace norda::codegen {

// Takes an LLVM module through files and an external clang run to a loaded shared library.
// compileToSharedLibrary drives the steps in order: check the run-time symbols, optimise, write
// text and bitcode, build, load. Two pieces of state last for the whole process: the file prefix,
// fixed by the first successful call, and a counter that numbers the libraries. Earlier libraries
// found under the same prefix are passed as link inputs to later ones. System errors from the
// file, compiler and loading steps are gathered in one handler and rethrown as a RuntimeException.
Setting<bool> compileShared(SettingOptions::Mutable, "compile_shared",
   "Produce LLVM IR files and shared libraries for all JIT-generated code.", false);
Setting<bool> compileSharedUseTmpDirectory(SettingOptions::Mutable, "compile_shared_use_tmp_directory",
   "Should compile_shared use the temporary directory instead of the current working directory?", false);

namespace {

constexpr const char* modulePath = "norda/ir/LLVMBackend";

// Shared by all threads; the atomic increment gives concurrent compilations different numbers, and
// so different file names.
std::atomic<uint64_t> libraryCounter{0};

std::string quotePath(const std::string& path) { return quoteString(path, '"', '\\'); }

std::unique_ptr<llvm::raw_fd_ostream> openOutput(const std::string& path) {
   std::error_code error;
   auto stream = std::make_unique<llvm::raw_fd_ostream>(path, error, llvm::sys::fs::OF_None);
   // Opening reports failure through the error code rather than by throwing, so it is turned here
   // into the exception type that compileToSharedLibrary catches.
   if (error) throw std::system_error(error, "llvm::raw_fd_ostream()");
   return stream;
}

// mkdtemp creates the directory with mode 0700 and never reuses an existing one.
std::string makePrivateDirectory(const boost::filesystem::path& parent, const std::string& name) {
   std::string pattern = (parent / (name + "XXXXXX")).string();
   // mkdtemp replaces the six X characters inside the string itself, so afterwards pattern holds
   // the real directory name.
   if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::system_category(), "mkdtemp()");
   return pattern;
}

// The library binds its calls by name when it is loaded, so each name must lead to the function
// the translator meant; a function that is not exported, or a symbol another library defines
// first, would leave the call unbound or bind it elsewhere.
void checkRuntimeFunctionsAreExported(const std::unordered_map<std::string, const void*>& runtimeFunctions) {
   for (const auto& [symbol, address] : runtimeFunctions)
      if (findExportedSymbol(symbol.c_str()) != address)
         throw RuntimeException(makeSqlstate("XX000"),
                                LocalizedString(modulePath, "run-time function {0} is not exported by the program at the address generated code calls",
                                                symbol));
}

}

const std::string& sharedLibraryFilePrefix() {
   static std::once_flag once;
   static std::string prefix;
   // The setting is read only inside this block, so changing it after the first success has no
   // effect. An exception leaves the flag unset.
   std::call_once(once, [] {
      if (compileSharedUseTmpDirectory.get()) {
         std::string name = "codegen_" + std::to_string(osdep::currentProcessId()) + "_";
         // For process 4242 the directory is named codegen_4242_ plus six generated characters,
         // and library 3 in it gets files such as codegen_4242_3.bc.
         prefix = (boost::filesystem::path(makePrivateDirectory(filesystem::tempDirectory(), name)) / name).string();
      } else {
         prefix = (boost::filesystem::path(makePrivateDirectory(filesystem::current_path(), "codegen_")) / "codegen_").string();
      }
   });
   return prefix;
}

std::vector<std::string> sharedLibraryLinkInputs(const std::string& prefix, uint64_t n) {
   std::vector<std::string> inputs;
   // For n = 3 this looks at libraries 1 and 2; for n = 0 or 1 the list is empty.
   for (uint64_t w = 1; w < n; ++w) {
      std::string path = prefix + std::to_string(w) + SharedLibrary::extension;
      boost::system::error_code error;
      // A number may have no library, for instance when its clang run failed. With an error code
      // passed in, exists does not throw, and a file that cannot be examined counts as absent.
      if (boost::filesystem::exists(path, error)) inputs.push_back(std::move(path));
   }
   return inputs;
}

// Empty options are left out because each element becomes an argument of its own, and clang would
// receive an empty one as well. The compiler comes first, since runClang also takes element 0 as
// the program to start.
std::vector<std::string> ClangInvocation::arguments() const {
   std::vector<std::string> result{compiler};
   for (const std::string& option : options)
      if (!option.empty()) result.push_back(option);
   result.insert(result.end(), linkInputs.begin(), linkInputs.end());
   result.insert(result.end(), {input, "-o", output});
   return result;
}

// Serves only for the error message and is not what gets executed, so the quoting has no influence
// on the run.
std::string ClangInvocation::commandLine() const {
   std::string command = quotePath(compiler);
   for (const std::string& option : options)
      if (!option.empty()) command += " " + option;
   for (const std::string& linkInput : linkInputs) command += " " + quotePath(linkInput);
   return command + " " + quotePath(input) + " -o " + quotePath(output);
}

std::string clangPath() { return NORDA_CLANG_PATH; }

void runClang(const ClangInvocation& invocation) {
   std::vector<std::string> arguments = invocation.arguments();
   ChildProcess compiler;
   compiler.start(arguments[0], arguments, {}, {}, {}, OutputCaptureMode::CaptureCombined, ProgramSearchMode::Default);
   // The wait has no time limit. Should it still yield no exit code, stillActive takes its place
   // and is tested like any other result.
   int32_t result = compiler.waitForStop(ChildProcess::infinite).value_or(ChildProcess::stillActive);
   if (result != 0)
      throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                              "`" + invocation.commandLine() + "` returned exit code " + std::to_string(result));
}

SharedLibrary compileToSharedLibrary(llvm::Module& module, const std::unordered_map<std::string, const void*>& runtimeFunctions,
                                     bool cheap, const std::function<void()>& progressCheck) {
   // Done before optimising and writing, so a module that could not be bound correctly costs no
   // compiler run and leaves no files.
   checkRuntimeFunctionsAreExported(runtimeFunctions);
   try {
      const std::string& prefix = sharedLibraryFilePrefix();
      {
         // The module is optimised in place, and the block ends the optimiser's life before the
         // files are written. An exception from progressCheck leaves here before a library number
         // is taken.
         MachineCodeCompiler optimizer(cheap, optimizationLevel.get(), progressCheck);
         optimizer.optimize(module);
      }
      uint64_t n = libraryCounter.fetch_add(1);
      std::string base = prefix + std::to_string(n);
      // The temporary stream is destroyed at the end of the statement, which flushes and closes
      // the file. The bitcode below depends on this, because clang reads it right afterwards.
      module.print(*openOutput(base + ".ll"), nullptr);
      llvm::WriteBitcodeToFile(module, *openOutput(base + ".bc"));
      // The input is bitcode that is already optimised; cheap decides only the level that clang
      // adds, -O0 or -O3. The values follow the field order of ClangInvocation.
      ClangInvocation invocation{clangPath(),
                                 {cheap ? "-O0" : "-O3", "-fno-omit-frame-pointer", "-march=native", "-shared", "-g"},
                                 sharedLibraryLinkInputs(prefix, n),
                                 base + ".bc",
                                 base + SharedLibrary::extension};
      runClang(invocation);
      // An absolute path: the dynamic linker loads exactly this file and searches nowhere else.
      return SharedLibrary::load(invocation.output);
   } catch (const std::system_error& error) {
      // 58000 is the fallback state handed to toSqlstate along with the error's own code. Only
      // std::system_error arrives here; exceptions of unrelated types pass through unchanged.
      RuntimeException::throwFromSystemError(internal::toSqlstate(error.code(), makeSqlstate("58000")),
                                             LocalizedString(modulePath, "`compileToSharedLibrary()` failed."), error);
   }
}

}
