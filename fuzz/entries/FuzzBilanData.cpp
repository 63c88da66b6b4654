/*
 * Loads a fuzzed BLOB into a detached summary record and compares the matrix before and after.
 * Feed does the work for one BLOB, and the entry calls it twice on the same record: first with the
 * bytes as they come, then with them repeated to the exact matrix size.
 */
#include "entries/FuzzBilanData.h"

#include "kernel/K2Buffer.h"
#include "platform/os/Check.h"
#include "resources/Ress_BilanRecord.h"
#include "tree/Nod.h"

#include <cstring>
#include <string>

namespace {

const TNodClass& RecordClass(std::uint8_t choice)
{
    // The remainder maps every byte value to a class, so no input is wasted: 7 gives 2, the month
    // record.
    switch (choice % 5) {
    case 0:
        return TNodBilanDay::StaticClass();
    case 1:
        return TNodBilanWeek::StaticClass();
    case 2:
        return TNodBilanMonth::StaticClass();
    case 3:
        return TNodBilanYearDay::StaticClass();
    default:
        return TNodBilanYearMonth::StaticClass();
    }
}

void Feed(TNodBilan& record, const TBuffer& blob)
{
    TBuffer before(0, 0);
    record.SaveData(before);
    // The memcmp below reads before.Size() bytes from both snapshots, so both sizes are verified
    // before it.
    Check(before.Size() == record.MatrixBytes(), "FuzzBilanData: the matrix is not the class's size");
    TBuffer copy(0, 0);
    copy.AddBuffer(&blob);
    Check(record.SetPropBLOB(TBilanRecordProp::Data, &copy), "FuzzBilanData: a Data write was refused");
    TBuffer after(0, 0);
    record.SaveData(after);
    Check(after.Size() == record.MatrixBytes(), "FuzzBilanData: a load changed the matrix's size");
    if (blob.Size() != record.MatrixBytes()) {
        Check(std::memcmp(before.Data(), after.Data(), before.Size()) == 0,
            "FuzzBilanData: a BLOB of another size changed the matrix");
        return;
    }
    // Taken whole: every Double as it was given (compared as numbers, so that any NaN reads as a NaN).
    for (int c = record.FirstColumn(); c < record.FirstColumn() + record.ColumnCount(); ++c) {
        for (int n = 1; n <= TNodBilan::kTracks; ++n) {
            const double x = record.Value(c, n);
            // Doubles lie column by column, eight bytes each, with tracks counted from 1. In the
            // first column track 3 starts at byte 16, and the second column starts at kTracks * 8.
            const std::size_t at
                = (static_cast<std::size_t>(c - record.FirstColumn()) * TNodBilan::kTracks + std::size_t(n - 1)) * 8;
            double given = 0;
            std::uint8_t bytes[8];
            for (int i = 0; i < 8; ++i) bytes[i] = blob.Data()[at + std::size_t(i)];
            std::uint64_t bits = 0;
            // Starting from the last byte makes the first one least significant, so the BLOB is
            // read as little-endian whatever the machine's byte order.
            for (int i = 7; i >= 0; --i) bits = bits << 8 | bytes[i];
            std::memcpy(&given, &bits, 8);
            // A NaN differs from itself, so plain equality would reject one that was loaded
            // properly.
            Check(x == given || (x != x && given != given), "FuzzBilanData: a Double was not taken as given");
        }
    }
}

} // namespace

void FuzzBilanData(std::span<const std::uint8_t> bytes)
{
    if (bytes.empty()) return;
    const TNodClass& cls = RecordClass(bytes[0]);
    const std::span<const std::uint8_t> rest = bytes.subspan(1);
    TBuffer blob(0, 0);
    blob.Append(rest);
    TNodOwner record = TNod::CreateDetached(cls, "D20070315~txt");
    Check(record != nullptr, "FuzzBilanData: no record");
    auto* bilan = record->As<TNodBilan>();
    Feed(*bilan, blob);
    // The same bytes repeated to the exact size reach the loader's accepting path.
    if (!rest.empty()) {
        // The last piece is cut to the space left. With no bytes to repeat the loop would never
        // end, hence the guard on rest.
        TBuffer exact(0, 0);
        while (exact.Size() < bilan->MatrixBytes())
            exact.Append(rest.data(), std::min(rest.size(), bilan->MatrixBytes() - exact.Size()));
        Feed(*bilan, exact);
        // The record's value (its export) asks for an owning summary; a detached one writes nothing.
        const TBuffer* value = bilan->GetBLOB();
        Check(value == nullptr || value->Size() == 0, "FuzzBilanData: an export without owner");
    }
}
