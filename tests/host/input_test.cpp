/*
 * Runs the input questions against scripted answers and checks the values, the dialogs shown and
 * the window behind them. The script given to ScriptedHost is used up in order, one line for each
 * dialog, and a refused answer therefore needs another line after it. RunProgram calls the tick
 * function, which asks the questions, and the host keeps a record of each dialog for the checks
 * afterwards. The form in Kernel.EingabeDialog lives on between questions, so the order of calls
 * matters for its size.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "kernel/input.h"
#include "kernel/keys.h"
#include "kernel/program.h"
#include "kernel/window.h"
#include "platform/scripted/scripted_host.h"

using namespace platform;

namespace {

// Runs `ask` once on the first tick against the answers in `replay`.
int AskOnce(ScriptedHost& host, const std::function<void()>& ask) {
  bool done = false;
  return RunProgram(host, [] {}, [&] {
    if (done || !Grundfenster.Active()) return;
    // Set before asking, because ticks go on while a dialog is open and a nested one must not ask
    // again.
    done = true;
    ask();
  });
}

TEST(InputInteger, AsksAgainOfferingTheRefusedTextUntilItConverts) {
  // The third line confirms the offered "abc" unchanged, which is refused like a typed one, making
  // three refusals. In the last line the first blank ends the word "answer" and the second belongs
  // to the text, so " -17" converts to -17 and keeps its blank.
  ScriptedHost host("answer 4.2\nanswer abc\nok\nanswer  -17\n", "t", 800, 600);
  int value = 0;
  std::string text = "10";
  EXPECT_EQ(AskOnce(host, [&] { InputInteger("Count", text, value); }), 0);
  EXPECT_EQ(value, -17);
  EXPECT_EQ(text, " -17");
  ASSERT_EQ(host.Dialogs().size(), 4u);
  EXPECT_EQ(host.Dialogs()[0].Offered, "10");
  EXPECT_EQ(host.Dialogs()[1].Offered, "4.2");
  EXPECT_EQ(host.Dialogs()[2].Offered, "abc");
  EXPECT_EQ(host.Dialogs()[3].Offered, "abc");
  EXPECT_EQ(host.Dialogs()[3].Prompt, "Count");
  // Each refusal rings the bell and says why in the next dialog only.
  EXPECT_EQ(host.Bells(), 3);
  EXPECT_EQ(host.Dialogs()[0].Form.Refusal, "");
  EXPECT_EQ(host.Dialogs()[1].Form.Refusal, "whole number expected");
  EXPECT_EQ(host.Dialogs()[3].Form.Refusal, "whole number expected");
  EXPECT_EQ(Kernel.EingabeDialog.Refusal, "");
}

TEST(InputString, ARefusalIsShownUntilTheNextAnswerAndDrawsNothing) {
  ScriptedHost host("answer x\nanswer 2\nok\n", "t", 800, 600);
  std::ostringstream err;
  host.ErrorStream = &err;
  TCanvas before;
  EXPECT_EQ(AskOnce(host, [&] {
              double value = 0;
              std::string text = "1";
              InputReal("Seconds", text, value);
              InputString("Name", text);
              // Copied after both dialogs have closed and before the bell, so that a difference
              // can come from the bell alone.
              before = *Kernel.Window.WindowCanvas;
              RingBell();
            }),
            0);
  ASSERT_EQ(host.Dialogs().size(), 3u);
  EXPECT_EQ(host.Dialogs()[1].Form.Refusal, "number expected");
  EXPECT_EQ(host.Dialogs()[2].Form.Refusal, "");
  EXPECT_EQ(host.Refusals(), std::vector<std::string>{"number expected"});
  // The first bell belongs to the refused "x", the last to the direct RingBell call; the accepted
  // answers write nothing.
  EXPECT_EQ(err.str(), "venusfit: bell\nvenusfit: asked again: Seconds (number expected)\nvenusfit: bell\n");
  // The bell leaves the window as it was.
  EXPECT_TRUE(std::equal(before.Data(), before.Data() + 800 * 600, host.Canvas().Data()));
}

TEST(InputReal, CommaIsTheDecimalPointAndStaysInTheText) {
  // "1.5." is refused for its second point. The final "ok" sends the stored "1,5" through the
  // conversion again, so the text kept from one question must be valid as the offer of the next.
  ScriptedHost host("answer 1.5.\nanswer 1,5\nok\n", "t", 800, 600);
  double value = 0;
  std::string text = "2";
  EXPECT_EQ(AskOnce(host, [&] {
              InputReal("Seconds", text, value);
              EXPECT_DOUBLE_EQ(value, 1.5);
              EXPECT_EQ(text, "1,5");
              InputReal("Seconds", text, value);
            }),
            0);
  EXPECT_DOUBLE_EQ(value, 1.5);
  ASSERT_EQ(host.Dialogs().size(), 3u);
  EXPECT_EQ(host.Dialogs()[1].Offered, "1.5.");
  EXPECT_EQ(host.Dialogs()[2].Offered, "1,5");
}

TEST(InputString, CancelEndsTheProgram) {
  // Cancelling ends the run with status 0 although a line of the script is still left, and control
  // does not come back to the caller of InputString.
  ScriptedHost host("cancel\nkey a\n", "t", 800, 600);
  bool returned = false;
  std::string text = "venus";
  EXPECT_EQ(AskOnce(host, [&] {
              InputString("Name", text);
              returned = true;
            }),
            0);
  EXPECT_FALSE(returned);
}

TEST(InputString, DialogIsActiveOnlyWhileOpenAndItsRectangleTurnsWhite) {
  ScriptedHost host("answer venus\n", "t", 800, 600);
  std::vector<bool> activeInTicks;
  bool done = false;
  std::string text = "x";
  RunProgram(host, [] {}, [&] {
    // Noted before the check of done, so that the ticks inside the dialog are recorded too.
    activeInTicks.push_back(Grundfenster.Active());
    if (done) return;
    done = true;
    TCanvas& c = *Kernel.Window.WindowCanvas;
    // On a black window the white rectangle left by the dialog shows its exact edges: the corner
    // pixels inside are white, the neighbours just outside still black.
    c.Brush = TBrush{clBlack, BrushStyle::Solid};
    c.FillRect(0, 0, c.Width(), c.Height());
    InputString("Name", text);
  });
  EXPECT_EQ(text, "venus");
  ASSERT_GE(activeInTicks.size(), 2u);
  EXPECT_TRUE(activeInTicks[0]);
  EXPECT_FALSE(activeInTicks[1]);  // the tick inside the dialog
  const InputDialogForm& f = host.Dialogs()[0].Form;
  EXPECT_TRUE(f.EditFocused);
  EXPECT_EQ(f.SelStart, 0);
  // The offered "x" is selected in full, so typing replaces it.
  EXPECT_EQ(f.SelLength, 1);
  EXPECT_EQ(f.Caption, "Eingabe");
  // Centred on the window.
  EXPECT_EQ(f.Left, (800 - f.Width) / 2);
  EXPECT_EQ(f.Top, (600 - f.Height) / 2);
  const TCanvas& c = host.Canvas();
  EXPECT_EQ(c.GetPixel(f.Left, f.Top), clWhite);
  EXPECT_EQ(c.GetPixel(f.Left + f.Width - 1, f.Top + f.Height - 1), clWhite);
  EXPECT_EQ(c.GetPixel(f.Left - 1, f.Top), clBlack);
  EXPECT_EQ(c.GetPixel(f.Left + f.Width, f.Top + f.Height), clBlack);
}

TEST(InputString, Sizing) {
  TCanvas measure(1, 1);
  measure.Font = TFont{"MS Sans Serif", 11, true, clBlack};
  const std::string widePrompt = "Name of the results files (without extension), please";
  const int p = measure.TextWidth(widePrompt);
  // The standard dialog is 344 wide and a prompt needs 70 more than its own width, so one of up to
  // 274 would not widen it.
  ASSERT_GT(p, 274);

  // Each "ok" leaves the offered text as it is, so its length, which sets the edit width, is known
  // for every call.
  ScriptedHost host("ok\nok\nok\nok\nok\n", "t", 1920, 1080);
  std::vector<InputDialogForm> seen;
  AskOnce(host, [&] {
    std::string t3 = "abc", t20(20, 'x'), t30(30, 'y'), t0;
    InputString("Short", t3);
    seen.push_back(Kernel.EingabeDialog);
    InputString("Short", t20);
    seen.push_back(Kernel.EingabeDialog);
    InputString(widePrompt, t3);
    seen.push_back(Kernel.EingabeDialog);
    // Without this the next call would start from the sizes the wide prompt left in the form.
    ResetEingabeDialog();
    InputString("Short", t30);
    seen.push_back(Kernel.EingabeDialog);
    InputString("Short", t3);
    seen.push_back(Kernel.EingabeDialog);
  });
  ASSERT_EQ(seen.size(), 5u);
  // 3 characters: the minimum edit width in the standard dialog.
  EXPECT_EQ(seen[0].Edit.Width, 150);
  EXPECT_EQ(seen[0].Width, 344);
  EXPECT_EQ(seen[0].Edit.Left, (344 - 150) / 2);
  // Three equal gaps surround the two buttons: (344 - 81 - 89) / 3 = 58. The second button starts
  // at 2 * 58 + 81 = 197 and ends at 286, again 58 from the right edge.
  EXPECT_EQ(seen[0].OKBtn.Left, (344 - 81 - 89) / 3);
  EXPECT_EQ(seen[0].EscBtn.Left, 2 * seen[0].OKBtn.Left + 81);
  // 20 characters: 300 wide; the dialog grows to 300 + 70 + 70.
  EXPECT_EQ(seen[1].Edit.Width, 300);
  EXPECT_EQ(seen[1].Width, 440);
  // A wide prompt widens the dialog to its width + 70.
  EXPECT_EQ(seen[2].Label1.Width, p);
  EXPECT_EQ(seen[2].Width, p + 70);
  EXPECT_EQ(seen[2].Label1.Left, (seen[2].Width - p) / 2);
  // 30 characters on a fresh dialog: 450 + 70 = 520, dialog 590.
  EXPECT_EQ(seen[3].Width, 590);
  EXPECT_EQ(seen[3].Edit.Width, 450);
  // The next short call sizes from the 450 left behind: 3 * 45 < 450.
  EXPECT_EQ(seen[4].Width, 344);
  EXPECT_EQ(seen[4].Edit.Width, 150);
}

}  // namespace
