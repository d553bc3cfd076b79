// The shared-library road: the compiler's command line, the link inputs by number, and a road
// without a compiler beside the program that fails after writing the module's files.
#include "cts/codegen/backend/SharedLibraryCompilation.hpp"

#include "cts/codegen/backend/LLVMBackend.hpp"
#include "infra/osdep/Filesystem.hpp"
#include "infra/osdep/ProcessEnvironment.hpp"
#include "infra/util/RuntimeException.hpp"
#include "test/cts/codegen/backend/BackendTestSupport.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <fstream>

namespace norda::codegen::test {
namespace {

using norda::test::ScopedSetting;
namespace bfs = boost::filesystem;

TEST(SharedLibraryCompilationTest, TheCommandLineQuotesEveryPathAndSkipsEmptyArguments) {
   EXPECT_EQ(clangCommandLine("/opt/my \"x\"/clang", {"-O0", "", "-shared", "\"/a b/1.so\" \"/a b/2.so\""}, "/t/in.bc",
                              "/t/out.so"),
             "\"/opt/my \\\"x\\\"/clang\" -O0 -shared \"/a b/1.so\" \"/a b/2.so\" \"/t/in.bc\" -o \"/t/out.so\"");
}

TEST(SharedLibraryCompilationTest, LinkInputsAreTheEarlierLibrariesThatExistButNumberZero) {
   bfs::path directory = filesystem::temp_directory_path() / "link-inputs";
   bfs::create_directories(directory);
   struct Cleanup {
      bfs::path directory;
      ~Cleanup() { bfs::remove_all(directory); }
   } cleanup{directory};
   std::string prefix = (directory / "codegen_").string();
   for (int n : {0, 1, 2, 4}) std::ofstream(prefix + std::to_string(n) + ".so") << "x";
   EXPECT_TRUE(sharedLibraryLinkInputs(prefix, 0).empty());
   EXPECT_TRUE(sharedLibraryLinkInputs(prefix, 1).empty());
   EXPECT_EQ(sharedLibraryLinkInputs(prefix, 3), (std::vector<std::string>{prefix + "1.so", prefix + "2.so"}));
   EXPECT_EQ(sharedLibraryLinkInputs(prefix, 5),
             (std::vector<std::string>{prefix + "1.so", prefix + "2.so", prefix + "4.so"}));
}

TEST(SharedLibraryCompilationTest, WithoutACompilerTheRoadFailsAfterWritingTheModuleFiles) {
   ASSERT_FALSE(bfs::exists(osdep::executablePath().parent_path() / "clang"));
   ScopedSetting<bool> shared(compileShared, true);
   ScopedSetting<bool> temporary(compileSharedUseTmpDirectory, true);
   const std::string& prefix = sharedLibraryFilePrefix();
   std::string expected = (filesystem::temp_directory_path() / ("codegen_" + std::to_string(osdep::currentProcessId()) + "_")).string();
   ASSERT_EQ(prefix, expected);
   // Every file of the road, whatever its number.
   struct Cleanup {
      std::string prefix;
      ~Cleanup() {
         bfs::path name = bfs::path(prefix).filename();
         std::vector<bfs::path> written;
         for (const auto& entry : bfs::directory_iterator(bfs::path(prefix).parent_path()))
            if (entry.path().filename().string().starts_with(name.string())) written.push_back(entry.path());
         for (const auto& path : written) bfs::remove(path);
      }
   } cleanup{prefix};

   Factorial sample;
   LLVMBackend backend(Backend::nullResolver, true);
   try {
      backend.compile(sample.unit.ir, {sample.unit.function}, nullptr);
      FAIL() << "the road succeeded without a compiler";
   } catch (const RuntimeException& error) {
      std::string text = error.getDebugStringRepresentation();
      EXPECT_NE(text.find("`compileToSharedLibrary()` failed."), std::string::npos) << text;
   }
   // One number's text and bitcode (earlier runs in this process cleaned up theirs).
   std::vector<std::string> texts;
   for (const auto& entry : bfs::directory_iterator(bfs::path(prefix).parent_path())) {
      std::string path = entry.path().string();
      if (path.starts_with(prefix) && path.ends_with(".ll")) texts.push_back(path);
   }
   ASSERT_EQ(texts.size(), 1u);
   std::string bitcode = texts[0].substr(0, texts[0].size() - 3) + ".bc";
   ASSERT_TRUE(bfs::exists(bitcode));
   EXPECT_GT(bfs::file_size(bitcode), 0u);
   EXPECT_EQ(backend.getMemoryFootprint(), 0u);
   EXPECT_EQ(backend.getFunction(sample.unit.function).getHolder()->entry, nullptr);
}

}
}
