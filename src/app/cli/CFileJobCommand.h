// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CliCommand.h"

#include <cstdint>
#include <string>
#include <vector>

class CApiClient;
class CRegistryStore;
class CRuntimeFolder;

// `tolvex backup FILE`, `tolvex restore FILE [--replace]`, `tolvex script FILE [--replace]`: the bulk jobs of
// the File menu. On a running Tolvex over api.sock (an older one without it over control.sock), where
// the ports come up live; else on the store.
class CFileJobCommand : public CliCommand {
public:
    enum class Job { Backup, Restore, Script };

    explicit CFileJobCommand(Job job) : m_job(job) {}
    bool Parse(CliArguments& arguments) override;
    int Run() override;

private:
    const char* Name() const;
    int RunLive(CApiClient& instance) const;
    int HandOver(const CRuntimeFolder& folder) const;
    int RunOnStore(CRegistryStore& store) const;
    // Tells the messages and the outcome (CPortTransfer::Outcome); the exit code.
    int Report(int outcome, const std::vector<std::string>& messages) const;

    const Job m_job;
    std::string m_path;
    bool m_replace = false;
};
