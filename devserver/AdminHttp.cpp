/*
 * Registers the admin routes on the HTTP front. Each handler reads its query parameters as UTF-8
 * text, hands the request to the push server and answers with a plain-text status line.
 */
#include "AdminHttp.h"

#include "AmpPushServer.h"
#include "AmpSocket.h"
#include "AnsiCodec.h"
#include "HttpFront.h"

#include <httplib.h>

namespace {

// httplib gives an empty string for a missing parameter, so the handlers see an absent psn as
// empty.
QString Param(const httplib::Request& request, const char* pszName)
{
    return QString::fromStdString(request.get_param_value(pszName));
}

void Reply(httplib::Response& response, int nStatus, const QString& strText)
{
    response.status = nStatus;
    response.set_content(strText.toStdString(), "text/plain; charset=utf-8");
}

} // namespace

void CAdminHttp::Register(CHttpFront& front, CAmpPushServer* pAmpServer)
{
    front.Get("/admin/health", [](const httplib::Request&, httplib::Response& response) {
        Reply(response, 200, QStringLiteral("ok\n"));
    });

    // A push larger than the agent takes would only end its session: the
    // admin side refuses it with the same limit.
    CHttpFront::SRouteOptions pushOptions;
    pushOptions.nMaxBody = CAmpSocket::MaxPushLength();
    pushOptions.strRefusalBody = QStringLiteral("push body over the limit of %1 bytes\n").arg(pushOptions.nMaxBody).toStdString();
    // The handler keeps the raw server pointer, so the push server must outlive the front's
    // routes.
    front.Post("/admin/push", [pAmpServer](const httplib::Request& request, httplib::Response& response) {
        const QString strPsn = Param(request, "psn");
        if (strPsn.isEmpty()) {
            Reply(response, 400, QStringLiteral("missing psn\n"));
            return;
        }
        // The title travels as UTF-8 in the query and as ANSI bytes on the wire.
        const QByteArray title = ToAnsi(Param(request, "title"));
        // The body goes on unchanged as raw bytes, without the ANSI conversion the title gets.
        const QByteArray content(request.body.data(), static_cast<qsizetype>(request.body.size()));
        const int nQueued = pAmpServer->QueuePush(strPsn, title, content);
        // A count of 0 or more is the queue length, this push included: a third waiting push
        // answers "queued 3".
        if (nQueued < 0) {
            Reply(response, 404, QStringLiteral("unknown PSN %1\n").arg(strPsn));
            return;
        }
        Reply(response, 200, QStringLiteral("queued %1\n").arg(nQueued));
    }, pushOptions);

    front.Get("/admin/stats", [pAmpServer](const httplib::Request& request, httplib::Response& response) {
        const QString strPsn = Param(request, "psn");
        if (strPsn.isEmpty()) {
            Reply(response, 400, QStringLiteral("missing psn\n"));
            return;
        }
        // An unknown PSN still gets 200, with zeros in every line.
        const SDevPsnStats stats = pAmpServer->Stats(strPsn);
        Reply(response, 200,
              QStringLiteral("pending %1\nacked %2\nlogged-in %3\n").arg(stats.nPending).arg(stats.nAcked).arg(stats.bLoggedIn ? 1 : 0));
    });
}
