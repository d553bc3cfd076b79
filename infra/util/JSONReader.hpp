// Parsing JSON text into node trees, with errors that name the line and column.
#pragma once

#include "infra/util/JSONException.hpp"

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace norda {

struct JSONNode;

// A syntax error: "{0}, at line {1}, column {2}" around the inner message. The position is the
// 1-based line and the 1-based byte column of the last byte read.
class JSONParsingException : public JSONException {
   public:
   JSONParsingException(LocalizedString&& message, uint32_t line, uint32_t column);

   uint32_t line;
   uint32_t column;
};

// Standard JSON with "//" line comments, looser numbers kept as text, raw control bytes in
// strings and "\u" escapes up to 007F; in relaxed mode also raw blocks (R{...}) and bare words.
class JSONReader {
   public:
   // Called with every non-empty object once it is complete; returns the node that takes the
   // object's place (never null).
   using ObjectTransform = std::function<std::unique_ptr<JSONNode>(std::unique_ptr<JSONNode>&&)>;

   // Containers nested deeper than this are refused with a positioned error, so that text from
   // clients cannot exhaust the stack of the parser or of the code walking the tree.
   static constexpr uint32_t maxDepth = 1000;

   // Reads one value from the stream's position; only white space and comments may follow.
   static std::unique_ptr<JSONNode> parse(std::istream& input, bool relaxed = false, ObjectTransform&& objectTransform = {});
   // The same over the bytes in place, without a copy.
   static std::unique_ptr<JSONNode> parse(std::string_view text, bool relaxed = false, ObjectTransform&& objectTransform = {});
   // Skips one byte (the opening quote the caller stands on) and reads a string literal through
   // its closing quote; nothing after it is read.
   static std::string parseStringLiteral(std::istream& input);
};

}
