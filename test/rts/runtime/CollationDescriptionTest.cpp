// Collation names taken apart into base, insensitivity, JIS ordering and version, and rendered back.
#include "rts/runtime/string/CollationDescription.hpp"

#include <gtest/gtest.h>

namespace norda {
namespace {

struct NameCase {
   const char* name;
   const char* base;
   bool caseInsensitive;
   bool accentInsensitive;
   bool jis;
   const char* version;
   // The canonical name with the version left out when it is the default one.
   const char* canonical;
};

TEST(CollationDescription, NamesParseIntoTheirPartsAndRenderCanonically) {
   const NameCase cases[] = {
      {"de", "de", false, false, false, "icu44", "de"},
      {"de_ci_ai", "de", true, true, false, "icu44", "de_CI_AI"},
      {"de_AI_CI", "de", true, true, false, "icu44", "de_CI_AI"},
      {"DE_Ai_cI", "DE", true, true, false, "icu44", "DE_CI_AI"},
      // Each kind is stripped once: the second _ci stays in the base.
      {"de_ci_ci", "de_ci", true, false, false, "icu44", "de_ci_CI"},
      {"de_CS", "de", false, false, false, "icu44", "de"},
      {"ja_JP_JIS", "ja_JP", false, false, true, "icu44", "ja_JP_JIS"},
      {"ja_jp_jis", "ja_jp", false, false, true, "icu44", "ja_jp_JIS"},
      // JIS belongs to Japanese without insensitivity.
      {"ja_JP_CI_JIS", "ja_JP", true, false, false, "icu44", "ja_JP_CI"},
      {"de_JIS", "de", false, false, false, "icu44", "de"},
      {"de_icu58", "de", false, false, false, "icu58", "de_icu58"},
      {"de_CI_icu44", "de", true, false, false, "icu44", "de_CI"},
      // A base that ends like a suffix gets the explicit suffix, so that the name parses back the same.
      {"fr_CI_CS", "fr_CI", false, false, false, "icu44", "fr_CI_CS"},
      {"en_AS_AS", "en_AS", false, false, false, "icu44", "en_AS_AS"},
      // Too short a base keeps its text.
      {"ci", "ci", false, false, false, "icu44", "ci"},
      {"_ci", "", true, false, false, "icu44", "_CI"},
      {"C", "C", false, false, false, "icu44", "C"},
      {"", "", false, false, false, "icu44", ""},
   };
   for (const NameCase& c : cases) {
      StringRuntime::CollationDescription description;
      StringRuntime::analyzeCollateName(c.name, description);
      EXPECT_EQ(description.name, c.base) << c.name;
      EXPECT_EQ(description.caseInsensitive, c.caseInsensitive) << c.name;
      EXPECT_EQ(description.accentInsensitive, c.accentInsensitive) << c.name;
      EXPECT_EQ(description.jis, c.jis) << c.name;
      EXPECT_EQ(description.version, c.version) << c.name;
      EXPECT_EQ(description.toString(description.version == StringRuntime::CollationDescription::defaultVersion), c.canonical) << c.name;
      // The canonical name describes the same collation (an empty base leaves too short a text to strip the version from).
      if (description.name.empty()) continue;
      StringRuntime::CollationDescription again;
      StringRuntime::analyzeCollateName(description.toString(false), again);
      EXPECT_EQ(again.name, description.name) << c.name;
      EXPECT_EQ(again.caseInsensitive, description.caseInsensitive) << c.name;
      EXPECT_EQ(again.accentInsensitive, description.accentInsensitive) << c.name;
      EXPECT_EQ(again.jis, description.jis) << c.name;
      EXPECT_EQ(again.version, description.version) << c.name;
   }
   StringRuntime::CollationDescription versioned;
   StringRuntime::analyzeCollateName("de_icu58", versioned);
   EXPECT_EQ(versioned.toString(false), "de_icu58");
   StringRuntime::analyzeCollateName("de", versioned);
   EXPECT_EQ(versioned.toString(false), "de_icu44");
}

}
}
