#include "channels.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "error.h"

namespace quarl {

// The writes meant for devices, each with its channel, in an unnamed file
// that the system removes when it is closed.
class Channels::Spool {
 public:
  Spool() = default;
  Spool(const Spool&) = delete;
  Spool& operator=(const Spool&) = delete;
  ~Spool() {
    if (file_ != nullptr) std::fclose(file_);
  }

  void Append(int channel, std::string_view bytes, std::string_view name) {
    if (failed_) throw Error(err::kDeviceIo, name);
    if (file_ == nullptr) file_ = std::tmpfile();
    const Head head{channel, bytes.size()};
    if (file_ == nullptr || std::fwrite(&head, sizeof head, 1, file_) != 1 ||
        std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
      // What was spooled is not to be trusted any more, and none of it is shown.
      const int e = errno;
      failed_ = true;
      throw Error(e == ENOSPC ? err::kDiskFull : err::kDeviceIo, name, e);
    }
  }

  // Calls pass_on(channel, bytes) for every write spooled, in order.
  template <typename PassOn>
  void Replay(PassOn pass_on) {
    if (failed_ || file_ == nullptr) return;
    if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0) {
      throw Error(err::kDeviceIo, {}, errno);
    }
    std::string bytes;
    Head head;
    while (std::fread(&head, sizeof head, 1, file_) == 1) {
      bytes.resize(head.size);
      if (std::fread(bytes.data(), 1, bytes.size(), file_) != bytes.size()) break;
      pass_on(head.channel, bytes);
    }
    if (std::ferror(file_)) throw Error(err::kDeviceIo, {}, errno);
  }

 private:
  struct Head {
    int channel;
    size_t size;
  };
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

struct Channels::Channel : ByteSink {
  Channel(bool output, Location where, int number)
      : output(output), where(std::move(where)), number(number) {}
  // The bulletin code writes through the target. A write that fails closes
  // the channel; the error goes on to the trap.
  void Write(std::string_view bytes) override {
    if (!open) throw Error(err::kBadFileName);
    struct CloseUnlessDone {
      Channel* channel;
      ~CloseUnlessDone() {
        if (channel == nullptr) return;
        channel->open = false;
        // No write of any file goes on behind its back from here on.
        if (channel->behind != nullptr) channel->behind->Stop();
        channel->file->Discard();
      }
    } close_unless_done{this};
    if (spool != nullptr) {
      spool->Append(number, bytes, where.name);
    } else if (behind != nullptr) {
      behind->Write(lane, bytes);
    } else {
      file->Write(bytes);
    }
    close_unless_done.channel = nullptr;
  }
  // Only into a block that has room for them: nothing can fail there.
  bool WriteAtOnce(std::string_view a, std::string_view b, std::string_view c) override {
    return open && spool == nullptr && behind != nullptr && WriteBehind::WriteAtOnce(lane, a, b, c);
  }

  const bool output;
  const Location where;
  const int number;
  bool open = true;
  Spool* spool = nullptr;         // while devices are held, a device's writes go here
  WriteBehind* behind = nullptr;  // a file's writes, while they go on another thread
  WriteBehind::Lane lane;
  std::unique_ptr<ByteSource> source;
  std::unique_ptr<LineReader> reader;
  std::unique_ptr<OutputFile> file;
  FileTarget target{*this};
};

namespace {

constexpr int kFirstChannel = 1;
constexpr int kLastChannel = 255;

// Whether two opens name one file. Devices are not files: the screen or
// /dev/null may well be written on two channels.
bool SameFile(const Location& a, const Location& b) {
  return !a.device && !b.device && a.identity == b.identity;
}

}  // namespace

Channels::Channels(FileSystem& fs, Warn warn) : fs_(fs), warn_(std::move(warn)) {}

Channels::~Channels() {
  if (behind_) behind_->Stop();
  // A bulletin never put in place leaves no temporary file behind.
  for (const auto& channel : channels_) {
    if (channel && channel->open && channel->output) channel->file->Discard();
  }
}

Channels::Channel& Channels::Open(int channel) {
  if (channel < kFirstChannel || channel > kLastChannel) throw Error(err::kBadFileName);
  Channel* c = channels_[channel].get();
  if (c == nullptr || !c->open) throw Error(err::kBadFileName);
  return *c;
}

void Channels::OpenFor(std::string_view name, int channel, bool output) {
  if (channel < kFirstChannel || channel > kLastChannel) throw Error(err::kBadFileName);
  if (channels_[channel] && channels_[channel]->open) throw Error(err::kFileAlreadyOpen);
  Location where = fs_.Locate(name, output);
  where.name = ShownName(name);
  // A file may be open twice only for reading twice: the log must not be a
  // bulletin being replaced.
  for (const auto& other : channels_) {
    if (other && other->open && (output || other->output) && SameFile(other->where, where)) {
      throw Error(err::kFileAlreadyOpen, where.name);
    }
  }
  auto opened = std::make_unique<Channel>(output, std::move(where), channel);
  if (output) {
    opened->file = fs_.OpenOutput(opened->where);
    WriteBehindOf(*opened);
  } else {
    opened->source = fs_.OpenInput(opened->where);
    opened->reader =
        std::make_unique<LineReader>(*opened->source, opened->where.device, opened->where.name);
  }
  if (channels_[channel]) retired_.push_back(std::move(channels_[channel]));
  channels_[channel] = std::move(opened);
}

// A file on the disk is written on a thread of its own where one can be
// had; a device gets its bytes as they come.
void Channels::WriteBehindOf(Channel& channel) {
  if (!channel.file->TakesBlocks()) return;
  if (!behind_) behind_ = std::make_unique<WriteBehind>();
  if (behind_->Join(channel.lane, *channel.file)) channel.behind = behind_.get();
}

// The lanes written behind, in the order of their channels.
std::vector<WriteBehind::Lane*> Channels::Lanes() {
  std::vector<WriteBehind::Lane*> lanes;
  lanes.reserve(channels_.size());
  for (const auto& channel : channels_) {
    if (channel && channel->open && channel->behind != nullptr) lanes.push_back(&channel->lane);
  }
  return lanes;
}

void Channels::FinishWriting() {
  if (!behind_) return;
  const std::vector<WriteBehind::Lane*> lanes = Lanes();
  for (const auto& channel : channels_) {
    if (channel) channel->behind = nullptr;  // from here on each writes its own
  }
  behind_->Finish(lanes);
}

void Channels::OpenForInput(std::string_view name, int channel) { OpenFor(name, channel, false); }

void Channels::OpenForOutput(std::string_view name, int channel) { OpenFor(name, channel, true); }

LineReader& Channels::Reader(int channel) {
  Channel& c = Open(channel);
  if (c.output) throw Error(err::kBadFileMode);
  return *c.reader;
}

void Channels::WriteBytes(int channel, std::string_view bytes) {
  Channel& c = Open(channel);
  if (!c.output) throw Error(err::kBadFileMode);
  c.Write(bytes);
}

PrintTarget& Channels::Target(int channel) {
  Channel& c = Open(channel);
  if (!c.output) throw Error(err::kBadFileMode);
  return c.target;
}

void Channels::HoldDeviceOutput() {
  if (!spool_) spool_ = std::make_unique<Spool>();
  for (const auto& channel : channels_) {
    if (channel && channel->open && channel->output && channel->where.device) {
      channel->spool = spool_.get();
    }
  }
}

void Channels::ReleaseDeviceOutput() {
  if (!spool_) return;
  for (const auto& channel : channels_) {
    if (channel) channel->spool = nullptr;
  }
  const std::unique_ptr<Spool> spool = std::move(spool_);
  spool->Replay([this](int number, std::string_view bytes) {
    if (number < kFirstChannel || number > kLastChannel) return;
    Channel* c = channels_[number].get();
    if (c != nullptr && c->open) c->Write(bytes);
  });
}

int PutInPlace(std::span<OutputFile* const> files, size_t* failed, ReplacementHold* hold) noexcept {
  auto fail = [&](size_t index, int number) {
    if (failed != nullptr) *failed = index;
    return number;
  };
  if (hold != nullptr && hold->Places()) {
    // Each file is readied (a device is done with), then the hold puts
    // them in place together.
    int number = 0;
    for (size_t i = 0; i < files.size() && number == 0; ++i) {
      if ((number = files[i]->Stage()) == 0) number = files[i]->Commit();
      if (number != 0) fail(i, number);
    }
    if (number == 0) number = hold->Place(files, failed);
    for (OutputFile* file : files) number == 0 ? file->Release() : file->Discard();
    return number;
  }
  // Every new file waits under its own name beside its target before the
  // first is put in place; Begin commits them.
  for (size_t i = 0; i < files.size(); ++i) {
    if (const int number = files[i]->Stage(); number != 0) {
      for (OutputFile* file : files) file->Discard();
      return fail(i, number);
    }
  }
  if (hold != nullptr) {
    if (const int number = hold->Begin(); number != 0) {
      for (OutputFile* file : files) file->Discard();
      return fail(files.size(), number);
    }
  }
  for (size_t i = 0; i < files.size(); ++i) {
    if (const int number = files[i]->Commit(); number != 0) {
      if (hold != nullptr) hold->Abandon();
      for (size_t j = i; j-- > 0;) files[j]->TakeBack();
      for (size_t j = i + 1; j < files.size(); ++j) files[j]->Discard();
      return fail(i, number);
    }
  }
  for (OutputFile* file : files) file->Release();
  if (hold != nullptr) hold->Finish();
  return 0;
}

void Channels::CompleteInterrupted() {
  std::array<OutputFile*, kLastChannel + 1> outputs;
  size_t count = 0;
  for (const auto& channel : channels_) {
    if (channel && channel->open && channel->output) outputs[count++] = channel->file.get();
  }
  const std::span<OutputFile* const> files(outputs.data(), count);
  for (OutputFile* file : files) file->CompleteInterrupted(files, warn_);
}

int Channels::CloseAllChannels(bool complete) {
  // In the order of their channels; nothing here may fail for want of memory.
  std::array<const Channel*, kLastChannel + 1> open;
  std::array<OutputFile*, kLastChannel + 1> outputs;
  size_t count = 0;
  for (const auto& channel : channels_) {
    if (channel && channel->open && channel->output) {
      open[count] = channel.get();
      outputs[count++] = channel->file.get();
    }
  }
  const std::span<OutputFile* const> files(outputs.data(), count);
  if (const int number = SettleWritesBehind(complete); number != 0) {
    for (const auto& channel : channels_) {
      if (channel) channel->open = false;
    }
    for (OutputFile* file : files) file->Discard();
    return number;
  }
  for (const auto& channel : channels_) {
    if (channel) channel->open = false;
  }
  if (!complete) {
    for (OutputFile* file : files) file->Discard();
    return 0;
  }
  return Commit(files, {open.data(), count});
}

// Flushes every bulletin to the disk, then puts them all in place under one
// hold. Returns 0 or the error number, the channel that failed noted.
int Channels::Commit(std::span<OutputFile* const> files, std::span<const Channel* const> open) {
  const size_t count = files.size();
  auto failure = [&](size_t index, int number) {
    close_error_ = number;
    close_failed_ = open[index];
    return number;
  };
  // Every bulletin is written out and on the disk before the first is put in
  // place: a full disk then leaves both old ones as they were.
  int first_error = 0;
  size_t failed = 0;
  for (size_t i = 0; i < count; ++i) {
    if (const int number = files[i]->Flush(); number != 0 && first_error == 0) {
      first_error = number;
      failed = i;
    }
  }
  if (first_error != 0) {
    for (OutputFile* file : files) file->Discard();
    return failure(failed, first_error);
  }
  if (files.empty()) return 0;
  // The first file that needs a hold takes it for them all.
  std::unique_ptr<ReplacementHold> hold;
  std::optional<Error> refused;
  for (OutputFile* file : files) {
    hold = file->Hold(files, warn_, &refused);
    if (hold || refused) break;
  }
  if (refused) {
    for (OutputFile* file : files) file->Discard();
    close_failure_ = std::move(refused);
    return failure(0, close_failure_->number());
  }
  if (const int number = PutInPlace(files, &failed, hold.get()); number != 0) {
    if (failed == count || (hold && hold->Places() && hold->failure().number() != 0)) {
      close_failure_ = hold->failure();
      return failure(failed == count ? 0 : failed, number);
    }
    return failure(failed, number);
  }
  return 0;
}

// Before the files are closed, the writes behind are done with: written
// when the run is complete, else dropped. Returns 0 or the error number of
// a write that failed, whose channel is then the one that failed.
int Channels::SettleWritesBehind(bool complete) noexcept {
  if (!behind_) return 0;
  if (!complete) {
    behind_->Stop();
    return 0;
  }
  std::array<WriteBehind::Lane*, kLastChannel + 1> lanes;
  size_t count = 0;
  for (const auto& channel : channels_) {
    if (channel && channel->open && channel->behind != nullptr) lanes[count++] = &channel->lane;
  }
  std::optional<Error> failure;
  const ByteSink* failed = behind_->Settle({lanes.data(), count}, failure);
  if (!failure) return 0;
  close_error_ = failure->number();
  close_failure_ = failure;
  for (const auto& channel : channels_) {
    if (channel && channel->file.get() == failed) close_failed_ = channel.get();
  }
  return close_error_;
}

Error Channels::CloseFailure() const {
  if (close_failure_) return *close_failure_;
  if (close_failed_ == nullptr) return Error(close_error_);
  return Error(close_error_, close_failed_->where.name, close_failed_->file->system_error());
}

}  // namespace quarl
