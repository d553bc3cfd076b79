// Command-line parsing: option declaration, argument walk, value rules and usage text.
#include "infra/util/CommandLineOptions.hpp"

#include "infra/osdep/TextConversion.hpp"
#include "infra/util/GlobalSettings.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Log.hpp"
#include "infra/util/Utf8.hpp"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <limits>

namespace norda::cl {

namespace {

constexpr const char* modulePath = "norda/infra/util/CommandLineOptions";
// What the command line shows for a secret value, whatever its length.
constexpr const char* maskedValue = "****";

constexpr std::string_view settingSynopsis = "--<setting>=<value>";
constexpr const char* settingsHelp =
   "Set the <value> of a <setting>. The <setting> name passed may not contain any underscores. Those have to be "
   "replaced with `-`. E.g., setting the global setting `foo_bar` to 1 can be done by passing `--foo-bar=1`. To get "
   "a list of all settings, use `--settings`.";

// A synopsis this long or longer gets a line of its own in the help table.
constexpr size_t ownLineSynopsis = 26;

void printMessage(std::ostream& stream, const LocalizedString& message) { stream << message.original() << '\n'; }

// A name as lookups compare it: "-" meaning "_", A-Z meaning a-z.
std::string foldName(std::string_view name) {
   std::string folded(name);
   for (char& c : folded) c = c == '-' ? '_' : c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
   return folded;
}

// Wipes a value text of the parse before it goes back to the heap: it may be a secret.
struct WipedOnExit {
   std::string& text;
   ~WipedOnExit() { wipeText(text); }
};

bool isSpace(char c) { return c == ' ' || (c >= 9 && c <= 13); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Digits, optionally grouped in thousands by commas, optionally followed by a
// decimal point and zeros; white space around it is ignored; 32 bits at most.
std::optional<unsigned> parseUnsigned(std::string_view text) {
   while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
   while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
   uint64_t number = 0;
   size_t i = 0;
   auto takeDigit = [&] {
      number = number * 10 + static_cast<unsigned>(text[i++] - '0');
      return number <= std::numeric_limits<unsigned>::max();
   };
   while (i < text.size() && isDigit(text[i]))
      if (!takeDigit()) return std::nullopt;
   if (i == 0) return std::nullopt;
   if (i < text.size() && text[i] == ',') {
      if (i > 3) return std::nullopt;
      while (i < text.size() && text[i] == ',') {
         ++i;
         for (int group = 0; group < 3; ++group)
            if (i >= text.size() || !isDigit(text[i]) || !takeDigit()) return std::nullopt;
      }
   }
   if (i < text.size() && text[i] == '.') {
      ++i;
      while (i < text.size() && text[i] == '0') ++i;
   }
   if (i != text.size()) return std::nullopt;
   return static_cast<unsigned>(number);
}

std::optional<bool> parseBool(std::string_view text) {
   for (std::string_view yes : {"", "1", "t", "y", "on", "yes", "true"})
      if (text == yes) return true;
   for (std::string_view no : {"0", "f", "n", "no", "off", "false"})
      if (text == no) return false;
   return std::nullopt;
}

// Whether a text can be held as a value: a NUL byte would cut it short wherever it is used, and
// every text of the engine is UTF-8. The value itself is not quoted: it may be a secret.
bool isValueText(std::ostream& errors, const std::string& text) {
   bool high = false;
   if (text.find('\0') != std::string::npos) {
      printMessage(errors, LocalizedString(modulePath, "Invalid command line argument: the value contains a NUL character"));
      return false;
   }
   if (!text.empty() && !utf8::isValid(text.data(), text.size(), high)) {
      printMessage(errors, LocalizedString(modulePath, "Invalid command line argument: the value is not valid UTF-8"));
      return false;
   }
   return true;
}

// Converts a value text by the option type's rule; prints the message and gives
// false when the text is rejected.
bool convert(std::ostream& errors, const std::string& text, std::string& value) {
   if (!isValueText(errors, text)) return false;
   value = text;
   return true;
}

bool convert(std::ostream& errors, const std::string& text, SecretText& value) {
   if (!isValueText(errors, text)) return false;
   value = SecretText(text);
   return true;
}

bool convert(std::ostream& errors, const std::string& text, unsigned& value) {
   auto number = parseUnsigned(text);
   if (!number) {
      printMessage(errors, LocalizedString(modulePath, "Invalid command line argument '{0}'", text));
      return false;
   }
   value = *number;
   return true;
}

bool convert(std::ostream& errors, const std::string& text, bool& value) {
   auto flag = parseBool(text);
   if (!flag) {
      printMessage(errors, LocalizedString(modulePath, "Unrecognized boolean value '{0}'", text));
      return false;
   }
   value = *flag;
   return true;
}

void writeValue(JSONWriter& writer, const std::string& value) { writer.stringValue(value); }
void writeValue(JSONWriter& writer, const SecretText&) { writer.stringValue(maskedValue); }
void writeValue(JSONWriter& writer, unsigned value) { writer.uintValue(value); }
void writeValue(JSONWriter& writer, bool value) { writer.boolValue(value); }

// The entry of one option: {"specified": ..., "value": ...}, the value only when
// given and the option is not secret.
template <typename T>
logging::Log& logState(logging::Log& log, const OptionBase& option, const T* value) {
   if (!log.active) return log;
   log.writer().objectEntry(option.getName());
   logging::beginObject(log);
   bool specified = option.wasSpecified();
   log.writer().objectEntry("specified");
   log.writer().boolValue(specified);
   if (value && specified && !option.isSecret()) {
      log.writer().objectEntry("value");
      writeValue(log.writer(), *value);
   }
   logging::endObject(log);
   return log;
}

// Help-table order: leading dashes are skipped, then ASCII order with a prefix
// first; equal rests are decided by the whole synopses.
bool compareSynopses(std::string_view a, std::string_view b) {
   auto rest = [](std::string_view s) { return s.substr(std::min(s.find_first_not_of('-'), s.size())); };
   auto ra = rest(a), rb = rest(b);
   if (ra != rb) return ra < rb;
   return a < b;
}

void printOptionTable(std::ostream& stream, std::vector<std::pair<std::string, std::string>>& rows, size_t width) {
   std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return compareSynopses(a.first, b.first); });
   for (const auto& [synopsis, description] : rows) {
      stream << "  " << synopsis;
      if (synopsis.size() < ownLineSynopsis) {
         if (synopsis.size() < width) stream << std::string(width - synopsis.size(), ' ');
      } else {
         stream << '\n' << std::string(width + 2, ' ');
      }
      stream << "  " << description << '\n';
   }
}

}

// --- OptionBase and its two bases -------------------------------------------

OptionBase::OptionBase(CommandLineOptions& owner) { owner.append(*this); }

bool OptionBase::isHidden() const { return false; }
bool OptionBase::isSectionHeading() const { return false; }
bool OptionBase::isPositional() const { return false; }
bool OptionBase::isSecret() const { return false; }
bool OptionBase::wasSpecified() const { return false; }

PositionalOptionBase::PositionalOptionBase(CommandLineOptions& owner, std::string label, std::string name)
   : OptionBase(owner), label(std::move(label)), name(std::move(name)) {
   owner.registerPositional(*this, this->name);
}

bool PositionalOptionBase::isPositional() const { return true; }
std::string PositionalOptionBase::getSynopsis() const { return label; }
std::string PositionalOptionBase::getDescription() const { return {}; }
const std::string& PositionalOptionBase::getName() const { return name; }

NamedOptionBase::NamedOptionBase(CommandLineOptions& owner, const OptionSpec& spec, OptionValueKind kind)
   : OptionBase(owner),
     name(spec.longName ? std::string(spec.longName) : spec.shortName ? std::string(1, spec.shortName) : std::string()),
     description(spec.description ? spec.description : ""),
     hidden(spec.hidden || (!spec.shortName && !spec.longName)),
     secret(spec.secret) {
   synopsis = owner.registerOption(*this, spec, kind);
}

bool NamedOptionBase::isHidden() const { return hidden; }
bool NamedOptionBase::isSecret() const { return secret; }
std::string NamedOptionBase::getSynopsis() const { return synopsis; }
std::string NamedOptionBase::getDescription() const { return description; }
const std::string& NamedOptionBase::getName() const { return name; }

// --- Option kinds -------------------------------------------------------------

template <typename T>
Option<T>::Option(CommandLineOptions& owner, const OptionSpec& spec, T initialValue, std::optional<T> implicit)
   : NamedOptionBase(owner, spec, kindFor(implicit.has_value())),
     value(std::move(initialValue)),
     implicitValue(implicit ? std::move(*implicit) : T()),
     hasImplicit(implicit.has_value()) {
   if constexpr (std::is_same_v<T, bool>)
      if (!hasImplicit) implicitValue = true;
}

template <typename T>
OptionValueKind Option<T>::kindFor(bool hasImplicit) {
   if constexpr (std::is_same_v<T, bool>)
      return OptionValueKind::NoValue;
   else
      return hasImplicit ? OptionValueKind::OptionalValue : OptionValueKind::RequiredValue;
}

template <typename T>
OptionValueKind Option<T>::valueKind() const {
   return kindFor(hasImplicit);
}

template <typename T>
bool Option<T>::wasSpecified() const {
   return ordinal != 0;
}

template <typename T>
bool Option<T>::assign(std::ostream& errors, const std::string* text, int32_t assignmentOrdinal) {
   if (!text) {
      value = implicitValue;
   } else {
      T converted;
      if (!convert(errors, *text, converted)) return false;
      value = std::move(converted);
   }
   ordinal = assignmentOrdinal;
   return true;
}

template <typename T>
logging::Log& Option<T>::logOption(logging::Log& log) const {
   return logState(log, *this, &value);
}

template class Option<std::string>;
template class Option<SecretText>;
template class Option<unsigned int>;
template class Option<bool>;

OptionTrigger::OptionTrigger(CommandLineOptions& owner, const OptionSpec& spec, std::function<void()> function)
   : NamedOptionBase(owner, spec, OptionValueKind::NoValue), function(std::move(function)) {}

OptionValueKind OptionTrigger::valueKind() const { return OptionValueKind::NoValue; }
bool OptionTrigger::wasSpecified() const { return triggered; }

bool OptionTrigger::assign(std::ostream&, const std::string*, int32_t) {
   function();
   triggered = true;
   return true;
}

logging::Log& OptionTrigger::logOption(logging::Log& log) const { return logState<bool>(log, *this, nullptr); }

CallbackOption::CallbackOption(CommandLineOptions& owner, const OptionSpec& spec, Callback callback)
   : NamedOptionBase(owner, spec, OptionValueKind::RequiredValue), owner(owner), callback(std::move(callback)) {}

OptionValueKind CallbackOption::valueKind() const { return OptionValueKind::RequiredValue; }
bool CallbackOption::wasSpecified() const { return ordinal != 0; }

bool CallbackOption::assign(std::ostream& errors, const std::string* text, int32_t assignmentOrdinal) {
   if (text) lastValue = *text;
   if (!callback(owner, errors, text ? &lastValue : nullptr)) return false;
   ordinal = assignmentOrdinal;
   return true;
}

logging::Log& CallbackOption::logOption(logging::Log& log) const { return logState(log, *this, &lastValue); }

Argument<std::string>::Argument(CommandLineOptions& owner, std::string label, std::string name,
                                std::optional<std::string> defaultValue)
   : PositionalOptionBase(owner, std::move(label), std::move(name)),
     value(defaultValue ? std::move(*defaultValue) : std::string()),
     optional(defaultValue.has_value()) {}

OptionValueKind Argument<std::string>::valueKind() const {
   return optional ? OptionValueKind::OptionalValue : OptionValueKind::RequiredValue;
}

bool Argument<std::string>::wasSpecified() const { return ordinal != 0; }

bool Argument<std::string>::assign(std::ostream&, const std::string* text, int32_t assignmentOrdinal) {
   value = text ? *text : std::string();
   ordinal = assignmentOrdinal;
   return true;
}

logging::Log& Argument<std::string>::logOption(logging::Log& log) const { return logState(log, *this, &value); }

// --- CommandLineOptions -------------------------------------------------------

CommandLineOptions::CommandLineOptions(const char* header, bool allowSettingArguments)
   : header(header ? header : ""), allowSettingArguments(allowSettingArguments) {}

CommandLineOptions::~CommandLineOptions() = default;

void CommandLineOptions::append(OptionBase& option) {
   if (last)
      last->next = &option;
   else
      first = &option;
   last = &option;
}

std::string CommandLineOptions::registerOption(OptionBase& option, const OptionSpec& spec, OptionValueKind kind) {
   if (spec.shortName) shortOptions[spec.shortName] = &option;
   if (spec.longName) longOptions.insert_or_assign(std::string(spec.longName), &option);
   if (spec.label) return spec.label;
   std::string synopsis;
   if (spec.shortName) {
      synopsis += '-';
      synopsis += spec.shortName;
      if (kind == OptionValueKind::RequiredValue) synopsis += " <value>";
      if (kind == OptionValueKind::OptionalValue) synopsis += "[value]";
   }
   if (spec.longName) {
      if (spec.shortName) synopsis += ", ";
      synopsis += "--";
      synopsis += spec.longName;
      if (kind == OptionValueKind::RequiredValue) synopsis += " <value>";
      if (kind == OptionValueKind::OptionalValue) synopsis += "[=<value>]";
   }
   return synopsis;
}

void CommandLineOptions::registerPositional(PositionalOptionBase& option, const std::string& name) {
   positionals.push_back(&option);
   if (!name.empty()) longOptions.insert_or_assign(name, &option);
}

OptionBase* CommandLineOptions::findLongOption(std::string_view name) const {
   auto found = longOptions.find(name);
   return found == longOptions.end() ? nullptr : found->second;
}

bool CommandLineOptions::isSecretName(std::string_view name) const {
   std::string folded = foldName(name);
   for (auto& [longName, option] : longOptions)
      if (option->isSecret() && foldName(longName) == folded) return true;
   return GlobalSettings::isSecretSetting(folded);
}

std::vector<std::pair<int, size_t>> CommandLineOptions::findSecretValues(int argc, const char* const* argv) const {
   std::vector<std::pair<int, size_t>> secrets;
   bool valueNext = false;
   for (int i = 1; i < argc; ++i) {
      std::string_view argument = argv[i];
      if (valueNext) {
         secrets.emplace_back(i, 0);
         valueNext = false;
         continue;
      }
      if (argument == "--") break;
      if (argument.size() < 2 || argument[0] != '-') continue;
      std::string_view name = argument.substr(argument[1] == '-' ? 2 : 1);
      size_t equals = name.find('=');
      if (!isSecretName(name.substr(0, equals))) continue;
      if (equals != std::string_view::npos) {
         secrets.emplace_back(i, static_cast<size_t>(name.data() - argument.data()) + equals + 1);
      } else {
         // A name that no option has in this spelling is refused by the parse; its next argument is
         // taken for the value all the same, as the user meant it.
         const OptionBase* option = findLongOption(name);
         valueNext = !option || option->valueKind() == OptionValueKind::RequiredValue;
      }
   }
   return secrets;
}

void CommandLineOptions::scrubSecretValues(int argc, char** argv) const {
   for (auto [index, offset] : findSecretValues(argc, argv)) {
      char* value = argv[index] + offset;
      std::memset(value, '*', std::strlen(value));
   }
}

void CommandLineOptions::addSettingAssignment(std::string name, SettingValue value) {
   assignments.emplace_back(std::move(name), std::move(value));
}

void CommandLineOptions::forEachOption(const std::function<void(const OptionBase&)>& function) const {
   for (const OptionBase* option = first; option; option = option->next) function(*option);
}

bool CommandLineOptions::assignNext(OptionBase& option, const std::string* value) {
   return option.assign(std::cerr, value, nextOrdinal++);
}

std::optional<CommandLineOptions::SettingAssignments> CommandLineOptions::parse(int argc, const char* const* argv) {
   programName = argc > 0 ? argv[0] : "";
   commandLine = programName;
   auto secrets = findSecretValues(argc, argv);
   for (int i = 1, next = 0; i < argc; ++i) {
      commandLine += ' ';
      std::string_view argument = argv[i];
      if (next < static_cast<int>(secrets.size()) && secrets[static_cast<size_t>(next)].first == i) {
         commandLine += argument.substr(0, secrets[static_cast<size_t>(next++)].second);
         commandLine += maskedValue;
      } else {
         commandLine += argument;
      }
   }
   assignments.clear();
   nextOrdinal = 1;
   size_t positionalIndex = 0;
   bool onlyPositionals = false;

   auto fail = [this]() -> std::optional<SettingAssignments> {
      assignments.clear();
      return std::nullopt;
   };

   for (int i = 1; i < argc; ++i) {
      std::string_view argument = argv[i];
      if (onlyPositionals || !argument.starts_with('-') || argument == "-") {
         if (positionalIndex == positionals.size()) {
            reportUnexpectedArgument(std::cerr, argv, i);
            return fail();
         }
         std::string value(argument);
         if (!assignNext(*positionals[positionalIndex], &value)) return fail();
         ++positionalIndex;
         continue;
      }
      if (argument == "--") {
         onlyPositionals = true;
         continue;
      }
      bool ok;
      if (argument.starts_with("--")) {
         ok = parseLongOption(argc, argv, i, argument, 2);
      } else {
         // A single dash introduces a long option too when the name is one.
         std::string_view name = argument.substr(1, argument.find('=', 1) - 1);
         if (!name.empty() && findLongOption(name))
            ok = parseLongOption(argc, argv, i, argument, 1);
         else
            ok = parseShortCluster(argc, argv, i, argument);
      }
      if (!ok) return fail();
   }

   for (size_t p = positionalIndex; p < positionals.size(); ++p) {
      if (!positionals[p]->wasSpecified() && positionals[p]->valueKind() == OptionValueKind::RequiredValue) {
         reportTooFewArguments(std::cerr, *positionals[p]);
         return fail();
      }
   }
   SettingAssignments result = std::move(assignments);
   assignments.clear();
   return result;
}

std::optional<CommandLineOptions::SettingAssignments> CommandLineOptions::parse(int argc, const char16_t* const* argv) {
   std::vector<std::string> arguments;
   arguments.reserve(static_cast<size_t>(std::max(argc, 0)));
   for (int i = 0; i < argc; ++i) arguments.push_back(osdep::toMultiByte(argv[i], osdep::Encoding::Utf8));
   std::vector<const char*> converted;
   for (const auto& argument : arguments) converted.push_back(argument.c_str());
   return parse(argc, converted.data());
}

bool CommandLineOptions::parseLongOption(int argc, const char* const* argv, int& index, std::string_view argument,
                                         size_t nameStart) {
   size_t equals = argument.find('=', nameStart);
   std::string_view name = argument.substr(nameStart, equals == std::string_view::npos ? equals : equals - nameStart);
   std::optional<std::string> value;
   if (equals != std::string_view::npos) value.emplace(argument.substr(equals + 1));
   std::string none;
   WipedOnExit wipeValue{value ? *value : none};

   if (OptionBase* option = findLongOption(name)) {
      if (value) return assignNext(*option, &*value);
      if (option->valueKind() != OptionValueKind::RequiredValue) return assignNext(*option, nullptr);
      if (index + 1 >= argc) {
         reportMissingValue(std::cerr, name, argv, index);
         return false;
      }
      // The next argument is the value, whatever it looks like.
      std::string next = argv[++index];
      WipedOnExit wipeNext{next};
      return assignNext(*option, &next);
   }
   if (name == "help") {
      showHelp(std::cout);
      std::cout.flush();
      return false;
   }
   if (allowSettingArguments && value) {
      assignments.emplace_back(std::string(name), SettingValue(std::move(*value), SettingProvenance::Cli, {}));
      return true;
   }
   reportUnknownOption(std::cerr, name, argv, index);
   return false;
}

bool CommandLineOptions::parseShortCluster(int argc, const char* const* argv, int& index, std::string_view argument) {
   for (size_t k = 1; k < argument.size(); ++k) {
      char letter = argument[k];
      auto found = shortOptions.find(letter);
      if (found == shortOptions.end()) {
         reportUnknownShortOption(std::cerr, letter, argv, index);
         return false;
      }
      OptionBase& option = *found->second;
      OptionValueKind kind = option.valueKind();
      if (kind == OptionValueKind::RequiredValue && k + 1 == argument.size()) {
         if (index + 1 >= argc) {
            reportMissingValue(std::cerr, std::string_view(&argument[k], 1), argv, index);
            return false;
         }
         std::string next = argv[++index];
         WipedOnExit wipeNext{next};
         return assignNext(option, &next);
      }
      if (kind != OptionValueKind::NoValue) {
         // The rest of the argument is the value, "=" included.
         std::string rest(argument.substr(k + 1));
         WipedOnExit wipeRest{rest};
         return assignNext(option, &rest);
      }
      if (!assignNext(option, nullptr)) return false;
   }
   return true;
}

void CommandLineOptions::reportUnexpectedArgument(std::ostream& stream, const char* const* argv, int index) {
   printMessage(stream, LocalizedString(modulePath, "Unexpected command line argument '{0}'. Try {1} --help", argv[index],
                                        programName));
}

void CommandLineOptions::reportTooFewArguments(std::ostream& stream, const OptionBase&) {
   printMessage(stream, LocalizedString(modulePath, "Too few arguments. Try {0} --help", programName));
}

void CommandLineOptions::reportUnknownOption(std::ostream& stream, std::string_view name, const char* const*, int) {
   printMessage(stream, LocalizedString(modulePath, "Unknown command line option '--{0}'. Try {1} --help", name, programName));
}

void CommandLineOptions::reportUnknownShortOption(std::ostream& stream, char option, const char* const*, int) {
   printMessage(stream, LocalizedString(modulePath, "Unknown command line option '-{0}'. Try {1} --help", option, programName));
}

void CommandLineOptions::reportMissingValue(std::ostream& stream, std::string_view name, const char* const*, int) {
   printMessage(stream,
                LocalizedString(modulePath, "Command line option '--{0}' requires a value. Try {1} --help", name, programName));
}

void CommandLineOptions::showHelp(std::ostream& stream) const {
   std::vector<std::pair<std::string, std::string>> rows;
   std::string positionalSynopses;
   size_t width = 0;
   for (const OptionBase* option = first; option; option = option->next) {
      if (option->isHidden()) continue;
      if (option->isPositional()) {
         positionalSynopses += ' ';
         positionalSynopses += option->getSynopsis();
         continue;
      }
      std::string synopsis = option->getSynopsis();
      if (synopsis.size() < ownLineSynopsis) width = std::max(width, synopsis.size());
      rows.emplace_back(std::move(synopsis), option->getDescription());
   }
   bool namedVisible = !rows.empty();
   if (allowSettingArguments) width = std::max(width, settingSynopsis.size());

   if (!header.empty()) stream << header << "\n\n";
   stream << LocalizedString(modulePath, "Usage: ").original() << programName;
   if (namedVisible) stream << " [options]";
   stream << positionalSynopses << '\n';
   if (!namedVisible) return;
   stream << '\n' << LocalizedString(modulePath, "Options:").original() << '\n';
   if (allowSettingArguments) rows.emplace_back(settingSynopsis, settingsHelp);
   printOptionTable(stream, rows, width);
}

}
