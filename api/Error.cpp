// Building, reading, changing and rendering error records.
#include "api/Error.hpp"

#include "infra/util/Sqlstate.hpp"

#include <cstdlib>
#include <new>
#include <ostream>
#include <sstream>

namespace nordaapi {

namespace {

constexpr int32_t categoryGeneric = 0;
constexpr int32_t categorySystem = 1;
constexpr int32_t categoryProcessExitCode = 3;
constexpr int32_t categorySqlstate = 4;

// Copies a text, leaving the target empty when memory runs out.
void assignText(std::string& target, const std::string& source) noexcept {
   try {
      target = source;
   } catch (...) {
      target.clear();
   }
}

// The content of the first <tag>...</tag>, or empty.
std::string tagContent(const std::string& text, const std::string& tag) {
   std::string open = "<" + tag + ">";
   size_t begin = text.find(open);
   if (begin == std::string::npos) return {};
   begin += open.size();
   size_t end = text.find("</" + tag + ">", begin);
   if (end == std::string::npos) return {};
   return text.substr(begin, end - begin);
}

const char* severityText(int32_t severity) {
   switch (severity) {
      case 0: return "ERROR";
      case 1: return "FATAL";
      case 2: return "PANIC";
      default: return "?";
   }
}

[[noreturn]] void invalidField(uint32_t contextId) {
   throw Error(std::make_error_code(std::errc::invalid_argument), "Invalid `field`", contextId);
}

}

const char* process_exit_code_error_category::name() const noexcept { return "process_exit_code"; }

std::string process_exit_code_error_category::message(int value) const {
   auto magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
   return (value < 0 ? "-" : "") + std::to_string(magnitude);
}

const std::error_category& processExitCodeCategory() noexcept {
   static const process_exit_code_error_category category;
   return category;
}

std::error_code sqlstateCode(const char* state) noexcept {
   uint32_t value = 0;
   for (int i = 0; i < 5; ++i) {
      char c = state[i];
      uint32_t digit = c >= '0' && c <= '9' ? static_cast<uint32_t>(c - '0')
         : c >= 'A' && c <= 'Z'            ? static_cast<uint32_t>(c - 'A') + 10
                                           : 0;
      value = value * 36 + digit;
   }
   return {static_cast<int>(value), norda::internal::sqlstate_category()};
}

Error::Error(std::error_code code, const std::string& message, uint32_t contextId, size_t detailOffset) noexcept
   : detailOffset(detailOffset), contextIdValue(contextId) {
   assignText(messageText, message);
   setCode(code);
}

Error::Error(std::error_code code, const std::string& message, uint32_t contextId) noexcept
   : Error(code, message, contextId, message.size()) {}

Error::Error(const char* sqlstate, const std::string& message, uint32_t contextId) noexcept
   : Error(sqlstateCode(sqlstate), message, contextId) {}

Error::Error(const Error& other) noexcept
   : codeValue(other.codeValue), detailOffset(other.detailOffset), severityValue(other.severityValue),
     contextIdValue(other.contextIdValue) {
   assignText(sqlstateText, other.sqlstateText);
   assignText(messageText, other.messageText);
   assignText(hintText, other.hintText);
   if (other.causeRecord) causeRecord.reset(new (std::nothrow) Error(*other.causeRecord));
}

void Error::setCode(std::error_code code) noexcept {
   codeValue = code;
   try {
      sqlstateText = &code.category() == &norda::internal::sqlstate_category() ? code.message() : std::string();
   } catch (...) {
      sqlstateText.clear();
   }
}

Error Error::FromStructuredText(const std::string& text, uint32_t contextId) noexcept {
   try {
      std::string state = tagContent(text, "sqlstate");
      std::error_code code = state.empty() ? sqlstateCode("HY000")
         : state.size() != 5               ? sqlstateCode("08P01")
                                           : sqlstateCode(state.c_str());
      std::string primary = tagContent(text, "primary");
      std::string detail = tagContent(text, "detail");
      std::string message;
      size_t offset;
      if (primary.empty() && detail.empty()) {
         message = text;
         offset = message.size();
      } else if (detail.empty()) {
         message = primary;
         offset = message.size();
      } else {
         if (!primary.empty() && primary.back() == '.') primary.pop_back();
         offset = primary.size() + 2;
         message = primary + ": " + detail;
      }
      Error error(code, message, contextId, offset);
      std::string hint = tagContent(text, "hint");
      if (!hint.empty()) error.hintText = std::move(hint);
      std::string severity = tagContent(text, "severity");
      error.severityValue = severity == "FATAL" ? 1 : severity == "PANIC" ? 2 : 0;
      return error;
   } catch (...) {
      return Error(sqlstateCode("53200"), std::string(), contextId);
   }
}

Error Error::FromSystemError(const std::system_error& error, uint32_t contextId) noexcept {
   return Error(error.code(), error.what(), contextId);
}

Error Error::FromException(const std::exception& error, uint32_t contextId) noexcept {
   if (auto* system = dynamic_cast<const std::system_error*>(&error)) return FromSystemError(*system, contextId);
   return Error(sqlstateCode("HY000"), error.what(), contextId);
}

Error* Error::OutOfMemory() noexcept {
   auto* error = new (std::nothrow) Error(sqlstateCode("53200"), std::string(), 0xbada110c);
   if (!error) std::abort();
   return error;
}

void Error::SetCause(Error&& cause) noexcept {
   causeRecord.reset(new (std::nothrow) Error(std::move(cause)));
}

Error& Error::withHint(const std::string& text) noexcept {
   assignText(hintText, text);
   return *this;
}

std::string Error::detail() const {
   return detailOffset < messageText.size() ? messageText.substr(detailOffset) : std::string();
}

int32_t Error::CategoryNumber() const noexcept {
   const std::error_category* category = &codeValue.category();
   if (category == &std::generic_category()) return categoryGeneric;
   if (category == &std::system_category()) return categorySystem;
   if (category == &processExitCodeCategory()) return categoryProcessExitCode;
   if (category == &norda::internal::sqlstate_category()) return categorySqlstate;
   return -1;
}

void Error::GetField(int32_t field, norda_error_value_t* value) const {
   norda_error_value_t result{};
   switch (field) {
      case NORDA_ERRFLD_CATEGORY:
         result.kind = NORDA_ERRVAL_INT;
         result.value.int_value = CategoryNumber();
         break;
      case NORDA_ERRFLD_CODE:
         result.kind = NORDA_ERRVAL_INT;
         result.value.int_value = codeValue.value();
         break;
      case NORDA_ERRFLD_MESSAGE:
         result.kind = NORDA_ERRVAL_TEXT;
         result.value.text = messageText.c_str();
         break;
      case NORDA_ERRFLD_HINT:
         result.kind = NORDA_ERRVAL_TEXT;
         result.value.text = hintText.c_str();
         break;
      case NORDA_ERRFLD_SEVERITY:
         result.kind = NORDA_ERRVAL_INT;
         result.value.int_value = severityValue;
         break;
      case NORDA_ERRFLD_SQLSTATE:
         result.kind = NORDA_ERRVAL_TEXT;
         result.value.text = sqlstateText.c_str();
         break;
      case NORDA_ERRFLD_CAUSE:
         result.kind = NORDA_ERRVAL_RECORD;
         result.value.record = causeRecord.get();
         break;
      case NORDA_ERRFLD_CONTEXT_ID:
         result.kind = NORDA_ERRVAL_UINT;
         result.value.uint_value = contextIdValue;
         break;
      case NORDA_ERRFLD_DETAIL:
         result.kind = NORDA_ERRVAL_TEXT;
         result.value.text = detailOffset < messageText.size() ? messageText.c_str() + detailOffset : "";
         break;
      default: invalidField(0x311af7e6);
   }
   *value = result;
}

void Error::SetField(int32_t field, norda_error_value_t value) {
   switch (field) {
      case NORDA_ERRFLD_CATEGORY: {
         const std::error_category* category;
         switch (value.value.int_value) {
            case categoryGeneric: category = &std::generic_category(); break;
            case categorySystem: category = &std::system_category(); break;
            case categoryProcessExitCode: category = &processExitCodeCategory(); break;
            case categorySqlstate: category = &norda::internal::sqlstate_category(); break;
            default: invalidField(0x2fecca9a);
         }
         setCode(std::error_code(0, *category));
         break;
      }
      case NORDA_ERRFLD_CODE: setCode(std::error_code(value.value.int_value, codeValue.category())); break;
      case NORDA_ERRFLD_MESSAGE:
      case NORDA_ERRFLD_HINT:
         if (!value.value.text) invalidField(0x2fecca9a);
         (field == NORDA_ERRFLD_MESSAGE ? messageText : hintText) = value.value.text;
         break;
      case NORDA_ERRFLD_SEVERITY: severityValue = value.value.int_value; break;
      case NORDA_ERRFLD_CAUSE: causeRecord.reset(static_cast<Error*>(value.value.record)); break;
      case NORDA_ERRFLD_CONTEXT_ID: contextIdValue = value.value.uint_value; break;
      default: invalidField(0x2fecca9a);
   }
}

void Error::Print(std::ostream& out) const {
   out << "Code: " << codeValue.category().name() << ":";
   if (CategoryNumber() == categorySqlstate)
      out << sqlstateText;
   else
      out << codeValue.value();
   out << "\n";
   if (!messageText.empty() && messageText.front() != '\0') out << "Message: " << messageText << "\n";
   if (!hintText.empty() && hintText.front() != '\0') out << "Hint Message: " << hintText << "\n";
   out << "Severity: " << severityText(severityValue) << "\n";
   std::ios_base::fmtflags flags = out.flags();
   out << "Context id: 0x" << std::hex << std::nouppercase << contextIdValue << "\n";
   out.flags(flags);
   if (causeRecord) {
      out << "\nCAUSED BY\n";
      causeRecord->Print(out);
   }
}

std::string Error::ToString() const {
   std::ostringstream out;
   Print(out);
   return out.str();
}

}
