// Test support for logging: a temporary directory, a running logger writing there, and its lines read back.
#pragma once

#include "infra/util/JSONNode.hpp"
#include "infra/util/JSONReader.hpp"
#include "infra/util/LogConfig.hpp"
#include "infra/util/Logger.hpp"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace norda::test {

// A fresh directory, removed with everything in it at the end.
class TemporaryDirectory {
   public:
   TemporaryDirectory() : path(boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("norda-log-%%%%-%%%%-%%%%")) {
      boost::filesystem::create_directories(path);
   }
   ~TemporaryDirectory() {
      boost::system::error_code ignored;
      boost::filesystem::remove_all(path, ignored);
   }
   TemporaryDirectory(const TemporaryDirectory&) = delete;
   TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

   boost::filesystem::path path;
};

// Sets a setting for the lifetime of the object and restores the default afterwards.
template <class T>
class ScopedSetting {
   public:
   ScopedSetting(Setting<T>& setting, T value) : setting(setting) { setting.setAnyValue(std::any(std::move(value))); }
   ~ScopedSetting() { setting.resetToDefault(); }
   ScopedSetting(const ScopedSetting&) = delete;
   ScopedSetting& operator=(const ScopedSetting&) = delete;

   private:
   Setting<T>& setting;
};

// Seconds since 1970 of a wall-clock time in the machine's time zone.
inline int64_t localSeconds(int year, int month, int day, int hour, int minute, int second) {
   std::tm local{};
   local.tm_year = year - 1900;
   local.tm_mon = month - 1;
   local.tm_mday = day;
   local.tm_hour = hour;
   local.tm_min = minute;
   local.tm_sec = second;
   local.tm_isdst = -1;
   return static_cast<int64_t>(std::mktime(&local));
}

// The complete lines of the file: a last line without its line break is still being written by
// a logging thread and is left out.
inline std::vector<std::string> readLines(const boost::filesystem::path& file) {
   std::vector<std::string> lines;
   std::ifstream in(file.string(), std::ios::binary);
   for (std::string line; std::getline(in, line);)
      if (!in.eof()) lines.push_back(line);
   return lines;
}

// Parses a line that must be one JSON object; a malformed line fails the test.
inline std::unique_ptr<JSONNode> parseLine(const std::string& line) {
   std::unique_ptr<JSONNode> node;
   try {
      node = JSONReader::parse(line);
   } catch (...) {
      ADD_FAILURE() << "not a JSON line: " << line;
      return std::make_unique<JSONNode>(JSONNode::Object);
   }
   EXPECT_EQ(node->type, JSONNode::Object) << line;
   return node;
}

// Runs the process-wide logger for the lifetime of the object with a JSON file listener in a
// temporary directory (base name "capture", no rotation) plus any further listeners given.
class LogCapture {
   public:
   explicit LogCapture(const std::string& moreListeners = "",
      logging::LogContextProvider provider = logging::Logger::emptyLogContextProvider())
      : path(logging::logFilePath, directory.path) {
      logging::startLogging(std::move(provider));
      std::string config = "file,json,all,capture,0";
      if (!moreListeners.empty()) config += "," + moreListeners;
      logger().configure(logging::parseLogConfig(config.c_str()));
   }
   ~LogCapture() { logging::stopLogging(); }
   LogCapture(const LogCapture&) = delete;
   LogCapture& operator=(const LogCapture&) = delete;

   static logging::LoggerImpl& logger() { return *logging::detail::globalLogger.load(); }

   boost::filesystem::path file() const { return directory.path / "capture.log"; }

   // Every line written so far, after a flush.
   std::vector<std::string> rawLines() const {
      EXPECT_TRUE(logging::flushLogger(std::chrono::milliseconds(10000)));
      return readLines(file());
   }

   // The lines with the key, parsed.
   std::vector<std::unique_ptr<JSONNode>> records(const std::string& key) const {
      std::vector<std::unique_ptr<JSONNode>> result;
      for (auto& line : rawLines()) {
         auto node = parseLine(line);
         auto* k = node->tryFindChild("k");
         if (k && k->type == JSONNode::String && k->readString() == key) result.push_back(std::move(node));
      }
      return result;
   }

   // The one record with the key; fails the test when there is not exactly one.
   std::unique_ptr<JSONNode> only(const std::string& key) const {
      auto found = records(key);
      EXPECT_EQ(found.size(), 1u) << "records with key " << key;
      if (found.size() != 1) return std::make_unique<JSONNode>(JSONNode::Object);
      return std::move(found.front());
   }

   TemporaryDirectory directory;

   private:
   ScopedSetting<boost::filesystem::path> path;
};

}
