// The Qt renderer of the dialog model: one generic QDialog whose widgets
// are made from the controls in their order (rows, group boxes around
// their members, one tab bar over rows shared by every page), whose
// signals go through the model's delivery functions, and which sets every
// widget again from the model after each event.
#include "platform/qt/dialog_qt.h"

#include <QCheckBox>
#include <QDialog>
#include <QEvent>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <map>
#include <vector>

#include "platform/qt/ui_qt_widgets.h"

namespace {

std::function<void(const std::string&)> g_shown_hook;
int g_modal_depth = 0;

QImage image_of(const Surface& s) {
  QImage image(s.width, s.height, QImage::Format_ARGB32);
  for (int32_t y = 0; y < s.height; ++y)
    for (int32_t x = 0; x < s.width; ++x) {
      const uint32_t p = s.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(s.width) +
                                  static_cast<std::size_t>(x)];
      image.setPixel(x, y, p == kUiTransparent ? 0u : (0xFF000000u | p));
    }
  return image;
}

QString swatch_style(uint32_t color) {
  return QString("QPushButton { background-color: #%1; border: 1px solid #404040; }")
      .arg(color & 0xFFFFFFu, 6, 16, QChar('0'));
}

class ModelDialog;
std::vector<ModelDialog*> g_shown;  // every dialog of the model being shown

class ModelDialog final : public QDialog {
 public:
  ModelDialog(Dialog& dialog, QWidget* parent) : QDialog(parent), dialog_(dialog) {
    setObjectName(QString::fromStdString(dialog.name));
    Qt::WindowFlags flags = windowFlags();
    const bool popup = dialog.caption.empty() && !dialog.modal;
    if (popup) flags |= Qt::FramelessWindowHint;
    flags &= ~Qt::WindowContextHelpButtonHint;
    setWindowFlags(flags);
    popup_ = popup;
    build();
    if (dialog.placed) move(dialog.x, dialog.y);
    g_shown.push_back(this);
  }
  ~ModelDialog() override { std::erase(g_shown, this); }

  Dialog& dialog() { return dialog_; }
  const std::string& name() const { return name_; }
  QWidget* widget_of(int id) {
    auto it = widgets_.find(id);
    return it == widgets_.end() ? nullptr : it->second;
  }
  int tick(int id) {
    if (gone_ || !dialog_timer_running(dialog_, id)) return 0;
    dialog_timer_ticks(dialog_, id);
    settle();
    return 1;
  }
  // The window went: nothing of the model is touched any more.
  void forget() { gone_ = true; }
  // Its own event ended it: it is still on the stack.
  bool ending_inside() const { return ending_inside_; }

  // Builds the widgets, opens the model and shows it as it stands.
  void open_model() {
    open_dialog_model(dialog_);
    settle();
  }
  // After any event: the model back into the widgets, the timers to the
  // model's, and an ended dialog taken down.
  void settle() {
    if (gone_) return;
    sync_widgets();
    sync_timers();
    if (!dialog_.ended) return;
    gone_ = true;
    for (auto& [id, timer] : timers_) timer->stop();
    if (dialog_.modal) {
      done(dialog_.result);
    } else {
      ending_inside_ = true;
      settle_modeless_dialog(dialog_);  // destroys dialog_
    }
  }

 protected:
  // Escape and the close button: Cancel, through the procedure when the
  // dialog has a Cancel the user could press.
  void reject() override {
    if (gone_) return QDialog::reject();
    if (!dialog_user_clicks(dialog_, kIdCancel)) close_dialog_model(dialog_, kIdCancel);
    settle();
  }
  void accept() override {
    if (gone_) return QDialog::accept();
    dialog_user_clicks(dialog_, kIdOk);
    settle();
  }
  // A popup without a caption still shows its edge.
  void paintEvent(QPaintEvent* event) override {
    QDialog::paintEvent(event);
    if (!popup_) return;
    QPainter painter(this);
    painter.setPen(QColor(0x40, 0x40, 0x40));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
  }
  // A press or release of the left or right button on the dialog itself
  // (its labels and free space, not its buttons and fields, which take
  // their own).
  void mousePressEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) mouse_button();
    event->accept();
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton) mouse_button();
    event->accept();
  }
  void mouse_button() {
    if (gone_) return;
    dialog_user_presses_mouse(dialog_);
    settle();
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!gone_ && event->type() == QEvent::FocusOut) {
      const int id = watched->property("korvan_id").toInt();
      if (dialog_.focus == id) {
        dialog_user_moves_focus_off(dialog_);
        settle();
      }
    }
    return QDialog::eventFilter(watched, event);
  }

 private:
  void build() {
    name_ = dialog_.name;
    setWindowTitle(QString::fromStdString(dialog_.caption));
    auto* top = new QVBoxLayout(this);
    std::map<int, QVBoxLayout*> boxes;
    std::map<QVBoxLayout*, QHBoxLayout*> last_row;
    for (const DialogControl& c : dialog_.controls) {
      QVBoxLayout* column = top;
      if (auto it = boxes.find(c.box); c.box != 0 && it != boxes.end()) column = it->second;
      QHBoxLayout*& row = last_row[column];
      if (row == nullptr || !c.same_row) {
        row = new QHBoxLayout;
        column->addLayout(row);
      }
      QWidget* w = make_widget(c);
      row->addWidget(w);
      if (c.kind == kControlGroupBox) {
        auto* inside = new QVBoxLayout(w);
        boxes[c.id] = inside;
      }
      w->setProperty("korvan_id", c.id);
      widgets_[c.id] = w;
    }
    give_labels_their_fields();
    sync_widgets();
  }

  // A label's "&" marks the key of the field after it, as on the dialogs'
  // own system: the label shows the key underlined, not the "&", and Alt
  // with the key moves to that field.
  void give_labels_their_fields() {
    QLabel* label = nullptr;
    for (const DialogControl& c : dialog_.controls) {
      QWidget* w = widget_of(c.id);
      if (c.kind == kControlLabel) {
        label = static_cast<QLabel*>(w);
      } else if (label != nullptr) {
        if (c.kind != kControlIcon && c.kind != kControlGroupBox) label->setBuddy(w);
        label = nullptr;
      }
    }
  }

  QWidget* make_widget(const DialogControl& c) {
    const int id = c.id;
    switch (c.kind) {
      case kControlEdit: {
        auto* e = new QLineEdit(this);
        connect(e, &QLineEdit::textChanged, this, [this, id](const QString& text) {
          if (gone_ || syncing_) return;
          dialog_user_types(dialog_, id, text.toStdString());
          settle();
        });
        e->installEventFilter(this);
        return e;
      }
      case kControlCheckBox:
        return clickable(new QCheckBox(this), id);
      case kControlRadio: {
        auto* r = new QRadioButton(this);
        r->setAutoExclusive(false);  // the model keeps the group exclusive
        return clickable(r, id);
      }
      case kControlButton: {
        auto* b = new QPushButton(this);
        b->setAutoDefault(false);
        if (id == kIdOk) b->setDefault(true);
        return clickable(b, id);
      }
      case kControlSwatch: {
        auto* b = new QPushButton(this);
        b->setFlat(true);
        b->setAutoDefault(false);
        b->setFixedSize(28, 18);
        return clickable(b, id);
      }
      case kControlGroupBox: return new QGroupBox(this);
      case kControlTabBar: {
        auto* t = new QTabBar(this);
        for (const std::string& page : c.pages) t->addTab(QString::fromStdString(page));
        connect(t, &QTabBar::currentChanged, this, [this, id](int page) {
          if (gone_ || syncing_) return;
          dialog_user_selects_page(dialog_, id, page);
          settle();
        });
        return t;
      }
      case kControlScrollBar: {
        auto* s = new QScrollBar(Qt::Vertical, this);
        s->setRange(-1, 1);
        connect(s, &QScrollBar::actionTriggered, this, [this, id](int action) {
          if (gone_) return;
          int step = 0;
          if (action == QAbstractSlider::SliderSingleStepAdd || action == QAbstractSlider::SliderPageStepAdd) step = 1;
          if (action == QAbstractSlider::SliderSingleStepSub || action == QAbstractSlider::SliderPageStepSub) step = -1;
          if (step == 0) return;
          dialog_user_scrolls(dialog_, id, step);
          settle();
        });
        return s;
      }
      case kControlIcon:
      case kControlLabel:
      default: return new QLabel(this);
    }
  }

  QAbstractButton* clickable(QAbstractButton* b, int id) {
    connect(b, &QAbstractButton::clicked, this, [this, id] {
      if (gone_ || syncing_) return;
      dialog_user_clicks(dialog_, id);
      settle();
    });
    return b;
  }

  void sync_widgets() {
    syncing_ = true;
    setWindowTitle(QString::fromStdString(dialog_.caption));
    for (const DialogControl& c : dialog_.controls) {
      QWidget* w = widget_of(c.id);
      if (w == nullptr) continue;
      const QSignalBlocker block(w);
      const QString text = QString::fromStdString(c.text);
      switch (c.kind) {
        case kControlEdit: {
          auto* e = static_cast<QLineEdit*>(w);
          if (e->text() != text) e->setText(text);
          break;
        }
        case kControlCheckBox:
        case kControlRadio:
          static_cast<QAbstractButton*>(w)->setText(text);
          static_cast<QAbstractButton*>(w)->setChecked(c.checked != 0);
          break;
        case kControlButton: static_cast<QAbstractButton*>(w)->setText(text); break;
        case kControlSwatch: w->setStyleSheet(swatch_style(c.color)); break;
        case kControlGroupBox: static_cast<QGroupBox*>(w)->setTitle(text); break;
        case kControlTabBar: static_cast<QTabBar*>(w)->setCurrentIndex(c.checked); break;
        case kControlScrollBar: static_cast<QScrollBar*>(w)->setValue(0); break;
        case kControlIcon: {
          const UiImage* image = find_ui_bitmap(c.image);
          if (image != nullptr) {
            static_cast<QLabel*>(w)->setPixmap(QPixmap::fromImage(image_of(image->image)));
          } else if (QMainWindow* main = qt_main_window_widget(); main != nullptr && !main->windowIcon().isNull()) {
            // An image the program has not drawn: the program's own icon.
            static_cast<QLabel*>(w)->setPixmap(main->windowIcon().pixmap(32, 32));
          }
          break;
        }
        default: static_cast<QLabel*>(w)->setText(text); break;
      }
      w->setEnabled(c.enabled != 0);
      w->setVisible(c.shown != 0);
    }
    syncing_ = false;
  }

  // QTimers owned by the window: they go with it however it ends.
  void sync_timers() {
    for (auto it = timers_.begin(); it != timers_.end();) {
      if (!dialog_timer_running(dialog_, it->first)) {
        it->second->stop();
        it->second->deleteLater();
        it = timers_.erase(it);
      } else {
        ++it;
      }
    }
    for (const DialogTimer& t : dialog_.timers) {
      QTimer*& timer = timers_[t.id];
      if (timer == nullptr) {
        timer = new QTimer(this);
        const int id = t.id;
        connect(timer, &QTimer::timeout, this, [this, id] { tick(id); });
      }
      if (!timer->isActive() || timer->interval() != t.interval_ms) timer->start(static_cast<int>(t.interval_ms));
    }
  }

  Dialog& dialog_;
  std::string name_;
  std::map<int, QWidget*> widgets_;
  std::map<int, QTimer*> timers_;
  bool syncing_ = false;
  bool popup_ = false;
  bool gone_ = false;
  bool ending_inside_ = false;
};

std::map<const Dialog*, QPointer<ModelDialog>> g_modeless;

void tell_shown(const std::string& name) {
  if (g_shown_hook) g_shown_hook(name);
}

}  // namespace

int show_qt_dialog(Dialog& dialog, QWidget* parent) {
  dialog.modal = 1;
  ModelDialog window(dialog, parent);
  window.setWindowModality(Qt::WindowModal);
  window.open_model();
  if (dialog.ended) {
    close_dialog_model(dialog, dialog.result);
    return dialog.result;
  }
  const std::string name = dialog.name;
  QTimer::singleShot(0, &window, [name] { tell_shown(name); });
  ++g_modal_depth;
  window.exec();
  --g_modal_depth;
  window.forget();
  // However the window went, the model ends with it and its timers stop.
  close_dialog_model(dialog, kIdCancel);
  return dialog.result;
}

int show_qt_modeless_dialog(Dialog& dialog, QWidget* parent) {
  auto* window = new ModelDialog(dialog, parent);
  window->setAttribute(Qt::WA_DeleteOnClose, false);
  g_modeless[&dialog] = window;
  window->show();
  window->open_model();  // may end it at once: then the service takes it down
  if (g_modeless.count(&dialog) != 0) tell_shown(dialog.name);
  return 1;
}

void hide_qt_modeless_dialog(Dialog& dialog) {
  auto it = g_modeless.find(&dialog);
  if (it == g_modeless.end()) return;
  if (ModelDialog* window = it->second.data()) {
    window->forget();
    window->hide();
    if (window->ending_inside()) {
      // Deleted once its event is over; no longer the main window's child,
      // so that a window closed before then does not delete it twice.
      window->setParent(nullptr);
      window->deleteLater();
    } else {
      delete window;
    }
  }
  g_modeless.erase(it);
}

int qt_modal_dialog_depth() { return g_modal_depth; }

void set_qt_dialog_shown_hook(std::function<void(const std::string& name)> hook) { g_shown_hook = std::move(hook); }

QDialog* qt_shown_dialog(const std::string& name) {
  for (auto it = g_shown.rbegin(); it != g_shown.rend(); ++it)
    if ((*it)->name() == name && (*it)->isVisible()) return *it;
  return nullptr;
}

QWidget* qt_dialog_control_widget(const std::string& name, int id) {
  for (auto it = g_shown.rbegin(); it != g_shown.rend(); ++it)
    if ((*it)->name() == name && (*it)->isVisible()) return (*it)->widget_of(id);
  return nullptr;
}

int tick_qt_dialog_timer(const std::string& name, int id) {
  for (auto it = g_shown.rbegin(); it != g_shown.rend(); ++it)
    if ((*it)->name() == name && (*it)->isVisible()) return (*it)->tick(id);
  return 0;
}
