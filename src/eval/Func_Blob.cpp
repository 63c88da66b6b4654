// The functions on the running script's objects: its current BLOB (group "Blob"), its current table (group
// "Table") and the set it scans (group "Set"). A script selects the object first (BLOB, TABLE, SETScanInit)
// and then works on it with short calls; without a running script or without the object they answer false,
// 0, an empty text, or -1 (BLOBFind), except BLOB itself outside a script, which is the error item, and the
// table functions, which give the error item without a script or a current table. A table is changed only
// with the evaluation's right to write the table variable.
//
// No BLOB grows past kEvalBlobMax (10 MiB): a write, an insert, a fill or a size beyond it answers false
// and leaves the BLOB as it was. Offsets count from 0; texts read out are at most 255 characters.

#include "eval/Func_Call.h"
#include "eval/Nod_VarTableau.h"
#include "kernel/K2Buffer.h"
#include "kernel/K2Frame.h"
#include "kernel/K2Kernel.h"
#include "kernel/K2ToolStr.h"
#include "tree/Nod.h"
#include "tree/Nod_Set.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The field separator when BLOBReadField or BLOBReadFieldToBlob is called without one.
constexpr char kCR = 13;

// Sizes and offsets from an argument: below 0 is 0, above the cap is the cap + 1 (always refused).
std::size_t Offset(std::int32_t value)
{
    if (value < 0) return 0;
    return std::min<std::size_t>(static_cast<std::size_t>(value), kEvalBlobMax + 1);
}

// Grows the buffer to newSize, the new bytes zero; false (nothing changed) past the cap.
bool GrowTo(TBuffer& blob, std::size_t newSize)
{
    if (newSize > kEvalBlobMax) return false;
    const std::size_t old = blob.Size();
    // Already large enough counts as success; this helper never shrinks, so data behind the
    // requested size survives.
    if (newSize <= old) return true;
    if (!blob.TrySetSize(newSize, TFit::Loose)) return false;
    std::memset(blob.Data() + old, 0, newSize - old);
    return true;
}

// Writes the bytes at the offset, growing the buffer (zero bytes in any gap).
bool WriteBytes(TBuffer& blob, std::string_view bytes, std::size_t position)
{
    // The position is tested first because the subtraction is unsigned and would wrap for a
    // position past the cap. The cap + 1 that Offset gives for an oversized argument is therefore
    // refused here, even for an empty text.
    if (position > kEvalBlobMax || bytes.size() > kEvalBlobMax - position) return false;
    const std::string aside(bytes); // the bytes may lie in the buffer itself
    // The larger of the two sizes keeps a write inside the data from cutting off what follows.
    // With 4 bytes present, writing 3 bytes at offset 6 grows the buffer to 9, and bytes 4 and 5
    // are zero.
    if (!GrowTo(blob, std::max(blob.Size(), position + aside.size()))) return false;
    std::memcpy(blob.Data() + position, aside.data(), aside.size());
    return true;
}

// Puts the bytes in at the position and moves the rest up. Unlike WriteBytes it accepts no
// position past the end, so it never leaves a gap to fill.
bool InsertBytes(TBuffer& blob, std::string_view bytes, std::size_t position)
{
    if (position > blob.Size() || bytes.size() > kEvalBlobMax - blob.Size()) return false;
    const std::string aside(bytes);
    if (aside.empty()) return true;
    // Insert works at the buffer's own position, so that is set first and put back to the start
    // afterwards.
    blob.Seek(position);
    blob.Insert(aside.data(), aside.size());
    blob.Seek(0);
    return true;
}

// The check value of the bytes by width (8, 16, 32); nothing for another width.
bool CheckValue(std::span<const std::uint8_t> bytes, int width, std::uint32_t& value)
{
    switch (width) {
    case 8: {
        unsigned sum = 0;
        for (const std::uint8_t b : bytes) sum += b;
        // The value that brings the byte sum to a multiple of 256: bytes 1, 2, 3 give 250. The
        // outer remainder turns 256 into 0 when the sum is already such a multiple.
        value = bytes.empty() ? 0 : (256 - sum % 256) % 256;
        return true;
    }
    case 16:
        // Empty data answers 0 by rule here, not the result of a CRC that starts from all ones.
        value = bytes.empty() ? 0 : Crc16Of(bytes, TCrc16Start::Ones);
        return true;
    case 32:
        value = Crc32Of(bytes);
        return true;
    default:
        return false;
    }
}

// Takes the next argument as the check width, 32 when it is missing. A width that is present but
// unsupported is passed on unchanged, and CheckValue refuses it.
int CrcWidth(TFuncCall& call)
{
    bool present = false;
    const std::int32_t width = call.NextInteger(&present);
    return present ? width : 32;
}

// Field `index` (1-based) of the bytes split at the separator; empty beyond the last.
std::string_view Field(std::string_view bytes, std::int32_t index, char separator)
{
    if (index < 1) return {};
    std::size_t start = 0;
    // Each round skips one separator. For "a;b;c" and index 2, start moves from 0 to 2 and the
    // next separator is at 3, so the field is "b". Two separators in a row, or one at the very
    // end, enclose an empty field, which looks the same as a field beyond the last. The result is
    // a view into the given bytes, so it must be copied before they change.
    for (std::int32_t n = 1; n < index; ++n) {
        const std::size_t end = bytes.find(separator, start);
        if (end == std::string_view::npos) return {};
        start = end + 1;
    }
    const std::size_t end = bytes.find(separator, start);
    return bytes.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
}

// Runs one function of the BLOB group. The answer for failure is set before the second switch, so
// a case that breaks early has already answered, and only success has to set a new value. The
// result is true on every path, meaning that the function was handled, not that it succeeded.
bool Blob(TEvalFunction function, TFuncCall& call)
{
    TEvalScript* script = call.Script();
    if (function == TEvalFunction::BLOB) {
        if (script == nullptr) return true; // the error item
        // With no argument the current selection stays as it is; only an argument that names
        // neither a node nor a variable drops it.
        if (!call.Next()) {
            call.SetDigital(false);
            return true;
        }
        const TArgObject object = ArgPathOrVariable(call.Arguments());
        bool selected = false;
        if (object.node != nullptr)
            selected = script->SelectBLOBNode(object.node);
        else if (object.variable != nullptr)
            selected = script->SelectBLOBVariable(object.variable);
        else
            (void)script->SelectBLOBNode(nullptr); // nothing named: no current BLOB any more
        call.SetDigital(selected);
        return true;
    }

    // The answer without a current BLOB.
    switch (function) {
    case TEvalFunction::BLOBSize:
    case TEvalFunction::BLOBCRC:
        call.SetAnalog(0);
        break;
    case TEvalFunction::BLOBFind:
        call.SetAnalog(-1);
        break;
    case TEvalFunction::BLOBRead:
    case TEvalFunction::BLOBReadField:
        call.SetText({});
        break;
    default:
        call.SetDigital(false);
        break;
    }
    // Fetched only after the failure answer is in place, so that a missing script or BLOB can
    // simply return.
    TBuffer* current = call.ScriptBLOB();
    if (current == nullptr) return true;
    TBuffer& blob = *current;

    switch (function) {
    case TEvalFunction::BLOBLoad: {
        TNod* source = call.NextNode();
        if (source == nullptr) break;
        const TBuffer* value = source->GetBLOB();
        // Loading the current BLOB from itself is already done; going on would clear the source
        // before it is copied.
        if (value == &blob) {
            call.SetDigital(true);
            break;
        }
        const std::size_t n = value != nullptr ? value->Size() : 0;
        // Tested before Clear, so a source that is too large leaves the current BLOB intact. A
        // node without a BLOB counts as 0 bytes: it empties the current one and answers true.
        if (n > kEvalBlobMax) break;
        blob.Clear();
        if (n > 0) blob.Append(value->Data(), n);
        call.SetDigital(true);
        break;
    }
    case TEvalFunction::BLOBSave: {
        if (!call.Next()) break;
        const TArgObject object = ArgPathOrVariable(call.Arguments());
        if (object.node != nullptr) {
            // Two cases end here with one answer. Saving onto the node whose buffer is the current
            // BLOB is true without any write, even without the right to write; any other node
            // without that right is false.
            if (!call.MayWrite(*object.node) || object.node->GetBLOB() == &blob) {
                call.SetDigital(object.node->GetBLOB() == &blob);
                break;
            }
            call.SetDigital(object.node->SetBLOB(&blob));
        } else if (object.variable != nullptr) {
            object.variable->SetFromBuffer(&blob);
            call.SetDigital(true);
        }
        break;
    }
    case TEvalFunction::BLOBClear:
        blob.Clear();
        call.SetDigital(true);
        break;
    case TEvalFunction::BLOBCompact:
        blob.Compact();
        call.SetDigital(true);
        break;
    case TEvalFunction::BLOBSize: {
        bool present = false;
        const std::int32_t size = call.NextInteger(&present);
        // Without an argument this only reads the size. A negative size empties the BLOB, and one
        // above the cap is cut to the cap.
        if (present) {
            const std::size_t n = std::min(Offset(size), kEvalBlobMax);
            if (n < blob.Size())
                blob.SetSize(n, TFit::Loose);
            else
                (void)GrowTo(blob, n);
        }
        // Answers the size the buffer really has now, so a growth that failed shows as the old
        // size.
        call.SetAnalog(static_cast<double>(blob.Size()));
        break;
    }
    case TEvalFunction::BLOBSwap: {
        TBuffer* other = call.NextBlobTarget();
        if (other == nullptr) break;
        // A swap changes both sides, which is why the other one comes from NextBlobTarget, with
        // its check of the right to write, and not from NextBlob.
        blob.Swap(other);
        call.SetDigital(true);
        break;
    }
    case TEvalFunction::BLOBWrite:
    case TEvalFunction::BLOBInsert: {
        std::string text = call.NextText();
        bool hasPosition = false;
        const std::int32_t position = call.NextInteger(&hasPosition);
        bool hasLength = false;
        // A missing length reads as 0, so hasLength has to be asked before it is applied;
        // otherwise every call without a length would write nothing. A length above the text's own
        // size has no effect.
        const std::int32_t length = std::clamp<std::int32_t>(call.NextInteger(&hasLength), 0, 255);
        if (hasLength && static_cast<std::size_t>(length) < text.size()) text.resize(static_cast<std::size_t>(length));
        // Refused here because Offset would turn a negative position into 0 and write at the
        // start.
        if (hasPosition && position < 0) break;
        // Without a position both functions append: the end of the data is a valid place for a
        // write and for an insert.
        const std::size_t at = hasPosition ? Offset(position) : blob.Size();
        call.SetDigital(
            function == TEvalFunction::BLOBWrite ? WriteBytes(blob, text, at) : InsertBytes(blob, text, at));
        break;
    }
    case TEvalFunction::BLOBWriteFromBlob:
    case TEvalFunction::BLOBInsertFromBlob: {
        const TBuffer* source = call.NextBlob();
        if (source == nullptr) break;
        bool hasPosition = false;
        const std::int32_t position = call.NextInteger(&hasPosition);
        bool hasLength = false;
        const std::int32_t length = call.NextInteger(&hasLength);
        std::string_view bytes = source->View();
        // A negative length becomes 0 through Offset and so leads to the empty case below, which
        // answers true without touching the BLOB. The source may be the current BLOB itself;
        // WriteBytes and InsertBytes copy the bytes aside before they change the buffer.
        if (hasLength) bytes = bytes.substr(0, Offset(length));
        if (hasPosition && position < 0) break;
        if (bytes.empty()) {
            call.SetDigital(true);
            break;
        }
        const std::size_t at = hasPosition ? Offset(position) : blob.Size();
        call.SetDigital(
            function == TEvalFunction::BLOBWriteFromBlob ? WriteBytes(blob, bytes, at) : InsertBytes(blob, bytes, at));
        break;
    }
    case TEvalFunction::BLOBRead: {
        bool hasPosition = false;
        const std::int32_t position = call.NextInteger(&hasPosition);
        bool hasLength = false;
        const std::int32_t length = call.NextInteger(&hasLength);
        const std::string_view bytes = blob.View();
        // Position 0, a negative one and a missing one all read from the start, and there a longer
        // piece is cut to the text limit.
        if (!hasPosition || position < 1) {
            // The first Len bytes, at most 255.
            const std::size_t n = hasLength ? Offset(length) : bytes.size();
            call.SetText(bytes.substr(0, std::min<std::size_t>(n, kShortStringMax)));
            break;
        }
        const auto from = static_cast<std::size_t>(position);
        // Past the end the empty text stays. The test also keeps bytes.size() - from below from
        // wrapping.
        if (from >= bytes.size()) break;
        const std::size_t n = std::min(hasLength ? Offset(length) : bytes.size(), bytes.size() - from);
        // From position 1 on, a piece over the limit is not cut but gives the empty text. With
        // 1000 bytes and length 300, position 0 reads 255 bytes and position 10 reads none.
        if (n <= kShortStringMax) call.SetText(bytes.substr(from, n));
        break;
    }
    case TEvalFunction::BLOBReadToBlob: {
        TBuffer* target = call.NextBlobTarget();
        if (target == nullptr) break;
        bool hasPosition = false;
        const std::int32_t position = call.NextInteger(&hasPosition);
        bool hasLength = false;
        const std::int32_t length = call.NextInteger(&hasLength);
        const std::size_t from = hasPosition ? Offset(position) : 0;
        // The piece is copied out before the target is cleared, because the target may be the
        // current BLOB. A start at or past the end leaves the copy empty, so the target is emptied
        // and the answer is still true; the test also keeps substr from throwing.
        std::string bytes;
        if (from < blob.Size()) bytes = blob.View().substr(from, hasLength ? Offset(length) : std::string_view::npos);
        target->Clear();
        target->AddStr(bytes);
        call.SetDigital(true);
        break;
    }
    case TEvalFunction::BLOBReadField:
    case TEvalFunction::BLOBReadFieldToBlob: {
        TBuffer* target = nullptr;
        // The target is the first argument and must be taken before the index. For BLOBReadField
        // it stays null, which selects the text answer below.
        if (function == TEvalFunction::BLOBReadFieldToBlob && (target = call.NextBlobTarget()) == nullptr) break;
        const std::int32_t index = call.NextInteger();
        const char separator = call.NextChar(kCR);
        // An own copy, since Field returns a view into the BLOB and the target cleared below may
        // be that same BLOB.
        const std::string field(Field(blob.View(), index, separator));
        if (target == nullptr) {
            call.SetText(StrCut(field));
            break;
        }
        target->Clear();
        target->AddStr(field);
        call.SetDigital(true);
        break;
    }
    case TEvalFunction::BLOBExtract: {
        bool hasStart = false;
        const std::int32_t start = call.NextInteger(&hasStart);
        bool hasLength = false;
        const std::int32_t length = call.NextInteger(&hasLength);
        if (!hasStart || start < 0 || static_cast<std::size_t>(start) >= blob.Size()) break;
        const auto from = static_cast<std::size_t>(start);
        // One past the last byte to remove: start 4 and length 3 in a BLOB of 10 bytes delete
        // offsets 4 to 6. Without a length everything from the start on goes.
        const std::size_t to = hasLength ? std::min(blob.Size(), from + Offset(length)) : blob.Size();
        blob.Delete(from, to, TFit::Loose);
        call.SetDigital(true);
        break;
    }
    case TEvalFunction::BLOBFind: {
        const std::string text = call.NextText();
        bool hasStart = false;
        const std::int32_t start = call.NextInteger(&hasStart);
        // A missing argument reads as 0, so the search ignores ASCII case unless a positive number
        // is given.
        const bool caseSensitive = call.NextInteger() > 0;
        std::size_t position = 0;
        // Breaking keeps the -1 set above. It cannot be 0, because 0 is a real hit at the first
        // byte.
        if (text.empty()
            || !blob.FindStr(
                text, Offset(start), position, caseSensitive ? TCaseMode::Exact : TCaseMode::IgnoreAsciiCase))
            break;
        call.SetAnalog(static_cast<double>(position));
        break;
    }
    case TEvalFunction::BLOBFill: {
        // Always false, as the table says; the BLOB shows what was written.
        const std::string text = call.NextText();
        bool hasCount = false;
        const std::int32_t count = call.NextInteger(&hasCount);
        bool hasStart = false;
        const std::int32_t start = call.NextInteger(&hasStart);
        if (text.empty() || (hasCount && count <= 0) || (hasStart && start < 0)) break;
        const std::size_t times = hasCount ? static_cast<std::size_t>(count) : 1;
        // Without a count one copy goes to offset 0, and a start is ignored; with a count but no
        // start the copies are appended; with both they begin at the start.
        std::size_t at = !hasCount ? 0 : (hasStart ? Offset(start) : blob.Size());
        // Dividing the room left avoids the product times * text.size(), which is formed only once
        // it is known to fit. A 3-byte text at offset 0 may be repeated 3495253 times under the
        // cap of 10485760 bytes.
        if (at > kEvalBlobMax || times > (kEvalBlobMax - at) / text.size()) break; // beyond the cap: nothing
        // The whole range is made ready first, so each copy in the loop lands inside the buffer.
        if (!GrowTo(blob, std::max(blob.Size(), at + times * text.size()))) break;
        for (std::size_t i = 0; i < times; ++i, at += text.size()) {
            std::memcpy(blob.Data() + at, text.data(), text.size());
            // A long fill of a short text can take millions of rounds, so it yields after every
            // 65536 copies.
            if (i % 65536 == 65535) KernelYield();
        }
        break;
    }
    case TEvalFunction::BLOBCRC: {
        std::uint32_t value = 0;
        // An unsupported width leaves the 0 set above, the same answer as for an empty BLOB.
        if (CheckValue(blob.Bytes(), CrcWidth(call), value)) call.SetAnalog(value);
        break;
    }
    case TEvalFunction::BLOBAddCRC: {
        const int width = CrcWidth(call);
        std::uint32_t value = 0;
        if (!CheckValue(blob.Bytes(), width, value)) break;
        // An empty BLOB gets no check value but still answers true. CheckValue has already limited
        // the width to 8, 16 or 32, so n is 1, 2 or 4.
        if (!blob.IsEmpty()) {
            const std::size_t n = static_cast<std::size_t>(width / 8);
            if (blob.Size() + n > kEvalBlobMax) break;
            // Low byte first: a 16-bit value 0x1234 is stored as 0x34, then 0x12. BLOBTestCRC
            // depends on this order for the wider values.
            for (std::size_t i = 0; i < n; ++i) blob.AddByte(static_cast<std::uint8_t>(value >> (8 * i)));
        }
        call.SetDigital(true);
        break;
    }
    case TEvalFunction::BLOBTestCRC: {
        const int width = CrcWidth(call);
        std::uint32_t value = 0;
        // Run on no bytes merely to refuse an unsupported width before n is derived from it.
        if (!CheckValue({}, width, value)) break;
        const std::size_t n = static_cast<std::size_t>(width / 8);
        // At least one byte of data must stand before the check value; a BLOB holding no more than
        // the check value is false.
        if (blob.Size() <= n) break;
        const std::span<const std::uint8_t> bytes = blob.Bytes();
        bool match = false;
        // Width 8 recomputes the sum over the data without its last byte and compares the two. The
        // wider checks run over data and stored value together and take a result of 0 as a match.
        if (width == 8) {
            (void)CheckValue(bytes.first(bytes.size() - 1), 8, value);
            match = bytes.back() == value;
        } else {
            (void)CheckValue(bytes, width, value);
            match = value == 0;
        }
        // A match removes the check value and leaves the bare data, so a second call tests
        // different bytes. A mismatch changes nothing.
        if (match) blob.SetSize(blob.Size() - n, TFit::Loose);
        call.SetDigital(match);
        break;
    }
    default:
        break;
    }
    return true;
}

// A range of cells from x1, y1 to x2, y2: false unless 1 <= x1 <= x2 and 1 <= y1 <= y2.
bool CellRange(std::int32_t x1, std::int32_t y1, std::int32_t x2, std::int32_t y2)
{
    return x1 >= 1 && y1 >= 1 && x1 <= x2 && y1 <= y2;
}

// Runs one function of the table group. Returning without setting an answer leaves the error item,
// which is how a missing script or current table shows. The right to write is tested once for all
// changing functions, before their arguments are read.
bool Table(TEvalFunction function, TFuncCall& call)
{
    TEvalScript* script = call.Script();
    if (script == nullptr) return true; // the error item
    if (function == TEvalFunction::TABLE) {
        TNod* node = call.NextNode();
        // A table the evaluation may not read is treated as if no node had been named.
        if (node != nullptr && call.Arguments().readLevel < node->ReadLevel()) node = nullptr;
        call.SetDigital(script->SelectTable(node));
        return true;
    }
    TNodVarTableau* table = script->CurrentTable();
    if (table == nullptr) return true;
    // The write check below rests on this list alone, so a new function that changes the table
    // must be added here.
    const bool changes = function == TEvalFunction::TABLEDim || function == TEvalFunction::TABLEClear
        || function == TEvalFunction::CELLClear || function == TEvalFunction::CELLFill
        || function == TEvalFunction::CELLWrite;
    if (changes && !call.MayWrite(*table)) {
        call.SetDigital(false);
        return true;
    }
    switch (function) {
    case TEvalFunction::TABLEDim: {
        const std::int32_t x = call.NextInteger();
        const std::int32_t y = call.NextInteger();
        // Outside the bounds the table stays as it is.
        const bool fits
            = x >= 1 && x <= TNodVarTableau::kMaxX && y >= 1 && y <= TNodVarTableau::kMaxY && table->Create(x, y);
        call.SetDigital(fits);
        break;
    }
    case TEvalFunction::TABLEClear:
        table->Clear();
        call.SetDigital(true);
        break;
    case TEvalFunction::TABLESize:
        call.SetAnalog(static_cast<double>(table->Size()));
        break;
    case TEvalFunction::CELLValid: {
        const std::int32_t x = call.NextInteger();
        const std::int32_t y = call.NextInteger();
        call.SetDigital(table->CellIsSet(x, y));
        break;
    }
    case TEvalFunction::CELLClear: {
        const std::int32_t x1 = call.NextInteger();
        const std::int32_t y1 = call.NextInteger();
        // Each far corner falls back by itself: 2, 3 clears the single cell, and 2, 3, 5 clears x
        // 2 to 5 at y 3.
        bool present = false;
        std::int32_t x2 = call.NextInteger(&present);
        if (!present) x2 = x1;
        std::int32_t y2 = call.NextInteger(&present);
        if (!present) y2 = y1;
        call.SetDigital(CellRange(x1, y1, x2, y2) && table->ClearRange(x1, y1, x2, y2));
        break;
    }
    case TEvalFunction::CELLFill: {
        const std::int32_t x1 = call.NextInteger();
        const std::int32_t y1 = call.NextInteger();
        const std::int32_t x2 = call.NextInteger();
        const std::int32_t y2 = call.NextInteger();
        // Next only moves to the fifth argument; the item itself goes to the table unconverted, so
        // it keeps its type. Without it nothing is filled and the answer is false.
        const bool value = call.Next();
        call.SetDigital(value && CellRange(x1, y1, x2, y2) && table->FillRange(x1, y1, x2, y2, call.Arg()));
        break;
    }
    case TEvalFunction::CELLRead: {
        const std::int32_t x = call.NextInteger();
        const std::int32_t y = call.NextInteger();
        const bool formula = call.NextDigital();
        TEvalItem value;
        // An empty or missing cell gives nothing, which ends the evaluation with nothing.
        call.SetItem(table->GetCell(x, y, formula, value) ? value : TEvalItem::MakeNothing());
        break;
    }
    case TEvalFunction::CELLWrite: {
        const std::int32_t x = call.NextInteger();
        const std::int32_t y = call.NextInteger();
        const bool value = call.Next();
        call.SetDigital(value && table->SetCell(x, y, call.Arg()));
        break;
    }
    default:
        break;
    }
    return true;
}

// Runs one function of the set group. The failure answer is set first, by the kind of result, so
// every early return or break below already has its answer.
bool Set(TEvalFunction function, TFuncCall& call)
{
    if (function == TEvalFunction::SETScanNext)
        call.SetText({});
    else if (function == TEvalFunction::SETCountObject)
        call.SetAnalog(0);
    else
        call.SetDigital(false);
    TEvalScript* script = call.Script();
    if (script == nullptr || call.Context() == nullptr) return true;

    if (function == TEvalFunction::SETScanInit) {
        // Without a name the current set is dropped, which counts as success.
        if (!call.Next()) {
            (void)script->SelectSet(nullptr);
            call.SetDigital(true);
            return true;
        }
        // By name among the children of the tree's folder of sets.
        const TTreeContext* tree = call.Context()->TreeContext();
        TNod* folder = tree != nullptr ? static_cast<TNod*>(tree->SetFolder()) : nullptr;
        TNod* set = folder != nullptr ? folder->ChildByName(StrTrim(ItemToText(call.Arg()))) : nullptr;
        // A set that may not be read is handled like an unknown name: SelectSet gets a null
        // pointer in both cases.
        if (set != nullptr && call.Arguments().readLevel < set->ReadLevel()) set = nullptr;
        call.SetDigital(script->SelectSet(set));
        return true;
    }
    TNodSet* set = script->CurrentSet();
    if (set == nullptr) return true;
    switch (function) {
    case TEvalFunction::SETScanNext: {
        const std::int32_t index = script->TakeSetScan();
        const auto& members = set->Members();
        // The index is checked against the members as they are now, because the script may add or
        // remove some between two calls. Outside them the empty text stays, which tells the script
        // that the scan is over.
        if (index >= 0 && static_cast<std::size_t>(index) < members.size()) call.SetText(members[index]->GetRootPath());
        break;
    }
    case TEvalFunction::SETClear:
        if (!call.MayWrite(*set)) break;
        set->Clear();
        call.SetDigital(true);
        break;
    case TEvalFunction::SETAddObject:
    case TEvalFunction::SETSubObject: {
        TNod* node = call.NextNode();
        // Adding and removing need the right to write the set; the object itself is not checked
        // for it.
        if (node == nullptr || !call.MayWrite(*set)) break;
        call.SetDigital(function == TEvalFunction::SETAddObject ? set->Add(node) : set->Remove(node));
        break;
    }
    case TEvalFunction::SETExistsObject: {
        const TNod* node = call.NextNode();
        call.SetDigital(node != nullptr && set->Contains(node));
        break;
    }
    case TEvalFunction::SETCountObject:
        call.SetAnalog(static_cast<double>(set->Count()));
        break;
    default:
        break;
    }
    return true;
}

} // namespace

// Sends a function to its group by its place in TEvalFunction. The ranges hold only while each
// group's enumerators stay together between the first and last named here. False means that the
// function belongs to none of the three groups, so the result is left unset.
bool FuncCallBlob(TEvalFunction function, TFuncCall& call)
{
    if (function >= TEvalFunction::BLOB && function <= TEvalFunction::BLOBTestCRC) return Blob(function, call);
    if (function >= TEvalFunction::TABLE && function <= TEvalFunction::CELLWrite) return Table(function, call);
    if (function >= TEvalFunction::SETScanInit && function <= TEvalFunction::SETCountObject) return Set(function, call);
    return false;
}
