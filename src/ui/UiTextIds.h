// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The ids of the string table by name; the number is the id the translation files carry ("tolvex-N").
namespace text_id {

// Translation files carry each id as "tolvex-N", so Ok is found there as "tolvex-117". Ids left
// between the named ones here, such as 103, have no name in this namespace.
constexpr int AboutMenu = 101;
constexpr int ProgramTitle = 102;
constexpr int Open = 104;
constexpr int Exit = 105;
constexpr int Information = 106;
constexpr int Ok = 117;
constexpr int VirtualPort = 119;
constexpr int Comment = 120;
constexpr int VirtualPortSetup = 121;
constexpr int NetworkState = 122;
constexpr int Edit = 123;
constexpr int Delete = 124;
constexpr int Create = 126;
constexpr int Basic = 127;
constexpr int Advanced = 128;
// The three ids from FirstMode are 130, 131 and 132. Id 131 and id 132 have no names of their own
// here, so they are reached from FirstMode.
constexpr int NetworkConfiguration = 129;
// TCP client, TCP server and UDP follow each other in the order of the port modes.
constexpr int FirstMode = 130;
// This id comes right after the three mode texts, 130 to 132.
constexpr int HostAddress = 133;
constexpr int HostPort = 134;
constexpr int LocalPort = 135;
constexpr int Ssl = 136;
constexpr int TelCom = 137;
constexpr int NotConnectedLabel = 138;
constexpr int SslConnectedLabel = 139;
constexpr int ConnectedLabel = 140;
constexpr int ConnectingLabel = 141;
constexpr int SslListeningLabel = 142;
constexpr int ListeningLabel = 143;
constexpr int SslConnectingLabel = 144;
constexpr int EnterHostAddress = 145;
constexpr int TrayIconFailed = 146;
constexpr int CreatingPort = 147;
constexpr int ConfirmExit = 148;
constexpr int ClosingProgram = 149;
constexpr int SelectPort = 150;
constexpr int InsufficientMemory = 151;
constexpr int ConfirmDeleteAll = 153;
constexpr int DeletingPort = 154;
constexpr int SelectPortsToDelete = 155;
constexpr int ConfirmDeleteChecked = 156;
constexpr int InvalidVspId = 157;
constexpr int DuplicatedLocalPort = 158;
constexpr int TelComWithUdp = 159;
constexpr int TelComWithSsl = 160;
constexpr int SslWithUdp = 161;
constexpr int SslWithTelCom = 162;
constexpr int WaitingForConnectionEnd = 163;
constexpr int Initialize = 164;
constexpr int Start = 166;
constexpr int Stop = 167;
constexpr int UsePhysicalPort = 168;
constexpr int FileMenu = 169;
constexpr int Backup = 170;
constexpr int Restore = 171;
constexpr int ManageBypass = 173;
constexpr int DeleteSelected = 174;
constexpr int DeleteAllPorts = 175;
constexpr int ManageLog = 177;
constexpr int OpenScript = 178;
constexpr int MakeBypass = 179;
constexpr int SelectVirtualPort = 180;
constexpr int Make = 181;
constexpr int StartButton = 182;
constexpr int StopButton = 183;
constexpr int JobInProgress = 184;
constexpr int NotOurFile = 185;
constexpr int FileDamaged = 186;
constexpr int ScriptError = 187;
constexpr int DuplicatedPortName = 188;
constexpr int Close = 189;
constexpr int LogSlowsDown = 190;
constexpr int ReplaceQuestion = 191;
constexpr int PortInUse = 192;
constexpr int BaudrateEmulation = 193;
constexpr int Synchronization = 194;
constexpr int OptionMenu = 195;
constexpr int ProgramVersion = 196;
constexpr int AlreadyRunning = 197;
constexpr int EngineJobInProgress = 198;
// Disable, Korean, English and Chinese follow each other in the order of the language menu.
constexpr int FirstLanguage = 199;
// This id comes right after the four language texts from FirstLanguage, 199 to 202. That range
// covers disable, Korean, English and Chinese.
constexpr int LanguageMenu = 203;
constexpr int RestartForLanguage = 204;
constexpr int TrayMode = 205;
constexpr int AlreadyStarted = 206;
constexpr int SocketNotClosed = 207;
constexpr int AlreadyStopped = 208;
constexpr int Program = 209;
constexpr int PortInUseAtExit = 210;
// This is the first id past 210, so it is the first of the texts this program adds to the table.
constexpr int FarEndFormat = 211;
constexpr int DataBits = 212;
constexpr int Parity = 213;
constexpr int ConvertersOwn = 214;
// None, odd, even, mark and space follow each other in the order of the parity codes.
constexpr int FirstParity = 215;
// This is the last of the five parity texts. LastParity - FirstParity = 4, so the range 215 to 219
// holds exactly none, odd, even, mark and space.
constexpr int LastParity = 219;
constexpr int ListenAddress = 220;
constexpr int EveryAddress = 221;
constexpr int ListenAddressNotNumeric = 222;
constexpr int ListenAddressNotServerType = 223;
constexpr int ListenAddressNotHostType = 224;
constexpr int Off = 225;
constexpr int On = 226;
constexpr int BaudrateEmulationTip = 227;
constexpr int SslTip = 228;
constexpr int TelComTip = 229;
constexpr int SynchronizationTip = 230;
constexpr int ListenAddressTip = 231;
// The ids jump here from 231 to 260, and the values 232 to 259 have no name.
constexpr int ReportLine = 260;
constexpr int ReportMadeAs = 261;
// The traffic page of the information dialog.
constexpr int Traffic = 270;
// Ids 270 to 277 belong together on the traffic page, with Traffic itself at 270.
constexpr int Counters = 271;
constexpr int TrafficHex = 272;
constexpr int TrafficText = 273;
constexpr int Pause = 274;
constexpr int Clear = 275;
constexpr int TrafficBytes = 276;
constexpr int TrafficNotShown = 277;

} // namespace text_id
