// Writing caught exceptions into the log: level choice, "runtime-exception" records, suppression and the "exception" entry.
#include "infra/osdep/SehError.hpp"
#include "infra/osdep/TextConversion.hpp"
#include "infra/osdep/Thread.hpp"
#include "infra/osdep/Utf8Repair.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/RuntimeException.hpp"
#include "infra/util/Setting.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <typeinfo>

namespace norda {

namespace {

using logging::Level;
using logging::Log;

// Same path as in the file of the throw operations, so that messages worded identically in both,
// such as the out-of-memory text, also carry the same module.
constexpr const char* modulePath = "norda/infra/util/RuntimeException";

// Read by logEx for each record it writes, so a change at run time takes effect from the next
// record.
Setting<bool> logStackOnError(SettingOptions::Public | SettingOptions::Mutable, "log_stack_on_error",
   "Log the stack stace when an exception is thrown?", false);

// Errors that are the client's doing or part of normal operation; they are logged as info.
constexpr Sqlstate expectedStates[] = {
   makeSqlstate("00000"), makeSqlstate("02000"),
   makeSqlstate("08004"), makeSqlstate("08P01"),
   makeSqlstate("21000"),
   makeSqlstate("22000"), makeSqlstate("22003"), makeSqlstate("22004"), makeSqlstate("22007"), makeSqlstate("22008"),
   makeSqlstate("22011"), makeSqlstate("22012"), makeSqlstate("2201E"), makeSqlstate("2201F"), makeSqlstate("2201G"),
   makeSqlstate("22021"), makeSqlstate("22023"), makeSqlstate("22025"), makeSqlstate("22P02"), makeSqlstate("22P03"),
   makeSqlstate("22P04"),
   makeSqlstate("23000"), makeSqlstate("23502"), makeSqlstate("23503"), makeSqlstate("23505"),
   makeSqlstate("25001"), makeSqlstate("25P01"), makeSqlstate("25P02"), makeSqlstate("26000"), makeSqlstate("28000"),
   makeSqlstate("28P01"),
   makeSqlstate("2B000"), makeSqlstate("2BP01"), makeSqlstate("34000"), makeSqlstate("3B000"), makeSqlstate("3B001"),
   makeSqlstate("3D000"), makeSqlstate("3F000"), makeSqlstate("40000"),
   makeSqlstate("42000"), makeSqlstate("42501"), makeSqlstate("42601"), makeSqlstate("42602"), makeSqlstate("42701"),
   makeSqlstate("42703"), makeSqlstate("42704"), makeSqlstate("42710"), makeSqlstate("42723"), makeSqlstate("42804"),
   makeSqlstate("42809"), makeSqlstate("42846"), makeSqlstate("42883"), makeSqlstate("42939"), makeSqlstate("42P01"),
   makeSqlstate("42P04"), makeSqlstate("42P05"), makeSqlstate("42P07"), makeSqlstate("42P10"), makeSqlstate("42P12"),
   makeSqlstate("42P13"), makeSqlstate("42P16"), makeSqlstate("42P17"), makeSqlstate("42P18"), makeSqlstate("42P21"),
   makeSqlstate("53400"), makeSqlstate("53S01"), makeSqlstate("53S02"), makeSqlstate("53S03"), makeSqlstate("54000"),
   makeSqlstate("54001"), makeSqlstate("54011"), makeSqlstate("54023"), makeSqlstate("54S01"),
   makeSqlstate("55000"), makeSqlstate("55006"), makeSqlstate("55P02"), makeSqlstate("55P03"), makeSqlstate("57014"),
   makeSqlstate("57P02"), makeSqlstate("58P01"), makeSqlstate("58P02"), makeSqlstate("58S01"),
};

}

// Anything below Error is info whatever its state. From Error upwards the state decides: 22012
// (division by zero) is listed and gives info, while 53200 (out of memory) and XX000 are not
// listed and give error. A new state therefore rates as an error until it is added to the list.
logging::Level RuntimeException::pickLogLevel(ErrorSeverity severity, Sqlstate state) {
   if (severity < ErrorSeverity::Error) return Level::info;
   bool expected = std::find(std::begin(expectedStates), std::end(expectedStates), state) != std::end(expectedStates);
   return expected ? Level::info : Level::error;
}

logging::Log RuntimeException::logEx(const RuntimeException& exception) {
   return logEx(exception.state, exception.message, nullptr);
}

// Writes the state and the message, then the system error and the stack trace if there is one to
// write. The record is at level info whatever the state; pickLogLevel is not consulted here.
logging::Log RuntimeException::logEx(Sqlstate state, const LocalizedString& message, const std::system_error* error) {
   // The suppressed case still has to return a Log, so it hands back one constructed with false
   // and without the callback that fills in the entries.
   if (Thread::isLoggingSuppressed()) return Log(false, Level::info, "runtime-exception");
   return Log(Level::info, "runtime-exception", std::nullopt, nullptr, [&](Log& log) {
      log.writer().objectEntry("error");
      log.writeSqlstate(state);
      log.writer().objectEntry("msg");
      log.writer().stringValue(message.original());
      if (error) log << *error;
      if (logStackOnError.get()) log.logStackTrace();
   });
}

// Runs the function and logs what escapes, then rethrows with a bare throw, which keeps the
// original exception object and its dynamic type. The caller still has to handle the exception.
// The handlers go from specific to general: bad_alloc and system_error derive from std::exception
// and would be taken by its handler if that came first.
void RuntimeException::logExceptionOfUnsafeFunction(std::function<void()> function) {
   try {
      function();
   } catch (const RuntimeException&) {
      // Passed on without a record from here.
      throw;
   } catch (const std::bad_alloc&) {
      logEx(makeSqlstate("53200"), LocalizedString(modulePath, "Norda was unable to allocate enough memory."), nullptr);
      throw;
   } catch (const std::system_error& error) {
      Log::logSystemError("system-error", LocalizedString(modulePath, "Unhandled error during function execution"), error);
      throw;
   } catch (const std::exception& exception) {
      // HY000 stands for a general error, as a foreign exception brings no state of its own. Its
      // what() text is not a template of this module, hence fromText.
      logEx(makeSqlstate("HY000"), LocalizedString::fromText(exception.what()), nullptr);
      throw;
   } catch (...) {
      // A thrown object outside std::exception offers no text, so a fixed message stands in.
      logEx(makeSqlstate("HY000"), LocalizedString(modulePath, "Unhandled error during function execution"), nullptr);
      throw;
   }
}

// The guard works through the flag that logEx tests: it is set on construction and cleared on
// destruction, also when the scope is left by an exception.
RuntimeException::SuppressLogging::SuppressLogging() { Thread::setLoggingSuppressed(true); }

RuntimeException::SuppressLogging::~SuppressLogging() { Thread::setLoggingSuppressed(false); }

}

namespace norda::logging {

namespace {

// Texts of the operating system come in the locale's encoding; everything else is written as it is.
// A text the converter cannot take (or a converter that cannot start, as when no descriptor is
// left) is written with its ill-formed bytes replaced: a record never fails for its text.
void writeErrorText(JSONWriter& writer, const std::error_category& category, const std::string& text) {
   // Categories compare by identity, so only the system category itself is converted; a text of
   // std::generic_category, for example, is written unchanged.
   if (category != std::system_category()) {
      writer.stringValue(text);
      return;
   }
   std::string converted;
   try {
      // Goes through wide characters, since there is no direct step from the locale's encoding to
      // UTF-8 here.
      converted = osdep::toMultiByte(osdep::toWideChar(text, osdep::Encoding::Ansi), osdep::Encoding::Utf8);
   } catch (const std::exception&) {
      converted = makeValidUtf8(text.data(), text.size());
   }
   writer.stringValue(converted);
}

// Turns the mangled type name into the readable C++ one. If demangling fails, the mangled name is
// used, so the result is never empty for that reason.
std::string typeName(const std::type_info& type) {
   int status = 0;
   // With a null buffer __cxa_demangle allocates the result with malloc, so it has to be released
   // with free, not delete.
   std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
   return status == 0 && demangled ? std::string(demangled.get()) : std::string(type.name());
}

// Makes the log print a number in its pointer format; the cast through uintptr_t fits the value to
// the platform's pointer width.
const void* asPointer(uint64_t value) { return reinterpret_cast<const void*>(static_cast<uintptr_t>(value)); }

// The codes are those Windows puts in the first parameter of an access violation or in-page error;
// unlisted ones are named "invalid" instead of failing.
const char* operationName(int32_t accessType) {
   switch (accessType) {
      case 0: return "read";
      case 1: return "write";
      case 8: return "DEP violation";
      default: return "invalid";
   }
}

// A hardware fault: its code's name, then only the details it has, numbers as pointer strings.
void writeSehError(Log& log, const seh_error& error) {
   auto& writer = log.writer();
   const ExceptionRecord& record = error.record;
   std::error_code code = error.code();
   writer.objectEntry("type");
   writer.stringValue("seh_error");
   writer.objectEntry("number");
   writer.stringValue(code.category().message(code.value()));
   // Null or zero means that the detail is absent, and its entry is left out. The same holds for
   // the status, flags and exception address below.
   if (const void* address = error.faultAddress()) {
      writer.objectEntry("address");
      log << address;
   }
   if (uint32_t status = error.inPageErrorStatus()) {
      writer.objectEntry("ntstatus");
      log << asPointer(status);
   }
   // Only these two codes carry an access type in their parameters; for other faults the first
   // parameter means something else.
   if (record.code == exception_code::accessViolation || record.code == exception_code::inPageError) {
      writer.objectEntry("operation");
      writer.stringValue(operationName(error.accessType()));
   }
   if (record.flags) {
      writer.objectEntry("flags");
      log << asPointer(record.flags);
   }
   if (record.address) {
      writer.objectEntry("exception-address");
      log << asPointer(record.address);
   }
   // The count comes from the record, so it is capped to keep the loop within the parameter array.
   uint32_t count = std::min(record.numberParameters, ExceptionRecord::maxParameters);
   if (count) {
      writer.objectEntry("exception-information");
      beginArray(log);
      for (uint32_t i = 0; i < count; ++i) log << asPointer(record.parameters[i]);
      endArray(log);
   }
}

}

// Adds one nested "exception" object to the record. The branches test the dynamic type, so a
// caller may pass any exception by its base reference, and each branch picks the entries that suit
// the type.
Log& Log::operator<<(const std::exception& exception) {
   // An inactive log, such as the one logEx returns under suppression, is left before its writer
   // is touched.
   if (!active) return *this;
   auto& writer = this->writer();
   writer.objectEntry("exception");
   beginObject(*this);
   // Also matches classes derived from std::system_error, such as
   // std::filesystem::filesystem_error; they are all logged with the type "system_error".
   if (auto* systemError = dynamic_cast<const std::system_error*>(&exception)) {
      auto& code = systemError->code();
      writer.objectEntry("type");
      writer.stringValue("system_error");
      writer.objectEntry("message");
      // what() usually includes the category's message, so it needs the same conversion as
      // "error-message" below.
      writeErrorText(writer, code.category(), systemError->what());
      writer.objectEntry("error-code");
      writer.intValue(code.value());
      writer.objectEntry("error-category");
      writer.stringValue(code.category().name());
      writer.objectEntry("error-message");
      writeErrorText(writer, code.category(), code.category().message(code.value()));
   } else if (auto* sehError = dynamic_cast<const seh_error*>(&exception)) {
      writeSehError(*this, *sehError);
   } else {
      writer.objectEntry("type");
      // Gives allocation failures a fixed name, derived ones such as std::bad_array_new_length
      // included; other types are named by their dynamic type.
      if (dynamic_cast<const std::bad_alloc*>(&exception))
         writer.stringValue("bad_alloc");
      else
         writer.stringValue(typeName(typeid(exception)));
      writer.objectEntry("message");
      writer.stringValue(exception.what());
   }
   endObject(*this);
   return *this;
}

// Writes only the state and the message; the exception's hint does not appear in the entry.
Log& Log::operator<<(const RuntimeException& exception) {
   if (!active) return *this;
   auto& writer = this->writer();
   writer.objectEntry("exception");
   beginObject(*this);
   writer.objectEntry("code");
   writeSqlstate(exception.state);
   writer.objectEntry("message");
   writer.stringValue(exception.message.original());
   endObject(*this);
   return *this;
}

}
