// The extract package container: one file holding a read-only tree of named directories and files.
// Opening validates the header and parses the whole tree; lookups then only search memory.
#pragma once

#include "rts/rvx/data/DataFile.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace norda {

class Package {
   public:
   // The first eight bytes of a package (20 02 01 62 A0 1E AB 07) read as a little-endian number.
   static constexpr uint64_t signature = 0x07AB1EA062010220ull;
   static constexpr uint64_t headerSize = 28;
   static constexpr uint32_t directoryType = 0x7812CAF1;
   static constexpr uint32_t fileType = 0x7812CAF0;
   // Nothing in the format bounds the nesting; a directory naming itself or an ancestor ends here.
   static constexpr uint32_t maximumDepth = 64;

   // A byte range of the package file, end exclusive.
   struct Extent {
      uint64_t begin = 0;
      uint64_t end = 0;
   };

   class Node {
      public:
      explicit Node(const Extent& extent) : extent(extent) {}
      virtual ~Node();
      const Extent extent;
   };

   class Directory : public Node {
      public:
      Directory(const Extent& extent, std::map<std::u16string, std::shared_ptr<const Node>> entries)
         : Node(extent), entries(std::move(entries)) {}
      // Ordered by UTF-16 code unit.
      const std::map<std::u16string, std::shared_ptr<const Node>> entries;
   };

   class File : public Node {
      public:
      File(const Extent& extent, const Extent& data, std::u16string name) : Node(extent), data(data), name(std::move(name)) {}
      const Extent data;
      // The name stored in the node; lookups use the directory's entry names instead.
      const std::u16string name;
   };

   // Validates the header and parses the tree. Every node parse counts against a budget of one node
   // per eight bytes of file (the smallest node), so that entries sharing a subtree cannot make the
   // parse exponential; nesting deeper than maximumDepth fails as well.
   static std::shared_ptr<const Node> Open(const std::shared_ptr<rvx::DataFile>& file);
   // The node at path (components separated by a backslash) below start, or null. An entry matches
   // a component by its exact name, else by the same Unicode decomposed normal form.
   static std::shared_ptr<const Node> Lookup(const std::shared_ptr<const Node>& start, std::u16string_view path);
};

}
