// SPDX-License-Identifier: GPL-3.0-or-later
#include "TlsContexts.h"

#include "CVSPLog.h"
#include "PortSettings.h"
#include "RegularFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <sys/stat.h>
#include <unistd.h>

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

std::string ModeText(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

std::string WithoutLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    return text;
}

// The library reads from our copy of a file's bytes, not from the file: ReadRegularFile refuses what is not
// a regular file, where the library would block the whole program on a FIFO. A file of another user, or
// one that others may write, is not read; `problem` then says why.
std::optional<std::string> ReadPemFile(const char* name, std::string& problem) {
    const int descriptor = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat status {};
    std::optional<std::string> bytes;
    if (descriptor < 0 || ::fstat(descriptor, &status) != 0)
        problem = std::string(name) + ": " + WithoutLineEnd(RegularFileErrorText(errno));
    else if (status.st_uid != ::geteuid() && status.st_uid != 0)
        problem = std::string(name) + " belongs to another user (uid " + std::to_string(status.st_uid) +
                  ") and is not used";
    else if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        problem = std::string(name) + " has mode " + ModeText(status.st_mode) +
                  ", which lets other users change it, and is not used";
    else if (!(bytes = ReadRegularFile(descriptor, PemFileLimit)))
        problem = std::string(name) + ": " + WithoutLineEnd(RegularFileErrorText(errno));
    if (descriptor >= 0)
        ::close(descriptor);
    return bytes;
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
    std::string problem;
    const std::optional<std::string> pem = ReadPemFile(DhParametersFile, problem);
    auto file = MemoryBio(pem);
    if (file == nullptr) {
        portLog.WriteSystemText("%s\r\n", problem.c_str());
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

SSL_CTX* NewClientTlsContext(const std::string& trust, std::string& problem) {
    problem.clear();
    SSL_CTX* context = SSL_CTX_new(TLS_method());
    if (context == nullptr || trust.empty())
        return context;
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
    if (trust == SystemTrustStore) {
        if (SSL_CTX_set_default_verify_paths(context) <= 0)
            problem = "the system's trust store cannot be read";
    } else if (const std::optional<std::string> pem = ReadPemFile(trust.c_str(), problem)) {
        if (!LoadTrustedCertificates(context, MemoryBio(pem).get()))
            problem = trust + " holds no certificate";
    }
    ERR_clear_error();
    return context;
}

SSL_CTX* NewServerTlsContext(CVSPLog& portLog) {
    SSL_CTX* context = SSL_CTX_new(TLS_method());
    if (context == nullptr)
        return nullptr;
    LoadDhParameters(context, portLog);
    // The certificate and its key share one file, each read by a reader of its own.
    std::string problem;
    const std::optional<std::string> server = ReadPemFile(ServerCertificateFile, problem);
    if (!problem.empty())
        portLog.WriteSystemText("%s\r\n", problem.c_str());
    if (!LoadCertificate(context, MemoryBio(server).get()))
        portLog.WriteSystemText("Can't read certificate file\r\n");
    if (!LoadPrivateKey(context, MemoryBio(server).get()))
        portLog.WriteSystemText("Can't read key file\r\n");
    problem.clear();
    const std::optional<std::string> trusted = ReadPemFile(TrustedCertificatesFile, problem);
    if (!problem.empty())
        portLog.WriteSystemText("%s\r\n", problem.c_str());
    if (!LoadTrustedCertificates(context, MemoryBio(trusted).get()))
        portLog.WriteSystemText("Can't read CA list\r\n");
    if (SSL_CTX_set_default_verify_paths(context) <= 0)
        portLog.WriteSystemText("Can't read CA list\r\n");
    // The failures above are logged; left in the thread's error queue they would be taken for errors of
    // the next TLS call.
    ERR_clear_error();
    return context;
}

std::string ServerCertificateProblem() {
    std::string problem;
    const std::optional<std::string> server = ReadPemFile(ServerCertificateFile, problem);
    if (!server)
        return problem;
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context(SSL_CTX_new(TLS_method()), SSL_CTX_free);
    if (!context)
        return {};
    if (!LoadCertificate(context.get(), MemoryBio(server).get()))
        problem = std::string(ServerCertificateFile) + " holds no certificate";
    else if (!LoadPrivateKey(context.get(), MemoryBio(server).get()))
        problem = std::string(ServerCertificateFile) + " holds no key for the server password";
    ERR_clear_error();
    return problem;
}
