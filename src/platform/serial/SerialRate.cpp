// Custom line rates through Linux's termios2 interface. It lives in a file of its own because the
// kernel's terminal header and the C library's <termios.h> declare the same structures differently.

#include "platform/serial/SerialDevice.h"

#include <asm/termbits.h>
#include <cstdint>
#include <sys/ioctl.h>

bool SerialSetCustomRate(int fd, std::uint32_t baud)
{
    termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0) return false;
    tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD);
    tio.c_cflag |= BOTHER;
    tio.c_ispeed = baud;
    tio.c_ospeed = baud;
    return ::ioctl(fd, TCSETS2, &tio) == 0;
}

std::uint32_t SerialCurrentRate(int fd)
{
    termios2 tio {};
    if (::ioctl(fd, TCGETS2, &tio) != 0) return 0;
    return tio.c_ospeed;
}
