// Where statements may name server files: relative paths taken against external_file_root; paths
// in a denied directory or outside every allowed one refused once either list is set, else paths
// outside that root refused while restrict_external_file_root is on.
#pragma once

#include <boost/filesystem/path.hpp>

#include <string>

namespace norda {

template <class T>
class Setting;

extern Setting<std::string> externalFileRoot;       // external_file_root
extern Setting<bool> restrictExternalFileRoot;      // restrict_external_file_root
extern Setting<std::string> externalFileWhitelist;  // external_file_whitelist
extern Setting<std::string> externalFileBlacklist;  // external_file_blacklist

// The path made absolute against external_file_root (itself against the working directory; an
// empty root stands for the working directory). The directory holding the file, its links and
// ".." resolved, is checked: with either list set explicitly it must lie in no denied directory
// and, when the allow list has entries, in an allowed one ("*" allows every directory); else,
// with the restriction on and a root set, it must be the root or lie below it.
// A refusal is logged with its reason and raised as 58P01 "The file {0} is inaccessible or the
// file path is not whitelisted.", which does not tell which rule refused the path.
boost::filesystem::path checkExternalFilePath(const boost::filesystem::path& path);

// The name a server file that a statement or a stored object names is opened by: checked as
// above and made absolute, or, while load_path is set, checked but kept as written, since the
// reader puts load_path in front of it.
boost::filesystem::path resolveExternalFilePath(const std::string& written);

// The path in double quotes, each double quote and '&' escaped by '&'.
std::string toQuotedString(const std::string& path);

}
