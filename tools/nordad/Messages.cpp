// Backend message builders: size first, one reservation, then every byte written in place.
#include "tools/nordad/Messages.hpp"

#include "infra/util/LocalizedString.hpp"
#include "infra/util/RuntimeException.hpp"

#include <cstdio>
#include <array>
#include <cstring>

namespace server {

namespace {

using norda::byte_t;

// Sequential big-endian writes into reserved memory.
class Out {
   public:
   explicit Out(byte_t* at) : at(at) {}
   Out& byte(uint8_t value) {
      *at++ = value;
      return *this;
   }
   Out& int16(uint16_t value) {
      at[0] = static_cast<byte_t>(value >> 8);
      at[1] = static_cast<byte_t>(value);
      at += 2;
      return *this;
   }
   Out& int32(uint32_t value) {
      at[0] = static_cast<byte_t>(value >> 24);
      at[1] = static_cast<byte_t>(value >> 16);
      at[2] = static_cast<byte_t>(value >> 8);
      at[3] = static_cast<byte_t>(value);
      at += 4;
      return *this;
   }
   Out& bytes(const void* data, size_t length) {
      if (length) std::memcpy(at, data, length);
      at += length;
      return *this;
   }
   Out& string(const char* text, size_t length) { return bytes(text, length).byte(0); }
   Out& string(const std::string& text) { return string(text.data(), text.size()); }
   // The type byte and the length field, which counts itself and the body.
   Out& header(char type, uint64_t totalSize) { return byte(static_cast<uint8_t>(type)).int32(static_cast<uint32_t>(totalSize - 1)); }

   private:
   byte_t* at;
};

// Reserves exactly size bytes on the connection's buffer.
Out reserve(SerialLock& lock, WriteBuffer& buffer, uint64_t size) {
   return Out(buffer.append(lock, static_cast<uint32_t>(size)));
}

void appendEmpty(SerialLock& lock, WriteBuffer& buffer, char type) {
   reserve(lock, buffer, 5).header(type, 5);
}

void appendAuthenticationData(SerialLock& lock, WriteBuffer& buffer, uint32_t code, const void* data, uint32_t length) {
   uint64_t size = 9 + uint64_t{length};
   reserve(lock, buffer, size).header('R', size).int32(code).bytes(data, length);
}

// The five characters of a packed state: the last remainder is the first character.
void sqlstateCharacters(norda::Sqlstate state, char (&out)[5]) {
   uint32_t value = static_cast<uint32_t>(state);
   for (int i = 4; i >= 0; --i) {
      uint32_t digit = value % 36;
      value /= 36;
      out[i] = static_cast<char>(digit < 10 ? '0' + digit : 'A' + (digit - 10));
   }
}

const char* severityWord(norda::ErrorSeverity severity) {
   auto value = static_cast<uint8_t>(severity);
   if (value <= 5) return "ERROR";
   return value == 6 ? "FATAL" : "PANIC";
}

// The texts of an ErrorResponse, gathered once for the size and the write pass.
struct ErrorFields {
   explicit ErrorFields(const norda::RuntimeException& error)
      : severity(severityWord(error.severity)), message(error.message.localized()),
        detail(error.detail.empty() ? "" : error.detail.localized()),
        hint(error.hint.empty() ? "" : error.hint.localized()), object(error.object) {
      sqlstateCharacters(error.state, state);
      if (error.position) positionLength = std::snprintf(position, sizeof(position), "%llu",
         static_cast<unsigned long long>(error.position));
   }
   uint64_t size() const {
      // Type byte, length, S, C and M fields, the terminator.
      uint64_t total = 5 + (2 + std::strlen(severity)) + (2 + 5) + (2 + std::strlen(message)) + 1;
      if (size_t n = std::strlen(detail)) total += 2 + n;
      if (size_t n = std::strlen(hint)) total += 2 + n;
      if (positionLength) total += 2 + static_cast<uint64_t>(positionLength);
      for (const auto& [code, text] : objectFields())
         if (!text->empty()) total += 2 + text->size();
      return total;
   }
   // The object fields in PostgreSQL's order: schema, table, column, constraint.
   std::array<std::pair<char, const std::string*>, 4> objectFields() const {
      return {{{'s', &object.schema}, {'t', &object.table}, {'c', &object.column}, {'n', &object.constraint}}};
   }
   void write(byte_t* destination) const {
      Out out(destination);
      out.header('E', size());
      out.byte('S').string(severity, std::strlen(severity));
      out.byte('C').string(state, 5);
      out.byte('M').string(message, std::strlen(message));
      if (size_t n = std::strlen(detail)) out.byte('D').string(detail, n);
      if (size_t n = std::strlen(hint)) out.byte('H').string(hint, n);
      if (positionLength) out.byte('P').string(position, static_cast<size_t>(positionLength));
      for (const auto& [code, text] : objectFields())
         if (!text->empty()) out.byte(static_cast<byte_t>(code)).string(text->data(), text->size());
      out.byte(0);
   }

   const char* severity;
   char state[5];
   const char* message;
   const char* detail;
   const char* hint;
   char position[24];
   int positionLength = 0;
   const norda::RuntimeException::ObjectNames& object;
};

constexpr uint64_t maximumRowSize = 0x60000000;

struct TagEntry {
   const char* text;
   bool counting;
};

constexpr TagEntry tags[69] = {{"ALTER DATABASE", false}, {"ALTER FUNCTION", false}, {"ALTER INDEX", false},
   {"ALTER ROLE", false}, {"ALTER SCHEMA", false}, {"ALTER SEQUENCE", false}, {"ALTER TABLE", false},
   {"ALTER TYPE", false}, {"ALTER VIEW", false}, {"ANALYZE", false}, {"ATTACH DATABASE", false}, {"BEGIN", false},
   {"CALL", false}, {"CLOSE CURSOR", false}, {"CLOSE CURSOR ALL", false}, {"CLOSE EXTERNAL STREAM", false},
   {"COMMENT", false}, {"COMMIT", false}, {"COPY ", true}, {"CREATE AGGREGATE", false}, {"CREATE DATABASE", false},
   {"CREATE EXTERNAL STREAM", false}, {"CREATE EXTERNAL TABLE", false}, {"CREATE FUNCTION", false},
   {"CREATE INDEX", false}, {"CREATE ROLE", false}, {"CREATE SCHEMA", false}, {"CREATE SEQUENCE", false},
   {"CREATE TABLE", false}, {"CREATE TYPE", false}, {"CREATE VIEW", false}, {"DEALLOCATE", false},
   {"DEALLOCATE ALL", false}, {"DECLARE CURSOR", false}, {"DELETE ", true}, {"DETACH DATABASE", false},
   {"DROP DATABASE", false}, {"DROP EXTERNAL STREAM", false}, {"DROP EXTERNAL TABLE", false},
   {"DROP FUNCTION", false}, {"DROP INDEX", false}, {"DROP ROLE", false}, {"DROP SCHEMA", false},
   {"DROP SEQUENCE", false}, {"DROP TABLE", false}, {"DROP TYPE", false}, {"DROP VIEW", false}, {"EXPLAIN", false},
   {"FETCH ", true}, {"GRANT", false}, {"INSERT 0 ", true}, {"MOVE ", true}, {"PREPARE", false}, {"RELEASE", false},
   {"RESET", false}, {"REVOKE", false}, {"ROLLBACK", false}, {"SAVEPOINT", false}, {"SELECT ", true}, {"SET", false},
   {"SHOW", false}, {"TRUNCATE TABLE", false}, {"UPDATE ", true}, {"UNLOAD DATABASE", false},
   {"UNLOAD RELEASE", false}, {"SCRIPT ", true}, {"STATEMENT ", true}, {"VALIDATE DATABASE", false},
   {"CREATE TABLE AS", false}};

const char* noticeWords[5] = {"WARNING", "NOTICE", "DEBUG", "INFO", "LOG"};

}

void appendAuthenticationOk(SerialLock& lock, WriteBuffer& buffer) {
   reserve(lock, buffer, 9).header('R', 9).int32(0);
}

void appendAuthenticationMD5Password(SerialLock& lock, WriteBuffer& buffer, uint32_t salt) {
   appendAuthenticationData(lock, buffer, 5, &salt, 4);
}

void appendAuthenticationSASL(SerialLock& lock, WriteBuffer& buffer, const std::vector<std::string>& mechanisms) {
   uint64_t size = 10;
   for (const auto& name : mechanisms) size += name.size() + 1;
   Out out = reserve(lock, buffer, size);
   out.header('R', size).int32(10);
   for (const auto& name : mechanisms) out.string(name);
   out.byte(0);
}

void appendAuthenticationSASLContinue(SerialLock& lock, WriteBuffer& buffer, const void* data, uint32_t length) {
   appendAuthenticationData(lock, buffer, 11, data, length);
}

void appendAuthenticationSASLFinal(SerialLock& lock, WriteBuffer& buffer, const void* data, uint32_t length) {
   appendAuthenticationData(lock, buffer, 12, data, length);
}

uint64_t redirectSize(const std::string& sessionIdentifier, const std::vector<RedirectTarget>& targets) {
   uint64_t size = 5 + sessionIdentifier.size() + 1 + 4;
   for (const auto& target : targets) size += 1 + target.host.size() + 1 + target.port.size() + 1;
   return size;
}

void writeRedirect(byte_t* destination, const std::string& sessionIdentifier, const std::vector<RedirectTarget>& targets) {
   Out out(destination);
   out.header('@', redirectSize(sessionIdentifier, targets)).string(sessionIdentifier);
   out.int32(static_cast<uint32_t>(targets.size()));
   for (const auto& target : targets) out.byte(target.addressType).string(target.host).string(target.port);
}

void appendRedirect(SerialLock& lock, WriteBuffer& buffer, const std::string& sessionIdentifier,
   const std::vector<RedirectTarget>& targets) {
   uint64_t size = redirectSize(sessionIdentifier, targets);
   writeRedirect(buffer.append(lock, static_cast<uint32_t>(size)), sessionIdentifier, targets);
}

void appendBackendKeyData(SerialLock& lock, WriteBuffer& buffer, int32_t processId, int32_t secretKey) {
   reserve(lock, buffer, 13).header('K', 13).int32(static_cast<uint32_t>(processId)).int32(static_cast<uint32_t>(secretKey));
}

void appendParameterStatus(SerialLock& lock, WriteBuffer& buffer, const std::string& name, const std::string& value) {
   uint64_t size = 5 + name.size() + 1 + value.size() + 1;
   reserve(lock, buffer, size).header('S', size).string(name).string(value);
}

void appendReadyForQuery(SerialLock& lock, WriteBuffer& buffer, uint8_t transactionStatus) {
   char status = transactionStatus == 0 ? 'I' : transactionStatus == 1 ? 'T' : 'E';
   reserve(lock, buffer, 6).header('Z', 6).byte(static_cast<uint8_t>(status));
}

void appendParseComplete(SerialLock& lock, WriteBuffer& buffer) { appendEmpty(lock, buffer, '1'); }
void appendBindComplete(SerialLock& lock, WriteBuffer& buffer) { appendEmpty(lock, buffer, '2'); }
void appendCloseComplete(SerialLock& lock, WriteBuffer& buffer) { appendEmpty(lock, buffer, '3'); }
void appendNoData(SerialLock& lock, WriteBuffer& buffer) { appendEmpty(lock, buffer, 'n'); }
void appendEmptyQueryResponse(SerialLock& lock, WriteBuffer& buffer) { appendEmpty(lock, buffer, 'I'); }
void appendPortalSuspended(SerialLock& lock, WriteBuffer& buffer) { appendEmpty(lock, buffer, 's'); }

void appendParameterDescription(SerialLock& lock, WriteBuffer& buffer, const std::vector<uint32_t>& typeOids) {
   uint64_t size = 7 + 4 * uint64_t{typeOids.size()};
   Out out = reserve(lock, buffer, size);
   out.header('t', size).int16(static_cast<uint16_t>(typeOids.size()));
   for (uint32_t oid : typeOids) out.int32(oid);
}

uint64_t rowDescriptionSize(const std::vector<RowDescriptionField>& fields) {
   uint64_t size = 7;
   for (const auto& field : fields) size += field.name.size() + 19;
   return size;
}

void writeRowDescription(byte_t* destination, const std::vector<RowDescriptionField>& fields) {
   Out out(destination);
   out.header('T', rowDescriptionSize(fields)).int16(static_cast<uint16_t>(fields.size()));
   for (const auto& field : fields) {
      out.string(field.name).int32(field.tableOid).int16(static_cast<uint16_t>(field.columnAttribute));
      out.int32(field.typeOid).int16(static_cast<uint16_t>(field.typeSize));
      out.int32(static_cast<uint32_t>(field.typeModifier)).int16(static_cast<uint16_t>(field.formatCode));
   }
}

void appendRowDescription(SerialLock& lock, WriteBuffer& buffer, const std::vector<RowDescriptionField>& fields) {
   uint64_t size = rowDescriptionSize(fields);
   writeRowDescription(buffer.append(lock, static_cast<uint32_t>(size)), fields);
}

void appendMessage(SerialLock& lock, WriteBuffer& buffer, const std::string& message) {
   reserve(lock, buffer, message.size()).bytes(message.data(), message.size());
}

std::vector<std::string> splitMessages(std::string_view bytes) {
   std::vector<std::string> messages;
   while (!bytes.empty()) {
      auto at = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])); };
      uint64_t size = bytes.size() < 5 ? 0 : 1 + uint64_t{at(1) << 24 | at(2) << 16 | at(3) << 8 | at(4)};
      if (size < 5 || size > bytes.size())
         throw norda::RuntimeException(norda::makeSqlstate("XX000"),
            norda::LocalizedString("tools/nordad/Messages", "The output of a query holds a cut message."));
      messages.emplace_back(bytes.substr(0, size));
      bytes.remove_prefix(size);
   }
   return messages;
}

uint32_t formatCommandTag(char (&tag)[50], uint8_t kind, uint64_t rowCount) {
   if (kind >= std::size(tags)) {
      tag[0] = 0;
      return 1;
   }
   const TagEntry& entry = tags[kind];
   int length = entry.counting
      ? std::snprintf(tag, sizeof(tag), "%s%llu", entry.text, static_cast<unsigned long long>(rowCount))
      : std::snprintf(tag, sizeof(tag), "%s", entry.text);
   // A cut tag keeps 49 characters and its zero byte.
   return length >= 50 ? 50 : static_cast<uint32_t>(length) + 1;
}

void appendCommandComplete(SerialLock& lock, WriteBuffer& buffer, CommandTagKind kind, uint64_t rowCount) {
   char tag[50];
   uint32_t length = formatCommandTag(tag, static_cast<uint8_t>(kind), rowCount);
   uint64_t size = 5 + uint64_t{length};
   reserve(lock, buffer, size).header('C', size).bytes(tag, length);
}

uint64_t errorResponseSize(const norda::RuntimeException& error) {
   return ErrorFields(error).size();
}

void writeErrorResponse(byte_t* destination, const norda::RuntimeException& error) {
   ErrorFields(error).write(destination);
}

void appendErrorResponse(SerialLock& lock, WriteBuffer& buffer, const norda::RuntimeException& error) {
   ErrorFields fields(error);
   fields.write(buffer.append(lock, static_cast<uint32_t>(fields.size())));
}

void appendNoticeResponse(SerialLock& lock, WriteBuffer& buffer, norda::Sqlstate state,
   const norda::LocalizedString& message, NoticeLevel level, const norda::LocalizedString& detail) {
   const char* word = noticeWords[static_cast<uint8_t>(level) % 5];
   const char* text = message.localized();
   size_t textLength = std::strlen(text);
   const char* detailText = detail.empty() ? "" : detail.localized();
   size_t detailLength = std::strlen(detailText);
   char code[5];
   sqlstateCharacters(state, code);
   uint64_t size = 5 + (2 + std::strlen(word)) + (2 + 5) + (2 + textLength) + (detailLength ? 2 + detailLength : 0) + 1;
   Out out = reserve(lock, buffer, size);
   out.header('N', size).byte('S').string(word, std::strlen(word)).byte('C').string(code, 5);
   out.byte('M').string(text, textLength);
   if (detailLength) out.byte('D').string(detailText, detailLength);
   out.byte(0);
}

void appendDataRow(WriteBuffer::QueryMessageBuffer& buffer, const byte_t* const* values, uint32_t columnCount) {
   uint64_t size = 7;
   for (uint32_t i = 0; i < columnCount; ++i)
      size += 4 + (values[2 * i] ? static_cast<uint64_t>(values[2 * i + 1] - values[2 * i]) : 0);
   if (size > maximumRowSize)
      throw norda::RuntimeException(norda::makeSqlstate("54S01"),
         norda::LocalizedString("tools/nordad/Messages", "Single result row too large"));
   Out out(buffer.appendFromQuery(size));
   out.header('D', size).int16(static_cast<uint16_t>(columnCount));
   for (uint32_t i = 0; i < columnCount; ++i) {
      const byte_t* begin = values[2 * i];
      if (!begin) {
         out.int32(0xFFFFFFFFu);
         continue;
      }
      size_t length = static_cast<size_t>(values[2 * i + 1] - begin);
      out.int32(static_cast<uint32_t>(length)).bytes(begin, length);
   }
}

namespace {
void writeCopyResponse(byte_t* destination, char type, uint8_t overallFormat, const std::vector<uint16_t>& formats) {
   uint64_t size = 8 + 2 * uint64_t{formats.size()};
   Out out(destination);
   out.header(type, size).byte(overallFormat).int16(static_cast<uint16_t>(formats.size()));
   for (uint16_t format : formats) out.int16(format);
}
}

void writeCopyInResponse(byte_t* destination, uint8_t overallFormat, const std::vector<uint16_t>& columnFormats) {
   writeCopyResponse(destination, 'G', overallFormat, columnFormats);
}

void writeCopyOutResponse(byte_t* destination, uint8_t overallFormat, const std::vector<uint16_t>& columnFormats) {
   writeCopyResponse(destination, 'H', overallFormat, columnFormats);
}

void writeCopyData(byte_t* destination, const void* data, uint32_t length) {
   Out(destination).header('d', 5 + uint64_t{length}).bytes(data, length);
}

}
