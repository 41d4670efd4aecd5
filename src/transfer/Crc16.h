// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

// The check of backup files: polynomial 0x1021, most significant bit first, register preset so that the
// direct form starts at 0x1D0F, no reflection, no final XOR ("123456789" gives 0xE5CC).
uint16_t Crc16(const uint8_t* data, std::size_t length);
