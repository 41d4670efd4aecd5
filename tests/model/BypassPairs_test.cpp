// SPDX-License-Identifier: GPL-3.0-or-later
#include "BypassPairs.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Ports by name, as a store holds them.
class Ports {
public:
    // Creates the port on first use and always sets its PortName to the map key, so every port
    // reached here carries its own name.
    CVSPDataBasic& operator[](const std::string& name) {
        CVSPDataBasic& port = m_ports[name];
        port.PortName = name;
        return port;
    }
    // The lookup returns null for a name not in the map. Otherwise it points into m_ports, whose
    // elements keep their addresses when others are added, so the pointer is valid as long as this
    // Ports object lives.
    bypass_pairs::FindPort Finder() {
        return [this](const std::string& name) {
            const auto found = m_ports.find(name);
            return found == m_ports.end() ? nullptr : &found->second;
        };
    }
    // Both sides get Bypass and each other's name, so the pairing is mutual.
    void Pair(const std::string& a, const std::string& b) {
        (*this)[a].Bypass = (*this)[b].Bypass = true;
        (*this)[a].BypassPortName = b;
        (*this)[b].BypassPortName = a;
    }

private:
    std::map<std::string, CVSPDataBasic> m_ports;
};

} // namespace

TEST(BypassPairs, JoiningReleasesTheEarlierPartnersOfBoth) {
    Ports ports;
    ports.Pair("COM1", "COM2");
    ports.Pair("COM3", "COM4");

    // Joining COM1 with COM3 while they are paired with COM2 and COM4 changes four ports: the two
    // joined ports and the two earlier partners, which lose both Bypass and the partner name.
    const auto changed = bypass_pairs::Join(ports["COM1"], ports["COM3"], ports.Finder());

    EXPECT_EQ(changed.size(), 4u);
    EXPECT_EQ(ports["COM1"].BypassPortName, "COM3");
    EXPECT_EQ(ports["COM3"].BypassPortName, "COM1");
    for (const char* released : {"COM2", "COM4"}) {
        EXPECT_EQ(ports[released].Bypass, 0) << released;
        EXPECT_TRUE(ports[released].BypassPortName.empty()) << released;
    }
}

TEST(BypassPairs, AOneSidedNameReleasesOnlyThePortItself) {
    Ports ports;
    // COM1 names COM2, but COM2 names COM3, so COM1's side is one-sided. Release then changes only
    // COM1 and keeps the COM2–COM3 pair.
    ports.Pair("COM2", "COM3");
    ports["COM1"].Bypass = true;
    ports["COM1"].BypassPortName = "COM2";

    const auto changed = bypass_pairs::Release(ports["COM1"], ports.Finder());

    EXPECT_EQ(changed.size(), 1u);
    EXPECT_EQ(ports["COM1"].Bypass, 0);
    EXPECT_EQ(ports["COM2"].BypassPortName, "COM3");
    EXPECT_EQ(ports["COM3"].BypassPortName, "COM2");
}
