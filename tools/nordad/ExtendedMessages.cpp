// Decoding of the extended query protocol's frontend messages, with every bound checked against the body.
#include "tools/nordad/ExtendedMessages.hpp"

#include <cstring>

namespace server {

namespace {

// Reads fields from a body front to back; a read past the end fails and leaves the reader failed.
class BodyReader {
   public:
   BodyReader(const unsigned char* body, size_t length) : position(body), end(body + length) {}

   // A string up to its zero byte; without one the rest of the body is the string and the reader fails.
   std::string_view string() {
      const void* zero = position == end ? nullptr : std::memchr(position, 0, static_cast<size_t>(end - position));
      auto* stop = zero ? static_cast<const unsigned char*>(zero) : end;
      std::string_view text(reinterpret_cast<const char*>(position), static_cast<size_t>(stop - position));
      if (!zero) {
         failed = true;
         position = end;
      } else {
         position = stop + 1;
      }
      return text;
   }
   uint32_t uint32() { return static_cast<uint32_t>(bigEndian(4)); }
   uint16_t uint16() { return static_cast<uint16_t>(bigEndian(2)); }
   std::string_view bytes(size_t count) {
      if (failed || static_cast<size_t>(end - position) < count) {
         failed = true;
         return {};
      }
      std::string_view view(reinterpret_cast<const char*>(position), count);
      position += count;
      return view;
   }
   // Every field was there and nothing follows them.
   bool complete() const { return !failed && position == end; }
   bool ok() const { return !failed; }

   private:
   uint64_t bigEndian(size_t size) {
      if (failed || static_cast<size_t>(end - position) < size) {
         failed = true;
         return 0;
      }
      uint64_t value = 0;
      for (size_t i = 0; i < size; ++i) value = (value << 8) | position[i];
      position += size;
      return value;
   }

   const unsigned char* position;
   const unsigned char* end;
   bool failed = false;
};

}

uint16_t BindMessage::parameterFormat(size_t i) const {
   if (parameterFormatCodes.size() >= parameterValues.size()) return parameterFormatCodes[i];
   return parameterFormatCodes.size() == 1 ? parameterFormatCodes[0] : 0;
}

std::optional<ParseMessage> decodeParse(const unsigned char* body, size_t length) {
   BodyReader reader(body, length);
   ParseMessage message;
   message.statementName = reader.string();
   message.queryText = reader.string();
   uint16_t count = reader.uint16();
   if (!reader.ok()) return std::nullopt;
   message.parameterTypeOids.reserve(count);
   for (uint16_t i = 0; i < count && reader.ok(); ++i) message.parameterTypeOids.push_back(reader.uint32());
   if (!reader.complete()) return std::nullopt;
   return message;
}

std::optional<BindMessage> decodeBind(const unsigned char* body, size_t length) {
   BodyReader reader(body, length);
   BindMessage message;
   message.portalName = reader.string();
   message.statementName = reader.string();
   uint16_t formatCount = reader.uint16();
   for (uint16_t i = 0; i < formatCount && reader.ok(); ++i) message.parameterFormatCodes.push_back(reader.uint16());
   uint16_t valueCount = reader.uint16();
   for (uint16_t i = 0; i < valueCount && reader.ok(); ++i) {
      uint32_t valueLength = reader.uint32();
      // A negative length is a NULL value without bytes.
      if (valueLength & 0x80000000u)
         message.parameterValues.emplace_back(std::nullopt);
      else
         message.parameterValues.emplace_back(reader.bytes(valueLength));
   }
   uint16_t resultCount = reader.uint16();
   for (uint16_t i = 0; i < resultCount && reader.ok(); ++i) message.resultFormatCodes.push_back(reader.uint16());
   if (!reader.complete()) return std::nullopt;
   return message;
}

std::optional<TargetMessage> decodeTarget(const unsigned char* body, size_t length) {
   if (length < 1 || (body[0] != 'S' && body[0] != 'P')) return std::nullopt;
   TargetMessage message;
   message.kind = static_cast<char>(body[0]);
   BodyReader reader(body + 1, length - 1);
   message.name = reader.string();
   // A name without its zero byte is taken whole; a zero byte must be the last one.
   if (reader.ok() && !reader.complete()) return std::nullopt;
   return message;
}

std::optional<ExecuteMessage> decodeExecute(const unsigned char* body, size_t length) {
   BodyReader reader(body, length);
   ExecuteMessage message;
   message.portalName = reader.string();
   message.maximumRowCount = reader.uint32();
   if (!reader.complete()) return std::nullopt;
   return message;
}

}
