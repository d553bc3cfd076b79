/*
 * Runs one reader on the test host and feeds it JSON. open() dumps a document for openText(),
 * which writes it into the session's folder and hands the path to openPath().
 */
#include "ReaderSession.h"

#include <gtest/gtest.h>

namespace urbanform::test {

// The host, log and keywords are declared before reader, so they exist when createReader() gets
// them. The folder is named after the running test, so a session can only be made inside one.
ReaderSession::ReaderSession()
    : reader(host.createReader(log, keywords)),
      folder(freshFolder(std::string("reader-") + ::testing::UnitTest::GetInstance()->current_test_info()->name())) {}

ReaderSession::~ReaderSession() { host.destroy(reader); }

HostStatus ReaderSession::open(const nlohmann::json& document, const std::string& name) {
   return openText(document.dump(), name);
}

HostStatus ReaderSession::openText(const std::string& text, const std::string& name) {
   return openPath(writeFile(folder + "/" + name, text));
}

HostStatus ReaderSession::openPath(const std::string& path, const std::vector<std::string>& parameters) {
   TestStringList list = parameterList(parameters);
   return reader->open(path.c_str(), list);
}

std::vector<std::unique_ptr<TestFeature>> ReaderSession::features() { return readAll(*reader); }

nlohmann::json cityDocument(const nlohmann::json& cityObjects, const nlohmann::json& vertices) {
   return {{"type", "CityJSON"}, {"version", "2.0"}, {"CityObjects", cityObjects}, {"vertices", vertices}};
}

nlohmann::json cityObject(const std::string& type, const nlohmann::json& geometries) {
   return {{"type", type}, {"geometry", geometries}};
}

}  // namespace urbanform::test
