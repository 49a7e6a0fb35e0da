/*
 * Drives the keyboard buffer through OnKeyDown and OnKeyPressed and reads the codes back with
 * KeyWaiting and NextKey. The buffer sits in the global Kernel.Keys, so the fixture empties it
 * before each test and the table tests empty it again for each row. The last tests cover Ctrl+C,
 * which leaves by throwing ProgramEnd after running what AtProgramEnd registered.
 */
#include <gtest/gtest.h>

#include "kernel/keys.h"
#include "kernel/window.h"

using namespace platform;

namespace {

struct KeysTest : ::testing::Test {
  void SetUp() override {
    SetCurrentHost(nullptr);
    ResetKeys();
  }
};

struct KeyDownCase {
  const char* What;
  int VirtualKey;
  TShiftState Shift;
  int Code;  // 0: nothing stored
};

TEST_F(KeysTest, KeyDownTranslation) {
  // Shift adds 27 to a function key's code, so F12 goes from 12 to 39. The cursor keys keep their
  // code under the modifiers tried here.
  const KeyDownCase cases[] = {
      {"F1", VK_F1, 0, 1},
      {"F12", VK_F12, 0, 12},
      {"Shift+F1", VK_F1, ssShift, 28},
      {"Shift+F12", VK_F12, ssShift, 39},
      {"Ctrl+F1", VK_F1, ssCtrl, 0},
      {"Alt+F1", VK_F1, ssAlt, 0},
      {"Ctrl+Shift+F1", VK_F1, ssCtrl | ssShift, 0},
      {"F1 with a mouse button held", VK_F1, ssLeft, 0},
      {"Shift+F1 with a mouse button held", VK_F1, ssShift | ssRight, 0},
      {"Left", VK_LEFT, 0, 13},
      {"Shift+Left", VK_LEFT, ssShift, 13},
      {"Ctrl+Alt+Right", VK_RIGHT, ssCtrl | ssAlt, 14},
      {"Up", VK_UP, 0, 15},
      {"Down", VK_DOWN, 0, 16},
      {"Home", VK_HOME, 0, 17},
      {"End", VK_END, 0, 18},
      {"Page Up", VK_PRIOR, 0, 19},
      {"Page Down", VK_NEXT, ssLeft, 20},
      {"Insert", VK_INSERT, 0, 21},
      {"Delete", VK_DELETE, 0, 22},
      {"letter key (comes as a character)", 'P', 0, 0},
      {"Return key-down (comes as a character)", VK_RETURN, 0, 0},
      {"Ctrl+Shift+C", 'C', ssCtrl | ssShift, 0},
      {"Alt+C", 'C', ssAlt, 0},
  };
  for (const auto& c : cases) {
    ResetKeys();
    OnKeyDown(c.VirtualKey, c.Shift);
    EXPECT_EQ(NextKey(), c.Code) << c.What;
    // One read must empty the buffer, so a key-down that stored two codes fails here.
    EXPECT_FALSE(KeyWaiting()) << c.What;
  }
}

TEST_F(KeysTest, KeyPressStoresCharacterReturnBecomes23) {
  // Character 3 is stored like others; ending the program hangs on the key-down of C. 0xE4 must
  // come back as 228, not as a negative number.
  const std::pair<std::uint8_t, int> cases[] = {{'p', 112}, {27, 27}, {13, 23}, {' ', 32}, {'+', 43},
                                                {3, 3},     {0xE4, 0xE4}};
  for (auto [ch, code] : cases) {
    ResetKeys();
    OnKeyPressed(ch);
    EXPECT_EQ(NextKey(), code) << int(ch);
  }
}

TEST_F(KeysTest, FifoOrderAndEmptyBuffer) {
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(NextKey(), 0);
  EXPECT_FALSE(KeyWaiting());
  OnKeyDown(VK_F12, ssShift);
  OnKeyPressed('a');
  OnKeyPressed(13);
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(NextKey(), 39);
  EXPECT_EQ(NextKey(), 'a');
  EXPECT_EQ(NextKey(), 23);
  EXPECT_EQ(NextKey(), 0);
  // A typed character 0 is stored, and reads back like an empty buffer.
  OnKeyPressed(0);
  EXPECT_TRUE(KeyWaiting());
  EXPECT_EQ(NextKey(), 0);
  EXPECT_FALSE(KeyWaiting());
}

TEST_F(KeysTest, FullBufferDropsKeysUntilOneIsTaken) {
  for (int i = 0; i < 300; ++i) OnKeyPressed(static_cast<std::uint8_t>('a' + i % 26));
  OnKeyDown(VK_F1, 0);
  // The first 255 characters stay; the last 45 and the F1 are dropped.
  EXPECT_EQ(Kernel.Keys.KeyBuffer.size(), 255u);
  EXPECT_EQ(NextKey(), 'a');
  OnKeyDown(VK_F1 + 1, 0);
  // Taking one key freed one place: F2 fills it with code 2, and F3 finds the buffer full again.
  OnKeyDown(VK_F1 + 2, 0);
  ASSERT_EQ(Kernel.Keys.KeyBuffer.size(), 255u);
  EXPECT_EQ(static_cast<std::uint8_t>(Kernel.Keys.KeyBuffer.back()), 2);
}

TEST_F(KeysTest, CtrlCEndsTheProgramEvenWithAFullBuffer) {
  for (int i = 0; i < 255; ++i) OnKeyPressed('x');
  EXPECT_THROW(OnKeyDown('C', ssCtrl), ProgramEnd);
  ResetKeys();
  EXPECT_NO_THROW(OnKeyDown('C', ssCtrl | ssShift));
  EXPECT_NO_THROW(OnKeyDown('C', ssCtrl | ssLeft));
}

TEST_F(KeysTest, EndingClosesRegisteredFiles) {
  int closed = 0;
  AtProgramEnd([&] { ++closed; });
  // An exception from one handler must neither keep the others from running nor replace
  // ProgramEnd.
  AtProgramEnd([&] { throw std::runtime_error("disk gone"); });
  AtProgramEnd([&] { ++closed; });
  EXPECT_THROW(OnKeyDown('C', ssCtrl), ProgramEnd);
  EXPECT_EQ(closed, 2);
  // Each one runs once.
  EXPECT_THROW(EndProgram(), ProgramEnd);
  EXPECT_EQ(closed, 2);
}

}  // namespace
