// tpch_generate: writes the TPC-H tables at a scale factor as '|'-separated files into a folder.
#include "bench/tpch/TpchGenerator.hpp"

#include "infra/util/CommandLineOptions.hpp"
#include "infra/util/RuntimeException.hpp"

#include <iostream>
#include <string>

namespace {

// Turns the command line into generator options and hands them to generateTables, which does the
// work. The option members register with the struct through *this, and main reads them after parse
// has succeeded. The exit status is 0 for success or requested help, 2 for unusable arguments and
// 1 when generation throws a RuntimeException.
struct GenerateOptions : norda::cl::CommandLineOptions {
   GenerateOptions() : CommandLineOptions("Writes the TPC-H tables as '|'-separated files, one per table.", false) {}

   norda::cl::Option<std::string> scaleFactor{*this, {.longName = "scale-factor", .description = "The scale factor (default 1)"}, "1"};
   norda::cl::Option<unsigned> seed{*this, {.longName = "seed", .description = "The seed of the random values (default 1)"}, 1};
   norda::cl::Option<std::string> output{*this, {.shortName = 'o', .longName = "output", .description = "The folder of the files"}};
   norda::cl::Option<unsigned> threads{*this, {.longName = "threads", .description = "Threads (default: one per processor)"}, 0};
   norda::cl::Option<bool> help{*this, {.shortName = 'h', .longName = "help", .description = "Show this help"}};
};

}

int main(int argc, char** argv) {
   GenerateOptions options;
   if (!options.parse(argc, argv)) return 2;
   // The output folder has no default, so leaving it out shows the help as well, but with status 2
   // instead of 0.
   if (options.help.get() || options.output.get().empty()) {
      options.showHelp(std::cout);
      return options.help.get() ? 0 : 2;
   }
   try {
      norda::tpch::GeneratorOptions generator;
      // The factor arrives as text so that fractions such as 0.01 can be given; std::stod throws
      // std::invalid_argument when no number can be read, which the second handler reports as a
      // usage error.
      generator.scaleFactor = std::stod(options.scaleFactor.get());
      generator.seed = options.seed.get();
      generator.directory = options.output.get();
      generator.threads = options.threads.get();
      norda::tpch::generateTables(generator);
   } catch (const norda::RuntimeException& error) {
      std::cerr << "tpch_generate: " << error.getDebugStringRepresentation() << '\n';
      return 1;
   } catch (const std::invalid_argument&) {
      std::cerr << "tpch_generate: the scale factor is no number: " << options.scaleFactor.get() << '\n';
      return 2;
   }
   return 0;
}
