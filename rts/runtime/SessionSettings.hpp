// The engine settings of the session unit: the process-wide defaults every new session takes its
// own values from, the switch that lets clients read the session identifier, and the switches of
// session persistence.
#pragma once

#include "rts/runtime/FormatCode.hpp"
#include "rts/runtime/PasswordEncryption.hpp"

#include <locale>

namespace norda {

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

// The current value of the compilation driver's setting default_use_spooling_operators, which
// new sessions and RESET take use_spooling_operators from. The driver lies above the run time,
// so the setting is found by its name; a program without the driver has no spooling: false.
bool spoolingOperatorsByDefault();

}
