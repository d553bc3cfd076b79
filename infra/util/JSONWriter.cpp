// Separators, indentation, escaping and node-tree output of the streaming JSON writers.
#include "infra/util/JSONWriter.hpp"

#include "infra/util/JSONNode.hpp"
#include "infra/util/LeanStringStream.hpp"

#include <cmath>

namespace norda {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}

// Appends to the buffer directly instead of through the stream's operators, so a pending field
// width is neither applied nor used up here.
void JSONWriter::raw(const char* text, uint64_t length) {
   CharBuffer& out = stream.getBuffer();
   out.insert(out.end(), text, text + length);
}

// Depth goes up only for containers in Pretty style, so a SingleLine or Compact level between two
// Pretty ones adds no indentation. At depth 3 this writes six spaces.
void JSONWriter::indent() { stream.putRepeated(' ', 2 * uint64_t{depth}); }

// Runs ahead of each value, scalar or container, and is paired with afterValue(). It throws when
// the one root value is already complete (Done) or when an object expects a key first (InObject).
// In the default case, Start and AfterKey, nothing is written: a root value needs no separator,
// and objectEntry() has already put out the one before a key's value.
void JSONWriter::beforeValue() {
   switch (containerState) {
      case Done:
      case InObject: throw Exception();
      case InArray:
         if (!first) {
            if (style == Style::SingleLine)
               raw(", ", 2);
            else
               stream.put(',');
         }
         if (style == Style::Pretty) {
            stream.put('\n');
            indent();
         }
         first = false;
         break;
      default: break;
   }
}

// Moves the state on once a value is complete: a root value ends the document, and a value after a
// key lets the object take its next key. InArray stays as it is, since an array may take another
// element right away.
void JSONWriter::afterValue() {
   if (containerState == Start)
      containerState = Done;
   else if (containerState == AfterKey)
      containerState = InObject;
}

JSONWriter::State JSONWriter::beginContainer(Style newStyle, char bracket, ContainerState inside) {
   beforeValue();
   // Saved after beforeValue(), so the enclosing array's first flag is already false when
   // endContainer() restores it. Depth and style are still the outer ones because both change only
   // below.
   State saved{containerState, style, depth, first};
   stream.put(bracket);
   containerState = inside;
   if (allowOverride == AllowOverride::Yes) style = newStyle;
   first = true;
   if (style == Style::Pretty) ++depth;
   return saved;
}

void JSONWriter::endContainer(const State& state, char bracket, ContainerState inside) {
   // Rejects a bracket of the wrong kind, and also an object closed straight after a key, where
   // the state is still AfterKey.
   if (containerState != inside) throw Exception();
   // An empty container skips the line break and comes out as {} or []. Its depth is then put back
   // by the restore from the saved state below.
   if (style == Style::Pretty && !first) {
      stream.put('\n');
      --depth;
      indent();
   }
   stream.put(bracket);
   containerState = state.containerState;
   style = state.style;
   depth = state.depth;
   first = state.first != 0;
   // Must follow the restore: the closed container counts as one finished value of the enclosing
   // level, so the transition has to start from that level's state.
   afterValue();
}

JSONWriter::State JSONWriter::beginObject(Style newStyle) { return beginContainer(newStyle, '{', InObject); }
JSONWriter::State JSONWriter::beginArray(Style newStyle) { return beginContainer(newStyle, '[', InArray); }
void JSONWriter::endObject(const State& state) { endContainer(state, '}', InObject); }
void JSONWriter::endArray(const State& state) { endContainer(state, ']', InArray); }

void JSONWriter::objectEntry(std::string_view key) {
   if (containerState != InObject) throw Exception();
   if (!first) {
      if (style == Style::SingleLine)
         raw(", ", 2);
      else
         stream.put(',');
   }
   first = false;
   if (style == Style::Pretty) {
      stream.put('\n');
      indent();
   }
   writeString(key);
   if (style == Style::Compact)
      stream.put(':');
   else
      raw(": ", 2);
   // Until a value arrives, a second key or a closing brace now throws.
   containerState = AfterKey;
}

// Copies stretches of ordinary bytes in one go and breaks them only at a byte that needs escaping.
// For a"b it appends a, then the two-byte escape, then b through the final insert after the loop.
// Bytes from 0x80 up pass unchanged, so UTF-8 text stays as it is.
void JSONWriter::writeString(std::string_view text) {
   static constexpr char hexDigits[] = "0123456789abcdef";
   CharBuffer& out = stream.getBuffer();
   out.push_back('"');
   const char* run = text.data();
   const char* end = text.data() + text.size();
   for (const char* p = run; p < end; ++p) {
      // Unsigned, because a plain char may be signed and bytes from 0x80 up would then compare as
      // below 0x20 and be escaped.
      auto byte = static_cast<unsigned char>(*p);
      if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
      out.insert(out.end(), run, p);
      run = p + 1;
      char escape[6] = {'\\', 0, 0, 0, 0, 0};
      unsigned length = 2;
      switch (byte) {
         case '\b': escape[1] = 'b'; break;
         case '\t': escape[1] = 't'; break;
         case '\n': escape[1] = 'n'; break;
         case '\f': escape[1] = 'f'; break;
         case '\r': escape[1] = 'r'; break;
         case '"': escape[1] = '"'; break;
         case '\\': escape[1] = '\\'; break;
         default:
            escape[1] = 'u';
            escape[2] = '0';
            escape[3] = '0';
            escape[4] = hexDigits[byte >> 4];
            escape[5] = hexDigits[byte & 15];
            length = 6;
            break;
      }
      out.insert(out.end(), escape, escape + length);
   }
   out.insert(out.end(), run, end);
   out.push_back('"');
}

void JSONWriter::stringValue(std::string_view value) {
   beforeValue();
   writeString(value);
   afterValue();
}

void JSONWriter::intValue(int64_t value) {
   beforeValue();
   stream << value;
   afterValue();
}

void JSONWriter::uintValue(uint64_t value) {
   beforeValue();
   stream << value;
   afterValue();
}

void JSONWriter::doubleValue(double value) {
   beforeValue();
   // JSON has no literal for NaN or the infinities, hence null.
   if (std::isfinite(value))
      stream << value;
   else
      raw("null", 4);
   afterValue();
}

void JSONWriter::boolValue(bool value) {
   beforeValue();
   if (value)
      raw("true", 4);
   else
      raw("false", 5);
   afterValue();
}

void JSONWriter::nullValue() {
   beforeValue();
   raw("null", 4);
   afterValue();
}

void JSONWriter::jsonValue(const char* text, uint64_t length) {
   beforeValue();
   if (style == Style::Pretty) {
      raw(text, length);
   } else {
      CharBuffer& out = stream.getBuffer();
      // Valid JSON has no raw line feed inside a string literal, so for valid input only white
      // space between tokens is lost. Other blanks, such as indentation, are kept.
      for (const char* p = text; p < text + length; ++p)
         if (*p != '\n') out.push_back(*p);
   }
   afterValue();
}

uint64_t JSONWriter::placeholderValue() {
   beforeValue();
   // Taken after the separators, so the offset is exactly where the value belongs. The writer then
   // counts the value as written and carries on. With several placeholders, filling them from the
   // last to the first keeps the remaining offsets valid.
   uint64_t offset = stream.size();
   afterValue();
   return offset;
}

// The reader keeps number literals as written, and its syntax is looser than JSON's (leading
// zeros and "+", "1.", "-.5", "1e"). Those are brought into JSON form with every digit kept, so
// printed trees and log lines stay valid JSON; text that is no number at all is written as a string.
void JSONWriter::writeNumberText(std::string_view text) {
   size_t i = 0;
   size_t n = text.size();
   bool negative = false;
   if (i < n && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
   size_t integerStart = i;
   while (i < n && isDigit(text[i])) ++i;
   std::string_view integer = text.substr(integerStart, i - integerStart);
   std::string_view fraction;
   if (i < n && text[i] == '.') {
      size_t start = ++i;
      while (i < n && isDigit(text[i])) ++i;
      fraction = text.substr(start, i - start);
   }
   char marker = 0;
   char sign = 0;
   std::string_view exponent;
   if (i < n && (text[i] == 'e' || text[i] == 'E')) {
      marker = text[i++];
      if (i < n && (text[i] == '+' || text[i] == '-')) sign = text[i++];
      size_t start = i;
      while (i < n && isDigit(text[i])) ++i;
      exponent = text.substr(start, i - start);
   }
   // Leftover characters (1.2.3) or no digit before the exponent (-, ., e5) mean this is no
   // number. Nothing has been written up to here, so the whole text can still go out as a string.
   if (i != n || (integer.empty() && fraction.empty())) return writeString(text);

   if (negative) stream.put('-');
   // Stops one short of the end so that 000 keeps a single 0.
   size_t zeros = 0;
   while (zeros + 1 < integer.size() && integer[zeros] == '0') ++zeros;
   integer.remove_prefix(zeros);
   if (integer.empty()) integer = "0";
   raw(integer.data(), integer.size());
   if (!fraction.empty()) {
      stream.put('.');
      raw(fraction.data(), fraction.size());
   }
   // A marker without digits, as in 1e, is dropped together with its sign.
   if (!exponent.empty()) {
      stream.put(marker);
      if (sign) stream.put(sign);
      raw(exponent.data(), exponent.size());
   }
}

void JSONWriter::jsonValue(const JSONNode& root) {
   // Iterative, so that deep trees built outside the reader cannot exhaust the stack.
   struct Frame {
      const JSONNode* nextChild;
      State saved;
      bool isObject;
   };
   boost::container::small_vector<Frame, 16> open;
   auto visit = [&](const JSONNode& node) {
      switch (node.type) {
         case JSONNode::Object:
         case JSONNode::Array: {
            bool isObject = node.type == JSONNode::Object;
            State saved = isObject ? beginObject(Style::SingleLine) : beginArray(Style::SingleLine);
            // The frame holds the next child to write and the state that the matching end call
            // needs.
            open.push_back({node.firstChild.get(), saved, isObject});
            // Skips afterValue() because endContainer() calls it once the children are written.
            return;
         }
         case JSONNode::String: beforeValue(); writeString(node.value); break;
         case JSONNode::Number: beforeValue(); writeNumberText(node.value); break;
         case JSONNode::True: beforeValue(); raw("true", 4); break;
         case JSONNode::False: beforeValue(); raw("false", 5); break;
         case JSONNode::Null: beforeValue(); raw("null", 4); break;
      }
      afterValue();
   };
   visit(root);
   while (!open.empty()) {
      Frame& top = open.back();
      if (!top.nextChild) {
         // Copied out before pop_back(), which destroys the frame that top refers to.
         State saved = top.saved;
         bool isObject = top.isObject;
         open.pop_back();
         if (isObject)
            endObject(saved);
         else
            endArray(saved);
         continue;
      }
      const JSONNode* child = top.nextChild;
      // Advanced before visit(), which may push a frame and reallocate the stack, leaving top
      // dangling. For the same reason top is not used after that call.
      top.nextChild = child->nextSibling.get();
      if (top.isObject) objectEntry(child->key);
      visit(*child);
   }
}

std::string JSONWriter::quote(std::string text) {
   LeanStringStream<16> out;
   JSONWriter writer(out, AllowOverride::Yes, Style::SingleLine);
   writer.stringValue(text);
   return out.str();
}

// The only virtual function is defined out of line, which under the Itanium C++ ABI keeps the
// vtable in this one object file.
JSONDocWriter::~JSONDocWriter() = default;

}
