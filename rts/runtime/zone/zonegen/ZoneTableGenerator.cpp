// Build-time tool: compiles the zone list and an installed tz database into the C++ source of
// the embedded time-zone table.
//
//    norda_zone_table_generator <zone list> <zoneinfo directory> <output .cpp>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Zone {
   std::string name;
   std::string source;
};

unsigned char fold(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// The order of the table: ASCII letters folded to lower case, a prefix first.
int compare(const std::string& a, const std::string& b) {
   size_t n = std::min(a.size(), b.size());
   for (size_t i = 0; i < n; ++i) {
      unsigned char x = fold(a[i]), y = fold(b[i]);
      if (x != y) return x < y ? -1 : 1;
   }
   return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

std::vector<Zone> readZoneList(const std::string& path) {
   std::ifstream in(path);
   if (!in) throw std::runtime_error("cannot read " + path);
   std::vector<Zone> zones;
   for (std::string line; std::getline(in, line);) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream fields(line);
      Zone zone;
      fields >> zone.name >> zone.source;
      if (zone.source.empty()) zone.source = zone.name;
      if (zone.name.empty() || zone.name.size() > 32) throw std::runtime_error("bad zone name in line: " + line);
      if (!zones.empty() && compare(zones.back().name, zone.name) >= 0)
         throw std::runtime_error("zone list not strictly ascending at " + zone.name);
      zones.push_back(std::move(zone));
   }
   return zones;
}

std::string readZoneFile(const std::string& directory, const Zone& zone) {
   std::string path = directory + "/" + zone.source;
   std::ifstream in(path, std::ios::binary);
   if (!in) throw std::runtime_error("the tz database has no zone " + zone.source + " (" + path + "); add an alias to the zone list");
   std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
   if (data.size() < 44 || data.compare(0, 4, "TZif") != 0 || data.back() != '\n')
      throw std::runtime_error(path + " is not a compiled zone file");
   if (data[4] != '2' && data[4] != '3') throw std::runtime_error(path + " is not a zone file of version 2 or 3");
   return data;
}

void appendLittleEndian(std::string& out, uint32_t value) {
   for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

// Writes the bytes as string literal lines; octal escapes never swallow a following digit.
void writeLiteral(std::ostream& out, const std::string& bytes) {
   for (size_t i = 0; i < bytes.size(); i += 80) {
      out << "   \"";
      for (size_t j = i; j < bytes.size() && j < i + 80; ++j) {
         unsigned char c = static_cast<unsigned char>(bytes[j]);
         if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
            out << static_cast<char>(c);
         } else {
            char escape[5];
            std::snprintf(escape, sizeof(escape), "\\%03o", c);
            out << escape;
         }
      }
      out << "\"\n";
   }
}

}

int main(int argc, char** argv) {
   if (argc != 4) {
      std::cerr << "usage: " << argv[0] << " <zone list> <zoneinfo directory> <output .cpp>\n";
      return 2;
   }
   try {
      std::vector<Zone> zones = readZoneList(argv[1]);
      std::string blob;
      std::vector<uint32_t> offsets;
      for (const Zone& zone : zones) {
         std::string data = readZoneFile(argv[2], zone);
         offsets.push_back(static_cast<uint32_t>(blob.size()));
         appendLittleEndian(blob, static_cast<uint32_t>(zone.name.size()));
         blob += zone.name;
         appendLittleEndian(blob, static_cast<uint32_t>(data.size()));
         blob += data;
      }
      offsets.push_back(0xFFFFFFFFu);

      std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
      out << "// The embedded time-zone table, generated at build time from the tz database; do not edit.\n"
          << "#include \"rts/runtime/zone/ZoneTableData.hpp\"\n\n"
          << "namespace norda::zonedata {\n\n"
          << "const uint32_t zoneCount = " << zones.size() << ";\n\n"
          << "const uint32_t zoneIndex[" << offsets.size() << "] = {";
      for (size_t i = 0; i < offsets.size(); ++i) out << (i % 8 ? " " : "\n   ") << offsets[i] << "u,";
      out << "\n};\n\n"
          << "const uint64_t zoneBlobSize = " << blob.size() << ";\n\n"
          << "const unsigned char zoneBlob[" << blob.size() + 1 << "] =\n";
      writeLiteral(out, blob);
      out << ";\n\n}\n";
      out.close();
      if (!out) throw std::runtime_error(std::string("cannot write ") + argv[3]);
   } catch (const std::exception& e) {
      std::cerr << "zone table: " << e.what() << "\n";
      std::remove(argv[3]);
      return 1;
   }
   return 0;
}
