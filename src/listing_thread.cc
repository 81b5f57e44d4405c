#include "listing_thread.h"

#include <exception>
#include <system_error>
#include <utility>

namespace quarl {

namespace {

// Batches the thread may have waiting, and how many it waits for once it has
// listed all: a wake-up costs both threads more than a batch takes to fill.
constexpr size_t kQueueSize = 4;
constexpr size_t kWakeAt = 2;

}  // namespace

ListingThread::ListingThread(TransferSink& lister, bool on_thread)
    : lister_(lister), direct_(!on_thread) {}

ListingThread::~ListingThread() {
  if (!thread_.joinable()) return;
  batches_->Cancel();
  thread_.join();
}

void ListingThread::Take(const TransferRecord& record) {
  if (direct_) return lister_.Take(record);
  const bool new_user = !sent_.Shares(record.user);
  if (new_user) {
    sent_ = record.user;
    batch_.bytes.append(record.user.text());
  }
  batch_.bytes.append(record.file_name);
  batch_.bytes.append(record.description);
  batch_.entries.push_back({record.kind,
                            new_user ? static_cast<uint32_t>(record.user.text().size()) : kSameUser,
                            static_cast<uint32_t>(record.file_name.size()),
                            static_cast<uint32_t>(record.description.size())});
  if (batch_.entries.size() >= kBatchRecords || batch_.bytes.size() >= kBatchBytes) HandOver();
}

// The batch goes to the thread, or, where none can be had, to the lister here.
void ListingThread::HandOver() {
  if (batch_.entries.empty()) return;
  Batch batch = std::exchange(batch_, Batch{});
  batch_.bytes.reserve(kBatchBytes);
  batch_.entries.reserve(kBatchRecords);
  if (!thread_.joinable() && !StartThread()) {
    direct_ = true;
    return List(batch);
  }
  batches_->Put(std::move(batch));  // after a failure on the thread, the batch is dropped
}

bool ListingThread::StartThread() {
  batches_.emplace(kQueueSize, kWakeAt);
  try {
    thread_ = std::thread([this] { Serve(); });
    return true;
  } catch (const std::system_error&) {
    batches_.reset();
    return false;
  }
}

// What the lister throws stops the listing; the scan's thread gets it.
void ListingThread::Serve() {
  try {
    while (const std::optional<Batch> batch = batches_->Take()) List(*batch);
  } catch (...) {
    batches_->Cancel(std::current_exception());
  }
}

void ListingThread::List(const Batch& batch) {
  const char* at = batch.bytes.data();
  auto next = [&at](uint32_t size) {
    const std::string_view text(at, size);
    at += size;
    return text;
  };
  for (const Entry& entry : batch.entries) {
    if (entry.user_size != kSameUser) record_.user = UserName(next(entry.user_size));
    record_.file_name.assign(next(entry.name_size));
    record_.description.assign(next(entry.description_size));
    record_.kind = entry.kind;
    lister_.Take(record_);
  }
}

void ListingThread::Finish() {
  if (direct_) return;
  if (!thread_.joinable()) {
    // Too few records for a batch: they are listed here.
    direct_ = true;
    const Batch batch = std::exchange(batch_, Batch{});
    return List(batch);
  }
  HandOver();
  batches_->Close();
  thread_.join();
  direct_ = true;
  batches_->ThrowFailure();
}

}  // namespace quarl
