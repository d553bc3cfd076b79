// The engine settings of the session unit, registered in this order at start-up.
#include "rts/runtime/session/SessionSettings.hpp"

#include "infra/util/GlobalSettings.hpp"
#include "infra/util/Setting.hpp"
#include "rts/runtime/session/SessionSettingInterpreters.hpp"

#include <memory>

namespace norda {

namespace {

constexpr SettingOptions publicMutable = SettingOptions::Public | SettingOptions::Mutable;

}

Setting<int> extraFloatDigits(publicMutable, "extra_float_digits",
   "Default number of extra digits displayed for floating-point values.", 1,
   std::make_unique<ExtraFloatDigitSettingInterpreter>());
Setting<bool> logSessionJsonIo(publicMutable, "log_session_json_io",
   "Log details about the session state JSON serialization and deserialization.", false);
Setting<bool> logSessionMigrationSteps(publicMutable, "log_session_migration_steps",
   "Log detailed steps during session migration.", false);
Setting<bool> allowMigrationWithoutState(publicMutable, "allow_migration_without_state",
   "Allow to load a session that does not contain the session state table.", false);
Setting<bool> exposeSessionIdentifier(0, "expose_session_identifier", "Allow a client to query the session_identifier.",
   false);
Setting<FormatCode::Tag> defaultResultFormatCode(SettingOptions::Mutable, "default_result_format_code",
   "Default result format code of the client protocol (Text,Norda_binary or PG_binary. Default=Text)", FormatCode::Text,
   std::make_unique<FormatCodeSettingInterpreter>());
Setting<std::time_base::dateorder> dateStyle(publicMutable, "date_style",
   "Default date style. Determines the order of year month and day. (default: mdy)", std::time_base::mdy,
   std::make_unique<DateStyleSettingInterpreter>());
Setting<bool> dateStyleLenient(publicMutable, "date_style_lenient",
   "Default value for the lenient_date_style session setting. If enabled, the `date_style` ordering of day, month, and "
   "year is not strictly enforced. (default: true)",
   true);
Setting<unsigned> twoDigitYearThreshold(publicMutable, "two_digit_year_threshold",
   "Default value for the threshold that decides whether a two digit year belongs to the 20th or 21st century.", 70,
   std::make_unique<TwoDigitYearThresholdSettingInterpreter>());
// SCRAM-SHA-256 by default: an MD5 verifier is as good as the password in the clear to anyone
// who reads it, since the MD5 exchange needs only the verifier.
Setting<PasswordEncryption> passwordEncryption(SettingOptions::Public, "password_encryption",
   "Default password encryption. Determines the hash algorithm used to store passwords (default: scram-sha-256).",
   PasswordEncryption::ScramSha256, std::make_unique<PasswordEncryptionSettingInterpreter>());

Setting<bool> enableRuntimeSetSettings(0, "enable_runtime_set_settings",
   "Enables developer settings to be changed at runtime. This is only intended for testing.", false);

SettingBase* findSessionVisibleGlobalSetting(std::string_view name) {
   SettingBase* setting = GlobalSettings::lookupSetting(name);
   if (!setting || !(enableRuntimeSetSettings.get() || setting->getOptions().has(SettingOptions::Public))) return nullptr;
   return setting;
}

SettingBase* findShownGlobalSetting(std::string_view name, bool superuser) {
   SettingBase* setting = findSessionVisibleGlobalSetting(name);
   if (setting && !superuser && !setting->getOptions().has(SettingOptions::Public)) return nullptr;
   return setting;
}

bool spoolingOperatorsByDefault() {
   const SettingBase* setting = GlobalSettings::lookupSetting("default_use_spooling_operators");
   return setting && std::any_cast<bool>(setting->getAnyValue());
}

}
