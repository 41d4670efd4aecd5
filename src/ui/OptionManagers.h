// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class CMainWindow;

// Gives the window's Option menu its three managers: data bypass, log and baud-rate emulation.
void InstallOptionManagers(CMainWindow& window);
