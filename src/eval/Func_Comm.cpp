// The communication functions of a script driver's task: they read and fill the two buffers of the line
// that the driver hands its script for one run, through the global line context. Outside such a run the
// context is not valid and they answer false, 0 or an empty text.

#include "eval/Func_Call.h"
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

bool FuncCallComm(TEvalFunction function, TFuncCall& call)
{
    if (function < TEvalFunction::Connected || function > TEvalFunction::TxLine) return false;
    TEvalCommContext* const attached = EvalCommContext();
    const bool textResult
        = function == TEvalFunction::RxChar || function == TEvalFunction::RxString || function == TEvalFunction::RxLine;
    const bool analogResult = function == TEvalFunction::RxSize || function == TEvalFunction::RxFree
        || function == TEvalFunction::TxSize || function == TEvalFunction::TxFree;
    if (textResult)
        call.SetText({});
    else if (analogResult)
        call.SetAnalog(0);
    else
        call.SetDigital(false);
    if (attached == nullptr || !attached->valid || attached->rxBuffer == nullptr || attached->txBuffer == nullptr)
        return true;
    TEvalCommContext& line = *attached;
    TBuffer& rx = *line.rxBuffer;
    TBuffer& tx = *line.txBuffer;
    switch (function) {
    case TEvalFunction::Connected:
        call.SetDigital(line.connected);
        break;
    case TEvalFunction::Disconnect:
        call.SetDigital(line.connected);
        line.closeRequest = true;
        break;
    case TEvalFunction::RxSize:
        call.SetAnalog(static_cast<double>(rx.Size()));
        break;
    case TEvalFunction::RxFree:
        call.SetAnalog(static_cast<double>(rx.FreeSpace()));
        break;
    case TEvalFunction::RxClear:
        rx.Clear();
        call.SetDigital(true);
        break;
    case TEvalFunction::RxChar:
        call.SetText(Take(rx, 1));
        break;
    case TEvalFunction::RxString:
        call.SetText(Take(rx, kShortStringMax));
        break;
    case TEvalFunction::RxLine: {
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
    case TEvalFunction::RxBLOB: {
        TBuffer* blob = call.ScriptBLOB();
        const std::size_t end = rx.View().find(line.lineEnd);
        if (blob == nullptr || end == std::string_view::npos) break;
        blob->Clear();
        blob->Append(rx.Data(), end + 1);
        rx.Delete(0, end + 1, TFit::Loose);
        call.SetDigital(true);
        break;
    }
    case TEvalFunction::TxSize:
        call.SetAnalog(static_cast<double>(tx.Size()));
        break;
    case TEvalFunction::TxFree:
        call.SetAnalog(static_cast<double>(tx.FreeSpace()));
        break;
    case TEvalFunction::TxClear:
        tx.Clear();
        call.SetDigital(true);
        break;
    default: {
        std::string text = call.NextText();
        if (function == TEvalFunction::TxLine) text += kCR;
        call.SetDigital(Queue(tx, text));
        break;
    }
    }
    return true;
}
