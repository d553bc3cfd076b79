// The JSON and string log line formatters.
#include "infra/util/LogFormat.hpp"

#include "infra/util/JSONWriter.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "infra/util/LogConfig.hpp"
#include "infra/util/LogEntry.hpp"
#include "infra/util/Utf8.hpp"

#include <cerrno>
#include <ctime>
#include <system_error>

namespace norda::logging {

namespace {

constexpr int64_t ticksPerSecond = 10000000;

void writeTimestamp(LeanStringStreamBase& out, int64_t timestamp) {
   std::time_t seconds = static_cast<std::time_t>(timestamp / ticksPerSecond);
   std::tm local{};
   if (!::localtime_r(&seconds, &local)) throw std::system_error(errno, std::generic_category(), "localtime_r()");
   out.putTime(local, "%Y-%m-%dT%H:%M:%S");
   int64_t milliseconds = timestamp / 10000 - static_cast<int64_t>(seconds) * 1000;
   out.put('.');
   out.setFill('0');
   out.setWidth(3);
   out << static_cast<long long>(milliseconds);
   out.setFill(' ');
}

void writeHex(LeanStringStreamBase& out, int64_t value) {
   out << std::hex << static_cast<unsigned long long>(value) << std::dec;
}

// A copy of the text in which every byte or sequence that is not well-formed UTF-8, and every
// NUL byte, is replaced by U+FFFD; well-formed sequences are kept.
std::string repairUtf8(std::string_view text) {
   static constexpr char replacement[] = "\xEF\xBF\xBD";
   static constexpr uint32_t smallest[7] = {0, 0, 0x80, 0x800, 0x10000, 0x200000, 0x4000000};
   std::string result;
   result.reserve(text.size() + 8);
   auto p = reinterpret_cast<const unsigned char*>(text.data());
   auto end = p + text.size();
   while (p < end) {
      unsigned char lead = *p;
      if (lead != 0 && lead < 0x80) {
         result += static_cast<char>(lead);
         ++p;
         continue;
      }
      unsigned length = 0;
      while (length < 8 && (lead & (0x80u >> length))) ++length;
      if (lead == 0 || length < 2 || length > 6) {
         result += replacement;
         ++p;
         continue;
      }
      unsigned available = 1;
      while (available < length && p + available < end && (p[available] & 0xC0) == 0x80) ++available;
      if (available < length) {
         // Cut short by the end of the text or by a byte that does not continue the sequence.
         result += replacement;
         p += available;
         continue;
      }
      uint32_t codePoint = utf8::decodeSequence(p, lead, length);
      if (codePoint > 0x10FFFF || codePoint < smallest[length] || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
         result += replacement;
      else
         result.append(reinterpret_cast<const char*>(p), length);
      p += length;
   }
   return result;
}

void writeRawJSON(JSONDocWriter& writer, const std::string& text) {
   bool high;
   if (utf8::isValid(text.data(), text.size(), high)) {
      writer.jsonValue(text.data(), text.size());
   } else {
      auto repaired = repairUtf8(text);
      writer.jsonValue(repaired.data(), repaired.size());
   }
}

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
