/*
 * Builds the location page. The constructor registers the two coordinate edits as control classes,
 * and CreateControl makes the link control. OnInitDialog fills the country list from a LAYER map,
 * sets both hemisphere lists to their first entry and points the link at the gazetteer address.
 * The getters read the widgets directly, falling back to an untouched mask or the prompt key when
 * a control is missing.
 */
#include "LocationPage.h"

#include "CoordinateEdit.h"
#include "DataExchange.h"
#include "DialogTemplates.h"
#include "LayerMap.h"
#include "LinkCtrl.h"
#include "PageFont.h"
#include "PropertySheet.h"
#include "Resources.h"
#include "ServiceUrls.h"
#include "StringTable.h"

#include <QComboBox>

namespace {
// Section name of the list's prompt entry, also returned as the country key when nothing is
// selected.
const char* const c_szPromptKey = "00";
} // namespace

CLocationPage::CLocationPage() : CPropertyPage(GetDialogTemplate(IDD_LOCATION)), m_strResourceModule(AgentResourceModule())
{
    m_psp.dwFlags &= ~PSP_HASHELP;
    // Registered here, before the template's controls are made, so IDC_LONGITUDE and IDC_LATITUDE
    // are made as coordinate edits.
    UseControlClass<CCoordinateEdit>(IDC_LONGITUDE);
    UseControlClass<CCoordinateEdit>(IDC_LATITUDE);
}

QWidget* CLocationPage::CreateControl(const SDlgItemTemplate& item, QWidget* pParent)
{
    if (item.m_nId != IDC_GEO_LINK)
        return CPropertyPage::CreateControl(item, pParent);
    // The static control it stands for: centred, wrapped text.
    auto* pLink = new CLinkCtrl(pParent);
    pLink->setWordWrap(true);
    pLink->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    pLink->setTextFormat(Qt::PlainText);
    return pLink;
}

void CLocationPage::DoDataExchange(CDataExchange* pDX)
{
    // The getters below test these pointers before using them.
    DDX_Control(pDX, IDC_GEO_LINK, m_pLink);
    DDX_Control(pDX, IDC_LONGITUDE, m_pLongitude);
    DDX_Control(pDX, IDC_LATITUDE, m_pLatitude);
    DDX_Text(pDX, IDC_CITY, m_strCity);
    DDV_MaxChars(pDX, m_strCity, 255);
    DDX_Text(pDX, IDC_ZIP, m_strZip);
    DDV_MaxChars(pDX, m_strZip, 255);
    DDX_Text(pDX, IDC_STATE, m_strState);
    DDV_MaxChars(pDX, m_strState, 255);
}

BOOL CLocationPage::OnInitDialog()
{
    ExecuteDlgInit(this, IDD_LOCATION);
    CPropertyPage::OnInitDialog();
    m_fontHeader = CreatePageFont(this, LoadResString(IDS_DIALOG_FONT), 8);
    SetControlFont(this, IDC_PAGE_HEADER, m_fontHeader);

    FillCountries();
    for (int nId : {IDC_LATITUDE_HEMISPHERE, IDC_LONGITUDE_HEMISPHERE}) {
        if (auto* pCombo = qobject_cast<QComboBox*>(GetDlgItem(nId)))
            pCombo->setCurrentIndex(0);
    }
    if (m_pLink)
        m_pLink->m_strURL = g_strGeoInformationURL;
    return TRUE;
}

void CLocationPage::FillCountries()
{
    auto* pCombo = qobject_cast<QComboBox*>(GetDlgItem(IDC_COUNTRY));
    CLayerMap countries;
    if (!pCombo || !countries.Load(m_strResourceModule, IDR_LAYER_COUNTRIES))
        return;
    // QMap iterates in key order, so the countries are added in order of their codes; each item
    // keeps its code as item data, which GetCountryKey returns.
    for (auto it = countries.cbegin(); it != countries.cend(); ++it) {
        const int nIndex = ComboAddString(pCombo, it.value());
        pCombo->setItemData(nIndex, it.key());
    }
    // The prompt is selected by its title; with no "00" section nothing is selected.
    const auto itPrompt = countries.constFind(QLatin1String(c_szPromptKey));
    if (itPrompt != countries.cend())
        ComboSelectString(pCombo, itPrompt.value());
    // Only the file's name is dropped here; the map itself goes out of scope right after.
    countries.Release();
}

BOOL CLocationPage::OnSetActive()
{
    GetSheet()->SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return CPropertyPage::OnSetActive();
}

bool CLocationPage::IsFirstHemisphere(int nId) const
{
    const auto* pCombo = qobject_cast<const QComboBox*>(GetDlgItem(nId));
    // A missing list counts as the first position, so the coordinate is then taken as north or
    // east.
    return !pCombo || pCombo->currentIndex() == 0;
}

QString CLocationPage::GetLatitude() const
{
    const int nHemisphere = IsFirstHemisphere(IDC_LATITUDE_HEMISPHERE) ? CCoordinateText::HEMI_NORTH
                                                                        : CCoordinateText::HEMI_SOUTH;
    // Without the edit, a fresh CCoordinateText gives the mask's value, "0.000".
    return m_pLatitude ? m_pLatitude->GetDecimalDegrees(nHemisphere) : CCoordinateText().GetDecimalDegrees(nHemisphere);
}

QString CLocationPage::GetLongitude() const
{
    const int nHemisphere = IsFirstHemisphere(IDC_LONGITUDE_HEMISPHERE) ? CCoordinateText::HEMI_EAST
                                                                         : CCoordinateText::HEMI_WEST;
    return m_pLongitude ? m_pLongitude->GetDecimalDegrees(nHemisphere)
                        : CCoordinateText().GetDecimalDegrees(nHemisphere);
}

QString CLocationPage::GetCountryKey() const
{
    const auto* pCombo = qobject_cast<const QComboBox*>(GetDlgItem(IDC_COUNTRY));
    // currentIndex is -1 for an empty list or no selection, and the prompt key is returned then.
    if (!pCombo || pCombo->currentIndex() < 0)
        return QString::fromLatin1(c_szPromptKey);
    return pCombo->currentData().toString();
}
