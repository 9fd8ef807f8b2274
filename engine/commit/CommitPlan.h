#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tesmarin {

// What one commit puts in place and takes away, in one folder and under one key (see
// WorkingNames): new file i takes the name FinalPath(i), and every entry that Removes
// goes. A split's plan (SplitPlan) changes many names, a join's (OutputPlan) one.
class CommitPlan {
 public:
  virtual ~CommitPlan() = default;

  const std::string& Folder() const { return folder_; }
  const std::string& Key() const { return key_; }
  virtual std::int64_t NewFiles() const = 0;
  virtual std::string FinalPath(std::int64_t i) const = 0;
  // Whether the commit takes away the folder's entry of this name. Asked for every entry
  // of a folder that may hold many thousand: no copies.
  virtual bool Removes(std::string_view fileName) const = 0;
  // A name that Removes takes, as the plan itself spells it: the same name, but where the
  // folder ignores case, the key's own spelling.
  virtual std::string Spelled(const std::string& fileName) const { return fileName; }

 protected:
  CommitPlan(std::string folder, std::string key)
      : folder_(std::move(folder)), key_(std::move(key)) {}
  CommitPlan(const CommitPlan&) = default;
  CommitPlan& operator=(const CommitPlan&) = default;

 private:
  std::string folder_;
  std::string key_;
};

}  // namespace tesmarin
