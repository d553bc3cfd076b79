// Recursive-descent JSON parser over single-byte stream reads, tracking line and column.
#include "infra/util/JSONReader.hpp"

#include "infra/util/JSONNode.hpp"

#include <istream>
#include <streambuf>

namespace norda {

namespace {

// Parses JSON text into a node tree, or a single string literal into its decoded bytes. Each parse
// uses a fresh reader that takes bytes straight from the stream's buffer, choosing the kind of
// value from its first byte and calling itself for nested containers. The parsing functions share
// one cursor: whoever reads a byte that belongs to the next token puts it back, which also rewinds
// the line and column used in error messages. Any error throws with that position and abandons the
// whole tree. Line comments are skipped wherever white space is, and relaxed mode adds bare words
// and raw blocks as strings.
constexpr const char* modulePath = "norda/infra/util/JSONReader";
constexpr int endOfInput = -1;

// A read-only stream buffer over bytes in place.
class MemoryBuf : public std::streambuf {
   public:
   // The bytes are not copied, so the text must outlive the buffer. The const_cast is needed only
   // for the setg signature: putting back the byte just read moves the position without writing.
   explicit MemoryBuf(std::string_view text) {
      char* begin = const_cast<char*>(text.data());
      setg(begin, begin, begin + text.size());
   }
};

bool isLetter(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(int c) { return c >= '0' && c <= '9'; }
bool isWordByte(int c) { return isLetter(c) || isDigit(c) || c == '_'; }
int hexValue(int c) {
   if (isDigit(c)) return c - '0';
   if (c >= 'a' && c <= 'f') return c - 'a' + 10;
   if (c >= 'A' && c <= 'F') return c - 'A' + 10;
   return -1;
}

class Reader {
   public:
   Reader(std::istream& stream, bool relaxed, JSONReader::ObjectTransform* objectTransform)
      : buffer(stream.rdbuf()), relaxed(relaxed), objectTransform(objectTransform) {}

   // The whole input has to be one value; after it only white space and comments may follow.
   std::unique_ptr<JSONNode> parseDocument() {
      std::unique_ptr<JSONNode> root = readValue();
      skipSpaceAscii();
      int c = get();
      if (c == endOfInput) return root;
      fail(LocalizedString(modulePath, "Extra character after the end of JSON: `{0}`", static_cast<char>(c)));
   }

   // The first byte is consumed without a look, so the caller must have the stream at the opening
   // quote. Nothing is read past the closing quote, which leaves the stream directly behind it.
   std::string parseStringLiteral() {
      get();
      return readStringLiteral();
   }

   private:
   // A failed read is the end of input and leaves the position unchanged.
   int get() {
      if (!buffer) return endOfInput;
      // Bytes from 0x80 up arrive as 128 to 255, not as negative numbers, so they cannot be
      // mistaken for the end of input.
      int c = buffer->sbumpc();
      if (c == std::streambuf::traits_type::eof()) return endOfInput;
      if (c == '\n') {
         previousColumn = static_cast<int32_t>(column);
         ++line;
         column = 0;
      } else {
         ++column;
      }
      return c;
   }

   // Takes the byte that get returned last. The end of input must not be passed, since get did not
   // move the position for it; callers test for it first.
   void unget(int c) {
      buffer->sputbackc(static_cast<char>(c));
      if (column > 0) {
         --column;
      } else {
         --line;
         column = static_cast<uint32_t>(previousColumn);
         previousColumn = -1;
      }
   }

   // The position is that of the last byte read, with lines and columns counted from 1. Columns
   // count bytes, so a UTF-8 character of two bytes takes two.
   [[noreturn]] void fail(LocalizedString&& message) { throw JSONParsingException(std::move(message), line, column); }

   void skipSpaceAscii() {
      for (;;) {
         int c = get();
         if (c == endOfInput) return;
         if ((c >= 9 && c <= 13) || c == ' ') continue;
         if (c == '/') {
            int second = get();
            if (second == '/') {
               for (int skipped = get(); skipped != endOfInput && skipped != '\n'; skipped = get()) {}
               continue;
            }
            // A slash that starts no comment needs two bytes put back, the later one first, so
            // that the caller sees the slash again.
            if (second != endOfInput) unget(second);
         }
         unget(c);
         return;
      }
   }

   std::unique_ptr<JSONNode> readValue() {
      skipSpaceAscii();
      int c = get();
      if (c == endOfInput) fail(LocalizedString(modulePath, "Expected a value, got end of input"));
      if (c == '"') return std::make_unique<JSONNode>(JSONNode::String, readStringLiteral());
      if (c == '+' || c == '-' || isDigit(c)) {
         // The sign or digit goes back because readNumber reads the literal from its start.
         // Strings, containers and words are instead entered with their first byte consumed.
         unget(c);
         return readNumber();
      }
      if (c == '{' || c == '[') {
         // Parsing recurses once per container level, so this limit bounds the stack that a deeply
         // nested document can use.
         if (depth >= JSONReader::maxDepth)
            fail(LocalizedString(modulePath, "Arrays and objects are nested deeper than {0} levels", JSONReader::maxDepth));
         ++depth;
         std::unique_ptr<JSONNode> node = c == '{' ? readObject() : readArray();
         --depth;
         return node;
      }
      if (c == 'R' && relaxed) {
         int next = get();
         if (next == endOfInput) fail(LocalizedString(modulePath, "Unterminated raw string literal"));
         if (next == '{') return readRawBlock();
         // An R without a brace is the start of an ordinary bare word, such as Red, so the peeked
         // byte is returned and the word is read from the R on.
         unget(next);
         return readLiteral(c);
      }
      if (isLetter(c) || c == '_') return readLiteral(c);
      fail(LocalizedString(modulePath, "Expected a value"));
   }

   std::unique_ptr<JSONNode> readObject() {
      auto object = std::make_unique<JSONNode>(JSONNode::Object);
      skipSpaceAscii();
      int c = get();
      // An empty object returns here, before the transform at the end, so the transform is called
      // only for objects with members.
      if (c == '}') return object;
      if (c != endOfInput) unget(c);
      // Points at the link that the next member goes into. This appends without walking the chain
      // and keeps document order.
      std::unique_ptr<JSONNode>* tail = &object->firstChild;
      for (;;) {
         skipSpaceAscii();
         c = get();
         if (c == endOfInput) fail(LocalizedString(modulePath, "Error parsing an object: expected a property name, got end of input"));
         if (c != '"') {
            // A closing brace can get here with members present only after a comma, which allows
            // the more precise message.
            if (c == '}' && object->firstChild)
               fail(LocalizedString(modulePath, "Error parsing an object: expected a double-quoted string, trailing commas are not allowed"));
            fail(LocalizedString(
               modulePath, "Error parsing an object: expected a double-quoted string as a property name, the invalid sequence begins with `{0}`",
               static_cast<char>(c)));
         }
         std::string key = readStringLiteral();
         skipSpaceAscii();
         c = get();
         if (c == endOfInput) fail(LocalizedString(modulePath, "Error parsing an object: expected `:` delimiter, got end of input"));
         if (c != ':') fail(LocalizedString(modulePath, "Error parsing an object: expected `:` delimiter, got `{0}`", static_cast<char>(c)));
         *tail = readValue();
         (*tail)->key = std::move(key);
         tail = &(*tail)->nextSibling;
         skipSpaceAscii();
         c = get();
         if (c == endOfInput)
            fail(LocalizedString(modulePath, "Error parsing an object: expected `,` or a closing `}`, got end of input"));
         if (c == '}') break;
         if (c != ',')
            fail(LocalizedString(modulePath, "Error parsing an object: expected `,` or a closing `}`, got `{0}`", static_cast<char>(c)));
      }
      // Inner objects are finished first, so the transform sees its object with nested results
      // already in place, but with an empty key: the enclosing object sets the key on whatever
      // node comes back. It therefore has to return a node and not null.
      if (objectTransform && *objectTransform) return (*objectTransform)(std::move(object));
      return object;
   }

   std::unique_ptr<JSONNode> readArray() {
      auto array = std::make_unique<JSONNode>(JSONNode::Array);
      skipSpaceAscii();
      int c = get();
      if (c == ']') return array;
      if (c != endOfInput) unget(c);
      std::unique_ptr<JSONNode>* tail = &array->firstChild;
      for (;;) {
         *tail = readValue();
         tail = &(*tail)->nextSibling;
         skipSpaceAscii();
         c = get();
         if (c == endOfInput) fail(LocalizedString(modulePath, "Error parsing an array: expected `,` or a closing `]`, got end of input"));
         if (c == ']') return array;
         if (c != ',')
            fail(LocalizedString(modulePath, "Error parsing an array: expected `,` or a closing `]`, got `{0}`", static_cast<char>(c)));
         // Looks past the comma for the end of input or a closing bracket to report these
         // precisely, then returns the byte so that readValue sees the element's start.
         skipSpaceAscii();
         c = get();
         if (c == endOfInput) fail(LocalizedString(modulePath, "Error parsing an array: expected a value, got end of input"));
         if (c == ']') fail(LocalizedString(modulePath, "Error parsing an array: expected a value, trailing commas are not allowed"));
         unget(c);
      }
   }

   // Expects the opening quote to be consumed already. Bytes other than the quote and the
   // backslash are copied unchanged, so UTF-8 sequences and line breaks pass through.
   std::string readStringLiteral() {
      std::string text;
      for (;;) {
         int c = get();
         if (c == endOfInput) fail(LocalizedString(modulePath, "Error parsing a string literal: expected a closing double-quote"));
         if (c == '"') return text;
         if (c != '\\') {
            text.push_back(static_cast<char>(c));
            continue;
         }
         c = get();
         switch (c) {
            // There is no fall-through into the next case, because fail does not return.
            case endOfInput: fail(LocalizedString(modulePath, "Error parsing a string literal: unterminated escape sequence"));
            case '"':
            case '\\':
            case '/': text.push_back(static_cast<char>(c)); break;
            case 'b': text.push_back('\b'); break;
            case 'f': text.push_back('\f'); break;
            case 'n': text.push_back('\n'); break;
            case 'r': text.push_back('\r'); break;
            case 't': text.push_back('\t'); break;
            case 'u': text.push_back(readUnicodeEscape()); break;
            default:
               fail(LocalizedString(modulePath, "Error parsing a string literal: invalid escape sequence `\\{0}`", static_cast<char>(c)));
         }
      }
   }

   char readUnicodeEscape() {
      int code = 0;
      for (int i = 0; i < 4; ++i) {
         int c = get();
         if (c == endOfInput) fail(LocalizedString(modulePath, "Error parsing a string literal: unterminated unicode escape sequence"));
         int digit = hexValue(c);
         if (digit < 0)
            fail(LocalizedString(modulePath, "Error parsing a string literal: unexpected character in the escape sequence: `{0}`",
                                 static_cast<char>(c)));
         code = code * 16 + digit;
      }
      if (code >= 0x80) fail(LocalizedString(modulePath, "Error parsing a string literal: unicode values over 0x7F are not supported"));
      return static_cast<char>(code);
   }

   // Collects the literal's text without converting it, so no digits are lost; the node converts
   // it when it is read. A leading plus is dropped: +1.5e3 is stored as 1.5e3.
   std::unique_ptr<JSONNode> readNumber() {
      auto number = std::make_unique<JSONNode>(JSONNode::Number);
      std::string& text = number->value;
      int c = get();
      if (c == '-')
         text.push_back('-');
      else if (c != '+' && c != endOfInput)
         unget(c);
      // 0 integer part, 1 fraction, 2 exponent.
      int part = 0;
      // The part only moves forward, so a second point, or a point after the exponent, ends the
      // number. For 1.2.3 the node holds 1.2 and the second point goes back, where the caller
      // refuses it as a delimiter.
      for (;;) {
         c = get();
         if (c == endOfInput) break;
         if (isDigit(c)) {
            text.push_back(static_cast<char>(c));
         } else if (c == '.' && part == 0) {
            text.push_back('.');
            part = 1;
         } else if ((c == 'e' || c == 'E') && part < 2) {
            text.push_back(static_cast<char>(c));
            part = 2;
            int sign = get();
            if (sign == '+' || sign == '-')
               text.push_back(static_cast<char>(sign));
            else if (sign != endOfInput)
               unget(sign);
         } else {
            unget(c);
            break;
         }
      }
      if (text.empty() || text == "-") fail(LocalizedString(modulePath, "Invalid number literal"));
      return number;
   }

   std::unique_ptr<JSONNode> readLiteral(int first) {
      std::string word(1, static_cast<char>(first));
      for (;;) {
         int c = get();
         if (c == endOfInput) break;
         if (!isWordByte(c)) {
            unget(c);
            break;
         }
         word.push_back(static_cast<char>(c));
      }
      if (word == "true") return std::make_unique<JSONNode>(JSONNode::True);
      if (word == "false") return std::make_unique<JSONNode>(JSONNode::False);
      if (word == "null") return std::make_unique<JSONNode>(JSONNode::Null);
      // The three keywords are tested first, so an unquoted true stays a boolean in relaxed mode
      // too.
      if (relaxed) return std::make_unique<JSONNode>(JSONNode::String, std::move(word));
      fail(LocalizedString(modulePath, "Expected a value, got `{0}`", word));
   }

   // Starts after the opening R and brace. Inner braces are counted and kept: R{a{b}c} gives
   // a{b}c, since the first closing brace lowers the nesting from 1 to 0 and the second finds 0
   // and ends the block. Nothing is escaped, so a brace inside quotes counts as well.
   std::unique_ptr<JSONNode> readRawBlock() {
      std::string text;
      uint64_t nesting = 0;
      for (;;) {
         int c = get();
         if (c == endOfInput) fail(LocalizedString(modulePath, "Invalid raw string literal"));
         if (c == '}') {
            if (nesting == 0) break;
            --nesting;
         } else if (c == '{') {
            ++nesting;
         }
         text.push_back(static_cast<char>(c));
      }
      return std::make_unique<JSONNode>(JSONNode::String, std::move(text));
   }

   // The buffer and the transform are borrowed from the caller and must outlive the reader.
   std::streambuf* buffer;
   uint32_t line = 1;
   uint32_t column = 0;
   // -1 means that no line end is remembered.
   int32_t previousColumn = -1;
   bool relaxed;
   JSONReader::ObjectTransform* objectTransform;
   uint32_t depth = 0;
};

}

// The position goes into the message text and is also kept in the members, so a handler can use it
// without parsing the text.
JSONParsingException::JSONParsingException(LocalizedString&& message, uint32_t line, uint32_t column)
   : JSONException(LocalizedString(modulePath, "{0}, at line {1}, column {2}", message, line, column)), line(line), column(column) {}

std::unique_ptr<JSONNode> JSONReader::parse(std::istream& input, bool relaxed, ObjectTransform&& objectTransform) {
   // The transform is used in place through its address and is not moved from. Reading goes around
   // the stream's own functions, so its state flags do not show that the end was reached.
   return Reader(input, relaxed, &objectTransform).parseDocument();
}

std::unique_ptr<JSONNode> JSONReader::parse(std::string_view text, bool relaxed, ObjectTransform&& objectTransform) {
   MemoryBuf buffer(text);
   std::istream input(&buffer);
   return parse(input, relaxed, std::move(objectTransform));
}

std::string JSONReader::parseStringLiteral(std::istream& input) { return Reader(input, false, nullptr).parseStringLiteral(); }

}
