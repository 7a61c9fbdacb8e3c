// vedavadod-wmlview [FILE]: shows the first card of a WML deck.
#include "WmlViewerWindow.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vedavadod-wmlview"));
    CWmlViewerWindow window;
    const QStringList args = QApplication::arguments();
    if (args.size() > 1)
        window.OpenFile(args.at(1));
    window.show();
    return app.exec();
}
