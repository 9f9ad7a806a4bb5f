// The Qt 6 Widgets backend of the ui service (see ui_qt.h). Qt's own event
// loop carries everything: posted messages wait in our queue and a wake-up
// event dispatches them; timers are QTimers that queue their message; the
// view widget shows the window image, which the system draws into with its
// own raster.
#include "platform/qt/ui_qt.h"
#include "platform/qt/text_qt.h"

#include <QApplication>
#include <QCursor>
#include <QShortcut>
#include <QFrame>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidgetAction>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QElapsedTimer>
#include <time.h>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QFontMetrics>
#include <QEvent>
#include <QFocusEvent>
#include <QFile>
#include <QColorDialog>
#include <QFileDialog>
#include <QImage>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QWheelEvent>
#include <QWidget>
#include <QPushButton>
#include <QWindow>
// Printing and the clipboard.
#include <QClipboard>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QPrintDialog>
#include <QPrinter>

#include <xcb/xcb.h>

#include <array>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>

#include "platform/qt/dialog_qt.h"
#include "platform/qt/ui_qt_widgets.h"
#include "platform/shell.h"

namespace {

// The key and button table's code of a Qt key; 0 when the table has none.
int key_code_of(int qt_key) {
  if (qt_key >= Qt::Key_A && qt_key <= Qt::Key_Z) return 'A' + (qt_key - Qt::Key_A);
  if (qt_key >= Qt::Key_0 && qt_key <= Qt::Key_9) return '0' + (qt_key - Qt::Key_0);
  if (qt_key >= Qt::Key_F1 && qt_key <= Qt::Key_F12) return kKeyF1 + (qt_key - Qt::Key_F1);
  switch (qt_key) {
    case Qt::Key_Backspace: return kKeyBackspace;
    case Qt::Key_Tab: return kKeyTab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return kKeyReturn;
    case Qt::Key_Shift: return kKeyShift;
    case Qt::Key_Control: return kKeyControl;
    case Qt::Key_Alt: return kKeyAlt;
    case Qt::Key_Pause: return kKeyPause;
    case Qt::Key_Escape: return kKeyEscape;
    case Qt::Key_Space: return kKeySpace;
    case Qt::Key_PageUp: return kKeyPageUp;
    case Qt::Key_PageDown: return kKeyPageDown;
    case Qt::Key_End: return kKeyEnd;
    case Qt::Key_Home: return kKeyHome;
    case Qt::Key_Left: return kKeyLeft;
    case Qt::Key_Up: return kKeyUp;
    case Qt::Key_Right: return kKeyRight;
    case Qt::Key_Down: return kKeyDown;
    case Qt::Key_Insert: return kKeyInsert;
    case Qt::Key_Delete: return kKeyDelete;
    case Qt::Key_Plus: return kKeyPlus;
    case Qt::Key_Minus: return kKeyMinus;
    case Qt::Key_At: return kKeyAt;
    default: return 0;
  }
}

// The table's code of a key event: the numeric pad's digits, plus and
// minus are keys of their own.
int key_code_of(const QKeyEvent& e) {
  const int key = e.key();
  if (e.modifiers() & Qt::KeypadModifier) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return kKeyNumpad0 + (key - Qt::Key_0);
    if (key == Qt::Key_Plus) return kKeyNumpadAdd;
    if (key == Qt::Key_Minus) return kKeyNumpadSubtract;
  }
  return key_code_of(key);
}

int button_code_of(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return kKeyLeftButton;
    case Qt::RightButton: return kKeyRightButton;
    case Qt::MiddleButton: return kKeyMiddleButton;
    default: return 0;
  }
}

class ViewWidget;
class MainWindow;
struct QtServices;

// Everything the backend owns; one instance between start_qt_ui and
// stop_qt_ui.
struct QtUi {
  std::unique_ptr<QApplication> app;
  std::unique_ptr<QtServices> services;
  QPointer<MainWindow> window;
  ViewWidget* view = nullptr;        // owned by the window
  Surface image;                     // the window image, the view's size
  bool stopping = false;             // stop_qt_ui takes the window down
  std::deque<UiMessage> queue;       // posted, not yet taken
  std::map<int, std::unique_ptr<QTimer>> timers;
  std::array<uint8_t, kKeyCount> keys{};  // kKeyStateBit bits by key code
  int64_t clock_origin_ms = 0;       // the coarse clock when the backend started
  int64_t last_key_pump_ms = -1000;
  int pumping = 0;                   // inside peek_message or key_state: no dispatch
  bool wake_pending = false;
  bool closed = false;               // the window was closed: the loop ends
  int cursor = kCursorArrow;         // the CursorShape shown
  int file_dialogs_open = 0;         // inside choose_file
  UiMenu menu;                       // the menu bar shown last
  std::map<int, QAction*> actions;   // by command id
  std::map<int, QCursor> cursors;    // own cursor shapes made so far
  QPointer<QMenu> popup;             // the popup menu being shown
  std::vector<QPointer<QAction>> popup_entries;  // its items and separators, in order
  std::vector<UiAccelerator> accelerators;        // the table set last
  std::vector<QPointer<QShortcut>> shortcuts;     // made from it on the window
  std::map<int, QPointer<QWidget>> child_windows; // by handle
};
QtUi* g_qt = nullptr;

// The backend's clock: the coarse monotonic clock, which costs a third of
// the precise one; a run reads it at every step (the message pump, the key
// poll) and its few milliseconds of grain lie below anything timed here.
int64_t coarse_clock_ms() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}
int64_t elapsed_ms() { return coarse_clock_ms() - g_qt->clock_origin_ms; }

// The hooks the window's events call (defined after the window).
const QtWindowHooks& window_hooks();

bool input_recorded_only() { return window_hooks().input_recorded_only() != 0; }

void dispatch_posted();

// Receives the wake-up events that dispatch posted messages from the loop.
class Pump : public QObject {
 public:
  static constexpr QEvent::Type kWake = QEvent::User;
  void customEvent(QEvent* event) override {
    if (event->type() != kWake) return;
    g_qt->wake_pending = false;
    // Inside peek_message the caller takes the messages itself; they wait.
    if (g_qt->pumping) return;
    dispatch_posted();
  }
};
Pump* g_pump = nullptr;

void wake() {
  if (g_qt->wake_pending || g_pump == nullptr) return;
  g_qt->wake_pending = true;
  QCoreApplication::postEvent(g_pump, new QEvent(Pump::kWake));
}

// The first queued message the window takes now: while a modal dialog,
// box, chooser or popup stands, what waits for it stays where it is.
std::deque<UiMessage>::iterator next_takeable() {
  auto& q = g_qt->queue;
  if (!modal_dialog_open()) return q.begin();
  return std::find_if(q.begin(), q.end(), message_taken_while_modal);
}

void dispatch_posted() {
  // Messages posted while these run are taken too, in order.
  for (auto it = next_takeable(); it != g_qt->queue.end(); it = next_takeable()) {
    const UiMessage message = *it;
    g_qt->queue.erase(it);
    deliver_ui_message(message);
  }
}

// Lets Qt deliver waiting events without dispatching our messages.
void pump_qt_events(QEventLoop::ProcessEventsFlags flags) {
  ++g_qt->pumping;
  QCoreApplication::processEvents(flags);
  --g_qt->pumping;
  if (!g_qt->queue.empty()) wake();
}

void post_to_queue(const UiMessage& message) {
  g_qt->queue.push_back(message);
  wake();
}

// A modal dialog, box, chooser or popup has closed: what waited for it is
// dispatched from the loop now, after the caller that opened it returns.
template <typename Result>
Result after_modal(Result result) {
  if (!g_qt->queue.empty()) wake();
  return result;
}

// A surface image as Qt's, kUiTransparent pixels see-through.
QImage qt_image_of(const Surface& s) {
  QImage image(s.width, s.height, QImage::Format_ARGB32);
  for (int32_t y = 0; y < s.height; ++y)
    for (int32_t x = 0; x < s.width; ++x) {
      const uint32_t p = s.pixels[static_cast<std::size_t>(y * s.width + x)] & 0xFFFFFFu;
      image.setPixel(x, y, p == kUiTransparent ? 0u : (0xFF000000u | p));
    }
  return image;
}

// The Qt cursor of a CursorShape: the system's arrow, wait and cross, and
// the program's own images for the view's cursors (the arrow when an own
// shape has no image).
QCursor cursor_of(int shape) {
  if (shape == kCursorWait) return QCursor(Qt::WaitCursor);
  if (shape == kCursorCross) return QCursor(Qt::CrossCursor);
  const UiImage* image = shape >= kCursorFirstOwn ? find_ui_cursor_image(shape) : nullptr;
  if (image == nullptr || image->image.width <= 0) return QCursor(Qt::ArrowCursor);
  auto it = g_qt->cursors.find(shape);
  if (it != g_qt->cursors.end()) return it->second;
  const QCursor cursor(QPixmap::fromImage(qt_image_of(image->image)), image->hot_x, image->hot_y);
  g_qt->cursors.emplace(shape, cursor);
  return cursor;
}

class ViewWidget : public QWidget {
 public:
  explicit ViewWidget(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(320, 240);
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    const Surface& s = g_qt->image;
    QPainter painter(this);
    if (s.width <= 0 || s.height <= 0) {
      painter.fillRect(event->rect(), Qt::black);
      return;
    }
    // The pixels are 0x00RRGGBB, which is Format_RGB32 as it stands.
    const QImage image(reinterpret_cast<const uchar*>(s.pixels.data()), s.width, s.height, s.width * 4,
                       QImage::Format_RGB32);
    painter.drawImage(event->rect(), image, event->rect());
  }
  void focusOutEvent(QFocusEvent* event) override {
    QWidget::focusOutEvent(event);
    post_to_queue({kWmKillFocus, 0, 0});
  }
  void resizeEvent(QResizeEvent*) override {
    resize_surface(g_qt->image, width(), height(), 0);
    window_hooks().resized(width(), height());
    post_to_queue({kWmPaint, 0, 0});
  }
};

class MainWindow : public QMainWindow {
 public:
  explicit MainWindow(const QtWindowHooks& hooks) : hooks_(hooks) {}
  const QtWindowHooks& hooks() const { return hooks_; }
  // The program closes the window: the system agreed to it already (its
  // close_main_window follows the close handler's yes), so the close event
  // asks nothing.
  void close_as_agreed() {
    close_agreed_ = true;
    close();
  }

 protected:
  void moveEvent(QMoveEvent* event) override {
    QMainWindow::moveEvent(event);
    window_hooks().moved();
    post_to_queue({kWmWindowPosChanged, 0, 0});
  }
  void changeEvent(QEvent* event) override {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) window_hooks().state_changed(isMinimized() ? 1 : 0);
    if (event->type() == QEvent::ActivationChange) {
      // Losing the activation is losing the focus: a zoom box ends with it.
      if (isActiveWindow()) post_to_queue({kWmActivate, kActivateActive, 0});
      else post_to_queue({kWmKillFocus, 0, 0});
    }
  }
  void dragEnterEvent(QDragEnterEvent* event) override {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
  }
  void dropEvent(QDropEvent* event) override {
    std::vector<std::string> names;
    for (const QUrl& url : event->mimeData()->urls())
      if (url.isLocalFile()) names.push_back(url.toLocalFile().toStdString());
    if (names.empty()) return;
    event->acceptProposedAction();
    post_dropped_files(names);
  }
  void closeEvent(QCloseEvent* event) override {
    if (!close_agreed_ && window_hooks().close_requested() == 0) {
      event->ignore();
      return;
    }
    event->accept();
    g_qt->closed = true;
  }

 private:
  const QtWindowHooks hooks_;
  bool close_agreed_ = false;
};

// The window's own hooks; the stand-ins while there is no window or the
// backend is stopping, when the system hears nothing more of the window.
const QtWindowHooks& window_hooks() {
  static const QtWindowHooks kStandIns{};
  if (g_qt->stopping || g_qt->window.isNull()) return kStandIns;
  return g_qt->window->hooks();
}

// The key flags of a mouse message (MouseKeyFlag).
uint32_t mouse_key_flags(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
  uint32_t f = 0;
  if (buttons & Qt::LeftButton) f |= kMkLeftButton;
  if (buttons & Qt::RightButton) f |= kMkRightButton;
  if (buttons & Qt::MiddleButton) f |= kMkMiddleButton;
  if (modifiers & Qt::ShiftModifier) f |= kMkShift;
  if (modifiers & Qt::ControlModifier) f |= kMkControl;
  return f;
}

// The view's pixel under a global position when the event's window is the
// main window and the point lies in the view; (-1, -1) otherwise.
QPoint view_point_of(QObject* window, const QPoint& global) {
  if (g_qt->view == nullptr || g_qt->window.isNull() || window != g_qt->window->windowHandle()) return {-1, -1};
  const QPoint p = g_qt->view->mapFromGlobal(global);
  return g_qt->view->rect().contains(p) ? p : QPoint(-1, -1);
}

// A move waiting in the queue takes the newer position: moves come far
// faster than a drawing follows them, and only the last one counts.
void post_mouse_move(std::intptr_t lparam, uint32_t flags) {
  for (UiMessage& m : g_qt->queue) {
    if (m.id != kWmMouseMove) continue;
    m.lparam = lparam;
    m.wparam = flags;
    return;
  }
  post_to_queue({kWmMouseMove, static_cast<std::intptr_t>(flags), lparam});
}

// The main window's own Qt window, which its input reaches first.
bool is_main_window(const QObject* window) {
  return !g_qt->window.isNull() && window == g_qt->window->windowHandle();
}


// A child window: a tool window of the main window (above it, no task-bar
// entry) with its push buttons and the image the program draws; its input
// becomes messages carrying its handle.
class ChildWidget : public QWidget {
 public:
  ChildWidget(int handle, const ChildWindowDescription& d, QWidget* owner)
      : QWidget(owner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), handle_(handle),
        has_image_(d.has_image != 0) {
    setWindowTitle(QString::fromStdString(d.title));
    setObjectName(QString::fromStdString(d.name));
    setFixedSize(std::max(d.width, 1), std::max(d.height, 1));
    setMouseTracking(true);
    if (!d.takes_focus) {
      setWindowFlag(Qt::WindowDoesNotAcceptFocus);
      setAttribute(Qt::WA_ShowWithoutActivating);
      setFocusPolicy(Qt::NoFocus);
    }
    for (const ChildWindowButton& b : d.buttons) {
      auto* button = new QPushButton(QString::fromStdString(b.text), this);
      button->setGeometry(b.rect.left, b.rect.top, b.rect.right - b.rect.left, b.rect.bottom - b.rect.top);
      if (!d.takes_focus) button->setFocusPolicy(Qt::NoFocus);
      const int id = b.id;
      QObject::connect(button, &QPushButton::clicked, [handle, id] { post_to_queue({kWmCommand, id, 0, handle}); });
      buttons_[id] = button;
    }
  }
  void set_button_text(int id, const std::string& text) {
    auto it = buttons_.find(id);
    if (it != buttons_.end()) it->second->setText(QString::fromStdString(text));
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    const Surface* s = child_window_surface(handle_);
    if (!has_image_ || s == nullptr || s->width <= 0) return;
    QPainter painter(this);
    const QImage image(reinterpret_cast<const uchar*>(s->pixels.data()), s->width, s->height, s->width * 4,
                       QImage::Format_RGB32);
    painter.drawImage(event->rect(), image, event->rect());
  }
  void mousePressEvent(QMouseEvent* e) override { post_mouse(e, kWmLButtonDown); }
  void mouseReleaseEvent(QMouseEvent* e) override { post_mouse(e, kWmLButtonUp); }
  void mouseMoveEvent(QMouseEvent* e) override { post_mouse(e, kWmMouseMove); }
  void wheelEvent(QWheelEvent* wheel) override {
    const int delta = wheel->angleDelta().y();
    if (delta == 0) return;
    const QPoint g = wheel->globalPosition().toPoint();
    const std::intptr_t wparam = static_cast<std::intptr_t>((static_cast<uint32_t>(delta & 0xFFFF) << 16) |
                                                            mouse_key_flags(wheel->buttons(), wheel->modifiers()));
    post_to_queue({kWmMouseWheel, wparam, pack_lparam(g.x(), g.y()), handle_});
  }
  void closeEvent(QCloseEvent* event) override {
    // The window's procedure decides: it hides or destroys the window.
    event->ignore();
    post_to_queue({kWmClose, 0, 0, handle_});
  }

 private:
  void post_mouse(QMouseEvent* e, int id) {
    if (id != kWmMouseMove && e->button() != Qt::LeftButton) return;
    const QPoint p = e->position().toPoint();
    post_to_queue({id, static_cast<std::intptr_t>(mouse_key_flags(e->buttons(), e->modifiers())),
                   pack_lparam(p.x(), p.y()), handle_});
  }
  int handle_;
  bool has_image_;
  std::map<int, QPushButton*> buttons_;
};

// Whether `window` is the Qt window of one of the child windows.
bool is_child_window(const QObject* window) {
  for (const auto& [handle, widget] : g_qt->child_windows)
    if (!widget.isNull() && widget->windowHandle() == window) return true;
  return false;
}

ChildWidget* child_widget(int handle) {
  auto it = g_qt->child_windows.find(handle);
  return it == g_qt->child_windows.end() ? nullptr : static_cast<ChildWidget*>(it->second.data());
}

// Keeps the key and button table of the main window's input; while a run
// is active that input only changes the table. The input of every other
// window (a message box, a dialog, a file chooser, a popup) is Qt's: a box
// shown during a run takes its keys and clicks, and none of them reaches
// the run's polling.
class InputFilter : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Each input event reaches its window first and then the widgets; the
    // window sees it once.
    if (!watched->isWindowType()) return false;
    // A child window's input is its own, but while a run is on the stack it
    // only changes the table, as the main window's does.
    if (is_child_window(watched) && input_recorded_only()) return record_child(event);
    if (!is_main_window(watched)) {
      release_only(event);
      return false;
    }
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        auto* key_event = static_cast<QKeyEvent*>(event);
        const int code = key_code_of(*key_event);
        if (event->type() == QEvent::KeyPress) release_lost_modifiers(code, key_event->modifiers());
        if (code == 0) return input_recorded_only();
        return record(code, event->type() == QEvent::KeyPress, key_event->isAutoRepeat(), kWmKeyDown,
                      kWmKeyUp, 0);
      }
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        const int code = button_code_of(mouse->button());
        if (code == 0) return input_recorded_only();
        const bool down = event->type() == QEvent::MouseButtonPress;
        const int down_id = code == kKeyRightButton ? kWmRButtonDown : kWmLButtonDown;
        const int up_id = code == kKeyRightButton ? kWmRButtonUp : kWmLButtonUp;
        // Only the view's own clicks become messages; the menu bar's stay Qt's.
        if (g_qt->view == nullptr || !g_qt->view->underMouse()) {
          set_table(code, down, false);
          return input_recorded_only();
        }
        const QPoint p = g_qt->view->mapFromGlobal(mouse->globalPosition().toPoint());
        const std::intptr_t packed = (p.x() & 0xFFFF) | ((p.y() & 0xFFFF) << 16);
        return record(code, down, false, down_id, up_id, packed);
      }
      case QEvent::MouseMove: {
        if (input_recorded_only()) return false;  // the run polls; the move itself is Qt's
        auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint p = view_point_of(watched, mouse->globalPosition().toPoint());
        if (p.x() < 0) return false;
        post_mouse_move(pack_lparam(p.x(), p.y()), mouse_key_flags(mouse->buttons(), mouse->modifiers()));
        return false;
      }
      case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (input_recorded_only()) return true;
        if (view_point_of(watched, wheel->globalPosition().toPoint()).x() < 0) return false;
        // As the wheel message carries it: the delta (120 a notch) above
        // the key flags, the screen position.
        const int delta = wheel->angleDelta().y();
        // A horizontal scroll turns nothing: no message.
        if (delta == 0) return true;
        const QPoint g = wheel->globalPosition().toPoint();
        const std::intptr_t wparam = static_cast<std::intptr_t>(
            (static_cast<uint32_t>(delta & 0xFFFF) << 16) | mouse_key_flags(wheel->buttons(), wheel->modifiers()));
        post_to_queue({kWmMouseWheel, wparam, pack_lparam(g.x(), g.y())});
        return true;
      }
      default:
        return false;
    }
  }

 private:
  // A key or button the main window saw go down and that is let go over
  // another window (Ctrl of Ctrl+F1 released in the box it opened, a press
  // on the menu bar ending on its popup) is up for the main window too; a
  // press there is not the main window's.
  static void release_only(QEvent* event) {
    if (event->type() == QEvent::KeyRelease) {
      const int code = key_code_of(*static_cast<QKeyEvent*>(event));
      if (code == 0 || !(g_qt->keys[static_cast<std::size_t>(code)] & kKeyIsDown)) return;
      set_table(code, false, false);
      if (!input_recorded_only()) post_to_queue({kWmKeyUp, code, 0});
    } else if (event->type() == QEvent::MouseButtonRelease) {
      const int code = button_code_of(static_cast<QMouseEvent*>(event)->button());
      if (code != 0) set_table(code, false, false);
    }
  }
  // Qt gives a window under a modal box no input: Ctrl of Ctrl+F1 let go
  // while the box it opened was up never came. The next key tells which
  // modifiers are held; one the table holds down that is not is up.
  static void release_lost_modifiers(int code, Qt::KeyboardModifiers held) {
    static constexpr struct {
      int code;
      Qt::KeyboardModifier modifier;
    } kModifiers[] = {{kKeyControl, Qt::ControlModifier}, {kKeyShift, Qt::ShiftModifier}, {kKeyAlt, Qt::AltModifier}};
    for (const auto& m : kModifiers) {
      if (m.code == code || (held & m.modifier) || !(g_qt->keys[static_cast<std::size_t>(m.code)] & kKeyIsDown))
        continue;
      set_table(m.code, false, false);
      if (!input_recorded_only()) post_to_queue({kWmKeyUp, m.code, 0});
    }
  }
  static void set_table(int code, bool down, bool repeat) {
    uint8_t& bits = g_qt->keys[static_cast<std::size_t>(code)];
    if (down) {
      if (!repeat || !(bits & kKeyIsDown)) bits |= kKeyPressedSincePoll;
      bits |= kKeyIsDown;
    } else {
      bits &= static_cast<uint8_t>(~kKeyIsDown);
    }
  }
  static bool record_child(QEvent* event) {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        const int code = key_code_of(*static_cast<QKeyEvent*>(event));
        if (code != 0) set_table(code, event->type() == QEvent::KeyPress, static_cast<QKeyEvent*>(event)->isAutoRepeat());
        return true;
      }
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease: {
        const int code = button_code_of(static_cast<QMouseEvent*>(event)->button());
        if (code != 0) set_table(code, event->type() == QEvent::MouseButtonPress, false);
        return true;
      }
      case QEvent::MouseButtonDblClick:
      case QEvent::Wheel:
        return true;
      default:
        return false;
    }
  }
  static bool record(int code, bool down, bool repeat, int down_id, int up_id, std::intptr_t lparam) {
    set_table(code, down, repeat);
    if (input_recorded_only()) return true;
    post_to_queue({down ? down_id : up_id, code, lparam});
    return false;
  }
};
InputFilter* g_filter = nullptr;

void build_menu(QMenu* target, const std::vector<UiMenuEntry>& entries) {
  for (const UiMenuEntry& e : entries) {
    if (e.kind == kMenuSeparator) {
      target->addSeparator();
    } else if (e.kind == kMenuPopup) {
      QMenu* sub = target->addMenu(QString::fromStdString(e.text));
      sub->setEnabled(e.enabled != 0);
      QObject::connect(sub, &QMenu::aboutToShow, [] { post_to_queue({kWmMenuSelect, 0, 0}); });
      build_menu(sub, e.items);
    } else {
      QAction* action = target->addAction(QString::fromStdString(e.text));
      action->setCheckable(e.checked != 0);
      action->setChecked(e.checked != 0);
      action->setEnabled(e.enabled != 0);
      const int id = e.id;
      const bool checked = e.checked != 0;
      // The mark is the model's alone: Qt unchecks a checked item as it
      // triggers, and a command that changes nothing (a mode chosen again)
      // shows no new menu, so the mark is put back at once.
      // Posted, not handled here: the handler may rebuild this very menu.
      QObject::connect(action, &QAction::triggered, action, [id, action, checked] {
        action->setChecked(checked);
        post_command(id);
      });
      g_qt->actions[id] = action;
    }
  }
}

// Printing and the clipboard: `rect` of an image as a QImage of its own.
QImage qt_image_of(const Surface& image, const SurfaceRect& rect) {
  const QImage whole(reinterpret_cast<const uchar*>(image.pixels.data()), image.width, image.height,
                     image.width * 4, QImage::Format_RGB32);
  return whole.copy(QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top));
}

int print_qt_image(const Surface& image, const SurfaceRect& rect, const PrintRequest& request) {
  // One printer for the program's life, as the system chose it the first time.
  static QPrinter printer(QPrinter::HighResolution);
  if (request.first_use) printer.setPageOrientation(QPageLayout::Landscape);
  QPrintDialog dialog(&printer, g_qt->window);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
  if (dialog.exec() != QDialog::Accepted) return kPrintCancelled;
  const QImage page = qt_image_of(image, rect);
  if (page.isNull()) return kPrintNoRaster;
  printer.setDocName(QString::fromStdString(request.document));
  QPainter painter;
  if (!painter.begin(&printer)) return kPrintNoRaster;
  const double screen_dpi_x = g_qt->view != nullptr ? g_qt->view->logicalDpiX() : 96.0;
  const double screen_dpi_y = g_qt->view != nullptr ? g_qt->view->logicalDpiY() : 96.0;
  const QRectF target(0, 0, page.width() * printer.logicalDpiX() / screen_dpi_x,
                      page.height() * printer.logicalDpiY() / screen_dpi_y);
  // The printer repeats the page for the copies asked for.
  painter.drawImage(target, page);
  painter.end();
  return kPrintDone;
}

int copy_qt_image(const Surface& image, const SurfaceRect& rect) {
  const QImage copied = qt_image_of(image, rect);
  if (copied.isNull()) return 0;
  QGuiApplication::clipboard()->setImage(copied);
  return 1;
}

// The accelerator table as shortcuts of the main window.
void install_shortcuts() {
  for (const QPointer<QShortcut>& s : g_qt->shortcuts) delete s.data();
  g_qt->shortcuts.clear();
  if (g_qt->window.isNull()) return;
  for (const UiAccelerator& a : g_qt->accelerators) {
    QString keys = a.alt ? "Alt+" : "";
    keys += QChar(a.character);
    auto* shortcut = new QShortcut(QKeySequence(keys), g_qt->window.data());
    shortcut->setContext(Qt::ApplicationShortcut);
    const int command = a.command;
    QObject::connect(shortcut, &QShortcut::activated, [command] { post_command(command); });
    g_qt->shortcuts.emplace_back(shortcut);
  }
}

// A dialog the window cannot show yet: said on standard error, naming the
// dialog, and answered as a failure, so that no caller takes it for the
// user's Cancel.
int report_dialog_not_available(const DialogRequest& dialog) {
  std::fprintf(stderr, "korvan: the dialog \"%s\" (%d) is not available in the window\n", dialog.name.c_str(),
               dialog.id);
  return kIdFailed;
}

std::function<void(QFileDialog*)> g_file_chooser_hook;
std::function<void(QColorDialog*)> g_color_chooser_hook;

// Calls `hook` with the chooser once the loop of its exec, which begins
// after this, is running: an answer given before would end a dialog whose
// loop then waits for ever.
template <typename Chooser>
void tell_when_looping(Chooser* chooser, int outside, const std::function<void(Chooser*)>* hook) {
  QTimer::singleShot(0, chooser, [chooser, outside, hook] {
    if (QThread::currentThread()->loopLevel() <= outside) {
      tell_when_looping(chooser, outside, hook);
      return;
    }
    if (*hook) (*hook)(chooser);
  });
}
template <typename Chooser>
void tell_chooser_shown(Chooser* chooser, const std::function<void(Chooser*)>& hook) {
  if (hook) tell_when_looping(chooser, QThread::currentThread()->loopLevel(), &hook);
}

// A pattern item matching names in either letter case, as Qt's filters
// read it: "*.TTL" gives "*.[tT][tT][lL]".
QString either_case(const QString& item) {
  QString out;
  for (const QChar c : item) {
    if (c.isLetter() && c.toLower() != c.toUpper()) {
      out += QString("[") + c.toLower() + c.toUpper() + "]";
    } else {
      out += c;
    }
  }
  return out;
}

// The file chooser as a QFileDialog of its own: the shown filter names are
// the request's (their patterns hidden, matched in either case), the
// filter shown first the request's, and the index handed back the chosen
// filter's position in the list.
int choose_qt_file(const FileChooserRequest& request, FileChooserAnswer& out) {
  QStringList filters;
  for (const FileFilter& f : request.filters) {
    QStringList items;
    for (const QString& item : QString::fromStdString(f.pattern).split(';', Qt::SkipEmptyParts))
      items << either_case(item);
    filters << QString::fromStdString(f.name) + " (" + items.join(' ') + ")";
  }
  QFileDialog dialog(g_qt->window, QString::fromStdString(request.title),
                     QFile::decodeName(QByteArray::fromStdString(request.folder)));
  dialog.setOption(QFileDialog::HideNameFilterDetails, true);
  dialog.setOption(QFileDialog::DontUseNativeDialog, !request.ok_label.empty());
  if (!request.ok_label.empty()) dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(request.ok_label));
  if (request.save) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
  } else {
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(request.must_exist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  }
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    const int first = request.filter_index >= 1 && request.filter_index <= filters.size() ? request.filter_index : 1;
    dialog.selectNameFilter(filters[first - 1]);
  }
  if (!request.file_name.empty()) dialog.selectFile(QFile::decodeName(QByteArray::fromStdString(request.file_name)));
  out = FileChooserAnswer{};
  ++g_qt->file_dialogs_open;
  // The observer hears of it from inside its loop, where an answer counts.
  tell_chooser_shown(&dialog, g_file_chooser_hook);
  const int accepted = dialog.exec();
  --g_qt->file_dialogs_open;
  if (accepted != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return 0;
  out.chosen = true;
  const QByteArray path = QFile::encodeName(dialog.selectedFiles().front());
  out.path = std::string(path.constData(), static_cast<std::size_t>(path.size()));
  // With the patterns hidden the dialog may answer the name alone; the
  // names are distinct, so either gives the position.
  const QString selected = dialog.selectedNameFilter();
  out.filter_index = 1;
  for (qsizetype i = 0; i < filters.size(); ++i)
    if (filters[i] == selected || QString::fromStdString(request.filters[static_cast<std::size_t>(i)].name) == selected)
      out.filter_index = static_cast<int>(i) + 1;
  return 1;
}

// The window a box, dialog or chooser opened now belongs to: the dialog
// standing on top (a nested one stays above its owner), else the main
// window.
QWidget* modal_owner() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return g_qt->window.data();
}

// The colour chooser: Qt's custom colours are the application's, so the
// request's are set before it opens and read back after it closes.
int choose_qt_color(ColorChooserRequest& request) {
  for (int i = 0; i < 16; ++i)
    QColorDialog::setCustomColor(i, QColor::fromRgb(static_cast<QRgb>(request.custom[static_cast<std::size_t>(i)])));
  QColorDialog dialog(QColor::fromRgb(static_cast<QRgb>(request.color & 0xFFFFFFu)), modal_owner());
  dialog.setOption(QColorDialog::DontUseNativeDialog, true);
  dialog.setWindowModality(Qt::WindowModal);
  tell_chooser_shown(&dialog, g_color_chooser_hook);
  ++g_qt->file_dialogs_open;
  const int accepted = dialog.exec();
  --g_qt->file_dialogs_open;
  for (int i = 0; i < 16; ++i)
    request.custom[static_cast<std::size_t>(i)] = QColorDialog::customColor(i).rgb() & 0xFFFFFFu;
  if (accepted != QDialog::Accepted) return 0;
  request.color = dialog.selectedColor().rgb() & 0xFFFFFFu;
  return 1;
}

// A text property of an X window (WM_NAME, WM_CLASS); empty when it has
// none.
std::string x_text_property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property) {
  xcb_get_property_reply_t* reply =
      xcb_get_property_reply(c, xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
  if (reply == nullptr) return "";
  const int length = xcb_get_property_value_length(reply);
  std::string text(static_cast<const char*>(xcb_get_property_value(reply)), length > 0 ? static_cast<std::size_t>(length) : 0);
  std::free(reply);
  return text;
}

// The children of an X window, and its parent (XCB_NONE when unknown).
std::vector<xcb_window_t> x_children(xcb_connection_t* c, xcb_window_t w, xcb_window_t* parent) {
  std::vector<xcb_window_t> out;
  xcb_query_tree_reply_t* reply = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
  if (parent != nullptr) *parent = XCB_NONE;
  if (reply == nullptr) return out;
  if (parent != nullptr) *parent = reply->parent;
  const xcb_window_t* children = xcb_query_tree_children(reply);
  out.assign(children, children + xcb_query_tree_children_length(reply));
  std::free(reply);
  return out;
}

// The desktop's top-level windows, as the X server keeps them: the root's
// children, the main window's own (its frame, under a window manager that
// frames windows) left out.
std::vector<UiOtherWindow> qt_other_windows() {
  std::vector<UiOtherWindow> out;
  auto* x11 = qApp != nullptr ? qApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 == nullptr || x11->connection() == nullptr) return out;
  xcb_connection_t* c = x11->connection();
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  if (screen == nullptr) return out;
  const xcb_window_t root = screen->root;
  // The main window up to the root's child that holds it.
  xcb_window_t own = XCB_NONE;
  if (!g_qt->window.isNull() && g_qt->window->windowHandle() != nullptr) {
    own = static_cast<xcb_window_t>(g_qt->window->winId());
    for (int depth = 0; depth < 16 && own != XCB_NONE; ++depth) {
      xcb_window_t parent = XCB_NONE;
      x_children(c, own, &parent);
      if (parent == root || parent == XCB_NONE) break;
      own = parent;
    }
  }
  for (xcb_window_t w : x_children(c, root, nullptr)) {
    if (w == own) continue;
    std::string class_name = x_text_property(c, w, XCB_ATOM_WM_CLASS);
    // "instance\0class\0": the class.
    const std::size_t zero = class_name.find('\0');
    class_name = zero == std::string::npos ? class_name : class_name.substr(zero + 1);
    if (const std::size_t end = class_name.find('\0'); end != std::string::npos) class_name.resize(end);
    out.push_back({x_text_property(c, w, XCB_ATOM_WM_NAME), class_name});
  }
  return out;
}

// The queue and timers on Qt's loop, the coarse clock, the key table the filter keeps.
class QtMessageQueue final : public UiMessageQueue {
 public:
  void post_message(const UiMessage& message) override { post_to_queue(message); }
  bool peek_message(UiMessage& out, bool remove) override {
    pump_qt_events(QEventLoop::AllEvents);
    auto it = next_takeable();
    if (it == g_qt->queue.end()) return false;
    out = *it;
    if (remove) g_qt->queue.erase(it);
    return true;
  }
  void dispatch_message(const UiMessage& message) override { deliver_ui_message(message); }
  void send_message(const UiMessage& message) override { dispatch_message(message); }
  bool wait_for_message() override {
    while (next_takeable() == g_qt->queue.end() && qt_main_window_exists())
      pump_qt_events(QEventLoop::WaitForMoreEvents);
    return next_takeable() != g_qt->queue.end();
  }
  int64_t now_ms() override { return elapsed_ms(); }
  void sleep_ms(int64_t ms) override {
    if (ms > 0) QThread::msleep(static_cast<unsigned long>(ms));
    pump_qt_events(QEventLoop::AllEvents);
  }
  int set_timer(int id, int64_t interval_ms) override {
    if (id <= 0) return 0;
    std::unique_ptr<QTimer>& timer = g_qt->timers[id];
    if (!timer) {
      timer = std::make_unique<QTimer>();
      QObject::connect(timer.get(), &QTimer::timeout, [id] {
        // At most one message of a timer waits.
        for (const UiMessage& m : g_qt->queue)
          if (m.id == kWmTimer && m.wparam == id) return;
        post_to_queue({kWmTimer, id, 0});
      });
    }
    int64_t ms = interval_ms < kTimerMinimumMs ? kTimerMinimumMs : interval_ms;
    if (ms > kTimerMaximumMs) ms = kTimerMaximumMs;
    timer->start(static_cast<int>(ms));
    return id;
  }
  int kill_timer(int id) override {
    auto it = g_qt->timers.find(id);
    if (it == g_qt->timers.end()) return 0;
    const int was_running = it->second->isActive() ? 1 : 0;
    g_qt->timers.erase(it);
    std::erase_if(g_qt->queue, [id](const UiMessage& m) { return m.id == kWmTimer && m.wparam == id; });
    return was_running;
  }
  int key_state(int key) override {
    if (key < 0 || key >= kKeyCount) return 0;
    // A run polls keys instead of taking messages: let Qt fill the table,
    // at most every 10 ms so that polling stays cheap.
    const int64_t now = elapsed_ms();
    if (now - g_qt->last_key_pump_ms >= 10) {
      g_qt->last_key_pump_ms = now;
      pump_qt_events(QEventLoop::AllEvents);
    }
    uint8_t& bits = g_qt->keys[static_cast<std::size_t>(key)];
    const int state = bits;
    bits &= static_cast<uint8_t>(~kKeyPressedSincePoll);
    return state;
  }
};

// The main window and its view.
class QtMainWindowService final : public UiMainWindow {
 public:
  void set_window_title(const std::string& title) override {
    if (!g_qt->window.isNull()) g_qt->window->setWindowTitle(QString::fromStdString(title));
  }
  // The program draws its progress box into the window image itself; the
  // window has nothing more to show.
  void show_progress(int64_t, int64_t) override {}
  int set_cursor(int shape) override {
    const int previous = g_qt->cursor;
    g_qt->cursor = shape;
    if (g_qt->view != nullptr) g_qt->view->setCursor(cursor_of(shape));
    return previous;
  }
  void show_menu_bar(const UiMenu& menu) override {
    g_qt->menu = menu;
    if (g_qt->window.isNull()) return;
    QMenuBar* bar = g_qt->window->menuBar();
    g_qt->actions.clear();
    bar->clear();
    for (const UiMenuEntry& popup : menu.popups) {
      QMenu* top = bar->addMenu(QString::fromStdString(popup.text));
      top->setEnabled(popup.enabled != 0);
      QObject::connect(top, &QMenu::aboutToShow, [] { post_to_queue({kWmMenuSelect, 0, 0}); });
      build_menu(top, popup.items);
    }
  }
  void set_accelerators(const std::vector<UiAccelerator>& table) override {
    g_qt->accelerators = table;
    install_shortcuts();
  }
  void close_main_window() override {
    if (!g_qt->window.isNull()) g_qt->window->close_as_agreed();
  }
  Surface* window_surface() override { return qt_window_surface(); }
  void flush_window(const SurfaceRect& rect) override { flush_qt_window(rect); }
  UiWindowGeometry window_geometry() override {
    UiWindowGeometry g;
    g.screens = qt_screen_count();
    if (g_qt->window.isNull()) return g;
    const MainWindow* w = g_qt->window.data();
    const QRect frame = w->frameGeometry();
    const QRect inner = w->geometry();
    g.frame = SurfaceRect{frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height()};
    g.frame_width = (frame.width() - inner.width()) / 2;
    g.minimised = w->isMinimized() ? 1 : 0;
    g.maximised = w->isMaximized() ? 1 : 0;
    // A placement opens again with move (the frame's top left) and resize
    // (the size inside the frame); the normal geometry is the inner one.
    QRect normal = g.minimised || g.maximised ? w->normalGeometry() : inner;
    // A window opened maximised has never had a normal geometry.
    if (!normal.isValid() || normal.isEmpty()) normal = inner;
    g.normal_x = normal.left() - (inner.left() - frame.left());
    g.normal_y = normal.top() - (inner.top() - frame.top());
    g.normal_width = normal.width();
    g.normal_height = normal.height();
    return g;
  }
  SurfacePoint client_to_screen(SurfacePoint client) override {
    if (g_qt->view == nullptr) return client;
    const QPoint g = g_qt->view->mapToGlobal(QPoint(client.x, client.y));
    return SurfacePoint{g.x(), g.y()};
  }
  int32_t wheel_scroll_lines() override { return QApplication::wheelScrollLines(); }
  bool window_in_foreground() override {
    if (g_qt->window.isNull()) return false;
    // The offscreen platform has no focus of its own: its window counts as
    // the user's.
    return g_qt->window->isActiveWindow() || QGuiApplication::platformName() == "offscreen";
  }
  void activate_window() override {
    if (g_qt->window.isNull()) return;
    g_qt->window->raise();
    g_qt->window->activateWindow();
    if (g_qt->view != nullptr) g_qt->view->setFocus();
  }
  void focus_window() override {
    if (g_qt->view != nullptr) g_qt->view->setFocus();
  }
};

// Text in the interface font, drawn by Qt on the surface's pixels.
class QtText final : public UiText {
 public:
  int32_t draw_text(Surface& surface, int32_t x, int32_t y, const std::string& text, uint32_t color,
                    int32_t height) override {
    return draw_qt_text(surface, x, y, text, color, height);
  }
  int32_t text_width(const std::string& text, int32_t height) override { return qt_text_width(text, height); }
  uint64_t font_serial() override { return qt_text_font_serial(); }
  UiTextSize measure_text(const std::string& text, int32_t height) override {
    // The font draw_text paints with: the interface font at that pixel size.
    QFont font = QApplication::font();
    font.setPixelSize(height);
    const QFontMetrics metrics(font);
    return UiTextSize{metrics.horizontalAdvance(QString::fromStdString(text)), metrics.height()};
  }
  UiTextSize push_button_size(const std::string& text) override {
    // What the style asks for a button of this text, as the child windows make it.
    QPushButton button(QString::fromStdString(text));
    const QSize hint = button.sizeHint();
    return UiTextSize{hint.width(), hint.height()};
  }
  int32_t font_internal_leading(int32_t height) override {
    if (height <= 0) return 0;
    QFont font = QApplication::font();
    font.setPixelSize(height);
    const QFontMetrics metrics(font);
    return metrics.height() > height ? metrics.height() - height : 0;
  }
};

// Boxes, dialogs, choosers, popups and the print dialog, each over the window.
class QtDialogs final : public UiDialogs {
 public:
  int message_box(const std::string& text, const std::string& caption, int style) override {
    QMessageBox box(modal_owner());
    box.setText(QString::fromStdString(text));
    box.setWindowTitle(QString::fromStdString(caption));
    switch (style & 0xF) {
      case kMbOkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
      case kMbYesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
      case kMbYesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
      default: box.setStandardButtons(QMessageBox::Ok); break;
    }
    switch (style & 0xF0) {
      case kMbIconError: box.setIcon(QMessageBox::Critical); break;
      case kMbIconQuestion: box.setIcon(QMessageBox::Question); break;
      case kMbIconWarning: box.setIcon(QMessageBox::Warning); break;
      case kMbIconInformation: box.setIcon(QMessageBox::Information); break;
      default: break;
    }
    switch (after_modal(box.exec())) {
      case QMessageBox::Yes: return kIdYes;
      case QMessageBox::No: return kIdNo;
      case QMessageBox::Cancel: return kIdCancel;
      default: return kIdOk;
    }
  }
  // Dialogs described as data have no window of their own yet.
  int run_dialog(DialogRequest& dialog) override { return report_dialog_not_available(dialog); }
  int show_dialog(Dialog& dialog) override { return after_modal(show_qt_dialog(dialog, modal_owner())); }
  int show_modeless_dialog(Dialog& dialog) override { return show_qt_modeless_dialog(dialog, g_qt->window); }
  void hide_modeless_dialog(Dialog& dialog) override { hide_qt_modeless_dialog(dialog); }
  int choose_file(const FileChooserRequest& request, FileChooserAnswer& out) override {
    return after_modal(choose_qt_file(request, out));
  }
  int choose_color(ColorChooserRequest& request) override { return after_modal(choose_qt_color(request)); }
  int show_popup_menu(const std::vector<UiMenuEntry>& entries, int32_t screen_x, int32_t screen_y) override {
    // QMenu lays its actions out in one column; the model's column break
    // asks for several. So the menu holds one panel of buttons in columns,
    // each button showing one item's action.
    QMenu menu(g_qt->window);
    auto* panel_action = new QWidgetAction(&menu);
    auto* panel = new QWidget;
    auto* columns = new QHBoxLayout(panel);
    columns->setContentsMargins(2, 2, 2, 2);
    columns->setSpacing(2);
    auto* column = new QVBoxLayout;
    column->setSpacing(0);
    columns->addLayout(column);
    int chosen = 0;
    int items_in_column = 0;
    std::vector<QPointer<QAction>> shown;
    for (const UiMenuEntry& e : entries) {
      if (e.kind == kMenuSeparator) {
        auto* bar = new QFrame;
        bar->setFrameShape(QFrame::HLine);
        bar->setFrameShadow(QFrame::Sunken);
        column->addWidget(bar);
        auto* separator = new QAction(&menu);
        separator->setSeparator(true);
        shown.emplace_back(separator);
        continue;
      }
      if (e.kind != kMenuItem) continue;
      const bool new_column = e.column_break != 0 && items_in_column > 0;
      if (new_column) {
        // The bar between the columns.
        auto* bar = new QFrame;
        bar->setFrameShape(QFrame::VLine);
        bar->setFrameShadow(QFrame::Sunken);
        columns->addWidget(bar);
        column = new QVBoxLayout;
        column->setSpacing(0);
        columns->addLayout(column);
        items_in_column = 0;
      }
      auto* action = new QAction(&menu);
      const UiImage* bitmap = e.bitmap != 0 ? find_ui_bitmap(e.bitmap) : nullptr;
      auto* button = new QToolButton;
      if (bitmap != nullptr) {
        // A bitmap item shows its picture alone, at its own size; its text
        // is the tip.
        action->setIcon(QIcon(QPixmap::fromImage(qt_image_of(bitmap->image))));
        action->setToolTip(QString::fromStdString(e.text));
        button->setIconSize(QSize(bitmap->image.width, bitmap->image.height));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
      } else {
        action->setText(QString::fromStdString(e.text));
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
      }
      action->setData(e.id);
      action->setProperty("korvan_bitmap", e.bitmap);
      action->setProperty("korvan_column_break", new_column ? 1 : 0);
      action->setEnabled(e.enabled != 0);
      const int id = e.id;
      QMenu* owner = &menu;
      // Whatever triggers an item (a click, a key, the tests) is the choice.
      QObject::connect(action, &QAction::triggered, [&chosen, owner, id] {
        chosen = id;
        owner->close();
      });
      button->setDefaultAction(action);
      button->setAutoRaise(true);
      column->addWidget(button);
      ++items_in_column;
      shown.emplace_back(action);
    }
    for (int k = 0; k < columns->count(); ++k)
      if (QLayout* l = columns->itemAt(k)->layout()) static_cast<QVBoxLayout*>(l)->addStretch(1);
    panel_action->setDefaultWidget(panel);
    menu.addAction(panel_action);
    g_qt->popup = &menu;
    g_qt->popup_entries = shown;
    menu.exec(QPoint(screen_x, screen_y));
    g_qt->popup = nullptr;
    g_qt->popup_entries.clear();
    return after_modal(chosen);
  }
  int print_image(const Surface& image, const SurfaceRect& rect, const PrintRequest& request) override {
    return print_qt_image(image, rect, request);
  }
  bool modal_dialog_open() override {
    return QApplication::activeModalWidget() != nullptr || !g_qt->popup.isNull() || qt_modal_dialog_depth() > 0 ||
           g_qt->file_dialogs_open > 0;
  }
};

// Child windows as tool windows of the main window.
class QtChildWindows final : public UiChildWindows {
 public:
  int create_child_window(int handle, const ChildWindowDescription& description) override {
    // Only a window on the screen owns child windows (not one closed before).
    if (g_qt->window.isNull() || g_qt->closed) return 0;
    g_qt->child_windows[handle] = new ChildWidget(handle, description, g_qt->window);
    return 1;
  }
  void show_child_window(int handle, int show) override {
    if (ChildWidget* w = child_widget(handle)) w->setVisible(show != 0);
  }
  void move_child_window(int handle, int32_t x, int32_t y) override {
    if (ChildWidget* w = child_widget(handle)) w->move(x, y);
  }
  void set_child_window_title(int handle, const std::string& title) override {
    if (ChildWidget* w = child_widget(handle)) w->setWindowTitle(QString::fromStdString(title));
  }
  void set_child_window_button_text(int handle, int id, const std::string& text) override {
    if (ChildWidget* w = child_widget(handle)) w->set_button_text(id, text);
  }
  void flush_child_window(int handle, const Surface&, const SurfaceRect& rect) override {
    ChildWidget* w = child_widget(handle);
    if (w == nullptr) return;
    w->repaint(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  }
  void destroy_child_window(int handle) override {
    auto it = g_qt->child_windows.find(handle);
    if (it == g_qt->child_windows.end()) return;
    delete it->second.data();
    g_qt->child_windows.erase(it);
  }
};

// The desktop's opener, programs spawned, the clipboard and the X server's windows.
class QtDesktop final : public UiDesktop {
 public:
  int open_with_desktop(const std::string& path_or_address) override {
    return open_with_desktop_handler(path_or_address) == kShellStarted ? 1 : 0;
  }
  int start_program(const std::vector<std::string>& argv, const std::string& folder, int* pid_out) override {
    return spawn_program(argv, folder, pid_out) == kShellStarted ? 1 : 0;
  }
  int copy_image(const Surface& image, const SurfaceRect& rect) override { return copy_qt_image(image, rect); }
  std::vector<UiOtherWindow> other_top_level_windows() override { return qt_other_windows(); }
};

// The six services of the Qt backend and the record that installs them.
struct QtServices {
  QtMessageQueue queue;
  QtMainWindowService window;
  QtText text;
  QtDialogs dialogs;
  QtChildWindows child_windows;
  QtDesktop desktop;
  UiBackend backend{queue, window, text, dialogs, child_windows, desktop};
};

}  // namespace

bool qt_display_available() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && value[0] != '\0') return true;
  }
  return false;
}

int start_qt_ui(int& argc, char** argv) {
  if (g_qt != nullptr) return 1;
  if (!qt_display_available()) return 0;
  g_qt = new QtUi;
  g_qt->app = std::make_unique<QApplication>(argc, argv);
  // Qt took the user's locale; numbers are ours to read and write.
  std::setlocale(LC_NUMERIC, "C");
  g_qt->clock_origin_ms = coarse_clock_ms();
  g_pump = new Pump;
  g_filter = new InputFilter;
  g_qt->app->installEventFilter(g_filter);
  g_qt->services = std::make_unique<QtServices>();
  set_ui_backend(&g_qt->services->backend);
  return 1;
}

UiBackend* qt_ui_backend() { return g_qt != nullptr ? &g_qt->services->backend : nullptr; }

void stop_qt_ui() {
  if (g_qt == nullptr) return;
  // Modeless dialogs stand over the window and go with it.
  close_all_modeless_dialogs();
  destroy_all_child_windows();
  set_ui_backend(nullptr);
  if (!g_qt->window.isNull()) {
    g_qt->stopping = true;
    g_qt->window->close();
    delete g_qt->window.data();
  }
  g_qt->view = nullptr;
  g_qt->timers.clear();
  g_qt->cursors.clear();
  g_qt->app->removeEventFilter(g_filter);
  delete g_filter;
  g_filter = nullptr;
  delete g_pump;
  g_pump = nullptr;
  g_qt->services.reset();
  forget_qt_text_font();
  g_qt->app.reset();
  delete g_qt;
  g_qt = nullptr;
}

namespace {

// The program's icon, drawn here: a shaded block with a milled pocket and
// an end mill above it.
QIcon make_program_icon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QPolygon top({QPoint(3, 18), QPoint(16, 11), QPoint(29, 18), QPoint(16, 25)});
  const QPolygon left({QPoint(3, 18), QPoint(16, 25), QPoint(16, 31), QPoint(3, 24)});
  const QPolygon right({QPoint(16, 25), QPoint(29, 18), QPoint(29, 24), QPoint(16, 31)});
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(128, 128, 255));
  p.drawPolygon(top);
  p.setBrush(QColor(51, 51, 102));
  p.drawPolygon(left);
  p.setBrush(QColor(80, 80, 160));
  p.drawPolygon(right);
  p.setBrush(QColor(60, 60, 60));
  p.drawEllipse(QPoint(16, 18), 4, 2);
  p.setBrush(QColor(200, 200, 200));
  p.drawRect(14, 1, 4, 16);
  return QIcon(pixmap);
}

}  // namespace

int create_qt_main_window(const QtWindowPlacement& placement, const QtWindowHooks& hooks) {
  if (g_qt == nullptr || qt_main_window_exists()) return 0;
  // A window closed before is dropped with its view.
  if (!g_qt->window.isNull()) delete g_qt->window.data();
  g_qt->view = nullptr;
  auto* window = new MainWindow(hooks);
  // Files dropped on the window become kWmDropFiles messages.
  window->setAcceptDrops(true);
  g_qt->window = window;
  g_qt->closed = false;
  window->setWindowIcon(make_program_icon());
  g_qt->view = new ViewWidget(window);
  window->setCentralWidget(g_qt->view);
  // A cursor chosen before the window existed shows from the start.
  g_qt->view->setCursor(cursor_of(g_qt->cursor));
  if (!g_qt->menu.popups.empty()) g_qt->services->window.show_menu_bar(g_qt->menu);
  install_shortcuts();
  if (placement.use_placement) {
    window->move(placement.x, placement.y);
    window->resize(placement.width, placement.height);
  } else {
    window->resize(1024, 720);
  }
  if (placement.minimised)
    window->showMinimized();
  else if (placement.maximised)
    window->showMaximized();
  else
    window->show();
  return 1;
}

int qt_main_window_exists() { return g_qt != nullptr && !g_qt->window.isNull() && !g_qt->closed ? 1 : 0; }

Surface* qt_window_surface() {
  if (g_qt == nullptr || g_qt->view == nullptr) return nullptr;
  return &g_qt->image;
}

void flush_qt_window(const SurfaceRect& rect) {
  if (g_qt == nullptr || g_qt->view == nullptr || rect_empty(rect)) return;
  g_qt->view->repaint(QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top));
}

SurfaceRect qt_primary_screen_area() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return SurfaceRect{0, 0, 1024, 768};
  const QRect r = screen->availableGeometry();
  return SurfaceRect{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

int qt_screen_count() { return static_cast<int>(QGuiApplication::screens().size()); }

int qt_rect_on_some_screen(const SurfaceRect& rect) {
  const QRect r(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  for (QScreen* screen : QGuiApplication::screens())
    if (screen->geometry().intersects(r)) return 1;
  return 0;
}

int run_qt_message_loop() {
  if (g_qt == nullptr) return 0;
  while (qt_main_window_exists()) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    dispatch_posted();
  }
  return 0;
}

void process_qt_events(int64_t ms) {
  if (g_qt == nullptr) return;
  QElapsedTimer t;
  t.start();
  do {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    dispatch_posted();
  } while (t.elapsed() < ms);
}

QMainWindow* qt_main_window_widget() {
  if (g_qt == nullptr || g_qt->window.isNull()) return nullptr;
  return g_qt->window.data();
}

QWidget* qt_view_widget() { return g_qt != nullptr ? g_qt->view : nullptr; }

QAction* qt_menu_bar_action(int id) {
  if (g_qt == nullptr) return nullptr;
  auto it = g_qt->actions.find(id);
  return it == g_qt->actions.end() ? nullptr : it->second;
}

QMenu* qt_shown_popup_menu() {
  if (g_qt == nullptr || g_qt->popup.isNull()) return nullptr;
  return g_qt->popup.data();
}

std::vector<QAction*> qt_shown_popup_entries() {
  std::vector<QAction*> entries;
  if (qt_shown_popup_menu() == nullptr) return entries;
  for (const QPointer<QAction>& a : g_qt->popup_entries)
    if (!a.isNull()) entries.push_back(a.data());
  return entries;
}

void set_qt_file_chooser_shown_hook(std::function<void(QFileDialog* dialog)> hook) {
  g_file_chooser_hook = std::move(hook);
}
void set_qt_color_chooser_shown_hook(std::function<void(QColorDialog* dialog)> hook) {
  g_color_chooser_hook = std::move(hook);
}
