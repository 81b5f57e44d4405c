// Putting the pair in place, and taking it back (the protocol is the
// comment at the top of pair_commit.h; what the next run does is in
// pair_recovery.cc).
#include "pair_commit.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <new>
#include <utility>

namespace quarl {
namespace {

constexpr std::string_view kRoles[] = {"new", "old", "pair", "commit"};

std::string Hex(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

uint64_t SumOf(std::string_view text) {
  Checksum sum;
  sum.Add(text);
  return sum.value();
}

// The name of a target in its traces' names: itself, or a checksum of a
// long one, so that a trace's name stays short enough for every system.
std::string KeyOf(std::string_view target) {
  if (target.size() <= 128) return std::string(target);
  std::string key(1, '#');
  key += Hex(SumOf(target));
  return key;
}

bool Number(std::string_view text, int base, uint64_t* value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value, base);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

// The next field of a line, up to a blank.
std::string_view Field(std::string_view* line) {
  const size_t blank = std::min(line->find(' '), line->size());
  const std::string_view field = line->substr(0, blank);
  line->remove_prefix(std::min(blank + 1, line->size()));
  return field;
}

}  // namespace

std::string PairCommit::TraceName(std::string_view run, Role role, std::string_view target) {
  return ".quarl-" + std::string(run) + "." + std::string(kRoles[static_cast<int>(role)]) + "." +
         KeyOf(target);
}

// "quarl pair R", one "file D LENGTH SUM OLD N TARGET" line for each file
// (OLD "-" where there was none, N the target's length), "sum S" last.
// Written into `text` without taking memory where it has room.
void PairCommit::WriteRecord(std::string_view run, std::span<const Entry> entries,
                             std::string* text) {
  char field[96];
  text->clear();
  text->append("quarl pair ").append(run).append("\n");
  for (const Entry& e : entries) {
    std::snprintf(field, sizeof field, "file %zu %llu %016llx ", e.file.directory,
                  static_cast<unsigned long long>(e.file.length),
                  static_cast<unsigned long long>(e.file.sum));
    text->append(field);
    if (e.old_length < 0) {
      text->append("-");
    } else {
      std::snprintf(field, sizeof field, "%lld", static_cast<long long>(e.old_length));
      text->append(field);
    }
    std::snprintf(field, sizeof field, " %zu ", e.file.target.size());
    text->append(field).append(e.file.target).append("\n");
  }
  std::snprintf(field, sizeof field, "sum %016llx\n",
                static_cast<unsigned long long>(SumOf(*text)));
  text->append(field);
}

std::string PairCommit::Record(std::string_view run, std::span<const Entry> entries) {
  std::string text;
  WriteRecord(run, entries, &text);
  return text;
}

bool PairCommit::ParseRecord(std::string_view text, std::string* run, std::vector<Entry>* entries) {
  const size_t last = text.rfind("sum ");
  uint64_t sum = 0;
  if (last == std::string_view::npos || !text.ends_with('\n') ||
      !Number(text.substr(last + 4, text.size() - last - 5), 16, &sum) ||
      sum != SumOf(text.substr(0, last))) {
    return false;
  }
  std::string_view body = text.substr(0, last);
  const size_t first_end = body.find('\n');
  if (!body.starts_with("quarl pair ") || first_end == std::string_view::npos) return false;
  *run = std::string(body.substr(11, first_end - 11));
  body.remove_prefix(first_end + 1);
  entries->clear();
  while (!body.empty()) {
    if (!body.starts_with("file ")) return false;
    body.remove_prefix(5);
    Entry e;
    uint64_t directory = 0, size = 0;
    if (!Number(Field(&body), 10, &directory) || !Number(Field(&body), 10, &e.file.length) ||
        !Number(Field(&body), 16, &e.file.sum)) {
      return false;
    }
    const std::string_view old = Field(&body);
    uint64_t old_length = 0;
    if (old != "-" && !Number(old, 10, &old_length)) return false;
    e.old_length = old == "-" ? -1 : static_cast<int64_t>(old_length);
    if (!Number(Field(&body), 10, &size) || size >= body.size() || body[size] != '\n') {
      return false;
    }
    e.file.directory = static_cast<size_t>(directory);
    e.file.target = std::string(body.substr(0, size));
    body.remove_prefix(size + 1);
    entries->push_back(std::move(e));
  }
  return !entries->empty();
}

void PairCommit::WriteMark(std::string_view run, std::string_view record, std::string* text) {
  char sum[20];
  std::snprintf(sum, sizeof sum, " %016llx\n", static_cast<unsigned long long>(SumOf(record)));
  text->clear();
  text->append("quarl commit ").append(run).append(sum);
}

std::string PairCommit::Mark(std::string_view run, std::string_view record) {
  std::string text;
  WriteMark(run, record, &text);
  return text;
}

}  // namespace quarl

namespace quarl {

PairCommit::PairCommit(PairDisk& disk, std::vector<PairFile> files, std::string names)
    : disk_(disk), placed_(files.size()), names_(std::move(names)) {
  const std::string_view run = disk_.Run();
  for (PairFile& file : files) {
    directory_count_ = std::max(directory_count_, file.directory + 1);
    new_.push_back(TraceName(run, Role::kNew, file.target));
    old_.push_back(TraceName(run, Role::kOld, file.target));
    entries_.push_back(Entry{std::move(file)});
  }
  // Room for the record and the mark, so that Prepare takes no memory.
  size_t room = 64 + run.size();
  for (const Entry& e : entries_) room += 128 + e.file.target.size();
  record_.reserve(room);
  mark_.reserve(64 + run.size());
  if (!entries_.empty()) {
    record_name_ = TraceName(run, Role::kPair, entries_[0].file.target);
    mark_name_ = TraceName(run, Role::kCommit, entries_[0].file.target);
  }
}

void PairCommit::SetNew(size_t file, uint64_t length, uint64_t sum) noexcept {
  entries_[file].file.length = length;
  entries_[file].file.sum = sum;
}

PairFailure PairCommit::Prepare() {
  for (size_t i = 0; i < entries_.size(); ++i) {
    Entry& e = entries_[i];
    const PairDisk::Look look = disk_.LookAt(e.file.directory, e.file.target);
    if (look.code != 0) return {look.code, i};
    e.old_length = look.kind == PairDisk::Kind::kMissing ? -1 : static_cast<int64_t>(look.length);
    placed_[i] = Placed{};
  }
  WriteRecord(disk_.Run(), entries_, &record_);
  WriteMark(disk_.Run(), record_, &mark_);
  return {};
}

void PairCommit::SyncAll() noexcept {
  for (size_t d = 0; d < directory_count_; ++d) disk_.Sync(d);
}

void PairCommit::Left(std::string_view lead, std::string_view name, std::string_view what,
                      std::string_view then, const Warn& warn) noexcept {
  if (!warn) return;
  try {
    std::string line = "quarl: warning: " + names_ + ": ";
    line.append(lead).append(name).append(what).append("; ").append(then).append("\n");
    warn(line);
  } catch (...) {  // the failure line still says the rest
  }
}

PairFailure PairCommit::Put(const Warn& warn) noexcept {
  const size_t count = entries_.size();
  if (count == 0) return {};
  if (const int code = disk_.Create(0, record_name_, record_); code != 0) {
    disk_.Remove(0, record_name_);  // where only its sync failed
    return {code, count};
  }
  for (size_t i = 0; i < count; ++i) {
    placed_[i].staged = true;  // a name given before the failure goes too
    if (const int code = disk_.Stage(i, new_[i]); code != 0) return Undo({code, i}, warn);
  }
  for (size_t d = 0; d < directory_count_; ++d) {
    if (const int code = disk_.Sync(d); code != 0) return Undo({code, count}, warn);
  }
  if (const int code = disk_.Create(0, mark_name_, mark_); code != 0) {
    return Undo({code, count}, warn);
  }
  for (size_t i = 0; i < count; ++i) {
    if (const PairFailure failure = Replace(i); failure.code != 0) return Undo(failure, warn);
  }
  Clear(warn);
  return {};
}

PairFailure PairCommit::Replace(size_t file) noexcept {
  const PairFile& f = entries_[file].file;
  Placed& placed = placed_[file];
  int code = 0;
  if (entries_[file].old_length < 0) {
    code = disk_.Rename(f.directory, new_[file], f.target);
    if (code == 0) placed.how = How::kFresh;
  } else if ((code = disk_.Exchange(f.directory, new_[file], f.target)) == 0) {
    placed.how = How::kExchanged;
  } else if (code == PairDisk::kNotHere) {
    code = disk_.Link(f.directory, f.target, old_[file]);
    if (code == PairDisk::kNotHere) code = disk_.Copy(f.directory, f.target, old_[file]);
    placed.old_kept = code == 0;
    if (code == 0) code = disk_.Rename(f.directory, new_[file], f.target);
    if (code == 0) placed.how = How::kRenamed;
  }
  if (code == 0) code = disk_.Sync(f.directory);
  return {code, file};
}

// The mark goes first, so that what is left leads back; then each target
// replaced gets its old file again, the last first; then the rest goes.
PairFailure PairCommit::Undo(PairFailure failure, const Warn& warn) noexcept {
  const bool mark_gone = disk_.Remove(0, mark_name_) == 0 && disk_.Sync(0) == 0;
  const bool record_gone = !mark_gone && disk_.Remove(0, record_name_) == 0 && disk_.Sync(0) == 0;
  bool back = true;  // every target replaced has its old file again
  for (size_t i = entries_.size(); i-- > 0;) {
    const PairFile& f = entries_[i].file;
    Placed& placed = placed_[i];
    int code = 0;
    switch (placed.how) {
      case How::kWaiting:
        continue;
      case How::kExchanged:  // the trace's name holds the old file
        code = disk_.Rename(f.directory, new_[i], f.target);
        placed.staged = code != 0;
        break;
      case How::kRenamed:
        code = disk_.Rename(f.directory, old_[i], f.target);
        placed.old_kept = code != 0;
        break;
      case How::kFresh:  // there was none before
        code = disk_.Remove(f.directory, f.target);
        break;
    }
    if (code != 0) {
      back = false;
      Left("the old ", f.target, " could not be put back",
           "the next run on them puts the old pair back", warn);
    } else {
      placed.how = How::kWaiting;
    }
  }
  SyncAll();
  if (!back) return failure;  // the record leads the next run back
  // The new files still waiting go, and with them every way forward.
  bool forward = false;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const PairFile& f = entries_[i].file;
    if (placed_[i].staged && disk_.Remove(f.directory, new_[i]) != 0) forward = true;
    if (placed_[i].old_kept) disk_.Remove(f.directory, old_[i]);
    placed_[i] = Placed{};
  }
  SyncAll();
  if (!mark_gone && !record_gone && forward) {
    Left("", mark_name_, " could not be removed", "the next run on them puts the new pair in place",
         warn);
  } else if (!record_gone) {
    disk_.Remove(0, record_name_);
    disk_.Sync(0);
  }
  return failure;
}

bool PairCommit::Clear(const Warn& warn) noexcept {
  bool all = true;
  for (size_t i = 0; i < entries_.size(); ++i) {
    const PairFile& f = entries_[i].file;
    const std::string* left = nullptr;
    if (placed_[i].how == How::kExchanged && disk_.Remove(f.directory, new_[i]) != 0) {
      left = &new_[i];
    }
    if (placed_[i].old_kept && disk_.Remove(f.directory, old_[i]) != 0) left = &old_[i];
    if (left != nullptr) {
      all = false;
      Left("in place, but ", *left, " could not be removed", "the next run on them removes it",
           warn);
    }
  }
  SyncAll();
  // The mark only once nothing else is left, and the record after it.
  if (all && disk_.Remove(0, mark_name_) != 0) {
    all = false;
    Left("in place, but ", mark_name_, " could not be removed", "the next run on them removes it",
         warn);
  }
  if (all && disk_.Remove(0, record_name_) != 0) {
    all = false;
    Left("in place, but ", record_name_, " could not be removed", "the next run on them removes it",
         warn);
  }
  disk_.Sync(0);
  for (Placed& placed : placed_) placed = Placed{};
  return all;
}

}  // namespace quarl
