// A temporary folder for the files of one benchmark run, removed with everything in it at the end.
#pragma once

#include <boost/filesystem.hpp>

#include <string>

namespace norda::bench {

struct BenchDirectory {
   // prefix names the benchmark in the folder's name, so a left-over folder shows its origin.
   explicit BenchDirectory(const std::string& prefix)
      : path(boost::filesystem::temp_directory_path() / boost::filesystem::unique_path(prefix + "-%%%%-%%%%")) {
      boost::filesystem::create_directories(path);
   }
   BenchDirectory(const BenchDirectory&) = delete;
   BenchDirectory& operator=(const BenchDirectory&) = delete;
   ~BenchDirectory() {
      boost::system::error_code ignored;
      boost::filesystem::remove_all(path, ignored);
   }
   boost::filesystem::path path;
};

}
