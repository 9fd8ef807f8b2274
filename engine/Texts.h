#pragma once

#include <string>

// The fixed texts the operations show, exactly as users know them.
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

// A split whose pieces would replace or remove the source itself (the source is a link
// to one of them).
inline constexpr char kSourceIsPiece[] = "源文件不能是它自己的分割文件！";
// A join that finds its set cut short in the middle of a split, in a place where it
// cannot finish that split's work.
inline constexpr char kSetInterrupted[] = "这组分割文件没有写完，请重新分割！";

// Another split or join is working on the file named.
inline std::string Busy(const std::string& name) {
  return name + " 正在被另一个分割或合并使用，请稍后再试！";
}

}  // namespace tesmarin::texts
