// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CManagerDlg.h"

class CPortControl;
class QListWidget;

// The data bypass manager: joins two ports that are in no pair, and removes pairs. Every list is read
// again on each change, whichever client made it, so it shows the pairs as they are.
class CByPassDlg : public CManagerDlg {
    Q_OBJECT
public:
    CByPassDlg(CPortControl& control, QWidget* parent = nullptr);

private:
    // The ports in no pair; the partner list is emptied until a port is chosen.
    void FillFirstList();
    // The ports that may join the port chosen in the first list.
    void FillSecondList();
    void RebuildPairList();
    void MakePair();
    void DeletePair();

    void FillAll();

    CPortControl& m_control;
    QListWidget* m_firstList;
    QListWidget* m_secondList;
    QListWidget* m_pairList;
};
