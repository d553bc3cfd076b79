// Package paths and property text.
#include "rts/rvx/file/PackagePaths.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace norda::rvx {
namespace {

// Joining adds a backslash only when the left part is not empty and does not end in a separator of
// either kind. A separator leading the right part is kept, so "s\" and "\t" give two. Splitting
// cuts at the last backslash and drops it, except in "\\name", where both stay with the directory.
TEST(PackagePaths, JoinsAndSplits) {
   EXPECT_EQ(JoinPath(u"s", u"t"), u"s\\t");
   EXPECT_EQ(JoinPath(u"s/", u"t"), u"s/t");
   EXPECT_EQ(JoinPath(u"s\\", u"\\t"), u"s\\\\t");
   EXPECT_EQ(JoinPath(u"", u"t"), u"t");
   EXPECT_EQ(JoinPath(u"s", u""), u"s");
   using Split = std::pair<std::u16string_view, std::u16string_view>;
   EXPECT_EQ(SplitPath(u"name"), (Split{u"", u"name"}));
   EXPECT_EQ(SplitPath(u"\\name"), (Split{u"", u"name"}));
   EXPECT_EQ(SplitPath(u"a\\"), (Split{u"a", u""}));
   EXPECT_EQ(SplitPath(u"\\\\name"), (Split{u"\\\\", u"name"}));
   EXPECT_EQ(SplitPath(u"a\\b\\c"), (Split{u"a\\b", u"c"}));
}

// A dot counts only inside the leaf and not as its first character, and an extension with a blank
// is none.
TEST(PackagePaths, SplitsTheLeafsExtension) {
   using Split = std::pair<std::u16string, std::u16string>;
   EXPECT_EQ(SplitExtension(u"d.x\\name.type"), (Split{u"d.x\\name", u".type"}));
   EXPECT_EQ(SplitExtension(u"d\\.type"), (Split{u"d\\.type", u""}));
   EXPECT_EQ(SplitExtension(u"a.b c"), (Split{u"a.b c", u""}));
   EXPECT_EQ(SplitExtension(u"d.x\\name"), (Split{u"d.x\\name", u""}));
}

// The first colon separates, so "url" keeps "a:b". Values lose surrounding blanks and the carriage
// return, but keys keep a leading blank. Lines without a colon or value are skipped, and the later
// "name2" wins.
TEST(PackagePaths, ReadsPropertyLines) {
   std::istringstream text(
      "# note: skipped\n\nno colon\nblank:  \r\nname:  spaced value \r\nurl: a:b\n key: lead\nname2:x\nname2:y");
   PropertyMap properties;
   ReadProperties(text, properties);
   EXPECT_EQ(properties, (PropertyMap{{u"name", u"spaced value"}, {u"url", u"a:b"}, {u" key", u"lead"}, {u"name2", u"y"}}));
   PropertyMap merged{{u"name", u"old"}, {u"other", u"kept"}};
   MergeProperties(merged, properties);
   EXPECT_EQ(merged.at(u"name"), u"spaced value");
   EXPECT_EQ(merged.at(u"other"), u"kept");
}

}
}
