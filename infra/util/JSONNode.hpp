// The in-memory tree of a JSON document: objects and arrays as chains of owned child nodes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norda {

// One value of a JSON document. A node owns its children (firstChild and their nextSibling
// chain) and every sibling after it. Members of an object keep document order and their keys
// need not be unique; lookups return the first. Errors are JSONExceptions.
struct JSONNode {
   enum Type { Object = 0, Array = 1, String = 2, Number = 3, True = 4, False = 5, Null = 6 };

   std::unique_ptr<JSONNode> firstChild;
   std::unique_ptr<JSONNode> nextSibling;
   // Member name inside an object; empty for array elements and roots.
   std::string key;
   // Decoded text of a string; literal text of a number; empty for the other types.
   std::string value;
   Type type = Null;

   JSONNode() = default;
   explicit JSONNode(Type type, std::string value = {}) : value(std::move(value)), type(type) {}
   JSONNode(JSONNode&& other) noexcept = default;
   JSONNode& operator=(JSONNode&& other) noexcept;
   JSONNode(const JSONNode&) = delete;
   JSONNode& operator=(const JSONNode&) = delete;
   // Frees the subtree and the following siblings in constant stack depth.
   ~JSONNode();

   static const char* getJSONTypeName(Type type);
   // Throws unless the type is exactly the expected one (True and False are different types).
   void checkJSONType(Type expected) const;
   // Throws for objects and arrays.
   void checkSimpleType() const;

   // The first member with the key; throws for a non-object, findChild also for a missing key.
   JSONNode& findChild(std::string_view key);
   const JSONNode& findChild(std::string_view key) const;
   JSONNode* tryFindChild(std::string_view key);
   const JSONNode* tryFindChild(std::string_view key) const;

   const std::string& readString() const;
   // As atoll: digits after an optional sign up to the first non-digit, saturating at the limits.
   int64_t readInt() const;
   // As atof: the longest prefix forming a decimal floating-point number.
   double readDouble() const;
   bool readBool() const;

   void iterateChildren(std::function<void(JSONNode&)> visit) const;
   // Number of children of an object or array.
   uint64_t size() const;

   static JSONNode makeStringNode(std::string_view text);
   static JSONNode makeNullNode();

   // The single-line JSON text of this node and its subtree (never its siblings).
   std::string print() const;
   // Strings and numbers: their text; true/false: "true"/"false"; null: ""; containers: print().
   std::string asString() const;
   // Deep copy of the node, its subtree and the siblings after it.
   JSONNode clone() const;
   // Moves the members out of an object, leaving it without children; null gives nothing.
   static std::vector<std::pair<std::string, std::unique_ptr<JSONNode>>> destructureObject(std::unique_ptr<JSONNode>&& node);
};

// A view of the elements of one array node.
class JSONArrayRange {
   public:
   // Throws "array expected" unless the node is an array.
   explicit JSONArrayRange(const JSONNode& array);
   // The first element or null; the others follow along nextSibling.
   JSONNode* begin() const { return array->firstChild.get(); }
   uint32_t size() const;

   private:
   const JSONNode* array;
};

}
