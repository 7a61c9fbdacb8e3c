/*
 * Fills the list from the stored PSNs when its dialog subclasses it, then selects the last PSN
 * used, or the first entry when none is recorded.
 */
#include "PsnComboBox.h"

#include "DialogBuilder.h"
#include "Settings.h"

CPsnComboBox::CPsnComboBox(QWidget* pParent)
    : QComboBox(pParent)
{
}

void CPsnComboBox::PreSubclassWindow()
{
    QString strPsn;
    for (BOOL bFound = GetFirstPsn(strPsn); bFound; bFound = GetNextPsn(strPsn))
        ComboAddString(this, strPsn);

    QString strLast;
    if (GetLastPsn(strLast) && !strLast.isEmpty())
        ComboSelectString(this, strLast);
    else if (count() > 0)
        setCurrentIndex(0);
}
