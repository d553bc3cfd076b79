// Interpreters of the session defaults among the engine settings (float digits, two-digit-year
// threshold, result format code, date order, password encryption), and the date-order parser
// that SET and the session-state reader share with them.
#pragma once

#include "infra/util/SettingInterpreter.hpp"
#include "rts/runtime/session/FormatCode.hpp"
#include "rts/runtime/session/PasswordEncryption.hpp"

#include <locale>
#include <string>
#include <string_view>

namespace norda {

// The range of extra_float_digits.
inline constexpr int minExtraFloatDigits = -15;
inline constexpr int maxExtraFloatDigits = 3;
// The largest two_digit_year_threshold.
inline constexpr unsigned char maxTwoDigitYearThreshold = 99;

// "1" to "4" or "dmy", "mdy", "ymd", "ydm" without regard to ASCII case; false for anything else
// (also "iso"), leaving order untouched.
bool parseDateOrder(std::string_view text, std::time_base::dateorder& order);
// "DMY", "MDY", "YMD", "YDM", and "NO_ORDER" for every other value.
const char* dateOrderName(std::time_base::dateorder order);

// An integer from minExtraFloatDigits to maxExtraFloatDigits.
class ExtraFloatDigitSettingInterpreter final : public SettingInterpreter<int> {
   public:
   SettingInterpretationResult<int> interpret(const char* text) const override;
};

// An unsigned integer up to maxTwoDigitYearThreshold.
class TwoDigitYearThresholdSettingInterpreter final : public SettingInterpreter<unsigned> {
   public:
   SettingInterpretationResult<unsigned> interpret(const char* text) const override;
};

// FormatCode::parse; displayed by FormatCode::toString, as a JSON string.
class FormatCodeSettingInterpreter final : public SettingInterpreter<FormatCode::Tag> {
   public:
   SettingInterpretationResult<FormatCode::Tag> interpret(const char* text) const override;
   std::string toString(const FormatCode::Tag& value) const override;
   std::string toJSON(const FormatCode::Tag& value) const override;
};

// parseDateOrder; displayed by dateOrderName, as a JSON string.
class DateStyleSettingInterpreter final : public SettingInterpreter<std::time_base::dateorder> {
   public:
   SettingInterpretationResult<std::time_base::dateorder> interpret(const char* text) const override;
   std::string toString(const std::time_base::dateorder& value) const override;
   std::string toJSON(const std::time_base::dateorder& value) const override;
};

// parsePasswordEncryption; displayed by passwordEncryptionName, as a JSON string.
class PasswordEncryptionSettingInterpreter final : public SettingInterpreter<PasswordEncryption> {
   public:
   SettingInterpretationResult<PasswordEncryption> interpret(const char* text) const override;
   std::string toString(const PasswordEncryption& value) const override;
   std::string toJSON(const PasswordEncryption& value) const override;
};

}
