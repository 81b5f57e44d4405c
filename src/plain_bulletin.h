// The plain bulletin (BULLETIN.BBS): the same listing in ASCII alone.
#pragma once

#include <cstdint>
#include <string_view>

#include "bulletin.h"
#include "print.h"

namespace quarl {

class PlainBulletin final : public BulletinFormat {
 public:
  explicit PlainBulletin(PrintTarget& target) : target_(target) {}
  // The title box without the board's name.
  void Header(std::string_view bbs_name, std::string_view report_date) override;
  void Rule() override;
  void UserLine(std::string_view user) override;
  void TransferLine(const TransferRecord& record) override;
  void DescriptionLine(std::string_view description) override;
  void TotalsLine(int64_t downloads, int64_t uploads) override;
  // Nothing: the last rule ends the file.
  void End() override {}

 private:
  PrintTarget& target_;
};

}  // namespace quarl
