// Tests of growable files: the size limit, the growth the hook is told, temporary files and the effective limit.
#include "infra/osdep/GrowableFile.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace norda {
namespace {

namespace fs = boost::filesystem;

// The operation is kept as a string of its own, so a test can compare it after the reported call
// has returned.
struct Growth {
   int64_t bytes;
   std::string operation;
};

class RecordingHook final : public GrowableFile::OnAllocate {
   public:
   // Records the call and returns normally, so a size-limit error seen by a test comes from the
   // file and not from the hook.
   void onAllocate(const GrowableFile&, int64_t growth, const char* operation) override {
      growths.push_back({growth, operation});
   }
   std::vector<Growth> growths;
};

class GrowableFileTest : public ::testing::Test {
   protected:
   // A temporary file already holding size bytes, with the limit.
   GrowableFile fileOf(uint64_t size, uint64_t limit) {
      // The file is opened without a limit of its own; setSizeLimit() then puts the wanted one in
      // place before the first byte is written.
      GrowableFile file = GrowableFile::openInDirectory("growable", directory.path, hook, 0);
      file.setSizeLimit(limit);
      // Tests expect exactly one recorded growth after their own call, so this filling write must
      // not reach the hook. A size of 0 skips it and leaves the file empty.
      if (size) file.pwrite(std::string(size, 'x').data(), size, 0);
      return file;
   }

   // The message of the size-limit error the call raises; empty when it raises none.
   template <class Call>
   std::string sizeLimitError(Call&& call) {
      try {
         call();
      } catch (const RuntimeException& e) {
         // 53400 is the SQLSTATE class member for an exceeded configured limit. Exceptions of
         // other types are not caught and fail the test.
         EXPECT_EQ(e.state, makeSqlstate("53400"));
         return e.message.original();
      }
      return "";
   }

   // Directory and hook belong to the fixture and so outlive the files, which are locals of the
   // test bodies and refer to both.
   test::TemporaryDirectory directory;
   RecordingHook hook;
};

TEST_F(GrowableFileTest, WritesUpToTheLimitPassAndBeyondItFailBeforeTheHook) {
   GrowableFile file = fileOf(100, 1000);
   // The limit itself is still allowed: 100 + 900 = 1000.
   EXPECT_EQ(sizeLimitError([&] { file.checkSizeLimit(900, "File::pwrite()", 100); }), "");
   ASSERT_EQ(hook.growths.size(), 1u);
   EXPECT_EQ(hook.growths[0].bytes, 900);
   EXPECT_EQ(hook.growths[0].operation, "File::pwrite()");

   // One byte more, 100 + 901 = 1001, is refused, and the message begins with the operation passed
   // in.
   EXPECT_EQ(sizeLimitError([&] { file.checkSizeLimit(901, "File::pwrite()", 100); }),
      "File::pwrite(): The file exceeded its size limit");
   // atEnd stands for the current size of 100, so this also ends at 1001.
   EXPECT_EQ(sizeLimitError([&] { file.checkSizeLimit(901, "File::allocate()", GrowableFile::atEnd); }),
      "File::allocate(): The file exceeded its size limit");
   // The count is still 1 because a refused call never reaches the hook. The size is still 100
   // because checkSizeLimit() only checks and reports; it does not grow the file.
   EXPECT_EQ(hook.growths.size(), 1u);
   EXPECT_EQ(file.getSize(), 100u);
}

TEST_F(GrowableFileTest, AHugeWriteIsRefusedInsteadOfWrappingPastTheLimit) {
   GrowableFile file = fileOf(100, 1000);
   // This is 2^64 - 51. Adding the offset 100 in 64 bits would wrap to 49, which looks well below
   // the limit of 1000.
   const uint64_t huge = std::numeric_limits<uint64_t>::max() - 50;
   EXPECT_NE(sizeLimitError([&] { file.checkSizeLimit(huge, "File::pwrite()", 100); }), "");
   // Here the offset is the extreme value: adding 10 to it leaves the range of int64_t, and a
   // signed sum would be no usable end.
   EXPECT_NE(sizeLimitError([&] { file.checkSizeLimit(10, "File::pwrite()", std::numeric_limits<int64_t>::max()); }), "");
   EXPECT_TRUE(hook.growths.empty());
}

TEST_F(GrowableFileTest, WithoutALimitAnySizePasses) {
   GrowableFile file = fileOf(0, 0);
   EXPECT_EQ(sizeLimitError([&] { file.checkSizeLimit(uint64_t{1} << 50, "File::pwrite()", uint64_t{1} << 40); }), "");
   ASSERT_EQ(hook.growths.size(), 1u);
   // The file is empty, so the growth equals the new end, length plus offset. A limit of 0 must
   // not be compared as a size, or every write would fail.
   EXPECT_EQ(hook.growths[0].bytes, int64_t{(uint64_t{1} << 50) + (uint64_t{1} << 40)});
}

// One write of length bytes at offset to a file of 100 bytes. The offset and the growth are signed
// because a write may end before the current end.
struct GrowthCase {
   const char* name;
   uint64_t length;
   int64_t offset;
   int64_t expectedGrowth;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name instead of
// the raw bytes of the struct.
void PrintTo(const GrowthCase& c, std::ostream* os) { *os << c.name; }

class GrowthTest : public GrowableFileTest, public ::testing::WithParamInterface<GrowthCase> {};

// A write inside the file reports a negative growth as a negative number, never as a wrapped
// huge unsigned one.
TEST_P(GrowthTest, TheHookIsToldTheNewEndMinusTheCurrentSize) {
   const GrowthCase& c = GetParam();
   GrowableFile file = fileOf(100, 0);
   file.checkSizeLimit(c.length, "File::pwrite()", c.offset);
   // The hook is called once in each case, even when the growth is zero or negative, so a hook
   // must cope with both.
   ASSERT_EQ(hook.growths.size(), 1u);
   EXPECT_EQ(hook.growths[0].bytes, c.expectedGrowth);
}

// The expected growth is offset + length - 100. PastTheEnd gives 200 + 10 - 100 = 110, which
// counts the gap before the write; StraddlingTheEnd gives 90 + 20 - 100 = 10; RewriteInside gives
// 0 + 10 - 100 = -90.
INSTANTIATE_TEST_SUITE_P(Cases, GrowthTest,
   ::testing::Values(GrowthCase{"ExtendAtTheEnd", 10, GrowableFile::atEnd, 10},
      GrowthCase{"AppendAtTheEnd", 10, 100, 10},
      GrowthCase{"PastTheEnd", 10, 200, 110},
      GrowthCase{"StraddlingTheEnd", 20, 90, 10},
      GrowthCase{"RewriteUpToTheEnd", 10, 90, 0},
      GrowthCase{"RewriteInside", 10, 0, -90}),
   [](const ::testing::TestParamInfo<GrowthCase>& info) { return info.param.name; });

TEST_F(GrowableFileTest, ExtendReservesTheBlocksAndReportsTheGrowth) {
   GrowableFile file = fileOf(100, 0);
   file.extend(65536);
   EXPECT_EQ(file.getSize(), 65636u);
   struct stat info {};
   ASSERT_EQ(::fstat(file.getHandle(), &info), 0);
   // st_blocks counts units of 512 bytes. A file that was merely lengthened would be sparse and
   // show fewer blocks, so this tells reserved space from a changed size.
   EXPECT_GE(static_cast<uint64_t>(info.st_blocks) * 512, 65536u);
   ASSERT_EQ(hook.growths.size(), 1u);
   EXPECT_EQ(hook.growths[0].bytes, 65536);
   EXPECT_EQ(hook.growths[0].operation, "File::allocate()");

   // The next extension would end at 65636 + 65536 = 131172, beyond 70000, and must leave the size
   // as it was.
   file.setSizeLimit(70000);
   EXPECT_EQ(sizeLimitError([&] { file.extend(65536); }), "File::allocate(): The file exceeded its size limit");
   EXPECT_EQ(file.getSize(), 65636u);
}

TEST_F(GrowableFileTest, TemporaryFilesAreExclusiveAndHaveNoNameInTheDirectory) {
   GrowableFile first = GrowableFile::openInDirectory("growable", directory.path, hook, 0);
   GrowableFile second = GrowableFile::openInDirectory("growable", directory.path, hook, 0);
   EXPECT_TRUE(first.isTemporary());
   EXPECT_NE(first.getPath(), second.getPath());
   EXPECT_EQ(first.getPath().parent_path(), directory.path);
   std::string name = first.getPath().filename().string();
   // rfind() with position 0 can match only at the start, so this is a prefix test.
   EXPECT_EQ(name.rfind("growable.", 0), 0u) << name;
   EXPECT_TRUE(name.ends_with(".tmp")) << name;
   // Both files are still open here, yet the directory has no entry for them; getPath() reports a
   // name that cannot be used to open the file again.
   EXPECT_TRUE(fs::is_empty(directory.path));
}

TEST_F(GrowableFileTest, MoveAssignmentClosesTheTargetAndTakesFileHookAndLimit) {
   RecordingHook otherHook;
   GrowableFile target = GrowableFile::openInDirectory("target", directory.path, otherHook, 0);
   GrowableFile source = fileOf(100, 1000);
   // The path is copied first because the move takes it away from source.
   fs::path sourcePath = source.getPath();
   target = std::move(source);
   EXPECT_FALSE(source.isOpen());
   EXPECT_EQ(target.getPath(), sourcePath);
   EXPECT_EQ(target.getSizeLimit(), 1000u);
   EXPECT_EQ(target.getSize(), 100u);
   // Shows which hook the target now uses: the growth must arrive at the hook of the source, not
   // at the one the target was opened with.
   target.checkSizeLimit(1, "File::pwrite()", GrowableFile::atEnd);
   EXPECT_EQ(hook.growths.size(), 1u);
   EXPECT_TRUE(otherHook.growths.empty());
}

// Setting and request are both limits in bytes, with 0 for none; expected is the limit the opened
// file reports.
struct LimitCase {
   const char* name;
   unsigned long long setting;
   uint64_t requested;
   uint64_t expected;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class EffectiveLimitTest : public GrowableFileTest, public ::testing::WithParamInterface<LimitCase> {};

TEST_P(EffectiveLimitTest, TheSmallerLimitWinsAndZeroMeansNone) {
   const LimitCase& c = GetParam();
   // The setting is replaced before the file is opened, and the scoped object keeps it in force
   // until the limit has been read.
   test::ScopedSetting<unsigned long long> setting(tempFileSizeLimit, c.setting);
   GrowableFile file = GrowableFile::openInDirectory("limited", directory.path, hook, c.requested);
   EXPECT_EQ(file.getSizeLimit(), c.expected);
}

// A plain minimum would fail the cases with one zero: for 0 and 8000 it gives 0, no limit at all,
// where 8000 is expected.
INSTANTIATE_TEST_SUITE_P(Cases, EffectiveLimitTest,
   ::testing::Values(LimitCase{"NoLimitAtAll", 0, 0, 0}, LimitCase{"OnlyTheSetting", 5000, 0, 5000},
      LimitCase{"OnlyTheRequest", 0, 8000, 8000}, LimitCase{"SettingSmaller", 5000, 8000, 5000},
      LimitCase{"RequestSmaller", 9000, 8000, 8000}),
   [](const ::testing::TestParamInfo<LimitCase>& info) { return info.param.name; });

TEST(TempFileSizeLimitSetting, IsASizeThatDefaultsToNoLimit) {
   EXPECT_EQ(tempFileSizeLimit.getDefaultValue(), 0u);
   // The suffix k counts in 1024s: 2 * 1024 = 2048.
   auto parsed = tempFileSizeLimit.getInterpreter().interpret("2k");
   ASSERT_TRUE(parsed.isSuccess());
   EXPECT_EQ(parsed.value, 2048u);
}

}
}
