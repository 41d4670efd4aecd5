// SPDX-License-Identifier: GPL-3.0-or-later
#include "CProgramCore.h"

#include "CStartSequence.h"
#include "ConsoleLine.h"

CProgramCore::CProgramCore(CStartSequence& start, CPortEngine& engine, CUserNotifier& notifier)
    : m_takenNames(start.Store(), start.RuntimeFolder().Path()), m_control(start.RuntimeFolder().Path()),
      m_creationRequests(engine, m_control, m_creationBlock, m_takenNames, notifier),
      m_transfer(engine, m_takenNames), m_transferRequests(m_control, m_transfer, start.ProgramLog()),
      m_api(engine, m_transfer, m_takenNames, start.RuntimeFolder(), start.ProgramLog(), notifier),
      m_linkReporter(engine, start.RuntimeFolder().Path().string(), TellOnConsole) {}
