// Tests of loading, looking up and unloading shared libraries with a system library.
#include "infra/osdep/SharedLibrary.hpp"

#include <boost/filesystem/path.hpp>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <string>
#include <system_error>
#include <utility>

namespace norda {
namespace {

// Part of the C library's installation, but loaded by nothing in this program.
constexpr const char* libraryName = "libBrokenLocale.so.1";

// RTLD_NOLOAD gives a handle only if the library is already loaded, but that handle counts as one
// more reference. Without the dlclose, the probe itself would keep the library in the process and
// break the unload checks.
bool isLoadedInProcess() {
   void* handle = ::dlopen(libraryName, RTLD_NOW | RTLD_NOLOAD);
   if (!handle) return false;
   ::dlclose(handle);
   return true;
}

// Checks the start of the message, the code and the category, and returns a copy so the caller can
// search the rest of the text.
std::system_error expectError(auto&& operation, const std::string& call, SharedLibraryErrc kind) {
   try {
      operation();
   } catch (const std::system_error& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, call.size()), call) << e.what();
      EXPECT_EQ(e.code(), make_error_code(kind));
      EXPECT_STREQ(e.code().category().name(), "dlerror");
      return e;
   }
   ADD_FAILURE() << "no error, expected " << call;
   return std::system_error(std::error_code());
}

class SharedLibraryTest : public ::testing::Test {
   protected:
   // A failed ASSERT in SetUp skips the test body. If something else held the library, it would
   // stay loaded after every unload here.
   void SetUp() override { ASSERT_FALSE(isLoadedInProcess()) << libraryName << " must not be loaded before the test"; }
};

TEST_F(SharedLibraryTest, LoadedLibraryGivesItsSymbolsAndUnloadsOnDestruction) {
   {
      SharedLibrary library = SharedLibrary::load(libraryName);
      EXPECT_TRUE(library.loaded());
      EXPECT_TRUE(isLoadedInProcess());
      EXPECT_NE(library.getSymbol("__ctype_get_mb_cur_max"), nullptr);
   }
   EXPECT_FALSE(isLoadedInProcess());
}

TEST_F(SharedLibraryTest, EachObjectReleasesItsOwnLoadOnce) {
   // The loader counts references: one for first, two with second. Moving keeps two, and the end
   // of the block brings it back to one, which first still holds.
   SharedLibrary first = SharedLibrary::load(libraryName);
   {
      SharedLibrary second = SharedLibrary::load(libraryName);
      SharedLibrary moved(std::move(second));
      // Reading the moved-from object is intended: it must be empty, or its destructor would
      // release the same load twice.
      EXPECT_FALSE(second.loaded());
   }
   // The moved-from object released nothing, the move target released its one load.
   EXPECT_TRUE(isLoadedInProcess());
   first.unload();
   EXPECT_FALSE(first.loaded());
   EXPECT_FALSE(isLoadedInProcess());
   // A second unload of an emptied object has no effect.
   first.unload();
}

TEST_F(SharedLibraryTest, MoveAssignmentUnloadsTheTargetsLibraryFirst) {
   SharedLibrary target = SharedLibrary::load(libraryName);
   SharedLibrary source;
   // The source is empty, so the only visible effect is the release of what the target held.
   target = std::move(source);
   EXPECT_FALSE(target.loaded());
   EXPECT_FALSE(isLoadedInProcess());
}

TEST_F(SharedLibraryTest, MissingSymbolThrowsAndKeepsTheLibraryLoaded) {
   SharedLibrary library = SharedLibrary::load(libraryName);
   auto e = expectError([&] { library.getSymbol("no_such_symbol_here"); }, "dlsym(): ", SharedLibraryErrc::SymbolNotFound);
   EXPECT_NE(std::string(e.what()).find("no_such_symbol_here"), std::string::npos) << e.what();
   EXPECT_TRUE(library.loaded());
   // A failed lookup must not spoil the handle for later ones.
   EXPECT_NE(library.getSymbol("__ctype_get_mb_cur_max"), nullptr);
}

TEST_F(SharedLibraryTest, EmptyObjectFindsNoSymbolEvenIfTheProcessHasIt) {
   // In glibc a null handle is RTLD_DEFAULT, and dlsym would then search the whole process and
   // find malloc. The empty object must refuse instead of passing its null handle on.
   SharedLibrary library;
   expectError([&] { library.getSymbol("malloc"); }, "dlsym()", SharedLibraryErrc::SymbolNotFound);
}

TEST_F(SharedLibraryTest, LoadingAMissingPathNamesTheCallAndTheLinkersReason) {
   auto e = expectError([] { SharedLibrary::load("/nonexistent/libmissing.so"); }, "dlopen(): ", SharedLibraryErrc::LoadFailed);
   // The path comes from the dynamic linker's own message, so that reason must be part of the
   // text.
   EXPECT_NE(std::string(e.what()).find("/nonexistent/libmissing.so"), std::string::npos) << e.what();
}

TEST(SharedLibraryExtension, IsThePlatformsEnding) { EXPECT_STREQ(SharedLibrary::extension, ".so"); }

}
}
