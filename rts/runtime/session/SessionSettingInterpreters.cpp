// Interpreters of the session defaults among the engine settings, and the date-order parser.
#include "rts/runtime/session/SessionSettingInterpreters.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/StringHelpers.hpp"

#include <iterator>

namespace norda {

namespace {

constexpr const char* modulePath = "norda/rts/runtime/Session";

using DateOrder = std::time_base::dateorder;

struct DateOrderName {
   const char* parsed;
   const char* displayed;
   DateOrder order;
};

constexpr DateOrderName dateOrderNames[] = {
   {"dmy", "DMY", std::time_base::dmy},
   {"mdy", "MDY", std::time_base::mdy},
   {"ymd", "YMD", std::time_base::ymd},
   {"ydm", "YDM", std::time_base::ydm},
};

}

bool parseDateOrder(std::string_view text, DateOrder& order) {
   std::string lower = toLower(std::string(text));
   for (size_t i = 0; i < std::size(dateOrderNames); ++i) {
      // The digit form counts from 1 in the table's order.
      if (lower == dateOrderNames[i].parsed || (lower.size() == 1 && lower[0] == static_cast<char>('1' + i))) {
         order = dateOrderNames[i].order;
         return true;
      }
   }
   return false;
}

const char* dateOrderName(DateOrder order) {
   for (const DateOrderName& name : dateOrderNames)
      if (name.order == order) return name.displayed;
   return "NO_ORDER";
}

SettingInterpretationResult<int> ExtraFloatDigitSettingInterpreter::interpret(const char* text) const {
   SettingInterpretationResult<int> result = SettingInterpreter<int>::interpret(text);
   if (result.isSuccess() && (result.value < minExtraFloatDigits || result.value > maxExtraFloatDigits))
      return {LocalizedString(modulePath, "extra digits must fall into the interval [{0},{1}]", minExtraFloatDigits,
                 maxExtraFloatDigits),
         false};
   return result;
}

SettingInterpretationResult<unsigned> TwoDigitYearThresholdSettingInterpreter::interpret(const char* text) const {
   SettingInterpretationResult<unsigned> result = SettingInterpreter<unsigned>::interpret(text);
   if (result.isSuccess() && result.value > maxTwoDigitYearThreshold)
      return {LocalizedString(modulePath, "threshold exceeds maximum two digit year threshold of {0}",
                 maxTwoDigitYearThreshold),
         false};
   return result;
}

SettingInterpretationResult<FormatCode::Tag> FormatCodeSettingInterpreter::interpret(const char* text) const {
   FormatCode::Tag code;
   if (FormatCode::parse(text, code)) return code;
   return {LocalizedString(modulePath, "supported format codes are 'text', 'pgbinary', 'nordabinary'"), false};
}

std::string FormatCodeSettingInterpreter::toString(const FormatCode::Tag& value) const {
   return FormatCode::toString(value);
}

std::string FormatCodeSettingInterpreter::toJSON(const FormatCode::Tag& value) const {
   return JSONWriter::quote(toString(value));
}

SettingInterpretationResult<DateOrder> DateStyleSettingInterpreter::interpret(const char* text) const {
   DateOrder order;
   if (parseDateOrder(text, order)) return order;
   return {LocalizedString(modulePath, "supported date styles are 'dmy', 'mdy', 'ymd', 'ydm'"), false};
}

std::string DateStyleSettingInterpreter::toString(const DateOrder& value) const { return dateOrderName(value); }

std::string DateStyleSettingInterpreter::toJSON(const DateOrder& value) const {
   return JSONWriter::quote(toString(value));
}

SettingInterpretationResult<PasswordEncryption> PasswordEncryptionSettingInterpreter::interpret(const char* text) const {
   PasswordEncryption method;
   if (parsePasswordEncryption(text, method)) return method;
   return {LocalizedString(modulePath, "supported password encryptions are 'md5' and 'scram-sha-256'"), false};
}

std::string PasswordEncryptionSettingInterpreter::toString(const PasswordEncryption& value) const {
   return passwordEncryptionName(value);
}

std::string PasswordEncryptionSettingInterpreter::toJSON(const PasswordEncryption& value) const {
   return JSONWriter::quote(toString(value));
}

}
