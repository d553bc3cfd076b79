// Whether any file under a directory holds a text: for checks that a secret reached no log, database or redo file.
#pragma once

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <iterator>
#include <string>

namespace server::test {

inline bool anyFileHolds(const boost::filesystem::path& directory, const std::string& text) {
   for (const auto& entry : boost::filesystem::recursive_directory_iterator(directory)) {
      if (!boost::filesystem::is_regular_file(entry.path())) continue;
      std::ifstream file(entry.path().string(), std::ios::binary);
      std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
      if (content.find(text) != std::string::npos) return true;
   }
   return false;
}

}
