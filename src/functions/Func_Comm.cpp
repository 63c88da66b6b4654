// The communication functions of a script driver's task: they read and fill the two buffers of the line
// that the driver hands its script for one run, through the global line context. Outside such a run the
// context is not valid and they answer false, 0 or an empty text.

#include "functions/Func_Call.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2ToolStr.h"

#include <algorithm>
#include <string>

namespace {

constexpr char kCR = 13;

// Takes the first n bytes of the buffer out as text.
std::string Take(TBuffer& buffer, std::size_t n)
{
    n = std::min(n, buffer.Size());
    std::string text(buffer.View().substr(0, n));
    buffer.Delete(0, n, TFit::Loose);
    return text;
}

// Queues the text when the send buffer has room for all of it: a script that writes faster than the line
// sends is told so (false) instead of growing the buffer past the size the driver was given.
bool Queue(TBuffer& buffer, std::string_view text)
{
    return buffer.TryAppend(text.data(), text.size(), buffer.Capacity()) == TStatus::Ok;
}

} // namespace

bool FuncCallComm(int number, TFuncCall& call)
{
    if (number < 240 || number > 253) return false;
    TEvalCommContext& line = EvalCommContext();
    const bool textResult = number == 245 || number == 246 || number == 247;
    const bool analogResult = number == 242 || number == 243 || number == 249 || number == 250;
    if (textResult)
        call.SetText({});
    else if (analogResult)
        call.SetAnalog(0);
    else
        call.SetDigital(false);
    if (!line.valid || line.rxBuffer == nullptr || line.txBuffer == nullptr) return true;
    TBuffer& rx = *line.rxBuffer;
    TBuffer& tx = *line.txBuffer;
    switch (number) {
    case 240:
        call.SetDigital(line.connected);
        break;
    case 241:
        call.SetDigital(line.connected);
        line.closeRequest = true;
        break;
    case 242:
        call.SetAnalog(static_cast<double>(rx.Size()));
        break;
    case 243:
        call.SetAnalog(static_cast<double>(rx.FreeSpace()));
        break;
    case 244:
        rx.Clear();
        call.SetDigital(true);
        break;
    case 245:
        call.SetText(Take(rx, 1));
        break;
    case 246:
        call.SetText(Take(rx, kShortStringMax));
        break;
    case 247: {
        // A line longer than a text can hold comes out in pieces of 255 characters, the line end
        // staying with the last piece: nothing received is lost.
        const std::size_t end = rx.View().find(line.lineEnd);
        if (end == std::string_view::npos) break;
        if (end > kShortStringMax) {
            call.SetText(Take(rx, kShortStringMax));
            break;
        }
        std::string text = Take(rx, end + 1);
        text.pop_back();
        call.SetText(text);
        break;
    }
    case 248: {
        TBuffer* blob = call.ScriptBLOB();
        const std::size_t end = rx.View().find(line.lineEnd);
        if (blob == nullptr || end == std::string_view::npos) break;
        blob->Clear();
        blob->Append(rx.Data(), end + 1);
        rx.Delete(0, end + 1, TFit::Loose);
        call.SetDigital(true);
        break;
    }
    case 249:
        call.SetAnalog(static_cast<double>(tx.Size()));
        break;
    case 250:
        call.SetAnalog(static_cast<double>(tx.FreeSpace()));
        break;
    case 251:
        tx.Clear();
        call.SetDigital(true);
        break;
    default: {
        std::string text = call.NextText();
        if (number == 253) text += kCR;
        call.SetDigital(Queue(tx, text));
        break;
    }
    }
    return true;
}
