# SPDX-License-Identifier: GPL-3.0-or-later
"""An RFC 2217 access server made of pyserial's own PortManager over its loopback device (loop://): what
the client sends comes back to it. Serves one client at a time on 127.0.0.1 at the port given.

Standard output, a line each: "listening", then every setting the client makes as the device takes it:
"format <baud> <data bits><parity><stop bits> after <count>", "dtr 0|1", "rts 0|1", "break 0|1 after
<count>" (the count of data bytes the device had received before the change), and "agreed" once the
client has agreed COM port control. Standard input, a line each: "lines NAME..." makes the named modem
inputs (CTS DSR RI CD) the active ones, which the manager reports to the client."""

import socket
import sys
import threading
import time

import serial
import serial.rfc2217
from serial.urlhandler import protocol_loop

output_lock = threading.Lock()


def tell(line):
    with output_lock:
        print(line, flush=True)


class Device(protocol_loop.Serial):
    """The loopback device with modem inputs set from outside, telling every change made to it."""

    inputs = set()
    received = 0

    def _reconfigure_port(self):
        super()._reconfigure_port()
        tell('format %d %d%s%s after %d' % (self.baudrate, self.bytesize, self.parity, self.stopbits,
                                            Device.received))

    def _update_break_state(self):
        tell('break %d after %d' % (self._break_state, Device.received))

    def _update_dtr_state(self):
        tell('dtr %d' % self._dtr_state)

    def _update_rts_state(self):
        tell('rts %d' % self._rts_state)

    @property
    def cts(self):
        return 'CTS' in Device.inputs

    @property
    def dsr(self):
        return 'DSR' in Device.inputs

    @property
    def ri(self):
        return 'RI' in Device.inputs

    @property
    def cd(self):
        return 'CD' in Device.inputs


class Connection:
    def __init__(self, sock):
        self.sock = sock
        self.lock = threading.Lock()

    def write(self, data):
        with self.lock:
            try:
                self.sock.sendall(data)
            except OSError:
                pass


class Manager(serial.rfc2217.PortManager):
    def _client_ok(self):
        super()._client_ok()
        tell('agreed')


def read_commands():
    for line in sys.stdin:
        words = line.split()
        if words and words[0] == 'lines':
            Device.inputs = set(words[1:])


def serve(client, device):
    connection = Connection(client)
    manager = Manager(device, connection)
    done = threading.Event()

    def device_to_client():
        while not done.is_set():
            data = device.read(device.in_waiting or 1)
            if data:
                connection.write(b''.join(manager.escape(data)))

    def watch_lines():
        while not done.wait(0.05):
            manager.check_modem_lines()

    threads = [threading.Thread(target=device_to_client, daemon=True),
               threading.Thread(target=watch_lines, daemon=True)]
    for thread in threads:
        thread.start()
    try:
        while True:
            data = client.recv(4096)
            if not data:
                break
            # Counted as the filter yields them, so that a command is reported after the bytes before it.
            passed = bytearray()
            for byte in manager.filter(data):
                Device.received += 1
                passed += byte
            device.write(bytes(passed))
    except OSError:
        pass
    done.set()
    client.close()


def main():
    device = Device()
    device.port = 'loop://'
    device.timeout = 0.05
    device.open()
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(('127.0.0.1', int(sys.argv[1])))
    listener.listen(1)
    threading.Thread(target=read_commands, daemon=True).start()
    tell('listening')
    while True:
        client, _ = listener.accept()
        serve(client, device)


if __name__ == '__main__':
    main()
