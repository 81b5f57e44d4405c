#include "channels.h"

#include <array>
#include <memory>
#include <span>

#include "error.h"

namespace quarl {

struct Channels::Channel : ByteSink {
  Channel(bool output, Location where) : output(output), where(std::move(where)) {}
  // The bulletin code writes through the target. A write that fails closes
  // the channel; the error goes on to the trap.
  void Write(std::string_view bytes) override {
    if (!open) throw Error(err::kBadFileName);
    struct CloseUnlessDone {
      Channel* channel;
      ~CloseUnlessDone() {
        if (channel == nullptr) return;
        channel->open = false;
        channel->file->Discard();
      }
    } close_unless_done{this};
    file->Write(bytes);
    close_unless_done.channel = nullptr;
  }

  const bool output;
  const Location where;
  bool open = true;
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

Channels::Channels(FileSystem& fs) : fs_(fs) {}

Channels::~Channels() {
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
  auto opened = std::make_unique<Channel>(output, std::move(where));
  if (output) {
    opened->file = fs_.OpenOutput(opened->where);
  } else {
    opened->source = fs_.OpenInput(opened->where);
    opened->reader =
        std::make_unique<LineReader>(*opened->source, opened->where.device, opened->where.name);
  }
  if (channels_[channel]) retired_.push_back(std::move(channels_[channel]));
  channels_[channel] = std::move(opened);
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

int PutInPlace(std::span<OutputFile* const> files, size_t* failed) noexcept {
  for (size_t i = 0; i < files.size(); ++i) {
    if (const int number = files[i]->Commit(); number != 0) {
      for (size_t j = i; j-- > 0;) files[j]->TakeBack();
      for (size_t j = i + 1; j < files.size(); ++j) files[j]->Discard();
      if (failed != nullptr) *failed = i;
      return number;
    }
  }
  for (OutputFile* file : files) file->Release();
  return 0;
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
  for (const auto& channel : channels_) {
    if (channel) channel->open = false;
  }
  if (!complete) {
    for (OutputFile* file : files) file->Discard();
    return 0;
  }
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
  const std::unique_ptr<ReplacementHold> hold = files.front()->Hold();
  if (const int number = PutInPlace(files, &failed); number != 0) return failure(failed, number);
  return 0;
}

Error Channels::CloseFailure() const {
  if (close_failed_ == nullptr) return Error(close_error_);
  return Error(close_error_, close_failed_->where.name, close_failed_->file->system_error());
}

}  // namespace quarl
