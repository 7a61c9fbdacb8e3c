#pragma once
// Certificates made at test time (nothing that expires is checked in): a
// certificate authority of the test's own and server certificates it (or a
// stranger) issues, as PEM files in a folder of the test.
#include <QString>
#include <QStringList>

class CTestCertificates {
public:
    // Makes the authority in strDir.
    explicit CTestCertificates(const QString& strDir);
    ~CTestCertificates();
    CTestCertificates(const CTestCertificates&) = delete;
    CTestCertificates& operator=(const CTestCertificates&) = delete;

    bool IsValid() const { return m_pCaKey != nullptr; }
    // The authority's certificate, to trust.
    QString CaFile() const { return m_strCaFile; }

    struct SServer {
        QString strCertFile;
        QString strKeyFile;
    };
    // A server certificate for the DNS names and IP addresses given, valid
    // from nFromDays to nToDays days from now (negative: in the past), issued
    // by this authority or, with bStranger, by an authority nobody trusts.
    SServer Issue(const QString& strName, const QStringList& dnsNames, const QStringList& ipAddresses, int nFromDays = -1,
                  int nToDays = 30, bool bStranger = false);

private:
    QString m_strDir;
    QString m_strCaFile;
    void* m_pCaKey = nullptr;   // EVP_PKEY
    void* m_pCaCert = nullptr;  // X509
    void* m_pStrangerKey = nullptr;
    void* m_pStrangerCert = nullptr;
};
