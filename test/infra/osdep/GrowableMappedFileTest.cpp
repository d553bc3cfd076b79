// Tests of growable mapped files on real files: mapping, growth region by region, lookup, size limits and flushing.
#include "infra/osdep/GrowableFile.hpp"
#include "infra/osdep/GrowableMappedFile.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Sqlstate.hpp"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <system_error>

namespace norda {
namespace {

namespace fs = boost::filesystem;

class GrowableMappedFileTest : public ::testing::Test {
   protected:
   // The random part of the directory name keeps test processes running at the same time apart.
   GrowableMappedFileTest()
      : directory(fs::temp_directory_path() / fs::unique_path("norda-gmf-%%%%-%%%%-%%%%")), file(GrowableFile::noopOnAllocate()) {
      fs::create_directories(directory);
      file.create(directory / "mapped", false, AccessMode::ReadWrite);
   }
   // The mapping is closed before the file it maps, and the directory goes last. The error_code
   // overload keeps a failed removal from throwing out of the destructor.
   ~GrowableMappedFileTest() override {
      mapped.close();
      file.close();
      boost::system::error_code ignored;
      fs::remove_all(directory, ignored);
   }

   // Passes only for a system_error equal to invalid_argument. An exception of another type leaves
   // the function and fails the test.
   static void expectInvalid(const std::function<void()>& body) {
      try {
         body();
         ADD_FAILURE() << "no error";
      } catch (const std::system_error& e) {
         EXPECT_EQ(e.code(), std::errc::invalid_argument) << e.what();
      }
   }

   // Sizes in these tests are built from this unit, since growth by other amounts is refused.
   const uint64_t g = GrowableMappedFile::granularity();
   fs::path directory;
   GrowableFile file;
   GrowableMappedFile mapped;
};

TEST_F(GrowableMappedFileTest, EmptyFileMapsNothingUntilItGrows) {
   // Null is no failure here: an empty file has nothing to map, but the object counts as mapped
   // and can grow.
   EXPECT_EQ(mapped.open(file, AccessMode::ReadWrite), nullptr);
   EXPECT_TRUE(mapped.isMapped());
   EXPECT_EQ(mapped.regionCount(), 0u);
   void* first = mapped.grow(g);
   ASSERT_NE(first, nullptr);
   std::memset(first, 'x', g);
   EXPECT_EQ(mapped.mappedSize(), g);
   EXPECT_EQ(file.getSize(), g);
   mapped.sync();
   char byte = 0;
   // Reads the last byte of the new region, so the whole region must be backed by the file.
   mapped.pread(&byte, 1, g - 1);
   EXPECT_EQ(byte, 'x');
}

TEST_F(GrowableMappedFileTest, GrowthAddsRegionsAndKeepsPointers) {
   file.truncate(g);
   auto* base = static_cast<char*>(mapped.open(file, AccessMode::ReadWrite));
   base[0] = 'a';
   auto* second = static_cast<char*>(mapped.grow(2 * g));
   second[0] = 'b';
   EXPECT_EQ(mapped.regionCount(), 2u);
   EXPECT_EQ(base[0], 'a');
   // access() also returns how many bytes follow without a break in the same region: one at g - 1,
   // the last byte of the first region, and 2g - 10 at ten bytes into the second.
   auto [address, contiguous] = mapped.access(g - 1);
   EXPECT_EQ(address, base + g - 1);
   EXPECT_EQ(contiguous, 1u);
   auto [inSecond, rest] = mapped.access(g + 10);
   EXPECT_EQ(inSecond, second + 10);
   EXPECT_EQ(rest, 2 * g - 10);
   // The regions cover g + 2g bytes, so 3g is the first offset outside.
   expectInvalid([&] { mapped.access(3 * g); });
}

TEST_F(GrowableMappedFileTest, BadSizesAreRefusedAndChangeNothing) {
   file.truncate(g);
   mapped.open(file, AccessMode::ReadWrite);
   expectInvalid([&] { mapped.growMapping(0); });
   expectInvalid([&] { mapped.growMapping(g / 2); });
   // The size is a proper multiple, but the file has only g bytes and all are mapped already.
   expectInvalid([&] { mapped.growMapping(g); });
   expectInvalid([&] { mapped.grow(0); });
   expectInvalid([&] { mapped.grow(100); });
   EXPECT_EQ(mapped.mappedSize(), g);
   EXPECT_EQ(mapped.fileSize(), g);
   EXPECT_EQ(file.getSize(), g);
   // Extending without mapping, then mapping what was added.
   EXPECT_EQ(mapped.allocate(g), 2 * g);
   // allocate() lengthens the file only; the mapping follows with growMapping(), which now finds g
   // unmapped bytes.
   EXPECT_EQ(mapped.mappedSize(), g);
   EXPECT_NE(mapped.growMapping(g), nullptr);
   EXPECT_EQ(mapped.mappedSize(), 2 * g);
}

TEST_F(GrowableMappedFileTest, SizeLimitLeavesFileAndMappingUnchanged) {
   file.truncate(g);
   // Growing by g would end at 2g, beyond g + 100. The check must come before any change, as the
   // sizes below show.
   file.setSizeLimit(g + 100);
   mapped.open(file, AccessMode::ReadWrite);
   try {
      mapped.grow(g);
      ADD_FAILURE() << "grew past the limit";
   } catch (const RuntimeException& e) {
      EXPECT_EQ(e.state, makeSqlstate("53400"));
   }
   EXPECT_EQ(file.getSize(), g);
   EXPECT_EQ(mapped.mappedSize(), g);
   EXPECT_EQ(mapped.regionCount(), 1u);
}

TEST_F(GrowableMappedFileTest, FlushNeedsAMapping) {
   try {
      // No file was opened on this mapping, which is reported as a bad descriptor, whereas opening
      // with a closed file below is an invalid argument.
      mapped.flush();
      ADD_FAILURE() << "flushed nothing";
   } catch (const std::system_error& e) {
      EXPECT_EQ(e.code(), std::errc::bad_file_descriptor);
   }
   GrowableFile closed(GrowableFile::noopOnAllocate());
   expectInvalid([&] { mapped.open(closed, AccessMode::ReadWrite); });
}

}
}
