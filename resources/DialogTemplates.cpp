#include "DialogTemplates.h"

#include <map>

namespace {

using K = EDlgControl;

// Standard frame of the agent's modal dialogs.
constexpr DWORD MODAL_FRAME = DS_MODALFRAME | WS_CAPTION | WS_SYSMENU;

const std::map<UINT, SDialogTemplate>& Templates()
{
    static const std::map<UINT, SDialogTemplate> s_templates{
        {IDD_LOGIN,
         {IDD_LOGIN, "Veda Vadod Login", 177, 97, "MS Sans Serif", 8, MODAL_FRAME,
          {
              {K::Static, IDC_STATIC, "&Password", 7, 28, 40, 8},
              {K::Edit, IDC_PASSWORD, "", 50, 26, 120, 12, ES_PASSWORD | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP},
              {K::CheckBox, IDC_SAVE_PASSWORD, "&Save password", 50, 44, 120, 10, WS_TABSTOP},
              {K::EtchedHorz, IDC_STATIC, "", 7, 64, 163, 1},
              {K::DefPushButton, IDOK, "&Login", 66, 76, 50, 14, WS_TABSTOP},
              {K::PushButton, IDCANCEL, "Cancel", 120, 76, 50, 14, WS_TABSTOP},
              {K::Static, IDC_STATIC, "PS&N", 7, 10, 40, 8},
              {K::ComboBox, IDC_PSN, "", 50, 7, 120, 80, CBS_DROPDOWN | CBS_SORT | WS_VSCROLL | WS_TABSTOP},
          }}},
    };
    return s_templates;
}

} // namespace

const SDialogTemplate* GetDialogTemplate(UINT nId)
{
    auto it = Templates().find(nId);
    return it == Templates().end() ? nullptr : &it->second;
}
