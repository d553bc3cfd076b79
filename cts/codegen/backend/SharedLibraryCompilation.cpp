// Files, command line and loading of the shared-library road of machine code.
#include "cts/codegen/backend/SharedLibraryCompilation.hpp"

#include "cts/codegen/backend/LLVMBackend.hpp"
#include "cts/infra/MachineCodeCompiler.hpp"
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

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace norda::codegen {

Setting<bool> compileShared(SettingOptions::Mutable, "compile_shared",
   "Produce LLVM IR files and shared libraries for all JIT-generated code.", false);
Setting<bool> compileSharedUseTmpDirectory(SettingOptions::Mutable, "compile_shared_use_tmp_directory",
   "Should compile_shared use the temporary directory instead of the current working directory?", false);

namespace {

std::atomic<uint64_t> libraryCounter{0};

std::string quotePath(const std::string& path) { return quoteString(path, '"', '\\'); }

std::unique_ptr<llvm::raw_fd_ostream> openOutput(const std::string& path) {
   std::error_code error;
   auto stream = std::make_unique<llvm::raw_fd_ostream>(path, error, llvm::sys::fs::OF_None);
   if (error) throw std::system_error(error, "llvm::raw_fd_ostream()");
   return stream;
}

}

const std::string& sharedLibraryFilePrefix() {
   static std::once_flag once;
   static std::string prefix;
   std::call_once(once, [] {
      if (compileSharedUseTmpDirectory.get())
         prefix = (filesystem::temp_directory_path() / ("codegen_" + std::to_string(osdep::currentProcessId()) + "_")).string();
      else
         prefix = (filesystem::current_path() / "codegen_").string();
   });
   return prefix;
}

std::vector<std::string> sharedLibraryLinkInputs(const std::string& prefix, uint64_t n) {
   // Run-time functions resolve against the executable's exports when the library is loaded,
   // so only the earlier libraries are linked.
   std::vector<std::string> inputs;
   for (uint64_t w = 1; w < n; ++w) {
      std::string path = prefix + std::to_string(w) + SharedLibrary::extension;
      boost::system::error_code error;
      if (boost::filesystem::exists(path, error)) inputs.push_back(std::move(path));
   }
   return inputs;
}

std::string clangCommandLine(const std::string& compiler, const std::vector<std::string>& arguments,
                             const std::string& input, const std::string& output) {
   std::string command = quotePath(compiler);
   for (const std::string& argument : arguments)
      if (!argument.empty()) command += " " + argument;
   return command + " " + quotePath(input) + " -o " + quotePath(output);
}

void runClang(const std::vector<std::string>& arguments, const std::string& input, const std::string& output) {
   std::string compiler = (osdep::executablePath().parent_path() / "clang").string();
   std::string command = clangCommandLine(compiler, arguments, input, output);
   int result = std::system(command.c_str());
   if (result != 0)
      throw std::system_error(std::make_error_code(std::errc::invalid_argument),
                              "`system(" + command + ")` returned exit code " + std::to_string(result));
}

SharedLibrary compileToSharedLibrary(llvm::Module& module, bool cheap, const std::function<void()>& progressCheck) {
   try {
      const std::string& prefix = sharedLibraryFilePrefix();
      {
         MachineCodeCompiler optimizer(cheap, optimizationLevel.get(), progressCheck);
         optimizer.optimize(module);
      }
      uint64_t n = libraryCounter.fetch_add(1);
      std::string base = prefix + std::to_string(n);
      module.print(*openOutput(base + ".ll"), nullptr);
      llvm::WriteBitcodeToFile(module, *openOutput(base + ".bc"));
      std::string library = base + SharedLibrary::extension;

      std::string linked;
      for (const std::string& input : sharedLibraryLinkInputs(prefix, n)) {
         if (!linked.empty()) linked += " ";
         linked += quotePath(input);
      }
      runClang({cheap ? "-O0" : "-O3", "-fno-omit-frame-pointer", "-march=native", "-shared", "-g", linked},
               base + ".bc", library);
      return SharedLibrary::load(library);
   } catch (const std::system_error& error) {
      RuntimeException::throwFromSystemError(internal::toSqlstate(error.code(), makeSqlstate("58000")),
                                             LocalizedString("norda/ir/LLVMBackend", "`compileToSharedLibrary()` failed."),
                                             error);
   }
}

}
