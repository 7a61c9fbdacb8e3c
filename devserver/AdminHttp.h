#pragma once
// The admin endpoints of the reference server, on loopback:
//   POST /admin/push?psn=PSN&title=TITLE   body = the page; 200 "queued N", 404 unknown PSN, 400 no PSN
//   GET  /admin/stats?psn=PSN              "pending N", "acked N", "logged-in 0|1"
//   GET  /admin/health                     "ok"
class CAmpPushServer;
class CHttpFront;

class CAdminHttp {
public:
    static void Register(CHttpFront& front, CAmpPushServer* pAmpServer);
};
