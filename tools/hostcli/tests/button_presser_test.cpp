// The Windows presser answers a real message box shown on this thread.
#include "button_presser.h"

#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>

namespace hostcli {
namespace {

TEST(ButtonPresser, PressesTheNamedButtonAndReadsTheBox) {
  struct Row {
    const char* button;
    int expected;
  } rows[] = {{"OK", IDOK}, {"Cancel", IDCANCEL}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.button);
    auto presser = MakeButtonPresser();
    ASSERT_TRUE(presser);
    presser->Arm(row.button, "Approval");
    const int answer = MessageBoxW(nullptr, L"Pay 10.00?", L"Approval", MB_OKCANCEL);
    auto seen = presser->Disarm();
    EXPECT_EQ(answer, row.expected);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].caption, "Approval");
    EXPECT_EQ(seen[0].button, row.button);
    ASSERT_FALSE(seen[0].texts.empty());
    EXPECT_EQ(seen[0].texts[0], "Pay 10.00?");
  }
}

}  // namespace
}  // namespace hostcli
#endif
