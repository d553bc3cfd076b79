// The language setting: its interpreter, its default from the environment, and the current-translation provider.
#include "rts/database/LanguageSetting.hpp"

#include "infra/util/LocalizedString.hpp"
#include "rts/runtime/session/Session.hpp"

#include <any>
#include <string>

namespace norda {

namespace {

// Lets a user choose the message language by name and lets translation ask for the choice. The
// interpreter turns a name into a catalogue pointer or an error listing the known names; the
// provider looks the value up at each request, first in the thread's session and then globally.
constexpr const char* modulePath = "rts/database/GlobalInfrastructure";

// The separator goes before every name but the first, so "de" and "en" give "de, en".
std::string supportedLanguages() {
   std::string list;
   for (const std::string& name : i18n::listTranslationNames()) list += (list.empty() ? "" : ", ") + name;
   return list;
}

class TranslationSettingInterpreter final : public SettingInterpreter<const i18n::Translation*> {
   public:
   SettingInterpretationResult<const i18n::Translation*> interpret(const char* text) const override;
   std::string toString(const i18n::Translation* const& value) const override { return value->name; }
   std::string toJSON(const i18n::Translation* const& value) const override {
      // The name is put between quotes without escaping, so it must not contain characters that
      // JSON needs escaped.
      return "\"" + std::string(value->name) + "\"";
   }
};

}

Setting<const i18n::Translation*> language(SettingOptions::Public | SettingOptions::Session | SettingOptions::Mutable,
   "language", "The language to be used for error messages.", i18n::detectTranslation(),
   std::make_unique<TranslationSettingInterpreter>());

namespace {

// Defined after the setting because it asks for the setting's own state. An unknown name gives an
// error result rather than an exception.
SettingInterpretationResult<const i18n::Translation*> TranslationSettingInterpreter::interpret(const char* text) const {
   if (const i18n::Translation* translation = i18n::lookupTranslation(text)) return translation;
   // While the setting itself is being initialised, translation would ask this very setting.
   if (language.getState() == SettingBase::State::Uninitialized)
      return {LocalizedString::fromText("supported languages " + supportedLanguages()), false};
   return {LocalizedString(modulePath, "supported languages {0}", supportedLanguages()), false};
}

}

std::unique_ptr<i18n::TranslationProvider> makeCurrentTranslationProvider() {
   return std::make_unique<i18n::TranslationProvider>([]() -> const i18n::Translation* {
      // The any_cast needs exactly the setting's value type, including the const; any other type
      // would throw std::bad_any_cast.
      if (const Session* session = Session::tryGetCurrent())
         return std::any_cast<const i18n::Translation*>(session->getSettingValue(language));
      return language.get();
   });
}

}
