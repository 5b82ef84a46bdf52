// The store: reconciling a manifest of 2,000 templates into a fresh file and into a file
// that already holds them, and settings reads from four threads with one connection
// against a pool of four.
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "core/catalogue_refresh.hpp"
#include "database/database.hpp"
#include "log/log.hpp"

namespace {

using namespace morvek::app;

// Both calls return an error, so through this store the benchmarks neither read a key from outside
// the process nor save one there.
class NoKeyStore final : public KeyStore {
 public:
  std::string name() const override { return "none"; }
  Result<std::optional<std::string>> loadKey() override { return morvek::base::fail("none"); }
  Result<void> storeKey(const std::string&) override { return morvek::base::fail("none"); }
};

// A loopback server with a manifest of `count` templates, named by MORVEK_TEMPLATES_URL.
class ManifestHost {
 public:
  // The constructor returns only once the server is running and the environment variable names its
  // port, so a refresh started right afterwards can reach it.
  explicit ManifestHost(int count) {
    nlohmann::json templates = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
      const std::string id = "template-" + std::to_string(i);
      templates.push_back({{"id", id},
                           {"name", "Template " + std::to_string(i)},
                           {"description", "A template for benchmarks"},
                           {"category", "web"},
                           {"repo_url", "https://example.invalid/" + id},
                           {"template_path", "templates/" + id},
                           {"bootstrap_url", "https://example.invalid/" + id + "/bootstrap.yaml"},
                           {"icon_url", "https://example.invalid/" + id + "/icon.svg"},
                           {"readme_url", "https://example.invalid/" + id + "/README.md"}});
    }
    // Serialised once, before the listening thread exists. The handler then only reads it, so it
    // needs no lock.
    body_ = nlohmann::json{{"version", "1"}, {"templates", templates}}.dump();
    server_.Get("/templates.json", [this](const httplib::Request&, httplib::Response& response) {
      response.set_content(body_, "application/json");
    });
    // Binding here rather than in the thread makes the system-chosen port known before the URL is
    // built.
    const int port = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::setenv("MORVEK_TEMPLATES_URL",
             ("http://127.0.0.1:" + std::to_string(port) + "/templates.json").c_str(), 1);
  }
  // Stopping comes first because it makes listen_after_bind return; a join before it would wait
  // forever. After the join no handler can still be reading body_.
  ~ManifestHost() {
    server_.stop();
    thread_.join();
  }

 private:
  std::string body_;
  httplib::Server server_;
  std::thread thread_;
};

// The name is fixed and each call empties the directory, so a benchmark must have finished with
// its files before another one calls this.
std::filesystem::path scratchDirectory() {
  auto dir = std::filesystem::temp_directory_path() / "morvek-catalogue-bench";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

// Each iteration uses a new name, fresh-0.db to fresh-4.db, so no file holds templates from an
// earlier pass. Opening the database is timed along with the refresh.
void BM_ReconcileIntoFreshFile(benchmark::State& state) {
  log::setOutputForTesting([](std::string_view) {});
  ManifestHost host(2000);
  const auto dir = scratchDirectory();
  int run = 0;
  for (auto _ : state) {
    const auto path = dir / ("fresh-" + std::to_string(run++) + ".db");
    auto db = Database::NewDatabase(path.string(), {.keyStore = std::make_shared<NoKeyStore>()});
    if (!db) state.SkipWithError(db.error().message().c_str());
    if (auto refreshed = refreshCatalogue(**db); !refreshed) {
      state.SkipWithError(refreshed.error().message().c_str());
    }
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ReconcileIntoFreshFile)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ReconcileIntoFilledFile(benchmark::State& state) {
  log::setOutputForTesting([](std::string_view) {});
  ManifestHost host(2000);
  const auto dir = scratchDirectory();
  const auto path = (dir / "filled.db").string();
  // Fills the file outside the timed loop. The result holding this database goes out of scope with
  // the if statement, before the loop opens the same path again.
  if (auto first = Database::NewDatabase(path, {.keyStore = std::make_shared<NoKeyStore>()})) {
    (void)refreshCatalogue(**first);
  }
  for (auto _ : state) {
    auto db = Database::NewDatabase(path, {.keyStore = std::make_shared<NoKeyStore>()});
    if (!db) state.SkipWithError(db.error().message().c_str());
    if (auto refreshed = refreshCatalogue(**db); !refreshed) {
      state.SkipWithError(refreshed.error().message().c_str());
    }
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ReconcileIntoFilledFile)->Unit(benchmark::kMillisecond)->Iterations(5);

// Four threads reading settings at once, through `state.range(0)` connections.
void BM_ConcurrentSettingReads(benchmark::State& state) {
  log::setOutputForTesting([](std::string_view) {});
  // A manifest without templates: this benchmark reads settings only, but the URL variable still
  // points at the loopback server.
  ManifestHost host(0);
  const auto dir = scratchDirectory();
  auto db = Database::NewDatabase((dir / "reads.db").string(),
                                  {.keyStore = std::make_shared<NoKeyStore>(),
                                   .maxConnections = static_cast<size_t>(state.range(0))});
  (*db)->SetSetting("install_mode", "standard");
  for (auto _ : state) {
    // A jthread joins when destroyed, so the end of each iteration waits for all four readers and
    // their 4 x 500 = 2,000 reads fall within the timed span.
    std::vector<std::jthread> readers;
    for (int t = 0; t < 4; ++t) {
      readers.emplace_back([&] {
        for (int i = 0; i < 500; ++i) benchmark::DoNotOptimize((*db)->GetSetting("install_mode"));
      });
    }
  }
  // The library multiplies 2,000 by the number of iterations and divides by the time taken: 10 ms
  // per iteration gives 200,000 reads per second.
  state.counters["reads_per_s"] =
      benchmark::Counter(2000, benchmark::Counter::kIsIterationInvariantRate);
  // Lets go of the database before its directory is deleted.
  db->reset();
  std::filesystem::remove_all(dir);
}
// The work happens in the reader threads while the main thread waits in join, so wall time is
// measured instead of the main thread's processor time.
BENCHMARK(BM_ConcurrentSettingReads)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
