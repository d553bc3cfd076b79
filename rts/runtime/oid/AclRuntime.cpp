// Text and binary input and output, splitting and comparison of aclitem values.
#include "rts/runtime/oid/AclRuntime.hpp"

#include "infra/util/RuntimeException.hpp"
#include "rts/runtime/session/RoleCatalog.hpp"
#include "rts/runtime/session/Session.hpp"
#include "rts/runtime/query/WriterSink.hpp"

#include <cstring>
#include <string>
#include <string_view>

namespace norda {

namespace {

// Converts aclitem values between text, binary and their 16-byte form. Text input fetches the
// session's role catalog and runs AclItemParser, which reads grantee, privileges and grantor in
// that order and packs them into one value; text output splits the value and looks the names up
// again. The writer entry points load the value from an address and pass through the same output
// functions. The engine's binary form copies the bytes without consulting the catalog, while the
// PostgreSQL and lazy-binary forms only raise errors.
constexpr const char* modulePath = "rts/runtime/AclRuntime";
// A letter's index is its bit number, in parsing and in output. Reordering the letters would
// change the meaning of values already stored; new ones can only go at the end.
constexpr std::string_view privilegeLetters = "arwdDxtXUCTc";
// The twelve letters take bits 0 to 11, so the grant options at 16 to 27 do not overlap them.
constexpr uint32_t grantOptionShift = 16;

[[noreturn]] void throwInvalidFormat() {
   throw RuntimeException(makeSqlstate("22P02"), LocalizedString(modulePath, "invalid aclitem format"));
}

// Being noreturn lets the unsupported entry points with a data128_t result end without a return
// statement.
[[noreturn]] void throwUnsupported(const char* message) {
   throw RuntimeException(makeSqlstate("42883"), LocalizedString(modulePath, message));
}

constexpr const char* noLazyBinaryForm = "LazyBinaryColumnarSerDe does not recognize aclitem data type";

// Role names come from the catalog of the session's first attached database.
const RoleCatalog& getSessionCatalog() {
   // The result refers to the catalog of the attached database and is not a copy, so it must not
   // be kept beyond the attachment.
   Session& session = Session::getCurrent();
   const auto& attached = session.getAttachedDatabases();
   if (attached.empty())
      throw RuntimeException(makeSqlstate("0A000"),
         LocalizedString(modulePath, "Norda cannot execute the given SQL statement in a session with no database attached."));
   return *attached.front().catalog;
}

uint32_t lookUpRole(const RoleCatalog& catalog, const std::string& name) {
   // A negative id means the catalog has no such role; the check has to come before the cast,
   // which would turn it into a large valid-looking id.
   int32_t id = catalog.findRoleId(name);
   if (id < 0) throw RuntimeException(makeSqlstate("22P02"), LocalizedString(modulePath, "role '{0}' does not exist", name));
   return static_cast<uint32_t>(id);
}

// The inverse of splitAclItem. The grantee is widened before the shift, as shifting a 32-bit value
// by 32 is undefined. Grantor 10 and grantee 11 give low = 0x0000000B0000000A.
data128_t makeValue(uint32_t grantor, uint32_t grantee, uint32_t privileges) {
   data128_t value;
   value.low = grantor | (uint64_t{grantee} << 32);
   value.high = privileges;
   return value;
}

// The bytes of one text form, read front to back.
class AclItemParser {
   public:
   // Keeps a reference and pointers, not copies: the catalog and the text must outlive the parser.
   // The text needs no terminating 0. Parsing moves position forward, so one parser reads one
   // text.
   AclItemParser(const RoleCatalog& catalog, const char* bytes, unsigned length) : catalog(catalog), position(bytes), end(bytes + length) {}

   // Each step starts where the one before left position, so their order is fixed. It also decides
   // which error wins: an unknown grantee is reported before an unknown privilege letter.
   data128_t parse() {
      skipSpaces();
      if (position == end) throwInvalidFormat();
      bool quotedGrantee = *position == '"';
      std::string grantee;
      if (quotedGrantee) {
         grantee = readQuotedName();
         // The privileges must follow.
         if (position == end) throwInvalidFormat();
         skipSpaces();
      } else {
         // A bare grantee is everything up to the first "=", trailing spaces included, so a name
         // containing "=" has to be quoted.
         const char* equals = static_cast<const char*>(std::memchr(position, '=', static_cast<size_t>(end - position)));
         if (!equals) throwInvalidFormat();
         grantee.assign(position, equals);
         position = equals;
      }
      // Matters for the quoted form, where anything may follow the closing quote; the bare form
      // already stands on its "=".
      if (position == end || *position != '=') throwInvalidFormat();
      ++position;
      // Nothing before the "=" means PUBLIC, id 0. An explicit "" is instead looked up as a role
      // name.
      uint32_t granteeId = grantee.empty() && !quotedGrantee ? 0 : lookUpRole(catalog, grantee);
      uint32_t privileges = parsePrivileges();
      uint32_t grantorId = parseGrantor();
      return makeValue(grantorId, granteeId, privileges);
   }

   private:
   void skipSpaces() {
      while (position != end && *position == ' ') ++position;
   }

   // From an opening double quote to its closing one; a doubled quote inside stands for one.
   std::string readQuotedName() {
      std::string name;
      ++position;
      while (true) {
         // Reached when the text ends before a closing quote.
         if (position == end) throwInvalidFormat();
         char c = *position++;
         if (c != '"') {
            name.push_back(c);
         } else if (position != end && *position == '"') {
            // A quote directly followed by another is content: "a""b" reads as a"b. Skipping the
            // second keeps it from being taken as the closing quote.
            name.push_back('"');
            ++position;
         } else {
            return name;
         }
      }
   }

   // Stops on the "/" or at the end, which parseGrantor relies on. For "r*w" the result is bit 1,
   // bit 17 and bit 2, that is 0x20006. Repeated letters set the same bit again.
   uint32_t parsePrivileges() {
      uint32_t privileges = 0;
      // The bit of the letter a following "*" gives the grant option of, or none.
      int last = -1;
      for (; position != end && *position != '/'; ++position) {
         char c = *position;
         if (size_t bit = privilegeLetters.find(c); bit != std::string_view::npos) {
            privileges |= uint32_t{1} << bit;
            last = static_cast<int>(bit);
         } else if (c == '*') {
            // A "*" with no letter to refer to is skipped without an error.
            if (last >= 0) privileges |= uint32_t{1} << (last + grantOptionShift);
         } else if (c == 'R') {
            // "R" is accepted but sets no bit, and clearing last keeps a following "*" from
            // applying to the letter before it.
            last = -1;
         } else {
            const char letter[2] = {c, '\0'};
            throw RuntimeException(makeSqlstate("22P02"), LocalizedString(modulePath, "unknown privilege '{0}'", letter));
         }
      }
      return privileges;
   }

   uint32_t parseGrantor() {
      // The grantor is optional: without a "/", or with only spaces after it, its id is 0.
      if (position == end) return 0;
      ++position;
      skipSpaces();
      if (position == end) return 0;
      bool quoted = *position == '"';
      std::string grantor;
      if (quoted) {
         grantor = readQuotedName();
      } else {
         const char* start = position;
         while (position != end && *position != ' ') ++position;
         grantor.assign(start, position);
      }
      skipSpaces();
      // Only spaces may follow the grantor, so a second word after a bare name is rejected.
      if (position != end) throwInvalidFormat();
      return grantor.empty() && !quoted ? 0 : lookUpRole(catalog, grantor);
   }

   const RoleCatalog& catalog;
   const char* position;
   const char* end;
};

// The value is an address. Copying the bytes avoids assuming that it is aligned for a data128_t.
data128_t itemAt(uint64_t value) {
   data128_t item;
   std::memcpy(&item, reinterpret_cast<const void*>(value), sizeof item);
   return item;
}

// An empty name passes and is therefore written without quotes. Bytes outside ASCII fail the
// ranges and force quoting.
bool isBareName(std::string_view name) {
   for (char c : name)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) return false;
   return true;
}

void appendRoleName(std::string& out, const RoleCatalog& catalog, uint32_t roleId) {
   const RoleEntry* role = catalog.findRole(static_cast<int32_t>(roleId), nullptr);
   std::string_view name = role ? std::string_view(role->name) : std::string_view();
   if (isBareName(name)) {
      out.append(name);
      return;
   }
   out.push_back('"');
   for (char c : name) {
      // Doubles inner quotes so that readQuotedName gets the same name back.
      if (c == '"') out.push_back('"');
      out.push_back(c);
   }
   out.push_back('"');
}

}

data128_t AclRuntime::inputAclItem(StringAllocator& allocator, const Type& type, RuntimeString text) {
   return inputAclItemRaw(allocator, type, text.data(), text.length());
}

data128_t AclRuntime::inputAclItemMask(StringAllocator&, const Type&, RuntimeString text, bool& invalid) {
   // Fetched outside the try block, so that a missing database is raised and not reported as an
   // invalid text.
   const RoleCatalog& catalog = getSessionCatalog();
   try {
      return AclItemParser(catalog, text.data(), text.length()).parse();
   } catch (const RuntimeException&) {
      // The flag is only ever set here, never cleared, so the caller must initialize it.
      invalid = true;
      return data128_t{};
   }
}

data128_t AclRuntime::inputAclItemKnownSafe(StringAllocator& allocator, const Type& type, RuntimeString text) {
   // The names still have to become ids, so the full parse runs and can raise the same errors.
   return inputAclItemRaw(allocator, type, text.data(), text.length());
}

data128_t AclRuntime::inputAclItemRaw(StringAllocator&, const Type&, const char* bytes, unsigned length) {
   return AclItemParser(getSessionCatalog(), bytes, length).parse();
}

void AclRuntime::outputAclItem(StringAllocator& allocator, OutputCallback sink, void* state, const Type&, data128_t value) {
   const RoleCatalog& catalog = getSessionCatalog();
   uint32_t grantee = 0, grantor = 0;
   unsigned privileges = 0;
   splitAclItem(value, grantee, grantor, privileges);
   std::string text;
   // Id 0 skips the lookup and leaves the grantee empty, which parse reads back as PUBLIC.
   if (grantee) appendRoleName(text, catalog, grantee);
   text.push_back('=');
   for (size_t bit = 0; bit < privilegeLetters.size(); ++bit) {
      // A grant option is written only behind its privilege; an option bit whose privilege bit is
      // clear does not appear.
      if (!(privileges & (1u << bit))) continue;
      text.push_back(privilegeLetters[bit]);
      if (privileges & (1u << (bit + grantOptionShift))) text.push_back('*');
   }
   text.push_back('/');
   appendRoleName(text, catalog, grantor);
   writeOutput(allocator, sink, state, text.data(), text.size());
}

void AclRuntime::writeText(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value) {
   // The sink lives in this stack frame and its address is the callback's state, so it is valid
   // only until this function returns.
   WriterSink sink{writer, context, allocator};
   outputAclItem(sink.outputAllocator(), &WriterSink::write, &sink, type, itemAt(value));
}

void AclRuntime::writeBinary(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value) {
   WriterSink sink{writer, context, allocator};
   outputBinaryAclItem(sink.outputAllocator(), &WriterSink::write, &sink, type, itemAt(value));
}

void AclRuntime::writePGBinary(StringAllocator* allocator, OutputWriter writer, void* context, Type type, uint64_t value) {
   WriterSink sink{writer, context, allocator};
   outputPGBinaryAclItem(sink.outputAllocator(), &WriterSink::write, &sink, type, itemAt(value));
}

data128_t AclRuntime::inputBinaryAclItem(StringAllocator& allocator, const Type& type, RuntimeString input) {
   return inputBinaryAclItemRaw(allocator, type, input.data(), input.length());
}

data128_t AclRuntime::inputBinaryAclItemRaw(StringAllocator&, const Type&, const char* bytes, unsigned length) {
   data128_t value;
   // The copy below reads exactly 16 bytes, so the length has to be checked first.
   if (length != sizeof value)
      throw RuntimeException(makeSqlstate("22P03"), LocalizedString(modulePath, "invalid binary aclitem format"));
   std::memcpy(&value, bytes, sizeof value);
   return value;
}

void AclRuntime::outputBinaryAclItem(StringAllocator& allocator, OutputCallback sink, void* state, const Type&, data128_t value) {
   char bytes[sizeof value];
   std::memcpy(bytes, &value, sizeof value);
   writeOutput(allocator, sink, state, bytes, sizeof bytes);
}

data128_t AclRuntime::inputPGBinaryAclItem(StringAllocator&, const Type&, RuntimeString) {
   throwUnsupported("no binary input function available for type aclitem");
}

data128_t AclRuntime::inputPGBinaryAclItemRaw(StringAllocator&, const Type&, const char*, unsigned) {
   throwUnsupported("no binary input function available for type aclitem");
}

void AclRuntime::outputPGBinaryAclItem(StringAllocator&, OutputCallback, void*, const Type&, data128_t) {
   throwUnsupported("no binary output function available for type aclitem");
}

data128_t AclRuntime::inputHiveBinaryAclItem(StringAllocator&, const Type&, RuntimeString) { throwUnsupported(noLazyBinaryForm); }

data128_t AclRuntime::inputHiveBinaryAclItemRaw(StringAllocator&, const Type&, const char*, unsigned) {
   throwUnsupported(noLazyBinaryForm);
}

void AclRuntime::outputHiveBinaryAclItem(StringAllocator&, OutputCallback, void*, const Type&, data128_t) {
   throwUnsupported(noLazyBinaryForm);
}

void AclRuntime::splitAclItem(data128_t value, uint32_t& grantee, uint32_t& grantor, unsigned& privileges) {
   grantor = static_cast<uint32_t>(value.low);
   grantee = static_cast<uint32_t>(value.low >> 32);
   // The cast keeps bits 0 to 31 of the high half; bytes 12-15 are dropped.
   privileges = static_cast<uint32_t>(value.high);
}

int AclRuntime::compareAclItem(data128_t left, data128_t right) {
   // This is not numeric order: with the low byte first, grantor 256 (00 01) sorts before grantor
   // 1 (01 00).
   int order = std::memcmp(&left, &right, sizeof left);
   // memcmp promises only the sign of its result, which is reduced here to -1, 0 or 1.
   return (order > 0) - (order < 0);
}

}
