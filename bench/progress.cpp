// tesmarin-progress: how evenly a run's bar moves. Runs one operation through the engine
// with notices that note every progress report with the time it came, then prints the
// bar's percentage at each tenth of the run's time, the time left that a front end would
// have shown then (ProgressEstimate, as the window and the command line compute it), and
// the largest gap between the percentage and the share of the time gone. An even bar
// reads 10 % at a tenth of the time, 50 % at half; bench/progress.py runs it.
//
//   repair PIECE          repairs PIECE's set in place
//   join PIECE OUTPUT     joins PIECE's set into OUTPUT (which must not exist)
//   verify PIECE          checks PIECE's set
//   split FILE KB N       splits FILE at KB kilobytes with N recovery pieces
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "QuietNotices.h"
#include "engine/api/Engine.h"
#include "engine/api/ProgressEstimate.h"

using namespace tesmarin;

namespace {

using Clock = std::chrono::steady_clock;

class RecordingNotices : public QuietNotices {
 public:
  struct Report {
    std::int64_t ms;
    TransferProgress progress;
  };

  void Progress(const TransferProgress& progress) override {
    reports_.push_back(
        {std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start_).count(),
         progress});
  }
  const std::vector<Report>& Reports() const { return reports_; }

 private:
  Clock::time_point start_ = Clock::now();
  std::vector<Report> reports_;
};

int Usage() {
  std::fputs("usage: see the comment at the top of bench/progress.cpp\n", stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string op = argv[1];
  RecordingNotices notices;
  const Clock::time_point start = Clock::now();
  Outcome outcome;
  if (op == "repair") {
    outcome = Engine::Repair(RepairRequest{argv[2]}, {notices});
  } else if (op == "join" && argc == 4) {
    outcome = Engine::Join(JoinRequest{argv[2], argv[3]}, {notices});
  } else if (op == "verify") {
    outcome = Engine::Verify(VerifyRequest{argv[2]}, {notices});
  } else if (op == "split" && argc == 5) {
    SplitRequest request{argv[2], argv[3]};
    request.recovery = std::atoi(argv[4]);
    outcome = Engine::Split(request, {notices});
  } else {
    return Usage();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (outcome.kind != Outcome::Kind::Done &&
      !(op == "verify" && outcome.kind == Outcome::Kind::Refused)) {
    std::fprintf(stderr, "%s: %s%s\n", op.c_str(), notices.LastMessage().c_str(),
                 outcome.errorText.c_str());
    return 1;
  }

  // The bar at each tenth of the time: the last report before it.
  const auto& reports = notices.Reports();
  ProgressEstimate estimate;
  std::size_t next = 0;
  double worst = 0;
  std::printf("seconds %.2f, reports %zu\n", seconds, reports.size());
  std::printf("time %%   bar %%   time left shown   time left\n");
  for (int tenth = 1; tenth <= 9; ++tenth) {
    const auto at = static_cast<std::int64_t>(seconds * 1000 * tenth / 10);
    const RecordingNotices::Report* last = nullptr;
    while (next < reports.size() && reports[next].ms <= at) {
      estimate.Add(reports[next].ms, reports[next].progress.done);
      last = &reports[next++];
    }
    if (last == nullptr && next > 0) last = &reports[next - 1];
    if (last == nullptr) continue;
    const TransferProgress& p = last->progress;
    const double percent = p.total == 0 ? 100.0 : 100.0 * double(p.done) / double(p.total);
    worst = std::max(worst, std::fabs(percent - tenth * 10.0));
    const auto rate = estimate.Rate();
    const std::string shown = rate && *rate > 0 && p.done < p.total
                                  ? ProgressEstimate::TimeLeftText(double(p.total - p.done) / *rate)
                                  : std::string("-");
    std::printf("%5d %7.1f   %15s   %9.1f\n", tenth * 10, percent, shown.c_str(),
                seconds * (10 - tenth) / 10);
  }
  std::printf("largest gap: %.1f points\n", worst);
  // Every report, for a closer look: TESMARIN_PROGRESS_RAW=1.
  if (std::getenv("TESMARIN_PROGRESS_RAW") != nullptr)
    for (const auto& report : reports)
      std::printf("%lld %llu %llu\n", static_cast<long long>(report.ms),
                  static_cast<unsigned long long>(report.progress.done),
                  static_cast<unsigned long long>(report.progress.total));
  return 0;
}
