// SPDX-License-Identifier: GPL-3.0-or-later
#include "CTolSock.h"

#include "CNormalSocket.h"

void CTolSock::OnReceive(int) {
    m_owner.OnReceive();
}

// A failed writable notification is ignored, and the owner is woken only while it still holds
// unsent bytes, so a writable but idle socket makes no calls.
void CTolSock::OnSend(int error) {
    if (error == 0 && m_owner.HasPendingSend())
        m_owner.ResumeSend();
}

void CTolSock::OnAccept(int error) {
    m_owner.OnAccept(*this, error);
}

void CTolSock::OnConnect(int error) {
    m_owner.OnConnect(error);
}

void CTolSock::OnClose(int error) {
    m_owner.OnClose(error);
}
