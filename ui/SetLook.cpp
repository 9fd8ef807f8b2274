#include "SetLook.h"

#include "LocalPath.h"
#include "TrQ.h"
#include "VerdictNotices.h"
#include "engine/api/Engine.h"
#include "engine/api/ProgressEstimate.h"

using tesmarin::SetSummary;

namespace {

// Bytes in the units and digits that the progress shows a speed in: "2.56 KB".
QString SizeText(std::uint64_t bytes) {
  std::string text = tesmarin::ProgressEstimate::RateText(double(bytes));
  if (text.ends_with("/s")) text.resize(text.size() - 2);
  return QString::fromStdString(text);
}

}  // namespace

SetLook::SetLook(QObject* parent) : QObject(parent) {}

SetLook::~SetLook() {
  Stop();
}

QString SetLook::Count(const SetSummary& summary) {
  return TrNQ("%1 个分割文件，共 %2", summary.count).arg(summary.count).arg(SizeText(summary.total));
}

QString SetLook::Summary(const SetSummary& summary) {
  switch (summary.kind) {
    case SetSummary::Kind::NotASet:
      return QString();
    case SetSummary::Kind::Whole:
      // The verdict first, so that it shows however the line is cut for room.
      return summary.listed ? TrQ("正在校验 %1…").arg(Count(summary))
                            : TrQ("长度无误：") + Count(summary);
    default:
      // No question for a last piece that may be missing: the join asks it, if the user
      // goes on.
      return QString::fromStdString(summary.text);
  }
}

QString SetLook::Verified(const SetSummary& summary) {
  return TrQ("校验和一致：") + Count(summary);
}

void SetLook::Look(const QString& path) {
  // Earlier looks are told to stop and end on their own, out of the way of typing; the
  // ones that have ended are collected.
  for (Job& job : jobs_) job.thread.request_stop();
  std::erase_if(jobs_, [](const Job& job) { return job.ended->load(); });
  ++look_;
  done_ = false;
  interrupted_ = false;
  Job job{{}, std::make_shared<std::atomic<bool>>(false)};
  job.thread = std::jthread([this, look = look_, path, ended = job.ended](std::stop_token stop) {
    Work(stop, look, path);
    ended->store(true);
  });
  jobs_.push_back(std::move(job));
}

void SetLook::Stop() {
  for (Job& job : jobs_) job.thread.request_stop();
  jobs_.clear();  // each joins as it goes
  if (!done_) interrupted_ = true;
  done_ = true;
  ++look_;  // whatever the stopped looks had still posted is old news
}

void SetLook::Work(const std::stop_token& stop, int look, const QString& path) {
  try {
    const std::string piece = LocalPath::Of(path);
    const SetSummary summary = tesmarin::Engine::Summarize(piece);
    // Recovery pieces hold a checksum of every stretch of the set, as a list holds one of
    // every piece: damage of the same length shows only in the bytes.
    const bool verify =
        summary.kind == SetSummary::Kind::Whole && (summary.listed || summary.recovery > 0);
    Say(look, Summary(summary), summary.kind == SetSummary::Kind::Rebuildable, !verify);
    if (!verify || stop.stop_requested()) return;

    VerdictNotices notices;
    bool rebuildable = false;
    tesmarin::VerifyRequest request{piece};
    request.onDamaged = [&rebuildable](bool can) { rebuildable = can; };
    const tesmarin::Outcome outcome = tesmarin::Engine::Verify(request, {notices, stop});
    using Kind = tesmarin::Outcome::Kind;
    switch (outcome.kind) {
      case Kind::Done:
        return Say(look, Verified(summary), false, true);
      case Kind::Cancelled:
        return;
      case Kind::Failed:
        return Say(look, TrQ("无法校验：") + Count(summary), false, true);
      default: {  // what is wrong, as the check said it: a damaged piece, most likely
        QString verdict = QString::fromStdString(notices.Verdict());
        // The check's advice on how to repair is the command line's; here the page's
        // repair button beside the line is the way.
        if (rebuildable) verdict = verdict.section(u'\n', 0, 0);
        return Say(look, verdict, rebuildable, true);
      }
    }
  } catch (...) {
    // A set that cannot even be looked at gets no line; the join will say why.
    Say(look, QString(), false, true);
  }
}

void SetLook::Say(int look, const QString& text, bool rebuildable, bool final) {
  QMetaObject::invokeMethod(
      this,
      [this, look, text, rebuildable, final] {
        if (look != look_) return;
        if (final) done_ = true;
        emit found(text, rebuildable);
      },
      Qt::QueuedConnection);
}
