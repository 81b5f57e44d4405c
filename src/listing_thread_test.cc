/*
 * Checks that records put through a ListingThread reach the lister unchanged, in order and still
 * sharing their users, whichever thread does the listing. Records makes the input, a Recorder
 * stands as the lister, and AsListed works out from the same input what the Recorder should hold.
 * The Recorder has no lock, so the tests read it only once the listing has ended.
 */
#include "listing_thread.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quarl {
namespace {

// What the lister was given: each record's texts, and whether its user was
// the one object of the record before it.
struct Listed {
  std::string user;
  std::string file_name;
  // Compared as a pointer, so equality also demands the same static text the record was made with,
  // not a copy of it.
  const char* kind;
  std::string description;
  bool shares_previous;
  bool operator==(const Listed&) const = default;
};

class Recorder final : public TransferSink {
 public:
  // Throws at the `throw_at`th record (counted from 1), never when 0.
  explicit Recorder(size_t throw_at = 0) : throw_at_(throw_at) {}
  // Throws before anything is stored: with `throw_at` 300 the 299 earlier records stay in `listed`
  // and the 300th is not among them.
  void Take(const TransferRecord& record) override {
    if (throw_at_ != 0 && listed.size() + 1 == throw_at_) throw std::runtime_error("lister");
    // `previous_` must still hold the user of the record before, so it is replaced only after this
    // comparison.
    listed.push_back({record.user.text(), record.file_name, record.kind.data(), record.description,
                      !listed.empty() && previous_.Shares(record.user)});
    previous_ = record.user;
    threads.push_back(std::this_thread::get_id());
  }
  std::vector<Listed> listed;
  std::vector<std::thread::id> threads;

 private:
  size_t throw_at_;
  UserName previous_;
};

// Records as a scan makes them: sessions whose records share their user,
// a caller of the same name again in a session of its own, records by no
// one, uploads with descriptions, and texts longer than a whole batch.
std::vector<TransferRecord> Records(size_t count) {
  std::vector<TransferRecord> records;
  UserName user;
  for (size_t i = 0; i < count; ++i) {
    // Records 0 to 4 have an empty name, 5 to 9 are "CALLER 2", 10 to 14 "CALLER 1"; from 15 the
    // names repeat in new UserName objects.
    if (i % 5 == 0)
      user = UserName(i % 15 == 0 ? std::string() : "CALLER " + std::to_string(i % 3));
    TransferRecord record;
    record.user = user;
    record.file_name = "F" + std::to_string(i) + ".ZIP";
    record.kind = i % 4 == 0 ? kUploaded : kDownloaded;
    if (i % 4 == 0) record.description = "About file " + std::to_string(i);
    // The batch begun at record 640 goes on here with 61 records, as this name alone passes the
    // byte limit; 701 and 702 then fill a batch each.
    if (i == 700) record.file_name.assign(ListingThread::kBatchBytes + 5, 'N');
    if (i == 701) record.description.assign(3 * ListingThread::kBatchBytes, 'D');
    // `user` is left as it was, so record 703 returns to the session's user and its name has to be
    // copied again.
    if (i == 702) record.user = UserName(std::string(ListingThread::kBatchBytes, 'U'));
    records.push_back(std::move(record));
  }
  return records;
}

std::vector<Listed> AsListed(const std::vector<TransferRecord>& records) {
  std::vector<Listed> listed;
  for (size_t i = 0; i < records.size(); ++i) {
    const TransferRecord& r = records[i];
    listed.push_back({r.user.text(), r.file_name, r.kind.data(), r.description,
                      i > 0 && records[i - 1].user.Shares(r.user)});
  }
  return listed;
}

TEST(ListingThread, EveryRecordListedWholeInOrderWithItsUserShared) {
  // With 0, 1 and 63 records no batch fills and Finish lists what there is; 64 fill exactly one
  // and leave Finish an empty batch.
  for (const size_t count : {size_t{0}, size_t{1}, ListingThread::kBatchRecords - 1,
                             ListingThread::kBatchRecords, size_t{2000}}) {
    const std::vector<TransferRecord> records = Records(count);
    Recorder recorder;
    ListingThread thread(recorder);
    for (const TransferRecord& record : records) thread.Take(record);
    thread.Finish();
    EXPECT_EQ(recorder.listed, AsListed(records)) << count << " records";
  }
}

TEST(ListingThread, BatchesAreListedOnAThreadOfTheirOwnAndAfterFinishHere) {
  const std::vector<TransferRecord> records = Records(3 * ListingThread::kBatchRecords);
  Recorder recorder;
  ListingThread thread(recorder);
  for (const TransferRecord& record : records) thread.Take(record);
  thread.Finish();
  ASSERT_EQ(recorder.threads.size(), records.size());
  EXPECT_NE(recorder.threads.front(), std::this_thread::get_id());
  thread.Take(records.front());
  EXPECT_EQ(recorder.threads.back(), std::this_thread::get_id());
  EXPECT_EQ(recorder.listed.back().file_name, records.front().file_name);
}

// The 300th record is in the fifth batch, records 257 to 320. How far the taker has got by then
// depends on timing, so both Take and Finish are watched.
TEST(ListingThread, WhatTheListerThrowsComesToTheTakerOnceAndStopsTheListing) {
  const std::vector<TransferRecord> records = Records(2000);
  Recorder recorder(300);
  ListingThread thread(recorder);
  int thrown = 0;
  for (const TransferRecord& record : records) {
    try {
      thread.Take(record);
    } catch (const std::runtime_error&) {
      ++thrown;
    }
  }
  try {
    thread.Finish();
  } catch (const std::runtime_error&) {
    ++thrown;
  }
  EXPECT_EQ(thrown, 1);
  EXPECT_EQ(recorder.listed, AsListed({records.begin(), records.begin() + 299}));
}

TEST(ListingThread, EndedUnfinishedItListsAnOrderedPartAndStops) {
  const std::vector<TransferRecord> records = Records(5000);
  Recorder recorder;
  {
    // The inner scope destroys the ListingThread without Finish; its destructor joins the thread,
    // so `recorder` no longer changes below.
    ListingThread thread(recorder);
    for (const TransferRecord& record : records) thread.Take(record);
  }
  ASSERT_LE(recorder.listed.size(), records.size());
  // How many records were listed varies from run to run; only that they are the first ones,
  // without a gap, is certain.
  EXPECT_EQ(recorder.listed,
            AsListed({records.begin(),
                      records.begin() + static_cast<std::ptrdiff_t>(recorder.listed.size())}));
}

}  // namespace
}  // namespace quarl
