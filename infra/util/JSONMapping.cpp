// Key checks, enumerations and the basic value mappings of the JSON mapping.
#include "infra/util/JSONMapping.hpp"

#include "infra/osdep/TextConversion.hpp"
#include "infra/util/JSONException.hpp"
#include "infra/util/LocalizedString.hpp"

#include <boost/container/flat_map.hpp>
#include <boost/container/small_vector.hpp>
#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <cstring>

namespace norda::json {

namespace {

// Backs a mapping that serves both directions: an IO built on a node cursor reads, and one built
// on a writer writes. In a strict read, enterObject() opens a frame of expected keys, noteKey()
// fills it and leaveObject() checks the real members against it, so the keys must be noted before
// the object is left. The ValueIO types each hold the two directions for one value type.
constexpr const char* modulePath = "norda/infra/util/JSONMapping";

}

// Keys noted per open object, sorted byte-wise, each with whether a member carried it.
struct IO::KeyFrames {
   using Frame = boost::container::small_flat_map<std::string, bool, 8>;
   // The innermost open object is at the back; nested objects push and pop their own frame.
   boost::container::small_vector<Frame, 5> frames;
};

// A lenient reader gets no frames, which turns enterObject(), noteKey() and leaveObject() into
// no-ops, so unknown and repeated keys pass these checks.
IO::IO(JSONNode** cursor, void* context, bool lenient)
   : keyFrames(lenient ? nullptr : std::make_unique<KeyFrames>()), cursor(cursor), context(context) {}

IO::IO(JSONDocWriter& writer, void* context, int showSecrets) : writer(&writer), context(context), showSecrets(showSecrets) {}

IO::~IO() = default;

void IO::expectObject() { current().checkJSONType(JSONNode::Object); }

void IO::expectArray() { current().checkJSONType(JSONNode::Array); }

void IO::enterObject() {
   if (keyFrames) keyFrames->frames.emplace_back();
}

void IO::noteKey(std::string_view key) {
   if (keyFrames && !keyFrames->frames.empty()) keyFrames->frames.back().emplace(std::string(key), false);
}

void IO::leaveObject() {
   if (!keyFrames || keyFrames->frames.empty()) return;
   // Pops the frame on every way out, throws included, yet only after throwUnexpectedKey() has
   // listed the keys still in it.
   struct Pop {
      KeyFrames& keyFrames;
      ~Pop() { keyFrames.frames.pop_back(); }
   } pop{*keyFrames};
   KeyFrames::Frame& frame = keyFrames->frames.back();
   for (const JSONNode* member = current().firstChild.get(); member; member = member->nextSibling.get()) {
      auto found = frame.find(member->key);
      // With a and b noted, a member c is unexpected, and a second a is duplicated because the
      // first one set its flag. A noted key that no member carries raises nothing here.
      if (found == frame.end()) throwUnexpectedKey(member->key);
      if (found->second) throwDuplicatedKey(member->key);
      found->second = true;
   }
}

int32_t IO::readEnum(const EnumMapper& mapper) {
   const JSONNode& node = current();
   node.checkJSONType(JSONNode::String);
   for (const EnumMapper::Entry& entry : mapper) {
      if (std::strcmp(entry.name, node.value.c_str()) != 0) continue;
      // A name mapped to noValue is listed but cannot be read, so it ends in the same error as an
      // unknown one.
      if (entry.value == EnumMapper::noValue) break;
      return entry.value;
   }
   throw JSONException(LocalizedString(modulePath, "unknown enum value '{0}'", node.value));
}

void IO::writeEnum(const EnumMapper& mapper, int32_t value) { writer->stringValue(mapper.nameOf(value)); }

// When writing, an omitted member puts nothing out and still returns true. When reading, false
// means that field() returned false, and value keeps what it held.
bool IO::uint32Member(const char* name, uint32_t& value, FieldPresence presence) {
   if (!cursor) {
      if (presence == Omitted) return true;
      writer->objectEntry(name);
      writer->uintValue(value);
      return true;
   }
   int64_t number = 0;
   JSONNode* object = *cursor;
   if (!field(name, number, presence)) return false;
   // The node's text, as a fraction or an exponent would otherwise be cut to its leading digits.
   const std::string& text = object->findChild(name).value;
   // The texts 1.5, 1e3 and -1 fail the digit test; 4294967295 passes the range test and
   // 4294967296 does not.
   bool integer = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
   if (!integer || number > 0xFFFFFFFFll)
      throw JSONException(LocalizedString(modulePath,
         "The value of key '{0}' is out of range: an integer from 0 to 4294967295 is expected", name));
   value = static_cast<uint32_t>(number);
   return true;
}

void IO::throwMissingKey(std::string_view key) {
   throw JSONException(LocalizedString(modulePath, "The required key '{0}' is missing", key));
}

void IO::throwUnexpectedKey(std::string_view key) {
   std::string supported;
   if (keyFrames && !keyFrames->frames.empty()) {
      for (const auto& noted : keyFrames->frames.back()) {
         if (!supported.empty()) supported += ", ";
         supported += '\'';
         supported += noted.first;
         supported += '\'';
      }
   }
   throw JSONException(LocalizedString(modulePath, "Got an unexpected key '{0}', supported keys are {1}.", key, supported));
}

void IO::throwDuplicatedKey(std::string_view key) {
   throw JSONException(LocalizedString(modulePath, "Got a duplicated key '{0}'", key));
}

void throwInvalidDiscriminator(std::string_view value) {
   throw JSONException(LocalizedString(modulePath, "The discriminator value '{0}' is invalid", value));
}

// The type is checked before the cursor moves, so a throw leaves the cursor on the old node.
ObjectScope::ObjectScope(JSONNode*& cursor, JSONNode& node) : cursor(cursor), previous(cursor) {
   if (node.type != JSONNode::Object) throw JSONException(LocalizedString("norda/infra/util/JSONReader", "object expected"));
   cursor = &node;
}

// Text that is not exactly one byte long gives '\0'; that covers the empty string and also a
// single character that takes two bytes in UTF-8.
void ValueIO<char>::input(IO& io, char& value) {
   const std::string& text = io.current().readString();
   value = text.size() == 1 ? text[0] : '\0';
}

// '\0' is written as the empty string, which input() reads back as '\0'.
void ValueIO<char>::output(IO& io, char value) { io.getWriter().stringValue(value ? std::string_view(&value, 1) : std::string_view()); }

void ValueIO<boost::filesystem::path>::input(IO& io, boost::filesystem::path& value) {
   value = osdep::toPath(io.current().readString());
}

void ValueIO<boost::filesystem::path>::output(IO& io, const boost::filesystem::path& value) {
   io.getWriter().stringValue(osdep::pathToUTF8(value));
}

void ValueIO<LocalizedString>::input(IO& io, LocalizedString& value) {
   const JSONNode& node = io.current();
   // Null stands for an empty value, matching output(), which writes null in that case instead of
   // an object with two keys.
   if (node.type == JSONNode::Null) {
      value = LocalizedString();
      return;
   }
   std::string original = node.findChild("original").readString();
   std::string translation = node.findChild("translation").readString();
   value = LocalizedString(std::move(original), std::move(translation));
}

void ValueIO<LocalizedString>::output(IO& io, const LocalizedString& value) {
   JSONDocWriter& writer = io.getWriter();
   if (value.empty()) return writer.nullValue();
   JSONWriter::State state = writer.beginObject(JSONWriter::Style::SingleLine);
   writer.objectEntry("original");
   writer.stringValue(value.original());
   writer.objectEntry("translation");
   writer.stringValue(value.localized());
   writer.endObject(state);
}

}
