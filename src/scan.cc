#include "scan.h"

#include <cstddef>
#include <cstring>

namespace quarl {

namespace {

constexpr std::string_view kSysopMarker = "[1000]";
constexpr std::string_view kSeparator = "--";
constexpr std::string_view kTransferMarker = "* File";
constexpr std::string_view kDescMarker = "Desc:";
constexpr std::string_view kSignedOff = "Signed off";
constexpr std::string_view kExceeded = "EXCEEDED";
constexpr size_t kNameOffset = 6;   // the caller's name and "* File" start in column 7
constexpr size_t kDateLength = 8;   // mm-dd-yy
constexpr size_t kDescOffset = 14;  // a "Desc:" line's text starts in column 15

// The line from a 0-based offset on; empty when the offset lies past its end.
std::string_view From(std::string_view line, size_t offset) {
  return offset < line.size() ? line.substr(offset) : std::string_view();
}

// What a line of the log is to the scan, by itself: the line of a master
// sysop's session, a separator, the first line of a session of the day or of
// another day, a transfer line (with a "]", and whether it is a download). A
// line that is none of these (or a separator that is no sysop's) only counts;
// other threads may tell those from the rest ahead of the scan, which then
// counts them as it counts plain lines, and what the rest are with them.
class LineKinds final : public LineSorter {
 public:
  static constexpr uint8_t kSysopLine = 1;
  static constexpr uint8_t kSeparatorLine = 2;
  static constexpr uint8_t kSessionLine = 4;
  static constexpr uint8_t kTransferLine = 8;
  static constexpr uint8_t kDownloadLine = 16;
  static constexpr uint8_t kOtherDayLine = 32;

  explicit LineKinds(std::string_view report_date)
      : report_date_(report_date), dated_(report_date.size() == kDateLength) {}

  // The sysop marker and the caller's name both need a "[", which few lines
  // hold: the reader tells which at no cost, so the rest are not searched.
  // A session of another day is known by that "[" too, so the skip stops at
  // its first line as at any other session's. Nor is a line that lacks
  // "* File" in its place a transfer line.
  static constexpr LineInterest kInterest = {
      .watch = '[', .column = kNameOffset, .column_byte = kTransferMarker[0]};

  uint8_t KindsOf(std::string_view line, bool bracket) const {
    uint8_t kinds = 0;
    if (bracket && sysop_marker_.In(line)) kinds |= kSysopLine;
    if (line.starts_with(kSeparator)) kinds |= kSeparatorLine;
    if (bracket && IsSessionLine(line)) kinds |= kSessionLine;
    if (bracket && IsOtherDaysLine(line)) kinds |= kOtherDayLine;
    if (IsTransferLine(line)) {
      const size_t close = line.find(']');
      if (close != std::string_view::npos) {
        kinds |= kTransferLine;
        const size_t kind_at = close + 2;
        if (kind_at < line.size() && line[kind_at] == 'd') kinds |= kDownloadLine;
      }
    }
    return kinds;
  }

  uint8_t Sort(std::string_view line, bool bracket) const override {
    const uint8_t kinds = KindsOf(line, bracket);
    const bool wanted = (kinds & kSysopLine) != 0 ||
                        ((kinds & kSeparatorLine) == 0 &&
                         (kinds & (kSessionLine | kOtherDayLine | kTransferLine)) != 0);
    return wanted ? kinds : 0;
  }

  // Where the caller's name of a session's first line ends: its first "[",
  // which must stand after the prefix; npos for a line that tells no name.
  static size_t NameEnd(std::string_view line) {
    const size_t bracket = line.find('[');
    return bracket == std::string_view::npos || bracket < kNameOffset ? std::string_view::npos
                                                                      : bracket;
  }

 private:
  // Both tests look at fixed columns with compares of a fixed size, which
  // cost a load or two.
  bool IsSessionLine(std::string_view line) const {
    if (!dated_ || line.size() < kDateLength) return false;
    return std::memcmp(line.data() + (line.size() - kDateLength), report_date_.data(),
                       kDateLength) == 0;
  }
  // A line that ends in a date (digits in the form mm-dd-yy, whether or not
  // the calendar has that day) other than the one listed, and tells a
  // caller's name as a session's first line does, begins a session of that
  // day, whose transfers are none of the listed day's callers'.
  bool IsOtherDaysLine(std::string_view line) const {
    if (line.size() < kDateLength) return false;
    const std::string_view date = line.substr(line.size() - kDateLength);
    for (size_t i = 0; i < kDateLength; ++i) {
      const bool dash = i == 2 || i == 5;
      if (dash ? date[i] != '-' : !IsDigit(date[i])) return false;
    }
    return (!dated_ || date != report_date_) && NameEnd(line) != std::string_view::npos;
  }
  static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
  static bool IsTransferLine(std::string_view line) {
    if (line.size() < kNameOffset + kTransferMarker.size()) return false;
    return line.substr(kNameOffset, kTransferMarker.size()) == kTransferMarker;
  }

  std::string_view report_date_;
  bool dated_;  // a date of another length ends no line
  // Lines holding a "[" are searched for the sysop marker.
  const TextFinder sysop_marker_{kSysopMarker};
};

class Scanner {
 public:
  Scanner(LineReader& log, std::string_view report_date, const Configuration& config,
          Console& console, TransferSink& records)
      : log_(log), kinds_(report_date), exclusions_(config), console_(console), records_(records) {
    log_.set_interest(LineKinds::kInterest);
    log_.PlanAhead(kinds_);
  }
  ~Scanner() {
    log_.StopPlanning();
    log_.set_interest({});
  }
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  void Run() {
    while (!log_.AtEnd()) {
      // Most lines of a log are none of the above: they are only counted.
      if (const int64_t plain = log_.SkipPlainLines(); plain > 0) {
        Count(plain);
        if (log_.AtEnd()) break;
      }
      std::string_view line = NextLine(true);
      uint8_t kinds = log_.LineTags();
      if (kinds == LineSorter::kUnsorted) kinds = kinds_.KindsOf(line, log_.LineHoldsWatchByte());
      if ((kinds & LineKinds::kSysopLine) != 0) {
        // The skip reads on, which ends the reader's view of this line; the
        // line itself is still examined afterwards.
        held_.assign(line);
        SkipSysopSession();
        line = held_;
      }
      if ((kinds & LineKinds::kSeparatorLine) != 0) continue;
      if ((kinds & LineKinds::kSessionLine) != 0) TakeSessionUser(line);
      if ((kinds & LineKinds::kOtherDayLine) != 0) EndSession();
      if ((kinds & LineKinds::kTransferLine) != 0 &&
          !TakeTransfer(line, (kinds & LineKinds::kDownloadLine) != 0)) {
        break;
      }
    }
  }

 private:
  // The console is handed the number of every line as the line is counted,
  // and decides itself when to show it.
  std::string_view NextLine(bool redraw) {
    std::string_view line = log_.ReadLine();
    ++line_counter_;
    if (redraw) console_.ShowProgressRun(line_counter_, 1);
    return line;
  }
  void Count(int64_t lines) {
    console_.ShowProgressRun(line_counter_ + 1, lines);
    line_counter_ += lines;
  }

  // The caller's name runs from column 7 up to the "[" of the security level.
  // Without such a "[" the line tells no name and the caller stays who it was
  // (and the line is not even looked at).
  void TakeSessionUser(std::string_view line) {
    const size_t name_end = LineKinds::NameEnd(line);
    if (name_end == std::string_view::npos) return;
    session_user_.assign(line.substr(kNameOffset, name_end - kNameOffset));
    shared_user_ = UserName();  // made when the session's first record needs it
  }

  // A session of another day ends the listed caller's: what is logged after
  // its first line, up to the next session of the listed day, belongs to no
  // one listed.
  void EndSession() {
    session_user_.clear();
    shared_user_ = UserName();
  }

  // A transfer line, which holds a "]"; `download` when the byte two after
  // the first says so. Returns false when the log ended while an upload's
  // description was sought.
  bool TakeTransfer(std::string_view line, bool download) {
    // Most transfers of a long log are downloads by no one listed; one right
    // after another record by no one tells the listing nothing new, so
    // whatever the rest of the line says, it changes nothing.
    if (download && session_user_.empty() && last_unlisted_) return true;
    if (exclusions_.Excludes(line)) return true;
    const size_t close = line.find(']');
    size_t open = line.find('[');
    size_t name_start = 0;  // without any "[", the name runs from column 1
    if (open != std::string_view::npos) {
      if (open > close) return true;
      name_start = open + 1;
    }
    // The record is handed on once it is whole: an upload waits for the
    // lines that may give its description.
    if (shared_user_.empty() && !session_user_.empty()) shared_user_ = UserName(session_user_);
    if (!pending_.user.Shares(shared_user_)) pending_.user = shared_user_;
    pending_.file_name.assign(line.substr(name_start, close - name_start));
    pending_.kind = download ? kDownloaded : kUploaded;
    pending_.description.clear();
    const bool more = download || CaptureDescription(session_user_.empty() ? nullptr : &pending_);
    records_.Take(pending_);
    last_unlisted_ = session_user_.empty();
    return more;
  }

  // The line after an upload gives its description when it holds "Desc:";
  // otherwise the third line does, when it names the file. None of these
  // lines is examined for anything else. A live board may still be writing
  // them, so a log that ends here keeps the upload as far as it got.
  bool CaptureDescription(TransferRecord* record) {
    if (log_.AtEnd()) return false;
    std::string_view line = NextLine(true);
    if (desc_marker_.In(line)) {
      if (record != nullptr) record->description.assign(From(line, kDescOffset));
      return true;
    }
    for (int i = 0; i < 2; ++i) {
      if (log_.AtEnd()) return false;
      line = NextLine(false);
    }
    if (LineContains(line, pending_.file_name) && record != nullptr) {
      size_t colon = line.find(':');
      record->description.assign(From(line, colon == std::string_view::npos ? 1 : colon + 2));
    }
    return true;
  }

  // A master sysop's session is left out: its lines up to the one that says it
  // ended, and one more, are read without being counted or looked at.
  void SkipSysopSession() {
    while (!log_.AtEnd()) {
      std::string_view line = log_.ReadLine();
      ++uncounted_;
      if (signed_off_.In(line) || exceeded_.In(line)) {
        if (!log_.AtEnd()) log_.ReadLine();
        ++uncounted_;
        return;
      }
    }
  }

 public:
  // The number of the line being read, as the file's lines stand: those of a
  // sysop's session too.
  int64_t LineInFile() const { return line_counter_ + uncounted_ + 1; }

 private:
  LineReader& log_;
  const LineKinds kinds_;
  const ExclusionTest exclusions_;  // every transfer line is tested
  Console& console_;
  TransferSink& records_;
  const TextFinder desc_marker_{kDescMarker};
  const TextFinder signed_off_{kSignedOff};
  const TextFinder exceeded_{kExceeded};
  int64_t line_counter_ = 0;
  int64_t uncounted_ = 0;  // the lines of sysops' sessions
  std::string session_user_;
  UserName shared_user_;        // session_user_ as the records of the session share it
  TransferRecord pending_;      // the record being read, an upload until its capture is done
  bool last_unlisted_ = false;  // the last record handed on has an empty user
  std::string held_;
};

}  // namespace

void ScanActivityLog(LineReader& log, std::string_view report_date, const Configuration& config,
                     Console& console, TransferSink& records) {
  Scanner scanner(log, report_date, config, console, records);
  try {
    scanner.Run();
  } catch (const Error& failure) {
    if (failure.number() != err::kIllegalCall) throw;
    throw failure.WithReason(err::LineTooLong(scanner.LineInFile()));
  }
}

}  // namespace quarl
