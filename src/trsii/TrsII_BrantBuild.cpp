/*
 * Questions a QOR-NET unit step by step and creates or updates the site's variables and trace
 * blocks from the answers. A Step of Lifecycle starts each kind of request; BuildRequest words the
 * question from m_listStart, m_record or m_trace, and Answer stores the reply and sets keep to go
 * on with the same kind. m_present links the first two passes: the list marks the numbers whose
 * records are read afterwards. Active() is checked again at each stage, so the exchange stops once
 * the site's Build is off.
 */
#include "trsii/TrsII_BrantBuild.h"

#include "exchange/Ress_IE.h"
#include "kernel/K2Intl.h"
#include "kernel/K2QOD.h"
#include "kernel/K2ToolNumber.h"
#include "kernel/K2ToolStr.h"
#include "resources/Ress.h"
#include "resources/Ress_Folder.h"
#include "trace/Fnct_Trace.h"
#include "tree/NodText.h"
#include "trsii/Ress_IEQorNet.h"
#include "trsii/Ress_QNR.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::size_t kKindBuild = 7;
constexpr std::size_t kCaptionMax = 63;
constexpr std::size_t kRecordBytesMax = 255;

std::string Field(const std::vector<std::string>& fields, std::size_t n) // 1-based
{
    return n >= 1 && n <= fields.size() ? fields[n - 1] : std::string();
}

std::uint8_t ByteAt(std::string_view bytes, std::size_t n) // 1-based; 0 past the end
{
    return n >= 1 && n <= bytes.size() ? static_cast<std::uint8_t>(bytes[n - 1]) : 0;
}

// Types that go both ways whatever their data. The size has to equal the number of entries: a
// larger one would pad the array with 0 and make type 0 go both ways as well.
constexpr std::array<std::int32_t, 25> kBothWays { 2, 3, 6, 7, 10, 15, 17, 19, 21, 24, 25, 26, 31, 32, 34, 36, 37, 40,
    41, 42, 47, 59, 64, 65, 67 };

} // namespace

std::uint8_t BrantKindOfType(std::int32_t type, std::string_view data)
{
    if (std::find(kBothWays.begin(), kBothWays.end(), type) != kBothWays.end()) return 0;
    if (type == 5 && (ByteAt(data, 11) & 0x01) != 0) return 0;
    // Bytes past the end read as 0, so type 4 with fewer than 14 bytes of data goes both ways.
    // With byte 9 = 0 and byte 14 = 1 it falls through to 1, import only.
    if (type == 4 && ((ByteAt(data, 9) & 0x02) != 0 || (ByteAt(data, 14) == 0 && ByteAt(data, 15) == 0))) return 0;
    return 1;
}

std::string TItemBuildBrant::DescribeRequest(std::int32_t parameter) const
{
    switch (parameter) {
    case TBuildRequest::List:
        return "RESS Read";
    case TBuildRequest::Trace:
        return "TRACE Read";
    case TBuildRequest::Record:
        return "R Read";
    default:
        return "??? Code" + std::to_string(parameter);
    }
}

bool TItemBuildBrant::Active() const
{
    TNodRessIESite* site = Site();
    auto* qorNet = site != nullptr ? site->As<TNodRessIESiteQN>() : nullptr;
    return qorNet != nullptr && qorNet->Build() && qorNet->PeerKind() != TQNPeer::EVirel;
}

bool TItemBuildBrant::Brant() const { return SiteKindIs(TQNPeer::Brant); }

void TItemBuildBrant::Lifecycle(TTrsIILife kind)
{
    switch (kind) {
    case TTrsIILife::Start:
        if (Active()) m_phase = TPhase::Start;
        return;
    case TTrsIILife::Step:
        if (!Active() || !Session().Started()) return;
        // List, Records and Traces do nothing here: they wait for BuildRequest or Answer to change
        // the phase, so no second request is made while one runs.
        switch (m_phase) {
        case TPhase::Start:
            m_listStart = 0;
            m_present.reset();
            m_record = -1;
            m_repeat = false;
            m_phase = TPhase::List;
            SetKindState(kKindBuild, 2);
            Request(TBuildRequest::List, false);
            return;
        case TPhase::ListDone:
            m_phase = TPhase::Records;
            Request(TBuildRequest::Record, false);
            return;
        case TPhase::RecordsDone:
            m_phase = TPhase::Traces;
            m_trace = 1;
            Request(TBuildRequest::Trace, false);
            return;
        // With Build cleared, Active() turns false and later Steps return at once. Going back to
        // Start lets a later build begin again from an empty list.
        case TPhase::Finished:
            (void)Site()->SetPropBool(TIESiteProp::Build, false);
            SetKindState(kKindBuild, 3);
            m_phase = TPhase::Start;
            return;
        case TPhase::List:
        case TPhase::Records:
        case TPhase::Traces:
            return;
        }
        return;
    case TTrsIILife::Closing:
        return;
    }
}

void TItemBuildBrant::BuildRequest(std::int32_t& parameter, TBuffer& buffer, std::int32_t& flag)
{
    if (!Active()) return;
    switch (parameter) {
    case TBuildRequest::List:
        buffer.AddStr("RESS?");
        buffer.AddTabStr(std::to_string(m_listStart));
        buffer.AddTabStr(std::to_string(kListCount));
        flag = 712;
        return;
    case TBuildRequest::Record:
        // A time-out asks the same record again; otherwise the next listed one.
        if (!m_repeat || m_record < 0) {
            // Steps to the next number the list marked: with 0 and 5 present, m_record goes from
            // -1 to 0, 5 and then 1000, where the records end without a question.
            do ++m_record;
            while (m_record <= kResourceMax && !Present(m_record));
        }
        m_repeat = false;
        if (m_record > kResourceMax) {
            m_phase = TPhase::RecordsDone;
            return;
        }
        buffer.AddStr("R?");
        buffer.AddTabStr(IntToStrZero(m_record, 3));
        flag = 256;
        return;
    case TBuildRequest::Trace:
        // Reached by counting past 99, or at once after a parameter error, for which Answer sets
        // the counter to 999.
        if (m_trace > kTraceMax) {
            m_phase = TPhase::Finished;
            return;
        }
        buffer.AddStr(Brant() || SiteKindIs(TQNPeer::Vexo) || SiteKindIs(TQNPeer::Dorvan) ? "TP?" : "TRACE?");
        buffer.AddTabStr(std::to_string(m_trace));
        flag = 500;
        return;
    default:
        return;
    }
}

void TItemBuildBrant::ListAnswer(const std::vector<std::string>& fields, bool& keep)
{
    if (m_phase == TPhase::Finished) return;
    std::int32_t n = StrToIntS(Field(fields, 2));
    if (n >= 0 && n <= kResourceMax && Field(fields, 2).find_first_not_of(" 0123456789") == std::string::npos) {
        // Four fields per resource from field 3 on, the caption last: with n = 20, field 6 is the
        // caption of 20 and field 10 that of 21. An empty caption still uses up its number. n can
        // climb past 999 here, and bitset::set would throw there, hence the range test below.
        for (std::size_t at = 3; at <= fields.size(); at += 4, ++n) {
            const std::string caption = Field(fields, at + 3);
            if (caption.empty()) continue;
            if (!Brant()) (void)CreateVariable(std::to_string(n), caption, false);
            if (n >= 0 && n <= kResourceMax) m_present.set(static_cast<std::size_t>(n));
        }
    }
    // Advances by the ten asked for, not by the groups received, so a short or rejected answer
    // cannot hold the list in place. The last list starts at 990.
    m_listStart += kListCount;
    // Resource numbers end at 999: a unit that would go on answering lists past them ends the list.
    if (m_listStart > kResourceMax) {
        m_phase = Brant() ? TPhase::ListDone : TPhase::RecordsDone;
        return;
    }
    keep = true;
}

void TItemBuildBrant::RecordAnswer(const std::vector<std::string>& fields, std::string_view line)
{
    const std::int32_t type = StrToIntS(Field(fields, 3));
    // The number comes from the answer's field 2, not from m_record. Types 4 to 7 and 19 turn
    // CmdActif on, which makes TItemEtat use ACTIF? and ACTIF! in place of ETAT? and ETAT!.
    TNodRessImportExport* variable
        = CreateVariable(Field(fields, 2), Field(fields, 8), (type >= 4 && type <= 7) || type == 19);
    if (variable == nullptr) return;
    // Up to 255 bytes are decoded here, beyond the 31 a record variable keeps. The Kind found from
    // them must be written after CreateVariable, which sets it to 1.
    const std::string data = QNHexBytes(Field(fields, 6), kRecordBytesMax);
    (void)variable->SetPropShort(TQNRessProp::QNKind, static_cast<std::int16_t>(std::clamp(type, -32768, 32767)));
    (void)variable->SetPropShort(TRessProp::Class, ByteAt(data, 2));
    (void)variable->SetPropSmall(TIEProp::Kind, static_cast<std::int8_t>(BrantKindOfType(type, data)));
    // CreateVariable makes plain TNodRessIEQorNet variables, so this concerns a record variable
    // that was already at the number; its pending read is completed by the same answer.
    if (auto* record = variable->As<TNodRessQNR>()) {
        std::uint16_t seq = 0;
        (void)variable->ImportPending(seq);
        (void)record->ParseRecord(line, seq);
    }
}

// No block is made when field 3 of a TP? answer is empty, or when field 4 of a TRACE? answer holds
// nothing but zeros ("0000" erases to nothing, "0100" to "1"). The first format gives the class in
// field 10; in the second it follows from the number, 16 being digital and 17 analog.
void TItemBuildBrant::TraceAnswer(const std::vector<std::string>& fields)
{
    const TNodClass* cls = nullptr;
    std::string caption;
    if (Brant() || SiteKindIs(TQNPeer::Vexo) || SiteKindIs(TQNPeer::Dorvan)) {
        if (!Field(fields, 3).empty()) {
            caption = IntlText(TTraceText::Historical) + " " + Field(fields, 4);
            cls = StrToIntS(Field(fields, 10)) == 1 ? &TNodFnctTraceIEDigital::StaticClass()
                                                    : &TNodFnctTraceIEAnalog::StaticClass();
        }
    } else {
        std::string rest = Field(fields, 4);
        std::erase(rest, '0');
        if (!rest.empty()) {
            caption = IntlText(TTraceText::Historical) + " " + IntToStrZero(m_trace, 3);
            cls = m_trace <= 16 ? &TNodFnctTraceIEDigital::StaticClass() : &TNodFnctTraceIEAnalog::StaticClass();
        }
    }
    if (cls != nullptr) (void)CreateTraceBlock(*cls, "T_" + IntToStrZero(m_trace, 3), caption);
}

void TItemBuildBrant::Answer(
    std::string_view /*text*/, std::int32_t& parameter, bool& keep, std::uint8_t& code, std::string_view line)
{
    if (!Active()) return;
    const bool data = code == TTrsIICode::Data;
    const std::vector<std::string> fields = data ? TrsIIFields(line) : std::vector<std::string>();
    switch (parameter) {
    case TBuildRequest::List:
        if (data) {
            ListAnswer(fields, keep);
        } else if (code == TTrsIICode::End || code == TTrsIICode::Parameter) {
            // Other units have no records pass: RecordsDone makes the next Step begin the traces.
            m_phase = Brant() ? TPhase::ListDone : TPhase::RecordsDone;
        } else if (code == TTrsIICode::NoAnswer) {
            keep = true;
        }
        return;
    case TBuildRequest::Record:
        if (data) {
            RecordAnswer(fields, line);
            keep = true;
        } else if (code == TTrsIICode::Parameter || code == TTrsIICode::NoAnswer) {
            m_repeat = code == TTrsIICode::NoAnswer;
            keep = true;
        }
        return;
    case TBuildRequest::Trace:
        if (data) {
            // Must run before the counter moves: the block's name, and for TRACE? answers its
            // class, come from m_trace.
            TraceAnswer(fields);
            ++m_trace;
            keep = true;
        } else if (code == TTrsIICode::End) {
            ++m_trace;
            keep = true;
        } else if (code == TTrsIICode::Parameter) {
            m_trace = 999;
            keep = true;
        } else if (code == TTrsIICode::NoAnswer) {
            keep = true;
        }
        return;
    default:
        return;
    }
}

TNodRessImportExport* TItemBuildBrant::CreateVariable(
    std::string_view numberText, std::string_view caption, bool cmdActif)
{
    TNodFolderRessource* folder = ResourceFolder();
    TNodRessIESite* site = Site();
    auto* qorNet = site != nullptr ? site->As<TNodRessIESiteQN>() : nullptr;
    if (folder == nullptr || qorNet == nullptr) return nullptr;
    const std::int32_t n = StrToIntS(StrTrim(numberText));
    // The limit also keeps the number within the 16 bits it is stored in below.
    if (n < 0 || n > kResourceMax) return nullptr;
    TNodRessImportExport* variable = qorNet->FindByResourceNumber(n);
    if (variable != nullptr && variable->As<TNodRessIEQorNet>() == nullptr) {
        // A variable of another class at that number is replaced.
        if (TNod* parent = variable->Parent()) parent->FreeChild(*variable);
        variable = nullptr;
    }
    if (variable == nullptr) {
        TNodRess* made = folder->CreateResource(TNodRessIEQorNet::StaticClass(), qorNet, n, folder->NextFreeName());
        variable = made != nullptr ? made->As<TNodRessImportExport>() : nullptr;
        if (variable == nullptr) return nullptr;
    }
    // A kept variable is rewritten like a new one: title from the unit, CmdActif as given, Kind
    // back to 1. Without a QOR-NET address it is returned as it stands.
    auto* address = dynamic_cast<TNodPropIEAddressQN*>(variable->AddressProp());
    if (address == nullptr) return variable;
    (void)variable->SetPropText(TRessProp::Title, NodText::Cut(caption, kCaptionMax));
    (void)address->SetPropShort(TNodPropIEAddressQN::kPropAddress, static_cast<std::int16_t>(n));
    (void)address->SetPropBool(TNodPropIEAddressQN::kPropCmdActif, cmdActif);
    (void)variable->SetPropSmall(TIEProp::Kind, 1);
    return variable;
}

TNodFnctTrace* TItemBuildBrant::CreateTraceBlock(const TNodClass& cls, std::string_view name, std::string_view caption)
{
    TNodRessIESite* site = Site();
    if (ResourceFolder() == nullptr || site == nullptr || site->As<TNodRessIESiteQN>() == nullptr) return nullptr;
    TNod* fnct = site->ChildById(TRessProp::FNCT);
    if (fnct == nullptr) return nullptr;
    const std::string nodeName = NameFromText(name);
    TNod* child = fnct->ChildByName(nodeName);
    if (child == nullptr) child = fnct->CreateChild(cls, nodeName, true);
    // Classes are compared exactly: a digital T_016 already there is not taken for an analog one,
    // and the caller gets nil.
    if (child == nullptr || &child->Class() != &cls) return nullptr;
    auto* block = child->As<TNodFnctTrace>();
    if (block == nullptr) return nullptr;
    const std::string title = NodText::Cut(caption, kCaptionMax);
    // Written only over a title that is empty or contains '?', so a title given to the block
    // survives later builds, unlike a variable's.
    if (!title.empty() && (block->Title().empty() || block->Title().find('?') != std::string::npos)
        && !StrSameText(block->Title(), title))
        (void)block->SetPropText(TNodFnctTrace::kPropTitle, title);
    if (TNod* view = block->ChildById(TNodFnct::kPropView)) (void)view->SetValueText("33|6");
    (void)block->SetPropText(TNodFnctTraceIE::kPropAddress, StrKeepNumeric(nodeName));
    return block;
}
