// The Qt renderer of the dialog model, for the Qt backend: any Dialog shown
// as a QDialog built from its controls, each Qt signal delivered as the
// model's event and every widget set again from the model afterwards.
#pragma once

#include "platform/ui.h"

class QWidget;

// Modal: runs until the procedure ends it; returns the result.
int show_qt_dialog(Dialog& dialog, QWidget* parent);
// Modeless: shown without blocking (1), and taken down again.
int show_qt_modeless_dialog(Dialog& dialog, QWidget* parent);
void hide_qt_modeless_dialog(Dialog& dialog);
// Whether a modal dialog of the model is being shown.
int qt_modal_dialog_depth();
