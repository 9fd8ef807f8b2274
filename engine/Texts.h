#pragma once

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

}  // namespace tesmarin::texts
