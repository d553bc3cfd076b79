/*
 * Collects files and directories as a tree in memory and turns it into the bytes of a package. The
 * add calls walk or extend the tree through directoryAt(); build() then writes it from the leaves
 * up, because a directory lists the byte ranes of its children and these are known only once the
 * children are written. The header comes first in the output but is filled in last, with the range
 * of the root.
 */
#include "tools/rvxwrite/PackageWriter.hpp"

#include "rts/rvx/data/EncodedHeader.hpp"

#include <fstream>
#include <stdexcept>

namespace norda::rvxwrite {

namespace {

constexpr uint64_t signature = 0x07AB1EA062010220ull;
// Each node opens with one of these two words, which tells a directory from a file.
constexpr uint32_t directoryType = 0x7812CAF1;
constexpr uint32_t fileType = 0x7812CAF0;

void append(std::vector<uint8_t>& out, uint32_t width, uint64_t value) {
   size_t at = out.size();
   out.resize(at + width);
   rvx::storeLittleEndian(out.data() + at, width, value);
}

// The length counts UTF-16 units, not bytes, and no terminator follows: "ab" takes 4 + 4 bytes.
void appendName(std::vector<uint8_t>& out, const std::u16string& name) {
   append(out, 4, name.size());
   for (char16_t unit : name) append(out, 2, unit);
}

}

// Walks the path from the root and makes what is absent. An empty path gives the root itself, and
// a backslash at the end adds no component.
PackageWriter::Node& PackageWriter::directoryAt(const std::u16string& path) {
   Node* node = &root;
   size_t start = 0;
   while (start < path.size()) {
      size_t end = path.find(u'\\', start);
      if (end == std::u16string::npos) end = path.size();
      auto& child = node->entries[path.substr(start, end - start)];
      if (!child) child = std::make_unique<Node>();
      if (!child->directory) throw std::invalid_argument("a file stands where a directory is wanted");
      node = child.get();
      start = end + 1;
   }
   return *node;
}

void PackageWriter::addDirectory(const std::u16string& path) { directoryAt(path); }

// A path without a backslash puts the file in the root. A file already there under that name is
// replaced.
void PackageWriter::addFile(const std::u16string& path, std::vector<uint8_t> content) {
   size_t last = path.rfind(u'\\');
   Node& parent = directoryAt(last == std::u16string::npos ? std::u16string() : path.substr(0, last));
   auto file = std::make_unique<Node>();
   file->directory = false;
   file->content = std::move(content);
   parent.entries[last == std::u16string::npos ? path : path.substr(last + 1)] = std::move(file);
}

std::vector<uint8_t> PackageWriter::build(uint32_t version) const {
   // Room for the header: 8 + 4 + 8 + 8 bytes, stored at the end of build().
   std::vector<uint8_t> out(28);
   struct Extent {
      uint64_t begin, end;
   };
   // Writes a node after everything it refers to and returns the node's own range. For one 3-byte
   // file "a" in the root, the content takes bytes 28 to 31, the file node 31 to 57 and the root
   // node 57 to 87, so the header gets 57 and 87. The lambda receives itself as self in order to
   // recurse.
   auto emit = [&out](const Node& node, const std::u16string& name, auto& self) -> Extent {
      if (!node.directory) {
         uint64_t dataBegin = out.size();
         out.insert(out.end(), node.content.begin(), node.content.end());
         uint64_t begin = out.size();
         append(out, 4, fileType);
         append(out, 8, dataBegin);
         append(out, 8, dataBegin + node.content.size());
         appendName(out, name);
         return {begin, out.size()};
      }
      std::vector<std::pair<std::u16string, Extent>> children;
      for (const auto& [childName, child] : node.entries) children.emplace_back(childName, self(*child, childName, self));
      uint64_t begin = out.size();
      append(out, 4, directoryType);
      append(out, 4, children.size());
      for (const auto& [childName, extent] : children) {
         appendName(out, childName);
         append(out, 8, extent.begin);
         append(out, 8, extent.end);
      }
      return {begin, out.size()};
   };
   Extent rootExtent = emit(root, std::u16string(), emit);
   rvx::storeLittleEndian(out.data(), 8, signature);
   rvx::storeLittleEndian(out.data() + 8, 4, version);
   rvx::storeLittleEndian(out.data() + 12, 8, rootExtent.begin);
   rvx::storeLittleEndian(out.data() + 20, 8, rootExtent.end);
   return out;
}

void writeFile(const std::string& fileName, const std::vector<uint8_t>& bytes) {
   std::ofstream file(fileName, std::ios::binary | std::ios::trunc);
   file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
   // Closing flushes what is still buffered, so the check has to come after it to see a failed
   // last write; a failed open shows up here as well.
   file.close();
   if (!file) throw std::runtime_error("cannot write " + fileName);
}

}
