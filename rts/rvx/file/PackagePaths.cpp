/*
 * Joins and splits the backslash paths of a package and turns its property text into a map.
 * Splitting off an extension builds on splitting the path, so dots in directory names never count.
 * The property functions fill the caller's map in place and return it, so calls can be chained.
 */
#include "rts/rvx/file/PackagePaths.hpp"

#include "rts/rvx/data/Utf16Text.hpp"

namespace norda::rvx {

std::u16string JoinPath(std::u16string_view a, std::u16string_view b) {
   if (b.empty()) return std::u16string(a);
   if (a.empty()) return std::u16string(b);
   std::u16string joined(a);
   if (a.back() != u'/' && a.back() != PathSeparator) joined += PathSeparator;
   joined += b;
   return joined;
}

std::pair<std::u16string_view, std::u16string_view> SplitPath(std::u16string_view path) {
   size_t last = path.rfind(PathSeparator);
   if (last == std::u16string_view::npos) return {std::u16string_view(), path};
   if (last == 1 && path.find(PathSeparator) == 0) return {path.substr(0, 2), path.substr(2)};
   return {path.substr(0, last), path.substr(last + 1)};
}

std::pair<std::u16string, std::u16string> SplitExtension(const std::u16string& path) {
   std::u16string_view leaf = SplitPath(path).second;
   size_t leafStart = path.size() - leaf.size();
   size_t dot = std::u16string_view::npos;
   for (size_t i = 0; i < leaf.size(); ++i) {
      if (leaf[i] == u'.') dot = i;
      else if (leaf[i] == u' ' || leaf[i] == PathSeparator) dot = std::u16string_view::npos;
   }
   // The dot is counted from the start of the leaf, hence leafStart below. The extension keeps its
   // dot: d\a.tar.gz gives d\a.tar and .gz.
   if (dot == std::u16string_view::npos || dot == 0) return {path, std::u16string()};
   return {path.substr(0, leafStart + dot), path.substr(leafStart + dot)};
}

PropertyMap& ReadProperties(std::istream& input, PropertyMap& list) {
   std::string line;
   while (std::getline(input, line)) {
      if (line.empty() || line[0] == '#') continue;
      size_t colon = line.find(':');
      if (colon == std::string::npos) continue;
      std::u16string name = toUtf16(std::string_view(line).substr(0, colon));
      std::u16string value = toUtf16(std::string_view(line).substr(colon + 1));
      // Carriage return is among the blanks because getline leaves it at the end of a CRLF line.
      // The name is not trimmed.
      const std::u16string_view blanks = u"\t\n\r ";
      size_t first = value.find_first_not_of(blanks);
      if (name.empty() || first == std::u16string::npos) continue;
      list[name] = value.substr(first, value.find_last_not_of(blanks) - first + 1);
   }
   return list;
}

PropertyMap& MergeProperties(PropertyMap& list, const PropertyMap& other) {
   for (const auto& [key, value] : other) list[key] = value;
   return list;
}

}
