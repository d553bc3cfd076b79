// Tests of path access lists: the decision table, checked entries, pending entries, escapes through links and "..", and the text form.
#include "infra/osdep/PathAccessList.hpp"

#include "infra/osdep/TextConversion.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace norda::filesystem {
namespace {

namespace bfs = boost::filesystem;
using Paths = std::vector<bfs::path>;
using test::ScopedSetting;

// A canonical scratch tree: allowed/, allowed/inner/, secret/, data/, data2/, database/.
class PathAccessListTest : public ::testing::Test {
   protected:
   // The base is made canonical first, so a checked path can be compared with root / "..."
   // directly even if the temp directory is itself reached through a link. Each % turns into a
   // random hex digit, which keeps parallel runs apart.
   PathAccessListTest() : root(bfs::canonical(bfs::temp_directory_path()) / bfs::unique_path("norda-acl-%%%%-%%%%-%%%%")) {
      // Parents are created on the way, so "allowed/inner" also makes root and allowed.
      for (const char* name : {"allowed/inner", "secret/inner", "data", "data2", "database"}) bfs::create_directories(root / name);
      // Each stream is a temporary that closes at the end of its statement, so the files are
      // complete before a test body starts.
      for (const char* name : {"allowed/f.csv", "secret/f.csv", "data2/f.csv", "database/f.csv"}) std::ofstream((root / name).string()) << "x";
   }
   // The error_code overload keeps a failed cleanup from throwing out of the destructor. Links
   // made by a test are removed as links and not followed.
   ~PathAccessListTest() override {
      boost::system::error_code ignored;
      bfs::remove_all(root, ignored);
   }

   // The decision for a path as a client would name it.
   PathAccess decide(const Blacklist& blacklist, Whitelist& whitelist, const bfs::path& path) {
      // A relative path is resolved against root. The false does not override
      // enableSymbolicCanonicalization: with that setting on, links stay unresolved here too,
      // which the symbolic test relies on.
      return checkPathAccess(blacklist, whitelist, canonicalizeAccessPath(path, root, false));
   }

   // Runs the operation and hands back a copy of its RuntimeException, so the caller can check
   // state and message. Exceptions of other types pass through and fail the test by themselves.
   static RuntimeException expectFailure(auto&& operation) {
      try {
         operation();
      } catch (const RuntimeException& e) {
         return e;
      }
      // A non-fatal failure, because ASSERT and FAIL need a void function. The caller goes on with
      // a default exception.
      ADD_FAILURE() << "no error";
      return RuntimeException();
   }

   // Canonical, apart from links that a test adds below it; expectations compare it with
   // getPaths() without converting it again.
   bfs::path root;
};

TEST_F(PathAccessListTest, StarAllowsWhatNoBlacklistEntryCovers) {
   Whitelist whitelist(Paths{"*"});
   Blacklist blacklist(Paths{root / "secret"});
   // The star is kept apart from the path entries, so empty() is true for a list that allows
   // everything.
   EXPECT_TRUE(whitelist.empty());
   EXPECT_EQ(decide(blacklist, whitelist, root / "allowed" / "f.csv"), PathAccess::Allowed);
   EXPECT_EQ(decide(blacklist, whitelist, root / "secret" / "f.csv"), PathAccess::Blacklisted);
}

// Both lists cover both files here, so the outcome depends on the length of the matching entries
// alone. "/" is the shortest possible entry, and any deeper whitelist entry beats it.
TEST_F(PathAccessListTest, LongerWhitelistEntryWinsOverBlacklistedRoot) {
   Whitelist whitelist(Paths{"*", root / "allowed"});
   Blacklist blacklist(Paths{"/"});
   EXPECT_EQ(decide(blacklist, whitelist, root / "allowed" / "f.csv"), PathAccess::Allowed);
   // Only the star covers this file on the whitelist side, and it ranks below even the one-element
   // entry "/".
   EXPECT_EQ(decide(blacklist, whitelist, root / "secret" / "f.csv"), PathAccess::Blacklisted);
}

TEST_F(PathAccessListTest, MoreSpecificEntryDecidesAndTheBlacklistWinsTies) {
   Whitelist whitelist(Paths{root / "allowed"});
   Blacklist blacklist(Paths{root / "allowed" / "inner"});
   EXPECT_EQ(decide(blacklist, whitelist, root / "allowed" / "f.csv"), PathAccess::Allowed);
   // Both lists cover this directory; the blacklist entry is one element longer than the
   // whitelist's and therefore decides.
   EXPECT_EQ(decide(blacklist, whitelist, root / "allowed" / "inner"), PathAccess::Blacklisted);
   // No entry of either list covers secret, which must be reported as NotWhitelisted and not as
   // Blacklisted.
   EXPECT_EQ(decide(blacklist, whitelist, root / "secret" / "f.csv"), PathAccess::NotWhitelisted);

   // Identical entries in both lists give matches of equal length, for the directory itself and
   // for what lies below it. The tie must go to the blacklist.
   Whitelist same(Paths{root / "secret"});
   Blacklist alsoSame(Paths{root / "secret"});
   EXPECT_EQ(decide(alsoSame, same, root / "secret"), PathAccess::Blacklisted);
   EXPECT_EQ(decide(alsoSame, same, root / "secret" / "f.csv"), PathAccess::Blacklisted);
}

TEST_F(PathAccessListTest, EntriesCoverWholeElementsOnly) {
   // As plain text, "data" is a prefix of both "data2" and "database". A comparison by characters
   // instead of path elements would let both through.
   Whitelist whitelist(Paths{root / "data"});
   Blacklist none;
   EXPECT_EQ(decide(none, whitelist, root / "data2" / "f.csv"), PathAccess::NotWhitelisted);
   EXPECT_EQ(decide(none, whitelist, root / "database" / "f.csv"), PathAccess::NotWhitelisted);
   // An entry covers the directory it names, not just its contents.
   EXPECT_EQ(decide(none, whitelist, root / "data"), PathAccess::Allowed);
   // The string is joined by hand to keep the final slash. Left in the entry, the slash would
   // count as one more element, and the directory itself would no longer match.
   Whitelist trailing(Paths{root.string() + "/data/"});
   EXPECT_EQ(decide(none, trailing, root / "data"), PathAccess::Allowed);
   EXPECT_EQ(decide(none, trailing, root / "data2" / "f.csv"), PathAccess::NotWhitelisted);
}

// Two links inside the allowed tree lead out of it: door to secret, and deep one level further to
// secret/inner. The depth matters for the case that climbs back with "..".
TEST_F(PathAccessListTest, DotDotAndLinksCannotLeaveTheWhitelist) {
   bfs::create_directory_symlink(root / "secret", root / "allowed" / "door");
   bfs::create_directory_symlink(root / "secret" / "inner", root / "allowed" / "deep");
   Whitelist whitelist(Paths{root / "allowed"});
   Blacklist none;
   EXPECT_EQ(decide(none, whitelist, root / "allowed" / ".." / "secret" / "f.csv"), PathAccess::NotWhitelisted);
   // The same escape as a relative path: resolved against root it becomes secret/f.csv, so the
   // first element "allowed" counts for nothing.
   EXPECT_EQ(decide(none, whitelist, "allowed/../secret/f.csv"), PathAccess::NotWhitelisted);
   EXPECT_EQ(decide(none, whitelist, root / "allowed" / "door" / "f.csv"), PathAccess::NotWhitelisted);
   // Through a link, ".." climbs from the target: this names secret/f.csv, lexically it would be allowed/f.csv.
   EXPECT_EQ(decide(none, whitelist, root / "allowed" / "deep" / ".." / "f.csv"), PathAccess::NotWhitelisted);
   // The counterpart to the links: inner is a real directory, so its parent is allowed and the
   // ".." is harmless.
   EXPECT_EQ(decide(none, whitelist, root / "allowed" / "inner" / ".." / "f.csv"), PathAccess::Allowed);
}

TEST_F(PathAccessListTest, LinksCannotReachIntoTheBlacklist) {
   bfs::create_directory_symlink(root / "secret", root / "allowed" / "door");
   bfs::create_directory_symlink(root / "allowed", root / "alias");
   Whitelist whitelist(Paths{"*"});
   Blacklist blacklist(Paths{root / "secret"});
   // The name starts with allowed, but the path resolves to secret/f.csv, and that is what the
   // blacklist entry is compared with.
   EXPECT_EQ(decide(blacklist, whitelist, root / "allowed" / "door" / "f.csv"), PathAccess::Blacklisted);
   // An entry given through a link covers what the link leads to.
   Whitelist throughLink(Paths{root / "alias"});
   Blacklist none;
   EXPECT_EQ(decide(none, throughLink, root / "allowed" / "f.csv"), PathAccess::Allowed);
   // The list stores the resolved target instead of the alias. Checked paths arrive resolved as
   // well, so a stored alias would never match them.
   EXPECT_EQ(throughLink.getPaths(), Paths{root / "allowed"});
}

TEST_F(PathAccessListTest, SymbolicCanonicalizationComparesThePathAsWritten) {
   bfs::create_directory_symlink(root / "secret", root / "allowed" / "door");
   // Set before the list is built, so that the entries and the checked paths are treated the same
   // way.
   ScopedSetting<bool> symbolic(enableSymbolicCanonicalization, true);
   Whitelist whitelist(Paths{root / "allowed"});
   Blacklist none;
   // The documented risk of the setting: the link is not followed.
   EXPECT_EQ(decide(none, whitelist, root / "allowed" / "door" / "f.csv"), PathAccess::Allowed);
   // Not following links does not mean keeping "..": allowed/../secret is still reduced to secret
   // as text and falls outside the entry.
   EXPECT_EQ(decide(none, whitelist, root / "allowed" / ".." / "secret" / "f.csv"), PathAccess::NotWhitelisted);
}

// A NUL byte would end the name early in every system call: the checked path would not be the opened one.
TEST_F(PathAccessListTest, PathsWithANulByteAreRefused) {
   // Read as a whole, the text is secret, a name with a NUL, two steps up, then allowed/f.csv,
   // which reduces to allowed/f.csv. A system call would stop at the NUL and open secret/f.csv.
   std::string text = root.string() + "/secret/f.csv";
   // Appended as a single character, since a string literal would be cut off at its first NUL.
   text += '\0';
   text += "/../../allowed/f.csv";
   // Both ways of canonicalising must refuse the path with the same error.
   for (bool symbolic : {false, true}) {
      SCOPED_TRACE(symbolic);
      try {
         canonicalizeAccessPath(bfs::path(text), root, symbolic);
         // Reached only if nothing was thrown. The macro records the failure without throwing, so
         // the handler below is not involved.
         ADD_FAILURE() << "no error";
      } catch (const std::system_error& e) {
         EXPECT_EQ(e.code(), std::errc::invalid_argument);
         // A system_error adds the text of its code after the given message, so only the beginning
         // is compared.
         EXPECT_TRUE(std::string_view(e.what()).starts_with("path contains a NUL byte")) << e.what();
      }
   }
}

// Whoever skips the canonicalisation gets no access from element-wise matching.
TEST_F(PathAccessListTest, PathsThatAreNotCanonicalAreNeverAllowed) {
   // With the star and allowed both listed, a missing entry cannot explain a refusal; only the
   // form of the path can.
   Whitelist whitelist(Paths{"*", root / "allowed"});
   Blacklist blacklist(Paths{root / "secret"});
   Blacklist none;
   std::string withNul = (root / "allowed" / "f.csv").string();
   withNul += '\0';
   struct Case {
      bfs::path path;
      // The result with secret blacklisted. Without a blacklist, the expected result is
      // NotWhitelisted for each case, so it is not stored.
      PathAccess withBlacklist;
   };
   // secret/./f.csv starts with the elements of the blacklisted entry and is reported as
   // Blacklisted even though it is not canonical. allowed/../secret/f.csv does not start with
   // them, so it is merely not whitelisted. The double slash and the NUL case would pass an
   // element-wise match against allowed, yet are refused.
   for (const Case& c : {Case{root / "allowed" / ".." / "secret" / "f.csv", PathAccess::NotWhitelisted},
           Case{root / "secret" / "." / "f.csv", PathAccess::Blacklisted}, Case{"allowed/f.csv", PathAccess::NotWhitelisted},
           Case{root.string() + "/allowed//f.csv", PathAccess::NotWhitelisted}, Case{bfs::path(withNul), PathAccess::NotWhitelisted}}) {
      SCOPED_TRACE(c.path.string());
      EXPECT_EQ(checkPathAccess(blacklist, whitelist, c.path), c.withBlacklist);
      EXPECT_EQ(checkPathAccess(none, whitelist, c.path), PathAccess::NotWhitelisted);
   }
   // The control for the cases above: the same list lets a canonical path through. "/" is
   // canonical too and is covered by the star.
   EXPECT_EQ(checkPathAccess(none, whitelist, root / "allowed" / "f.csv"), PathAccess::Allowed);
   EXPECT_EQ(checkPathAccess(none, whitelist, "/"), PathAccess::Allowed);
}

// One entry that a blacklist must reject, with the error it has to raise.
struct BadEntryCase {
   // Becomes the end of the generated test name, so it may hold only letters and digits and must
   // be unique in the suite.
   const char* name;
   const char* path;
   // Value of enableSymbolicCanonicalization during the case; the same missing path gives
   // different errors with it on and off.
   bool symbolic;
   const char* state;
   // Must contain {0}, which the test replaces with the quoted path.
   const char* message;
};

// GoogleTest finds this by argument lookup and uses it in failure output. The suffix tells the two
// "/missing" cases apart.
void PrintTo(const BadEntryCase& c, std::ostream* out) { *out << c.path << (c.symbolic ? " (symbolic)" : ""); }

// Takes scratch tree and helpers from the fixture and adds the parameter, which a plain TEST_F
// class cannot have.
class BadBlacklistEntry : public PathAccessListTest, public ::testing::WithParamInterface<BadEntryCase> {};

TEST_P(BadBlacklistEntry, FailsTheWholeList) {
   const BadEntryCase& c = GetParam();
   ScopedSetting<bool> symbolic(enableSymbolicCanonicalization, c.symbolic);
   // Only cases with a leading slash are combined with root. Doing the same for "relative/dir" or
   // " /x" would make them absolute, and the check for absolute paths would not be reached.
   bfs::path path = c.path[0] == '/' ? root / c.path : bfs::path(c.path);
   // The first entry is valid, so the throw shows that one bad entry fails the construction
   // instead of being dropped as in a whitelist.
   RuntimeException e = expectFailure([&] { Blacklist(Paths{root / "secret", path}); });
   EXPECT_EQ(toString(e.state), c.state);
   std::string expected = c.message;
   // Three is the length of "{0}". A message without it would make find return npos and replace
   // throw out_of_range.
   expected.replace(expected.find("{0}"), 3, toQuotedString(path));
   EXPECT_STREQ(e.message.original(), expected.c_str());
}

// The blank in " /x" is not trimmed, so the path does not start at the root and counts as
// relative. A missing path is an error even in symbolic mode, where no link is followed, but with
// another state and text.
INSTANTIATE_TEST_SUITE_P(PathAccessList, BadBlacklistEntry,
   ::testing::Values(BadEntryCase{"Relative", "relative/dir", false, "42602", "The specified path {0} is not an absolute path."},
      BadEntryCase{"BlankMakesRelative", " /x", false, "42602", "The specified path {0} is not an absolute path."},
      BadEntryCase{"MissingFollowingLinks", "/missing", false, "58P01", "Norda was unable to canonicalize the path {0}."},
      BadEntryCase{"MissingSymbolic", "/missing", true, "58000", "The path {0} does not exist."}),
   [](const ::testing::TestParamInfo<BadEntryCase>& info) { return std::string(info.param.name); });

TEST_F(PathAccessListTest, StarIsRefusedInBlacklists) {
   RuntimeException e = expectFailure([] { Blacklist(Paths{"*"}); });
   EXPECT_EQ(toString(e.state), "22P02");
   EXPECT_STREQ(e.message.original(), "'*' is not allowed in blacklists, it may only be specified in whitelists");
}

TEST_F(PathAccessListTest, BadWhitelistEntriesArePendingAndLogged) {
   test::LogCapture capture;
   // The relative entry comes first and neither throws nor keeps the valid one behind it from
   // being accepted.
   Whitelist whitelist(Paths{"relative", root / "allowed"});
   EXPECT_EQ(whitelist.getPaths(), Paths{root / "allowed"});
   EXPECT_EQ(whitelist.getPendingPaths(), Paths{"relative"});
   auto record = capture.only("whitelist-path-error");
   const JSONNode& value = record->findChild("v");
   EXPECT_EQ(value.findChild("consequence").readString(),
      "Path will be discarded from whitelist and rechecked after the 'whitelist_canonicalization_retry_frequency' timeout");
   // The same text a blacklist throws for this entry; here it goes to the log.
   EXPECT_EQ(value.findChild("exception").readString(), "The specified path \"relative\" is not an absolute path.");
   EXPECT_EQ(value.findChild("whitelist_canonicalization_retry_frequency").readDouble(), 30.0);
}

TEST_F(PathAccessListTest, PendingEntryJoinsOnceItExistsAndTheIntervalPassed) {
   test::LogCapture capture;
   bfs::path later = root / "later";
   Whitelist whitelist(Paths{later});
   Blacklist none;
   // Pending entries do not count: until one has been canonicalised, the list is empty and allows
   // nothing through it.
   EXPECT_TRUE(whitelist.empty());
   // Created only after the list was built, so the entry had to become pending.
   bfs::create_directories(later);
   std::ofstream((later / "f.csv").string()) << "x";
   // The default interval has not passed yet.
   EXPECT_EQ(decide(none, whitelist, later / "f.csv"), PathAccess::NotWhitelisted);
   EXPECT_TRUE(capture.records("whitelist-retry-canonicalization").empty());
   {
      // With an interval of zero, a retry is due at once. The inner block confines the value to
      // this one check.
      ScopedSetting<std::chrono::milliseconds> immediately(whitelistCanonicalizationRetryFrequency, std::chrono::milliseconds(0));
      // The check itself performs the retry and changes the list, which is why it takes the
      // whitelist by non-const reference.
      EXPECT_EQ(decide(none, whitelist, later / "f.csv"), PathAccess::Allowed);
   }
   EXPECT_EQ(whitelist.getPaths(), Paths{later});
   EXPECT_TRUE(whitelist.getPendingPaths().empty());
   auto record = capture.only("whitelist-retry-canonicalization");
   const JSONNode& value = record->findChild("v");
   // A JSON array with one quoted string; quote() supplies the same escaping the record uses.
   EXPECT_EQ(value.findChild("new-paths-whitelisted").print(), "[" + JSONWriter::quote(later.string()) + "]");
   EXPECT_EQ(value.findChild("new-paths-whitelisted-count").readInt(), 1);
   EXPECT_EQ(value.findChild("canonicalization-failed-count").readInt(), 0);
   // The duration differs from run to run, so only its presence is checked.
   EXPECT_NE(value.tryFindChild("elapsed"), nullptr);
}

TEST_F(PathAccessListTest, CopiesCarryEntriesPendingPathsAndStar) {
   // One list with all three kinds of content: the star, a checked path, and a pending one, since
   // later does not exist.
   Whitelist original(Paths{"*", root / "allowed", root / "later"});
   Whitelist copy(original);
   Whitelist assigned;
   // Assigned from the copy and not from the original, so anything lost in copying would show up
   // in both lists.
   assigned = copy;
   for (const Whitelist* list : {&copy, &assigned}) {
      EXPECT_TRUE(list->allowsAll());
      EXPECT_EQ(list->getPaths(), Paths{root / "allowed"});
      EXPECT_EQ(list->getPendingPaths(), Paths{root / "later"});
   }
   // Moved last, because the loop above still reads copy.
   Whitelist moved(std::move(copy));
   EXPECT_EQ(moved.getPaths(), Paths{root / "allowed"});
}

TEST_F(PathAccessListTest, ChecksRunInParallelWithCopiesAndAssignments) {
   Whitelist whitelist(Paths{root / "allowed"});
   Blacklist none;
   // Canonicalised once up front, so the threads exercise the check alone and not the file system.
   bfs::path inside = canonicalizeAccessPath(root / "allowed" / "f.csv", root, false);
   std::atomic<bool> stop{false};
   std::vector<std::thread> checkers;
   // Wrong results are counted and judged once after the join, instead of reporting one failure
   // per loop pass.
   std::atomic<int> wrong{0};
   for (int i = 0; i < 4; ++i)
      checkers.emplace_back([&] {
         // Loops without a pause to overlap the copies and assignments as often as possible.
         while (!stop)
            if (checkPathAccess(none, whitelist, inside) != PathAccess::Allowed) ++wrong;
      });
   // The list is replaced by an equal one, so the right answer stays Allowed throughout. A checker
   // that saw a half-assigned list would get NotWhitelisted.
   for (int i = 0; i < 50; ++i) {
      Whitelist copy(whitelist);
      whitelist = copy;
   }
   // Must come before the joins, which would otherwise wait forever. The joins in turn must finish
   // before the locals captured by reference go away.
   stop = true;
   for (auto& thread : checkers) thread.join();
   EXPECT_EQ(wrong, 0);
}

struct ParseCase {
   const char* name;
   const char* text;
   // Expected pieces in input order; empty if the text yields no path.
   std::vector<std::string> paths;
};

void PrintTo(const ParseCase& c, std::ostream* out) { *out << c.text; }

class ParsePathList : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParsePathList, SplitsAtSemicolonsAndDropsOneQuotePair) {
   std::vector<std::string> texts;
   // Compared as strings, because path equality goes by elements and would hide differences in the
   // separators.
   for (const bfs::path& path : parsePathList(GetParam().text)) texts.push_back(path.string());
   EXPECT_EQ(texts, GetParam().paths);
}

// The pieces of ;;"/x"; are two empty ones, "/x" in quotes, and a final empty one, leaving /x. A
// piece of two quotes is empty once they are dropped, so it vanishes too. A lone quote is no pair
// and stays, and of "/a"b" only the outer quotes go. Blanks are never trimmed.
INSTANTIATE_TEST_SUITE_P(PathAccessList, ParsePathList,
   ::testing::Values(ParseCase{"EmptyPiecesAndQuotes", ";;\"/x\";", {"/x"}},
      ParseCase{"OnlyQuotes", "\"\"", {}},
      ParseCase{"BlanksStay", " /x;/y ", {" /x", "/y "}},
      ParseCase{"Empty", "", {}},
      ParseCase{"LoneQuoteStays", "\";/a", {"\"", "/a"}},
      ParseCase{"InnerQuotesStay", "\"/a\"b\"", {"/a\"b"}},
      ParseCase{"Star", "*;/a", {"*", "/a"}}),
   [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST_F(PathAccessListTest, TextFormJoinsPathsAndShowsStarAlone) {
   EXPECT_EQ(formatPathList(Paths{"/a", "/b c"}), "/a;/b c");
   // later does not exist, so it is pending and left out of the text.
   EXPECT_EQ(formatPathList(Whitelist(Paths{root / "allowed", root / "later"})), (root / "allowed").string());
   // The star replaces the whole text, even when it was given after a path.
   EXPECT_EQ(formatPathList(Whitelist(Paths{root / "allowed", "*"})), "*");
   EXPECT_EQ(formatPathList(Blacklist(Paths{root / "secret", root / "data"})), (root / "secret").string() + ";" + (root / "data").string());
}

TEST_F(PathAccessListTest, InterpretersBuildListsOrFailWithTheListsMessage) {
   SettingInterpreter<Whitelist> whitelists;
   SettingInterpreter<Blacklist> blacklists;
   SettingInterpreter<std::vector<bfs::path>> vectors;
   // One quoted valid entry and one relative entry; the three interpreters below treat the second
   // one differently.
   std::string text = "\"" + (root / "allowed").string() + "\";relative";

   // Succeeds because the relative entry merely becomes pending; it is therefore missing from the
   // text and JSON forms.
   auto whitelist = whitelists.interpret(text.c_str());
   ASSERT_TRUE(whitelist.isSuccess());
   EXPECT_EQ(whitelist.value.getPaths(), Paths{root / "allowed"});
   EXPECT_EQ(whitelists.toString(whitelist.value), (root / "allowed").string());
   EXPECT_EQ(whitelists.toJSON(whitelist.value), JSONWriter::quote((root / "allowed").string()));

   // The exception of the constructor must come back as a failed result with its message, not
   // leave interpret().
   auto blacklist = blacklists.interpret(text.c_str());
   ASSERT_FALSE(blacklist.isSuccess());
   EXPECT_STREQ(blacklist.message->original(), "The specified path \"relative\" is not an absolute path.");
   EXPECT_FALSE(blacklists.interpret("*").isSuccess());
   auto good = blacklists.interpret((root / "secret").c_str());
   ASSERT_TRUE(good.isSuccess());
   EXPECT_EQ(blacklists.toString(good.value), (root / "secret").string());

   // A plain vector checks no entry: the relative path is kept in place, and only the quotes are
   // dropped.
   auto list = vectors.interpret(text.c_str());
   ASSERT_TRUE(list.isSuccess());
   // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
   // inside the braces.
   EXPECT_EQ(list.value, (Paths{root / "allowed", "relative"}));
   EXPECT_EQ(vectors.toString(list.value), (root / "allowed").string() + ";relative");
   // The byte 0xff never occurs in UTF-8. Such text fails even here, where the entries are not
   // checked as paths.
   EXPECT_FALSE(vectors.interpret("/bad\xff").isSuccess());
}

}
}
