// A disk in memory for tests: files are strings by name, a bulletin written
// is kept aside until Commit puts it in the map, and flushes and commits can
// be made to fail by name. Names are taken as given, without the look-up's
// rules; the real disk's tests cover those.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "byte_io.h"
#include "disk.h"
#include "error.h"

namespace quarl::testing_util {

class MemoryFileSystem : public FileSystem {
 public:
  std::map<std::string, std::string> files;
  // What the outputs did, in order: "flush NAME", "commit NAME", "discard NAME".
  std::vector<std::string> events;
  std::string fail_flush, fail_commit;  // the name whose flush or commit fails

  Location Locate(std::string_view given, bool for_output) override {
    const std::string name(ShownName(given));
    if (name.empty()) throw Error(err::kBadFileName);
    const bool exists = files.contains(name);
    if (!exists && !for_output) throw Error(err::kFileNotFound, name);
    return Location{name, name, exists, false};
  }
  std::unique_ptr<ByteSource> OpenInput(const Location& where) override {
    return std::make_unique<StringSource>(files.at(where.path));
  }
  std::unique_ptr<OutputFile> OpenOutput(const Location& where) override {
    return std::make_unique<File>(*this, where.path);
  }

 private:
  class File : public OutputFile {
   public:
    File(MemoryFileSystem& disk, std::string name) : disk_(disk), name_(std::move(name)) {}
    void Write(std::string_view bytes) override { bytes_.append(bytes); }
    int Flush() noexcept override {
      disk_.events.push_back("flush " + name_);
      return name_ == disk_.fail_flush ? err::kDiskFull : 0;
    }
    int Commit() override {
      disk_.events.push_back("commit " + name_);
      if (name_ == disk_.fail_commit) return err::kPathFileAccess;
      if (auto old = disk_.files.find(name_); old != disk_.files.end()) old_ = old->second;
      disk_.files[name_] = bytes_;
      return 0;
    }
    void TakeBack() noexcept override {
      if (old_) {
        disk_.files[name_] = *old_;
      } else {
        disk_.files.erase(name_);
      }
    }
    void Discard() noexcept override { disk_.events.push_back("discard " + name_); }

   private:
    MemoryFileSystem& disk_;
    std::string name_;
    std::string bytes_;
    std::optional<std::string> old_;
  };
};

}  // namespace quarl::testing_util
