#include "platform/desktop/desktop_host.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Window.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/filename.H>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <filesystem>
#include <system_error>

#include "angles/escapes.h"
#include "platform/desktop/desktop_keys.h"
#include "platform/desktop/gtk_chooser.h"
#include "errors/errors.h"
#include "platform/replay.h"

namespace platform {

// The chooser shows the pattern after the name; a '(' or ')' in the name
// would cut the pattern short.
const char* const PictureFilter =
    "Pictures\t*.{[bB][mM][pP],[jJ][pP][gG],[jJ][pP][eE][gG],[pP][nN][gG],[tT][iI][fF],[tT][iI][fF][fF],"
    "[fF][iI][tT][sS],[fF][iI][tT],[fF][tT][sS]}";
const char* const PictureFilterLabel = "Pictures (*.bmp *.jpg *.jpeg *.png *.tif *.tiff *.fits *.fit *.fts)";

bool IsPictureFileName(const char* name) {
  return name && fl_filename_match(name, std::strchr(PictureFilter, '\t') + 1);
}

namespace {

// The timer ticks every millisecond while anything happens. After a quarter
// of a second without keys, drawing or dialogs it ticks every 10 ms (the
// resolution the original platform's timer has), so that an idle program
// costs next to nothing; a key brings the 1 ms ticks back at once.
constexpr double FastInterval = 0.001;
constexpr double IdleInterval = 0.010;
constexpr double IdleAfter = 0.25;

double Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

TShiftState ShiftState(int state) {
  TShiftState s = 0;
  if (state & FL_SHIFT) s |= ssShift;
  if (state & FL_ALT) s |= ssAlt;
  if (state & FL_CTRL) s |= ssCtrl;
  if (state & FL_BUTTON1) s |= ssLeft;
  if (state & FL_BUTTON3) s |= ssRight;
  if (state & FL_BUTTON2) s |= ssMiddle;
  return s;
}

}  // namespace

class MainWindow : public Fl_Window {
 public:
  MainWindow(DesktopHost& host, int w, int h) : Fl_Window(0, 0, w, h), Host_(host) {}

  void draw() override {
    TCanvas& c = Host_.Canvas();
    int x, y, w, h;
    fl_clip_box(0, 0, c.Width(), c.Height(), x, y, w, h);
    if (w > 0 && h > 0) {
      // The canvas stores 0x00BBGGRR: in memory R, G, B and a spare byte.
      const auto* data = reinterpret_cast<const unsigned char*>(c.Row(y) + x);
      fl_draw_image(data, x, y, w, h, 4, c.Width() * 4);
    }
    // Beyond the canvas (a window larger than asked for) stays white.
    fl_color(FL_WHITE);
    if (this->w() > c.Width()) fl_rectf(c.Width(), 0, this->w() - c.Width(), this->h());
    if (this->h() > c.Height()) fl_rectf(0, c.Height(), this->w(), this->h() - c.Height());
  }

  int handle(int event) override {
    switch (event) {
      case FL_FOCUS:
      case FL_UNFOCUS: return 1;
      case FL_KEYDOWN:
      case FL_SHORTCUT:
        Host_.OnKey();
        return 1;
      case FL_KEYUP: return 1;
      case FL_PUSH:
      case FL_DRAG:
      case FL_RELEASE:
        // The left button only; the others change nothing.
        if (Fl::event_button() == FL_LEFT_MOUSE || event == FL_DRAG) Host_.OnMouse(event, Fl::event_x(), Fl::event_y());
        return 1;
      case FL_MOUSEWHEEL:
        // FLTK counts down, towards the user, as positive.
        if (Fl::event_dy() != 0) Host_.OnWheel(-Fl::event_dy());
        return 1;
      case FL_MOVE: return 1;
      default: return Fl_Window::handle(event);
    }
  }

  void resize(int x, int y, int w, int h) override {
    Fl_Window::resize(x, y, w, h);
    Host_.CanvasResized(w, h);
  }

 private:
  DesktopHost& Host_;
};

namespace {

// A button with a glyph drawn in code at its left margin.
class GlyphButton : public Fl_Button {
 public:
  enum Glyph { CheckMark, NoEntry };
  GlyphButton(int x, int y, int w, int h, const char* label, Glyph glyph)
      : Fl_Button(x, y, w, h, label), Glyph_(glyph) {
    labelfont(FL_HELVETICA_BOLD);
    labelsize(11);
  }

  void draw() override {
    draw_box(value() ? down_box() : box(), color());
    const int size = Glyph_ == CheckMark ? 18 : 16;
    const int gx = x() + 2 + Fl::box_dx(box());
    const int gy = y() + (h() - size) / 2;
    if (Glyph_ == CheckMark) {
      fl_color(fl_rgb_color(0, 160, 0));
      fl_line_style(FL_SOLID | FL_CAP_ROUND, 3);
      fl_line(gx + 3, gy + 9, gx + 7, gy + 14, gx + 15, gy + 4);
    } else {
      fl_color(FL_BLACK);
      fl_rectf(gx + 7, gy + 3, 2, 7);
      fl_rectf(gx + 7, gy + 11, 2, 2);
      fl_color(fl_rgb_color(220, 0, 0));
      fl_line_style(FL_SOLID, 2);
      fl_arc(gx + 1, gy + 1, size - 2, size - 2, 0, 360);
      fl_line(gx + 3, gy + 3, gx + size - 4, gy + size - 4);
    }
    fl_line_style(0);
    fl_font(labelfont(), labelsize());
    fl_color(FL_BLACK);
    fl_draw(label(), gx + size, y(), w() - (gx + size - x()), h(), FL_ALIGN_CENTER);
    if (Fl::focus() == this) draw_focus();
  }

 private:
  Glyph Glyph_;
};

// A line of text drawn through a canvas with the program's own fonts, so
// that it has exactly the width the kernel measured for it: FLTK's faces
// come from another font match and would be wider or narrower.
class CanvasText : public Fl_Widget {
 public:
  // `text` in code page 1252, centred on `box`; the widget is at least as
  // wide as the box and exactly as high as the font's cell.
  CanvasText(const DialogControl& box, const TFont& font, const std::string& text, Fl_Color background)
      : Fl_Widget(0, 0, 1, 1) {
    Text_.Font = font;
    const int width = std::max({box.Width, Text_.TextWidth(text), 1});
    const int height = std::max(Text_.TextHeight(text), 1);
    Text_.Resize(width, height, FltkColour(background));
    Text_.Brush = TBrush{FltkColour(background), BrushStyle::Clear};
    Text_.TextOut((width - Text_.TextWidth(text)) / 2, 0, text);
    resize(box.Left + (box.Width - width) / 2, box.Top + (box.Height - height) / 2, width, height);
  }

  void draw() override {
    // The canvas stores 0x00BBGGRR: in memory R, G, B and a spare byte.
    fl_draw_image(reinterpret_cast<const unsigned char*>(Text_.Data()), x(), y(), w(), h(), 4, w() * 4);
  }

 private:
  static Colour FltkColour(Fl_Color c) {
    unsigned char r, g, b;
    Fl::get_color(c, r, g, b);
    return RGB(r, g, b);
  }
  TCanvas Text_;
};

void TimerCallback(void* self) {
  // Re-armed first, so ticks go on inside the nested loops of dialogs.
  auto* host = static_cast<DesktopHost*>(self);
  Fl::repeat_timeout(host->Interval(), TimerCallback, self);
  host->OnTimer();
}

// Runs `window` modally until it is hidden; the timer goes on meanwhile.
void RunModal(Fl_Window& window) {
  window.set_modal();
  window.show();
  while (window.shown()) Fl::wait();
}

}  // namespace

DesktopHost::DesktopHost(const std::string& recordPath) {
  if (!recordPath.empty()) {
    Recorder_ = std::make_unique<ReplayRecorder>(recordPath);
    Record("# venusfit session");
  }
  Fl::visual(FL_RGB);
  const int w = Fl::w(), h = Fl::h();
  Canvas_.Resize(w, h, clWhite);
  Shown_.assign(Canvas_.Data(), Canvas_.Data() + static_cast<std::size_t>(w) * h);
  ShownChanges_ = Canvas_.Changes();
  Window_ = std::make_unique<MainWindow>(*this, w, h);
  Window_->border(0);
  Window_->color(FL_WHITE);
  Window_->end();
  // Closing the window ends the message loop; Escape is a key like any other.
  Window_->callback([](Fl_Widget* w, void*) {
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    w->hide();
  });
}

DesktopHost::~DesktopHost() = default;

int DesktopHost::ClientWidth() const { return Window_->w(); }
int DesktopHost::ClientHeight() const { return Window_->h(); }
int DesktopHost::ClientOriginX() const { return Window_->x(); }
int DesktopHost::ClientOriginY() const { return Window_->y(); }
int DesktopHost::ScreenWidth() const { return Fl::w(); }
int DesktopHost::ScreenHeight() const { return Fl::h(); }

void DesktopHost::SetCaption(const std::string& caption) {
  Caption_ = caption;
  Window_->copy_label(Cp1252ToUtf8(caption).c_str());
}

void DesktopHost::Record(const std::string& line) {
  if (Recorder_) Recorder_->Line(line);
}

void DesktopHost::CanvasResized(int width, int height) {
  if (width == Canvas_.Width() && height == Canvas_.Height()) return;
  Canvas_.Resize(width, height, clWhite);
  Shown_.assign(Canvas_.Data(), Canvas_.Data() + static_cast<std::size_t>(width) * height);
  ShownChanges_ = Canvas_.Changes();
  Window_->redraw();
}

double DesktopHost::Interval() const { return Fast_ ? FastInterval : IdleInterval; }

void DesktopHost::Activity() {
  LastActivity_ = Now();
  if (Fast_) return;
  Fast_ = true;
  if (Events_) {
    Fl::remove_timeout(TimerCallback, this);
    Fl::add_timeout(FastInterval, TimerCallback, this);
  }
}

void DesktopHost::Present() {
  // Nothing drawn since the last time: nothing to look at.
  if (Canvas_.Changes() == ShownChanges_ || !Window_->shown()) return;
  ShownChanges_ = Canvas_.Changes();
  const int w = Canvas_.Width(), h = Canvas_.Height();
  const std::size_t rowBytes = static_cast<std::size_t>(w) * sizeof(Colour);
  int first = -1, last = -1;
  for (int y = 0; y < h; ++y) {
    if (std::memcmp(Canvas_.Row(y), Shown_.data() + static_cast<std::size_t>(y) * w, rowBytes) != 0) {
      if (first < 0) first = y;
      last = y;
    }
  }
  if (first < 0) return;
  std::memcpy(Shown_.data() + static_cast<std::size_t>(first) * w, Canvas_.Row(first),
              rowBytes * static_cast<std::size_t>(last - first + 1));
  Window_->damage(FL_DAMAGE_ALL, 0, first, w, last - first + 1);
  Fl::flush();
  Activity();
}

void DesktopHost::OnKey() {
  if (!Events_) return;
  const int key = Fl::event_key();
  const TShiftState shift = ShiftState(Fl::event_state());
  const int virtualKey = VirtualKeyOfFltkKey(key).VirtualKey;
  const std::string typed =
      TypedByFltkKey(key, shift, std::string_view(Fl::event_text(), static_cast<std::size_t>(Fl::event_length())));
  if (Recorder_) {
    std::string name = KeyName(virtualKey, shift, typed.size() == 1 ? static_cast<std::uint8_t>(typed[0]) : 0);
    if (!name.empty()) Record("key " + name);
  }
  if (virtualKey != 0) Events_->KeyDown(virtualKey, shift);
  for (char c : typed) Events_->KeyTyped(static_cast<std::uint8_t>(c));
  Activity();
}

void DesktopHost::OnMouse(int event, int x, int y) {
  if (!Events_ || !Events_->Pointer) return;
  switch (event) {
    case FL_PUSH:
      Dragging_ = true;
      DragFromX_ = x, DragFromY_ = y;
      Events_->Pointer({PointerEvent::Press, x, y, 0});
      break;
    case FL_DRAG:
      if (Dragging_) Events_->Pointer({PointerEvent::Move, x, y, 0});
      break;
    default:
      if (!Dragging_) return;
      Dragging_ = false;
      Events_->Pointer({PointerEvent::Release, x, y, 0});
      Record(DragLine(DragFromX_, DragFromY_, x, y));
      break;
  }
  Activity();
}

void DesktopHost::OnWheel(int notches) {
  if (!Events_ || !Events_->Pointer) return;
  Events_->Pointer({PointerEvent::Wheel, 0, 0, notches});
  Record(WheelLine(notches));
  Activity();
}

void DesktopHost::OnTimer() {
  // A recording that could no longer be written is reported once, like any
  // other failed write.
  if (Recorder_) {
    const std::string error = Recorder_->TakeError();
    if (!error.empty()) ErrorMessage(error);
  }
  try {
    Events_->Tick();
  } catch (const std::exception& e) {
    ErrorMessage(e.what());
  } catch (...) {
    ErrorMessage("unexpected error");
  }
  if (Events_ && Events_->KeysPending && Events_->KeysPending()) Activity();
  Present();
  if (Fast_ && Now() - LastActivity_ > IdleAfter) Fast_ = false;
}

int DesktopHost::Run(const Events& events) {
  Events_ = &events;
  Window_->show();
  Window_->cursor(FL_CURSOR_CROSS);
  Window_->take_focus();
  LastActivity_ = Now();
  Fast_ = true;
  Fl::add_timeout(FastInterval, TimerCallback, this);
  Fl::run();
  Events_ = nullptr;
  return 0;
}

void DesktopHost::PaintWhite(int screenX, int screenY, int width, int height) {
  TBrush saved = Canvas_.Brush;
  Canvas_.Brush = TBrush{clWhite, BrushStyle::Solid};
  const int x = screenX - ClientOriginX(), y = screenY - ClientOriginY();
  Canvas_.FillRect(x, y, x + width, y + height);
  Canvas_.Brush = saved;
  Present();
}

namespace {

// Open while the object lives: the main window is inactive meanwhile.
struct DialogOpen {
  int& Depth;
  explicit DialogOpen(int& depth) : Depth(depth) { ++Depth; }
  ~DialogOpen() { --Depth; }
};

void Place(Fl_Widget& w, const DialogControl& c) { w.resize(c.Left, c.Top, c.Width, c.Height); }

// The screen rectangle a shown window covers: its client area, and the
// frame and title bar a window manager adds around it (none without one).
struct Covered {
  int X = 0, Y = 0, W = 0, H = 0;
};
Covered CoveredBy(Fl_Window& w) {
  const int dw = std::max(w.decorated_w(), w.w()), dh = std::max(w.decorated_h(), w.h());
  const int side = (dw - w.w()) / 2;
  const int top = std::max(0, dh - w.h() - side);
  return {w.x() - side, w.y() - top, dw, dh};
}

// Runs a modal window until it is hidden; what it covered the last time it
// was seen.
Covered RunCovering(Fl_Window& w) {
  Covered covered = CoveredBy(w);
  while (w.shown()) {
    covered = CoveredBy(w);
    Fl::wait();
  }
  return covered;
}

}  // namespace

bool DesktopHost::InputDialog(InputDialogForm& form, std::string& text) {
  Activity();
  Present();
  const int clientW = form.Width - 2 * DialogFrame;
  const int clientH = form.Height - 2 * DialogFrame - DialogCaption;
  const std::string caption = Cp1252ToUtf8(form.Caption);
  const std::string offered = Cp1252ToUtf8(text);
  bool confirmed = false;
  // The area the dialog covered turns white when it closes; only that area,
  // so that a dialog asked again stands on no white margin of its own.
  Covered covered{form.Left, form.Top, form.Width, form.Height};
  {
    DialogOpen open(DialogDepth_);
    Fl_Double_Window dialog(form.Left + DialogFrame, form.Top + DialogFrame + DialogCaption, clientW, clientH,
                            caption.c_str());
    dialog.color(FL_WHITE);
    dialog.box(FL_BORDER_BOX);
    CanvasText label(form.Label1, form.LabelFont, form.Label1.Text, FL_WHITE);
    // The reason for a refused answer, in the free space between the edit
    // field and the buttons.
    std::unique_ptr<CanvasText> refusal;
    if (!form.Refusal.empty()) {
      TFont font = form.LabelFont;
      font.Size = 8;
      font.Color = form.RefusalColour;
      const int top = form.Edit.Top + form.Edit.Height, bottom = form.OKBtn.Top;
      // A box of no width centres the text on the dialog and keeps the
      // widget as narrow as the text, clear of the dialog's border.
      refusal = std::make_unique<CanvasText>(DialogControl{clientW / 2, top, 0, bottom - top, ""}, font,
                                             form.Refusal, FL_WHITE);
    }
    Fl_Input edit(0, 0, 0, 0);
    Place(edit, form.Edit);
    edit.textfont(FL_HELVETICA_BOLD);
    edit.textsize(11);
    edit.value(offered.c_str());
    GlyphButton ok(0, 0, 0, 0, "OK", GlyphButton::CheckMark);
    Place(ok, form.OKBtn);
    ok.shortcut(FL_Enter);
    GlyphButton esc(0, 0, 0, 0, "Abbruch", GlyphButton::NoEntry);
    Place(esc, form.EscBtn);
    esc.shortcut(FL_Escape);
    const std::string hint = Cp1252ToUtf8(form.EscHint);
    esc.tooltip(hint.c_str());
    dialog.end();

    int result = 0;  // 1 OK, 2 cancel
    ok.callback([](Fl_Widget* w, void* r) { *static_cast<int*>(r) = 1; w->window()->hide(); }, &result);
    esc.callback([](Fl_Widget* w, void* r) { *static_cast<int*>(r) = 2; w->window()->hide(); }, &result);
    // No close box: closing the dialog otherwise counts as the cancel button.
    dialog.callback([](Fl_Widget* w, void* r) { *static_cast<int*>(r) = 2; w->hide(); }, &result);

    if (form.OnActivate) form.OnActivate();
    dialog.set_modal();
    dialog.show();
    if (form.EditFocused) {
      edit.take_focus();
      // Positions count characters of the offered text; the field holds UTF-8.
      const int n = static_cast<int>(std::strlen(edit.value()));
      auto bytes = [&](int chars) {
        chars = std::clamp(chars, 0, static_cast<int>(text.size()));
        return static_cast<int>(Cp1252ToUtf8(text.substr(0, static_cast<std::size_t>(chars))).size());
      };
      const int from = std::min(bytes(form.SelStart), n);
      edit.position(std::min(bytes(form.SelStart + form.SelLength), n), from);
    }
    covered = RunCovering(dialog);
    confirmed = result == 1;
    if (confirmed) text = Utf8ToCp1252(edit.value());
  }
  if (Recorder_) {
    if (!confirmed)
      Record("cancel");
    else if (Cp1252ToUtf8(text) == offered)
      Record("ok");
    else
      Record("answer " + Cp1252ToUtf8(text));
  }
  PaintWhite(covered.X, covered.Y, covered.W, covered.H);
  return confirmed;
}

bool DesktopHost::OpenDialog(const OpenDialogRequest& request, std::string& path) {
  Activity();
  Present();
  bool chosen = false;
  {
    DialogOpen open(DialogDepth_);
    const std::string title = Cp1252ToUtf8(request.Title);
    std::string folder = request.InitialDir;
    std::replace(folder.begin(), folder.end(), '\\', '/');
    // The chooser wants a whole path; a relative folder is the current one's.
    if (!folder.empty()) {
      std::error_code error;
      const std::filesystem::path whole = std::filesystem::absolute(folder, error);
      if (!error) folder = whole.lexically_normal().string();
    }
    // GTK's chooser as FLTK's would show it, but with a readable filter label;
    // FLTK's own chooser where GTK is missing.
    const GtkChoice gtk = GtkOpenFile(title, folder, request.FileName, path);
    if (gtk != GtkChoice::Unavailable) {
      chosen = gtk == GtkChoice::Chosen;
    } else {
      Fl_Native_File_Chooser chooser(Fl_Native_File_Chooser::BROWSE_FILE);
      chooser.title(title.c_str());
      if (!folder.empty()) chooser.directory(folder.c_str());
      chooser.filter(PictureFilter);
      if (!request.FileName.empty()) chooser.preset_file(request.FileName.c_str());
      if (chooser.show() == 0 && chooser.filename() && *chooser.filename()) {
        path = chooser.filename();
        chosen = true;
      }
    }
  }
  Record(chosen ? "open " + path : "cancel");
  Window_->redraw();
  return chosen;
}

void DesktopHost::ErrorMessage(const std::string& message) {
  Activity();
  Present();
  // Messages are UTF-8 and may quote names that hold any byte: their control
  // characters and stray bytes are shown as \xHH, so no name breaks the text.
  const std::string text = EscapeControls(message, EscapeFor::Terminal);
  const int w = 420, h = 130;
  const int x = ClientOriginX() + (ClientWidth() - w) / 2, y = ClientOriginY() + (ClientHeight() - h) / 2;
  {
    DialogOpen open(DialogDepth_);
    Fl_Double_Window box(x, y, w, h, "venusfit");
    box.color(FL_WHITE);
    box.box(FL_BORDER_BOX);
    Fl_Box label(10, 10, w - 20, h - 60, text.c_str());
    label.align(FL_ALIGN_CENTER | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    label.labelsize(13);
    Fl_Button ok((w - 80) / 2, h - 40, 80, 28, "OK");
    ok.shortcut(FL_Enter);
    ok.callback([](Fl_Widget* b, void*) { b->window()->hide(); });
    box.end();
    RunModal(box);
  }
  PaintWhite(x, y, w, h);
}

void DesktopHost::Beep() { fl_beep(FL_BEEP_ERROR); }

void DesktopHost::EndProgram() { std::exit(0); }

}  // namespace platform
