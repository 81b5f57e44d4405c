// loggen: writes a synthetic but realistic board activity log, for benchmarking.
//
//   loggen [--size BYTES] [--seed N] [--date MM-DD-YY] [--days N] [--shape SHAPE] OUTPUT
//
// The log covers a run of days that ends with the given date (default: today's local date).
// Every day gets about the same share of the size, so a bigger log reaches further back in
// time while "today" stays the size of one busy day (about 256 KiB, some 300 sessions): that is
// what a board that never purges its log looks like. The output is the same, byte for byte, for
// the same size, seed, date and day count. Lines end with CR LF.
//
// What a day holds: sessions of callers, each opened by a session line
//   "HH.MM NAME [LEVEL] Logged on at 14400 bps MM-DD-YY"
// followed by what the caller did (messages, menus, doors, file transfers) and a sign-off
// line, then a line of dashes. File transfers look like
//   "HH.MM * File [NAME.ZIP] d [A] Games"      (download)
//   "HH.MM * File [NAME.ZIP] u [U] Uploads"    (upload)
// and an upload is followed either by "  Desc: ..." (description from column 15) or by two
// lines of transfer chatter and then a line "  NAME.ZIP: description". Master sysop sessions
// ("[1000]") end with "Signed off" or "EXCEEDED" and one more line. A few odd lines (empty,
// very short, 8-bit chat) are scattered in between. Sessions are written whole, so the log
// never ends inside an upload's description lines.
//
// Two other shapes stress what a log can hold rather than what it usually holds:
//   --shape callers    every session is today's, each by a caller of a name of its own, with
//                      two downloads: about 5 million callers and 10 million transfers in
//                      950 MB (the --days given or not, it is all one day)
//   --shape longname   one session today, by a caller whose name is 32,000 bytes long, with
//                      nothing but downloads after it: some 100,000 of them in 4 MB
// And one shape is no log at all but a QUARL.CFG for it:
//   --shape config     the board's name, then exclusion entries of 26 letters and digits
//                      drawn at random (so found in no log), 28 bytes a line: 1 million of
//                      them in 28 MB

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

namespace {

// splitmix64: tiny, fast, and the same sequence on every platform.
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in [0, n).
  uint32_t Below(uint32_t n) {
    return static_cast<uint32_t>(((Next() >> 32) * static_cast<uint64_t>(n)) >> 32);
  }
  // True with the given chance in per mille.
  bool PerMille(uint32_t chance) { return Below(1000) < chance; }
  template <typename T, size_t N>
  const T& Pick(const std::array<T, N>& items) {
    return items[Below(N)];
  }
  template <typename T>
  const T& Pick(const std::vector<T>& items) {
    return items[Below(static_cast<uint32_t>(items.size()))];
  }

 private:
  uint64_t state_;
};

// Output through one large buffer: a few hundred write calls for a gigabyte.
class Output {
 public:
  explicit Output(int fd) : fd_(fd), buffer_(kBufferSize + kSlack) {}
  void Put(std::string_view text) {
    std::memcpy(buffer_.data() + used_, text.data(), text.size());
    used_ += text.size();
  }
  void Put(char c) { buffer_[used_++] = c; }
  void Number(uint64_t value) {
    char digits[20];
    int count = 0;
    do {
      digits[count++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    while (count > 0) Put(digits[--count]);
  }
  void TwoDigits(unsigned value) {
    Put(static_cast<char>('0' + value / 10 % 10));
    Put(static_cast<char>('0' + value % 10));
  }
  // Ends the line; the buffer is emptied only between lines, and no line comes near the slack.
  void EndLine() {
    Put("\r\n");
    ++lines_;
    if (used_ >= kBufferSize) Flush();
  }
  void Flush() {
    const char* data = buffer_.data();
    size_t left = used_;
    while (left > 0) {
      ssize_t done = write(fd_, data, left);
      if (done < 0) {
        if (errno == EINTR) continue;
        std::perror("loggen: write");
        std::exit(1);
      }
      data += done;
      left -= static_cast<size_t>(done);
    }
    written_ += used_;
    used_ = 0;
  }
  uint64_t Total() const { return written_ + used_; }
  uint64_t Lines() const { return lines_; }

 private:
  static constexpr size_t kBufferSize = size_t{4} << 20;
  static constexpr size_t kSlack = 64 << 10;
  int fd_;
  std::vector<char> buffer_;
  size_t used_ = 0;
  uint64_t written_ = 0;
  uint64_t lines_ = 0;
};

// Days are numbered from 1970-01-01 on, in the proleptic Gregorian calendar.
using Date = std::chrono::year_month_day;

int64_t DayNumber(Date date) { return std::chrono::sys_days(date).time_since_epoch().count(); }

Date DateOf(int64_t day) { return Date(std::chrono::sys_days(std::chrono::days(day))); }

// --- The board's people, files and habits ------------------------------------------------

constexpr std::array<std::string_view, 48> kFirstNames = {
    "ARNOLD", "MAUD",     "TOBIAS",   "ELSPETH",  "HAROLD",  "AGNES",  "WALTER",  "EDITH",
    "CLIVE",  "MURIEL",   "DESMOND",  "HILDA",    "RUPERT",  "VERA",   "CEDRIC",  "DORIS",
    "NIGEL",  "BRENDA",   "GORDON",   "IRIS",     "KENNETH", "MAVIS",  "LEONARD", "OLIVE",
    "ROLAND", "PEARL",    "STANLEY",  "WINIFRED", "BERNARD", "GLADYS", "HORACE",  "NORA",
    "OSWALD", "PHYLLIS",  "REGINALD", "SYBIL",    "TREVOR",  "URSULA", "VICTOR",  "WILMA",
    "ALFRED", "BEATRICE", "CYRIL",    "DAPHNE",   "EUSTACE", "FLORA",  "GILBERT", "HESTER"};

constexpr std::array<std::string_view, 48> kLastNames = {
    "FENWICK",     "PELLINGHAM",    "WREN",       "MARCHBANKS",  "ASHDOWN",      "BRAMBLE",
    "CROFT",       "DUNMORE",       "ELLERBY",    "FAIRCLOTH",   "GRIMSHAW",     "HADLEY",
    "INGRAM",      "JESSOP",        "KEMBLE",     "LOXLEY",      "MOSSOP",       "NETHERCOTT",
    "OAKLEY",      "PRIDDY",        "QUINCEY",    "RADCLIFFE",   "SOWERBY",      "THACKERAY",
    "UPSHAW",      "VARLEY",        "WHITLOCK",   "YARWOOD",     "ALDERTON",     "BLENKINSOP",
    "CATTERICK",   "DRINKWATER",    "ETHERIDGE",  "FROBISHER",   "GOODBODY",     "HOLLOWAY",
    "ILLINGWORTH", "JOLLIFFE",      "KNATCHBULL", "LINDQVIST",   "MERRIWEATHER", "NORTHCOTT",
    "OTTERBURN",   "POSTLETHWAITE", "ROOKWOOD",   "SCATTERGOOD", "TWEEDALE",     "WOODHOUSE"};

constexpr std::array<std::string_view, 6> kLevels = {"[10]", "[20]", "[25]",
                                                     "[30]", "[40]", "[50]"};
constexpr std::array<std::string_view, 7> kSpeeds = {"2400",  "9600",  "14400", "14400",
                                                     "19200", "28800", "33600"};

struct Area {
  std::string_view name;  // as the log writes it, e.g. "[A] Games"
  uint32_t weight;
};

// Downloads come from all areas; "[X]" and "[S]" are the ones a sysop typically leaves out.
constexpr std::array<Area, 13> kAreas = {{{"[A] Games", 20},
                                          {"[B] Utilities", 14},
                                          {"[C] Communications", 9},
                                          {"[D] Graphics", 9},
                                          {"[E] Windows", 10},
                                          {"[F] Text Files", 7},
                                          {"[G] Programming", 6},
                                          {"[H] Hobbies", 5},
                                          {"[M] Sound & Music", 6},
                                          {"[N] Nodelists", 3},
                                          {"[R] Personal File Area", 3},
                                          {"[S] Sysop Uploads", 2},
                                          {"[X] ADULT Pictures", 6}}};
constexpr std::string_view kUploadArea = "[U] New Uploads";

constexpr std::array<std::string_view, 40> kSyllables = {
    "DOOM", "TET",   "QMO",  "PK",  "ARJ",  "LHA",  "TEL",  "MIX", "ZAP",   "WIN",
    "CAD",  "FRACT", "GIF",  "SND", "MOD",  "TRAK", "STAR", "WAR", "CHESS", "GO",
    "BBS",  "DOOR",  "LORD", "TW",  "NET",  "MAIL", "QWK",  "OFF", "EDIT",  "VGA",
    "FONT", "TAX",   "CAL",  "DIR", "SHOW", "PRO",  "KIT",  "FIX", "UTIL",  "NODE"};
constexpr std::array<std::string_view, 10> kExtensions = {".ZIP", ".ZIP", ".ZIP", ".ARJ", ".LZH",
                                                          ".EXE", ".GIF", ".TXT", ".DOC", ".ARC"};

constexpr std::array<std::string_view, 24> kDescriptionStarts = {
    "A shareware", "The latest",    "Freeware",      "Registered",   "An old but good",
    "A tiny",      "A full-screen", "The classic",   "Another",      "A fast",
    "A handy",     "Public domain", "A colourful",   "The complete", "A beta of the",
    "An updated",  "A DOS",         "A Windows 3.1", "A small",      "The official",
    "A fixed",     "A new",         "An ANSI",       "A simple"};
constexpr std::array<std::string_view, 24> kDescriptionThings = {
    "adventure game",   "file manager",    "terminal program", "text editor",     "QWK reader",
    "virus scanner",    "door game",       "chess program",    "font collection", "tax calculator",
    "address book",     "disk cataloguer", "MOD player",       "GIF viewer",      "mail tosser",
    "nodelist",         "screen saver",    "calendar",         "BBS lister",      "ANSI editor",
    "compression tool", "space shooter",   "card game",        "recipe database"};
constexpr std::array<std::string_view, 16> kDescriptionEnds = {
    "",
    " for DOS",
    ", version 2.1",
    " with source code",
    " (needs VGA)",
    ", works with any modem",
    " for the whole family",
    ", 386 or better",
    ", shareware release",
    " - highly recommended by the users of this board",
    " for OS/2 and DOS",
    ", updated weekly",
    " with sound blaster support",
    ", includes documentation",
    "",
    " from the FidoNet archives"};

struct File {
  std::string name;
  std::string_view area;
  std::string description;
  uint32_t bytes;
};

std::vector<File> MakeFiles(Random& random, size_t count) {
  std::vector<File> files;
  files.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    File file;
    file.name = random.Pick(kSyllables);
    if (random.PerMille(600)) file.name += random.Pick(kSyllables);
    if (file.name.size() > 8) file.name.resize(8);
    if (random.PerMille(30)) {
      // A pre-release; "BETA" is a name part that sysops like to exclude.
      file.name.resize(std::min<size_t>(file.name.size(), 4));
      file.name += "BETA";
    } else if (file.name.size() < 7 && random.PerMille(400)) {
      file.name += static_cast<char>('0' + random.Below(10));
      if (random.PerMille(500)) file.name += static_cast<char>('0' + random.Below(10));
    }
    file.name += random.Pick(kExtensions);
    uint32_t total = 0;
    for (const Area& area : kAreas) total += area.weight;
    uint32_t pick = random.Below(total);
    for (const Area& area : kAreas) {
      if (pick < area.weight) {
        file.area = area.name;
        break;
      }
      pick -= area.weight;
    }
    file.description = std::string(random.Pick(kDescriptionStarts)) + " " +
                       std::string(random.Pick(kDescriptionThings)) +
                       std::string(random.Pick(kDescriptionEnds));
    file.bytes = 2000 + random.Below(1500000);
    files.push_back(std::move(file));
  }
  return files;
}

struct Caller {
  std::string name;
  std::string_view level;
  std::string_view speed;
};

std::vector<Caller> MakeCallers(Random& random, size_t count) {
  std::vector<Caller> callers;
  callers.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    Caller caller;
    caller.name =
        std::string(random.Pick(kFirstNames)) + " " + std::string(random.Pick(kLastNames));
    if (random.PerMille(30)) caller.name += "-" + std::string(random.Pick(kLastNames));
    caller.level = random.Pick(kLevels);
    caller.speed = random.Pick(kSpeeds);
    callers.push_back(std::move(caller));
  }
  return callers;
}

// Ordinary things a caller does; none of them holds a session or transfer marker.
constexpr std::array<std::string_view, 24> kActivities = {"Read bulletin 1",
                                                          "Read bulletin 3",
                                                          "Read 14 messages in conference 1",
                                                          "Read 3 messages in conference 0",
                                                          "Read 52 messages in conference 4",
                                                          "Joined conference 3",
                                                          "Joined conference 1",
                                                          "Left a message to ALL in conference 0",
                                                          "Left a message to SYSOP in conference 0",
                                                          "Replied to message 4711 in conference 2",
                                                          "Scanned new files since last call",
                                                          "Listed files in area A",
                                                          "Searched file areas for DOOM",
                                                          "Searched file areas for MODEM",
                                                          "Viewed the contents of an archive",
                                                          "Opened door LORD",
                                                          "Returned from door LORD",
                                                          "Opened door TRADEWARS",
                                                          "Returned from door TRADEWARS",
                                                          "Paged the sysop, no answer",
                                                          "Changed terminal to ANSI",
                                                          "Downloaded QWK packet, 38 messages",
                                                          "Answered the questionnaire",
                                                          "Viewed the user list"};

constexpr std::array<std::string_view, 6> kUploadChatter = {
    "Transfer complete, 12 blocks", "Zmodem batch received",   "CRC checked", "Virus scan passed",
    "Archive integrity verified",   "Upload credited to ratio"};

constexpr std::array<std::string_view, 5> kSysopActivities = {
    "Packed message base", "Sorted the user file", "Imported echomail, 412 messages",
    "Ran nightly maintenance", "Edited the bulletin menu"};

constexpr std::array<std::string_view, 7> kOddLines = {
    "", "", " ", "X", "08.1", "+++ATH0", "\xB0\xB1\xB2 line noise \xDB\xDB"};

constexpr std::string_view kSeparator =
    "----------------------------------------------------------------------";

class Generator {
 public:
  Generator(Output& out, uint64_t seed)
      : out_(out),
        random_(seed),
        files_(MakeFiles(random_, 4000)),
        callers_(MakeCallers(random_, 2500)) {}

  // Writes days first..last; day k ends once the output reaches ends[k].
  void Run(int64_t first, int64_t last, uint64_t size) {
    const int64_t days = last - first + 1;
    for (int64_t day = first; day <= last; ++day) {
      const uint64_t start = out_.Total();
      const int64_t index = day - first;
      const uint64_t end = size * static_cast<uint64_t>(index + 1) / static_cast<uint64_t>(days);
      SetDate(DateOf(day));
      while (out_.Total() < end) {
        // The clock runs through the day as the day's share of the log fills up.
        uint64_t span = end > start ? end - start : 1;
        minute_ = static_cast<unsigned>((out_.Total() - start) * 1380 / span) + 30;
        Session();
      }
    }
  }

  // Today only: a session line with a name never seen before, two downloads and a sign-off,
  // until the output reaches the size.
  void RunCallers(int64_t today, uint64_t size) {
    SetDate(DateOf(today));
    uint64_t number = 0;
    while (out_.Total() < size) {
      minute_ = static_cast<unsigned>(out_.Total() * 1380 / (size ? size : 1)) + 30;
      const Caller& caller = random_.Pick(callers_);
      std::string name = caller.name + " " + std::to_string(++number);
      SessionLine(name, caller.level, " Logged on at 14400 bps");
      Download();
      Download();
      Line("Signed off, 3 minutes used");
    }
  }

  // Today only: one caller of a 32,000-byte name, then downloads until the output reaches
  // the size.
  void RunLongName(int64_t today, uint64_t size) {
    SetDate(DateOf(today));
    std::string name;
    while (name.size() < 32000) name += random_.Pick(kLastNames);
    name.resize(32000);
    minute_ = 30;
    SessionLine(name, "[10]", " Logged on at 14400 bps");
    while (out_.Total() < size) {
      minute_ = static_cast<unsigned>(out_.Total() * 1380 / (size ? size : 1)) + 30;
      Download();
    }
  }

  uint64_t Transfers() const { return transfers_; }

 private:
  void SetDate(Date d) {
    const unsigned month = static_cast<unsigned>(d.month());
    const unsigned day = static_cast<unsigned>(d.day());
    date_[0] = static_cast<char>('0' + month / 10);
    date_[1] = static_cast<char>('0' + month % 10);
    date_[2] = '-';
    date_[3] = static_cast<char>('0' + day / 10);
    date_[4] = static_cast<char>('0' + day % 10);
    date_[5] = '-';
    unsigned yy = static_cast<unsigned>(((static_cast<int>(d.year()) % 100) + 100) % 100);
    date_[6] = static_cast<char>('0' + yy / 10);
    date_[7] = static_cast<char>('0' + yy % 10);
  }

  // "HH.MM ": six columns before the text the scanner looks at.
  void Stamp() {
    unsigned m = minute_ > 1439 ? 1439 : minute_;
    out_.TwoDigits(m / 60);
    out_.Put('.');
    out_.TwoDigits(m % 60);
    out_.Put(' ');
  }
  void Line(std::string_view text) {
    Stamp();
    out_.Put(text);
    out_.EndLine();
  }
  void Tick() { minute_ += random_.Below(3); }

  void Session() {
    uint32_t kind = random_.Below(1000);
    if (kind < 15) {
      SysopSession();
    } else if (kind < 40) {
      FailedLogon();
    } else {
      CallerSession();
    }
    out_.Put(kSeparator);
    out_.EndLine();
  }

  void SessionLine(std::string_view name, std::string_view level, std::string_view how) {
    Stamp();
    out_.Put(name);
    out_.Put(' ');
    out_.Put(level);
    out_.Put(how);
    out_.Put(' ');
    out_.Put(std::string_view(date_, 8));
    out_.EndLine();
  }

  void CallerSession() {
    const Caller& caller = random_.Pick(callers_);
    Stamp();
    out_.Put(caller.name);
    out_.Put(' ');
    out_.Put(caller.level);
    out_.Put(" Logged on at ");
    out_.Put(caller.speed);
    out_.Put(" bps ");
    out_.Put(std::string_view(date_, 8));
    out_.EndLine();
    const uint32_t steps = 3 + random_.Below(24);
    for (uint32_t i = 0; i < steps; ++i) {
      Tick();
      uint32_t what = random_.Below(1000);
      if (what < 82) {
        Download();
      } else if (what < 100) {
        Upload(random_.Pick(files_), false);
      } else if (what < 104) {
        Stamp();
        out_.Put(random_.Pick(kOddLines));
        out_.EndLine();
      } else if (what < 108) {
        out_.Put(random_.Pick(kOddLines));
        out_.EndLine();
      } else if (what < 110) {
        Line("Chat with sysop: \x82\x83\x84 \xAE hello \xAF");
      } else {
        Line(random_.Pick(kActivities));
      }
    }
    Tick();
    uint32_t end = random_.Below(100);
    if (end < 80) {
      Stamp();
      out_.Put("Signed off, ");
      out_.Number(5 + random_.Below(55));
      out_.Put(" minutes used");
      out_.EndLine();
    } else if (end < 90) {
      Line("Time limit EXCEEDED, disconnected");
    } else {
      Line("Carrier lost");
    }
  }

  void FailedLogon() {
    const Caller& caller = random_.Pick(callers_);
    SessionLine(caller.name, caller.level, " Logon attempt at 2400 bps");
    Line("Wrong password");
    Line("Wrong password");
    Line("Disconnected after 3 tries");
  }

  // The master sysop: everything after the "[1000]" line up to the sign-off and one more line
  // belongs to the session, transfers included.
  void SysopSession() {
    SessionLine("SYSOP QUILLBROOK", "[1000]", " Logged on locally");
    const uint32_t steps = 1 + random_.Below(8);
    for (uint32_t i = 0; i < steps; ++i) {
      Tick();
      uint32_t what = random_.Below(100);
      if (what < 25) {
        Download();
      } else if (what < 45) {
        Upload(random_.Pick(files_), true);
      } else {
        Line(random_.Pick(kSysopActivities));
      }
    }
    Tick();
    if (random_.PerMille(900)) {
      Stamp();
      out_.Put("Signed off, ");
      out_.Number(1 + random_.Below(30));
      out_.Put(" minutes used");
      out_.EndLine();
    } else {
      Line("Time limit EXCEEDED for local session");
    }
    Line("Node 1 waiting for caller");
  }

  void TransferLine(const File& file, char kind, std::string_view area) {
    Stamp();
    out_.Put("* File [");
    out_.Put(file.name);
    out_.Put("] ");
    out_.Put(kind);
    out_.Put(' ');
    out_.Put(area);
    out_.EndLine();
    ++transfers_;
  }

  void Download() {
    const File& file = random_.Pick(files_);
    TransferLine(file, 'd', file.area);
  }

  void Upload(const File& file, bool sysop) {
    std::string_view area = sysop                   ? std::string_view("[S] Sysop Uploads")
                            : random_.PerMille(700) ? kUploadArea
                                                    : file.area;
    TransferLine(file, 'u', area);
    if (random_.PerMille(700)) {
      Stamp();
      out_.Put("  Desc: ");  // the description starts in column 15
      out_.Put(file.description);
      out_.EndLine();
    } else {
      Line(random_.Pick(kUploadChatter));
      Line(random_.Pick(kUploadChatter));
      Stamp();
      out_.Put("  ");
      out_.Put(file.name);
      out_.Put(": ");
      out_.Put(file.description);
      out_.EndLine();
    }
  }

  Output& out_;
  Random random_;
  std::vector<File> files_;
  std::vector<Caller> callers_;
  char date_[8] = {};
  unsigned minute_ = 0;
  uint64_t transfers_ = 0;
};

// A QUARL.CFG: the board's name, then entries until the output reaches the size.
void WriteConfig(Output& out, uint64_t seed, uint64_t size) {
  constexpr std::string_view kSymbols = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  Random random(seed);
  out.Put("Harbour Lights BBS");
  out.EndLine();
  while (out.Total() < size) {
    for (int i = 0; i < 26; ++i) out.Put(kSymbols[random.Below(kSymbols.size())]);
    out.EndLine();
  }
}

[[noreturn]] void Usage() {
  std::fputs(
      "usage: loggen [--size BYTES] [--seed N] [--date MM-DD-YY] [--days N] [--shape SHAPE]\n"
      "              OUTPUT\n"
      "  --size  about how many bytes to write (default 1000000000)\n"
      "  --seed  the seed of the pseudo-random choices (default 1)\n"
      "  --date  the date of the last day, \"today\" (default: today's local date)\n"
      "  --days  how many days the log covers (default: one per 256 KiB, 3 to 20000)\n"
      "  --shape typical (the default), callers (millions of today's callers, each with\n"
      "          two downloads), longname (one caller of a 32,000-byte name, downloads)\n"
      "          or config (a QUARL.CFG of random exclusion entries)\n",
      stderr);
  std::exit(2);
}

uint64_t ParseNumber(const char* text) {
  char* end = nullptr;
  errno = 0;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || text[0] == '-') Usage();
  return value;
}

Date ParseDate(const char* text) {
  unsigned m, d, y;
  char tail;
  if (std::strlen(text) != 8 || std::sscanf(text, "%2u-%2u-%2u%c", &m, &d, &y, &tail) != 3 ||
      m < 1 || m > 12 || d < 1 || d > 31) {
    std::fprintf(stderr, "loggen: --date wants MM-DD-YY, not \"%s\"\n", text);
    std::exit(2);
  }
  return Date(std::chrono::year(static_cast<int>(y < 80 ? 2000 + y : 1900 + y)),
              std::chrono::month(m), std::chrono::day(d));
}

}  // namespace

int main(int argc, char** argv) {
  uint64_t size = 1000000000;
  uint64_t seed = 1;
  uint64_t days = 0;
  const char* output = nullptr;
  std::string_view shape = "typical";
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  Date today(std::chrono::year(local.tm_year + 1900),
             std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
             std::chrono::day(static_cast<unsigned>(local.tm_mday)));
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if ((arg == "--size" || arg == "--seed" || arg == "--date" || arg == "--days" ||
         arg == "--shape") &&
        i + 1 < argc) {
      const char* value = argv[++i];
      if (arg == "--shape") shape = value;
      if (arg == "--size") size = ParseNumber(value);
      if (arg == "--seed") seed = ParseNumber(value);
      if (arg == "--date") today = ParseDate(value);
      if (arg == "--days") days = ParseNumber(value);
    } else if (!arg.empty() && arg[0] != '-' && output == nullptr) {
      output = argv[i];
    } else {
      Usage();
    }
  }
  if (output == nullptr) Usage();
  if (shape != "typical" && shape != "callers" && shape != "longname" && shape != "config") {
    Usage();
  }
  if (shape != "typical") days = 1;
  if (days == 0) days = std::min<uint64_t>(std::max<uint64_t>(size / (256 << 10), 3), 20000);

  int fd = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    std::perror(output);
    return 1;
  }
  Output out(fd);
  if (shape == "config") {
    WriteConfig(out, seed, size);
    out.Flush();
    if (close(fd) != 0) {
      std::perror(output);
      return 1;
    }
    std::printf("%s: %llu bytes, %llu lines, %llu entries\n", output,
                static_cast<unsigned long long>(out.Total()),
                static_cast<unsigned long long>(out.Lines()),
                static_cast<unsigned long long>(out.Lines() - 1));
    return 0;
  }
  Generator generator(out, seed);
  const int64_t last = DayNumber(today);
  const int64_t first = last - static_cast<int64_t>(days) + 1;
  if (shape == "callers") {
    generator.RunCallers(last, size);
  } else if (shape == "longname") {
    generator.RunLongName(last, size);
  } else {
    generator.Run(first, last, size);
  }
  out.Flush();
  if (close(fd) != 0) {
    std::perror(output);
    return 1;
  }
  const Date from = DateOf(first);
  std::printf(
      "%s: %llu bytes, %llu lines, %llu transfer lines (%.1f %%), %llu days "
      "%02u-%02u-%02d to %02u-%02u-%02d\n",
      output, static_cast<unsigned long long>(out.Total()),
      static_cast<unsigned long long>(out.Lines()),
      static_cast<unsigned long long>(generator.Transfers()),
      out.Lines()
          ? 100.0 * static_cast<double>(generator.Transfers()) / static_cast<double>(out.Lines())
          : 0.0,
      static_cast<unsigned long long>(days), static_cast<unsigned>(from.month()),
      static_cast<unsigned>(from.day()), static_cast<int>(from.year()) % 100,
      static_cast<unsigned>(today.month()), static_cast<unsigned>(today.day()),
      static_cast<int>(today.year()) % 100);
  return 0;
}
