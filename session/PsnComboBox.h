#pragma once
// The list of PSNs this user has logged in with, as a combo box that fills
// itself from the settings when its dialog first exchanges data with it.
#include "Dialog.h"

#include <QComboBox>
#include <QString>

class CPsnComboBox : public QComboBox, public CSubclassHook {
    Q_OBJECT
public:
    explicit CPsnComboBox(QWidget* pParent = nullptr);

    // Fills the list with the known PSNs and selects the last one used (or the first).
    void PreSubclassWindow() override;
    // The current text: the edit field's, or the selected item's.
    QString GetText() const { return currentText(); }
};
