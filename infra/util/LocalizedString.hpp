// Translatable messages: a template with {0}-style placeholders, its arguments and its module path.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace norda {

// Formats one argument of a message under its format directive.
class ValueFormatBase {
   public:
   virtual ~ValueFormatBase() = default;
   // Appends the value to out; spec is not NUL-terminated (length 0 when the
   // placeholder has none).
   virtual void format(std::string& out, const char* spec, unsigned specLength) = 0;
};

void formatSignedInteger(std::string& out, const char* spec, unsigned specLength, int64_t value);
void formatUnsignedInteger(std::string& out, const char* spec, unsigned specLength, uint64_t value);
void formatDouble(std::string& out, const char* spec, unsigned specLength, double value);
void formatCString(std::string& out, const char* spec, unsigned specLength, const char* value);
void formatStringView(std::string& out, const char* spec, unsigned specLength, std::string_view value);
void formatChar(std::string& out, const char* spec, unsigned specLength, char value);

namespace detail {
// Appends what writer puts into a text stream, for types with an output operator of their own.
void formatStreamed(std::string& out, const void* value, void (*writer)(std::ostream&, const void*));
}

// Formats a value by pointer; the argument must outlive the formatting call.
template <typename T>
class ValueFormat final : public ValueFormatBase {
   public:
   ValueFormat(uint8_t pass, const T& value) : pass(pass), value(&value) {}

   void format(std::string& out, const char* spec, unsigned specLength) override {
      using V = std::remove_cv_t<T>;
      if constexpr (std::is_same_v<V, std::string> || std::is_same_v<V, std::string_view>) {
         formatStringView(out, spec, specLength, *value);
      } else if constexpr (std::is_array_v<V> || std::is_same_v<V, const char*> || std::is_same_v<V, char*>) {
         formatCString(out, spec, specLength, *value);
      } else if constexpr (std::is_same_v<V, char>) {
         formatChar(out, spec, specLength, *value);
      } else if constexpr (std::is_integral_v<V> && std::is_unsigned_v<V>) {
         formatUnsignedInteger(out, spec, specLength, *value);
      } else if constexpr (std::is_integral_v<V>) {
         formatSignedInteger(out, spec, specLength, *value);
      } else if constexpr (std::is_floating_point_v<V>) {
         formatDouble(out, spec, specLength, static_cast<double>(*value));
      } else if constexpr (std::is_enum_v<V>) {
         using U = std::underlying_type_t<V>;
         if constexpr (std::is_unsigned_v<U>)
            formatUnsignedInteger(out, spec, specLength, static_cast<uint64_t>(*value));
         else
            formatSignedInteger(out, spec, specLength, static_cast<int64_t>(*value));
      } else {
         detail::formatStreamed(out, value, [](std::ostream& os, const void* v) { os << *static_cast<const T*>(v); });
      }
   }

   // 1 while the localized text is formatted, 0 for the source text.
   uint8_t pass;
   const T* value;
};

// A message in two texts: the source-language (English) text for the log and
// the localized text for the client. Messages without arguments keep only the
// two static pointers and are translated when first shown.
class [[gnu::visibility("default")]] LocalizedString {
   public:
   // The empty message.
   LocalizedString() noexcept = default;
   // The template form; nothing is formatted or translated yet. Both texts must
   // have static lifetime.
   LocalizedString(const char* modulePath, const char* messageTemplate) noexcept
      : modulePath(modulePath), messageTemplate(messageTemplate), isEmpty(false) {}
   // Formats the template with the arguments in the current language and in English.
   template <typename... Args>
      requires(sizeof...(Args) > 0)
   LocalizedString(const char* modulePath, const char* messageTemplate, const Args&... args) : isEmpty(false) {
      formatArguments(modulePath, messageTemplate, ValueFormat<Args>(1, args)...);
   }
   // The formatted form holding two finished texts.
   LocalizedString(std::string&& sourceText, std::string&& localizedText);

   // A text that cannot be translated, such as a foreign exception's message.
   static LocalizedString fromText(std::string&& text);

   // The source-language text.
   const char* original() const noexcept;
   // The localized text; a template-form message is translated on first use.
   const char* localized() const;
   bool empty() const noexcept { return isEmpty; }

   // Clears out and formats [messageTemplate, templateEnd) (up to the NUL when
   // templateEnd is null) with the given argument formatters.
   static void formatTemplate(std::string& out, const char* messageTemplate, const char* templateEnd,
                              ValueFormatBase* const* arguments, unsigned count);

   private:
   template <typename... Formats>
   void formatArguments(const char* modulePath, const char* messageTemplate, Formats&&... formats) {
      ValueFormatBase* arguments[] = {&formats...};
      uint8_t* passes[] = {&formats.pass...};
      formatBoth(modulePath, messageTemplate, arguments, passes, sizeof...(Formats));
   }
   // Formats the translated template with every pass set to 1, then the template with every pass set to 0.
   void formatBoth(const char* modulePath, const char* messageTemplate, ValueFormatBase* const* arguments,
                   uint8_t* const* passes, unsigned count);

   std::optional<std::string> formattedSource;
   std::optional<std::string> formattedLocalized;
   const char* modulePath = nullptr;
   const char* messageTemplate = nullptr;
   mutable const char* cachedTranslation = nullptr;
   bool isEmpty = true;
};

// A nested message contributes its localized text to the localized pass and
// its source text to the source pass.
template <>
class ValueFormat<LocalizedString> final : public ValueFormatBase {
   public:
   ValueFormat(uint8_t pass, const LocalizedString& value) : pass(pass), value(value) {}

   void format(std::string& out, const char*, unsigned) override {
      out += pass ? value.localized() : value.original();
   }

   uint8_t pass;
   LocalizedString value;
};

}
