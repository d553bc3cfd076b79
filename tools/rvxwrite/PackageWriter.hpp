// Builds a package file: a 28-byte header and a tree of directories and files with UTF-16 names.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace norda::rvxwrite {

class PackageWriter {
   public:
   // Adds a file at path (components separated by a backslash); missing directories are made.
   void addFile(const std::u16string& path, std::vector<uint8_t> content);
   void addDirectory(const std::u16string& path);
   // The whole package: the header, the file contents and then the nodes, children before
   // their directory.
   std::vector<uint8_t> build(uint32_t version = 2) const;

   private:
   struct Node {
      bool directory = true;
      std::vector<uint8_t> content;
      std::map<std::u16string, std::unique_ptr<Node>> entries;
   };

   Node& directoryAt(const std::u16string& path);

   Node root;
};

// Writes bytes to fileName, replacing it; fails with std::runtime_error naming the file.
void writeFile(const std::string& fileName, const std::vector<uint8_t>& bytes);

}
