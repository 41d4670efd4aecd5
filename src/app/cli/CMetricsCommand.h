// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "CliCommand.h"

// `tolvex metrics`: the running Tolvex's figures in the Prometheus text format, for node_exporter's
// textfile collector.
class CMetricsCommand : public CliCommand {
public:
    bool Parse(CliArguments& arguments) override;
    int Run() override;
};
