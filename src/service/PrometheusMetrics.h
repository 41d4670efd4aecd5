// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

class CPortEngine;

// The figures of the ports and of the program in the Prometheus text format (version 0.0.4), as
// `tolvex metrics` prints them and the metrics address serves them.
namespace prometheus_metrics {

// The content type of the text.
inline constexpr const char* ContentType = "text/plain; version=0.0.4; charset=utf-8";

QByteArray Text(CPortEngine& engine);

} // namespace prometheus_metrics
