// The Windows disk itself, run on Windows (or Wine): names looked up by the
// system, bulletins put in place, and a killed run that leaves nothing.
#include "disk.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "channels.h"
#include "error.h"
#include "utf16.h"
#include "win32/seam.h"

namespace quarl::win32 {
namespace {

// A directory of its own for each test, removed with what is left in it.
class Folder {
 public:
  Folder() {
    wchar_t base[MAX_PATH];
    ::GetTempPathW(MAX_PATH, base);
    static unsigned counter = 0;
    path_ = std::wstring(base) + L"quarl-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
            std::to_wstring(counter++);
    ::CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~Folder() {
    for (const std::wstring& name : Names()) ::DeleteFileW((path_ + L"\\" + name).c_str());
    ::RemoveDirectoryW(path_.c_str());
  }
  std::string Path(std::string_view name) const { return Narrow(path_) + "\\" + std::string(name); }
  void Put(std::string_view name, std::string_view bytes) const {
    HANDLE file = ::CreateFileW((path_ + L"\\" + std::wstring(name.begin(), name.end())).c_str(),
                                GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
  }
  std::string Get(std::string_view name) const {
    HANDLE file = ::CreateFileW((path_ + L"\\" + std::wstring(name.begin(), name.end())).c_str(),
                                GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    std::string bytes(1 << 16, '\0');
    DWORD got = 0;
    ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    ::CloseHandle(file);
    bytes.resize(got);
    return bytes;
  }
  std::set<std::wstring> Names() const {
    std::set<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileW((path_ + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      const std::wstring name = found.cFileName;
      if (name != L"." && name != L"..") names.insert(name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
  }
  const std::wstring& wide() const { return path_; }

 private:
  std::wstring path_;
};

int ErrorOf(std::string_view name, bool for_output) {
  try {
    Disk().Locate(name, for_output);
  } catch (const Error& e) {
    return e.number();
  }
  return 0;
}

TEST(WindowsDiskTest, NamesAreLookedUpIgnoringCaseAndEitherSlash) {
  Folder folder;
  folder.Put("Activity.Log", "x");
  FileSystem& disk = Disk();
  const Location exact = disk.Locate(folder.Path("Activity.Log"), false);
  EXPECT_TRUE(exact.exists);
  EXPECT_FALSE(exact.device);
  std::string other = folder.Path("ACTIVITY.LOG");
  for (char& c : other) c = c == '\\' ? '/' : c;
  const Location upper = disk.Locate(other, false);
  EXPECT_EQ(upper.identity, exact.identity) << "the same file twice is one file";
  EXPECT_FALSE(exact.identity.empty());
  // A bulletin not there yet is one file by its name in any case too.
  EXPECT_EQ(disk.Locate(folder.Path("new.scr"), true).identity,
            disk.Locate(folder.Path("NEW.SCR"), true).identity);
}

TEST(WindowsDiskTest, RefusedNamesGiveTheirErrorNumber) {
  Folder folder;
  struct Case {
    std::string name;
    bool for_output;
    int number;
  };
  const Case cases[] = {
      {folder.Path("MISSING.LOG"), false, err::kFileNotFound},
      {folder.Path("NO\\BULLETIN.SCR"), true, err::kPathNotFound},
      {Narrow(folder.wide()), false, err::kPathFileAccess},  // a directory
      {"Q:\\BBS\\ACTIVITY.LOG", false, err::kDeviceUnavailable},
      {"PIPE:", true, err::kDeviceUnavailable},
      {folder.Path(".SCR"), true, err::kBadFileNameForm},
      {"C:\\..\\LOG", false, err::kBadFileNameForm},
      {"\\\\SERVER", false, err::kBadFileNameForm},
  };
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.name, c.for_output), c.number) << c.name;
}

// The bytes of a name are UTF-8 for the program and UTF-16 for the system;
// bytes that are not UTF-8 name nothing the system could have.
TEST(WindowsDiskTest, NamesReachTheSystemAsUtf16) {
  Folder folder;
  const std::wstring wide = folder.wide() + L"\\" + wchar_t(0x00C4) + wchar_t(0x2554) + L".LOG";
  ::CloseHandle(::CreateFileW(wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  EXPECT_TRUE(Disk().Locate(folder.Path("\xC3\x84\xE2\x95\x94.LOG"), false).exists);
  EXPECT_EQ(ErrorOf(folder.Path("\xC4.LOG"), false), err::kBadFileNameForm);
  ::DeleteFileW(wide.c_str());
}

// Beyond the old limit of 260 characters the system is asked by the long
// form of the name, which the program makes itself.
TEST(WindowsDiskTest, LongNamesWork) {
  Folder folder;
  std::wstring directory = L"\\\\?\\" + folder.wide();
  std::string name = folder.Path("");
  name.pop_back();
  std::vector<std::wstring> made;
  while (name.size() < 400) {
    directory += L"\\" + std::wstring(60, L'D');
    name += "\\" + std::string(60, 'D');
    ASSERT_TRUE(::CreateDirectoryW(directory.c_str(), nullptr));
    made.push_back(directory);
  }
  FileSystem& disk = Disk();
  auto out = disk.OpenOutput(disk.Locate(name + "\\BULLETIN.SCR", true));
  out->Write("deep");
  EXPECT_EQ(out->Commit(), 0);
  out->Release();
  auto in = disk.OpenInput(disk.Locate(name + "\\bulletin.scr", false));
  const SourceBlock block = in->NextBlock();
  EXPECT_EQ(std::string_view(block.data, block.size), "deep");
  in.reset();
  ::DeleteFileW((directory + L"\\BULLETIN.SCR").c_str());
  for (auto it = made.rbegin(); it != made.rend(); ++it) ::RemoveDirectoryW(it->c_str());
}

TEST(WindowsDiskTest, ReservedNamesAreDevicesWrittenInPlace) {
  for (std::string_view name : {"NUL", "nul.scr", "C:\\BBS\\NUL\\BULLETIN.SCR"}) {
    const Location where = Disk().Locate(name, true);
    EXPECT_TRUE(where.device) << name;
    EXPECT_EQ(where.path, "NUL");
    auto out = Disk().OpenOutput(where);
    out->Write("bytes");
    EXPECT_EQ(out->Commit(), 0);
  }
}

TEST(WindowsDiskTest, ABulletinIsReplacedOnlyWhenCommitted) {
  Folder folder;
  folder.Put("B.SCR", "old");
  FileSystem& disk = Disk();
  Location where = disk.Locate(folder.Path("B.SCR"), true);
  where.name = "B.SCR";
  auto out = disk.OpenOutput(where);
  out->Write("new bulletin");
  EXPECT_EQ(folder.Get("B.SCR"), "old") << "the board reads the old one meanwhile";
  EXPECT_EQ(out->Commit(), 0);
  out->Release();
  EXPECT_EQ(folder.Get("B.SCR"), "new bulletin");
  EXPECT_EQ(folder.Names(), std::set<std::wstring>{L"B.SCR"});

  auto dropped = disk.OpenOutput(where);
  dropped->Write("never");
  dropped->Discard();
  EXPECT_EQ(folder.Get("B.SCR"), "new bulletin");
  EXPECT_EQ(folder.Names(), std::set<std::wstring>{L"B.SCR"});
}

TEST(WindowsDiskTest, ABulletinTakenBackIsTheOldOne) {
  Folder folder;
  folder.Put("B.SCR", "old");
  Location where = Disk().Locate(folder.Path("b.scr"), true);
  auto out = Disk().OpenOutput(where);
  out->Write("new");
  ASSERT_EQ(out->Commit(), 0);
  out->TakeBack();
  EXPECT_EQ(folder.Get("B.SCR"), "old");
  EXPECT_EQ(folder.Names(), std::set<std::wstring>{L"B.SCR"});
}

TEST(WindowsDiskTest, AReadOnlyBulletinIsRefusedAtTheOpen) {
  Folder folder;
  folder.Put("B.BBS", "old");
  const std::wstring path = folder.wide() + L"\\B.BBS";
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(ErrorOf(folder.Path("B.BBS"), true), err::kPathFileAccess);
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// What a node does while it shows a bulletin: it has it open, sharing
// reading only, so that the file can be neither replaced nor removed.
class Node {
 public:
  explicit Node(const std::wstring& path)
      : handle_(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr)) {}
  ~Node() { ::CloseHandle(handle_); }
  bool open() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

// The pair on the real disk: the .BBS held by a node for longer than the
// replacement waits (five seconds of this test's time), so the .SCR already
// put in place goes back and the run fails with 70.
TEST(WindowsDiskTest, ABulletinHeldOpenFailsThePairWhichStaysOld) {
  Folder folder;
  folder.Put("B.SCR", "old scr");
  folder.Put("B.BBS", "old bbs");
  FileSystem& disk = Disk();
  auto scr = disk.OpenOutput(disk.Locate(folder.Path("B.SCR"), true));
  auto bbs = disk.OpenOutput(disk.Locate(folder.Path("B.BBS"), true));
  scr->Write("new scr");
  bbs->Write("new bbs");
  Node node(folder.wide() + L"\\B.BBS");
  ASSERT_TRUE(node.open());
  OutputFile* const files[] = {scr.get(), bbs.get()};
  size_t failed = 9;
  EXPECT_EQ(PutInPlace(files, &failed), err::kPermissionDenied);
  EXPECT_EQ(failed, 1u);
  EXPECT_EQ(bbs->system_error(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(folder.Get("B.SCR"), "old scr");
  EXPECT_EQ(folder.Get("B.BBS"), "old bbs");
  EXPECT_EQ(folder.Names(), (std::set<std::wstring>{L"B.BBS", L"B.SCR"}));
}

// The file a name finally leads to, as the output finds it.
std::wstring FinalName(const std::wstring& path) {
  HANDLE file = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  wchar_t name[MAX_PATH * 2];
  const DWORD n = ::GetFinalPathNameByHandleW(file, name, MAX_PATH * 2, 0);
  ::CloseHandle(file);
  return std::wstring(name, n);
}

// Whether another thread than the holder's could take the mutex now.
bool Free(const std::wstring& lock) {
  HANDLE mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, (L"Global\\" + lock).c_str());
  if (mutex == nullptr) mutex = ::OpenMutexW(SYNCHRONIZE, FALSE, (L"Local\\" + lock).c_str());
  if (mutex == nullptr) return true;  // nobody has made it
  bool free = false;
  std::thread other([&] {
    const DWORD waited = ::WaitForSingleObject(mutex, 0);
    free = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    if (free) ::ReleaseMutex(mutex);
  });
  other.join();
  ::CloseHandle(mutex);
  return free;
}

TEST(WindowsDiskTest, RunsOnTheSameBulletinTakeTurnsByAMutexThatLeavesNoFile) {
  Folder folder;
  folder.Put("B.SCR", "old");
  FileSystem& disk = Disk();
  const std::wstring lock = LockName(FinalName(folder.wide() + L"\\B.SCR"));
  auto first = disk.OpenOutput(disk.Locate(folder.Path("B.SCR"), true));
  auto second = disk.OpenOutput(disk.Locate(folder.Path("b.scr"), true));
  EXPECT_TRUE(Free(lock));
  std::optional<Error> failure;
  {
    OutputFile* const files[] = {first.get()};
    const std::unique_ptr<ReplacementHold> hold = first->Hold(files, {}, &failure);
    ASSERT_NE(hold, nullptr);
    EXPECT_FALSE(Free(lock)) << "the other run waits";
  }
  EXPECT_TRUE(Free(lock));
  OutputFile* const files[] = {second.get()};
  const std::unique_ptr<ReplacementHold> hold = second->Hold(files, {}, &failure);
  EXPECT_FALSE(Free(lock)) << "the same bulletin by another spelling";
  EXPECT_FALSE(failure);
  first->Discard();
  second->Discard();
  EXPECT_EQ(folder.Names(), std::set<std::wstring>{L"B.SCR"});
}

// A run killed after the new file got its name back, before it was put in
// place, leaves a named temporary; the next run on that directory removes it,
// and leaves those of runs still going. A name tells its run by the process
// number and the time the process was made, so a number given to a later
// process does not keep a dead run's file.
PROCESS_INFORMATION StartChild(DWORD flags) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  std::wstring command = L"cmd.exe /c exit";
  if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                        &startup, &child)) {
    ADD_FAILURE() << "cannot start cmd.exe: " << ::GetLastError();
  }
  return child;
}

std::string NameOf(DWORD pid, unsigned long long created) {
  return ".quarl-" + std::to_string(pid) + "-" + std::to_string(created) + "-0.tmp";
}

TEST(WindowsDiskTest, ADeadRunsTemporaryIsRemovedByTheNextRun) {
  Folder folder;
  folder.Put("B.SCR", "old");
  const PROCESS_INFORMATION alive = StartChild(CREATE_SUSPENDED);
  const PROCESS_INFORMATION dead = StartChild(0);
  ::WaitForSingleObject(dead.hProcess, INFINITE);
  FILETIME created{}, exited{}, kernel{}, user{};
  ::GetProcessTimes(alive.hProcess, &created, &exited, &kernel, &user);
  const unsigned long long alive_created =
      (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
  const std::string kept[] = {NameOf(alive.dwProcessId, alive_created),
                              NameOf(::GetCurrentProcessId(), 1), "other.tmp"};
  const std::string removed[] = {NameOf(dead.dwProcessId, 1),
                                 NameOf(alive.dwProcessId, alive_created + 1)};
  for (const std::string& name : kept) folder.Put(name, "x");
  for (const std::string& name : removed) folder.Put(name, "x");
  auto out = Disk().OpenOutput(Disk().Locate(folder.Path("B.SCR"), true));
  out->Discard();
  ::TerminateProcess(alive.hProcess, 0);
  for (const PROCESS_INFORMATION& child : {alive, dead}) {
    ::WaitForSingleObject(child.hProcess, INFINITE);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
  }
  std::set<std::wstring> left = {L"B.SCR"};
  for (const std::string& name : kept) left.insert(std::wstring(name.begin(), name.end()));
  EXPECT_EQ(folder.Names(), left);
}

// Starts the test `child` of this program with `variable` naming the
// folder, waits until it has put "ready" there (a minute at most, so that a
// broken child cannot hang the suite) and ends it as a kill would. Returns
// whether it got ready.
bool KillChildWhenReady(const Folder& folder, const wchar_t* variable, const wchar_t* child_test) {
  ::SetEnvironmentVariableW(variable, folder.wide().c_str());
  wchar_t self[MAX_PATH];
  ::GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) +
                         L"\" --gtest_also_run_disabled_tests "
                         L"--gtest_filter=WindowsKilledRunTest." +
                         child_test;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  const bool started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0,
                                        nullptr, nullptr, &startup, &child);
  bool ready = false;
  for (int i = 0; started && i < 600 && !ready; ++i) {
    ready = folder.Names().contains(L"ready");
    if (!ready && ::WaitForSingleObject(child.hProcess, 100) == WAIT_OBJECT_0) break;
  }
  if (started) {
    ::TerminateProcess(child.hProcess, 9);
    ::WaitForSingleObject(child.hProcess, INFINITE);
    ::CloseHandle(child.hThread);
    ::CloseHandle(child.hProcess);
  }
  ::SetEnvironmentVariableW(variable, nullptr);
  return ready;
}

// The child of the test below: writes a bulletin, says so, and waits to be killed.
TEST(WindowsKilledRunTest, DISABLED_Child) {
  wchar_t value[MAX_PATH];
  const DWORD n = ::GetEnvironmentVariableW(L"QUARL_KILLED_RUN", value, MAX_PATH);
  ASSERT_TRUE(n > 0 && n < MAX_PATH);
  const std::string folder = Narrow(std::wstring(value, n));
  FileSystem& disk = Disk();
  auto out = disk.OpenOutput(disk.Locate(folder + "\\B.SCR", true));
  out->Write(std::string(1 << 20, 'x'));
  out->Flush();
  std::wstring ready;
  Utf8ToUtf16(folder + "\\ready", &ready);
  ::CloseHandle(::CreateFileW(ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  ::Sleep(INFINITE);
}

TEST(WindowsKilledRunTest, AKilledRunLeavesNothing) {
  Folder folder;
  folder.Put("B.SCR", "old");
  ASSERT_TRUE(KillChildWhenReady(folder, L"QUARL_KILLED_RUN", L"DISABLED_Child"));
  const std::set<std::wstring> left = {L"B.SCR", L"ready"};
  EXPECT_EQ(folder.Names(), left);
  EXPECT_EQ(folder.Get("B.SCR"), "old");
}

// Another run holds the pair's mutex for longer than the wait (here: a
// thread of the test): the hold fails with 70, naming the bulletins'
// directory, and nothing is put in place.
TEST(WindowsDiskTest, AMutexHeldLongerThanTheWaitFailsWithSeventy) {
  Folder folder;
  folder.Put("B.SCR", "old");
  FileSystem& disk = Disk();
  auto out = disk.OpenOutput(disk.Locate(folder.Path("B.SCR"), true));
  out->Write("new");
  const std::wstring lock = LockName(FinalName(folder.wide() + L"\\B.SCR"));
  HANDLE taken = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  std::thread holder([&] {
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, (L"Global\\" + lock).c_str());
    if (mutex == nullptr) mutex = ::CreateMutexW(nullptr, FALSE, (L"Local\\" + lock).c_str());
    ::WaitForSingleObject(mutex, INFINITE);
    ::SetEvent(taken);
    ::WaitForSingleObject(done, INFINITE);
    ::ReleaseMutex(mutex);
    ::CloseHandle(mutex);
  });
  ::WaitForSingleObject(taken, INFINITE);
  SetLockWait(std::chrono::milliseconds(300));
  OutputFile* const files[] = {out.get()};
  std::optional<Error> failure;
  const std::unique_ptr<ReplacementHold> hold = out->Hold(files, {}, &failure);
  ::SetEvent(done);
  holder.join();
  SetLockWait(std::chrono::seconds(30));
  ::CloseHandle(taken);
  ::CloseHandle(done);
  EXPECT_EQ(hold, nullptr);
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->number(), err::kPermissionDenied);
  const std::wstring wide = folder.wide();
  const std::string leaf = Narrow(wide.substr(wide.find_last_of(L"\\") + 1));
  EXPECT_TRUE(failure->file().ends_with(leaf)) << failure->file();
  EXPECT_FALSE(failure->file().starts_with("\\\\?\\")) << failure->file();
  EXPECT_EQ(failure->reason(), "locked by another run, which did not let go within 0.3 seconds");
  out->Discard();
  EXPECT_EQ(folder.Get("B.SCR"), "old");
  EXPECT_EQ(folder.Names(), std::set<std::wstring>{L"B.SCR"});
}

// A run ended by TerminateProcess between its two replacements: the next run
// on the pair completes the commit before anything else, and says so.

// An output that stops the process for good before the second commit of a
// pair, once it has said so by a file "ready" in the folder.
class StoppingOutput : public OutputFile {
 public:
  StoppingOutput(std::unique_ptr<OutputFile> real, std::string folder, int* commits)
      : real_(std::move(real)), folder_(std::move(folder)), commits_(commits) {}
  void Write(std::string_view bytes) override { real_->Write(bytes); }
  int Flush() noexcept override { return real_->Flush(); }
  int Stage() noexcept override { return real_->Stage(); }
  int Commit() override {
    if (++*commits_ == 2) {
      std::wstring ready;
      Utf8ToUtf16(folder_ + "\\ready", &ready);
      ::CloseHandle(
          ::CreateFileW(ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
      ::Sleep(INFINITE);
    }
    return real_->Commit();
  }
  void TakeBack() noexcept override { real_->TakeBack(); }
  void Release() noexcept override { real_->Release(); }
  void Discard() noexcept override { real_->Discard(); }
  OutputFile* real() { return real_.get(); }

 private:
  std::unique_ptr<OutputFile> real_;
  std::string folder_;
  int* commits_;
};

// The child of the test below.
TEST(WindowsKilledRunTest, DISABLED_CommitChild) {
  wchar_t value[MAX_PATH];
  const DWORD n = ::GetEnvironmentVariableW(L"QUARL_KILLED_COMMIT", value, MAX_PATH);
  ASSERT_TRUE(n > 0 && n < MAX_PATH);
  const std::string folder = Narrow(std::wstring(value, n));
  FileSystem& disk = Disk();
  int commits = 0;
  std::vector<std::unique_ptr<StoppingOutput>> outputs;
  for (const char* name : {"B.SCR", "B.BBS"}) {
    Location where = disk.Locate(folder + "\\" + name, true);
    where.name = name;
    outputs.push_back(std::make_unique<StoppingOutput>(disk.OpenOutput(where), folder, &commits));
    outputs.back()->Write(std::string("new ") + name);
  }
  OutputFile* const files[] = {outputs[0].get(), outputs[1].get()};
  OutputFile* const reals[] = {outputs[0]->real(), outputs[1]->real()};
  std::optional<Error> failure;
  const std::unique_ptr<ReplacementHold> hold = reals[0]->Hold(reals, {}, &failure);
  ASSERT_NE(hold, nullptr);
  PutInPlace(files, nullptr, hold.get());
}

// What the next run does first on the pair B.SCR and B.BBS of `folder`:
// each bulletin's output completes or takes back what a run that was ended
// left, and goes again unwritten. Returns the warnings.
std::vector<std::string> CompleteInterruptedIn(const Folder& folder) {
  FileSystem& disk = Disk();
  std::vector<std::unique_ptr<OutputFile>> next;
  for (const char* name : {"B.SCR", "B.BBS"}) {
    Location where = disk.Locate(folder.Path(name), true);
    where.name = name;
    next.push_back(disk.OpenOutput(where));
  }
  OutputFile* const files[] = {next[0].get(), next[1].get()};
  std::vector<std::string> warnings;
  for (OutputFile* file : files) {
    file->CompleteInterrupted(files, [&](std::string_view line) { warnings.emplace_back(line); });
  }
  for (OutputFile* file : files) file->Discard();
  return warnings;
}

TEST(WindowsKilledRunTest, ARunKilledBetweenTheReplacementsIsCompletedByTheNext) {
  Folder folder;
  folder.Put("B.SCR", "old B.SCR");
  folder.Put("B.BBS", "old B.BBS");
  ASSERT_TRUE(KillChildWhenReady(folder, L"QUARL_KILLED_COMMIT", L"DISABLED_CommitChild"));
  // The instant the end left: the new colour bulletin beside the old plain one.
  EXPECT_EQ(folder.Get("B.SCR"), "new B.SCR");
  EXPECT_EQ(folder.Get("B.BBS"), "old B.BBS");

  const std::vector<std::string> warnings = CompleteInterruptedIn(folder);
  EXPECT_EQ(folder.Get("B.SCR"), "new B.SCR");
  EXPECT_EQ(folder.Get("B.BBS"), "new B.BBS");
  EXPECT_EQ(warnings, std::vector<std::string>{
                          "quarl: warning: B.SCR and B.BBS: put in place the new pair of a run "
                          "that was ended while it replaced them\n"});
  EXPECT_EQ(folder.Names(), (std::set<std::wstring>{L"B.BBS", L"B.SCR", L"ready"}));
}

// What an ended run's marks hold, the checksum worked out as FNV-1a of the
// line before it.
TEST(WindowsTraceTest, AMarkNamesItsMeaningTheRunAndTheTarget) {
  EXPECT_EQ(MarkContents("commit", L"1-1", L"B.SCR"),
            "QUARL commit 1-1 B.SCR 74c07caf614218d0\r\n");
  EXPECT_EQ(MarkContents("back", L"1-1", L"B.SCR"), "QUARL back 1-1 B.SCR 4cbb9f05543f9a8e\r\n");
  EXPECT_EQ(MarkContents("none", L"1-1", L"B.SCR"), "QUARL none 1-1 B.SCR 1963e17a45ac4711\r\n");
}

// Names like an ended run's traces that this program did not leave: the pair
// stays as it is, they stay, and one warning names them.
struct Planted {
  const char* what;
  std::vector<std::pair<std::string, std::string>> files;
  const char* directory;  // a directory named like a trace, or null
};

TEST(WindowsTraceTest, TracesThisProgramDidNotLeaveAreLeftAlone) {
  const std::string commit = "QUARL commit 1-1 B.SCR 74c07caf614218d0\r\n";
  const Planted cases[] = {
      {"an empty none mark", {{".quarl-1-1.none.B.SCR", ""}}, nullptr},
      {"an old file with an empty commit mark",
       {{".quarl-1-1.old.B.SCR", "evil"}, {".quarl-1-1.commit.B.SCR", ""}},
       nullptr},
      {"a new file with a mark whose checksum is wrong",
       {{".quarl-1-1.new.B.SCR", "evil"},
        {".quarl-1-1.commit.B.SCR", "QUARL commit 1-1 B.SCR 0000000000000000\r\n"}},
       nullptr},
      {"an old file with a mark that leads forward, torn",
       {{".quarl-1-1.old.B.SCR", "evil"}, {".quarl-1-1.commit.B.SCR", commit.substr(0, 20)}},
       nullptr},
      {"a none mark of another target's contents",
       {{".quarl-1-1.none.B.SCR", "QUARL none 1-1 B.BBS 1963e17a45ac4711\r\n"}},
       nullptr},
      {"a good mark that leads back, with an empty none mark",
       {{".quarl-1-1.none.B.SCR", ""},
        {".quarl-1-1.commit.B.SCR", "QUARL back 1-1 B.SCR 4cbb9f05543f9a8e\r\n"}},
       nullptr},
      {"a directory named as the new file, with a good commit mark",
       {{".quarl-1-1.commit.B.SCR", commit}},
       ".quarl-1-1.new.B.SCR"},
  };
  for (const Planted& planted : cases) {
    Folder folder;
    folder.Put("B.SCR", "old B.SCR");
    folder.Put("B.BBS", "old B.BBS");
    std::set<std::wstring> names{L"B.SCR", L"B.BBS"};
    for (const auto& [name, bytes] : planted.files) {
      folder.Put(name, bytes);
      names.insert(std::wstring(name.begin(), name.end()));
    }
    std::wstring directory;
    if (planted.directory != nullptr) {
      const std::string name = planted.directory;
      directory = folder.wide() + L"\\" + std::wstring(name.begin(), name.end());
      ::CreateDirectoryW(directory.c_str(), nullptr);
      names.insert(std::wstring(name.begin(), name.end()));
    }
    const std::vector<std::string> warnings = CompleteInterruptedIn(folder);
    EXPECT_EQ(folder.Get("B.SCR"), "old B.SCR") << planted.what;
    EXPECT_EQ(folder.Get("B.BBS"), "old B.BBS") << planted.what;
    ASSERT_EQ(warnings.size(), 1u) << planted.what;
    EXPECT_TRUE(warnings[0].starts_with("quarl: warning: B.SCR and B.BBS: left alone .quarl-1-1."))
        << warnings[0];
    EXPECT_TRUE(warnings[0].ends_with(", which this program did not leave\n")) << warnings[0];
    EXPECT_EQ(folder.Names(), names) << planted.what;
    if (!directory.empty()) ::RemoveDirectoryW(directory.c_str());
  }
}

// A run ended while it put the old pair back: its mark says so, and the next
// run finishes putting it back.
TEST(WindowsTraceTest, AMarkThatLeadsBackPutsTheOldFileBack) {
  Folder folder;
  folder.Put("B.SCR", "new B.SCR");
  folder.Put("B.BBS", "old B.BBS");
  folder.Put(".quarl-1-1.old.B.SCR", "old B.SCR");
  folder.Put(".quarl-1-1.commit.B.SCR", "QUARL back 1-1 B.SCR 4cbb9f05543f9a8e\r\n");
  const std::vector<std::string> warnings = CompleteInterruptedIn(folder);
  EXPECT_EQ(folder.Get("B.SCR"), "old B.SCR");
  EXPECT_EQ(folder.Get("B.BBS"), "old B.BBS");
  EXPECT_EQ(warnings, std::vector<std::string>{"quarl: warning: B.SCR and B.BBS: put back the old "
                                               "pair, as a run that was ended had begun to\n"});
  EXPECT_EQ(folder.Names(), (std::set<std::wstring>{L"B.BBS", L"B.SCR"}));
}

// A node reading the bulletin over and over while it is replaced again and
// again always finds a whole one, the old or the new: the new file takes the
// name in one step.
TEST(WindowsReplacementTest, AReaderAlwaysFindsAWholeBulletin) {
  Folder folder;
  const std::string first = "round 0 " + std::string(4000, 'x');
  folder.Put("B.SCR", first);
  folder.Put("B.BBS", "plain");
  const std::wstring target = folder.wide() + L"\\B.SCR";
  std::atomic<bool> done{false};
  int missing = 0, torn = 0, reads = 0;
  std::thread reader([&] {
    while (!done) {
      HANDLE file = ::CreateFileW(target.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
      if (file == INVALID_HANDLE_VALUE) {
        if (::GetLastError() != ERROR_SHARING_VIOLATION) ++missing;
        continue;
      }
      std::string bytes(8192, '\0');
      DWORD got = 0;
      ::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
      ::CloseHandle(file);
      bytes.resize(got);
      ++reads;
      if (bytes.size() != first.size() || !bytes.starts_with("round ") ||
          bytes.find_first_not_of('x', 8) != std::string::npos) {
        ++torn;
      }
    }
  });
  FileSystem& disk = Disk();
  for (int round = 1; round <= 9; ++round) {
    auto scr = disk.OpenOutput(disk.Locate(folder.Path("B.SCR"), true));
    auto bbs = disk.OpenOutput(disk.Locate(folder.Path("B.BBS"), true));
    scr->Write("round " + std::to_string(round) + " " + std::string(4000, 'x'));
    bbs->Write("plain");
    OutputFile* const files[] = {scr.get(), bbs.get()};
    std::optional<Error> failure;
    const std::unique_ptr<ReplacementHold> hold = scr->Hold(files, {}, &failure);
    ASSERT_NE(hold, nullptr);
    EXPECT_EQ(PutInPlace(files, nullptr, hold.get()), 0) << round;
  }
  done = true;
  reader.join();
  EXPECT_GT(reads, 0);
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(folder.Get("B.SCR"), "round 9 " + std::string(4000, 'x'));
  EXPECT_EQ(folder.Names(), (std::set<std::wstring>{L"B.BBS", L"B.SCR"}));
}

}  // namespace
}  // namespace quarl::win32
