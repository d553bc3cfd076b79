// Parsing and rendering of the log configuration text, and the settings of the logging unit.
#include "infra/util/LogConfig.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/LocalizedString.hpp"
#include "infra/util/Setting.hpp"

#include <boost/filesystem/path.hpp>

#include <cctype>
#include <climits>
#include <cstring>

namespace norda::logging {

namespace {

// Turns the comma-separated log configuration text into a list of listeners and back, and defines
// the settings that the logging code reads. parseLogConfig pulls fields one by one through
// FieldReader, looks words up in these tables and hands level sets to parseLevelFilter; a
// malformed field ends in a LogException that quotes the whole text. The position of a word in its
// table is the number of its enum value, so tables and enums must keep the same order.
// LogConfigSettingInterpreter ties both directions to log_config, and LogConfigSettingListener
// passes changed values to a callback.
constexpr const char* levelWords[levelCount] = {"trace", "info", "warning", "error", "fatal"};
constexpr char levelLetters[levelCount] = {'T', 'I', 'W', 'E', 'F'};
constexpr const char* targetWords[] = {"file", "syslog", "cout", "cerr"};
constexpr const char* formatWords[] = {"string", "json"};

std::string_view trimBlanks(std::string_view text) {
   auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
   while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
   while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
   return text;
}

// The text in single quotes, every single quote in it preceded by a backslash.
std::string quoted(std::string_view text) {
   std::string result = "'";
   for (char c : text) {
      if (c == '\'') result += '\\';
      result += c;
   }
   result += '\'';
   return result;
}

// Reads a rotation interval the way std::stoi would, refusing negative values.
bool parseRotationInterval(std::string_view field, int64_t& interval) {
   size_t i = 0;
   while (i < field.size() && std::isspace(static_cast<unsigned char>(field[i]))) ++i;
   bool negative = false;
   if (i < field.size() && (field[i] == '+' || field[i] == '-')) negative = field[i++] == '-';
   if (i == field.size() || !std::isdigit(static_cast<unsigned char>(field[i]))) return false;
   int64_t value = 0;
   // Reading stops at the first character that is no digit and the rest is ignored, so "60s" gives
   // 60.
   for (; i < field.size() && std::isdigit(static_cast<unsigned char>(field[i])); ++i) {
      value = value * 10 + (field[i] - '0');
      // Leaving here keeps a long run of digits from overflowing value. 2147483648 itself gets
      // past this check and is refused by the range check below, while "-0" passes that one as 0.
      if (value > static_cast<int64_t>(INT_MAX) + 1) return false;
   }
   if (negative) value = -value;
   if (value < 0 || value > INT_MAX) return false;
   interval = value;
   return true;
}

// The comma-separated fields of a configuration text, read one after the other.
class FieldReader {
   public:
   explicit FieldReader(std::string_view text) : rest(text) {}

   // next() must be called only while this is false: after the last field the rest is kept, and
   // another call would return that field again.
   bool atEnd() const { return done; }
   std::string_view next() {
      auto comma = rest.find(',');
      std::string_view field = rest.substr(0, comma);
      // The flag is needed because an empty rest is still a field: "cout," gives "cout" and then
      // an empty field, which the parser can report.
      if (comma == std::string_view::npos)
         done = true;
      else
         rest.remove_prefix(comma + 1);
      return trimBlanks(field);
   }

   private:
   std::string_view rest;
   bool done = false;
};

}

const char* levelName(Level level) { return levelWords[static_cast<unsigned>(level)]; }

char levelLetter(Level level) { return levelLetters[static_cast<unsigned>(level)]; }

bool filterAccepts(LevelFilter filter, Level level) {
   auto n = static_cast<unsigned>(level);
   // Checked before the shift, since shifting a 32-bit value by 32 or more is undefined.
   if (n >= levelCount) throw std::out_of_range("log level out of range");
   return (filter.bits >> n) & 1u;
}

// Bits above the five levels are ignored. Bits 2 and 4 set (value 20) give "warning|fatal".
std::string levelFilterToString(LevelFilter filter) {
   if ((filter.bits & LevelFilter::allLevels) == LevelFilter::allLevels) return "all";
   std::string result;
   for (unsigned n = 0; n < levelCount; ++n) {
      if (!((filter.bits >> n) & 1u)) continue;
      if (!result.empty()) result += '|';
      result += levelWords[n];
   }
   return result.empty() ? "none" : result;
}

// "all" and "none" count only as the whole text: in "all|info" the piece "all" is looked up as a
// level word and thrown. A repeated word just sets the same bit again.
LevelFilter parseLevelFilter(std::string_view text) {
   text = trimBlanks(text);
   if (text.empty() || text == "none") return {};
   if (text == "all") return {LevelFilter::allLevels};
   LevelFilter filter;
   while (true) {
      auto bar = text.find('|');
      auto piece = trimBlanks(text.substr(0, bar));
      unsigned n = 0;
      while (n < levelCount && piece != levelWords[n]) ++n;
      if (n == levelCount) throw LogException(std::string(piece));
      filter.bits |= 1u << n;
      if (bar == std::string_view::npos) break;
      text.remove_prefix(bar + 1);
   }
   return filter;
}

// The streams cout and cerr exist once per process, so names are not compared for them; format,
// filter and interval do not count for any target.
bool ListenerConfig::sameListener(const ListenerConfig& other) const {
   if (target != other.target) return false;
   return target == Target::cout || target == Target::cerr || name == other.name;
}

// A syslog name is left out because the text has no field for it; parsing the text takes it from
// logServiceName again.
std::string ListenerConfig::toString() const {
   std::string result = targetWords[static_cast<unsigned>(target)];
   result += ',';
   result += formatWords[static_cast<unsigned>(format)];
   result += ',';
   result += levelFilterToString(filter);
   if (target == Target::file) {
      result += ',';
      result += name;
      result += ',';
      result += std::to_string(rotationInterval);
   }
   return result;
}

std::string LogConfig::toString() const {
   std::string result;
   for (auto& listener : listeners) {
      if (!result.empty()) result += ',';
      result += listener.toString();
   }
   return result;
}

void throwMalformedLogConfig(std::string_view text, std::string_view detail) {
   std::string message = "Malformed log configuration string " + quoted(text) + "\n";
   message += detail;
   message += "\nExpected format is '<target>,<format>,<filter>[,<filename>,<rotation interval>]'";
   throw LogException(message);
}

// Each group has three fields, or five when the target is file, and nothing but the target tells
// where the next group starts. Blank text gives a configuration with no listeners.
LogConfig parseLogConfig(const char* text) {
   std::string_view whole = text;
   LogConfig config;
   auto trimmed = trimBlanks(whole);
   if (trimmed.empty()) return config;
   auto fail = [&](std::string_view detail) { throwMalformedLogConfig(whole, detail); };

   FieldReader fields(trimmed);
   // A trailing comma starts another group, so "cout,json,all," fails with an empty target.
   while (!fields.atEnd()) {
      ListenerConfig listener;

      auto target = fields.next();
      if (target.empty()) fail("Empty <target>");
      unsigned t = 0;
      while (t < std::size(targetWords) && target != targetWords[t]) ++t;
      if (t == std::size(targetWords))
         fail("Invalid <target> " + quoted(target) + "; expected {'file'|'syslog'|'cout'|'cerr'}");
      listener.target = static_cast<ListenerConfig::Target>(t);

      if (fields.atEnd()) fail("Missing <format>");
      auto format = fields.next();
      if (format.empty()) fail("Empty <format>");
      unsigned f = 0;
      while (f < std::size(formatWords) && format != formatWords[f]) ++f;
      if (f == std::size(formatWords)) fail("Invalid <format> " + quoted(format) + "'; expected {'string'|'json'}");
      listener.format = static_cast<ListenerConfig::Format>(f);
      bool console = listener.target == ListenerConfig::Target::cout || listener.target == ListenerConfig::Target::cerr;
      if (listener.format == ListenerConfig::Format::string && !console)
         fail("'string' format only supports 'cout' and 'cerr' as target");

      if (fields.atEnd()) fail("Missing <filter>");
      // An empty filter field is accepted and gives a filter that takes no level, unlike the other
      // fields, where empty is an error.
      auto filter = fields.next();
      try {
         listener.filter = parseLevelFilter(filter);
      } catch (const LogException& e) {
         fail("Invalid <filter> " + quoted(e.what()));
      }

      if (listener.target == ListenerConfig::Target::syslog) listener.name = logServiceName.get();

      if (listener.target == ListenerConfig::Target::file) {
         if (fields.atEnd()) fail("Missing <filename>");
         auto name = fields.next();
         if (name.empty()) fail("Empty <filename>");
         listener.name = name;
         if (fields.atEnd()) fail("Missing <rotation interval>");
         auto interval = fields.next();
         if (interval.empty()) fail("Empty <rotation interval>");
         if (!parseRotationInterval(interval, listener.rotationInterval))
            fail("Invalid <rotation interval> " + quoted(interval));
      }
      config.listeners.push_back(std::move(listener));
   }
   return config;
}

}

namespace norda {

using logging::LogConfig;
using logging::LogException;

SettingInterpretationResult<LogConfig> LogConfigSettingInterpreter::interpret(const char* text) const {
   try {
      return logging::parseLogConfig(text);
   } catch (const LogException& e) {
      return {LocalizedString::fromText(e.what()), false};
   }
}

std::string LogConfigSettingInterpreter::toString(const LogConfig& value) const { return value.toString(); }

std::string LogConfigSettingInterpreter::toJSON(const LogConfig& value) const { return JSONWriter::quote(value.toString()); }

}

namespace norda::logging {

LogConfigSettingListener::LogConfigSettingListener(std::function<void(LogConfig&)> callback) : callback(std::move(callback)) {}

// callback is still alive while this body runs; unregistering only in the base class destructor
// would come after its destruction.
LogConfigSettingListener::~LogConfigSettingListener() { unregister(); }

void LogConfigSettingListener::onChange(SettingBase& setting, SettingBase::State, InvocationTime) {
   setting.ensureInitialized();
   // The callback gets a reference to this local copy, so it may change or move from it without
   // touching the setting.
   LogConfig config = static_cast<Setting<LogConfig>&>(setting).get();
   callback(config);
}

// The service and path settings come first: the default of log_config is parsed with them.
Setting<std::string> logServiceName(SettingOptions::Public, "log_service_name", "Log service name", "nordad");
// Left empty, it makes getLogDirectory use the directory of the executable.
Setting<boost::filesystem::path> logFilePath(
   SettingOptions::Public, "log_file_path", "Log files directory (default: installation directory)", {});
// The default is parsed while static objects are built: one JSON file listener with all levels,
// base name nordad and no rotation by time. A literal that did not parse would throw there and end
// the process before main.
Setting<LogConfig> logConfig(SettingOptions::Public | SettingOptions::Mutable, "log_config",
   "Configuration of log listeners and filters", parseLogConfig("file,json,all,nordad,0"),
   std::make_unique<LogConfigSettingInterpreter>());
Setting<bool> logDebug(SettingOptions::Public | SettingOptions::Mutable, "log_debug",
   "Enable synchronous logging to cerr for debugging purposes", false);
// openLogFile reads this at each opening and compares with greater than, so a file exactly at the
// limit is left alone.
Setting<unsigned long long> logFileBackupSizeLimit(SettingOptions::Public, "log_file_backup_size_limit",
   "If the existing log file is greater than this value (if greater than 0), Norda will copy its contents to a _bk file "
   "and truncate it (default: 0/disabled)",
   0, std::make_unique<SizeSettingInterpreter>());
Setting<std::chrono::milliseconds> logDefaultEnqueueTimeout(
   0, "log_default_enqueue_timeout", "The default timeout for enqueueing a log message.", std::chrono::milliseconds(300000));
Setting<unsigned long long> logFileMaxCount(SettingOptions::Public, "log_file_max_count",
   "Specifies how many prior log files remain before the oldest ones are pruned (default: 0/disabled)", 0);
// A nonzero value also puts a time into the log file names, as rotation by time does.
Setting<unsigned long long> logFileSizeLimit(SettingOptions::Public, "log_file_size_limit",
   "Size limit for the log file (default: 0, i.e., no limit)", 0, std::make_unique<SizeSettingInterpreter>());

}
