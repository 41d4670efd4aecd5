// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AddressResolver.h"
#include "ErrorText.h"

#include <string>
#include <vector>

// One port given the same way to every surface that can carry it, and whether the rules take it: the
// window's pages, the command line live and on the store, api.sock, scripts, restores and creation
// requests. A port of a script or a backup (and of a creation request, which names no port) keeps any
// name the store keeps; a new port of the other surfaces must have a number name. A host the resolver
// does not know is refused everywhere.
struct SettingCase {
    const char* what = "";
    std::string name{}; // empty: the lowest free name; a file names it FileName()
    std::string comment{};
    std::string host{}; // empty: a TCP server on 127.0.0.1; else a TCP client of this host at port 4001
    bool telCom = false;
    bool tls = false;
    std::string farEnd{};       // "7E", or empty for the converter's own
    bool taken = false;         // as a new port of the window, the command line or api.sock
    bool takenFromFile = false; // as a port of a script, a backup or a creation request
    // A backup's port is taken with the setting dropped: earlier versions kept a far-end format when RFC
    // 2217 was switched off, and read from a backup (or the store) it is the converter's own again.
    bool backupDropsIt = false;
    // What every surface's refusal says (after the port's name, where it gives one); empty when the
    // surfaces word it each their own way (a name).
    std::string says{};

    std::string FileName() const { return name.empty() ? "COM21" : name; }
    bool IsClient() const { return !host.empty(); }
};

// What the resolver says of the host now, as a refusal gives it after the port's name.
inline std::string ResolverAnswer(const std::string& host) {
    AddressQuery query;
    query.host = host;
    ResolvedAddress found;
    std::string text = SystemErrorText(ResolveAddress(query, found));
    text.pop_back(); // the line feed
    return ": " + text;
}

inline std::vector<SettingCase> SettingCases() {
    const std::string notPlain = " may not hold control characters (such as NUL, line feeds or escapes).";
    return {
        {.what = "a plain comment", .comment = "line printer", .taken = true, .takenFromFile = true},
        {.what = "a comment as long as a backup holds",
         .comment = std::string(1024, 'c'),
         .taken = true,
         .takenFromFile = true},
        {.what = "a comment longer than a backup holds",
         .comment = std::string(1025, 'c'),
         .says = "The comment may have at most 1024 bytes."},
        {.what = "a comment that clears the screen",
         .comment = "a\x1b[2Jb",
         .says = "The comment" + notPlain},
        {.what = "a comment with a line feed", .comment = "two\nlines", .says = "The comment" + notPlain},
        {.what = "a number name", .name = "COM12", .taken = true, .takenFromFile = true},
        {.what = "number 0", .name = "COM0", .takenFromFile = true},
        {.what = "no number", .name = "COM", .takenFromFile = true},
        {.what = "a letter", .name = "COMX", .takenFromFile = true},
        {.what = "a space", .name = "COM 7"},
        {.what = "a trailing space", .name = "COM1 "},
        {.what = "a sign", .name = "COM-1", .takenFromFile = true},
        {.what = "a letter of another alphabet", .name = "COM\xc3\xa9"},
        {.what = "a host by address", .host = "127.0.0.1", .taken = true, .takenFromFile = true},
        {.what = "a host with an escape", .host = "a\x1b[2Jb", .says = "The host" + notPlain},
        {.what = "a host the resolver does not know",
         .host = "nosuch.invalid",
         .says = ResolverAnswer("nosuch.invalid")},
        {.what = "RFC 2217 with TLS",
         .host = "127.0.0.1",
         .telCom = true,
         .tls = true,
         .says = "Telnet COM Port Control(RFC2217) option can't use with SSL."},
        {.what = "a far-end format with RFC 2217",
         .host = "127.0.0.1",
         .telCom = true,
         .farEnd = "7E",
         .taken = true,
         .takenFromFile = true},
        {.what = "a far-end format without RFC 2217",
         .host = "127.0.0.1",
         .farEnd = "7E",
         .backupDropsIt = true,
         .says =
             "The far-end line format is sent only over Telnet COM Port Control(RFC2217): switch it on, or "
             "leave the line format to the converter."},
    };
}
