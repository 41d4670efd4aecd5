// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class CMainWindow;
class CTakenPortNames;

// Gives the window its Create and Edit pages: a clicked or stepped-to row loads the Edit page, a comment
// edited in the list reaches it, and both pages follow the ports the engine creates and deletes.
void InstallSetupPages(CMainWindow& window, const CTakenPortNames& names);
