// SPDX-License-Identifier: GPL-3.0-or-later
#include "TlsContexts.h"

#include "CVSPLog.h"
#include "RegularFile.h"

#include <cstring>
#include <memory>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

namespace {

constexpr char ServerKeyPassword[] = "qembrutz";
constexpr char DhParametersFile[] = "dh1024.pem";
constexpr char ServerCertificateFile[] = "server.pem";
constexpr char TrustedCertificatesFile[] = "root.pem";

int ServerKeyPasswordCallback(char* buffer, int size, int, void* userData) {
    const char* password = static_cast<const char*>(userData);
    const int length = static_cast<int>(std::strlen(password));
    if (size < length + 1)
        return 0;
    std::memcpy(buffer, password, static_cast<std::size_t>(length) + 1);
    return length;
}

// PEM files are a few kilobytes; anything far larger is not one of ours.
constexpr std::size_t PemFileLimit = 1 << 20;

// The library reads from our copy of a file's bytes, not from the file: ReadRegularFile refuses what is not
// a regular file, where the library would block the whole program on a FIFO.
std::optional<std::string> ReadPemFile(const char* name) {
    return ReadRegularFile(name, PemFileLimit);
}

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

// A read-only BIO over the bytes, which must outlive it; null when there are none.
std::unique_ptr<BIO, BioFree> MemoryBio(const std::optional<std::string>& bytes) {
    if (!bytes)
        return nullptr;
    return std::unique_ptr<BIO, BioFree>(BIO_new_mem_buf(bytes->data(), static_cast<int>(bytes->size())));
}

void LoadDhParameters(SSL_CTX* context, CVSPLog& portLog) {
    const std::optional<std::string> pem = ReadPemFile(DhParametersFile);
    auto file = MemoryBio(pem);
    if (file == nullptr) {
        portLog.WriteSystemText("Couldn't open DH file\r\n");
        return;
    }
    EVP_PKEY* parameters = PEM_read_bio_Parameters(file.get(), nullptr);
    if (parameters == nullptr)
        return;
    // The context owns the parameters only when it accepted them. A set that is too weak for the
    // library's security level is refused; the handshake then uses elliptic-curve key exchange.
    if (SSL_CTX_set0_tmp_dh_pkey(context, parameters) <= 0) {
        EVP_PKEY_free(parameters);
        portLog.WriteSystemText("Couldn't set DH parameters\r\n");
    }
}

bool LoadCertificate(SSL_CTX* context, BIO* pem) {
    X509* certificate = pem ? PEM_read_bio_X509(pem, nullptr, nullptr, nullptr) : nullptr;
    const bool used = certificate && SSL_CTX_use_certificate(context, certificate) > 0;
    X509_free(certificate);
    return used;
}

bool LoadPrivateKey(SSL_CTX* context, BIO* pem) {
    EVP_PKEY* key = pem ? PEM_read_bio_PrivateKey(pem, nullptr, ServerKeyPasswordCallback,
                                                  const_cast<char*>(ServerKeyPassword))
                        : nullptr;
    const bool used = key && SSL_CTX_use_PrivateKey(context, key) > 0;
    EVP_PKEY_free(key);
    return used;
}

// Every certificate and revocation list of the file joins the trusted store; false when it held none.
bool LoadTrustedCertificates(SSL_CTX* context, BIO* pem) {
    STACK_OF(X509_INFO)* entries = pem ? PEM_X509_INFO_read_bio(pem, nullptr, nullptr, nullptr) : nullptr;
    if (entries == nullptr)
        return false;
    X509_STORE* store = SSL_CTX_get_cert_store(context);
    int added = 0;
    for (int i = 0; i < sk_X509_INFO_num(entries); ++i) {
        const X509_INFO* entry = sk_X509_INFO_value(entries, i);
        if (entry->x509 && X509_STORE_add_cert(store, entry->x509) > 0)
            ++added;
        if (entry->crl && X509_STORE_add_crl(store, entry->crl) > 0)
            ++added;
    }
    sk_X509_INFO_pop_free(entries, X509_INFO_free);
    return added > 0;
}

} // namespace

SSL_CTX* NewClientTlsContext() {
    return SSL_CTX_new(TLS_method());
}

SSL_CTX* NewServerTlsContext(CVSPLog& portLog) {
    SSL_CTX* context = SSL_CTX_new(TLS_method());
    if (context == nullptr)
        return nullptr;
    LoadDhParameters(context, portLog);
    // The certificate and its key share one file, each read by a reader of its own.
    const std::optional<std::string> server = ReadPemFile(ServerCertificateFile);
    if (!LoadCertificate(context, MemoryBio(server).get()))
        portLog.WriteSystemText("Can't read certificate file\r\n");
    if (!LoadPrivateKey(context, MemoryBio(server).get()))
        portLog.WriteSystemText("Can't read key file\r\n");
    const std::optional<std::string> trusted = ReadPemFile(TrustedCertificatesFile);
    if (!LoadTrustedCertificates(context, MemoryBio(trusted).get()))
        portLog.WriteSystemText("Can't read CA list\r\n");
    if (SSL_CTX_set_default_verify_paths(context) <= 0)
        portLog.WriteSystemText("Can't read CA list\r\n");
    // The failures above are logged; left in the thread's error queue they would be taken for errors of
    // the next TLS call.
    ERR_clear_error();
    return context;
}
