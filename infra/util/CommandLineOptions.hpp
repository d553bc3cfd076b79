// Command-line option library: options declared as members of an option set, the argument parser and the usage text.
#pragma once

#include "infra/util/SecretText.hpp"
#include "infra/util/Setting.hpp"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norda::logging {
class Log;
}

namespace norda::cl {

// Whether an option takes a value. For a positional option RequiredValue means
// the argument must be present, OptionalValue that it may be missing.
enum class OptionValueKind { NoValue = 0, RequiredValue = 1, OptionalValue = 2 };

class CommandLineOptions;

// The attributes every named option is declared with. An option without short
// and long name is hidden.
struct OptionSpec {
   // 0 for none.
   char shortName = 0;
   const char* longName = nullptr;
   // Replaces the generated synopsis when set.
   const char* label = nullptr;
   const char* description = "";
   bool hidden = false;
   // The value is never written to a log.
   bool secret = false;
};

// Root of all options. Constructing an option appends it to its owner's list;
// the owner never deletes it: options are data members of the option set.
class OptionBase {
   public:
   OptionBase(const OptionBase&) = delete;
   OptionBase& operator=(const OptionBase&) = delete;

   virtual OptionValueKind valueKind() const = 0;
   virtual bool isHidden() const;
   virtual bool isSectionHeading() const;
   virtual bool isPositional() const;
   virtual bool isSecret() const;
   // The text of the usage line or of the left column of the help table.
   virtual std::string getSynopsis() const = 0;
   virtual std::string getDescription() const = 0;
   virtual bool wasSpecified() const;
   // The log key of the option.
   virtual const std::string& getName() const = 0;
   // Assigns the value text (null for none); messages go to errors. Returns
   // whether the value was accepted; an accepted value records the ordinal.
   virtual bool assign(std::ostream& errors, const std::string* value, int32_t ordinal) = 0;
   // Writes the entry getName() with the option's state into the record.
   virtual logging::Log& logOption(logging::Log& log) const = 0;

   protected:
   explicit OptionBase(CommandLineOptions& owner);
   ~OptionBase() = default;

   private:
   friend class CommandLineOptions;
   OptionBase* next = nullptr;
};

// An argument taken by its position; it can also be assigned as --name=value
// when it has a name.
class PositionalOptionBase : public OptionBase {
   public:
   bool isPositional() const override;
   std::string getSynopsis() const override;
   std::string getDescription() const override;
   const std::string& getName() const override;

   protected:
   PositionalOptionBase(CommandLineOptions& owner, std::string label, std::string name);
   ~PositionalOptionBase() = default;

   private:
   std::string label;
   std::string name;
};

// An option given by -x or --name.
class NamedOptionBase : public OptionBase {
   public:
   bool isHidden() const override;
   bool isSecret() const override;
   std::string getSynopsis() const override;
   std::string getDescription() const override;
   const std::string& getName() const override;

   protected:
   // kind is the option's own valueKind(), which cannot be asked for while the
   // base is being constructed.
   NamedOptionBase(CommandLineOptions& owner, const OptionSpec& spec, OptionValueKind kind);
   ~NamedOptionBase() = default;

   private:
   std::string synopsis;
   std::string name;
   std::string description;
   bool hidden;
   bool secret;
};

// An option holding a std::string, a SecretText (a secret's value, kept out of dumps), an unsigned
// int or a bool. Declaring an
// implicit value makes the value optional; a bool option takes no value and its
// implicit value is true unless declared otherwise.
template <typename T>
class Option final : public NamedOptionBase {
   public:
   Option(CommandLineOptions& owner, const OptionSpec& spec, T initialValue = T(),
          std::optional<T> implicitValue = std::nullopt);

   const T& get() const { return value; }
   // Ordinal of the last accepted assignment; 0 when never assigned, -1 from a configuration file.
   int32_t getOrdinal() const { return ordinal; }

   OptionValueKind valueKind() const override;
   bool wasSpecified() const override;
   bool assign(std::ostream& errors, const std::string* value, int32_t ordinal) override;
   logging::Log& logOption(logging::Log& log) const override;

   private:
   static OptionValueKind kindFor(bool hasImplicit);

   T value;
   T implicitValue;
   bool hasImplicit;
   int32_t ordinal = 0;
};

extern template class Option<std::string>;
extern template class Option<SecretText>;
extern template class Option<unsigned int>;
extern template class Option<bool>;

// A flag that calls a function whenever it is given.
class OptionTrigger final : public NamedOptionBase {
   public:
   OptionTrigger(CommandLineOptions& owner, const OptionSpec& spec, std::function<void()> function);

   OptionValueKind valueKind() const override;
   bool wasSpecified() const override;
   // Calls the function; any value text is ignored.
   bool assign(std::ostream& errors, const std::string* value, int32_t ordinal) override;
   logging::Log& logOption(logging::Log& log) const override;

   private:
   std::function<void()> function;
   bool triggered = false;
};

// An option whose value goes to a callback, which accepts or rejects it.
class CallbackOption final : public NamedOptionBase {
   public:
   using Callback = std::function<bool(CommandLineOptions& owner, std::ostream& errors, const std::string* value)>;

   CallbackOption(CommandLineOptions& owner, const OptionSpec& spec, Callback callback);

   const std::string& getLastValue() const { return lastValue; }
   int32_t getOrdinal() const { return ordinal; }

   OptionValueKind valueKind() const override;
   bool wasSpecified() const override;
   bool assign(std::ostream& errors, const std::string* value, int32_t ordinal) override;
   logging::Log& logOption(logging::Log& log) const override;

   private:
   CommandLineOptions& owner;
   std::string lastValue;
   Callback callback;
   int32_t ordinal = 0;
};

template <typename T>
class Argument;

// A positional argument; with a default value it is optional and starts with
// that value, otherwise it is required and starts empty.
template <>
class Argument<std::string> final : public PositionalOptionBase {
   public:
   Argument(CommandLineOptions& owner, std::string label, std::string name = {},
            std::optional<std::string> defaultValue = std::nullopt);

   const std::string& get() const { return value; }
   int32_t getOrdinal() const { return ordinal; }

   OptionValueKind valueKind() const override;
   bool wasSpecified() const override;
   bool assign(std::ostream& errors, const std::string* value, int32_t ordinal) override;
   logging::Log& logOption(logging::Log& log) const override;

   private:
   std::string value;
   bool optional;
   int32_t ordinal = 0;
};

// An option set: a program derives from it and declares its options as data
// members, in the order the log lists them.
class CommandLineOptions {
   public:
   // Pairs of setting name (as typed) and value, in the order they were met.
   using SettingAssignments = std::vector<std::pair<std::string, SettingValue>>;

   // header (may be null) is shown above the usage line; allowSettingArguments
   // enables --<setting>=<value> arguments.
   CommandLineOptions(const char* header, bool allowSettingArguments);
   CommandLineOptions(const CommandLineOptions&) = delete;
   CommandLineOptions& operator=(const CommandLineOptions&) = delete;

   // Walks the arguments once (argv[0] is the program name) and assigns the
   // options. On success returns the collected setting assignments; after an
   // error, which has been printed to standard error, returns none.
   std::optional<SettingAssignments> parse(int argc, const char* const* argv);
   // The same over UTF-16 arguments, converted to UTF-8 first; a text that is not valid
   // UTF-16 throws std::system_error "UTF-16 decoding".
   std::optional<SettingAssignments> parse(int argc, const char16_t* const* argv);

   // Calls function for every option in declaration order.
   void forEachOption(const std::function<void(const OptionBase&)>& function) const;

   const std::string& getProgramName() const { return programName; }
   // All arguments joined by single spaces, for the start-up log; secret values show as "****".
   const std::string& getCommandLine() const { return commandLine; }
   // Whether a value given under that name is a secret: the name (in any case, "-" or "_") of an
   // option declared secret or of a secret setting.
   bool isSecretName(std::string_view name) const;
   // Overwrites the secret values among the arguments with '*' in place, so that the argument
   // memory of the process (its /proc cmdline, a dump) no longer holds them.
   void scrubSecretValues(int argc, char** argv) const;

   // Each prints one message line to the stream.
   virtual void reportUnexpectedArgument(std::ostream& stream, const char* const* argv, int index);
   virtual void reportTooFewArguments(std::ostream& stream, const OptionBase& missing);
   virtual void reportUnknownOption(std::ostream& stream, std::string_view name, const char* const* argv, int index);
   virtual void reportUnknownShortOption(std::ostream& stream, char option, const char* const* argv, int index);
   virtual void reportMissingValue(std::ostream& stream, std::string_view name, const char* const* argv, int index);
   virtual ~CommandLineOptions();
   // Prints the usage text.
   virtual void showHelp(std::ostream& stream) const;

   protected:
   // The option of that long name (or positional name), or null.
   OptionBase* findLongOption(std::string_view name) const;
   bool allowsSettingArguments() const { return allowSettingArguments; }
   // Appends to the assignments the running parse collects.
   void addSettingAssignment(std::string name, SettingValue value);

   private:
   friend class OptionBase;
   friend class NamedOptionBase;
   friend class PositionalOptionBase;

   void append(OptionBase& option);
   // Enters a named option into the maps and returns its synopsis.
   std::string registerOption(OptionBase& option, const OptionSpec& spec, OptionValueKind kind);
   void registerPositional(PositionalOptionBase& option, const std::string& name);

   bool parseLongOption(int argc, const char* const* argv, int& index, std::string_view argument, size_t nameStart);
   bool parseShortCluster(int argc, const char* const* argv, int& index, std::string_view argument);
   bool assignNext(OptionBase& option, const std::string* value);
   // Pairs of argument index and offset of a secret value in that argument, before "--".
   std::vector<std::pair<int, size_t>> findSecretValues(int argc, const char* const* argv) const;

   OptionBase* first = nullptr;
   OptionBase* last = nullptr;
   std::string header;
   std::string programName;
   std::string commandLine;
   std::vector<OptionBase*> positionals;
   std::map<std::string, OptionBase*, std::less<>> longOptions;
   std::map<char, OptionBase*> shortOptions;
   bool allowSettingArguments;
   SettingAssignments assignments;
   // Ordinal of the next assignment of the running parse.
   int32_t nextOrdinal = 1;
};

}
