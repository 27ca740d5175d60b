// The copy benchmark: the program's look-up and "&Copiar" against the same copy straight on the
// client library, on generated charts of accounts, into an embedded destination and into one on
// the loopback server (when VELMAROTINDECA_TEST_SERVER names it), each destination holding first
// a chart of other account codes, then one of the very codes copied. Every program copy runs in a
// process of its own, which reports its time and its peak resident memory; with a display
// (DISPLAY set) it also runs in a real window on the xcb platform. Prints a table and the goals.
//   copy_bench [--rows N]... [--reps R] [--against OTHER_COPY_BENCH]
// By default 50,000 and 200,000 accounts, each copy run 3 times up to 50,000 and once above, so
// that the default run takes a few minutes. --against runs the program copies of another build's
// copy_bench too, side by side.
//   copy_bench --program-copy ORIGIN DESTINATION   (one program copy: the runs' own process)

#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <sstream>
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
  int repetitions = 0;  // 0: by size
  std::string against;  // another build's copy_bench, or empty
};

Options ParseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (!std::strcmp(argv[i], "--rows") && hasValue) {
      options.sizes.push_back(std::atoi(argv[++i]));
    } else if (!std::strcmp(argv[i], "--reps") && hasValue) {
      options.repetitions = std::atoi(argv[++i]);
    } else if (!std::strcmp(argv[i], "--against") && hasValue) {
      options.against = std::filesystem::absolute(argv[++i]).string();
    } else {
      throw std::runtime_error(std::string("usage: ") + argv[0] +
                               " [--rows N]... [--reps R] [--against OTHER_COPY_BENCH]");
    }
  }
  if (options.sizes.empty()) options.sizes = {50000, 200000};
  if (options.repetitions < 0 ||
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

// One way of copying: the bare API in this process, or a program copy in a process of its own.
struct Variant {
  std::string label;
  std::string executable;  // empty: the bare API
  const char* platform = "offscreen";
  bool ours = true;  // this build's program, which the goals are about
};

// The medians of one variant's runs on one case.
struct Measure {
  double seconds = 0;
  double lookupSeconds = 0;
  double peakMb = 0;
  double startMb = 0;
};

struct Row {
  int rows;
  int runs;
  const char* destination;
  const char* former;
  std::string variant;
  bool api = false;
  bool ours = false;
  Measure measure;
  double ratio = 0;  // against the bare API of the same case
};

// The destination file replaced by a copy of the former chart; renamed into place, so that no
// engine still holding the previous file can mistake the new one for it.
void FreshDestination(const std::string& former, const std::string& path) {
  const std::string fresh = path + ".fresh";
  bench::FreshCopy(former, fresh);
  std::filesystem::rename(fresh, path);
}

void ExpectRows(const std::string& database, int expected, const std::string& who) {
  const int held = bench::CatalogCount(database);
  if (held != expected) {
    throw std::runtime_error(who + "'s copy left " + std::to_string(held) + " rows in " + database +
                             ", not " + std::to_string(expected));
  }
}

// Runs one program copy in its own process; the settings file is found through the environment.
bench::ProgramResult RunProgram(const Variant& variant, const std::string& originCode,
                                const std::string& destinationCode) {
  QProcess child;
  child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QString::fromLatin1(variant.platform));
  child.setProcessEnvironment(environment);
  child.start(QString::fromStdString(variant.executable),
              {QStringLiteral("--program-copy"), QString::fromStdString(originCode),
               QString::fromStdString(destinationCode)});
  if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit ||
      child.exitCode() != 0) {
    throw std::runtime_error(variant.label + " copy failed: " + child.errorString().toStdString());
  }
  std::istringstream answer(child.readAllStandardOutput().toStdString());
  bench::ProgramResult result;
  if (!(answer >> result.lookupSeconds >> result.copySeconds >> result.startKb >> result.peakKb)) {
    throw std::runtime_error(variant.label + " copy gave no figures");
  }
  return result;
}

std::vector<Variant> Variants(const Options& options, const std::string& self) {
  const bool display = !qEnvironmentVariable("DISPLAY").isEmpty();
  std::vector<Variant> variants = {{"API", "", "", true}, {"program", self, "offscreen", true}};
  if (display) variants.push_back({"program, xcb", self, "xcb", true});
  if (!options.against.empty()) {
    variants.push_back({"other build", options.against, "offscreen", false});
    if (display) variants.push_back({"other build, xcb", options.against, "xcb", false});
  }
  if (!display) std::fprintf(stderr, "no DISPLAY: the copies in a real window are left out\n");
  return variants;
}

void PrintGoals(const std::vector<Row>& table) {
  std::printf("\nGoals (this build's program, every former chart and platform):\n");
  const auto worst = [&](int rows, const char* destination) -> std::optional<double> {
    std::optional<double> ratio;
    for (const Row& row : table) {
      if (row.rows == rows && row.ours && !row.api && !std::strcmp(row.destination, destination)) {
        ratio = std::max(ratio.value_or(0), row.ratio);
      }
    }
    return ratio;
  };
  const struct {
    int rows;
    const char* destination;
  } ratioGoals[] = {{200000, "embedded"}, {50000, "loopback"}};
  for (const auto& goal : ratioGoals) {
    if (const std::optional<double> ratio = worst(goal.rows, goal.destination)) {
      std::printf("  %d accounts, %s destination: program/API at most %.2f (goal 1.20): %s\n",
                  goal.rows, goal.destination, *ratio, *ratio <= 1.2 ? "met" : "NOT MET");
    } else {
      std::printf("  %d accounts, %s destination: not measured in this run\n", goal.rows,
                  goal.destination);
    }
  }
  std::optional<double> peak;
  for (const Row& row : table) {
    if (row.rows == 200000 && row.ours && !row.api) {
      peak = std::max(peak.value_or(0), row.measure.peakMb);
    }
  }
  if (peak) {
    std::printf(
        "  200000 accounts, look-up and copy: peak resident memory %.1f MB (goal 100 MB): "
        "%s\n",
        *peak, *peak < 100 ? "met" : "NOT MET");
  } else {
    std::printf("  200000 accounts, look-up and copy: not measured in this run\n");
  }
}

int Run(const Options& options, const std::string& self) {
  const std::optional<testsupport::LoopbackServer> server = testsupport::Server();
  const std::optional<std::string> password =
      server ? std::optional<std::string>(server->password) : std::nullopt;
  const std::vector<Variant> variants = Variants(options, self);
  testsupport::TempDir dir;

  std::fprintf(stderr, "generating the charts of accounts in %s\n", dir.Path().c_str());
  const std::string otherCodes = dir.File("other-codes.fdb");
  bench::CreateCompany(otherCodes, bench::GeneratedAccounts(1000, "X"));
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
    const struct {
      const char* label;
      std::string file;
    } formers[] = {{"other codes", otherCodes}, {"same codes", origin}};
    for (const Destination& d : destinations) {
      for (const auto& former : formers) {
        const int repetitions = options.repetitions ? options.repetitions : size <= 50000 ? 3 : 1;
        std::vector<std::vector<bench::ProgramResult>> runs(variants.size());
        for (int r = 0; r < repetitions; ++r) {
          // Each repetition starts with another variant, so that none always runs first.
          for (std::size_t k = 0; k < variants.size(); ++k) {
            const std::size_t v = (k + static_cast<std::size_t>(r)) % variants.size();
            const Variant& variant = variants[v];
            FreshDestination(former.file, d.path);
            bench::ProgramResult result;
            if (variant.executable.empty()) {
              const bench::StraightResult straight =
                  bench::StraightCopy(origin, d.Name(), password);
              if (straight.rows != size) {
                throw std::runtime_error("the straight copy read a short origin");
              }
              result.copySeconds = straight.seconds;
            } else {
              result = RunProgram(variant, originCode, d.code);
            }
            ExpectRows(d.Name(), size, variant.label);
            runs[v].push_back(result);
            std::fprintf(stderr, "%7d rows, %-8s %-11s run %d: %-16s %8.1f ms\n", size, d.kind,
                         former.label, r + 1, variant.label.c_str(),
                         (result.lookupSeconds + result.copySeconds) * 1e3);
          }
        }
        double api = 0;
        for (std::size_t v = 0; v < variants.size(); ++v) {
          std::vector<double> seconds, lookups, peaks, starts;
          for (const bench::ProgramResult& run : runs[v]) {
            seconds.push_back(run.lookupSeconds + run.copySeconds);
            lookups.push_back(run.lookupSeconds);
            peaks.push_back(run.peakKb / 1024.0);
            starts.push_back(run.startKb / 1024.0);
          }
          Row row{size,
                  repetitions,
                  d.kind,
                  former.label,
                  variants[v].label,
                  variants[v].executable.empty(),
                  variants[v].ours,
                  {Median(seconds), Median(lookups), Median(peaks), Median(starts)}};
          if (row.api) api = row.measure.seconds;
          table.push_back(row);
        }
        for (std::size_t v = table.size() - variants.size(); v < table.size(); ++v) {
          table[v].ratio = table[v].measure.seconds / api;
        }
      }
    }
  }

  std::printf(
      "Copy of the chart of accounts: the program's look-up and Copiar against the client API "
      "straight, from the catalogue read to the commit (medians of the runs)\n\n");
  std::printf("%8s %4s  %-11s %-12s %-17s %10s %10s %9s %8s %10s %10s\n", "rows", "runs",
              "destination", "former chart", "copy", "ms", "rows/s", "look-up", "vs API", "peak MB",
              "start MB");
  for (const Row& row : table) {
    std::printf("%8d %4d  %-11s %-12s %-17s %10.1f %10.0f ", row.rows, row.runs, row.destination,
                row.former, row.variant.c_str(), row.measure.seconds * 1e3,
                row.rows / row.measure.seconds);
    if (row.api) {
      std::printf("%9s %8.2f\n", "", row.ratio);
    } else {
      std::printf("%9.1f %8.2f %10.1f %10.1f\n", row.measure.lookupSeconds * 1e3, row.ratio,
                  row.measure.peakMb, row.measure.startMb);
    }
  }
  PrintGoals(table);
  return 0;
}

// One program copy in this process: prints the look-up's and the copy's seconds and the resident
// memory at start and at its peak, in kB.
int RunProgramCopy(int argc, char** argv) {
  if (argc != 4) throw std::runtime_error("--program-copy takes ORIGIN DESTINATION");
  TApplication application(argc, argv);
  const bench::ProgramResult result = bench::ProgramCopy(argv[2], argv[3]);
  std::printf("%.6f %.6f %ld %ld\n", result.lookupSeconds, result.copySeconds, result.startKb,
              result.peakKb);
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
    if (argc > 1 && !std::strcmp(argv[1], "--program-copy")) return RunProgramCopy(argc, argv);
    const Options options = ParseOptions(argc, argv);
    QCoreApplication application(argc, argv);
    return Run(options, QCoreApplication::applicationFilePath().toStdString());
  } catch (const std::exception& failure) {
    std::fprintf(stderr, "copy_bench: %s\n", failure.what());
    return 1;
  }
}
