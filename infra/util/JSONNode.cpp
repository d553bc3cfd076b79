// Type checks, lookups, conversions, printing, cloning and iterative destruction of JSON trees.
#include "infra/util/JSONNode.hpp"

#include "infra/util/JSONException.hpp"
#include "infra/util/JSONWriter.hpp"
#include "infra/util/LeanStringStream.hpp"

#include <cstdlib>
#include <limits>

namespace norda {

namespace {

// Implements a JSON value as a tree of nodes linked by owning first-child and next-sibling
// pointers. The typed readers check the node's type first and throw on a mismatch, then convert
// the stored text, so a number is parsed each time it is read. Lookups and counts walk the sibling
// chain and take linear time. Because a node owns its later siblings as well as its children,
// destroying, cloning and taking apart a tree all have to handle both links, and they do so with
// loops instead of recursion.
constexpr const char* modulePath = "norda/infra/util/JSONNode";

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Frees a chain of nodes without recursion: a node's children are spliced in front of its
// siblings until it has neither and can be freed with nothing left below it.
void freeChain(std::unique_ptr<JSONNode> chain) {
   while (chain) {
      if (chain->firstChild) {
         // For a node A with children B and C and sibling D, B is detached, A keeps C as its first
         // child, and B is put in front of A. The order matters: B's sibling link must be emptied
         // into A before it is overwritten with A, or C would be destroyed there.
         std::unique_ptr<JSONNode> child = std::move(chain->firstChild);
         chain->firstChild = std::move(child->nextSibling);
         child->nextSibling = std::move(chain);
         chain = std::move(child);
      } else {
         std::unique_ptr<JSONNode> next = std::move(chain->nextSibling);
         // The old node is deleted here with both links empty, so its destructor finds nothing to
         // free and does not enter this function again.
         chain = std::move(next);
      }
   }
}

}

JSONNode::~JSONNode() {
   if (firstChild) freeChain(std::move(firstChild));
   if (nextSibling) freeChain(std::move(nextSibling));
}

JSONNode& JSONNode::operator=(JSONNode&& other) noexcept {
   // Through a temporary, so that assigning a node from its own subtree frees the rest safely.
   JSONNode moved(std::move(other));
   std::swap(firstChild, moved.firstChild);
   std::swap(nextSibling, moved.nextSibling);
   std::swap(key, moved.key);
   std::swap(value, moved.value);
   // The previous content now sits in the temporary and is freed on return. The sibling link was
   // swapped too, so the node also leaves its old chain and takes over the other's.
   std::swap(type, moved.type);
   return *this;
}

const char* JSONNode::getJSONTypeName(Type type) {
   switch (type) {
      case Object: return "JSON object";
      case Array: return "JSON array";
      case String: return "JSON string";
      case Number: return "JSON number";
      case True:
      case False: return "JSON boolean";
      case Null: return "JSON null value";
   }
   return "";
}

void JSONNode::checkJSONType(Type expected) const {
   if (type == expected) return;
   // A member whose key is the empty string gets the message without a key, like an array element
   // or a root.
   if (!key.empty())
      throw JSONException(LocalizedString(modulePath, "unexpected JSON type for key '{0}': received {1}, expected: {2}", key,
                                          getJSONTypeName(type), getJSONTypeName(expected)));
   throw JSONException(
      LocalizedString(modulePath, "unexpected JSON type: received {0}, expected: {1}", getJSONTypeName(type), getJSONTypeName(expected)));
}

void JSONNode::checkSimpleType() const {
   if (type != Object && type != Array) return;
   throw JSONException(LocalizedString(modulePath, "unexpected JSON type: received {0}, expected boolean, number, string or null",
                                       getJSONTypeName(type)));
}

const JSONNode* JSONNode::tryFindChild(std::string_view name) const {
   checkJSONType(Object);
   for (const JSONNode* child = firstChild.get(); child; child = child->nextSibling.get())
      if (child->key == name) return child;
   return nullptr;
}

// The cast is sound because this overload is called on a non-const node, whose children are not
// const either.
JSONNode* JSONNode::tryFindChild(std::string_view name) { return const_cast<JSONNode*>(std::as_const(*this).tryFindChild(name)); }

const JSONNode& JSONNode::findChild(std::string_view name) const {
   if (const JSONNode* child = tryFindChild(name)) return *child;
   throw JSONException(LocalizedString(modulePath, "entry {0} missing", name));
}

JSONNode& JSONNode::findChild(std::string_view name) { return const_cast<JSONNode&>(std::as_const(*this).findChild(name)); }

const std::string& JSONNode::readString() const {
   checkJSONType(String);
   return value;
}

int64_t JSONNode::readInt() const {
   checkJSONType(Number);
   const char* p = value.c_str();
   while (isSpace(*p)) ++p;
   bool negative = *p == '-';
   if (*p == '-' || *p == '+') ++p;
   // Accumulated as a negative number, whose range includes the most negative value.
   constexpr int64_t lowest = std::numeric_limits<int64_t>::min();
   int64_t result = 0;
   for (; *p >= '0' && *p <= '9'; ++p) {
      int digit = *p - '0';
      // Checks that result * 10 - digit stays in range before computing it. For
      // 9223372036854775808 the last step has result -922337203685477580 and digit 8; the bound is
      // the same number, so the digit is accepted and gives exactly the lowest value. With a last
      // digit of 9 the bound is -922337203685477579, the test holds and the result saturates.
      if (result < (lowest + digit) / 10) return negative ? lowest : std::numeric_limits<int64_t>::max();
      result = result * 10 - digit;
   }
   if (negative) return result;
   // The lowest value has no positive counterpart and negating it would overflow, so an unsigned
   // 9223372036854775808 becomes the maximum, 9223372036854775807.
   return result == lowest ? std::numeric_limits<int64_t>::max() : -result;
}

double JSONNode::readDouble() const {
   checkJSONType(Number);
   return std::strtod(value.c_str(), nullptr);
}

bool JSONNode::readBool() const {
   if (type == True) return true;
   if (type == False) return false;
   throw JSONException(LocalizedString(modulePath, "boolean expected"));
}

void JSONNode::iterateChildren(std::function<void(JSONNode&)> visit) const {
   // The sibling link is read after the visitor returns, so a visitor may change the child's
   // content but must not free it or detach it from the chain.
   for (JSONNode* child = firstChild.get(); child; child = child->nextSibling.get()) visit(*child);
}

uint64_t JSONNode::size() const {
   if (type != Object && type != Array)
      throw JSONException(LocalizedString(modulePath, "unexpected JSON type: received {0}, expected: {1} or {2}", getJSONTypeName(type),
                                          getJSONTypeName(Array), getJSONTypeName(Object)));
   uint64_t count = 0;
   for (const JSONNode* child = firstChild.get(); child; child = child->nextSibling.get()) ++count;
   return count;
}

JSONNode JSONNode::makeStringNode(std::string_view text) { return JSONNode(String, std::string(text)); }

JSONNode JSONNode::makeNullNode() { return JSONNode(Null); }

std::string JSONNode::print() const {
   LeanStringStream<256> out;
   JSONWriter writer(out, JSONWriter::AllowOverride::Yes, JSONWriter::Style::SingleLine);
   writer.jsonValue(*this);
   return out.str();
}

std::string JSONNode::asString() const {
   switch (type) {
      case String:
      case Number: return value;
      case True: return "true";
      case False: return "false";
      case Null: return {};
      case Object:
      case Array: break;
   }
   return print();
}

JSONNode JSONNode::clone() const {
   // Iterative: each pending entry pairs a source node with the empty link its copy goes into.
   JSONNode copy(type, value);
   copy.key = key;
   struct Pending {
      const JSONNode* source;
      std::unique_ptr<JSONNode>* target;
   };
   // The targets are addresses of links inside heap nodes or the local copy. None of these move
   // while the loop runs, so the addresses stay valid even when the vector reallocates. Every link
   // is filled once, so the order of the entries does not affect the result.
   std::vector<Pending> pending;
   if (firstChild) pending.push_back({firstChild.get(), &copy.firstChild});
   if (nextSibling) pending.push_back({nextSibling.get(), &copy.nextSibling});
   while (!pending.empty()) {
      Pending next = pending.back();
      pending.pop_back();
      auto node = std::make_unique<JSONNode>(next.source->type, next.source->value);
      node->key = next.source->key;
      *next.target = std::move(node);
      JSONNode& made = **next.target;
      if (next.source->firstChild) pending.push_back({next.source->firstChild.get(), &made.firstChild});
      if (next.source->nextSibling) pending.push_back({next.source->nextSibling.get(), &made.nextSibling});
   }
   return copy;
}

std::vector<std::pair<std::string, std::unique_ptr<JSONNode>>> JSONNode::destructureObject(std::unique_ptr<JSONNode>&& node) {
   std::vector<std::pair<std::string, std::unique_ptr<JSONNode>>> members;
   if (!node) return members;
   node->checkJSONType(Object);
   std::unique_ptr<JSONNode> member = std::move(node->firstChild);
   while (member) {
      // The rest of the chain is detached first, so that each returned node owns its own subtree
      // but not the members after it. Repeated keys give separate entries in document order.
      std::unique_ptr<JSONNode> rest = std::move(member->nextSibling);
      std::string name = member->key;
      members.emplace_back(std::move(name), std::move(member));
      member = std::move(rest);
   }
   return members;
}

// Only the address is kept, so the node must outlive the range.
JSONArrayRange::JSONArrayRange(const JSONNode& array) : array(&array) {
   if (array.type != JSONNode::Array) throw JSONException(LocalizedString("norda/infra/util/JSONReader", "array expected"));
}

// The elements are counted anew on each call; callers in a loop should keep the result.
uint32_t JSONArrayRange::size() const {
   uint32_t count = 0;
   for (const JSONNode* e = begin(); e; e = e->nextSibling.get()) ++count;
   return count;
}

}
