#pragma once
// The one message-box function of the agent. Every box is traced (when
// VEDAVADOD_TRACE is on) and can be intercepted: tests install an interceptor
// that records the text and type and returns the answer.
#include "WinTypes.h"

#include <QString>
#include <functional>
#include <memory>

class QMessageBox;

using MessageBoxInterceptor = std::function<int(const QString& strText, UINT nType)>;

// Shows the box exactly as asked: icon and buttons from nType, caption the
// executable's name. Returns IDOK, IDCANCEL, IDYES or IDNO.
int ShowMessageBox(const QString& strText, UINT nType = MB_OK);
// The box ShowMessageBox shows, not yet shown.
std::unique_ptr<QMessageBox> CreateMessageBox(const QString& strText, UINT nType);

// The application framework's box: an OK box whose call names no icon gets
// the exclamation icon.
int AfxMessageBox(const QString& strText, UINT nType = MB_OK);

// Installs (or, with an empty function, removes) the interceptor; returns the
// previous one.
MessageBoxInterceptor SetMessageBoxInterceptor(MessageBoxInterceptor fn);

// Caption of every box: the executable's file name without extension.
QString MessageBoxCaption();
