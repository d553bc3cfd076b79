// The log configuration: which listeners exist, where they write, in which format and which levels they take.
#pragma once

#include "infra/util/Log.hpp"
#include "infra/util/Setting.hpp"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace boost::filesystem {
class path;
}

namespace norda::logging {

// The exception of the logging unit: a message and no SQL state.
class LogException : public std::runtime_error {
   public:
   explicit LogException(const std::string& message) : std::runtime_error(message) {}
};

// The word of a level ("trace" ... "fatal") and its letter ('T' ... 'F').
const char* levelName(Level level);
char levelLetter(Level level);

// A set of levels, bit n for level n; only bits 0 to 4 are ever set.
struct LevelFilter {
   static constexpr uint32_t allLevels = (1u << levelCount) - 1;

   uint32_t bits = 0;

   bool operator==(const LevelFilter&) const = default;
};

// Whether the filter takes the level; a level of 5 or more throws std::out_of_range.
bool filterAccepts(LevelFilter filter, Level level);
// "all", "none", or the words of the set levels in level order joined by "|".
std::string levelFilterToString(LevelFilter filter);
// Reads "all", "none", an empty text, or level words joined by "|"; a piece that is no level
// word throws LogException whose text is that piece.
LevelFilter parseLevelFilter(std::string_view text);

// One listener of the configuration.
struct ListenerConfig {
   enum class Target : uint8_t { file = 0, syslog = 1, cout = 2, cerr = 3 };
   enum class Format : uint8_t { string = 0, json = 1 };

   Target target = Target::cout;
   Format format = Format::json;
   LevelFilter filter;
   // The base name of the log files (file) or the service name (syslog); empty otherwise.
   std::string name;
   // Seconds per log file (file only, 0 to 2147483647); 0 for no rotation by time.
   int64_t rotationInterval = 0;

   // Both name the same listener: same target and, for file and syslog, the same name.
   bool sameListener(const ListenerConfig& other) const;
   std::string toString() const;

   bool operator==(const ListenerConfig&) const = default;
};

// The listeners in configuration order; empty: nothing is logged.
struct LogConfig {
   std::vector<ListenerConfig> listeners;

   // The configuration text that reads back to this configuration.
   std::string toString() const;

   bool operator==(const LogConfig&) const = default;
};

// Parses "<target>,<format>,<filter>[,<filename>,<rotation interval>]" groups, one per
// listener; a malformed text throws LogException.
LogConfig parseLogConfig(const char* text);

// Throws the LogException of a malformed configuration text with the detail of what is wrong.
[[noreturn]] void throwMalformedLogConfig(std::string_view text, std::string_view detail);

}

namespace norda {

// Interprets log_config texts; a malformed text gives a failed result with the parser's message.
class LogConfigSettingInterpreter : public SettingInterpreter<logging::LogConfig> {
   public:
   SettingInterpretationResult<logging::LogConfig> interpret(const char* text) const override;
   std::string toString(const logging::LogConfig& value) const override;
   // The text form as a JSON string literal.
   std::string toJSON(const logging::LogConfig& value) const override;
};

}

namespace norda::logging {

// Passes every new value of the log configuration setting to its callback; registered for
// notification after a change.
class LogConfigSettingListener : public SettingBase::SettingListener {
   public:
   explicit LogConfigSettingListener(std::function<void(LogConfig&)> callback);
   ~LogConfigSettingListener() override;

   void onChange(SettingBase& setting, SettingBase::State state, InvocationTime time) override;

   private:
   std::function<void(LogConfig&)> callback;
};

// The settings of the logging unit.
extern Setting<std::string> logServiceName;             // log_service_name
extern Setting<boost::filesystem::path> logFilePath;  // log_file_path
extern Setting<LogConfig> logConfig;                    // log_config
extern Setting<bool> logDebug;                          // log_debug
extern Setting<unsigned long long> logFileBackupSizeLimit; // log_file_backup_size_limit
extern Setting<std::chrono::milliseconds> logDefaultEnqueueTimeout; // log_default_enqueue_timeout
extern Setting<unsigned long long> logFileMaxCount;      // log_file_max_count
extern Setting<unsigned long long> logFileSizeLimit;     // log_file_size_limit

}
