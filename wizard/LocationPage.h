#pragma once
// The wizard's page of geographical data: city, state, postal code,
// country, and latitude and longitude in degrees and minutes with their
// hemispheres. A link opens a gazetteer where the coordinates can be looked
// up. Nothing is checked: Next always moves on.
#include "PropertyPage.h"

#include <QFont>
#include <QString>

class CCoordinateEdit;
class CLinkCtrl;

class CLocationPage : public CPropertyPage {
public:
    CLocationPage();

    BOOL OnSetActive() override;

    // Signed decimal degrees with three decimals, south and west negative
    // ("55.750", "-37.500"); the untouched mask's "0.000" before the page was shown.
    QString GetLatitude() const;
    QString GetLongitude() const;
    // The key of the selected country ("GB"); "00", the prompt's key, when
    // nothing is selected or the list is empty.
    QString GetCountryKey() const;

    QString m_strCity;
    QString m_strState;
    QString m_strZip;
    // Where the country list is loaded from.
    QString m_strResourceModule;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* pDX) override;
    QWidget* CreateControl(const SDlgItemTemplate& item, QWidget* pParent) override;

private:
    void FillCountries();
    // Position 0 of hemisphere list nId is selected ("N" or "E").
    bool IsFirstHemisphere(int nId) const;

    CLinkCtrl* m_pLink = nullptr;
    CCoordinateEdit* m_pLongitude = nullptr;
    CCoordinateEdit* m_pLatitude = nullptr;
    QFont m_fontHeader;
};
