// Tests of the check of server file paths: relative paths against external_file_root, the root's
// restriction, the allow and deny lists (which replace it once set), and the ways out of a
// directory (".." and linked folders), each refused with the one generic message.
#include "cts/semana/ExternalFilePath.hpp"

#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"
#include "infra/util/SettingInterpreter.hpp"
#include "infra/util/Sqlstate.hpp"
#include "test/infra/util/LogTestSupport.hpp"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace norda {
namespace {

// Each test gets its own tree with a random name: root/sub, outside, and root/linked, a directory
// link that leads to outside. By its text root/linked lies within the root, so a check that only
// compared prefixes would let it pass.
class ExternalFilePath : public testing::Test {
   protected:
   // The temporary directory is made canonical before anything is appended, so root/linked is the
   // one link in the tree and the expected strings need no resolving of their own.
   ExternalFilePath()
      : base(boost::filesystem::canonical(boost::filesystem::temp_directory_path()) /
           boost::filesystem::unique_path("nordad-paths-%%%%-%%%%")) {
      boost::filesystem::create_directories(base / "root" / "sub");
      boost::filesystem::create_directories(base / "outside");
      boost::filesystem::create_directory_symlink(base / "outside", base / "root" / "linked");
   }
   ~ExternalFilePath() override { boost::filesystem::remove_all(base); }

   std::string at(const std::string& relative) const { return (base / relative).string(); }
   // The checked path, or "refused".
   std::string check(const std::string& path) const {
      // The message has to quote the path as the caller gave it, not as completed with the root.
      // The comparison sits here, so each refusal in the tables below is also checked for its
      // state and text. Another type of exception passes through and fails the test.
      try {
         return checkExternalFilePath(path).string();
      } catch (const RuntimeException& error) {
         EXPECT_EQ(toString(error.state) + " " + error.message.original(),
            "58P01 The file \"" + path + "\" is inaccessible or the file path is not whitelisted.");
         return "refused";
      }
   }

   boost::filesystem::path base;
};

struct Case {
   std::string path;
   std::string result;
};

TEST_F(ExternalFilePath, WithoutARootEveryPathPassesAndRelativeOnesLieInTheWorkingDirectory) {
   // No test creates f.csv: a path may name a file that does not exist.
   EXPECT_EQ(check(at("outside/f.csv")), at("outside/f.csv"));
   EXPECT_EQ(check("f.csv"), (boost::filesystem::current_path() / "f.csv").string());
}

TEST_F(ExternalFilePath, TheRootTakesRelativePathsAndKeepsEveryPathWithin) {
   test::ScopedSetting<std::string> root(externalFileRoot, at("root"));
   // The result is the completed path with its ".." left in place, as "sub/../f.csv" shows,
   // although the decision follows where the path leads. A missing file passes but a missing
   // directory, "nofolder", is refused.
   const std::vector<Case> cases = {
      {"f.csv", at("root/f.csv")},
      {"sub/f.csv", at("root/sub/f.csv")},
      {at("root/sub/f.csv"), at("root/sub/f.csv")},
      {"sub/../f.csv", at("root/sub/../f.csv")},
      {"../outside/f.csv", "refused"},
      {"linked/f.csv", "refused"},
      {at("outside/f.csv"), "refused"},
      {"nofolder/f.csv", "refused"},
   };
   for (const Case& c : cases) EXPECT_EQ(check(c.path), c.result) << c.path;
   // Without the restriction the root only completes relative paths.
   test::ScopedSetting<bool> unrestricted(restrictExternalFileRoot, false);
   EXPECT_EQ(check("../outside/f.csv"), at("root/../outside/f.csv"));
}

TEST_F(ExternalFilePath, TheListsReplaceTheRootsRestrictionAndTheDenyListWins) {
   test::ScopedSetting<std::string> root(externalFileRoot, at("root"));
   // An absent list leaves its setting untouched, which differs from an empty text: that sets the
   // list and thereby replaces the root's restriction.
   struct ListCase {
      std::optional<std::string> allowed;
      std::optional<std::string> denied;
      std::vector<Case> cases;
   };
   // In the third case everything is allowed, yet "linked/f.csv" is refused because the link ends
   // in the denied directory. In the fourth the denied root/sub lies inside the allowed root and
   // still wins.
   const std::vector<ListCase> listCases = {
      // An empty deny list alone lifts the root's restriction.
      {std::nullopt, "", {{at("outside/f.csv"), at("outside/f.csv")}, {"linked/f.csv", at("root/linked/f.csv")}}},
      {at("root") + ";" + at("elsewhere"), std::nullopt,
         {{"sub/f.csv", at("root/sub/f.csv")}, {"linked/f.csv", "refused"}, {at("outside/f.csv"), "refused"}}},
      {"*", at("outside") + "/", {{"sub/f.csv", at("root/sub/f.csv")}, {"linked/f.csv", "refused"}}},
      {at("root"), at("root/sub"), {{"f.csv", at("root/f.csv")}, {"sub/f.csv", "refused"}}},
   };
   for (const ListCase& listCase : listCases) {
      // The settings live inside the loop body, so the lists of one case end before the next case
      // begins.
      std::optional<test::ScopedSetting<std::string>> allowed, denied;
      if (listCase.allowed) allowed.emplace(externalFileWhitelist, *listCase.allowed);
      if (listCase.denied) denied.emplace(externalFileBlacklist, *listCase.denied);
      for (const Case& c : listCase.cases)
         EXPECT_EQ(check(c.path), c.result) << c.path << " allowed " << listCase.allowed.value_or("-") << " denied "
                                            << listCase.denied.value_or("-");
   }
}

TEST_F(ExternalFilePath, ListsTakeAbsoluteDirectoriesAndTheAllowListAStar) {
   // One bad entry refuses the whole text: in "/a;b" the first directory is absolute and the
   // second is not. The star is refused for the deny list only.
   const std::vector<std::pair<Setting<std::string>*, std::string>> refused = {
      {&externalFileWhitelist, "relative/dir"}, {&externalFileBlacklist, "*"}, {&externalFileBlacklist, "/a;b"}};
   // The texts are only interpreted, never set. A message in the result stands for a refusal, and
   // empty entries such as those of ";" bring none.
   for (const auto& [setting, text] : refused) EXPECT_TRUE(setting->getInterpreter().interpret(text.c_str()).message) << text;
   for (const char* text : {"*", "/a;/b/", "", ";"}) EXPECT_FALSE(externalFileWhitelist.getInterpreter().interpret(text).message) << text;
}

TEST(ExternalFileQuoting, QuotesAndAmpersandsAreEscapedByAnAmpersand) {
   // The inner quote becomes &" and the ampersand becomes &&, then the whole is put in quotes. An
   // empty text still yields the pair of quotes.
   EXPECT_EQ(toQuotedString("a\"b&c"), "\"a&\"b&&c\"");
   EXPECT_EQ(toQuotedString(""), "\"\"");
}

}
}
