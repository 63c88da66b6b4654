#!/usr/bin/python3
"""The other program on a field-bus pipe: it speaks to the operating control through the two mailbox files of
a port, with its own CRC-16/MODBUS (reflected 0xA001, start 0xFFFF, low byte first).

  kelbus_pipe_peer.py send <folder> <port> <frame hex>   writes the frame and its CRC into the control's
                                                         receive mailbox (PIPEnnRX.Txt), which must be empty
  kelbus_pipe_peer.py take <folder> <port>               prints the control's message (PIPEnnTX.Txt) as hex
                                                         without its CRC, or BADCRC, or NONE; empties the file
"""

import os
import sys


def crc16_modbus(data):
    crc = 0xFFFF
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = (crc >> 1) ^ 0xA001 if crc & 1 else crc >> 1
    return crc


def main():
    command, folder, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
    if command == "send":
        name = os.path.join(folder, "PIPE%02dRX.Txt" % port)
        if os.path.exists(name) and os.path.getsize(name) != 0:
            print("BUSY")
            return 1
        frame = bytes.fromhex(sys.argv[4])
        crc = crc16_modbus(frame)
        with open(name, "wb") as out:
            out.write(frame + bytes([crc & 0xFF, crc >> 8]))
        print("SENT")
        return 0
    name = os.path.join(folder, "PIPE%02dTX.Txt" % port)
    with open(name, "rb") as mailbox:
        message = mailbox.read()
    open(name, "wb").close()
    if not message:
        print("NONE")
    elif len(message) < 3 or crc16_modbus(message) != 0:
        print("BADCRC")
    else:
        print(message[:-2].hex().upper())
    return 0


if __name__ == "__main__":
    sys.exit(main())
