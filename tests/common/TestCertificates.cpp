/*
 * The constructor makes two self-signed P-256 authorities and writes only the test authority's
 * certificate, to test-ca.pem. Issue makes a server key and certificate signed by either authority
 * and writes both as PEM files named after the server. Serial numbers come from a counter shared
 * across the file, so each certificate made in the process gets its own. The object owns the keys
 * and certificates of both authorities and frees them in the destructor.
 */
#include "TestCertificates.h"

#include <QFile>

#include <cstdio>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace {

EVP_PKEY* NewKey()
{
    // Returns null on failure, which both callers check.
    return EVP_EC_gen("P-256");
}

bool AddExtension(X509* pCert, X509* pIssuer, int nNid, const QString& strValue)
{
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // The issuer and subject in the context let the values "hash" and "keyid:always" compute key
    // identifiers. "keyid:always" relies on the issuer's subject key identifier, which
    // NewAuthority adds.
    X509V3_set_ctx(&context, pIssuer, pCert, nullptr, nullptr, 0);
    X509_EXTENSION* pExtension = X509V3_EXT_conf_nid(nullptr, &context, nNid, strValue.toLatin1().constData());
    if (!pExtension)
        return false;
    // A position of -1 appends the extension. X509_add_ext stores a copy, so the local extension
    // is freed either way.
    const bool bAdded = X509_add_ext(pCert, pExtension, -1) == 1;
    X509_EXTENSION_free(pExtension);
    return bAdded;
}

// A certificate for pKey named strName, signed by pIssuerKey (self-signed
// when pIssuer is null).
X509* NewCertificate(EVP_PKEY* pKey, const QString& strName, X509* pIssuer, EVP_PKEY* pIssuerKey, int nFromDays, int nToDays,
                     long nSerial)
{
    X509* pCert = X509_new();
    // The value 2 means X.509 version 3, which extensions require.
    X509_set_version(pCert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(pCert), nSerial);
    // The offsets are days from now. For example, -1 and 30 give a validity from 86400 seconds ago
    // to 2,592,000 seconds ahead.
    X509_gmtime_adj(X509_getm_notBefore(pCert), long(nFromDays) * 86400);
    X509_gmtime_adj(X509_getm_notAfter(pCert), long(nToDays) * 86400);
    X509_set_pubkey(pCert, pKey);
    X509_NAME* pName = X509_get_subject_name(pCert);
    X509_NAME_add_entry_by_txt(pName, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(strName.toUtf8().constData()),
                               -1, -1, 0);
    // For a self-signed certificate, the issuer name is the subject name itself.
    X509_set_issuer_name(pCert, pIssuer ? X509_get_subject_name(pIssuer) : pName);
    return pCert;
}

bool WritePem(const QString& strFile, X509* pCert, EVP_PKEY* pKey)
{
    FILE* pFile = std::fopen(QFile::encodeName(strFile).constData(), "w");
    if (!pFile)
        return false;
    // Exactly one object is written: the certificate if given, otherwise the private key,
    // unencrypted.
    const bool bOk = pCert ? PEM_write_X509(pFile, pCert) == 1 : PEM_write_PrivateKey(pFile, pKey, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    std::fclose(pFile);
    return bOk;
}

X509* NewAuthority(EVP_PKEY* pKey, const QString& strName, long nSerial)
{
    // The authority is valid from a day ago for 365 days. It is signed after its extensions are
    // added, so the signature covers them.
    X509* pCert = NewCertificate(pKey, strName, nullptr, pKey, -1, 365, nSerial);
    AddExtension(pCert, pCert, NID_basic_constraints, QStringLiteral("critical,CA:TRUE"));
    AddExtension(pCert, pCert, NID_key_usage, QStringLiteral("critical,keyCertSign,cRLSign"));
    AddExtension(pCert, pCert, NID_subject_key_identifier, QStringLiteral("hash"));
    X509_sign(pCert, pKey, EVP_sha256());
    return pCert;
}

// Serials are pre-incremented, so the first certificate gets 1001.
long g_nSerial = 1000;

} // namespace

CTestCertificates::CTestCertificates(const QString& strDir)
    : m_strDir(strDir)
    , m_strCaFile(strDir + QStringLiteral("/test-ca.pem"))
{
    EVP_PKEY* pCaKey = NewKey();
    EVP_PKEY* pStrangerKey = NewKey();
    // On an early return the members stay null, so IsValid is false and Issue returns empty paths.
    if (!pCaKey || !pStrangerKey)
        return;
    X509* pCa = NewAuthority(pCaKey, QStringLiteral("Veda Vadod Test Authority"), ++g_nSerial);
    X509* pStranger = NewAuthority(pStrangerKey, QStringLiteral("Stranger Authority"), ++g_nSerial);
    // A failed write also leaves IsValid false.
    if (!WritePem(m_strCaFile, pCa, nullptr))
        return;
    m_pCaKey = pCaKey;
    m_pCaCert = pCa;
    m_pStrangerKey = pStrangerKey;
    m_pStrangerCert = pStranger;
}

CTestCertificates::~CTestCertificates()
{
    EVP_PKEY_free(static_cast<EVP_PKEY*>(m_pCaKey));
    EVP_PKEY_free(static_cast<EVP_PKEY*>(m_pStrangerKey));
    X509_free(static_cast<X509*>(m_pCaCert));
    X509_free(static_cast<X509*>(m_pStrangerCert));
}

CTestCertificates::SServer CTestCertificates::Issue(const QString& strName, const QStringList& dnsNames,
                                                    const QStringList& ipAddresses, int nFromDays, int nToDays, bool bStranger)
{
    SServer server;
    // The stranger authority's certificate is never written to a file, so a client that trusts
    // only CaFile rejects what it issues.
    X509* pIssuer = static_cast<X509*>(bStranger ? m_pStrangerCert : m_pCaCert);
    EVP_PKEY* pIssuerKey = static_cast<EVP_PKEY*>(bStranger ? m_pStrangerKey : m_pCaKey);
    EVP_PKEY* pKey = NewKey();
    if (!pIssuer || !pKey)
        return server;
    X509* pCert = NewCertificate(pKey, strName, pIssuer, pIssuerKey, nFromDays, nToDays, ++g_nSerial);
    QStringList alternatives;
    for (const QString& strDns : dnsNames)
        alternatives << QStringLiteral("DNS:") + strDns;
    for (const QString& strIp : ipAddresses)
        alternatives << QStringLiteral("IP:") + strIp;
    if (!alternatives.isEmpty())
        AddExtension(pCert, pIssuer, NID_subject_alt_name, alternatives.join(QLatin1Char(',')));
    AddExtension(pCert, pIssuer, NID_ext_key_usage, QStringLiteral("serverAuth"));
    AddExtension(pCert, pIssuer, NID_authority_key_identifier, QStringLiteral("keyid:always"));
    // Signing comes after every extension has been added.
    X509_sign(pCert, pIssuerKey, EVP_sha256());
    const QString strBase = m_strDir + QLatin1Char('/') + strName;
    // The paths are filled only when both files were written, and empty otherwise. Reusing a name
    // overwrites the earlier files.
    if (WritePem(strBase + QStringLiteral(".pem"), pCert, nullptr) && WritePem(strBase + QStringLiteral(".key"), nullptr, pKey)) {
        server.strCertFile = strBase + QStringLiteral(".pem");
        server.strKeyFile = strBase + QStringLiteral(".key");
    }
    // Only the files outlive the call; the server's key and certificate objects are freed here.
    X509_free(pCert);
    EVP_PKEY_free(pKey);
    return server;
}
