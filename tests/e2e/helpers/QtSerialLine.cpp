// SPDX-License-Identifier: GPL-3.0-or-later
// A Qt serial application: opens the port at 7E1 with QSerialPort, tells the format the port reads back,
// drops DTR and raises it again, and closes.

#include <QCoreApplication>
#include <QSerialPort>

#include <cstdio>
#include <termios.h>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    if (argc != 2)
        return 2;
    QSerialPort port(QString::fromLocal8Bit(argv[1]));
    port.setBaudRate(QSerialPort::Baud9600);
    port.setDataBits(QSerialPort::Data7);
    port.setParity(QSerialPort::EvenParity);
    port.setStopBits(QSerialPort::OneStop);
    if (!port.open(QIODevice::ReadWrite)) {
        std::printf("open failed: %s\n", qPrintable(port.errorString()));
        return 1;
    }
    termios settings{};
    if (::tcgetattr(static_cast<int>(port.handle()), &settings) != 0)
        return 3;
    const bool sevenEven =
        (settings.c_cflag & CSIZE) == CS7 && (settings.c_cflag & PARENB) && !(settings.c_cflag & PARODD);
    std::printf("format %s\n", sevenEven ? "7E1" : "other");
    const bool toggled = port.setDataTerminalReady(false) && !port.isDataTerminalReady() &&
                         port.setDataTerminalReady(true) && port.isDataTerminalReady();
    std::printf("dtr %s\n", toggled ? "toggled" : "failed");
    std::fflush(stdout);
    port.close();
    return toggled && sevenEven ? 0 : 1;
}
