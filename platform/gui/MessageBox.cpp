/*
 * Builds and runs message boxes from Windows-style type flags. The button bits of nType choose the
 * Qt buttons, the icon bits choose the Qt icon, and the clicked button maps back to IDOK,
 * IDCANCEL, IDYES or IDNO. ShowMessageBox traces the text, then hands it to the interceptor if one
 * is set. Otherwise it answers with a default when the run is unattended, or runs the box from
 * CreateMessageBox modally. AfxMessageBox only adds an icon before it delegates.
 */
#include "MessageBox.h"

#include "DialogFrame.h"
#include "Trace.h"

#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QWidget>

namespace {
MessageBoxInterceptor& Interceptor()
{
    static MessageBoxInterceptor s_fn;
    return s_fn;
}

// This is the answer when no one can click. A Yes/No box answers IDYES, and every other button
// set, OK/Cancel included, answers IDOK.
int DefaultAnswer(UINT nType)
{
    switch (nType & MB_TYPEMASK) {
    case MB_YESNO: return IDYES;
    default: return IDOK;
    }
}

// Masks the icon bits. Any value other than the four listed, including no icon bits at all, gives
// a box without an icon.
QMessageBox::Icon IconOf(UINT nType)
{
    switch (nType & MB_ICONMASK) {
    case MB_ICONSTOP: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONINFORMATION: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}
} // namespace

QString MessageBoxCaption()
{
    // Without an application object the path is empty, so the caption falls back to the fixed name
    // below.
    const QString strPath = QCoreApplication::instance() ? QCoreApplication::applicationFilePath() : QString();
    const QString strName = QFileInfo(strPath).completeBaseName();
    return strName.isEmpty() ? QStringLiteral("vedavadod") : strName;
}

MessageBoxInterceptor SetMessageBoxInterceptor(MessageBoxInterceptor fn)
{
    MessageBoxInterceptor old = std::move(Interceptor());
    Interceptor() = std::move(fn);
    return old;
}

std::unique_ptr<QMessageBox> CreateMessageBox(const QString& strText, UINT nType)
{
    auto pBox = std::make_unique<QMessageBox>(IconOf(nType), MessageBoxCaption(), strText);
    // Any button type not listed, MB_OK among them, gets a single OK button.
    switch (nType & MB_TYPEMASK) {
    case MB_OKCANCEL:
        pBox->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case MB_YESNO:
        pBox->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    default:
        pBox->setStandardButtons(QMessageBox::Ok);
        break;
    }
    UseDialogFrame(pBox.get());
    // Keeps the box above other windows while it waits for an answer.
    pBox->setWindowFlag(Qt::WindowStaysOnTopHint);
    UsePlainButtons(pBox.get());
    return pBox;
}

int ShowMessageBox(const QString& strText, UINT nType)
{
    VvTrace(QStringLiteral("message box: %1").arg(strText));
    // The interceptor is asked before the environment check, so tests get their answer even in
    // noninteractive runs.
    if (Interceptor())
        return Interceptor()(strText, nType);
    // Unattended runs (scripts, process-level tests) must never hang on a box.
    if (qEnvironmentVariableIntValue("VEDAVADOD_NONINTERACTIVE") != 0 || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return DefaultAnswer(nType);

    const std::unique_ptr<QMessageBox> pBox = CreateMessageBox(strText, nType);
    // exec blocks until the box closes. Any result not listed, Ok among them, maps to IDOK.
    switch (pBox->exec()) {
    case QMessageBox::Cancel: return IDCANCEL;
    case QMessageBox::Yes: return IDYES;
    case QMessageBox::No: return IDNO;
    default: return IDOK;
    }
}

int AfxMessageBox(const QString& strText, UINT nType)
{
    // For example, MB_OK with no icon bits becomes MB_OK | MB_ICONEXCLAMATION. MB_OKCANCEL, or any
    // call that names an icon, passes unchanged.
    if ((nType & MB_ICONMASK) == 0 && (nType & MB_TYPEMASK) == MB_OK)
        nType |= MB_ICONEXCLAMATION;
    return ShowMessageBox(strText, nType);
}
