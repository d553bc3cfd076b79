// The JSON and string log line formatters.
#include "infra/util/LogFormat.hpp"

#include "infra/osdep/LocalTime.hpp"
#include "infra/osdep/Utf8Repair.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "infra/util/LogConfig.hpp"
#include "infra/util/LogEntry.hpp"
#include "infra/util/Utf8.hpp"

#include <ctime>

namespace norda::logging {

namespace {

// Renders a log entry as text, either a JSON object or a line for people. Both formatters build
// the line in a local stream and share the helpers for the timestamp and the hexadecimal thread
// id. They differ in the payload: the JSON side embeds context and value unescaped, since these
// already hold JSON text, while the string side undoes the escapes of the value and leaves out
// context and request id. Nothing is kept between calls.
constexpr int64_t ticksPerSecond = 10000000;

void writeTimestamp(LeanStringStreamBase& out, int64_t timestamp) {
   std::time_t seconds = static_cast<std::time_t>(timestamp / ticksPerSecond);
   std::tm local{};
   toLocalTime(seconds, local);
   out.putTime(local, "%Y-%m-%dT%H:%M:%S");
   // Milliseconds within the second: 12345678 ticks are 1 second and 1234 milliseconds in all, so
   // 234 is left.
   int64_t milliseconds = timestamp / 10000 - static_cast<int64_t>(seconds) * 1000;
   out.put('.');
   out.setFill('0');
   out.setWidth(3);
   out << static_cast<long long>(milliseconds);
   out.setFill(' ');
}

// The cast shows a negative value as its two's complement, -1 as sixteen f's. std::dec is restored
// because StringFormatter writes decimal numbers to the same stream afterwards.
void writeHex(LeanStringStreamBase& out, int64_t value) {
   out << std::hex << static_cast<unsigned long long>(value) << std::dec;
}

// The text is inserted without escaping, so it must already be JSON; only its UTF-8 is checked,
// and a repaired copy is made just when that check fails.
void writeRawJSON(JSONDocWriter& writer, const std::string& text) {
   bool high;
   if (utf8::isValid(text.data(), text.size(), high)) {
      writer.jsonValue(text.data(), text.size());
   } else {
      auto repaired = makeValidUtf8(text.data(), text.size());
      writer.jsonValue(repaired.data(), repaired.size());
   }
}

// Identifiers go out as strings, so readers that keep numbers as doubles do not round values above
// 2^53.
void writeIdentifier(JSONDocWriter& writer, int64_t id) {
   if (id == -1) {
      writer.stringValue("-");
   } else {
      writer.stringValue(std::to_string(static_cast<uint64_t>(id)));
   }
}

// Undoes the escapes of a JSON text for people to read; \b and \f become line feeds, and
// escapes that would give control characters (\u00..) stay as they are.
void writeUnescaped(LeanStringStreamBase& out, std::string_view text) {
   for (size_t i = 0; i < text.size(); ++i) {
      char c = text[i];
      if (c != '\\' || i + 1 == text.size()) {
         out.put(c);
         continue;
      }
      // Taking both characters at once keeps an escaped backslash from pairing up with what
      // follows: backslash, backslash, n comes out as a backslash and an n, not as a line feed.
      char escaped = text[++i];
      switch (escaped) {
         case '"': out.put('"'); break;
         case '\\': out.put('\\'); break;
         case 'n':
         case 'b':
         case 'f': out.put('\n'); break;
         case 'r': out.put('\r'); break;
         case 't': out.put('\t'); break;
         default: out.put('\\').put(escaped); break;
      }
   }
}

}

std::string JSONFormatter::format(const LogEntry& entry) const {
   LeanStringStream<256> out;
   {
      JSONDocWriter writer(out, JSONWriter::AllowOverride::Yes, JSONWriter::Style::Compact);
      auto state = writer.beginObject(JSONWriter::Style::Compact);
      writer.objectEntry("ts");
      LeanStringStream<32> timestamp;
      writeTimestamp(timestamp, entry.timestamp);
      writer.stringValue(timestamp.view());
      writer.objectEntry("pid");
      writer.uintValue(entry.processId);
      writer.objectEntry("tid");
      LeanStringStream<32> threadId;
      writeHex(threadId, entry.threadId);
      writer.stringValue(threadId.view());
      writer.objectEntry("sev");
      writer.stringValue(levelName(entry.level));
      writer.objectEntry("req");
      writeIdentifier(writer, entry.requestId);
      writer.objectEntry("sess");
      writeIdentifier(writer, entry.sessionId);
      // An empty context would leave the key without a value.
      if (entry.withContext && !entry.context.empty()) {
         writer.objectEntry("ctx");
         writeRawJSON(writer, entry.context);
      }
      writer.objectEntry("k");
      writer.stringValue(entry.key);
      writer.objectEntry("v");
      writeRawJSON(writer, entry.value);
      writer.endObject(state);
   }
   out.put('\n');
   return out.str();
}

std::string StringFormatter::format(const LogEntry& entry) const {
   LeanStringStream<256> out;
   writeTimestamp(out, entry.timestamp);
   out.put(' ').put(levelLetter(entry.level)).put(' ');
   out << serviceName;
   out.put('[') << static_cast<unsigned long long>(entry.processId);
   out.put(':');
   writeHex(out, entry.threadId);
   out << "]: ";
   if (entry.sessionId != -1) out << "session : " << static_cast<unsigned long long>(entry.sessionId) << " ";
   out << entry.key << " : ";
   writeUnescaped(out, entry.value);
   out.put('\n');
   return out.str();
}

}
