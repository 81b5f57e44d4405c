#include "report.h"

#include <gtest/gtest.h>

#include <ostream>

namespace quarl {
namespace {

struct ErrorTextCase {
  int number;
  const char* text;
};

void PrintTo(const ErrorTextCase& c, std::ostream* os) { *os << c.number; }

class ErrorTextTest : public testing::TestWithParam<ErrorTextCase> {};

TEST_P(ErrorTextTest, NamesTheFailure) { EXPECT_EQ(ErrorText(GetParam().number), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Table, ErrorTextTest,
    testing::Values(ErrorTextCase{52, "Bad file name."}, ErrorTextCase{53, "File not found."},
                    ErrorTextCase{57, "Device I/O error."}, ErrorTextCase{64, "Bad File Name."},
                    ErrorTextCase{68, "Device unavailable."}, ErrorTextCase{71, "Drive not ready."},
                    ErrorTextCase{0, "An unexpected FATAL error has occurred."},
                    ErrorTextCase{5, "An unexpected FATAL error has occurred."},
                    ErrorTextCase{54, "An unexpected FATAL error has occurred."},
                    ErrorTextCase{61, "An unexpected FATAL error has occurred."},
                    ErrorTextCase{62, "An unexpected FATAL error has occurred."},
                    ErrorTextCase{75, "An unexpected FATAL error has occurred."},
                    ErrorTextCase{76, "An unexpected FATAL error has occurred."},
                    ErrorTextCase{-53, "An unexpected FATAL error has occurred."}));

}  // namespace
}  // namespace quarl
