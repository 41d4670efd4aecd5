// SPDX-License-Identifier: GPL-3.0-or-later
#include "ErrorText.h"

#include <cstdio>
#include <cstring>
#include <netdb.h>

std::string ErrorMessage(int code) {
    // Negative codes are resolver EAI_* values, whose text comes from gai_strerror.
    if (code < 0)
        return gai_strerror(code);
    return std::strerror(code);
}

std::string SystemErrorText(int code) {
    char text[512];
    // Text beyond the 512-byte buffer is cut off by snprintf.
    std::snprintf(text, sizeof text, "[%d] %s\n", code, ErrorMessage(code).c_str());
    return text;
}
