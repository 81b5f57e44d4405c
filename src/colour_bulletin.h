// The colour bulletin (BULLETIN.SCR): ANSI colour sequences and the box and
// rule lines of code page 437.
#pragma once

#include <cstdint>
#include <string_view>

#include "bulletin.h"
#include "print.h"

namespace quarl {

namespace palette {
inline constexpr std::string_view kBlue = "\x1b[1;34m";
inline constexpr std::string_view kRed = "\x1b[1;31m";
inline constexpr std::string_view kGreen = "\x1b[1;32m";
inline constexpr std::string_view kCyan = "\x1b[1;36m";
inline constexpr std::string_view kYellow = "\x1b[1;33m";
inline constexpr std::string_view kWhite = "\x1b[1;37m";
inline constexpr std::string_view kMagenta = "\x1b[1;35m";
inline constexpr std::string_view kReset = "\x1b[0m";
}  // namespace palette

class ColourBulletin final : public BulletinFormat {
 public:
  explicit ColourBulletin(PrintTarget& target) : target_(target) {}
  void Header(std::string_view bbs_name, std::string_view report_date) override;
  void Rule() override;
  void UserLine(std::string_view user) override;
  void TransferLine(const TransferRecord& record) override;
  void DescriptionLine(std::string_view description) override;
  void TotalsLine(int64_t downloads, int64_t uploads) override;
  // Every attribute switched off.
  void End() override;

 private:
  PrintTarget& target_;
};

}  // namespace quarl
