// The engine settings of the session unit: the process-wide defaults every new session takes its
// own values from, the switch that lets clients read the session identifier, and the switches of
// session persistence.
#pragma once

#include "rts/runtime/session/FormatCode.hpp"
#include "rts/runtime/session/PasswordEncryption.hpp"

#include <locale>
#include <string_view>

namespace norda {

class SettingBase;
template <class T>
class Setting;

extern Setting<int> extraFloatDigits;                            // extra_float_digits
extern Setting<bool> logSessionJsonIo;                           // log_session_json_io
extern Setting<bool> logSessionMigrationSteps;                   // log_session_migration_steps
extern Setting<bool> allowMigrationWithoutState;                 // allow_migration_without_state
extern Setting<bool> exposeSessionIdentifier;                    // expose_session_identifier
extern Setting<FormatCode::Tag> defaultResultFormatCode;         // default_result_format_code
extern Setting<std::time_base::dateorder> dateStyle;             // date_style
extern Setting<bool> dateStyleLenient;                           // date_style_lenient
extern Setting<unsigned> twoDigitYearThreshold;                  // two_digit_year_threshold
extern Setting<PasswordEncryption> passwordEncryption;           // password_encryption
// enable_runtime_set_settings: whether SET and RESET of "global." names may change the server's
// settings; given at start-up only, for tests.
extern Setting<bool> enableRuntimeSetSettings;

// The server setting of the name (without the "global." prefix) that sessions may read and name: a
// public one, or any while developer settings may change at run time; null for every other name.
SettingBase* findSessionVisibleGlobalSetting(std::string_view name);
// Of those, what SHOW and current_setting show: a setting that is not public only to a superuser.
SettingBase* findShownGlobalSetting(std::string_view name, bool superuser);

// The current value of the compilation driver's setting default_use_spooling_operators, which
// new sessions and RESET take use_spooling_operators from. The driver lies above the run time,
// so the setting is found by its name; a program without the driver has no spooling: false.
bool spoolingOperatorsByDefault();

}
