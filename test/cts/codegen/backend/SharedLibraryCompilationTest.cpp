// The shared-library road: the compiler's arguments and command line, the link inputs by number,
// a unit built into a library in a private directory and called, and the refusals of functions
// the program does not export and of a failing compiler.
#include "cts/codegen/backend/SharedLibraryCompilation.hpp"

#include "cts/codegen/backend/LLVMBackend.hpp"
#include "infra/osdep/ExportedSymbols.hpp"
#include "infra/osdep/Filesystem.hpp"
#include "infra/osdep/ProcessEnvironment.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"
#include "test/cts/codegen/backend/BackendTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace norda::codegen::test {

// A run-time function of the program that generated code in a library calls by its exported name.
int64_t sharedRoadTimesTen(int64_t value) { return value * 10; }

namespace {

using norda::test::ScopedSetting;
namespace bfs = boost::filesystem;

// The order is compiler, options, link inputs, input, then -o and the output. An empty option is
// dropped, since it would otherwise reach the compiler as an empty argument. In the command line
// the paths are quoted and a quote inside one is escaped with a backslash, while options stay
// bare.
TEST(SharedLibraryCompilationTest, TheArgumentsAreOneEachAndTheCommandLineQuotesEveryPath) {
   ClangInvocation invocation{"/opt/my \"x\"/clang", {"-O0", "", "-shared"}, {"/a b/1.so", "/a b/2.so"}, "/t/in.bc", "/t/out.so"};
   EXPECT_EQ(invocation.arguments(),
             (std::vector<std::string>{"/opt/my \"x\"/clang", "-O0", "-shared", "/a b/1.so", "/a b/2.so", "/t/in.bc", "-o", "/t/out.so"}));
   EXPECT_EQ(invocation.commandLine(),
             "\"/opt/my \\\"x\\\"/clang\" -O0 -shared \"/a b/1.so\" \"/a b/2.so\" \"/t/in.bc\" -o \"/t/out.so\"");
}

// The number passed is an exclusive upper bound, so a library is linked against those with lower
// numbers. Number 0 is left out although its file exists.
TEST(SharedLibraryCompilationTest, LinkInputsAreTheEarlierLibrariesThatExistButNumberZero) {
   bfs::path directory = filesystem::temp_directory_path() / "link-inputs";
   bfs::create_directories(directory);
   // The destructor removes the directory on every way out of the test, including an exception.
   struct Cleanup {
      bfs::path directory;
      ~Cleanup() { bfs::remove_all(directory); }
   } cleanup{directory};
   std::string prefix = (directory / "codegen_").string();
   // Number 3 is missing on purpose. The content is no real library, so existence alone decides;
   // each temporary stream closes its file at the end of the statement, before the lookups.
   for (int n : {0, 1, 2, 4}) std::ofstream(prefix + std::to_string(n) + ".so") << "x";
   EXPECT_TRUE(sharedLibraryLinkInputs(prefix, 0).empty());
   EXPECT_TRUE(sharedLibraryLinkInputs(prefix, 1).empty());
   EXPECT_EQ(sharedLibraryLinkInputs(prefix, 3), (std::vector<std::string>{prefix + "1.so", prefix + "2.so"}));
   EXPECT_EQ(sharedLibraryLinkInputs(prefix, 5),
             (std::vector<std::string>{prefix + "1.so", prefix + "2.so", prefix + "4.so"}));
}

TEST(SharedLibraryCompilationTest, TheFilesGoToAPrivateDirectoryChosenOnce) {
   // The first use fixes the prefix for the process, so whichever test comes first needs this
   // setting on. The tests that compile a library turn it on as well.
   ScopedSetting<bool> temporary(compileSharedUseTmpDirectory, true);
   const std::string& prefix = sharedLibraryFilePrefix();
   bfs::path directory = bfs::path(prefix).parent_path();
   std::string name = "codegen_" + std::to_string(osdep::currentProcessId()) + "_";
   // The prefix ends in an underscore, and a library's number and suffix follow directly, as in
   // 1.so.
   EXPECT_EQ(bfs::path(prefix).filename().string(), name);
   EXPECT_EQ(directory.parent_path(), filesystem::tempDirectory());
   EXPECT_TRUE(directory.filename().string().starts_with(name)) << directory;
   struct stat status{};
   // With lstat a symbolic link standing in for the directory is reported as a link and fails the
   // next check, where stat would follow it.
   ASSERT_EQ(::lstat(directory.c_str(), &status), 0);
   EXPECT_TRUE(S_ISDIR(status.st_mode));
   // The mask takes in the set-id and sticky bits, so the mode must be exactly read, write and
   // search for the owner.
   EXPECT_EQ(status.st_mode & 07777, 0700u);
   EXPECT_EQ(status.st_uid, ::geteuid());
   // Fixed at the first use.
   ScopedSetting<bool> workingDirectory(compileSharedUseTmpDirectory, false);
   EXPECT_EQ(sharedLibraryFilePrefix(), prefix);
}

// g(n) = sharedRoadTimesTen(f(n)) with f the recursive factorial: an internal call and a call of
// the program.
struct FactorialTimesTen : Factorial {
   // The base constructor has already built f in the same unit, so g can call it here.
   FactorialTimesTen() {
      ir::IRCodegen& ir = unit.ir;
      ir::ParameterInfo parameter{"value", ir::Type::Int64, 1};
      const void* address = reinterpret_cast<const void*>(&sharedRoadTimesTen);
      // The name is looked up from the address because a library binds the call by name. That is
      // why sharedRoadTimesTen stands outside the unnamed namespace: it needs external linkage to
      // be exported.
      ir::IRFunction timesTen = ir.declareExternalFunction(findExportedSymbolName(address), 0, ir::Type::Int64, 1,
                                                           std::span(&parameter, 1), address, 0);
      std::vector<ir::ParameterInfo> parameters{{"n", ir::Type::Int64, 1}};
      outer = ir.defineFunction("g", ir::Type::Int64, parameters);
      ir.currentBlock = ir.createBlock("entry", outer);
      // The current block belongs to g by now, so getArgument(0) is the n of g, not that of f.
      ir::IRValue factorial = ir.call(unit.function, std::vector<ir::IRValue>{ir.getArgument(0)});
      ir.ret(ir.call(timesTen, std::vector<ir::IRValue>{factorial}));
   }
   // Tests ask the backend for this function, as unit.function still means f.
   ir::IRFunction outer;
};

TEST(SharedLibraryCompilationTest, AUnitIsBuiltIntoALibraryThatCallsTheProgram) {
   // If the program exported no name for the function, the unit could not be built, so this
   // premise is checked first.
   ASSERT_FALSE(findExportedSymbolName(reinterpret_cast<const void*>(&sharedRoadTimesTen)).empty());
   ScopedSetting<bool> shared(compileShared, true);
   ScopedSetting<bool> temporary(compileSharedUseTmpDirectory, true);
   FactorialTimesTen sample;
   LLVMBackend backend(Backend::nullResolver, true);
   backend.compile(sample.unit.ir, {sample.outer}, nullptr);
   // 5! = 120, times 10 gives 1200. Only g was listed, so f came into the library through the
   // call.
   EXPECT_EQ(callInt64(backend.getFunction(sample.outer), 5), 1200);
   // Code in a library is not counted and its stack size is unknown, unlike code compiled into
   // memory, which reports both.
   EXPECT_EQ(backend.getMemoryFootprint(), 0u);
   EXPECT_FALSE(backend.getMaxStackSize().has_value());

   // The text, bitcode and library of its number stay beside each other in the private directory.
   const std::string& prefix = sharedLibraryFilePrefix();
   std::vector<std::string> libraries;
   for (const auto& entry : bfs::directory_iterator(bfs::path(prefix).parent_path()))
      if (entry.path().extension() == ".so") libraries.push_back(entry.path().string());
   ASSERT_FALSE(libraries.empty());
   for (const std::string& library : libraries) {
      ASSERT_TRUE(library.starts_with(prefix)) << library;
      // Cutting the three characters of ".so" leaves the base name that the text and the bitcode
      // share.
      std::string base = library.substr(0, library.size() - 3);
      EXPECT_GT(bfs::file_size(base + ".bc"), 0u);
      EXPECT_GT(bfs::file_size(base + ".ll"), 0u);
   }

   // A second compile replaces the library; the new one is a file of its own.
   backend.compile(sample.unit.ir, {sample.unit.function, sample.outer}, nullptr);
   EXPECT_EQ(callInt64(backend.getFunction(sample.unit.function), 6), 720);
   // 3! = 6, times 10 gives 60, so the internal and the external call work in the replacement as
   // well.
   EXPECT_EQ(callInt64(backend.getFunction(sample.outer), 3), 60);
}

// The address is valid within the process, but a library finds its callee by name, so the
// compilation must fail up front instead of leaving a call that cannot be bound.
TEST(SharedLibraryCompilationTest, ARunTimeFunctionTheProgramDoesNotExportIsRefused) {
   ScopedSetting<bool> shared(compileShared, true);
   ScopedSetting<bool> temporary(compileSharedUseTmpDirectory, true);
   ir::test::UnitBuilder unit({{"x", ir::Type::Int64, 1}});
   ir::ParameterInfo parameter{"value", ir::Type::Int64, 1};
   // The right address under a name the program does not export.
   ir::IRFunction callee = unit.ir.declareExternalFunction("norda_not_exported", 0, ir::Type::Int64, 1, std::span(&parameter, 1),
                                                           reinterpret_cast<const void*>(&sharedRoadTimesTen), 0);
   unit.ir.ret(unit.ir.call(callee, std::vector<ir::IRValue>{unit.argument(0)}));
   LLVMBackend backend(Backend::nullResolver, true);
   // The exception is caught by hand because its state and text are examined; FAIL covers the case
   // that nothing is thrown.
   try {
      backend.compile(unit.ir, {unit.function}, nullptr);
      FAIL() << "a library with an unbound call was built";
   } catch (const RuntimeException& error) {
      EXPECT_EQ(toString(error.state), "XX000");
      EXPECT_NE(error.getDebugStringRepresentation().find("norda_not_exported"), std::string::npos);
   }
   // The refused function keeps a null entry, so there is nothing to call.
   EXPECT_EQ(backend.getFunction(unit.function).getHolder()->entry, nullptr);
}

// The command line in the message lets a reader repeat the failing call by hand. The exit code's
// value is left open, since it is up to the compiler.
TEST(SharedLibraryCompilationTest, AFailingCompilerShowsItsCommandLineAndExitCode) {
   bfs::path missing = filesystem::temp_directory_path() / "missing input.bc";
   ClangInvocation invocation{clangPath(), {"-shared"}, {}, missing.string(), (filesystem::temp_directory_path() / "out.so").string()};
   try {
      runClang(invocation);
      FAIL() << "the compiler built a library from a missing file";
   } catch (const std::system_error& error) {
      EXPECT_EQ(error.code(), std::errc::invalid_argument);
      EXPECT_NE(std::string(error.what()).find("`" + invocation.commandLine() + "` returned exit code "), std::string::npos)
         << error.what();
   }
   // A failed run leaves no output that a later step could take for a library.
   EXPECT_FALSE(bfs::exists(invocation.output));
}

}
}
