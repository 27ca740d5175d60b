// The copy benchmark: the program's "&Copiar" against the same copy straight on the client
// library, on generated charts of accounts, into an embedded destination and into one on the
// loopback server (when VELMAROTINDECA_TEST_SERVER names it). Prints rows per second and ratios.
//   copy_bench [--rows N]... [--reps R]

#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "FirebirdFixture.h"
#include "ProgramCopy.h"
#include "Site.h"
#include "StraightCopy.h"
#include "forms/Application.h"

namespace {

struct Options {
  std::vector<int> sizes;
  int repetitions = 5;
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (!std::strcmp(argv[i], "--rows") && hasValue) {
      options.sizes.push_back(std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "--reps") && hasValue) {
      options.repetitions = std::atoi(argv[++i]);
    } else {
      throw std::runtime_error(std::string("usage: ") + argv[0] + " [--rows N]... [--reps R]");
    }
  }
  if (options.sizes.empty()) options.sizes = {1000, 50000};
  if (options.repetitions < 1 ||
      std::any_of(options.sizes.begin(), options.sizes.end(), [](int n) { return n < 1; })) {
    throw std::runtime_error("--rows and --reps take positive numbers");
  }
  return options;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t mid = values.size() / 2;
  return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

struct Destination {
  const char* kind;
  std::string code;    // its company code in the companies database
  std::string path;    // the file
  std::string server;  // "127.0.0.1/port", or empty for the embedded engine
  // How it is reached: the path, or host/port:path.
  std::string Name() const { return server.empty() ? path : server + ":" + path; }
};

struct Row {
  int rows;
  const char* kind;
  double program;  // median seconds
  double straight;
};

// The destination file replaced by a copy of the former chart; renamed into place, so that no
// engine still holding the previous file can mistake the new one for it.
void FreshDestination(const std::string& former, const std::string& path) {
  const std::string fresh = path + ".fresh";
  bench::FreshCopy(former, fresh);
  std::filesystem::rename(fresh, path);
}

void ExpectRows(const std::string& database, int expected, const char* who) {
  const int held = bench::CatalogCount(database);
  if (held != expected) {
    throw std::runtime_error(std::string(who) + "'s copy left " + std::to_string(held) +
                             " rows in " + database + ", not " + std::to_string(expected));
  }
}

int Run(const Options& options) {
  const std::optional<testsupport::LoopbackServer> server = testsupport::Server();
  const std::optional<std::string> password =
      server ? std::optional<std::string>(server->password) : std::nullopt;
  testsupport::TempDir dir;

  std::fprintf(stderr, "generating the charts of accounts in %s\n", dir.Path().c_str());
  const std::string former = dir.File("former.fdb");
  bench::CreateCompany(former, bench::GeneratedAccounts(1000, "X"));
  std::vector<bench::Company> companies;
  for (int size : options.sizes) {
    const std::string origin = dir.File("origin-" + std::to_string(size) + ".fdb");
    if (std::filesystem::exists(origin)) continue;
    bench::CreateCompany(origin, bench::GeneratedAccounts(size, ""));
    companies.push_back({"O" + std::to_string(size), origin, ""});
  }
  std::vector<Destination> destinations = {
      {"embedded", "DLOCAL", dir.File("destination-local.fdb"), ""}};
  if (server) {
    destinations.push_back(
        {"loopback", "DREMOTE", dir.File("destination-remote.fdb"), server->host});
  } else {
    std::fprintf(stderr, "no VELMAROTINDECA_TEST_SERVER: the loopback destination is left out\n");
  }
  for (const Destination& d : destinations) {
    companies.push_back({d.code, d.path, d.server});
  }
  bench::CreateCompanies(dir.File("empresas.fdb"), companies);
  bench::WriteSettings(dir.File("config"), dir.File("empresas.fdb"), password);

  std::vector<Row> table;
  for (int size : options.sizes) {
    const std::string originCode = "O" + std::to_string(size);
    const std::string origin = dir.File("origin-" + std::to_string(size) + ".fdb");
    for (const Destination& d : destinations) {
      std::vector<double> program, straight;
      const auto runProgram = [&] {
        FreshDestination(former, d.path);
        const bench::ProgramResult result = bench::ProgramCopy(originCode, d.code);
        ExpectRows(d.Name(), size, "the program");
        program.push_back(result.seconds);
      };
      const auto runStraight = [&] {
        FreshDestination(former, d.path);
        const bench::StraightResult result = bench::StraightCopy(origin, d.Name(), password);
        if (result.rows != size) throw std::runtime_error("the straight copy read a short origin");
        ExpectRows(d.Name(), size, "the straight API");
        straight.push_back(result.seconds);
      };
      for (int r = 0; r < options.repetitions; ++r) {
        if (r % 2 == 0) {
          runProgram();
          runStraight();
        } else {
          runStraight();
          runProgram();
        }
        std::fprintf(stderr, "%7d rows, %-8s run %d: program %8.1f ms, straight API %8.1f ms\n",
                     size, d.kind, r + 1, program.back() * 1e3, straight.back() * 1e3);
      }
      table.push_back({size, d.kind, Median(program), Median(straight)});
    }
  }

  std::printf(
      "Copy of the chart of accounts: the program's Copiar against the client API "
      "straight (median of %d runs)\n\n",
      options.repetitions);
  std::printf("%8s  %-11s %15s %15s %12s %12s %12s\n", "rows", "destination", "program rows/s",
              "API rows/s", "program ms", "API ms", "program/API");
  for (const Row& row : table) {
    std::printf("%8d  %-11s %15.0f %15.0f %12.1f %12.1f %12.2f\n", row.rows, row.kind,
                row.rows / row.program, row.rows / row.straight, row.program * 1e3,
                row.straight * 1e3, row.program / row.straight);
  }
  return 0;
}

// The offscreen platform's notes on window hints it cannot honour would bury the progress lines.
QtMessageHandler qtDefaultHandler = nullptr;
void QuietOffscreenNotes(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  if (type == QtWarningMsg && text.startsWith(QStringLiteral("This plugin does not support"))) {
    return;
  }
  qtDefaultHandler(type, context, text);
}

}  // namespace

int main(int argc, char** argv) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qtDefaultHandler = qInstallMessageHandler(QuietOffscreenNotes);
  try {
    const Options options = ParseOptions(argc, argv);
    TApplication application(argc, argv);
    return Run(options);
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "copy_bench: %s\n", failure.what());
    return 1;
  }
}
