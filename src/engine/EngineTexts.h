// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The labels of the network state column, in English; a window shows its own language's label of the same
// link state.
namespace engine_text {

inline constexpr const char* NotConnected = "[Not Connected]";
inline constexpr const char* SslConnected = "[SSL:Connected]";
inline constexpr const char* Connected = "[Connected]";
inline constexpr const char* Connecting = "[Connecting]";
inline constexpr const char* SslListening = "[SSL:Listening]";
inline constexpr const char* Listening = "[Listening]";
inline constexpr const char* SslConnecting = "[SSL:Connecting]";

} // namespace engine_text
