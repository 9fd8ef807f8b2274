#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "engine/api/SetSummary.h"

// A look at the set that a piece belongs to, for the join page's line about it, away from
// the window's thread: first the set's shape from the pieces' sizes alone
// (Engine::Summarize), then, when a checksum list or recovery pieces lie beside the set,
// its bytes (Engine::Verify), which may take a while. Every finding comes as one line
// (found), in the window's thread, with whether the set's recovery pieces can rebuild what
// it lacks. A new look, a stop or the look's end drops what an earlier look would still
// say.
//
// A line starts with its verdict, and the verdict is what a join of the set would do:
// join it (长度无误, 校验和一致), rebuild what is lost into the output (可以重建), join it
// while its recovery pieces want a repair (数据完好，可修复), refuse (无法合并, or 无法重建
// when more is lost than the recovery pieces can rebuild), or ask first (合并前将询问).
// After the verdict come the details: the pieces and their size, or the files named.
class SetLook : public QObject {
  Q_OBJECT

 public:
  struct Line {
    QString verdict;
    QString details;
  };

  explicit SetLook(QObject* parent = nullptr);
  // Stops every look and waits for it.
  ~SetLook() override;

  // Looks at the set of the piece at path; anything that is no existing piece of a set
  // gives an empty line. A look still going is stopped.
  void Look(const QString& path);
  // Stops the look and waits until it has let go of the set: a run is about to start
  // and may need the set to itself.
  void Stop();
  // Whether the last look was stopped before it had said all.
  bool Interrupted() const { return interrupted_; }
  // Whether every look has ended and said all it will: nothing more comes until the next
  // Look (idle() tells when that is so).
  bool Idle() const { return running_ == 0; }
  // The stop of the latest look: a test that holds a look in the middle lets it go on
  // once it is told to stop.
  std::stop_token Current() const;

  // "3 个分割文件，共 2.56 KB" for a set that is whole.
  static QString Count(const tesmarin::SetSummary& summary);
  // What the look says for a summary of the set: the verdict and the count for a set
  // whose lengths are all that can be checked (there is no checksum list), or "正在校验 "
  // and the count for a set whose bytes are to be checked (against its list or its
  // recovery pieces), or the verdict and what is wrong, naming the files.
  static Line Summary(const tesmarin::SetSummary& summary);
  // "校验和一致：" and the count: the bytes match the checksum list.
  static Line Verified(const tesmarin::SetSummary& summary);
  // What the recovery pieces can rebuild, the files named (pieces, then recovery pieces):
  // 可以重建 when a piece is among them, else 数据完好，可修复.
  static Line Rebuild(const std::vector<std::string>& names);

 signals:
  void found(const QString& verdict, const QString& details, bool rebuildable);
  // Every look has ended, after the last word any of them said.
  void idle();

 private:
  struct Job {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> ended;
  };
  void Work(const std::stop_token& stop, int look, const QString& path);
  // From the worker: a line of look number look, the last one when final.
  void Say(int look, const Line& line, bool rebuildable, bool final);
  // In the window's thread, once a look's thread has ended.
  void Ended(int generation);

  std::vector<Job> jobs_;
  int look_ = 0;
  int running_ = 0;     // looks whose thread has not yet told the window's thread it ended
  int generation_ = 0;  // of the looks running_ counts: a stop starts another
  bool destroying_ = false;
  bool done_ = true;
  bool interrupted_ = false;
};
