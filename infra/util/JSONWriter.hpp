// Streaming JSON writers over a lean string stream, in pretty, single-line and compact styles.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace norda {

class LeanStringStreamBase;
struct JSONNode;

// Writes one JSON value into a stream: callers open objects and arrays, write keys and values
// and close them; the writer puts in separators, line breaks and indentation according to the
// style of each container and refuses calls that would produce malformed JSON.
class JSONWriter {
   public:
   enum class Style : uint8_t {
      // Each element on its own line, indented by two spaces per level.
      Pretty = 0,
      // ", " between elements, no line breaks.
      SingleLine = 1,
      // "," between elements and ":" after keys, no blanks.
      Compact = 2
   };
   // Yes: the style given to beginObject/beginArray is that container's style. No: every
   // container keeps the style the writer was constructed with.
   enum class AllowOverride : uint32_t { Yes = 0, No = 1 };

   // What beginObject/beginArray saved of the enclosing level; handed back to endObject/endArray.
   struct State {
      uint8_t containerState = 0;
      Style style = Style::Pretty;
      uint16_t depth = 0;
      uint16_t first = 0;
   };

   // Misuse of the writer; carries no message.
   class Exception : public std::exception {};

   JSONWriter(LeanStringStreamBase& stream, AllowOverride allowOverride, Style style)
      : stream(stream), style(style), allowOverride(allowOverride) {}

   State beginObject(Style style);
   State beginArray(Style style);
   void endObject(const State& state);
   void endArray(const State& state);
   void objectEntry(std::string_view key);
   void stringValue(std::string_view value);
   void intValue(int64_t value);
   void uintValue(uint64_t value);
   // NaN and the infinities are written as null.
   void doubleValue(double value);
   void boolValue(bool value);
   void nullValue();
   // Raw JSON text, not validated; the single-line and compact styles drop its line feeds.
   void jsonValue(const char* text, uint64_t length);
   // A node tree: containers as with beginObject/beginArray(SingleLine), strings escaped,
   // numbers as their text (made valid JSON where the reader's looser syntax allowed more).
   void jsonValue(const JSONNode& node);
   // Writes the separators a value needs and returns the buffer offset where the caller inserts
   // the value's text later. Inserting moves every later offset.
   uint64_t placeholderValue();

   // The text as one JSON string literal.
   static std::string quote(std::string text);

   private:
   enum ContainerState : uint8_t { Start = 0, Done = 1, InObject = 2, AfterKey = 3, InArray = 4 };

   void beforeValue();
   void afterValue();
   void indent();
   // Structural text and literals, never padded by a pending field width of the stream.
   void raw(const char* text, uint64_t length);
   void writeString(std::string_view text);
   void writeNumberText(std::string_view text);
   State beginContainer(Style style, char bracket, ContainerState inside);
   void endContainer(const State& state, char bracket, ContainerState inside);

   LeanStringStreamBase& stream;
   uint8_t containerState = Start;
   Style style;
   uint16_t depth = 0;
   bool first = true;
   AllowOverride allowOverride;
};

// The writer of whole JSON documents (log lines, stored documents, query plans). While
// suppressed is set every operation writes and changes nothing; subclasses test it as well.
class JSONDocWriter {
   public:
   JSONDocWriter(LeanStringStreamBase& stream, JSONWriter::AllowOverride allowOverride, JSONWriter::Style style)
      : writer(stream, allowOverride, style) {}
   virtual ~JSONDocWriter();

   JSONWriter::State beginObject(JSONWriter::Style style) { return suppressed ? JSONWriter::State{} : writer.beginObject(style); }
   JSONWriter::State beginArray(JSONWriter::Style style) { return suppressed ? JSONWriter::State{} : writer.beginArray(style); }
   void endObject(const JSONWriter::State& state) {
      if (!suppressed) writer.endObject(state);
   }
   void endArray(const JSONWriter::State& state) {
      if (!suppressed) writer.endArray(state);
   }
   void objectEntry(std::string_view key) {
      if (!suppressed) writer.objectEntry(key);
   }
   void stringValue(std::string_view value) {
      if (!suppressed) writer.stringValue(value);
   }
   void intValue(int64_t value) {
      if (!suppressed) writer.intValue(value);
   }
   void uintValue(uint64_t value) {
      if (!suppressed) writer.uintValue(value);
   }
   void doubleValue(double value) {
      if (!suppressed) writer.doubleValue(value);
   }
   void boolValue(bool value) {
      if (!suppressed) writer.boolValue(value);
   }
   void nullValue() {
      if (!suppressed) writer.nullValue();
   }
   void jsonValue(const char* text, uint64_t length) {
      if (!suppressed) writer.jsonValue(text, length);
   }
   void jsonValue(const JSONNode& node) {
      if (!suppressed) writer.jsonValue(node);
   }
   uint64_t placeholderValue() { return suppressed ? 0 : writer.placeholderValue(); }

   protected:
   JSONWriter writer;

   public:
   bool suppressed = false;
};

}
