#pragma once

#include "resources/dialogtemplates.h"

#include <QList>

class CDialogUnits;
class QWidget;

// Makes the controls of a template as children of `dialog`, in tab order, each at its
// template place converted with `units`, and returns them in template order. Every
// control carries its ID (DlgCtrlId). A label whose text marks a mnemonic moves the focus
// to the next control that is not a label. Labels, check boxes and radio buttons whose
// text is wider than their template box are widened into free room (FitControlToText).
QList<QWidget*> BuildDialogControls(QWidget* dialog, const CDlgTemplate& dlgTemplate, const CDialogUnits& units);

// The control ID a template gave a widget; IDC_STATIC when it has none.
int DlgCtrlId(const QWidget* control);

// The width a label, check box or radio button needs to show its whole text; 0 for
// other controls, whose text is not fitted.
int TextWidthNeeded(const QWidget* control);

// Widens a label, check box or radio button that cannot show its whole text: to the
// right, or to the left for right-aligned text, up to the nearest control beside it or
// the edge of the parent. Its height and its other edge stay.
void FitControlToText(QWidget* control);
