// The records of a scan listed on a thread of their own while the scan reads
// on. The scan's thread copies each record into a batch, the bytes of its
// texts one after another, and hands full batches to the thread, which makes
// the records again, in the order they came, and gives them to the lister.
// A caller's name is copied once for the records that share it, and they
// share it again on the lister's side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "handoff.h"
#include "transfers.h"

namespace quarl {

class ListingThread final : public TransferSink {
 public:
  // Records in a batch, and the bytes of their texts after which it goes on
  // however few records it holds.
  static constexpr size_t kBatchRecords = 64;
  static constexpr size_t kBatchBytes = 4 * 1024;

  // Unless `on_thread`, every record goes to the lister here, as it comes.
  explicit ListingThread(TransferSink& lister, bool on_thread = true);
  // Drops the records not listed yet and ends the thread.
  ~ListingThread() override;
  ListingThread(const ListingThread&) = delete;
  ListingThread& operator=(const ListingThread&) = delete;

  // Takes the record into the batch; a full batch goes to the thread, which
  // is started with the first one. Where no thread can be had, the records
  // go to the lister here, as they come. Throws what the lister threw on
  // the thread, once.
  void Take(const TransferRecord& record) override;
  // Every record taken has gone to the lister, and the thread has ended:
  // after this the records go to the lister here. Throws what the lister
  // threw on the thread.
  void Finish();

 private:
  static constexpr uint32_t kSameUser = UINT32_MAX;
  struct Entry {
    std::string_view kind;  // the record's own, of static text
    uint32_t user_size;     // kSameUser: the user of the record before
    uint32_t name_size;
    uint32_t description_size;
  };
  struct Batch {
    std::string bytes;  // each record's new user, file name and description
    std::vector<Entry> entries;
  };
  void HandOver();
  bool StartThread();
  void Serve();
  void List(const Batch& batch);

  TransferSink& lister_;
  Batch batch_;
  UserName sent_;        // the user of the last record taken
  bool direct_ = false;  // no thread: each record goes to the lister at once
  std::optional<Handoff<Batch>> batches_;
  std::thread thread_;
  TransferRecord record_;  // on the thread: the record made again
};

}  // namespace quarl
