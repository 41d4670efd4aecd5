// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CPortTransfer.h"
#include "CTakenPortNames.h"
#include "EngineFixture.h"

#include <memory>

// A started engine with the port transfers (backup, restore, script) a client of the program asks for.
class TransferEngineTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        MakeEngine();
        m_engine->Start();
        m_names = std::make_unique<CTakenPortNames>(*m_store, m_portDirectory);
        m_transfer = std::make_unique<CPortTransfer>(*m_engine, *m_names);
    }
    void TearDown() override {
        m_transfer.reset();
        EngineTest::TearDown();
    }

    std::unique_ptr<CTakenPortNames> m_names;
    std::unique_ptr<CPortTransfer> m_transfer;
};
