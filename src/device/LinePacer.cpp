// SPDX-License-Identifier: GPL-3.0-or-later
#include "LinePacer.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr double kBucketSeconds = 0.05;
}

void LinePacer::SetRate(int baudRate, int bitsPerCharacter) {
    // Credits the time so far at the old rate before the rate changes.
    Refill(Clock::now());
    // 9600 baud at 10 bits a character gives 960 bytes a second and a 48-byte bucket. The max
    // calls keep a zero rate or bit count from dividing by zero.
    m_bytesPerSecond = std::max(1.0, static_cast<double>(baudRate) / std::max(1, bitsPerCharacter));
    m_bucketBytes = std::max(1.0, m_bytesPerSecond * kBucketSeconds);
    // A smaller bucket caps the credit already stored.
    m_credit = std::min(m_credit, m_bucketBytes);
}

int LinePacer::Available(Clock::time_point now) {
    Refill(now);
    return static_cast<int>(std::floor(m_credit));
}

void LinePacer::Consume(int bytes) {
    m_credit -= bytes;
}

LinePacer::Clock::duration LinePacer::WaitForRoom(Clock::time_point now) {
    Refill(now);
    // With a 48-byte bucket it wants 12 bytes; from a credit of 2, the 10 missing take about 10.4
    // ms at 960 bytes a second.
    double wanted = std::max(1.0, std::floor(m_bucketBytes / 4));
    double missing = std::max(0.0, wanted - m_credit);
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(missing / m_bytesPerSecond));
}

void LinePacer::Refill(Clock::time_point now) {
    // A time not later than the last adds nothing, but still becomes the new reference point.
    if (now > m_last) {
        double elapsed = std::chrono::duration<double>(now - m_last).count();
        m_credit = std::min(m_bucketBytes, m_credit + elapsed * m_bytesPerSecond);
    }
    m_last = now;
}
