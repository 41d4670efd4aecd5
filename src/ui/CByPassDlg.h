// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CManagerDlg.h"

class CPortEngine;
class CRegistryStore;
class QListWidget;

// The data bypass manager: joins two ports that are in no pair, and removes pairs. Every list is read
// from the store again on each change, so it shows the pairs as the engine saved them.
class CByPassDlg : public CManagerDlg {
    Q_OBJECT
public:
    CByPassDlg(CPortEngine& engine, CRegistryStore& store, QWidget* parent = nullptr);

private:
    // The ports in no pair; the partner list is emptied until a port is chosen.
    void FillFirstList();
    // The ports that may join the port chosen in the first list.
    void FillSecondList();
    void RebuildPairList();
    void MakePair();
    void DeletePair();

    CPortEngine& m_engine;
    CRegistryStore& m_store;
    QListWidget* m_firstList;
    QListWidget* m_secondList;
    QListWidget* m_pairList;
};
