// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <openssl/types.h>

#include <string>

class CVSPLog;

// A client context. With no trust (empty) the server's certificate is not verified: converters often have
// self-signed ones. "system" verifies it against the system's trust store; an absolute path against the
// certificates of that CA file, read only when it belongs to this user or root and nobody else may write
// it. `problem` tells why the trust could not be read; the context then trusts nothing and every handshake
// fails, never one that goes unchecked. Null only when the library is out of memory.
SSL_CTX* NewClientTlsContext(const std::string& trust, std::string& problem);

// A server context built from "dh1024.pem", "server.pem" (certificate and key; the key protected by the
// server password) and "root.pem" in the working directory, read anew for every accepted client. A file is
// read only when it belongs to this user or root and nobody else may write it, as the runtime folder is
// checked: in a folder others can write, another user's file would otherwise be served. Each file that
// cannot be used is logged to the port's system log and set-up goes on; a handshake that needs what is
// missing then fails. Null only when the library is out of memory.
SSL_CTX* NewServerTlsContext(CVSPLog& portLog);

// Why a TLS server would fail every handshake: "server.pem" cannot be read or used, or holds no
// certificate or no key for the server password; empty when it can serve.
std::string ServerCertificateProblem();
