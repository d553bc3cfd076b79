// The language of messages: the setting's texts, and translation through the provider that the global infrastructure installs.
#include "rts/database/LanguageSetting.hpp"
#include "rts/database/ServerInfrastructure.hpp"

#include "test/rts/runtime/SessionTestSupport.hpp"

#include "infra/util/LocalizedString.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace norda {
namespace {

// A message that every catalogue but English translates.
const char* divisionByZero() {
   // Builds the message anew on each call, so the text follows the language and the provider in
   // force at that moment.
   return LocalizedString("norda/infra/util/RuntimeException", "division by zero").localized();
}

// Sets the global value from the text; the default again at the end of the test.
class GlobalLanguage {
   public:
   // The setting outlives the test, so it is reset here even when a failed ASSERT leaves the test
   // early.
   ~GlobalLanguage() { language.resetToDefault(); }
   SettingInterpretationResultBase set(const char* text) {
      return language.setFromValue(SettingValue(text, SettingProvenance::Unspecified, ""));
   }
};

TEST(LanguageSetting, TextsNameTheCatalogueAndAnUnknownLanguageListsEverySupportedOne) {
   GlobalLanguage global;
   // The encoding suffix is accepted but not kept: the checks below see only de_DE.
   ASSERT_TRUE(global.set("de_DE.UTF-8").isSuccess());
   EXPECT_STREQ(language.get()->name, "de_DE");
   EXPECT_EQ(language.toString(), "de_DE");
   EXPECT_EQ(language.toJSON(), "\"de_DE\"");
   auto refused = global.set("xx_YY");
   ASSERT_FALSE(refused.isSuccess());
   EXPECT_STREQ(refused.message->original(),
      "supported languages 'de_DE', 'en_GB', 'en_US', 'es_ES', 'fr_FR', 'it_IT', 'ja_JP', 'ko_KR', 'pt_BR', 'zh_CN', "
      "'zh_TW'");
   // A refused text leaves the value set before it in place.
   EXPECT_STREQ(language.get()->name, "de_DE");
}

TEST(LanguageSetting, MessagesAreTranslatedOnlyWhileTheGlobalInfrastructureExists) {
   GlobalLanguage global;
   ASSERT_TRUE(global.set("de_DE").isSuccess());
   // The language is already German here, but without an installed provider the text stays as
   // written.
   EXPECT_STREQ(divisionByZero(), "division by zero");
   {
      // The block bounds the infrastructure's lifetime; after it the same call gives English again
      // although the setting is still de_DE.
      ServerInfrastructure infrastructure(std::nullopt, std::nullopt);
      EXPECT_STREQ(divisionByZero(), "Division durch Null");
   }
   EXPECT_STREQ(divisionByZero(), "division by zero");
}

TEST(LanguageSetting, ASessionSeesItsOwnLanguageAndOthersTheGlobalOne) {
   GlobalLanguage global;
   ASSERT_TRUE(global.set("en_US").isSuccess());
   ServerInfrastructure infrastructure(std::nullopt, std::nullopt);
   test::ConfigurationSession german, plain;
   // Only this session gets a value of its own; the other falls back to the global en_US.
   german.setParameter("language", {"de_DE"});
   {
      // Declared before the object that makes it current, so it is destroyed after that one.
      TransactionBase transaction(&german);
      test::CurrentTransaction current(transaction);
      EXPECT_STREQ(divisionByZero(), "Division durch Null");
   }
   {
      TransactionBase transaction(&plain);
      test::CurrentTransaction current(transaction);
      EXPECT_STREQ(divisionByZero(), "division by zero");
   }
   // With no transaction current, the global language applies, and nothing of the German session
   // remains.
   EXPECT_STREQ(divisionByZero(), "division by zero");
}

}
}
