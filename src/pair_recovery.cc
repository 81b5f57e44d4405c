// What the next run on a pair does with the traces of a run that was ended
// while it put the pair in place (see pair_commit.h).
#include <algorithm>
#include <map>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "pair_commit.h"

namespace quarl {
namespace {

// A name of the form of a trace, in one of the pair's directories.
struct Seen {
  size_t directory;
  std::string name;
  std::string run;
  PairCommit::Role role;
  std::string key;
};

constexpr std::string_view kRoleNames[] = {"new", "old", "pair", "commit"};

bool Seems(size_t directory, std::string_view name, Seen* seen) {
  constexpr std::string_view kPrefix = ".quarl-";
  if (!name.starts_with(kPrefix)) return false;
  const std::string_view rest = name.substr(kPrefix.size());
  const size_t run_end = rest.find('.');
  if (run_end == std::string_view::npos || run_end == 0) return false;
  const std::string_view run = rest.substr(0, run_end);
  if (run.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-") !=
      std::string_view::npos) {
    return false;
  }
  const size_t role_end = rest.find('.', run_end + 1);
  if (role_end == std::string_view::npos || role_end + 1 == rest.size()) return false;
  const std::string_view role = rest.substr(run_end + 1, role_end - run_end - 1);
  for (int r = 0; r < 4; ++r) {
    if (role != kRoleNames[r]) continue;
    *seen = Seen{directory, std::string(name), std::string(run), static_cast<PairCommit::Role>(r),
                 std::string(rest.substr(role_end + 1))};
    return true;
  }
  return false;
}

// What a name of the run holds, as its record tells.
enum class Holds { kNothing, kNew, kOld, kStrange };

// What the settling of every ended run came to, for the warnings.
struct Settling {
  bool forward = false, back = false, removed = false;
  std::vector<std::string> strange;
};

using Entry = PairCommit::Entry;
using Role = PairCommit::Role;

// The ended run `run`'s traces on the pair `pair`, `names` those found.
class RunSettler {
 public:
  RunSettler(PairDisk& disk, std::span<const Entry> pair, size_t directories, std::string run,
             const std::vector<const Seen*>& names, Settling* out)
      : disk_(disk),
        pair_(pair),
        directories_(directories),
        run_(std::move(run)),
        names_(names),
        out_(out) {}

  PairFailure Settle() {
    const Seen* record = Find(0, Role::kPair, pair_[0].file.target);
    const Seen* mark = Find(0, Role::kCommit, pair_[0].file.target);
    std::string text;
    std::string run;
    std::vector<Entry> entries;
    const bool proven = record != nullptr && disk_.Read(0, record->name, kMostRecord, &text) == 0 &&
                        PairCommit::ParseRecord(text, &run, &entries) && run == run_ &&
                        SamePair(entries);
    if (!proven) {
      // A mark of its own form, whose record is gone, leads nowhere.
      std::string bytes;
      const Seen* gone = nullptr;
      if (mark != nullptr && record == nullptr &&
          disk_.Read(0, mark->name, kMostRecord, &bytes) == 0 &&
          bytes.starts_with("quarl commit " + run_ + " ") && disk_.Remove(0, mark->name) == 0) {
        out_->removed = true;
        gone = mark;
      }
      for (const Seen* s : names_) {
        if (s != gone) out_->strange.push_back(s->name);
      }
      return {};
    }
    std::string mark_bytes;
    const bool committed = mark != nullptr &&
                           disk_.Read(0, mark->name, kMostRecord, &mark_bytes) == 0 &&
                           mark_bytes == PairCommit::Mark(run_, text);
    if (mark != nullptr && !committed) out_->strange.push_back(mark->name);
    return Settle(entries, committed, record, committed ? mark : nullptr);
  }

 private:
  static constexpr size_t kMostRecord = 1 << 16;

  const Seen* Find(size_t directory, Role role, const std::string& target) const {
    const std::string name = PairCommit::TraceName(run_, role, target);
    for (const Seen* s : names_) {
      if (s->directory == directory && s->name == name) return s;
    }
    return nullptr;
  }

  bool SamePair(const std::vector<Entry>& entries) const {
    if (entries.size() != pair_.size()) return false;
    for (size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].file.directory != pair_[i].file.directory ||
          entries[i].file.target != pair_[i].file.target) {
        return false;
      }
    }
    return true;
  }

  // Under the old file's name only the old file can stand; under the new
  // file's, after an exchange, either (the same bytes are the new file).
  Holds What(const Entry& e, const Seen* s, bool old_name) {
    if (s == nullptr) return Holds::kNothing;
    Checksum sum;
    if (disk_.Digest(s->directory, s->name, &sum) != 0) return Holds::kStrange;
    const bool is_new = sum.length() == e.file.length && sum.value() == e.file.sum;
    const bool is_old = e.old_length >= 0 && sum.length() == static_cast<uint64_t>(e.old_length);
    if (old_name) return is_old ? Holds::kOld : Holds::kStrange;
    return is_new ? Holds::kNew : is_old ? Holds::kOld : Holds::kStrange;
  }

  // What one file of the pair holds, and under which names.
  struct State {
    bool at_target_new = false;
    Holds waiting = Holds::kNothing, kept = Holds::kNothing;
    const Seen* new_name = nullptr;
    const Seen* old_name = nullptr;
  };
  PairFailure Settle(const std::vector<Entry>& entries, bool committed, const Seen* record,
                     const Seen* mark);
  void Clear(const std::vector<State>& states, const Seen* record, const Seen* mark);

  PairDisk& disk_;
  std::span<const Entry> pair_;
  size_t directories_;
  std::string run_;
  const std::vector<const Seen*>& names_;
  Settling* out_;
};

PairFailure RunSettler::Settle(const std::vector<Entry>& entries, bool committed,
                               const Seen* record, const Seen* mark) {
  const size_t count = entries.size();
  std::vector<State> states(count);
  bool forward_ok = true, back_ok = true;
  for (size_t i = 0; i < count; ++i) {
    const Entry& e = entries[i];
    State& st = states[i];
    Checksum sum;
    st.at_target_new = disk_.Digest(e.file.directory, e.file.target, &sum) == 0 &&
                       sum.length() == e.file.length && sum.value() == e.file.sum;
    st.new_name = Find(e.file.directory, Role::kNew, e.file.target);
    st.old_name = Find(e.file.directory, Role::kOld, e.file.target);
    st.waiting = What(e, st.new_name, false);
    st.kept = What(e, st.old_name, true);
    if (st.waiting == Holds::kStrange) out_->strange.push_back(st.new_name->name);
    if (st.kept == Holds::kStrange) out_->strange.push_back(st.old_name->name);
    forward_ok = forward_ok && (st.at_target_new || st.waiting == Holds::kNew);
    back_ok = back_ok && (!st.at_target_new || st.waiting == Holds::kOld ||
                          st.kept == Holds::kOld || e.old_length < 0);
  }
  const bool forward = forward_ok && (committed || !back_ok);
  if (!forward && !back_ok) {  // neither way is whole: nothing is touched
    for (const Seen* s : names_) out_->strange.push_back(s->name);
    return {};
  }
  for (size_t i = 0; i < count; ++i) {
    const Entry& e = entries[i];
    State& st = states[i];
    const size_t d = e.file.directory;
    int code = 0;
    if (forward && !st.at_target_new) {
      code = disk_.Rename(d, st.new_name->name, e.file.target);
      st.waiting = Holds::kNothing;
      out_->forward = true;
    } else if (!forward && st.at_target_new) {
      if (st.waiting == Holds::kOld) {
        code = disk_.Rename(d, st.new_name->name, e.file.target);
        st.waiting = Holds::kNothing;
      } else if (st.kept == Holds::kOld) {
        code = disk_.Rename(d, st.old_name->name, e.file.target);
        st.kept = Holds::kNothing;
      } else {
        code = disk_.Remove(d, e.file.target);
      }
      out_->back = true;
    }
    if (code != 0) return {code, i};
  }
  for (size_t d = 0; d < directories_; ++d) disk_.Sync(d);
  Clear(states, record, mark);
  return {};
}

// What is left of the run's own goes, the mark and the record last; where
// one stays, so does the record, for the next run.
void RunSettler::Clear(const std::vector<State>& states, const Seen* record, const Seen* mark) {
  for (const State& st : states) {
    for (const auto& [holds, seen] : {std::pair{st.waiting, st.new_name}, {st.kept, st.old_name}}) {
      if (holds != Holds::kNew && holds != Holds::kOld) continue;
      if (disk_.Remove(seen->directory, seen->name) != 0) return;
      out_->removed = true;
    }
  }
  for (size_t d = 0; d < directories_; ++d) disk_.Sync(d);
  if (mark != nullptr && disk_.Remove(0, mark->name) != 0) return;
  disk_.Sync(0);
  if (disk_.Remove(0, record->name) == 0) out_->removed = true;
  disk_.Sync(0);
}

}  // namespace

PairFailure PairCommit::Recover(const Warn& warn) {
  const size_t count = entries_.size();
  std::vector<Seen> seen;
  for (size_t d = 0; d < directory_count_; ++d) {
    std::vector<std::string> names;
    if (const int code = disk_.List(d, &names); code != 0) {
      size_t file = 0;
      while (file < count && entries_[file].file.directory != d) ++file;
      return {code, file};
    }
    for (const std::string& name : names) {
      Seen s;
      if (!Seems(d, name, &s)) continue;
      const bool of_pair = std::any_of(entries_.begin(), entries_.end(), [&](const Entry& e) {
        return e.file.directory == d && TraceName(s.run, s.role, e.file.target) == name;
      });
      const bool of_record = (s.role == Role::kPair || s.role == Role::kCommit) && d == 0 &&
                             TraceName(s.run, s.role, entries_[0].file.target) == name;
      if ((s.role == Role::kNew || s.role == Role::kOld) ? of_pair : of_record) {
        seen.push_back(std::move(s));
      }
    }
  }
  std::map<std::string, std::vector<const Seen*>> runs;
  for (const Seen& s : seen) runs[s.run].push_back(&s);
  Settling settling;
  PairFailure failure;
  for (const auto& [run, names] : runs) {
    // Traces of this run's own part are a run's before it whose number
    // came again: this one has made none yet.
    if (run != disk_.Run() && !disk_.Ended(run)) {
      // A run still going (or one of another host) is left alone; a name
      // that no run of ours can have made is named all the same.
      for (const Seen* s : names) {
        if (disk_.LookAt(s->directory, s->name).kind == PairDisk::Kind::kOther) {
          settling.strange.push_back(s->name);
        }
      }
      continue;
    }
    failure = RunSettler(disk_, entries_, directory_count_, run, names, &settling).Settle();
    if (failure.code != 0) break;
  }
  if (!warn) return failure;
  std::sort(settling.strange.begin(), settling.strange.end());
  settling.strange.erase(std::unique(settling.strange.begin(), settling.strange.end()),
                         settling.strange.end());
  if (!settling.strange.empty()) {
    std::string list;
    for (const std::string& name : settling.strange) list += (list.empty() ? "" : ", ") + name;
    warn("quarl: warning: " + names_ + ": left alone " + list +
         ", which no run that was ended is known to have left\n");
  }
  if (settling.forward) {
    warn("quarl: warning: " + names_ +
         ": put in place the new pair of a run that was ended while it replaced them\n");
  } else if (settling.back) {
    warn("quarl: warning: " + names_ +
         ": put back the old pair, as a run that was ended had begun to\n");
  } else if (settling.removed) {
    warn("quarl: warning: " + names_ + ": removed what a run that was ended left beside them\n");
  }
  return failure;
}

}  // namespace quarl
