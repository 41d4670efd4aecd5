// SPDX-License-Identifier: GPL-3.0-or-later
#include "Crc16.h"

uint16_t Crc16(const uint8_t* data, std::size_t length) {
    uint16_t crc = 0x1D0F;
    for (std::size_t index = 0; index < length; ++index) {
        // Each byte is XORed into the high eight bits of the register.
        crc ^= static_cast<uint16_t>(data[index] << 8);
        // Each of the eight shifts XORs in the polynomial when the bit shifted out was set.
        for (int bit = 0; bit < 8; ++bit)
            crc =
                (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
    return crc;
}
