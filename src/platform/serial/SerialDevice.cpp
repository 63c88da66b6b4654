/*
 * Opens a tty as a raw, exclusively held line and moves bytes through it without waiting. Open
 * applies the settings to a local descriptor and stores it in m_fd once they have all been taken,
 * so a negative m_fd means closed to the other methods. Interest in reading and writing is held in
 * two flags, which UpdateWatch turns into poll events on the loop; the loop's callback, OnReady,
 * translates the answer for the owner's handler. Close gives up the watch and the descriptor, and
 * runs both from the destructor and at the start of Open.
 */
#include "platform/serial/SerialDevice.h"

#include "platform/loop/EventLoop.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The terminal constant of a rate; B0 when the interface names none.
speed_t SpeedConstant(std::uint32_t baud)
{
    switch (baud) {
    case 110:
        return B110;
    case 300:
        return B300;
    case 600:
        return B600;
    case 1200:
        return B1200;
    case 2400:
        return B2400;
    case 4800:
        return B4800;
    case 9600:
        return B9600;
    case 19200:
        return B19200;
    case 38400:
        return B38400;
    case 57600:
        return B57600;
    case 115200:
        return B115200;
    case 230400:
        return B230400;
    default:
        return B0;
    }
}

// Sorts an errno of open() into the results that DescribeOpenFailure has advice for. Codes without
// a case become Failed, and m_errno then tells them apart.
TSerialOpenResult OpenErrorResult(int error)
{
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return TSerialOpenResult::Missing;
    case EBUSY:
    case EWOULDBLOCK:
        return TSerialOpenResult::Busy;
    case EACCES:
    case EPERM:
        return TSerialOpenResult::Denied;
    case ENOTTY:
        return TSerialOpenResult::NotSerial;
    default:
        return TSerialOpenResult::Failed;
    }
}

// The raw line: every byte as it comes, no echo, no line editing, no translation, no flow control,
// reads that return at once with what the driver holds.
bool BuildTermios(const TSerialLine& line, termios& tio, bool& customRate)
{
    std::memset(&tio, 0, sizeof tio);
    cfmakeraw(&tio);
    tio.c_iflag = 0; // no parity checking, no XON/XOFF
    tio.c_oflag = 0;
    tio.c_lflag = 0;
    // CLOCAL ignores the carrier line, so a device that does not raise it still works; without
    // CREAD nothing would be received.
    tio.c_cflag = CREAD | CLOCAL;
    // Any data-bit count but 7 runs as 8, and any stop-bit count but 2 as 1.
    tio.c_cflag |= line.dataBits == 7 ? CS7 : CS8;
    if (line.stopBits == 2) tio.c_cflag |= CSTOPB;
    switch (line.parity) {
    case TSerialParity::None:
        break;
    case TSerialParity::Odd:
        tio.c_cflag |= PARENB | PARODD;
        break;
    case TSerialParity::Even:
        tio.c_cflag |= PARENB;
        break;
    case TSerialParity::Mark:
        // CMSPAR makes the parity bit constant: with PARODD it is 1 (mark), without it 0 (space).
        tio.c_cflag |= PARENB | PARODD | CMSPAR;
        break;
    case TSerialParity::Space:
        tio.c_cflag |= PARENB | CMSPAR;
        break;
    }
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    speed_t speed = SpeedConstant(line.baud);
    // B0 doubles as "no constant": 14400 has no case, so it sets customRate. B0 must not reach the
    // driver, where it means hang up.
    customRate = speed == B0;
    if (customRate) speed = B9600; // replaced by the custom rate once the settings are in
    return cfsetispeed(&tio, speed) == 0 && cfsetospeed(&tio, speed) == 0;
}

} // namespace

TSerialDevice::~TSerialDevice() { Close(); }

TSerialOpenResult TSerialDevice::Open(const std::string& path, const TSerialLine& line, TEventLoop* loop)
{
    Close();
    m_errno = 0;
    m_path = path;
    // O_NONBLOCK also keeps the open itself from waiting for a carrier, O_NOCTTY keeps the tty
    // from becoming the controlling terminal, and O_CLOEXEC keeps the descriptor out of programs
    // started later.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        m_errno = errno;
        return OpenErrorResult(m_errno);
    }
    // The error arrives by value, so the close cannot overwrite errno before it is kept. m_fd is
    // still -1 here, so Close will not close the descriptor a second time.
    auto fail = [&](TSerialOpenResult result, int error) {
        m_errno = error;
        ::close(fd);
        return result;
    };
    if (!::isatty(fd)) return fail(TSerialOpenResult::NotSerial, ENOTTY);
    // TIOCEXCL alone lets a privileged second opener in; the lock tells every opener of ours.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(TSerialOpenResult::Busy, errno);
    if (::ioctl(fd, TIOCEXCL) != 0) return fail(TSerialOpenResult::Failed, errno);
    termios tio {};
    if (::tcgetattr(fd, &tio) != 0) return fail(TSerialOpenResult::NotSerial, errno);
    bool customRate = false;
    if (!BuildTermios(line, tio, customRate)) return fail(TSerialOpenResult::Refused, EINVAL);
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) return fail(TSerialOpenResult::Refused, errno);
    // Must follow tcsetattr: SerialSetCustomRate reads back the driver's settings and changes the
    // rate alone. In the other order the 9600 placeholder would win.
    if (customRate && !SerialSetCustomRate(fd, line.baud)) return fail(TSerialOpenResult::Refused, EINVAL);
    // DTR and RTS on; a device without modem lines (a pseudo-terminal) refuses, which is fine.
    int bits = TIOCM_DTR | TIOCM_RTS;
    (void)::ioctl(fd, TIOCMBIS, &bits);
    (void)::tcflush(fd, TCIOFLUSH);
    // The flags start afresh, since WantRead, WantWrite or a hang-up may have changed them during
    // the last open. They must be set before UpdateWatch reads them.
    m_fd = fd;
    m_wantRead = true;
    m_wantWrite = false;
    m_loop = loop;
    UpdateWatch();
    return TSerialOpenResult::Ok;
}

// The watch goes before the descriptor, or the loop could poll a number the system has already
// given to another file. Calling it again when closed does nothing.
void TSerialDevice::Close()
{
    if (m_watch != 0 && m_loop != nullptr) m_loop->RemoveWatch(m_watch);
    m_watch = 0;
    m_loop = nullptr;
    if (m_fd >= 0) {
        ::ioctl(m_fd, TIOCNXCL);
        ::close(m_fd);
    }
    m_fd = -1;
}

std::size_t TSerialDevice::Pending() const
{
    if (m_fd < 0) return 0;
    int count = 0;
    if (::ioctl(m_fd, FIONREAD, &count) != 0 || count < 0) return 0;
    return static_cast<std::size_t>(count);
}

TSerialIo TSerialDevice::Read(std::span<std::uint8_t> bytes)
{
    if (m_fd < 0) return { 0, true };
    if (bytes.empty()) return {};
    ssize_t n = ::read(m_fd, bytes.data(), bytes.size());
    if (n > 0) return { static_cast<std::size_t>(n), false };
    // With VMIN and VTIME at 0, read answers 0 when the driver holds nothing, so 0 is not taken as
    // a failure.
    if (n == 0 || errno == EAGAIN || errno == EINTR) return {};
    return { 0, true };
}

// May take less than it was given: of 100 bytes the driver may accept 60, and the answer is 60
// without failure. The owner keeps the other 40 and calls WantWrite(true). A full driver answers
// 0, also without failure.
TSerialIo TSerialDevice::Write(std::span<const std::uint8_t> bytes)
{
    if (m_fd < 0) return { 0, true };
    if (bytes.empty()) return {};
    ssize_t n = ::write(m_fd, bytes.data(), bytes.size());
    if (n >= 0) return { static_cast<std::size_t>(n), false };
    if (errno == EAGAIN || errno == EINTR) return {};
    return { 0, true };
}

void TSerialDevice::PurgeInput()
{
    if (m_fd >= 0) (void)::tcflush(m_fd, TCIFLUSH);
}

void TSerialDevice::PurgeOutput()
{
    if (m_fd >= 0) (void)::tcflush(m_fd, TCOFLUSH);
}

bool TSerialDevice::ModemLines(TSerialModemLines& lines) const
{
    // Cleared first, so a false answer leaves no old states behind.
    lines = {};
    int bits = 0;
    if (m_fd < 0 || ::ioctl(m_fd, TIOCMGET, &bits) != 0) return false;
    lines.carrier = (bits & TIOCM_CAR) != 0;
    lines.ring = (bits & TIOCM_RNG) != 0;
    lines.dsr = (bits & TIOCM_DSR) != 0;
    lines.cts = (bits & TIOCM_CTS) != 0;
    return true;
}

void TSerialDevice::WantWrite(bool on)
{
    if (on == m_wantWrite) return;
    m_wantWrite = on;
    UpdateWatch();
}

// A hang-up sets this flag to false, so calling it with true afterwards does put POLLIN back on
// the watch.
void TSerialDevice::WantRead(bool on)
{
    if (on == m_wantRead) return;
    m_wantRead = on;
    UpdateWatch();
}

void TSerialDevice::UpdateWatch()
{
    // While closed, or without a loop, a changed flag is just remembered, and the next Open resets
    // it.
    if (m_fd < 0 || m_loop == nullptr) return;
    short events = static_cast<short>((m_wantRead ? POLLIN : 0) | (m_wantWrite ? POLLOUT : 0));
    // An id of 0 means no watch yet: the first call after an open adds it, later calls change its
    // events.
    if (m_watch == 0) {
        m_watch = m_loop->AddWatch(m_fd, events, [this](TPollEvents revents) { OnReady(revents); });
        return;
    }
    m_loop->SetWatchEvents(m_watch, events);
}

void TSerialDevice::OnReady(short revents)
{
    TReady ready;
    // The three flags are independent: POLLIN with POLLHUP sets both readable and hungUp, so the
    // handler can still read the last bytes.
    ready.readable = (revents & POLLIN) != 0;
    ready.writable = (revents & POLLOUT) != 0;
    ready.hungUp = (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    if (ready.hungUp && m_loop != nullptr && m_watch != 0) {
        // A hung-up line reports itself at every poll: stop watching it; the owner's ticks still poll it.
        m_wantRead = false;
        m_wantWrite = false;
        m_loop->SetWatchEvents(m_watch, 0);
    }
    if (m_handler) m_handler(ready);
}

std::string TSerialDevice::DescribeOpenFailure(
    std::string_view portName, std::string_view device, TSerialOpenResult result, int errorNumber)
{
    std::string line = "Dorvan-Tool: ";
    line += portName;
    line += " (";
    line += device;
    line += "): ";
    switch (result) {
    case TSerialOpenResult::Ok:
        line += "open";
        return line;
    case TSerialOpenResult::Missing:
        line += "no such device; plug it in, or map the port to an existing device in the settings file "
                "(Param/Dorvan-Tool.INI, section [TELECOM], ";
        line += portName;
        line += "=/dev/ttyUSB0)";
        return line;
    case TSerialOpenResult::Busy:
        line += "the port is in use by another program; close that program or choose another port";
        return line;
    case TSerialOpenResult::Denied:
        line += "permission denied; add the user to the group that owns the device (usually dialout)";
        return line;
    case TSerialOpenResult::NotSerial:
        line += "not a serial device; map the port to a tty in the settings file (section [TELECOM])";
        return line;
    case TSerialOpenResult::Refused:
        line += "the device refused the line settings; choose a rate, parity and framing it supports";
        return line;
    // The one result that needs errorNumber, as the system's own text is all there is to say.
    case TSerialOpenResult::Failed:
        break;
    }
    line += "cannot be opened (";
    line += std::strerror(errorNumber);
    line += "); check the device and the settings file (section [TELECOM])";
    return line;
}
