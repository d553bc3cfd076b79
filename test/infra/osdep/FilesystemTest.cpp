// Tests of the file-system wrappers, canonical paths, path prefixes and the temporary directory.
#include "infra/osdep/Filesystem.hpp"

#include "infra/osdep/TextConversion.hpp"
#include "infra/util/Setting.hpp"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace norda {
namespace {

namespace bfs = boost::filesystem;

// Checks the wrappers that turn file-system failures into exceptions naming the operation and the
// path, and the forms a path can take. Canonical paths are tested twice: by pure text, with tables
// of invented paths, and against the disk, with real directories and links. The prefix test is a
// table too. The other tests work in a fresh directory per test and may change the working
// directory and the override of the temporary directory, both of which are process-wide and are
// put back afterwards. Expected failures pass through a helper that compares the start of the
// message and returns the exception.
std::system_error expectSystemError(auto&& operation, const std::string& text) {
   try {
      operation();
   } catch (const std::system_error& e) {
      EXPECT_EQ(std::string(e.what()).substr(0, text.size()), text) << e.what();
      return e;
   }
   ADD_FAILURE() << "no error, expected " << text;
   return std::system_error(std::error_code());
}

// A fresh directory, itself canonical, removed at the end; the current directory is restored.
class FilesystemTest : public ::testing::Test {
   protected:
   // The system's temporary directory may itself be reached through a link. Resolving it first
   // lets the tests compare results with paths simply joined to `directory`.
   FilesystemTest()
      : directory(bfs::canonical(bfs::temp_directory_path()) / bfs::unique_path("norda-fs-%%%%-%%%%-%%%%")),
        previousWorkingDirectory(bfs::current_path()) {
      bfs::create_directories(directory);
   }
   ~FilesystemTest() override {
      // Leaves the directory before deleting it; otherwise the process would stay in a removed
      // directory and the next fixture's `current_path()` would fail.
      bfs::current_path(previousWorkingDirectory);
      tempOverride(bfs::path());
      filesystem::tempDirectoryOverride.resetToDefault();
      boost::system::error_code ignored;
      bfs::remove_all(directory, ignored);
   }

   void touch(const bfs::path& path) { std::ofstream(path.string()) << "x"; }
   // The parameter's type turns string literals into a path before they go into the `std::any`,
   // which remembers the exact type it was given.
   static void tempOverride(const bfs::path& value) { filesystem::tempDirectoryOverride.setAnyValue(std::any(value)); }

   bfs::path directory;
   bfs::path previousWorkingDirectory;
};

// One row of the table. `name` goes into the test's name and must therefore consist of letters,
// digits or underscores.
struct LexicalCase {
   const char* name;
   const char* path;
   const char* base;
   const char* expected;
};

void PrintTo(const LexicalCase& c, std::ostream* out) { *out << c.path << " against " << c.base; }

class CanonicalizeLexically : public ::testing::TestWithParam<LexicalCase> {};

TEST_P(CanonicalizeLexically, GivesTheNormalisedAbsolutePathWithoutTouchingTheDisk) {
   const LexicalCase& c = GetParam();
   // The last argument turns off the check against the disk, which is why paths that do not exist
   // are fine here.
   EXPECT_EQ(filesystem::canonicalize(c.path, c.base, false).string(), c.expected);
}

// "../../../../z" is joined to "/b1/b2": two steps up reach the root, the other two stay there,
// and "/z" remains. An empty path gives the base, which is normalised as well: "/base/./dir/"
// loses the dot and the trailing slash.
INSTANTIATE_TEST_SUITE_P(Filesystem, CanonicalizeLexically,
   ::testing::Values(LexicalCase{"DotAndDotDot", "/a/./b/../c", "/unused", "/a/c"},
      LexicalCase{"RelativeTakenAgainstBase", "x/../y", "/base/dir", "/base/dir/y"},
      LexicalCase{"DotDotStopsAtTheRoot", "/../../a/..", "/", "/"},
      LexicalCase{"DotDotAboveRelativeBase", "../../../../z", "/b1/b2", "/z"},
      LexicalCase{"RepeatedAndTrailingSlashes", "//a///b//", "/", "/a/b"},
      LexicalCase{"EmptyIsTheBase", "", "/base/./dir/", "/base/dir"},
      LexicalCase{"BackslashIsAnOrdinaryCharacter", "/a\\b/c", "/", "/a\\b/c"},
      LexicalCase{"RootAlone", "/", "/x", "/"}),
   [](const ::testing::TestParamInfo<LexicalCase>& info) { return std::string(info.param.name); });

TEST_F(FilesystemTest, CheckedCanonicalizationResolvesLinksAsTheKernelDoes) {
   bfs::create_directories(directory / "real" / "inner");
   bfs::create_directories(directory / "other");
   bfs::create_directory_symlink(directory / "real" / "inner", directory / "other" / "link");
   // Through the link, ".." is the parent of its target, not the directory holding the link.
   EXPECT_EQ(filesystem::canonicalize(directory / "other" / "link" / "..", "/", true), directory / "real");
   // The link leads to "real/inner", so one step up is "real" and the second is `directory`.
   // Removing ".." as text would have dropped the link's own name instead.
   EXPECT_EQ(filesystem::canonicalize(directory / "other" / "link" / ".." / "..", "/", true), directory);
   // The lexical form does not follow the link.
   EXPECT_EQ(filesystem::canonicalize(directory / "other" / "link" / "..", "/", false), directory / "other");
   // A relative path is joined to the base first and resolved afterwards, including a link as its
   // last element.
   EXPECT_EQ(filesystem::canonicalize("other/./link", directory, true), directory / "real" / "inner");
}

TEST_F(FilesystemTest, CheckedCanonicalizationOfAMissingPathNamesItsNormalisedForm) {
   bfs::path missing = directory / "missing";
   // The message must hold the path without the "." that was passed in, so that the reader sees
   // the place that was really looked up.
   auto e = expectSystemError([&] { filesystem::canonicalize(directory / "." / "missing", "/", true); },
      "filesystem::status(" + toQuotedString(missing) + ")");
   EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
   // A dangling link is missing too.
   bfs::create_symlink(directory / "nowhere", directory / "dangling");
   // The link's own entry exists, but its target decides.
   e = expectSystemError([&] { filesystem::canonicalize(directory / "dangling", "/", true); }, "filesystem::status(");
   EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
}

TEST_F(FilesystemTest, FallbackReportsTheErrorAndReturnsTheUncheckedForm) {
   std::vector<std::string> reported;
   // Collects the messages, so the number of calls can be checked as well as their text.
   auto record = [&](const std::system_error& e) { reported.push_back(e.what()); };
   // "later" does not exist, so the disk cannot resolve the path; the result is the textual form,
   // in which "later/.." cancels out.
   bfs::path result = filesystem::canonicalizeWithFallback("later/../later/dir", record, directory);
   EXPECT_EQ(result, directory / "later" / "dir");
   ASSERT_EQ(reported.size(), 1u);
   EXPECT_EQ(reported[0].rfind("filesystem::status(" + toQuotedString(directory / "later" / "dir") + ")", 0), 0u);

   bfs::create_directories(directory / "now");
   EXPECT_EQ(filesystem::canonicalizeWithFallback("now", record, directory), directory / "now");
   // Still one message: success does not call the handler.
   EXPECT_EQ(reported.size(), 1u);
   // An empty handler is allowed; the error is then dropped and the textual form returned all the
   // same.
   EXPECT_EQ(filesystem::canonicalizeWithFallback("gone", {}, directory), directory / "gone");
}

struct PrefixCase {
   const char* name;
   const char* prefix;
   const char* path;
   bool expected;
};

void PrintTo(const PrefixCase& c, std::ostream* out) { *out << c.prefix << " of " << c.path; }

// Elements must match as a whole: "/data" is a prefix of "/data/x" but not of "/database", which a
// comparison of characters would accept.
class IsPrefix : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(IsPrefix, ComparesWholeElements) {
   const PrefixCase& c = GetParam();
   EXPECT_EQ(filesystem::isPrefix(c.prefix, c.path), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Filesystem, IsPrefix,
   ::testing::Values(PrefixCase{"LongerLastElement", "/data", "/database", false},
      PrefixCase{"Below", "/data", "/data/x", true},
      PrefixCase{"Itself", "/data", "/data", true},
      PrefixCase{"ShorterPath", "/data/x", "/data", false},
      PrefixCase{"CaseMatters", "/Data", "/data/x", false},
      PrefixCase{"RootCoversAll", "/", "/anything/below", true},
      PrefixCase{"DifferentSibling", "/data2", "/data/x", false}),
   [](const ::testing::TestParamInfo<PrefixCase>& info) { return std::string(info.param.name); });

TEST_F(FilesystemTest, TempDirectoryIsTheOverrideCanonicalisedAgainstTheWorkingDirectory) {
   // Without an override the system's temporary directory is used, with links resolved.
   EXPECT_EQ(filesystem::tempDirectory(), bfs::canonical(bfs::temp_directory_path()));

   bfs::create_directories(directory / "tmp");
   bfs::current_path(directory);
   // A relative override needs the working directory set above; the result is absolute and has
   // lost its dot.
   tempOverride("tmp/.");
   EXPECT_EQ(filesystem::tempDirectory(), directory / "tmp");

   // An override that does not exist is an error; there is no silent return to the system's
   // directory.
   tempOverride(directory / "absent");
   auto e = expectSystemError([] { filesystem::tempDirectory(); }, "filesystem::status(");
   EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
}

TEST_F(FilesystemTest, RemoveAndStatusTreatAMissingPathAsAnAnswer) {
   bfs::path file = directory / "f";
   // A missing file gives false here and `file_not_found` below, so callers need no check
   // beforehand.
   EXPECT_FALSE(filesystem::remove(file));
   EXPECT_EQ(filesystem::status(file).type(), bfs::file_not_found);
   touch(file);
   EXPECT_EQ(filesystem::status(file).type(), bfs::regular_file);
   EXPECT_TRUE(filesystem::remove(file));
   EXPECT_FALSE(bfs::exists(file));
}

TEST_F(FilesystemTest, RemovingANonEmptyDirectoryFailsWithTheOperationAndPath) {
   bfs::create_directories(directory / "d");
   touch(directory / "d" / "f");
   auto e = expectSystemError([&] { filesystem::remove(directory / "d"); },
      "filesystem::remove(" + toQuotedString(directory / "d") + ")");
   EXPECT_EQ(e.code(), std::errc::directory_not_empty);
   // Categories are compared by address, as each exists once. The comparison with `std::errc`
   // above would accept the generic category too, so this line is what pins down the system one.
   EXPECT_EQ(&e.code().category(), &std::system_category());
}

TEST_F(FilesystemTest, GetDirectoryFiltersFilesAndRecursesOnRequest) {
   bfs::create_directories(directory / "sub");
   touch(directory / "a.csv");
   touch(directory / "b.txt");
   touch(directory / "sub" / "c.csv");
   auto names = [](const std::vector<bfs::directory_entry>& entries) {
      std::vector<std::string> result;
      for (auto& entry : entries) result.push_back(entry.path().filename().string());
      // The order in which a directory lists its entries is not defined, so the names are sorted
      // before the comparison.
      std::sort(result.begin(), result.end());
      return result;
   };
   using Names = std::vector<std::string>;
   EXPECT_EQ(names(filesystem::get_directory(directory, false, false, {})), (Names{"a.csv", "b.txt", "sub"}));
   // The first flag leaves out directories, the second descends into them, and an empty filter
   // accepts everything.
   EXPECT_EQ(names(filesystem::get_directory(directory, true, false, {})), (Names{"a.csv", "b.txt"}));
   auto csv = [](const bfs::directory_entry& entry) { return entry.path().extension() == ".csv"; };
   // "sub" is missing from the result but is still searched, which is how "c.csv" is found; the
   // filter drops "b.txt".
   EXPECT_EQ(names(filesystem::get_directory(directory, true, true, csv)), (Names{"a.csv", "c.csv"}));
   auto e = expectSystemError([&] { filesystem::get_directory(directory / "none", false, false, {}); },
      "filesystem::get_directory(" + toQuotedString(directory / "none") + ")");
   EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
}

TEST_F(FilesystemTest, SpaceOfAVolumeIsOrdered) {
   osdep::DiskSpace space = filesystem::space(directory);
   EXPECT_GT(space.capacity, 0u);
   EXPECT_LE(space.free, space.capacity);
   EXPECT_LE(space.available, space.free);
   expectSystemError([&] { filesystem::space(directory / "none"); }, "filesystem::space(");
}

TEST_F(FilesystemTest, FinalPathIsNothingForAMissingPath) {
   EXPECT_EQ(osdep::finalPath(directory / "none" / "deeper"), std::nullopt);
   touch(directory / "file");
   // An element below a plain file can never exist; this too gives nothing instead of an
   // exception.
   EXPECT_EQ(osdep::finalPath(directory / "file" / "below"), std::nullopt);
   EXPECT_EQ(osdep::finalPath(directory / "." / "file"), directory / "file");
}

TEST_F(FilesystemTest, ChangeFileModeSetsTheModeAndNamesThePathOnFailure) {
   bfs::path file = directory / "f";
   touch(file);
   osdep::changeFileMode(file, 0640);
   struct stat info;
   ASSERT_EQ(::stat(file.c_str(), &info), 0);
   // `chmod()` is not subject to the process's mask, so the mode must match exactly.
   EXPECT_EQ(info.st_mode & 0777, 0640u);
   auto e = expectSystemError([&] { osdep::changeFileMode(directory / "none", 0600); },
      "chmod(" + toQuotedString(directory / "none") + ")");
   EXPECT_EQ(e.code(), std::errc::no_such_file_or_directory);
   // This function reports in the generic category, unlike `filesystem::remove()`; code that
   // compares categories depends on the difference.
   EXPECT_EQ(&e.code().category(), &std::generic_category());
}

TEST(FilesystemText, FileTypeNamesAndSeparators) {
   EXPECT_STREQ(filesystem::fileTypeName(bfs::status_error), "status_error");
   EXPECT_STREQ(filesystem::fileTypeName(bfs::directory_file), "directory_file");
   EXPECT_STREQ(filesystem::fileTypeName(bfs::type_unknown), "type_unknown");
   // A value without a name gives a text as well, so the result can go into a message unchecked.
   EXPECT_STREQ(filesystem::fileTypeName(static_cast<bfs::file_type>(11)), "invalid");
   // A slash is added unless the text is empty or ends with one. The empty text stays empty, as
   // "/" would turn it into the root. A backslash is an ordinary character here, so "a\" still
   // gets its slash.
   for (auto [input, expected] : std::vector<std::pair<std::string, std::string>>{{"", ""}, {"a", "a/"}, {"a/", "a/"}, {"a\\", "a\\/"}}) {
      std::string text = input;
      filesystem::appendSeparator(text);
      EXPECT_EQ(text, expected) << input;
   }
}

}
}
