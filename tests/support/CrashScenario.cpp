/*
 * Lays out the files that a split or join starts from, runs it, and predicts the folder's content
 * afterwards. Lay comes first, then Visible for the picture before the run, then Run; Done derives
 * the expected files from that picture alone, without asking the engine. The two checks at the end
 * run the engine again on the resulting folder, and delete the file they joined once they have
 * read it.
 */
#include "CrashScenario.h"

#include <unistd.h>

#include "BytePattern.h"
#include "FolderSnapshot.h"
#include "TestDir.h"
#include "engine/api/Texts.h"

namespace tesmarin::testing {

namespace {

constexpr int kOldPieces = 7;

std::string Piece(std::int64_t k) {
  return "film.avi.dp" + std::to_string(k);
}

}  // namespace

CrashScenario::CrashScenario(bool split, std::uint64_t piece, std::uint64_t length,
                             std::string output)
    : split_(split), piece_(piece), length_(length), output_(std::move(output)) {}

void CrashScenario::Lay(const std::string& folder) const {
  const auto write = [&folder](const std::string& name, const std::string& bytes) {
    FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  };
  if (split_) {
    write("film.avi", BytePattern::Of(length_, 1));
    // The seeds keep the generations apart: 1 for the source, 20 to 26 for the old pieces and 30
    // for the older output, so bytes from the wrong one show up in a comparison.
    for (int k = 0; k < kOldPieces; ++k) write(Piece(k), BytePattern::Of(3000, 20 + k));
  } else {
    TestDir::LaySetIn(folder, "film.avi", length_, piece_, 1);
    write(output_, BytePattern::Of(5000, 30));
  }
}

Outcome CrashScenario::Run(EngineRunner& engine, const std::string& folder) const {
  // The size is passed in KiB, so a piece_ of 3072 becomes "3"; a length that is no multiple of
  // 1024 would be rounded down and no longer match Done.
  if (split_) return engine.Split(folder + "/film.avi", std::to_string(piece_ / 1024));
  return engine.Join(folder + "/" + Piece(0), folder + "/" + output_);
}

CrashScenario::Contents CrashScenario::Done(const Contents& before) const {
  Contents after;
  if (split_) {
    const std::string& source = before.at("film.avi");
    after["film.avi"] = source;
    // The <= gives an exact multiple one more, empty piece: length 2048 with piece 1024 gives dp0
    // and dp1 of 1024 bytes and an empty dp2, while 2500 gives 1024, 1024 and 452. Old pieces past
    // the last new one are not in the result, so they must be gone.
    for (std::uint64_t k = 0; k * piece_ <= length_; ++k)
      after[Piece(static_cast<std::int64_t>(k))] = source.substr(k * piece_, piece_);
  } else {
    after = before;
    after[output_].clear();
    // Joins the pieces in number order up to the first gap; the pieces themselves stay as they
    // were.
    for (std::int64_t k = 0; before.count(Piece(k)); ++k) after[output_] += before.at(Piece(k));
  }
  return after;
}

CrashScenario::Contents CrashScenario::Visible(const std::string& folder) {
  Contents contents;
  for (const auto& [name, entry] : FolderSnapshot::Of(folder))
    if (!FolderSnapshot::IsHidden(name) && name != "lost+found") contents[name] = entry.content;
  return contents;
}

std::string CrashScenario::JoinReadsOneWholeSet(const std::string& folder, const Contents& before) {
  std::string oldSet;
  for (int k = 0; k < kOldPieces; ++k) oldSet += before.at(Piece(k));
  const Contents now = Visible(folder);
  // Taken before the join and with the hidden files, so that a refusal can be shown to have
  // touched nothing, working files included.
  const FolderSnapshot::Entries all = FolderSnapshot::Of(folder);
  EngineRunner join;
  const std::string joined = folder + "/joined";
  const Outcome outcome = join.Join(folder + "/" + Piece(0), joined);
  if (outcome.kind == Outcome::Kind::Refused &&
      join.notices.messages == std::vector<std::string>{texts::kSetInterrupted}) {
    // A reader may refuse a set only while it is part old and part new, says so, and
    // leaves it as it is for the next writer.
    if (FolderSnapshot::Of(folder) != all) return "the refused join changed the folder";
    bool oldSetStands = true;
    for (int k = 0; k < kOldPieces; ++k)
      oldSetStands = oldSetStands && now.count(Piece(k)) && now.at(Piece(k)) == before.at(Piece(k));
    // With all seven old pieces unchanged there is nothing half done to refuse, whatever else lies
    // in the folder.
    if (oldSetStands) return "the whole old set was refused as unfinished";
    if (::access((folder + "/.film.avi.tesmarin-commit").c_str(), F_OK) != 0)
      return "a set without a journal was refused as unfinished";
    return "";
  }
  if (outcome.kind != Outcome::Kind::Done) return "the join did not run: " + outcome.errorText;
  const std::string result = TestDir::Read(joined);
  ::unlink(joined.c_str());
  // A correct join gives either the source, from the new set, or the old pieces end to end; a
  // blend equals neither.
  if (result != before.at("film.avi") && result != oldSet) return "the join read a mix of sets";
  return "";
}

std::string CrashScenario::RecoveredSetProblem(const std::string& folder,
                                               const std::string& source) {
  EngineRunner check;
  if (check.Verify(folder + "/" + Piece(0)).kind != Outcome::Kind::Done)
    return "verify: " + check.notices.messages.back();
  // Verify has to come before this, while the set is still whole. The join after it can succeed
  // only by rebuilding dp2 from the recovery data.
  if (::unlink((folder + "/" + Piece(2)).c_str()) != 0) return "no piece 2";
  const std::string joined = folder + "/joined-after-loss";
  if (check.Join(folder + "/" + Piece(0), joined).kind != Outcome::Kind::Done)
    return "join: " + check.notices.messages.back();
  const std::string result = TestDir::Read(joined);
  ::unlink(joined.c_str());
  if (result != source) return "the join did not rebuild the source";
  // Looked at last, so that working files left by the verify and the join count too.
  for (const auto& [name, entry] : FolderSnapshot::Of(folder))
    if (FolderSnapshot::IsHidden(name)) return "left behind: " + name;
  return "";
}

}  // namespace tesmarin::testing
