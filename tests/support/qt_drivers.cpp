// The window tests' drivers (see qt_drivers.h): Qt events made as the
// user's devices make them and sent to the backend's widgets, which
// platform/qt/ui_qt_widgets.h hands out. Key codes are mapped to Qt keys
// here on their own, not with the backend's table, so that a wrong entry
// there shows as a key that does nothing.
#include "support/qt_drivers.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QAbstractButton>
#include <QPushButton>
#include <QElapsedTimer>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QPointer>
#include <QShortcut>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>
#include <QWidget>
#include <QWindow>
#include <QDialog>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QFontMetrics>
#include <cstdlib>
#include <QLineEdit>
#include <QScrollBar>
#include <QTabBar>

#include "platform/qt/ui_qt_widgets.h"

// Qt's own entry for input from the window system, as its test library
// declares it.
Q_GUI_EXPORT void qt_handleKeyEvent(QWindow* w, QEvent::Type t, int k, Qt::KeyboardModifiers mods,
                                    const QString& text = QString(), bool autorep = false, ushort count = 1);

namespace {

// The modifiers sent down and not yet up.
Qt::KeyboardModifiers g_held_modifiers;

// Codes other than Ctrl, Shift and Alt leave m at NoModifier, which is 0, so setting or clearing
// it changes nothing and the callers need not sort out modifiers first.
void note_modifier(int code, bool down) {
  Qt::KeyboardModifier m = Qt::NoModifier;
  if (code == kKeyControl) m = Qt::ControlModifier;
  if (code == kKeyShift) m = Qt::ShiftModifier;
  if (code == kKeyAlt) m = Qt::AltModifier;
  g_held_modifiers.setFlag(m, down);
}

// The keypad keys share their Qt key with the main block, so this test is what lets the senders
// add KeypadModifier and keep the two apart.
bool keypad_code(int code) {
  return (code >= kKeyNumpad0 && code <= kKeyNumpad0 + 9) || code == kKeyNumpadAdd || code == kKeyNumpadSubtract;
}

// The Qt key a key code stands for; 0 for none.
int qt_key_of(int code) {
  // The ranges come before the switch and map by offset: 'C' is 'A' + 2 and so gives Qt::Key_A +
  // 2, which is Qt::Key_C. Only capital letters are key codes here.
  if (code >= 'A' && code <= 'Z') return Qt::Key_A + (code - 'A');
  if (code >= '0' && code <= '9') return Qt::Key_0 + (code - '0');
  // Twelve function keys, so the last code taken is kKeyF1 + 11, which gives Qt::Key_F12.
  if (code >= kKeyF1 && code < kKeyF1 + 12) return Qt::Key_F1 + (code - kKeyF1);
  // Gives the same Qt key as the digit row; the difference travels in the modifiers, see
  // keypad_code.
  if (code >= kKeyNumpad0 && code <= kKeyNumpad0 + 9) return Qt::Key_0 + (code - kKeyNumpad0);
  switch (code) {
    case kKeyNumpadAdd: return Qt::Key_Plus;
    case kKeyNumpadSubtract: return Qt::Key_Minus;
    case kKeyPlus: return Qt::Key_Plus;
    case kKeyMinus: return Qt::Key_Minus;
    case kKeyAt: return Qt::Key_At;
    case kKeyBackspace: return Qt::Key_Backspace;
    case kKeyTab: return Qt::Key_Tab;
    case kKeyReturn: return Qt::Key_Return;
    case kKeyShift: return Qt::Key_Shift;
    case kKeyControl: return Qt::Key_Control;
    case kKeyAlt: return Qt::Key_Alt;
    case kKeyPause: return Qt::Key_Pause;
    case kKeyEscape: return Qt::Key_Escape;
    case kKeySpace: return Qt::Key_Space;
    case kKeyPageUp: return Qt::Key_PageUp;
    case kKeyPageDown: return Qt::Key_PageDown;
    case kKeyEnd: return Qt::Key_End;
    case kKeyHome: return Qt::Key_Home;
    case kKeyLeft: return Qt::Key_Left;
    case kKeyUp: return Qt::Key_Up;
    case kKeyRight: return Qt::Key_Right;
    case kKeyDown: return Qt::Key_Down;
    case kKeyInsert: return Qt::Key_Insert;
    case kKeyDelete: return Qt::Key_Delete;
    default: return 0;
  }
}

// The main window's own Qt window, which input reaches first; nullptr
// without one.
QWindow* main_qt_window() {
  // windowHandle() is itself null until Qt has made the native window, so callers must expect
  // nullptr even when the main window widget exists.
  QMainWindow* window = qt_main_window_widget();
  return window != nullptr ? window->windowHandle() : nullptr;
}

// A QImage copied into a surface, its alpha dropped; 1.
int surface_from_qimage(const QImage& image, Surface& out) {
  // One known 32-bit format for whatever comes in; the mask below then clears the top byte, so
  // opaque red 0xFFFF0000 is stored as 0xFF0000.
  const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
  // The surface must have its size before the loop, which writes row by row at y * width + x.
  resize_surface(out, rgb.width(), rgb.height(), 0);
  for (int y = 0; y < rgb.height(); ++y)
    for (int x = 0; x < rgb.width(); ++x)
      out.pixels[static_cast<std::size_t>(y * rgb.width() + x)] = rgb.pixel(x, y) & 0xFFFFFFu;
  return 1;
}

// The popup's item of command `id`, nullptr when it has none.
QAction* popup_item(int id) {
  // Separators are skipped because an entry without data reads as 0 and would otherwise match id
  // 0. With a repeated id the first entry wins.
  for (QAction* a : qt_shown_popup_entries())
    if (!a->isSeparator() && a->data().toInt() == id) return a;
  return nullptr;
}

// Calls the observer once each time the backend's popup is shown: the show
// comes before the popup's own loop, so the call waits for that loop.
class PopupWatch : public QObject {
 public:
  QtPopupObserver observer = nullptr;
  // Installed on the application, so it sees the events of every object and must pick out the
  // popup itself. It returns false on each path, so no event is held back from its receiver.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != qt_shown_popup_menu() || watched == nullptr) return false;
    // A Hide arms the watch again, so a later Show of a popup gets its own call; until then
    // further Show events are ignored.
    if (event->type() == QEvent::Hide) shown_ = false;
    if (event->type() != QEvent::Show || shown_ || observer == nullptr) return false;
    shown_ = true;
    // A zero timer fires only when an event loop runs again, which is the popup's own loop. The
    // menu is the timer's context object, so the call is dropped if the menu is destroyed first.
    QTimer::singleShot(0, static_cast<QMenu*>(watched), [this] {
      if (observer != nullptr) observer();
    });
    return false;
  }

 private:
  bool shown_ = false;  // the popup on screen has had its call
};
// Exists only while an observer is set; set_qt_popup_observer makes and deletes it.
PopupWatch* g_popup_watch = nullptr;

// Answers the message boxes as they show: one answer each, sent to the
// box's window as the user's keyboard or mouse sends it; a box still open
// after the patience is closed by force.
class BoxAnswerer : public QObject {
 public:
  int how = kQtBoxIgnore;
  int patience_ms = 3000;
  void (*seen)() = nullptr;
  // One entry per box in the order seen, title and text parted by a newline; it is filled before
  // the answer is sent, so a box that ignores its answer is listed too.
  std::vector<std::string> answered;
  int forced = 0;
  // Looks for boxes by polling every 10 ms. A modal box runs its own event loop inside the code
  // that opened it, and the timer still fires there, so the box can be answered while its opener
  // waits. A second start reuses the timer.
  void start() {
    if (timer_ == nullptr) {
      timer_ = new QTimer(this);
      QObject::connect(timer_, &QTimer::timeout, this, [this] { look(); });
    }
    timer_->start(10);
  }
  void stop() {
    if (timer_ != nullptr) timer_->stop();
  }

 private:
  void look() {
    QMessageBox* box = nullptr;
    // With several boxes visible the last one in Qt's list is taken.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* b = qobject_cast<QMessageBox*>(w); b != nullptr && b->isVisible()) box = b;
    // Without a native window there is nothing to send input to; the next tick looks again.
    if (box == nullptr || box->windowHandle() == nullptr) return;
    // A box is answered once, when it is first seen; later ticks on the same box only measure its
    // patience. current_ is a QPointer and turns null when the box is deleted, so a new box at the
    // same address still counts as new.
    if (box != current_) {
      // Noted before the answer is sent: should the answer start another event loop, a tick in
      // there finds this box already dealt with and does not answer it again.
      current_ = box;
      answered.push_back(box->windowTitle().toStdString() + "\n" + box->text().toStdString());
      since_.start();
      if (seen != nullptr) seen();
      answer(*box);
      return;
    }
    // Reached only for a box that is still open after its answer. With the default of 3000 ms,
    // ticks up to 2999 ms return here and the first one from 3000 ms on closes the box.
    if (since_.elapsed() < patience_ms) return;
    ++forced;
    // Forgotten, so that the same box object is taken as a new one if it is shown again.
    current_ = nullptr;
    // Closes the box without any input event, which is what works when the box takes none.
    box->done(QMessageBox::Ok);
  }
  void answer(QMessageBox& box) {
    QWindow* window = box.windowHandle();
    // The keys go to the window and not to a button, so Qt itself has to route them to the widget
    // that handles Return.
    if (how == kQtBoxByReturn) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r");
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, "\r");
      QCoreApplication::sendEvent(window, &press);
      QCoreApplication::sendEvent(window, &release);
      return;
    }
    QAbstractButton* button = box.defaultButton();
    // A box without a default button is answered with its first button; one without any button
    // gets no click and is left to the patience.
    if (button == nullptr && !box.buttons().isEmpty()) button = box.buttons().front();
    if (button == nullptr) return;
    // The event goes to the box's window, so the point must be in the box's coordinates. A button
    // 80 by 24 placed at (100, 60) has its own centre at (39, 11), which gives (139, 71).
    const QPoint local = button->mapTo(&box, button->rect().center());
    const QPointF global = box.mapToGlobal(QPointF(local));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(local), global, Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    // The buttons argument is the state after the event: left held after the press, none held
    // after the release.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(local), global, Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(window, &press);
    QCoreApplication::sendEvent(window, &release);
  }
  QTimer* timer_ = nullptr;
  QPointer<QMessageBox> current_;
  QElapsedTimer since_;
};
// Made on first use and kept after answering stops, so that the answered and forced boxes can
// still be read.
BoxAnswerer* g_box_answerer = nullptr;

}  // namespace

std::string qt_window_title() {
  QMainWindow* window = qt_main_window_widget();
  return window != nullptr ? window->windowTitle().toStdString() : std::string();
}

UiMenu qt_shown_menu_bar() {
  UiMenu shown;
  QMainWindow* window = qt_main_window_widget();
  if (window == nullptr) return shown;
  // menuBar() makes an empty bar when the window has none, so the loop needs no null check. Only
  // the top level is read; the items inside are reached by id through qt_menu_item_state.
  for (QAction* top : window->menuBar()->actions()) {
    UiMenuEntry popup;
    popup.kind = kMenuPopup;
    popup.text = top->text().toStdString();
    popup.enabled = top->isEnabled() ? 1 : 0;
    shown.popups.push_back(popup);
  }
  return shown;
}

int trigger_qt_menu_item(int id) {
  QAction* action = qt_menu_bar_action(id);
  // trigger() does nothing on a disabled action; the check is here so that the caller learns of it
  // by the 0.
  if (action == nullptr || !action->isEnabled()) return 0;
  action->trigger();
  return 1;
}

int qt_menu_item_state(int id, int& enabled, int& checked) {
  QAction* action = qt_menu_bar_action(id);
  // `enabled` and `checked` keep the caller's values in this case, so look at the result before
  // reading them.
  if (action == nullptr) return -1;
  enabled = action->isEnabled() ? 1 : 0;
  checked = action->isCheckable() && action->isChecked() ? 1 : 0;
  return 1;
}

void send_qt_key(int key, bool down) {
  QWindow* target = main_qt_window();
  if (target == nullptr) return;
  // Buttons share the key code space but become mouse events at the fixed point (10, 10), without
  // modifiers. They return before note_modifier and so leave the held modifiers alone.
  if (key == kKeyLeftButton || key == kKeyRightButton || key == kKeyMiddleButton) {
    const Qt::MouseButton b = key == kKeyLeftButton ? Qt::LeftButton
                              : key == kKeyRightButton ? Qt::RightButton
                                                       : Qt::MiddleButton;
    QMouseEvent e(down ? QEvent::MouseButtonPress : QEvent::MouseButtonRelease, QPointF(10, 10), QPointF(10, 10),
                  b, down ? b : Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &e);
    return;
  }
  // Noted before the event is built: the press of Ctrl already carries ControlModifier and its
  // release no longer does. A modifier sent down must be sent up again, or it stays on all later
  // keys.
  note_modifier(key, down);
  // A code that qt_key_of does not know still goes out, as key 0. Numpad 5 with Ctrl held goes out
  // as Key_5 with ControlModifier and KeypadModifier.
  QKeyEvent e(down ? QEvent::KeyPress : QEvent::KeyRelease, qt_key_of(key),
              g_held_modifiers | (keypad_code(key) ? Qt::KeypadModifier : Qt::NoModifier));
  QCoreApplication::sendEvent(target, &e);
}

void send_qt_system_key(int key, bool down) {
  QWindow* target = main_qt_window();
  if (target == nullptr) return;
  // The held modifiers are shared with send_qt_key, so a Ctrl sent down through either shows on
  // the keys of both. Button codes are not handled here and would go out as key 0.
  note_modifier(key, down);
  qt_handleKeyEvent(target, down ? QEvent::KeyPress : QEvent::KeyRelease, qt_key_of(key),
                    g_held_modifiers | (keypad_code(key) ? Qt::KeypadModifier : Qt::NoModifier));
}

void send_qt_mouse_move(int32_t x, int32_t y, bool shift) {
  QWidget* view = qt_view_widget();
  QWindow* target = main_qt_window();
  if (view == nullptr || target == nullptr) return;
  // The event goes to the window, whose origin is not the view's, so the point passes through
  // screen coordinates. With the view 30 pixels below the window's top, view pixel (5, 5) becomes
  // window point (5, 35).
  const QPointF global = view->mapToGlobal(QPointF(x, y));
  const QPointF local = target->mapFromGlobal(global);
  QMouseEvent e(QEvent::MouseMove, local, global, Qt::NoButton, Qt::NoButton,
                shift ? Qt::ShiftModifier : Qt::NoModifier);
  QCoreApplication::sendEvent(target, &e);
}

void send_qt_wheel(int32_t x, int32_t y, int delta, int horizontal) {
  QWidget* view = qt_view_widget();
  QWindow* target = main_qt_window();
  if (view == nullptr || target == nullptr) return;
  const QPointF global = view->mapToGlobal(QPointF(x, y));
  const QPointF local = target->mapFromGlobal(global);
  // The turn is given as angle delta only, sideways in x and upright in y: one notch is (0, 120).
  // The pixel delta stays empty, as with a plain notched wheel.
  QWheelEvent e(local, global, QPoint(), QPoint(horizontal, delta), Qt::NoButton, Qt::ControlModifier,
                Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(target, &e);
}

void send_qt_focus_out() {
  QWidget* view = qt_view_widget();
  if (view == nullptr) return;
  // Sent straight to the view: its handler runs, while Qt's own record of the focus widget stays
  // as it was.
  QFocusEvent e(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
  QCoreApplication::sendEvent(view, &e);
}

void send_qt_drop(const std::vector<std::string>& paths) {
  QMainWindow* window = qt_main_window_widget();
  if (window == nullptr) return;
  // The events only point to this data. sendEvent returns after the handlers have run, so a local
  // object lives long enough for both; a posted event would outlive it.
  QMimeData data;
  QList<QUrl> urls;
  for (const std::string& p : paths) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(p)));
  data.setUrls(urls);
  const QPointF at(window->width() / 2.0, window->height() / 2.0);
  // The enter comes first, as in a real drag, so that the window can look at the data before the
  // drop reaches it.
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &enter);
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(window, &drop);
}

int trigger_qt_shortcut(const std::string& keys) {
  QMainWindow* window = qt_main_window_widget();
  if (window == nullptr) return 0;
  // Both sides are compared as key sequences, not as text, so the spelling of `keys` only has to
  // parse to the same keys.
  const QKeySequence wanted(QString::fromStdString(keys));
  for (QShortcut* s : window->findChildren<QShortcut*>()) {
    if (s->key() != wanted) continue;
    // The signal is emitted directly, so no key event is made and the window needs no focus. The
    // first shortcut that matches is the only one fired.
    emit s->activated();
    return 1;
  }
  return 0;
}

void place_qt_main_window(int32_t x, int32_t y, int32_t width, int32_t height) {
  QMainWindow* window = qt_main_window_widget();
  if (window == nullptr) return;
  window->move(x, y);
  window->resize(width, height);
}

void show_qt_window_minimised(int minimised) {
  QMainWindow* window = qt_main_window_widget();
  if (window == nullptr) return;
  if (minimised) window->showMinimized();
  else window->showNormal();
}

void request_qt_window_close() {
  if (QMainWindow* window = qt_main_window_widget()) window->close();
}

int qt_window_icon_image(Surface& out) {
  QMainWindow* window = qt_main_window_widget();
  if (window == nullptr || window->windowIcon().isNull()) return 0;
  // 32 by 32 is what is asked for; an icon with only smaller images gives a smaller surface, so
  // read the size from `out`.
  return surface_from_qimage(window->windowIcon().pixmap(32, 32).toImage(), out);
}

int qt_clipboard_image(Surface& out) {
  const QImage image = QGuiApplication::clipboard()->image();
  if (image.isNull()) return 0;
  return surface_from_qimage(image, out);
}

void set_qt_popup_observer(QtPopupObserver observer) {
  // The filter is made with the first observer. Setting another one later only swaps the pointer,
  // and clearing when none is set returns here.
  if (g_popup_watch == nullptr) {
    if (observer == nullptr || qApp == nullptr) return;
    g_popup_watch = new PopupWatch;
    qApp->installEventFilter(g_popup_watch);
  }
  g_popup_watch->observer = observer;
  if (observer != nullptr) return;
  // Without an observer the filter goes away, so other tests do not pay for a look at every event.
  // The next observer starts with a fresh watch.
  qApp->removeEventFilter(g_popup_watch);
  delete g_popup_watch;
  g_popup_watch = nullptr;
}

std::vector<UiMenuEntry> qt_shown_popup() {
  std::vector<UiMenuEntry> shown;
  for (QAction* a : qt_shown_popup_entries()) {
    UiMenuEntry e;
    if (a->isSeparator()) {
      e.kind = kMenuSeparator;
    } else {
      e.id = a->data().toInt();
      e.text = a->text().toStdString();
      // The backend's entries carry these as dynamic properties; one that was never set reads as
      // 0. The names must match those the backend writes.
      e.bitmap = a->property("korvan_bitmap").toInt();
      e.column_break = a->property("korvan_column_break").toInt();
      e.enabled = a->isEnabled() ? 1 : 0;
    }
    shown.push_back(e);
  }
  return shown;
}

int qt_popup_icon_image(int id, Surface& out) {
  QAction* a = popup_item(id);
  if (a == nullptr || a->icon().isNull()) return 0;
  return surface_from_qimage(a->icon().pixmap(32, 32).toImage(), out);
}

int qt_popup_image(Surface& out) {
  QMenu* popup = qt_shown_popup_menu();
  if (popup == nullptr) return 0;
  // grab() has the widget paint itself into a pixmap, so windows lying over the popup do not show
  // in the image.
  return surface_from_qimage(popup->grab().toImage(), out);
}

int trigger_qt_popup_item(int id) {
  QAction* a = popup_item(id);
  if (a == nullptr || !a->isEnabled()) return 0;
  // As a click on its button does: the item is chosen, the popup closes.
  a->trigger();
  return 1;
}

void close_qt_popup() {
  if (QMenu* popup = qt_shown_popup_menu()) popup->close();
}

int qt_view_cursor(Surface& image, int& hot_x, int& hot_y) {
  QWidget* view = qt_view_widget();
  if (view == nullptr) return -1;
  const QCursor cursor = view->cursor();
  // For other shapes `image` and the hot spot are left untouched, so check the returned shape
  // first.
  if (cursor.shape() == Qt::BitmapCursor) {
    // surface_from_qimage would drop the alpha, which is needed here to tell the transparent
    // pixels.
    const QImage qimage = cursor.pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
    resize_surface(image, qimage.width(), qimage.height(), 0);
    for (int y = 0; y < qimage.height(); ++y)
      for (int x = 0; x < qimage.width(); ++x) {
        const QRgb p = qimage.pixel(x, y);
        // Only alpha 0 counts as transparent: 0x00FFFFFF becomes kUiTransparent, while the half
        // transparent 0x80FF0000 is kept as full 0xFF0000.
        image.pixels[static_cast<std::size_t>(y * qimage.width() + x)] =
            qAlpha(p) == 0 ? kUiTransparent : (p & 0xFFFFFFu);
      }
    hot_x = cursor.hotSpot().x();
    hot_y = cursor.hotSpot().y();
  }
  return static_cast<int>(cursor.shape());
}

void answer_qt_message_boxes(int how, int patience_ms, void (*seen)()) {
  if (qApp == nullptr) return;
  if (g_box_answerer == nullptr) g_box_answerer = new BoxAnswerer;
  BoxAnswerer& a = *g_box_answerer;
  a.how = how;
  a.patience_ms = patience_ms;
  a.seen = seen;
  // Stopping leaves the lists as they are, so a test may stop first and read them afterwards; they
  // are emptied when answering starts.
  if (how == kQtBoxIgnore) {
    a.stop();
    return;
  }
  a.answered.clear();
  a.forced = 0;
  a.start();
}

std::vector<std::string> qt_answered_boxes() {
  return g_box_answerer != nullptr ? g_box_answerer->answered : std::vector<std::string>{};
}

int qt_forced_boxes() { return g_box_answerer != nullptr ? g_box_answerer->forced : 0; }

int do_qt_dialog_action(const std::string& name, const DialogAction& action) {
  QDialog* dialog = qt_shown_dialog(name);
  if (dialog == nullptr) return 0;
  // May be null. The casts below turn null into null, so a missing control and one of the wrong
  // type both end in 0; the actions on the dialog itself do not use it.
  QWidget* w = qt_dialog_control_widget(name, action.id);
  switch (action.kind) {
    case kActionType: {
      auto* edit = qobject_cast<QLineEdit*>(w);
      if (edit == nullptr || !edit->isEnabled() || !edit->isVisible()) return 0;
      edit->setFocus(Qt::MouseFocusReason);
      // Replaces the whole text at once, so what the edit held before is gone and no key events
      // are made.
      edit->setText(QString::fromStdString(action.text));
      return 1;
    }
    case kActionClick: {
      auto* button = qobject_cast<QAbstractButton*>(w);
      if (button == nullptr || !button->isEnabled() || !button->isVisible()) return 0;
      button->setFocus(Qt::MouseFocusReason);  // a press takes the focus
      button->click();
      return 1;
    }
    case kActionSelectPage: {
      auto* tabs = qobject_cast<QTabBar*>(w);
      // Checked here because the tab bar ignores an index out of range: with three tabs 0 to 2 are
      // taken and 3 gives 0.
      if (tabs == nullptr || !tabs->isEnabled() || action.value < 0 || action.value >= tabs->count()) return 0;
      tabs->setCurrentIndex(action.value);
      return 1;
    }
    case kActionLeaveFocus:
      // The focus goes to another window: every edit hears it, the one that
      // had the focus acts on it.
      for (QLineEdit* edit : dialog->findChildren<QLineEdit*>()) {
        QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
        QApplication::sendEvent(edit, &out);
      }
      return 1;
    case kActionTick:
      // Stops at the first tick that finds no timer, for instance when an earlier tick ended it;
      // the ticks before it have then been done. A value of 0 does nothing and gives 1.
      for (int n = 0; n < action.value; ++n)
        if (!tick_qt_dialog_timer(name, action.id)) return 0;
      return 1;
    case kActionScroll: {
      auto* bar = qobject_cast<QScrollBar*>(w);
      if (bar == nullptr || !bar->isEnabled()) return 0;
      // The sign gives the direction and the size the number of steps: -3 is three single steps
      // back. The bar keeps itself within its range, so steps past the end have no effect.
      for (int n = 0; n < std::abs(action.value); ++n)
        bar->triggerAction(action.value > 0 ? QAbstractSlider::SliderSingleStepAdd
                                            : QAbstractSlider::SliderSingleStepSub);
      return 1;
    }
    case kActionMouse: {
      // A left press on the dialog's own surface, at its top left corner.
      const QPointF at(1, 1);
      QMouseEvent press(QEvent::MouseButtonPress, at, dialog->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
      QApplication::sendEvent(dialog, &press);
      return 1;
    }
    default: return 0;
  }
}

void close_qt_dialog(const std::string& name) {
  if (QDialog* dialog = qt_shown_dialog(name)) dialog->close();
}

namespace {

// Finds hidden windows as well, which is why qt_child_window_shown asks for visibility on top. The
// first top-level widget of that name is taken.
QWidget* child_window_widget(const std::string& name) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QString::fromStdString(name)) return w;
  return nullptr;
}

}  // namespace

std::vector<std::string> qt_child_window_buttons(const std::string& name) {
  std::vector<std::string> out;
  QWidget* w = child_window_widget(name);
  if (w == nullptr) return out;
  // Direct children only: buttons inside a nested widget are not listed, nor found by
  // click_qt_child_window_button.
  for (QPushButton* b : w->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) out.push_back(b->text().toStdString());
  return out;
}

int click_qt_child_window_button(const std::string& name, const std::string& text) {
  QWidget* w = child_window_widget(name);
  if (w == nullptr) return 0;
  for (QPushButton* b : w->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
    if (b->text().toStdString() == text) {
      // click() does nothing on a disabled button, so the 1 tells that the button was found.
      b->click();
      return 1;
    }
  return 0;
}

int press_qt_child_window(const std::string& name, int32_t x, int32_t y) {
  QWidget* w = child_window_widget(name);
  if (w == nullptr) return 0;
  const QPointF local(x, y);
  const QPointF global = w->mapToGlobal(local.toPoint());
  QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  // Sent to the window widget itself, so its own mouse handler gets the press even where a child
  // widget lies at that point.
  QCoreApplication::sendEvent(w, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &release);
  return 1;
}

int close_qt_child_window(const std::string& name) {
  QWidget* w = child_window_widget(name);
  if (w == nullptr) return 0;
  // The window's close handler may refuse; ask qt_child_window_shown whether it is gone.
  w->close();
  return 1;
}

int qt_child_window_shown(const std::string& name) {
  QWidget* w = child_window_widget(name);
  return w != nullptr && w->isVisible() ? 1 : 0;
}

std::string qt_child_window_title(const std::string& name) {
  QWidget* w = child_window_widget(name);
  return w != nullptr ? w->windowTitle().toStdString() : std::string();
}

int qt_child_window_image(const std::string& name, Surface& out) {
  QWidget* w = child_window_widget(name);
  if (w == nullptr) return 0;
  return surface_from_qimage(w->grab().toImage(), out);
}

SurfacePoint qt_child_window_size(const std::string& name) {
  QWidget* w = child_window_widget(name);
  return w != nullptr ? SurfacePoint{w->width(), w->height()} : SurfacePoint{0, 0};
}

std::vector<QtButtonBox> qt_child_window_button_boxes(const std::string& name) {
  std::vector<QtButtonBox> out;
  QWidget* w = child_window_widget(name);
  if (w == nullptr) return out;
  for (QPushButton* b : w->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
    const QRect g = b->geometry();
    const QSize hint = b->sizeHint();
    // Right and bottom are exclusive, so they are computed and not taken from QRect, whose right()
    // is one less: left 10 and width 80 give 90, where right() is 89. A button narrower than its
    // size hint can cut its text.
    out.push_back({b->text().toStdString(), SurfaceRect{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()},
                   hint.width(), hint.height()});
  }
  return out;
}

SurfaceRect qt_text_box(const std::string& text, int32_t x, int32_t y, int32_t height) {
  QFont font = QApplication::font();
  // Must be above 0; Qt refuses other pixel sizes and the font would keep its former size.
  font.setPixelSize(height);
  const QFontMetrics m(font);
  const QString s = QString::fromStdString(text);
  // boundingRect() is relative to the baseline, with negative y above it, so the ascent is added
  // to get from the top left to the baseline. With y 20 and ascent 12 the baseline is at 32, and
  // ink starting at -9 begins at 23.
  const QRect ink = m.boundingRect(s).translated(x, y + m.ascent());
  const QRect cell(x, y, m.horizontalAdvance(s), m.height());
  // Ink can reach outside the cell, as with a slanted letter, so both are joined. A text without
  // ink, such as a space, is given by its cell alone.
  const QRect all = ink.isEmpty() ? cell : ink.united(cell);
  return SurfaceRect{all.left(), all.top(), all.left() + all.width(), all.top() + all.height()};
}

std::vector<std::string> qt_dialog_texts(const std::string& name) {
  std::vector<std::string> out;
  QDialog* dialog = qt_shown_dialog(name);
  if (dialog == nullptr) return out;
  out.push_back(dialog->windowTitle().toStdString());
  // findChildren goes through all levels, so texts in nested widgets are included. They come
  // grouped by kind of widget, not in the order of the layout.
  for (QLabel* l : dialog->findChildren<QLabel*>()) out.push_back(l->text().toStdString());
  for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) out.push_back(b->text().toStdString());
  for (QGroupBox* g : dialog->findChildren<QGroupBox*>()) out.push_back(g->title().toStdString());
  for (QTabBar* t : dialog->findChildren<QTabBar*>())
    for (int k = 0; k < t->count(); ++k) out.push_back(t->tabText(k).toStdString());
  return out;
}
