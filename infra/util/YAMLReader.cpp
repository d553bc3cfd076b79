// Line-oriented reader of flat YAML configuration files into a JSON object of strings.
#include "infra/util/YAMLReader.hpp"

#include "infra/util/JSONNode.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/LocalizedString.hpp"

#include <istream>
#include <sstream>
#include <string>
#include <string_view>

namespace norda {

namespace {

// Each configuration entry yields one string child of a JSON object: read() trims and filters the
// lines, readKey splits an entry at its colon, and readValue decodes plain, double-quoted or
// single-quoted text. A single-quoted value may pull further lines from the stream, so read() and
// readSingleQuoted share the stream position and lineNumber. Nesting and value types are not
// interpreted, and malformed input ends the whole read with a YAMLException.
constexpr const char* modulePath = "norda/infra/util/YAMLReader";

// Form feed (12) counts here but not in spaceLengthAt, so readKey does not skip it and reports it
// as white space in the key.
bool isAsciiSpace(char c) { return c == ' ' || (c >= 9 && c <= 13); }

// Byte length of the YAML white-space character that starts at text[pos], 0 when
// there is none there. Form feed is not part of the set.
size_t spaceLengthAt(std::string_view text, size_t pos) {
   // pos must be less than the size of the text; both callers' loops check this first.
   auto c = static_cast<unsigned char>(text[pos]);
   if (c == 9 || c == 10 || c == 11 || c == 13 || c == 32) return 1;
   auto rest = text.substr(pos);
   if (c == 0xC2) return rest.size() >= 2 && static_cast<unsigned char>(rest[1]) == 0xA0 ? 2 : 0;
   if (rest.size() < 3) return 0;
   auto b1 = static_cast<unsigned char>(rest[1]);
   auto b2 = static_cast<unsigned char>(rest[2]);
   switch (c) {
      case 0xE1: // U+1680, U+180E
         return (b1 == 0x9A && b2 == 0x80) || (b1 == 0xA0 && b2 == 0x8E) ? 3 : 0;
      case 0xE2: // U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F
         if (b1 == 0x80) return (b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF ? 3 : 0;
         return b1 == 0x81 && b2 == 0x9F ? 3 : 0;
      case 0xE3: // U+3000
         return b1 == 0x80 && b2 == 0x80 ? 3 : 0;
      default:
         return 0;
   }
}

std::string_view trim(std::string_view text) {
   size_t begin = 0;
   while (begin < text.size()) {
      size_t n = spaceLengthAt(text, begin);
      if (!n) break;
      begin += n;
   }
   text.remove_prefix(begin);
   for (bool trimmed = true; trimmed && !text.empty();) {
      trimmed = false;
      // The start of the last character is unknown, so tails of one to three bytes are tried. The
      // lengths must agree: for "a b" the tail " b" yields 1, not 2, and nothing is cut, while a
      // final E2 80 83 is recognised at n = 3.
      for (size_t n = 1; n <= 3 && n <= text.size(); ++n) {
         if (spaceLengthAt(text, text.size() - n) == n) {
            text.remove_suffix(n);
            trimmed = true;
            break;
         }
      }
   }
   return text;
}

class Reader {
   public:
   explicit Reader(std::istream& input) : input(input) {}

   std::unique_ptr<JSONNode> read() {
      auto root = std::make_unique<JSONNode>();
      root->type = JSONNode::Type::Object;
      // The link to fill next, which appends in file order without walking the list; a repeated
      // key is kept as a further child.
      std::unique_ptr<JSONNode>* tail = &root->firstChild;
      std::string buffer;
      while (std::getline(input, buffer)) {
         ++lineNumber;
         std::string_view line = trim(buffer);
         // A '#' starts a comment only at the front of a line: in "a: b # c" the value is "b # c".
         if (line.empty() || line.front() == '#' || line == "---" || line == "...") continue;
         size_t valueStart = 0;
         std::string key = readKey(line, valueStart);
         // The key is read first, so that its errors name its own line; a single-quoted value can
         // advance lineNumber.
         std::string value = readValue(trim(line.substr(valueStart)));
         for (char& c : key)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
         *tail = std::make_unique<JSONNode>(JSONNode::makeStringNode(value));
         (*tail)->key = std::move(key);
         tail = &(*tail)->nextSibling;
      }
      return root;
   }

   private:
   // Reads the key up to its colon; valueStart receives the position after the colon.
   std::string readKey(std::string_view line, size_t& valueStart) const {
      for (size_t i = 0; i < line.size(); ++i) {
         char c = line[i];
         if (c == ':') {
            valueStart = i + 1;
            return std::string(line.substr(0, i));
         }
         if (isAsciiSpace(c)) {
            // Only white space may stand between the key and its colon.
            size_t j = i;
            // "port : 80" gets here with i = 4, finds the colon at j = 5 and gives the key "port";
            // "my port: 80" finds a 'p' instead and throws.
            while (j < line.size()) {
               size_t n = spaceLengthAt(line, j);
               if (!n) break;
               j += n;
            }
            if (j < line.size() && line[j] == ':') {
               valueStart = j + 1;
               return std::string(line.substr(0, i));
            }
            throw YAMLException(LocalizedString(modulePath, "line {0} malformed: whitespace in key is not supported", lineNumber));
         }
         if (c == '"' || c == '\'')
            throw YAMLException(LocalizedString(modulePath, "line {0} malformed: quotations in keys are not supported", lineNumber));
      }
      throw YAMLException(LocalizedString(
         modulePath, "line {0} malformed: expected '{1}' to be a key, but ':' not found before the end of the line", lineNumber, line));
   }

   std::string readValue(std::string_view text) {
      // An entry with nothing after its colon becomes an empty string, not a null node.
      if (text.empty()) return {};
      if (text.front() == '"') return readDoubleQuoted(text);
      if (text.front() == '\'') return readSingleQuoted(text.substr(1));
      return std::string(text);
   }

   std::string readDoubleQuoted(std::string_view text) const {
      std::istringstream literal{std::string(text)};
      std::string value;
      try {
         value = JSONReader::parseStringLiteral(literal);
      } catch (const JSONException&) {
         throw YAMLException(LocalizedString(modulePath, "line {0} is malformed: invalid escaping in string: {1}", lineNumber, text));
      }
      // The text was trimmed, so anything left after the closing quote, even a comment, is an
      // error.
      if (literal.peek() != std::istringstream::traits_type::eof())
         throw YAMLException(LocalizedString(
            modulePath, "line {0} is malformed: string literal ended but it was not the end of the line : {1}", lineNumber, text));
      return value;
   }

   // text is what follows the opening apostrophe on the first line; the value may
   // go on over the following lines until an apostrophe ends one of them.
   std::string readSingleQuoted(std::string_view text) {
      std::string value;
      // Declared outside the loop because text becomes a view into it that the next pass still
      // reads.
      std::string continuation;
      for (;;) {
         for (size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\'') {
               value += text[i];
            } else if (i + 1 == text.size()) {
               // For the text it''s' the doubled apostrophe adds one to the value and the last one
               // ends it, giving it's. The line was trimmed, so white space after the closing
               // apostrophe does no harm.
               return value;
            } else if (text[i + 1] == '\'') {
               value += '\'';
               ++i;
            } else {
               throw YAMLException(LocalizedString(
                  modulePath, "line {0} malformed: single-quoted string literal ended but it was not the end of the line : {1}",
                  lineNumber, value));
            }
         }
         // A single line break folds into a space; each empty line becomes a line feed.
         bool sawEmptyLine = false;
         // Lines read here bypass the filters of read(), so one that starts with '#' is part of
         // the value. A line "a" followed by "b" gives "a b"; one empty line between them gives a
         // line feed in place of the space, and two give two line feeds.
         for (;;) {
            if (!std::getline(input, continuation))
               throw YAMLException(LocalizedString(modulePath, "reached EOF without find a matching \"'\": {0}", value));
            // Counted here as well, so that later errors still name the right physical line.
            ++lineNumber;
            text = trim(continuation);
            if (!text.empty()) break;
            value += '\n';
            sawEmptyLine = true;
         }
         if (!sawEmptyLine) value += ' ';
      }
   }

   std::istream& input;
   unsigned lineNumber = 0;
};

}

std::unique_ptr<JSONNode> YAMLReader::parse(std::istream& input) { return Reader(input).read(); }

}
