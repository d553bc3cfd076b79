// The server's option table, its word tables and the debug defaults.
#include "tools/nordad/Options.hpp"

#include "infra/net/ServerShutdownHandler.hpp"
#include "infra/osdep/Filesystem.hpp"
#include "infra/util/GlobalSettings.hpp"
#include "infra/util/LeanStringStream.hpp"
#include "tools/nordad/Listings.hpp"

#include <boost/filesystem/path.hpp>

#include <iostream>
#include <sstream>

namespace server {

using norda::cl::OptionSpec;

// Defines what the server accepts on its command line and which values it starts from. The word
// tables serve twice: they map words to enum values and, through wordChoice, supply the choices
// shown in the help, so a new word appears there by itself. Constructing Options hands every
// option to the base class, whose parser fills them in; an option that only prints a listing ends
// parsing by throwing ExitCode. applyDebugDefaults belongs after parsing, since it fills only what
// was not specified by then.
const std::map<std::string, Command> commandNames = {
   {"run", Command::Run},
   {"configure", Command::Configure},
   {"validate", Command::Validate},
   {"scram-sha256-hash", Command::ScramSha256Hash},
};

// Two words, "ignore" and "open", lead to InitMode::Open, so a value cannot be turned back into a
// unique word.
const std::map<std::string, InitMode> initModeNames = {
   {"fail", InitMode::Fail},
   {"open", InitMode::Open},
   {"ignore", InitMode::Open},
   {"overwrite", InitMode::Overwrite},
};

namespace {

// The port 7483 is also the default of the port option and stands in that option's description;
// change all three together.
constexpr const char* defaultListenConnection = "krv.tcp://localhost:7483";

// Joins the words in map order, which is sorted: commandNames gives
// "[configure|run|scram-sha256-hash|validate]". An empty map gives "[]".
template <class Map>
std::string wordChoice(const Map& map) {
   std::string text = "[";
   for (auto& [word, value] : map) {
      // The text starts as "[", one character long, so a greater length means that a word is
      // already there and a separator is due.
      if (text.size() > 1) text += '|';
      text += word;
   }
   return text + "]";
}

// Takes the default from the constant that also initialises the option, so the help and the real
// default cannot drift apart.
std::string listenConnectionHelp() {
   return std::string("Comma separated list of connections (i.e., krv.tcp://<host>:<port>, "
                      "krv.domain://<host>/domain/<domainName> or krv.pipe://<host>/pipe/<pipeName>) to listen on "
                      "(default: ") +
      defaultListenConnection + ")";
}

// The triggers end the program right where the parser meets them.
[[noreturn]] void finish() { throw ExitCode{0}; }

}

// The base class is constructed first, so each member can be handed *this to attach itself.
// Members are then initialised in the order the class declares them, whatever the order written
// here, so keep the two lists alike. The command and init options hold the word as text, not the
// enum value; the default "open" must therefore be a key of initModeNames. The lambdas given to
// the triggers run during parsing, not here.
Options::Options()
   : CommandLineOptionsWithConfigFile("Norda Server", true),
     port(*this, OptionSpec{.shortName = 'p', .longName = "port",
        .description = "TCP port number to listen on, hidden, use --listen-connection (default: 7483)", .hidden = true},
        7483),
     listenAddresses(*this, OptionSpec{.shortName = 'l', .longName = "listen-addresses",
        .description = "Comma-separated list of host names to listen for TCP connections, defaults to 'localhost' when "
                       "--port is specified, hidden, use --listen-connection",
        .hidden = true}),
     listenConnection(*this, OptionSpec{.longName = "listen-connection", .description = listenConnectionHelp().c_str()},
        defaultListenConnection),
     whitelist(*this, OptionSpec{.longName = "whitelist",
        .description = "Comma-separated list of allowed IP addresses and address ranges (ranges specified using '-' "
                       "separator) for incoming client connections"}),
     logDir(*this, OptionSpec{.longName = "log-dir", .description = "Directory for the diagnostic log files (default: none)"}),
     database(*this, OptionSpec{.shortName = 'd', .longName = "database",
        .description = "Path to the main database file (default: none)"}),
     readOnly(*this, OptionSpec{.longName = "read-only", .description = "Open the main database read-only"}),
     strictSettingsMode(*this, OptionSpec{.longName = "strict-settings-mode",
        .description = "Run in strict options mode, i.e. unknown or invalid options and settings lead to a startup failure"}),
     readSettingsFromEnv(*this, OptionSpec{.longName = "read-settings-from-env",
        .description = "Enables reading setting values from the environment variables with a matching name (upper-case). "
                       "Prefer using config placeholders.",
        .hidden = true}),
     encryptionKey(*this, OptionSpec{.longName = "encryption-key",
        .description = "The enryption key for the main database (other local users can read a command line: prefer a "
                       "--config file with this option or default_database_encryption_key, its value from a file "
                       "placeholder)",
        .secret = true}),
     command(*this, wordChoice(commandNames)),
     help(*this, OptionSpec{.shortName = 'h', .longName = "help", .description = "Show this help"},
        [this] {
           // The only trigger that captures this: the help is made from this object's own options,
           // while the other listings need nothing from it.
           showHelp(std::cout);
           // Flushed before finish throws, so the text is out before the stack unwinds.
           std::cout.flush();
           finish();
        }),
     version(*this, OptionSpec{.longName = "version", .description = "Show version information"},
        [] {
           writeVersionText(std::cout);
           // finish does not return, so options further along the command line are not parsed.
           finish();
        }),
     license(*this, OptionSpec{.longName = "license", .description = "Show list of open source licenses used to build Norda"},
        [] {
           writeLicenseListing(std::cout);
           finish();
        }),
     settings(*this, OptionSpec{.longName = "settings", .description = "Show list of available internal settings"},
        [] {
           // The listing is gathered in full first and then sent to std::cout in one step; the
           // capabilities trigger does the same.
           norda::LeanStringStream<512> listing;
           norda::GlobalSettings::showAll(listing);
           std::cout << listing;
           std::cout.flush();
           finish();
        }),
     capabilities(*this, OptionSpec{.longName = "capabilities", .description = "Show list of capabilities"},
        [] {
           norda::LeanStringStream<512> listing;
           writeCapabilityListing(listing, capabilityTable);
           std::cout << listing;
           std::cout.flush();
           finish();
        }),
     init(*this, OptionSpec{.longName = "init", .label = ("--init " + wordChoice(initModeNames)).c_str(),
        .description = "Initialize main database in specified mode (default: open)"},
        "open"),
     password(*this, OptionSpec{.shortName = 'W', .longName = "password", .description = "Force prompt for password",
        .hidden = true}),
     noPassword(*this, OptionSpec{.shortName = 'w', .longName = "no-password",
        .description = "Do not require a password for the database (warns of security risk)", .hidden = true}),
     callbackPort(*this, OptionSpec{.longName = "callback-port",
        .description = "Callback port for returning connection info, hidden, use --callback-connection", .hidden = true},
        0),
     callbackAddress(*this, OptionSpec{.longName = "callback-address",
        .description = "Callback address for returning connection info will default to 'localhost' if --callback-port "
                       "is set, hidden, use --callback-connection",
        .hidden = true}),
     callbackConnection(*this, OptionSpec{.longName = "callback-connection",
        .description = "Callback connection (i.e., krv.tcp://host:port) returning connection info (default: none)"}),
     initUser(*this, OptionSpec{.longName = "init-user",
        .description = "The user (role) that will be the owner of new databases when created (default: current username)"}),
     noInitPassword(*this, OptionSpec{.longName = "no-init-password", .description = "Whether init-user has a password",
        .hidden = true}),
     sslKey(*this, OptionSpec{.longName = "ssl-key", .description = "Path of the SSL private key"}),
     sslCertificate(*this, OptionSpec{.longName = "ssl-certificate",
        .description = "Path of the SSL certificate chain (expects a pem file)"}),
     allowExperimental(*this, OptionSpec{.longName = "allow-experimental",
        .description = "Allow enabling of experimental feature (default: false)", .hidden = true}),
     telemetryOptIn(*this, OptionSpec{.longName = "telemetry-opt-in",
        .description = "Opt-in for sending product usage data to Korvane", .hidden = true}) {}

Options::~Options() = default;

// Each option is judged by itself, so given and filled values can mix. With location ":temp" and
// only a database specified, that database is kept, while the log directory becomes the temporary
// directory and init still becomes "overwrite".
void Options::applyDebugDefaults(const std::string& location) {
   // Anything but the two special words is taken as a directory path as it stands; it is neither
   // checked nor created here.
   boost::filesystem::path base = location == ":cwd" ? norda::filesystem::current_path()
      : location == ":temp"                          ? norda::filesystem::tempDirectory()
                                                     : boost::filesystem::path(location);
   // Values assigned here count as given (order mark 1), except noPassword's.
   std::ostringstream errors;
   // Leaves a specified option untouched. Values are passed as text even for options of another
   // type, which is why noPassword receives "true".
   auto fill = [&](norda::cl::OptionBase& option, const std::string& value, int32_t ordinal = 1) {
      if (!option.wasSpecified()) option.assign(errors, &value, ordinal);
   };
   fill(database, (base / "debug_main_db.norda").string());
   fill(init, "overwrite");
   fill(noPassword, "true", 0);
   if (!listenConnection.wasSpecified()) fill(listenAddresses, "0.0.0.0");
   // The logs go to the same directory as the default debug database.
   fill(logDir, base.string());
   fill(initUser, "NordaTestUser");
}

}
