// Turning the text of a setting value into a typed value, and typed values back into text and JSON.
#pragma once

#include "infra/util/EnumMapper.hpp"

#include <any>
#include <chrono>
#include <concepts>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace boost::filesystem {
class path;
}

namespace norda {

class LocalizedString;

// The outcome of an interpretation without its value: success exactly when message is null.
class SettingInterpretationResultBase {
   public:
   // Success.
   SettingInterpretationResultBase() noexcept;
   // Failure with the message. critical makes the failure an error however lenient the
   // registry is.
   SettingInterpretationResultBase(LocalizedString&& message, bool critical);
   // Failure when message is set, success otherwise.
   SettingInterpretationResultBase(std::unique_ptr<LocalizedString>&& message, bool critical) noexcept;
   SettingInterpretationResultBase(SettingInterpretationResultBase&& other) noexcept;
   SettingInterpretationResultBase& operator=(SettingInterpretationResultBase&& other) noexcept;
   virtual ~SettingInterpretationResultBase();

   bool isSuccess() const noexcept { return !message; }

   std::unique_ptr<LocalizedString> message;
   bool critical = false;
   // The message quotes nothing of the value, so it may be shown for a secret setting too.
   bool messageShowsNoValue = false;
};

// A typed value, or a message; the value is default-constructed on failure.
template <class T>
class SettingInterpretationResult : public SettingInterpretationResultBase {
   public:
   SettingInterpretationResult(T value) : value(std::move(value)) {}
   SettingInterpretationResult(LocalizedString&& message, bool critical)
      : SettingInterpretationResultBase(std::move(message), critical), value() {}
   SettingInterpretationResult(std::unique_ptr<LocalizedString>&& message, bool critical) noexcept
      : SettingInterpretationResultBase(std::move(message), critical), value() {}
   // The failure of a check made before the interpretation.
   explicit SettingInterpretationResult(SettingInterpretationResultBase&& failure) noexcept
      : SettingInterpretationResultBase(std::move(failure)), value() {}

   T value;
};

// A result of any type with its value in a std::any, for code that handles every setting alike.
class AnySettingInterpretationResult : public SettingInterpretationResult<std::any> {
   public:
   template <class T>
   AnySettingInterpretationResult(SettingInterpretationResult<T>&& result)
      : SettingInterpretationResult<std::any>(std::move(result.message), result.critical) {
      messageShowsNoValue = result.messageShowsNoValue;
      if (!message) value = std::move(result.value);
   }
};

// The general interpreter, specialised below for the basic value types. Interpreters hold no
// state of their own and may be used from any thread at once.
template <class T>
class SettingInterpreter {
   public:
   virtual ~SettingInterpreter() = default;
   // text is NUL-terminated UTF-8; it is not kept.
   virtual SettingInterpretationResult<T> interpret(const char* text) const = 0;
   // The display text.
   virtual std::string toString(const T& value) const = 0;
   // One complete JSON value.
   virtual std::string toJSON(const T& value) const = 0;
};

// Display and JSON text through the value's own output forms; derived classes interpret.
template <class T>
class PrintableSettingInterpreter {
   public:
   virtual ~PrintableSettingInterpreter() = default;
   virtual std::string toString(const T& value) const;
   virtual std::string toJSON(const T& value) const;
   virtual SettingInterpretationResult<T> interpret(const char* text) const = 0;
};

// Decimal digits, for int also with a sign or in parentheses (negative); leading zeros are free,
// at most 19 significant digits.
template <class T>
class IntegerSettingInterpreter : public PrintableSettingInterpreter<T> {
   public:
   SettingInterpretationResult<T> interpret(const char* text) const override;
};

template <>
class SettingInterpreter<bool> : public PrintableSettingInterpreter<bool> {
   public:
   SettingInterpretationResult<bool> interpret(const char* text) const override;
};

template <>
class SettingInterpreter<double> : public PrintableSettingInterpreter<double> {
   public:
   SettingInterpretationResult<double> interpret(const char* text) const override;
};

template <>
class SettingInterpreter<std::string> : public PrintableSettingInterpreter<std::string> {
   public:
   SettingInterpretationResult<std::string> interpret(const char* text) const override;
};

template <>
class SettingInterpreter<int> : public IntegerSettingInterpreter<int> {};
template <>
class SettingInterpreter<unsigned short> : public IntegerSettingInterpreter<unsigned short> {};
template <>
class SettingInterpreter<unsigned> : public IntegerSettingInterpreter<unsigned> {};
template <>
class SettingInterpreter<unsigned long long> : public IntegerSettingInterpreter<unsigned long long> {};
template <>
class SettingInterpreter<unsigned char> : public IntegerSettingInterpreter<unsigned char> {};

// Paths are UTF-8 text; the display text is the path in quotes with '"' and '&' escaped by '&'.
template <>
class SettingInterpreter<boost::filesystem::path> {
   public:
   virtual ~SettingInterpreter() = default;
   virtual SettingInterpretationResult<boost::filesystem::path> interpret(const char* text) const;
   virtual std::string toString(const boost::filesystem::path& value) const;
   virtual std::string toJSON(const boost::filesystem::path& value) const;
};

// A count with an optional unit "ms", "s", "min", "h" or "d"; no unit means seconds.
template <class D>
class DurationSettingInterpreter {
   public:
   virtual ~DurationSettingInterpreter() = default;
   virtual SettingInterpretationResult<D> interpret(const char* text) const;
   // "0s", or the count in "ms", "s" or "min", whichever is the largest unit that is exact.
   virtual std::string toString(const D& value) const;
   virtual std::string toJSON(const D& value) const;
};

template <>
class SettingInterpreter<std::chrono::milliseconds> : public DurationSettingInterpreter<std::chrono::milliseconds> {};
template <>
class SettingInterpreter<std::chrono::seconds> : public DurationSettingInterpreter<std::chrono::seconds> {};

// Byte counts with an optional unit letter k, m, g or t (powers of 1024, either case).
class SizeSettingInterpreter : public SettingInterpreter<unsigned long long> {
   public:
   SettingInterpretationResult<unsigned long long> interpret(const char* text) const override;
   std::string toString(const unsigned long long& value) const override;
};

// A percentage "0%" to "100%", held as the fraction 0 to 1.
class PercentageSettingInterpreter : public SettingInterpreter<double> {
   public:
   SettingInterpretationResult<double> interpret(const char* text) const override;
   std::string toString(const double& value) const override;
};

namespace detail {
// The parts of the enumeration interpreter that need no knowledge of the enumeration type.
SettingInterpretationResult<int32_t> interpretEnumName(const EnumMapper& mapper, const char* text);
std::string enumName(const EnumMapper& mapper, int32_t value);
std::string enumNameJSON(const EnumMapper& mapper, int32_t value);
}

// Exactly one of the names of the enumeration's table, compared case-sensitively.
template <class E>
class EnumMapperSettingInterpreter : public SettingInterpreter<E> {
   public:
   // mapper must outlive the interpreter; it is the enumeration's static table.
   explicit EnumMapperSettingInterpreter(const EnumMapper& mapper) : mapper(mapper) {}
   // The table that enumMapperOf(E), found by argument-dependent lookup, returns; the JSON
   // mapping of E uses the same.
   EnumMapperSettingInterpreter()
      requires requires(E e) {
         { enumMapperOf(e) } -> std::same_as<const EnumMapper&>;
      }
      : mapper(enumMapperOf(E{})) {}

   SettingInterpretationResult<E> interpret(const char* text) const override {
      auto result = detail::interpretEnumName(mapper, text);
      if (result.message) return {std::move(result.message), result.critical};
      return static_cast<E>(result.value);
   }
   std::string toString(const E& value) const override { return detail::enumName(mapper, static_cast<int32_t>(value)); }
   std::string toJSON(const E& value) const override { return detail::enumNameJSON(mapper, static_cast<int32_t>(value)); }

   private:
   const EnumMapper& mapper;
};

}
