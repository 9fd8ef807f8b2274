#include "SetLook.h"

#include <algorithm>

#include "LocalPath.h"
#include "TrQ.h"
#include "VerdictNotices.h"
#include "engine/api/Engine.h"
#include "engine/api/NameList.h"
#include "engine/api/PieceNames.h"
#include "engine/api/ProgressEstimate.h"

using tesmarin::SetSummary;

namespace {

// Bytes in the units and digits that the progress shows a speed in: "2.56 KB".
QString SizeText(std::uint64_t bytes) {
  std::string text = tesmarin::ProgressEstimate::RateText(double(bytes));
  if (text.ends_with("/s")) text.resize(text.size() - 2);
  return QString::fromStdString(text);
}

QString Names(const std::vector<std::string>& names) {
  return QString::fromStdString(tesmarin::texts::NameList(names));
}

bool NamesAPiece(const std::vector<std::string>& names) {
  return std::any_of(names.begin(), names.end(),
                     [](const std::string& name) { return tesmarin::PieceNames::IsPiece(name); });
}

}  // namespace

SetLook::SetLook(QObject* parent) : QObject(parent) {}

SetLook::~SetLook() {
  destroying_ = true;
  Stop();
}

QString SetLook::Count(const SetSummary& summary) {
  const auto count = static_cast<unsigned long>(summary.count);
  return TrQN("%1 个分割文件，共 %2", "%1 个分割文件，共 %2", count)
      .arg(summary.count)
      .arg(SizeText(summary.total));
}

SetLook::Line SetLook::Summary(const SetSummary& summary) {
  switch (summary.kind) {
    case SetSummary::Kind::NotASet:
      return {};
    case SetSummary::Kind::Whole:
      return summary.listed || summary.recovery > 0
                 ? Line{TrQ("正在校验 %1…").arg(Count(summary)), {}}
                 : Line{TrQ("长度无误："), Count(summary)};
    case SetSummary::Kind::Rebuildable:
      // Only recovery pieces lost: the pieces' bytes are checked before the line says
      // they are whole.
      return NamesAPiece(summary.pieces) ? Rebuild(summary.pieces)
                                         : Line{TrQ("正在校验 %1…").arg(Count(summary)), {}};
    case SetSummary::Kind::BeyondRepair:
      return {TrQ("无法重建："), Names(summary.pieces)};
    case SetSummary::Kind::LastMayBeMissing:
      // Said, not asked: the join asks, if the user goes on.
      return {TrQ("合并前将询问："), QString::fromStdString(summary.text)};
    case SetSummary::Kind::Problem:
      break;
  }
  return {TrQ("无法合并："), QString::fromStdString(summary.text)};
}

SetLook::Line SetLook::Verified(const SetSummary& summary) {
  return {TrQ("校验和一致："), Count(summary)};
}

SetLook::Line SetLook::Rebuild(const std::vector<std::string>& names) {
  return {NamesAPiece(names) ? TrQ("可以重建：") : TrQ("数据完好，可修复："), Names(names)};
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
  ++running_;
  job.thread = std::jthread([this, look = look_, generation = generation_, path,
                             ended = job.ended](std::stop_token stop) {
    Work(stop, look, path);
    ended->store(true);
    // After every word the look posted: the window's thread learns of its end last.
    QMetaObject::invokeMethod(this, [this, generation] { Ended(generation); },
                              Qt::QueuedConnection);
  });
  jobs_.push_back(std::move(job));
}

std::stop_token SetLook::Current() const {
  return jobs_.empty() ? std::stop_token() : jobs_.back().thread.get_stop_token();
}

void SetLook::Ended(int generation) {
  if (generation == generation_ && --running_ == 0) emit idle();
}

void SetLook::Stop() {
  for (Job& job : jobs_) job.thread.request_stop();
  jobs_.clear();  // each joins as it goes
  // Their ends, still posted, are old news too.
  ++generation_;
  if (running_ > 0) {
    running_ = 0;
    if (!destroying_) emit idle();
  }
  if (!done_) interrupted_ = true;
  done_ = true;
  ++look_;  // whatever the stopped looks had still posted is old news
}

void SetLook::Work(const std::stop_token& stop, int look, const QString& path) {
  try {
    const std::string piece = LocalPath::Of(path);
    const SetSummary summary = tesmarin::Engine::Summarize(piece, stop);
    // Recovery pieces hold a checksum of every stretch of the set, as a list holds one of
    // every piece: damage of the same length shows only in the bytes.
    const bool whole =
        summary.kind == SetSummary::Kind::Whole ||
        (summary.kind == SetSummary::Kind::Rebuildable && !NamesAPiece(summary.pieces));
    const bool verify = whole && (summary.listed || summary.recovery > 0);
    const bool rebuildable = summary.kind == SetSummary::Kind::Rebuildable;
    Say(look, Summary(summary), rebuildable, !verify);
    if (!verify || stop.stop_requested()) return;

    VerdictNotices notices;
    // What the check finds wrong, file by file, and whether the recovery pieces can
    // rebuild it (asked only for a set that has them and is not whole).
    std::vector<std::string> wrong;
    std::vector<std::string> lost;  // pieces, not recovery pieces
    bool recovery = false, canRebuild = false;
    tesmarin::VerifyRequest request{piece};
    std::string verdict;  // what is wrong, as the check says it: a damaged piece, most likely
    request.onVerdict = [&](const std::string& said) { verdict = said; };
    using Status = tesmarin::VerifyRequest::Status;
    request.onPiece = [&](const tesmarin::VerifyRequest::Piece& found) {
      if (found.status == Status::Fine || found.status == Status::Verified ||
          found.status == Status::Unlisted)
        return;
      wrong.push_back(found.name);
      if (tesmarin::PieceNames::IsPiece(found.name)) lost.push_back(found.name);
    };
    request.onDamaged = [&](bool can) {
      recovery = true;
      canRebuild = can;
    };
    const tesmarin::Outcome outcome = tesmarin::Engine::Verify(request, {notices, stop});
    using Kind = tesmarin::Outcome::Kind;
    switch (outcome.kind) {
      case Kind::Done:
        return Say(look, Verified(summary), false, true);
      case Kind::Cancelled:
        return;
      case Kind::Failed:
        return Say(look, {TrQ("无法校验："), Count(summary)}, false, true);
      default:
        break;
    }
    if (recovery && canRebuild) return Say(look, Rebuild(wrong), true, true);
    if (recovery) return Say(look, {TrQ("无法重建："), Names(lost)}, false, true);
    Say(look, {TrQ("无法合并："), QString::fromStdString(verdict)}, false, true);
  } catch (...) {
    // A set that cannot even be looked at gets no line; the join will say why.
    Say(look, {}, false, true);
  }
}

void SetLook::Say(int look, const Line& line, bool rebuildable, bool final) {
  QMetaObject::invokeMethod(
      this,
      [this, look, line, rebuildable, final] {
        if (look != look_) return;
        if (final) done_ = true;
        emit found(line.verdict, line.details, rebuildable);
      },
      Qt::QueuedConnection);
}
