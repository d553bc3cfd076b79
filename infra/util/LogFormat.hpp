// Log line formats: one JSON object per line, or a short human-readable line.
#pragma once

#include <string>
#include <utility>

namespace norda::logging {

struct LogEntry;

// Turns an entry into one line ending with a line feed. Stateless apart from its
// configuration, so one instance serves every listener and thread.
class Formatter {
   public:
   virtual ~Formatter() = default;
   virtual std::string format(const LogEntry& entry) const = 0;
};

// {"ts":...,"pid":...,"tid":...,"sev":...,"req":...,"sess":...[,"ctx":...],"k":...,"v":{...}}
class JSONFormatter final : public Formatter {
   public:
   std::string format(const LogEntry& entry) const override;
};

// "<ts> <letter> <service>[<pid>:<tid>]: [session : <id> ]<key> : <value unescaped>"
class StringFormatter final : public Formatter {
   public:
   explicit StringFormatter(std::string serviceName) : serviceName(std::move(serviceName)) {}
   std::string format(const LogEntry& entry) const override;

   private:
   std::string serviceName;
};

}
