#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/api/Tr.h"

// The texts the operations show, exactly as users know them, in Chinese: each is the key
// of its translation in po/ (every string here is taken into po/tesmarin.pot). A fixed
// text is shown through Tr(); one with parts fills them into its translated sentence.
namespace tesmarin::texts {

inline constexpr char kFileNotFound[] = "找不到文件！";
inline constexpr char kEnterSize[] = "请输入大小！";
inline constexpr char kSizeTooSmall[] = "请输入大于1的数！";
inline constexpr char kDiskTooSmall[] = "磁盘空间不够！";
inline constexpr char kReadOnlyQuestion[] = "此文件为只读文件，是否继续？";
inline constexpr char kSplitDone[] = "分割成功！";
inline constexpr char kNameOutput[] = "请指定文件的保存路径和名字！";
inline constexpr char kJoinDone[] = "合并成功！";
inline constexpr char kCancelled[] = "已取消！";
// What the command line calls its standard input and output in its messages.
inline constexpr char kStandardInput[] = "标准输入";
inline constexpr char kStandardOutput[] = "标准输出";

// A split whose pieces would replace or remove the source itself (the source is a link
// to one of them).
inline constexpr char kSourceIsPiece[] = "源文件不能是它自己的分割文件！";
// A run that only reads a set (a join elsewhere, verify) finds it cut short in the middle
// of a split's commit, part old and part new: only a writer of the set may finish that.
inline constexpr char kSetInterrupted[] = "这组分割文件没有写完，请重新分割！";

// Another split or join is working on the file named.
inline std::string Busy(const std::string& name) {
  return Fill(Tr("%s 正在被另一个分割或合并使用，请稍后再试！"), {name});
}
// A commit's journal beside the set that the run will not execute: another user's, no
// regular file, not whole, or speaking of other files than those there.
inline std::string JournalIgnored(const std::string& journal) {
  return Fill(Tr("提交记录 %s 无效，已忽略！"), {journal});
}
// A writer cannot remove such a journal (another user's file in a shared folder), and
// will not write around it.
inline std::string JournalInTheWay(const std::string& journal) {
  return Fill(Tr("无法删除无效的提交记录 %s！"), {journal});
}
// Something that is no regular file (a link, a FIFO, a device) has the lock file's name.
inline std::string LockNotAFile(const std::string& lock) {
  return Fill(Tr("锁文件 %s 不是普通文件，无法加锁！"), {lock});
}

// What a join finds wrong with a set before it writes anything; each names the piece.
inline std::string PieceMissing(const std::string& piece) {
  return Fill(Tr("缺少分割文件 %s！"), {piece});
}
inline std::string PieceTruncated(const std::string& piece) {
  return Fill(Tr("分割文件 %s 不完整！"), {piece});
}
inline std::string PieceOvergrown(const std::string& piece) {
  return Fill(Tr("分割文件 %s 比应有的长！"), {piece});
}
inline std::string PieceDamaged(const std::string& piece) {
  return Fill(Tr("分割文件 %s 已损坏，校验和不符！"), {piece});
}
// The last piece is as long as the first: the set may have lost its last piece, or only
// its empty last piece, which some copy tools leave out. Which one it is the user can
// tell from the source's length: when it is exactly the pieces' total, only the empty
// piece is gone and the join gives the source back.
inline std::string LastMayBeMissing(const std::string& piece, std::uint64_t total) {
  std::string bytes = std::to_string(total);
  for (auto i = static_cast<std::ptrdiff_t>(bytes.size()) - 3; i > 0; i -= 3)
    bytes.insert(static_cast<std::size_t>(i), 1, ',');
  return Fill(
      Tr("分割文件 %s 可能丢失了。原文件若正好 %s 字节则可以合并，否则请先找回它。是否仍然合并？"),
      {piece, bytes});
}
// The checksum list beside the set cannot be used.
inline std::string ListUnreadable(const std::string& list) {
  return Fill(Tr("无法读取校验文件 %s！"), {list});
}
inline std::string ListEmpty(const std::string& list) {
  return Fill(Tr("校验文件 %s 是空的！"), {list});
}
inline std::string ListBadLine(const std::string& list, std::int64_t line) {
  return Fill(Tr("校验文件 %s 第 %s 行格式不对！"), {list, std::to_string(line)});
}
inline std::string ListTooLarge(const std::string& list) {
  return Fill(Tr("校验文件 %s 太大，不是校验文件！"), {list});
}
inline std::string ListLacks(const std::string& list, const std::string& piece) {
  return Fill(Tr("校验文件 %s 中没有 %s！"), {list, piece});
}
// What a check of a set (verify) concludes.
inline constexpr char kSetWhole[] = "分割文件完整！";
inline constexpr char kSetVerified[] = "分割文件完整，校验和全部一致！";
inline std::string MayBeMissing(const std::string& piece) {
  return Fill(Tr("可能缺少分割文件 %s！"), {piece});
}
// A join whose every piece matched the checksum list.
inline constexpr char kJoinVerified[] = "合并成功！\n校验和全部一致！";

// What a run finds wrong with its input or with where it is to write, before it writes
// anything, each naming the file or folder.
// A size beyond the largest the split takes, SizeText's 32-bit range.
inline constexpr char kSizeTooLarge[] = "请输入不大于2147483647的数！";
// A join or verify of a file whose name is no piece's (NAME.dpN).
inline std::string NotAPiece(const std::string& name) {
  return Fill(Tr("%s 不是分割文件，请选择 .dp0 文件！"), {name});
}
// The folder to write into is not there, is no folder, or cannot be written (read-only
// media, no permission).
inline std::string FolderMissing(const std::string& folder) {
  return Fill(Tr("文件夹 %s 不存在，请另选保存位置！"), {folder});
}
inline std::string NotAFolder(const std::string& path) {
  return Fill(Tr("%s 不是文件夹，请另选保存位置！"), {path});
}
inline std::string FolderNotWritable(const std::string& folder) {
  return Fill(Tr("不能写入文件夹 %s，请另选保存位置！"), {folder});
}
// The join's output names a folder, or a file of the set it reads (a piece or the list).
inline std::string OutputIsFolder(const std::string& output) {
  return Fill(Tr("%s 是文件夹，请指定文件的保存路径和名字！"), {output});
}
inline std::string OutputInTheSet(const std::string& output) {
  return Fill(Tr("%s 属于要合并的这组文件，请另选输出文件！"), {output});
}

// A file changed while a run read it: the copy would mix two versions of it.
inline std::string SourceChanged(const std::string& source) {
  return Fill(Tr("源文件 %s 在分割时被修改了！"), {source});
}
inline std::string PieceChanged(const std::string& piece) {
  return Fill(Tr("分割文件 %s 在合并时被修改了！"), {piece});
}
inline std::string PieceChangedInRepair(const std::string& piece) {
  return Fill(Tr("分割文件 %s 在修复时被修改了！"), {piece});
}
// A source that says it is empty but is not (the files of /proc and /sys): its length
// cannot be known before it is read, and a split needs it.
inline std::string SourceSizeUnknown(const std::string& source) {
  return Fill(Tr("无法确定源文件 %s 的大小，不能分割！"), {source});
}
// A split would remove a file of the old set, but what has that name is no regular file
// of this user's (a folder, a FIFO, another user's file): it stays, and the split stops.
inline std::string NotOursToRemove(const std::string& name) {
  return Fill(Tr("%s 不是本用户的普通文件，无法删除，请先移走它！"), {name});
}
// The command line asked a question with no terminal to answer it on.
inline constexpr char kNoTerminalToAnswer[] = "没有终端可以回答，已按“否”处理（可加 --yes）！";
// In a folder that everyone may write (sticky, like /tmp): a name that another user made
// first, or a link of another user's that the output would be written through. Writing
// there would hand that user the data, or write where that user chose.
inline std::string OthersNameInSharedFolder(const std::string& name) {
  return Fill(Tr("%s 是其他用户在共享文件夹中建立的，不能覆盖，请另选名字或位置！"), {name});
}
inline std::string OthersLinkInSharedFolder(const std::string& name) {
  return Fill(Tr("%s 是其他用户在共享文件夹中建立的链接，不能通过它写入，请另选输出文件！"),
              {name});
}
// FAT32 (and FAT16) keep no file of 4 GB or more: a piece, or the join's output, that would
// not fit, told before any byte is copied. The window offers the largest that fits among
// its sizes; the command line takes the same number.
inline std::string PieceTooLargeForFat(const std::string& folder) {
  return Fill(Tr("文件夹 %s 在 FAT32 磁盘上，单个文件不能超过 4GB，"
                 "请选择“FAT32 最大文件”（4194303 KB）或更小的大小！"),
              {folder});
}
inline std::string OutputTooLargeForFat(const std::string& output) {
  return Fill(Tr("%s 超过 4GB，不能保存在 FAT32 磁盘上，请另选保存位置！"), {output});
}

// Recovery pieces. A split asked to survive more lost pieces than a set can, or none the
// layout can hold.
inline std::string RecoveryOutOfRange(int most) {
  return Fill(Tr("恢复文件数请输入 0 到 %s 之间的数！"), {std::to_string(most)});
}
inline std::string RecoveryImpossible(const std::string& source) {
  return Fill(Tr("无法为 %s 生成这么多恢复文件，请减少恢复文件数或加大分割大小！"), {source});
}
// A join to standard output of a set that needs a rebuild: nothing sent can be rebuilt
// in place. The line after it says how to repair the set first (CanRepair).
inline std::string NoRebuildIntoStream(const std::string& pieces) {
  return Fill(Tr("分割文件 %s 缺失或已损坏，合并到标准输出时无法重建！"), {pieces});
}
// A join to standard output when that is the terminal: the bytes of a set are no text.
inline constexpr char kOutputIsTerminal[] = "不能合并到终端，请把标准输出重定向到文件或管道！";
// The line a join that rebuilt adds after its success message.
inline std::string PiecesRebuilt(const std::string& pieces) {
  return Fill(Tr("已用恢复文件重建分割文件 %s！"), {pieces});
}
// More is lost or damaged than the recovery pieces can rebuild.
inline std::string RecoveryShort(const std::string& pieces) {
  return Fill(Tr("恢复文件不足，无法重建分割文件 %s！"), {pieces});
}
// A repair that put the set right; the line after it names what it rebuilt.
inline constexpr char kRepairDone[] = "修复成功！";
// A repair or a check finds no recovery piece of the set that it could use.
inline std::string NoRecovery(const std::string& piece) {
  return Fill(Tr("%s 所在的这组分割文件没有可用的恢复文件！"), {piece});
}
// Recovery pieces that another user put in a folder that everyone may write: no evidence
// of the set, so never read, but the user learns of them.
inline std::string RecoveryIgnored(const std::string& files) {
  return Fill(Tr("恢复文件 %s 是其他用户在共享文件夹中建立的，已忽略！"), {files});
}
// Recovery pieces of two or more splits of the name that the data pieces cannot tell
// apart, where it matters which one is used: nothing is rebuilt from either.
inline std::string RecoveryAmbiguous(const std::string& files) {
  return Fill(
      Tr("恢复文件 %s 来自不同的分割，无法判断哪些属于这组文件，请移走不属于它的恢复文件！"),
      {files});
}
// What verify says of recovery pieces beside a set that are not its own as it was split:
// another split's, swapped, damaged, unreadable, or no regular file.
inline std::string RecoveryNotOfSet(const std::string& files) {
  return Fill(Tr("恢复文件 %s 不属于这组分割文件或已损坏！"), {files});
}
// A repair that finds a recovery piece of a later format version beside the set: that
// version may describe the set in ways this one cannot check, so nothing is rewritten.
inline std::string RecoveryNewer(const std::string& file) {
  return Fill(Tr("恢复文件 %s 的格式版本较新，不能用本程序修复！"), {file});
}
// The read-back of what a run wrote (verifyWritten), and verify's from the medium.
inline constexpr char kReadBackDone[] = "已从磁盘读回校验，全部一致！";
inline constexpr char kReadBackCancelled[] = "读回校验已取消，文件已写好！";
inline std::string ReadBackInMemory(const std::string& folder) {
  return Fill(Tr("文件夹 %s 在内存中，无法从磁盘读回校验！"), {folder});
}
inline std::string ReadBackAlsoDiffer(std::int64_t files) {
  return Fill(Tr("共有 %s 个文件读回不一致！"), {std::to_string(files)});
}
inline constexpr char kReadBackNothingToCompare[] =
    "没有校验文件或恢复文件，只能从磁盘读回长度，无法核对内容！";
inline std::string ReadBackDiffers(const std::string& file, std::uint64_t offset) {
  return Fill(Tr("从磁盘读回的 %s 自第 %s 字节起与写入的不一致！介质可能比标称的小，或已损坏！"),
              {file, std::to_string(offset)});
}

// What verify adds for a set that is not whole: whether a repair can mend it.
inline std::string CanRepair(const std::string& piece) {
  return Fill(Tr("可以用恢复文件修复：tesmarin-cli repair %s！"), {piece});
}

}  // namespace tesmarin::texts
