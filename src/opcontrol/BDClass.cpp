/*
 * Translates between the numeric class codes in saved tree records and node class names, using two
 * constant tables and no other state. A record passes through RecordClassCode to get its code,
 * then ClassByCode to get a name, and ClassOfRecord turns to the value type when the code is
 * unknown. The two buffer functions apply this to a tree file: one tests the first record, the
 * other hands each record with its class to a callback. Both move the buffer's read position, so a
 * caller must not count on its earlier place being kept.
 */
#include "opcontrol/BDClass.h"

#include "platform/os/AsciiText.h"

#include <algorithm>
#include <array>

namespace corvane {

namespace {

// One table row. The name views a string literal, so the names returned by the lookups stay valid
// for the whole run.
struct TClassCode {
    std::uint16_t code;
    std::string_view name;
};

// In code order, so that a lookup is a binary search.
constexpr std::array kClasses { TClassCode { 1, "TNodRoot" }, TClassCode { 2, "TNodFolder" },
    TClassCode { 4, "TNodPropID" }, TClassCode { 7, "TNodHard" }, TClassCode { 8, "TNodFolderWEB" },
    TClassCode { 9, "TNodUserFolder" }, TClassCode { 10, "TNodUser" }, TClassCode { 11, "TNodPropUserKind" },
    TClassCode { 12, "TNodProcess" }, TClassCode { 13, "TNodFolderFireWall" }, TClassCode { 14, "TNodSite" },
    TClassCode { 15, "TNodSitePub" }, TClassCode { 17, "TNodPropBoolean" }, TClassCode { 18, "TNodPropSmall" },
    TClassCode { 19, "TNodPropShort" }, TClassCode { 20, "TNodPropLong" }, TClassCode { 21, "TNodPropSingle" },
    TClassCode { 22, "TNodPropDouble" }, TClassCode { 23, "TNodPropString" }, TClassCode { 24, "TNodPropBLOB" },
    TClassCode { 25, "TNodPropProcedure" }, TClassCode { 26, "TNodPropVirtualPath" },
    TClassCode { 27, "TNodPropAddIP" }, TClassCode { 28, "TNodPropDelay" }, TClassCode { 29, "TNodPropConvert" },
    TClassCode { 30, "TNodPropVirtualDataGrid" }, TClassCode { 33, "TNodVarBoolean" },
    TClassCode { 34, "TNodVarSmall" }, TClassCode { 35, "TNodVarShort" }, TClassCode { 36, "TNodVarLong" },
    TClassCode { 37, "TNodVarSingle" }, TClassCode { 38, "TNodVarDouble" }, TClassCode { 39, "TNodVarString" },
    TClassCode { 40, "TNodVarBLOB" }, TClassCode { 45, "TNodVarStr31" }, TClassCode { 46, "TNodVarStr63" },
    TClassCode { 47, "TNodVarStr127" }, TClassCode { 48, "TNodAlias" }, TClassCode { 49, "TNodAliasBoolean" },
    TClassCode { 50, "TNodAliasSmall" }, TClassCode { 51, "TNodAliasShort" }, TClassCode { 52, "TNodAliasLong" },
    TClassCode { 53, "TNodAliasSingle" }, TClassCode { 54, "TNodAliasDouble" }, TClassCode { 55, "TNodAliasString" },
    TClassCode { 56, "TNodAliasBLOB" }, TClassCode { 57, "TNodLinkR" }, TClassCode { 58, "TNodLinkRW" },
    TClassCode { 59, "TNodLinkRCpl" }, TClassCode { 61, "TNodLinkRCplDyn" }, TClassCode { 66, "TNodVarHTML" },
    TClassCode { 67, "TNodVarJPG" }, TClassCode { 68, "TNodVarGIF" }, TClassCode { 69, "TNodVarWEB" },
    TClassCode { 70, "TNodVarBlobFile" }, TClassCode { 71, "TNodFileFolder" }, TClassCode { 72, "TNodFile" },
    TClassCode { 80, "TNodSystem" }, TClassCode { 96, "TNodNetCom" }, TClassCode { 98, "TNodNetKeBSlave" },
    TClassCode { 101, "TNodTCPIP" }, TClassCode { 102, "TNodPropVirtualNetStatus" },
    TClassCode { 103, "TNodPropVirtualNetError" }, TClassCode { 104, "TNodConnexionCOM" },
    TClassCode { 107, "TNodConnexionTCP" }, TClassCode { 109, "TNodConnexionPeer" },
    TClassCode { 110, "TNodPropNetCnxMode" }, TClassCode { 111, "TNodPropNetProtocol" },
    TClassCode { 118, "TNodKelBUS_COM" }, TClassCode { 160, "TNodPropPlanningDay" },
    TClassCode { 162, "TNodPlanningDay" }, TClassCode { 163, "TNodPlanningWeek" }, TClassCode { 176, "TNodPropSet" },
    TClassCode { 177, "TNodPropStr15" }, TClassCode { 178, "TNodPropStr31" }, TClassCode { 179, "TNodPropStr63" },
    TClassCode { 180, "TNodPropStr127" }, TClassCode { 184, "TNodPropVirtualBoolean" },
    TClassCode { 185, "TNodPropVirtualSmall" }, TClassCode { 186, "TNodPropVirtualShort" },
    TClassCode { 187, "TNodPropVirtualLong" }, TClassCode { 188, "TNodPropVirtualSingle" },
    TClassCode { 189, "TNodPropVirtualDouble" }, TClassCode { 190, "TNodPropVirtualString" },
    TClassCode { 191, "TNodPropVirtualBLOB" }, TClassCode { 304, "TNodJrnl" }, TClassCode { 432, "TNodPrepaGrph" },
    TClassCode { 433, "TNodGrphTrace" }, TClassCode { 434, "TNodGrphSeuil" }, TClassCode { 435, "TNodGrphGrid" },
    TClassCode { 449, "TNodFolderSynchro" }, TClassCode { 450, "TNodSynchroMaster" },
    TClassCode { 451, "TNodSynchroFullFile" }, TClassCode { 452, "TNodSynchroTrace" },
    TClassCode { 453, "TNodSynchroQDF" }, TClassCode { 513, "TNodNetTCPEthernet" } };

// A row inserted out of code order stops the build here; otherwise the binary search in
// ClassByCode could miss codes that are present.
static_assert(std::is_sorted(
    kClasses.begin(), kClasses.end(), [](const TClassCode& a, const TClassCode& b) { return a.code < b.code; }));

// The index is the value type itself, so the order matters: type 3 gives "TNodVarShort". Slot 0
// doubles as the answer for types past the end.
constexpr std::array<std::string_view, 9> kVarClasses { "TNodFolder", "TNodVarBoolean", "TNodVarSmall", "TNodVarShort",
    "TNodVarLong", "TNodVarSingle", "TNodVarDouble", "TNodVarString", "TNodVarBLOB" };

} // namespace

std::string_view ClassByCode(std::uint16_t code)
{
    // Finds the first row whose code is not below the one sought. The codes have gaps, so the row
    // found may belong to another class: 5 lands on the row of 7.
    const auto at = std::lower_bound(kClasses.begin(), kClasses.end(), code,
        [](const TClassCode& entry, std::uint16_t c) { return entry.code < c; });
    // The end test must come first, since a code above 513 leaves no row to read. "TNod" has no
    // row of its own, which lets ClassOfRecord take it as the sign of an unknown code.
    return at != kClasses.end() && at->code == code ? at->name : std::string_view("TNod");
}

std::string_view VarClassByType(std::uint8_t type) { return kVarClasses[type < kVarClasses.size() ? type : 0]; }

std::uint16_t CodeOfClass(std::string_view name)
{
    // The rows are ordered by code, not by name, so this search is linear.
    for (const TClassCode& entry : kClasses)
        if (AsciiSameText(entry.name, name)) return entry.code;
    // No row uses 0, so it cannot be confused with a real code; "TNod" itself also gives 0.
    return 0;
}

std::uint16_t RecordClassCode(const QodValue& record)
{
    // The range test precedes the narrowing cast: 0x10001 would otherwise be cut to 1 and read as
    // "TNodRoot".
    if ((record.attributes & kQodHasWord) == 0 || record.attributeWord > 0xFFFF) return 0;
    return static_cast<std::uint16_t>(record.attributeWord);
}

std::string_view ClassOfRecord(const QodValue& record)
{
    const std::string_view cls = ClassByCode(RecordClassCode(record));
    // A known code wins whatever the value type: code 2 with type 3 is "TNodFolder", while code 0
    // with type 3 is "TNodVarShort".
    return cls == "TNod" ? VarClassByType(static_cast<std::uint8_t>(record.type)) : cls;
}

bool TreeStartsWithRoot(TBuffer& buffer)
{
    buffer.Seek(0);
    QodValue first;
    // The decode is tested first, so the class code is read only from a record that was filled.
    const bool rooted = QodPeek(buffer, first) && ClassByCode(RecordClassCode(first)) == "TNodRoot";
    buffer.Seek(0);
    return rooted;
}

// Records before a bad one have already reached the callback when false is returned, so a caller
// that needs all or nothing must discard what it built. An empty buffer gives true without a call.
bool WalkTreeFile(TBuffer& buffer, const std::function<void(const QodValue&, std::string_view)>& each)
{
    buffer.Seek(0);
    // One record is reused for the whole walk, so the callback must copy what it wants to keep;
    // the class name may be kept as it is.
    QodValue record;
    while (buffer.ReadPos() < buffer.Size()) {
        if (!QodRead(buffer, record)) return false;
        each(record, ClassOfRecord(record));
    }
    return true;
}

} // namespace corvane
